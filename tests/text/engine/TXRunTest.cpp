// Style runs: the run's default slots and object flags, the run range's growth by size mode, and the
// search for the text run that applies at an offset (backwards first, then forwards).
#include <gtest/gtest.h>

#include "text/engine/TXRun.h"

namespace tx_run_test {

class TTestRun : public TXRun {
 public:
  TTestRun(char name, bool text) : fName(name), fText(text) {}
  TXAttrObject* CreateNew() const override { return new TTestRun(fName, fText); }
  unsigned long GetClassId() const override { return fText ? TXCode("text") : TXCode("graf"); }
  unsigned long GetObjFlags() const override {
    return fText ? 0 : kTXObjOwnHilite | kTXObjIndivisible | kTXObjUnique;
  }
  Ref GetVSObject() const override { return NILREF; }
  void SetVSObject(const RefVar&) override {}
  bool IsTextRun() const override { return fText; }
  void GetHeightInfo(int* ascent, int* descent, int* leading) override { *ascent = *descent = *leading = 0; }
  void PixelToChar(const TXLineRunDisplayInfo&, int, TXOffsetRange*) override {}
  Fixed CharToPixel(const TXLineRunDisplayInfo&, long) override { return 0; }
  void Draw(const TXLineRunDisplayInfo&, int, const Rect&, int) override {}
  Fixed MeasureWidth(const TXLineRunDisplayInfo&) override { return 0; }
  int LineBreak(const unsigned short*, long, long, int*, unsigned char, long*) override {
    return kTXBreakFits;
  }

  char fName;
  bool fText;
};

// Ranges "4A 5g 9B": upper case text runs, lower case graphics runs, each ending at the number.
void Build(TXRunRange& runs, std::initializer_list<std::pair<long, char>> ranges) {
  for (auto [end, name] : ranges)
    runs.InsertObjectRange(-1, end, new TTestRun(name, name >= 'A' && name <= 'Z'), 0);
}

char Name(const TXRun* run) {
  return run == nullptr ? '-' : static_cast<const TTestRun*>(run)->fName;
}

TEST(TXRunRange, TheTextRunForTypingIsSearchedBackwardsThenForwards) {
  struct Case {
    std::initializer_list<std::pair<long, char>> ranges;
    long offset;
    unsigned char left;
    char expected;
  };
  const Case cases[] = {
      {{{4, 'A'}, {5, 'g'}, {9, 'B'}}, 5, 1, 'A'},  // the graphic seen from the left: back to A
      {{{4, 'A'}, {5, 'g'}, {9, 'B'}}, 5, 0, 'B'},
      {{{4, 'A'}, {5, 'g'}, {9, 'B'}}, 2, 0, 'A'},
      {{{1, 'g'}, {5, 'B'}}, 0, 0, 'B'},  // nothing before: forwards to B
      {{{1, 'g'}, {2, 'h'}}, 1, 0, '-'},  // graphics runs only
      {{}, 0, 0, '-'},
  };
  for (const Case& c : cases) {
    TXRunRange runs(0);
    Build(runs, c.ranges);
    EXPECT_EQ(Name(runs.CharToTextRun(c.offset, c.left)), c.expected) << c.offset << " left " << int(c.left);
  }
}

TEST(TXRunRange, TextRunsAreTellableFromGraphicsRunsAndSearchesStopAtTheEnds) {
  TXRunRange runs(0);
  Build(runs, {{4, 'A'}, {5, 'g'}, {9, 'B'}});
  EXPECT_EQ(Name(runs.IsTextRun(0)), 'A');
  EXPECT_EQ(runs.IsTextRun(1), nullptr);
  EXPECT_EQ(runs.SearchTextRunBackward(-1), nullptr);
  EXPECT_EQ(runs.SearchTextRunForward(runs.Count()), nullptr);
  EXPECT_EQ(Name(runs.SearchTextRunForward(1)), 'B');
  EXPECT_EQ(Name(runs.SearchTextRunBackward(1)), 'A');
  TXRun* graphic = runs.Run(1);
  EXPECT_EQ(graphic->GetObjFlags(), 7u);
  EXPECT_EQ(runs.Run(0)->GetObjFlags(), 0u);
}

TEST(TXRunRange, ALongDocumentsRunListGrowsTenRangesAtATime) {
  EXPECT_EQ(TXRunRange(2).GrowthStep(), 10);
  EXPECT_EQ(TXRunRange(0).GrowthStep(), 1);
  EXPECT_EQ(TXRunRange(1).GrowthStep(), 1);
  TXRunRange runs(2);
  Build(runs, {{3, 'A'}});
  EXPECT_EQ(runs.PhysicalCount(), 10);
}

TEST(TXRun, TheDefaultSlots) {
  TTestRun run('A', true);
  TTestRun other('B', true);
  run.Assign(&other);  // a run's assignment copies nothing here
  EXPECT_EQ(run.fName, 'A');
  const unsigned short chars[] = {'a', 'b', 'c'};
  TXLineRunDisplayInfo info{chars, 3, 10 << 16, 0};
  EXPECT_EQ(run.FullJustifPortion(info), 0);
  EXPECT_EQ(run.VisibleLen(chars, 3), 3);
  Rect rect{0, 0, 10, 10};
  alignas(16) char storage[64] = {};  // the position record belongs to graphics runs; unread here
  const auto& position = *reinterpret_cast<const TXRunPositionInfo*>(storage);
  EXPECT_EQ(run.Click(position, nullptr, 0, 0, rect, nullptr), 0);
  EXPECT_TRUE(run.IsEqual(&other));  // same class id
  TTestRun picture('g', false);
  EXPECT_FALSE(run.IsEqual(&picture));
}

}  // namespace tx_run_test
