// What the text tests share: 8-bit test strings widened to characters, and a fixture that registers
// the test strike family as 'strike and holds a font frame of it.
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
