// A styled document on the engine root for the root's and the edit commands' tests: characters in
// memory chunks (with a switch that makes the next replacement fail), text runs of fixed-width
// characters whose 'font' is their width and 'size' their ascent, a picture run that the caret steps
// over whole, advanced rulers, one frame 120 pixels wide; and a snapshot of everything an edit can
// change, with the lists' invariants checked.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/Shapes.h"
#include "tests/text/engine/CharsModel.h"
#include "tests/text/engine/FixedWidthBreak.h"
#include "text/engine/Dazidizivi.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXRun.h"

namespace engine_root_fixture {

// Sets up a small engine document with predictable measurements, so that tests can work out
// widths, line breaks and caret places by hand. TEngineDoc registers a run and a ruler, connects
// the character store and frames to fRoot, sets the bounds, formats, and puts the caret at 0.
// Tests then edit through Insert, Type or Select, which go to fRoot. State copies the resulting
// text, lists and selection for comparison, Describe turns such a copy into text, and
// CheckInvariants tests the live lists against the text length.
constexpr unsigned long kFontAttr = TXCode("font");
constexpr unsigned long kSizeAttr = TXCode("size");
constexpr unsigned long kWidthRunClass = TXCode("text");
constexpr unsigned long kPictureRunClass = TXCode("graf");

class TFailingChars : public chars_model::TMemoryChunkedChars {
 public:
  TFailingChars() : TMemoryChunkedChars(16) {}
  // The failure is answered before the base class is reached, so the stored characters stay as
  // they were. The switch stays on until the test clears it.
  long Replace(long start, long len, TXTextDescriptor* src) override {
    if (fFailReplace) return kTXErrOutOfMemory;
    return TMemoryChunkedChars::Replace(start, len, src);
  }
  bool fFailReplace = false;
};

class TWidthRun : public TXRun {
 public:
  explicit TWidthRun(long font = 6, long size = 9) : fFont(font), fSize(size) {}
  // The new run has the default width 6 and ascent 9, not this run's values; Assign carries those
  // over.
  TXAttrObject* CreateNew() const override { return new TWidthRun(6, 9); }
  unsigned long GetClassId() const override { return kWidthRunClass; }
  // The class id is checked before the cast. A picture run derives from this class but has its own
  // id, so it does not equal a text run even with the same numbers.
  bool IsEqual(const TXAttrObject* other) const override {
    if (other == this) return true;
    if (other == nullptr || other->GetClassId() != kWidthRunClass) return false;
    auto* run = static_cast<const TWidthRun*>(other);
    return run->fFont == fFont && run->fSize == fSize;
  }
  void Assign(const TXAttrObject* other) override {
    // Null or a run of another class leaves both values unchanged.
    if (other == nullptr || other->GetClassId() != kWidthRunClass) return;
    fFont = static_cast<const TWidthRun*>(other)->fFont;
    fSize = static_cast<const TWidthRun*>(other)->fSize;
  }
  int GetAttributeValue(unsigned long code, void* value) const override {
    if (code != kFontAttr && code != kSizeAttr) return 0;
    std::memcpy(value, code == kFontAttr ? &fFont : &fSize, sizeof(long));
    return 1;
  }
  void SetAttributeValue(unsigned long code, const void* value) override {
    if (code == kFontAttr) std::memcpy(&fFont, value, sizeof fFont);
    if (code == kSizeAttr) std::memcpy(&fSize, value, sizeof fSize);
  }
  void GetAttributesValues(TXAttrValues* values) override {
    values->Add(kFontAttr, &fFont, sizeof fFont, 0);
    values->Add(kSizeAttr, &fSize, sizeof fSize, 0);
  }
  // Here value is input: it holds the value found so far, and the answer is 1 only if this run has
  // the same one. The caller's value is not changed.
  int GetCommonAttrValue(unsigned long code, void* value) const override {
    long mine = 0;
    if (!GetAttributeValue(code, &mine)) return 0;
    long other = 0;
    std::memcpy(&other, value, sizeof other);
    return other == mine;
  }
  unsigned long GetAttributeFlags(unsigned long code) const override { return code == kFontAttr ? 1 : 2; }
  Ref GetVSObject() const override { return NILREF; }
  void SetVSObject(const RefVar&) override {}
  bool IsTextRun() const override { return true; }
  // The descent is a whole-number quarter of the size: size 9 gives ascent 9 and descent 2.
  void GetHeightInfo(int* ascent, int* descent, int* leading) override {
    *ascent = static_cast<int>(fSize);
    *descent = static_cast<int>(fSize / 4);
    *leading = 1;
  }
  // The caret goes to the nearer edge of the character under x (16.16, from the piece's left).
  void PixelToChar(const TXLineRunDisplayInfo& info, int x, TXOffsetRange* range) override {
    // Adding half a character before dividing rounds to the nearer edge: with width 6, x at 2
    // pixels gives offset 0 and x at 3 pixels gives offset 1. The clamp keeps a point outside the
    // piece at one of its ends. The width must not be zero.
    long unit = fFont << 16;
    long offset = std::clamp((x + unit / 2) / unit, 0L, info.length);
    range->Set(offset, offset, offset != 0, offset != 0);
  }
  Fixed CharToPixel(const TXLineRunDisplayInfo&, long offset) override {
    return static_cast<Fixed>(offset * (fFont << 16));
  }
  // Each visible character is a bar from its cell's left + 1 up from the baseline, as tall as its code
  // modulo 7 plus 2; blanks and line ends draw nothing.
  void Draw(const TXLineRunDisplayInfo& info, int x, const Rect& line, int ascent) override {
    for (long i = 0; i < info.length; ++i) {
      unsigned short ch = info.chars[i];
      if (ch <= ' ') continue;
      // x is 16.16, so the shift gives whole pixels. With width 6 the bar is 4 pixels wide,
      // leaving one blank pixel on each side of the cell; 'A' (65, and 65 % 7 = 2) stands 4 pixels
      // high.
      long left = ((x >> 16) + i * fFont) + 1;
      long baseline = line.top + ascent;
      Rect bar{static_cast<int16_t>(baseline - 2 - ch % 7), static_cast<int16_t>(left),
               static_cast<int16_t>(baseline), static_cast<int16_t>(left + fFont - 2)};
      PaintRect(&bar);
    }
  }
  Fixed MeasureWidth(const TXLineRunDisplayInfo& info) override {
    return static_cast<Fixed>(info.length * (fFont << 16));
  }
  int LineBreak(const unsigned short* chars, long end, long start, int* width, unsigned char mayForce,
                long* count) override {
    return fixed_width_break::FixedWidthLineBreak(fFont, chars, end, start, width, mayForce, count);
  }

