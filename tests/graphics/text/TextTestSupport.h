// What the text tests share: 8-bit test strings widened to characters, a small hand-made break table,
// and a fixture that registers the test strike family as 'strike, holds a font frame of it and draws
// into test pixel maps.
#pragma once

#include <memory>
#include <vector>

#include "base/UnicodeText.h"
#include "tests/graphics/TestPixelMap.h"
#include "tests/graphics/fonts/FontTestSupport.h"

inline std::vector<UniChar> Text(const char* s) {
  std::vector<UniChar> text;
  for (; *s; ++s)
    text.push_back(static_cast<unsigned char>(*s));
  return text;
}

// A break table for lower-case words: class 1 letters, 2 blanks, 3 anything else, 0 past the end.
// Backward: letters (or blanks) before the position are marked until the other kind is reached.
// Forward: a run of letters, of blanks, or one other character, ending with a marked stop.
class BreakTableBuilder {
 public:
  static constexpr size_t kClassTable = 16;
  static constexpr size_t kBackward = kClassTable + 256;
  static constexpr size_t kForward = kBackward + 8 + 3 * 4;

  explicit BreakTableBuilder(int backupLimit = 0) : bytes_(kForward + 10 + 4 * 4, 0) {
    Put(4, kClassTable);
    Put(8, kBackward);
    Put(10, kForward);
    Put(12, static_cast<uint16_t>(backupLimit));
    for (int c = 0; c < 256; ++c)
      bytes_[kClassTable + c] = (c >= 'a' && c <= 'z') ? 1 : c == ' ' ? 2 : 3;
    // Backward rows for states 2, 4, 6 (classes 0..3).
    Rows(kBackward, 8, {{0, 0x84, 0x86, 0x80}, {0, 0x84, 0, 0}, {0, 0, 0x86, 0}});
    // Forward rows for states 2, 4, 6, 8.
    Rows(kForward, 10,
         {{0x80, 4, 6, 8}, {0x80, 4, 0x80, 0x80}, {0x80, 0x80, 6, 0x80}, {0x80, 0x80, 0x80, 0x80}});
  }

  std::vector<uint8_t>& Bytes() { return bytes_; }
  // Makes every forward transition a stop without a mark.
  void StopForwardUnmarked() {
    for (size_t i = kForward + 10; i < bytes_.size(); ++i)
      bytes_[i] = 0;
  }

 private:
  void Put(size_t at, size_t value) {
    bytes_[at] = static_cast<uint8_t>(value >> 8);
    bytes_[at + 1] = static_cast<uint8_t>(value);
  }
  void Rows(size_t table, size_t first, std::vector<std::vector<uint8_t>> rows) {
    for (size_t r = 0; r < rows.size(); ++r) {
      const size_t row = first + 4 * r;
      Put(table + 2 * (r + 1), row);
      for (size_t c = 0; c < 4; ++c)
        bytes_[table + row + c] = rows[r][c];
    }
  }
  std::vector<uint8_t> bytes_;
};

class StrikeSpecTest : public FontTest {
 protected:
  // Registers the strike family and makes the font frame {family: 'strike, size: points, face: 0}.
  void MakeStrikeSpec(long points) {
    RefVar familyObject(MakeFamily("strike-normal.sfnt"));
    Register("strike", familyObject);
    RefVar family(Intern("strike"));
    RefVar size(MAKEINT(points));
    RefVar face(MAKEINT(0));
    RefVar spec(AllocateFrame());
    SetSlot(spec, "family", family);
    SetSlot(spec, "size", size);
    SetSlot(spec, "face", face);
    fSpecHolder = std::make_unique<RefStruct>(spec);
  }
  void TearDown() override {
    fSpecHolder.reset();
    FontTest::TearDown();
  }
  const RefVar& Spec() const { return *fSpecHolder; }

  // The port draws into map; the clip is its bounds, or two rectangles that cover them but for the
  // last column below the first row (not a rectangle, so that text takes the slab path).
  void UseMap(TestPixelMap& map, bool slabPath = false) {
    fPort.portBits = *map.Map();
    const Rect bounds = map.Map()->bounds;
    RectRgn(fPort.visRgn, &bounds);
    if (slabPath) {
      Rect top = bounds;
      top.bottom = static_cast<int16_t>(bounds.top + 1);
      Rect rest = bounds;
      rest.top = top.bottom;
      rest.right = static_cast<int16_t>(bounds.right - 1);
      RgnHandle other = NewRgn();
      RectRgn(fPort.clipRgn, &top);
      RectRgn(other, &rest);
      UnionRgn(fPort.clipRgn, other, fPort.clipRgn);
      DisposeRgn(other);
      ASSERT_FALSE(IsRectRgn(*fPort.clipRgn));
    } else {
      RectRgn(fPort.clipRgn, &bounds);
    }
    SetPort(&fPort);
  }

 private:
  std::unique_ptr<RefStruct> fSpecHolder;
};
