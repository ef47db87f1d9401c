// The selection: taps counted by time and place and the ranges they select (caret, word, line),
// shift-taps and the end they move, drags that scroll below the text and grow by whole lines, the
// auto-scroll steps, setting the same range twice, vertical arrows at the first and last lines, and
// points inside the selection.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/text/EngineTestHost.h"
#include "tests/text/engine/EngineRootFixture.h"

namespace tx_hilite_test {

using engine_test_host::TReplayPen;
using namespace engine_root_fixture;

// Lines of 20 characters 12 pixels high in a view 120 by 24.
class TXHiliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fDoc = std::make_unique<TEngineDoc>();
    RgnHandle view = NewRgn();
    SetRectRgn(view, 0, 0, 120, 24);
    Root().Display()->SetViewRgn(view);
    DisposeRgn(view);
    std::u16string text;
    for (int i = 0; i < 10; ++i)
      text += u"abcdefghi abcdefghi ";
    ASSERT_EQ(fDoc->Insert(0, text), 0);
    Root().Activate(1, 1);
    fDoc->Select(0, 0);
  }
  void TearDown() override {
    fDoc.reset();
    TEngineDoc::TearDownRegistries();
  }
  Dazidizivi& Root() { return fDoc->fRoot; }
  TXHilite* Hilite() { return Root().Hilite(); }
  void Tap(Point point, long modifiers = 0) {
    TReplayPen pen({point});
    ASSERT_TRUE(Hilite()->Click(&pen, modifiers, nullptr, nullptr, nullptr));
  }
  std::unique_ptr<TEngineDoc> fDoc;
};

TEST_F(TXHiliteTest, RepeatedTapsSelectACaretAWordAndALine) {
  Tap(Point{2, 32});
  EXPECT_EQ(Hilite()->TapCount(), 1);
  EXPECT_EQ(Hilite()->Range().start.offset, 5);
  EXPECT_EQ(Hilite()->Range().end.offset, 5);
  Tap(Point{3, 33});
  EXPECT_EQ(Hilite()->TapCount(), 2);
  EXPECT_EQ(Hilite()->Range().start.offset, 0);
  EXPECT_EQ(Hilite()->Range().end.offset, 10);  // the word with its blank
  EXPECT_TRUE(Hilite()->WordSelection());
  Tap(Point{3, 33});
  EXPECT_EQ(Hilite()->TapCount(), 3);
  EXPECT_EQ(Hilite()->Range().start.offset, 0);
  EXPECT_EQ(Hilite()->Range().end.offset, 20);
  Tap(Point{8, 33});
  EXPECT_EQ(Hilite()->TapCount(), 1);
}

TEST_F(TXHiliteTest, TapsApartInTimeCountOne) {
  EXPECT_EQ(Hilite()->CalcCountClicks(Point{0, 0}, 1000, 30), 1);
  Tap(Point{2, 32});
  EXPECT_EQ(Hilite()->CalcCountClicks(Point{2, 32}, Ticks() + 100, 30), 1);
  EXPECT_EQ(Hilite()->CalcCountClicks(Point{2, 32}, Ticks(), 30), 2);
}

TEST_F(TXHiliteTest, AShiftTapInsideTheSelectionMovesTheNearerEnd) {
  struct Case {
    int16_t h;
    long start, end;
  } cases[] = {{18, 3, 14}, {66, 2, 11}, {48, 2, 8}};  // nearer the start; nearer the end; a tie
  for (const Case& c : cases) {
    fDoc->Select(2, 14);
    Tap(Point{2, c.h}, kTXModifierShift);
    EXPECT_EQ(Hilite()->Range().start.offset, c.start) << c.h;
    EXPECT_EQ(Hilite()->Range().end.offset, c.end) << c.h;
  }
  fDoc->Select(4, 6);
  Tap(Point{14, 12}, kTXModifierShift);
  EXPECT_EQ(Hilite()->Range().start.offset, 4);
  EXPECT_EQ(Hilite()->Range().end.offset, 22);
}

TEST_F(TXHiliteTest, AutoScrollStepsDoubleEachSecondThenStayAt144) {
  struct Case {
    unsigned long ticks;
    long step;
  } cases[] = {{0, 18}, {59, 18}, {60, 36}, {130, 72}, {180, 96}};
  for (const Case& c : cases) {
    TXLongPoint delta;
    EXPECT_FALSE(Hilite()->CalcAutoScrollParams(Point{40, 10}, c.ticks, &delta));
    EXPECT_EQ(delta.v, -c.step) << c.ticks;  // 144 is cut to the 96 pixels left below
  }
  TXLongPoint delta;
  EXPECT_TRUE(Hilite()->CalcAutoScrollParams(Point{-5, 10}, 0, &delta));  // nothing left above
  EXPECT_TRUE(Hilite()->CalcAutoScrollParams(Point{10, 10}, 500, &delta));
}

TEST_F(TXHiliteTest, DraggingBelowTheTextScrollsAndSelectsWholeLines) {
  TReplayPen pen({Point{2, 32}, Point{5, 40}, Point{30, 40}, Point{30, 40}});
  ASSERT_TRUE(Hilite()->Click(&pen, 0, nullptr, nullptr, nullptr));
  TXLongPoint scrolled;
  Root().Display()->GetScrolledValues(&scrolled);
  EXPECT_EQ(scrolled.v, 36);
  EXPECT_EQ(Hilite()->Range().start.offset, 5);
  EXPECT_EQ(Hilite()->Range().end.offset % 20, 0);
  EXPECT_GE(Hilite()->Range().end.offset, 40);
}

TEST_F(TXHiliteTest, SettingTheSameRangeTwiceDoesNothing) {
  EXPECT_TRUE(Hilite()->SetHiliteRange(TXOffsetRange(3, 7, 0, 0), 1, 0));
  EXPECT_TRUE(Hilite()->WordSelection());
  Hilite()->SetWordSelection(0);
  EXPECT_FALSE(Hilite()->SetHiliteRange(TXOffsetRange(3, 7, 0, 0), 1, 0));
  EXPECT_FALSE(Hilite()->WordSelection());
  Hilite()->Activate(0, 0);
  EXPECT_EQ(Hilite()->State(), kTXHiliteInactive);
  TReplayPen pen({Point{2, 2}});
  EXPECT_FALSE(Hilite()->Click(&pen, 0, nullptr, nullptr, nullptr));
}

TEST_F(TXHiliteTest, VerticalArrowsKeepTheirColumnAndStopAtTheTextsEnds) {
  fDoc->Select(5, 5);
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyUp, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 0);
  fDoc->Select(5, 5);
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyDown, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 25);
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyDown, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 45);
  fDoc->Select(185, 185);
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyDown, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 200);
  EXPECT_EQ(Hilite()->Range().start.trailing, 1);
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyLeft, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 199);
}

TEST_F(TXHiliteTest, APointIsInTheSelectionInsideItOrAtItsEnds) {
  EXPECT_FALSE(Hilite()->IsPointInHilite(Point{2, 30}));
  fDoc->Select(3, 9);
  EXPECT_TRUE(Hilite()->IsPointInHilite(Point{2, 30}));
  EXPECT_TRUE(Hilite()->IsPointInHilite(Point{2, 18}));
  EXPECT_FALSE(Hilite()->IsPointInHilite(Point{2, 80}));
}

}  // namespace tx_hilite_test