  long fFont;
  long fSize;
};

// A picture one character long and 20 pixels wide; never shared, stepped over whole.
class TPictureRun : public TWidthRun {
 public:
  // The inherited measuring does the rest: one character of width 20 is 20 pixels, and size 12
  // gives ascent 12 and descent 3.
  TPictureRun() : TWidthRun(20, 12) {}
  TXAttrObject* CreateNew() const override { return new TPictureRun; }
  unsigned long GetClassId() const override { return kPictureRunClass; }
  unsigned long GetObjFlags() const override { return kTXObjIndivisible | kTXObjUnique; }
  // Only the same object is equal, so two pictures side by side stay two runs.
  bool IsEqual(const TXAttrObject* other) const override { return other == this; }
  bool IsTextRun() const override { return false; }
  // Adds nothing, so the width and ascent stored as font and size do not show up in a list of
  // values.
  void GetAttributesValues(TXAttrValues*) override {}
};

// One range of a list: end is the offset in the text where the range stops, not its length.
struct SListEntry {
  long end;
  long value;
  bool operator==(const SListEntry& other) const { return end == other.end && value == other.value; }
};

struct SDocState {
  std::u16string chars;
  std::vector<SListEntry> runs;    // value: font * 100 + size, -1 for a picture
  std::vector<SListEntry> rulers;  // value: the justification
  long selStart = 0;
  long selEnd = 0;
  // The selection is left out, so two states are equal wherever the caret stands; a test that
  // cares about it compares selStart and selEnd itself.
  bool operator==(const SDocState& other) const {
    return chars == other.chars && runs == other.runs && rulers == other.rulers;
  }
};

// A line end (13) is shown as '|', and ranges as end:value, so five characters in the default run
// give "runs 5:609".
inline std::string Describe(const SDocState& state) {
  std::string text = "\"";
  for (char16_t c : state.chars)
    text += c == 13 ? '|' : static_cast<char>(c);
  text += "\" runs";
  for (auto& e : state.runs)
    text += " " + std::to_string(e.end) + ":" + std::to_string(e.value);
  text += " rulers";
  for (auto& e : state.rulers)
    text += " " + std::to_string(e.end) + ":" + std::to_string(e.value);
  text += " sel " + std::to_string(state.selStart) + "-" + std::to_string(state.selEnd);
  return text;
}

class TEngineDoc {
 public:
  // frames: the engine's frames (one unbounded frame when null), each height pixels tall.
  explicit TEngineDoc(TXFrames* frames = nullptr, long height = 0) {
    Dazidizivi::DazidiziviStart();
    Dazidizivi::RegisterRun(new TWidthRun);
    Dazidizivi::RegisterRuler(new TXAdvancedRuler);
    // The pointer is kept so that a test can reach fFailReplace after the root has been given the
    // characters.
    fChars = new TFailingChars;
    TXHandlers handlers;
    handlers.chars = fChars;
    handlers.frames = frames;
    fRoot.IDazidizivi(nullptr, handlers, 0);
    TXDisplayChanges changes;
    // The height comes first in the point, then the width. The bounds are set before Format, so
    // that the lines are broken for 120 pixels, which is 20 characters of width 6.
    fRoot.Frames()->SetTextBoundsSize({height, 120}, &changes, 0);
    fRoot.Format(1, 0, -1);
    fRoot.SetHiliteRange(TXOffsetRange(0, 0, 0, 0), 1, 0);
  }
  ~TEngineDoc() {
    // The destructor's body runs before the members are destroyed, so fRoot's lists still exist
    // when they are emptied here.
    fRoot.Rulers()->FreeData(1);
    fRoot.GetRuns()->FreeData(1);
  }
  // The destructor leaves the registries alone; disposing of them is a separate call that needs no
  // document.
  static void TearDownRegistries() { TXDisposeRegistries(); }

  void Select(long start, long end) { fRoot.SetHiliteRange(TXOffsetRange(start, end, 0, 0), 1, 0); }

  // A negative end means a plain insertion at the offset; otherwise the text from at to end is
  // replaced, and an empty string then asks for a deletion.
  long Insert(long at, const std::u16string& text, long end = -1) {
    TXReplaceParams params;
    params.Set(reinterpret_cast<unsigned short*>(const_cast<char16_t*>(text.data())),
               static_cast<long>(text.size()));
    params.types = kTXImportText;
    return fRoot.ReplaceRange(at, end < 0 ? at : end, &params);
  }
  // Sends one key at a time, asking for the flags just before each key. The first nonzero result
  // stops the loop, and the characters typed before it are not taken back.
  long Type(const std::u16string& text) {
    for (char16_t c : text) {
      auto ch = static_cast<unsigned short>(c);
      long result = fRoot.KeyDown(&ch, 1, 0, fRoot.GetKeyDownFlags(ch));
      if (result != 0) return result;
    }
    return 0;
  }

  SDocState State() {
    SDocState state;
    state.chars = chars_model::Contents(*fRoot.GetChars());
    TXRunRange* runs = fRoot.GetRuns();
    for (long i = 0; i < runs->Count(); ++i) {
      // The cast needs the document's runs to derive from TWidthRun, as the picture run does.
      auto* run = static_cast<TWidthRun*>(runs->Run(i));
      // Font 6 and size 9 give 609. Sizes must stay below 100, or different pairs could share a
      // number: 6 with 109 and 7 with 9 both give 709.
      state.runs.push_back({runs->GetRangeEnd(i), run->IsTextRun() ? run->fFont * 100 + run->fSize : -1});
    }
    TXRulerRange* rulers = fRoot.Rulers();
    for (long i = 0; i < rulers->Count(); ++i) {
      // Starts at zero because the call's answer is not checked: a ruler that does not write the
      // value is recorded as 0.
      unsigned char just = 0;
      rulers->RangeIndexToObject(i)->GetAttributeValue(kTXJustAttr, &just);
      state.rulers.push_back({rulers->GetRangeEnd(i), just});
    }
    state.selStart = fRoot.Hilite()->Range().start.offset;
    state.selEnd = fRoot.Hilite()->Range().end.offset;
    return state;
  }

  // The lists cover the text exactly, neighbours differ, and the lines end at the text's end.
  void CheckInvariants() {
    // A failed ASSERT leaves only this method; the calling test goes on unless it checks for the
    // failure itself.
    long length = fRoot.TextLength();
    TXRunRange* runs = fRoot.GetRuns();
    ASSERT_EQ(runs->GetLastRangeEnd(), length);
    for (long i = 0; i < runs->Count(); ++i) {
      ASSERT_GT(runs->GetRangeLen(i), 0) << "empty run " << i;
      // Unique runs are exempt, as they may stand beside others of their kind. Only the later
      // run's flags matter: a text run after a picture is still compared, and differs by class id.
      if (i > 0 && !(runs->Run(i)->GetObjFlags() & kTXObjUnique)) {
        ASSERT_FALSE(runs->Run(i)->IsEqual(runs->Run(i - 1))) << "equal neighbouring runs at " << i;
      }
    }
    ASSERT_EQ(fRoot.Rulers()->GetLastRangeEnd(), length);
    TXFormatter* formatter = fRoot.Formatter();
    // Even an empty text must have a line; the check also makes the index valid for the next
    // lookup.
    ASSERT_GE(formatter->GetLastLineIndex(), 0);
    ASSERT_EQ(formatter->Lines().GetRangeEnd(formatter->GetLastLineIndex()), length);
    const TXOffsetRange& selection = fRoot.Hilite()->Range();
    ASSERT_LE(0, selection.start.offset);
    ASSERT_LE(selection.start.offset, selection.end.offset);
    ASSERT_LE(selection.end.offset, length);
  }

  Dazidizivi fRoot;
  TFailingChars* fChars;
};

// The value goes in as a long because TWidthRun::SetAttributeValue reads that many bytes.
inline TXAttrValues* FontValues(long font) {
  auto* values = new TXAttrValues;
  values->Add(kFontAttr, &font, sizeof font, 0);
  return values;
}

// The justification is one byte, the same size that State reads back.
inline TXAttrValues* JustValues(unsigned char just) {
  auto* values = new TXAttrValues;
  values->Add(kTXJustAttr, &just, 1, 0);
  return values;
}

}  // namespace engine_root_fixture
