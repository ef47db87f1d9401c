// The selection: taps counted by time and place and the ranges they select (caret, word, line),
// shift-taps and the end they move, drags that scroll below the text and grow by whole lines, the
// auto-scroll steps, setting the same range twice, vertical arrows at the first and last lines, and
// points inside the selection.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/RealClock.h"
#include "tests/support/text/EngineTestHost.h"
#include "tests/text/engine/EngineRootFixture.h"

namespace tx_hilite_test {

using engine_test_host::TReplayPen;
using namespace engine_root_fixture;

// Lines of 20 characters 12 pixels high in a view 120 by 24.
class TXHiliteTest : public ::testing::Test {
 protected:
  // Each character is 6 pixels wide, so 20 of them fill the width of 120. The ten lines are 120
  // high in a view of 24, which leaves 96 to scroll. The tests work out their offsets from these
  // numbers.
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
    // An inactive selection turns taps away, so it has to be active before a test can use Tap.
    Root().Activate(1, 1);
    fDoc->Select(0, 0);
  }
  void TearDown() override {
    // The document is destroyed first, so nothing of it is left when the shared registries go.
    fDoc.reset();
    TEngineDoc::TearDownRegistries();
  }
  Dazidizivi& Root() { return fDoc->fRoot; }
  TXHilite* Hilite() { return Root().Hilite(); }
  // Plays a pen that touches a single point and never moves. A failed ASSERT leaves only this
  // helper, and the test calling it goes on.
  void Tap(Point point, long modifiers = 0) {
    TReplayPen pen({point});
    ASSERT_TRUE(Hilite()->Click(&pen, modifiers, nullptr, nullptr, nullptr));
  }
  std::unique_ptr<TEngineDoc> fDoc;
};

TEST_F(TXHiliteTest, RepeatedTapsSelectACaretAWordAndALine) {
  // Points are v first. 32 / 6 is a little over 5, so the caret goes to the nearest place between
  // characters, offset 5.
  Tap(Point{2, 32});
  EXPECT_EQ(Hilite()->TapCount(), 1);
  EXPECT_EQ(Hilite()->Range().start.offset, 5);
  EXPECT_EQ(Hilite()->Range().end.offset, 5);
  // One pixel off still counts as the same place. The tests run fast enough for the taps to follow
  // each other in time.
  Tap(Point{3, 33});
  EXPECT_EQ(Hilite()->TapCount(), 2);
  EXPECT_EQ(Hilite()->Range().start.offset, 0);
  EXPECT_EQ(Hilite()->Range().end.offset, 10);  // the word with its blank
  EXPECT_TRUE(Hilite()->WordSelection());
  Tap(Point{3, 33});
  EXPECT_EQ(Hilite()->TapCount(), 3);
  EXPECT_EQ(Hilite()->Range().start.offset, 0);
  EXPECT_EQ(Hilite()->Range().end.offset, 20);
  // Five pixels lower is another place, so the count starts again at 1 although the tap comes
  // right after the others.
  Tap(Point{8, 33});
  EXPECT_EQ(Hilite()->TapCount(), 1);
}

TEST_F(TXHiliteTest, TapsApartInTimeCountOne) {
  // No tap has been made yet, so there is nothing to add to.
  EXPECT_EQ(Hilite()->CalcCountClicks(Point{0, 0}, 1000, 30), 1);
  Tap(Point{2, 32});
  // The last argument is the longest time between taps, in ticks: 100 is past the 30 allowed,
  // while the present time in the next line is within it.
  EXPECT_EQ(Hilite()->CalcCountClicks(Point{2, 32}, Ticks() + 100, 30), 1);
  EXPECT_EQ(Hilite()->CalcCountClicks(Point{2, 32}, Ticks(), 30), 2);
}

TEST_F(TXHiliteTest, AShiftTapInsideTheSelectionMovesTheNearerEnd) {
  struct Case {
    int16_t h;
    // The selection is 2 to 14. 18 / 6 = 3 is nearer the start and gives 3 to 14; 66 / 6 = 11 is
    // nearer the end and gives 2 to 11; 8 is 6 away from both, and then the end moves.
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

// The step starts at 18 and doubles every 60 ticks, so 130 ticks give 72 and 180 give 144. The
// step is also limited by what is left to scroll, here 120 - 24 = 96.
TEST_F(TXHiliteTest, AutoScrollStepsDoubleEachSecondThenStayAt144) {
  struct Case {
    unsigned long ticks;
    long step;
  } cases[] = {{0, 18}, {59, 18}, {60, 36}, {130, 72}, {180, 96}};
  for (const Case& c : cases) {
    TXLongPoint delta;
    // False means there is something to scroll. The delta is negative when scrolling towards the
    // end of the text, as in FramesScrolled.
    EXPECT_FALSE(Hilite()->CalcAutoScrollParams(Point{40, 10}, c.ticks, &delta));
    EXPECT_EQ(delta.v, -c.step) << c.ticks;  // 144 is cut to the 96 pixels left below
  }
  TXLongPoint delta;
  EXPECT_TRUE(Hilite()->CalcAutoScrollParams(Point{-5, 10}, 0, &delta));  // nothing left above
  // This point is inside the view, so however long the pen is down nothing is scrolled.
  EXPECT_TRUE(Hilite()->CalcAutoScrollParams(Point{10, 10}, 500, &delta));
}

TEST_F(TXHiliteTest, DraggingBelowTheTextScrollsAndSelectsWholeLines) {
  // The first two points are inside the view, the last two below its bottom of 24, where the drag
  // starts to scroll.
  TReplayPen pen({Point{2, 32}, Point{5, 40}, Point{30, 40}, Point{30, 40}});
  ASSERT_TRUE(Hilite()->Click(&pen, 0, nullptr, nullptr, nullptr));
  TXLongPoint scrolled;
  Root().Display()->GetScrolledValues(&scrolled);
  // Two steps of 18, the size of a step during the first second.
  EXPECT_EQ(scrolled.v, 36);
  EXPECT_EQ(Hilite()->Range().start.offset, 5);
  // The start stays at the character touched first, while the end falls on a line's end, which
  // here is a multiple of 20.
  EXPECT_EQ(Hilite()->Range().end.offset % 20, 0);
  EXPECT_GE(Hilite()->Range().end.offset, 40);
}

TEST_F(TXHiliteTest, SettingTheSameRangeTwiceDoesNothing) {
  EXPECT_TRUE(Hilite()->SetHiliteRange(TXOffsetRange(3, 7, 0, 0), 1, 0));
  EXPECT_TRUE(Hilite()->WordSelection());
  // The mark is cleared by hand so that the next call would show if it did more than compare: for
  // the same range it returns false and leaves the mark as it is.
  Hilite()->SetWordSelection(0);
  EXPECT_FALSE(Hilite()->SetHiliteRange(TXOffsetRange(3, 7, 0, 0), 1, 0));
  EXPECT_FALSE(Hilite()->WordSelection());
  Hilite()->Activate(0, 0);
  EXPECT_EQ(Hilite()->State(), kTXHiliteInactive);
  TReplayPen pen({Point{2, 2}});
  // Tap can't be used here because it asserts that the click is taken.
  EXPECT_FALSE(Hilite()->Click(&pen, 0, nullptr, nullptr, nullptr));
}

TEST_F(TXHiliteTest, VerticalArrowsKeepTheirColumnAndStopAtTheTextsEnds) {
  fDoc->Select(5, 5);
  // There is no line above, so the caret goes to the start of the text instead of staying at 5.
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyUp, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 0);
  fDoc->Select(5, 5);
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyDown, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 25);
  // A second arrow keeps column 5: 5, 25, then 45.
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyDown, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 45);
  // Offset 185 is in the last line, 180 to 200, so the arrow goes to the end of the text and not
  // to column 5 of a further line.
  fDoc->Select(185, 185);
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyDown, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 200);
  EXPECT_EQ(Hilite()->Range().start.trailing, 1);
  EXPECT_TRUE(Hilite()->ArrowKey(kTXKeyLeft, 0));
  EXPECT_EQ(Hilite()->Range().start.offset, 199);
}

TEST_F(TXHiliteTest, APointIsInTheSelectionInsideItOrAtItsEnds) {
  // The selection is still the caret at 0, and the point is at 30 / 6 = 5, away from it.
  EXPECT_FALSE(Hilite()->IsPointInHilite(Point{2, 30}));
  fDoc->Select(3, 9);
  EXPECT_TRUE(Hilite()->IsPointInHilite(Point{2, 30}));
  // 18 is the left edge of character 3, the very start of the selection, and counts as inside.
  EXPECT_TRUE(Hilite()->IsPointInHilite(Point{2, 18}));
  EXPECT_FALSE(Hilite()->IsPointInHilite(Point{2, 80}));
}

// A word with its blank takes 10 characters, so the word starts are multiples of 10.
TEST_F(TXHiliteTest, OptionArrowsMoveByWordsWithTheirBlanks) {
  struct Case {
    long from;
    unsigned short key;
    long modifiers;
    long start, end;
  } cases[] = {
      {3, kTXKeyRight, kTXModifierOption, 10, 10},   // to the start of the next word
      {10, kTXKeyRight, kTXModifierOption, 20, 20},  // over a whole word and its blank
      {12, kTXKeyLeft, kTXModifierOption, 10, 10},   // to the start of the word
      {10, kTXKeyLeft, kTXModifierOption, 0, 0},     // back over the blank to the word before it
      {3, kTXKeyRight, kTXModifierOption | kTXModifierShift, 3, 10},
  };
  for (const Case& c : cases) {
    fDoc->Select(c.from, c.from);
    ASSERT_TRUE(Hilite()->ArrowKey(c.key, c.modifiers)) << c.from;
    EXPECT_EQ(Hilite()->Range().start.offset, c.start) << c.from;
    EXPECT_EQ(Hilite()->Range().end.offset, c.end) << c.from;
    // The word mark is set even when the result is a caret, as in the cases without shift.
    EXPECT_TRUE(Hilite()->WordSelection()) << c.from;
  }
  fDoc->Select(200, 200);
  EXPECT_FALSE(Hilite()->ArrowKey(kTXKeyRight, kTXModifierOption));  // no word after the text
  EXPECT_EQ(Hilite()->Range().start.offset, 200);
  fDoc->Select(0, 0);
  // The result is left unchecked here; what matters is that the caret doesn't go below 0.
  Hilite()->ArrowKey(kTXKeyLeft, kTXModifierOption);
  EXPECT_EQ(Hilite()->Range().start.offset, 0);
}

TEST_F(TXHiliteTest, APointOnACaretPositionGivesTheWordThere) {
  TXOffsetRange range;
  unsigned char outside = 0;
  unsigned char beyond = 0;
  Root().PointToWord(Point{2, 32}, &range, &outside, &beyond);
  EXPECT_EQ(range.start.offset, 0);
  EXPECT_EQ(range.end.offset, 10);
  Root().PointToWord(Point{14, 70}, &range, &outside, &beyond);
  EXPECT_EQ(range.start.offset, 30);
  EXPECT_EQ(range.end.offset, 40);
}

TEST_F(TXHiliteTest, TheRootsClickMakesThePendingRunStaleOnlyWhenTheStartMoves) {
  struct Case {
    Point at;
    long start, end;
    bool stale;
  } cases[] = {
      {Point{2, 32}, 5, 5, true},
      {Point{2, 28}, 5, 5, false},  // more than a pixel away: a caret again, at the same place
      {Point{14, 8}, 21, 21, true},
      {Point{2, 2}, 0, 0, true},
      {Point{2, 2}, 0, 10, false},  // a double tap: the word from the same start
  };
  for (const Case& c : cases) {
    // Refreshing the pending run first makes sure that staleness seen after the click comes from
    // this click.
    Root().UpdatePendingRun();
    ASSERT_FALSE(Root().IsPendingRunStale());
    TReplayPen pen({c.at});
    // The click goes through the root and not through the Tap helper, which calls the selection
    // directly.
    Root().Click(&pen, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Hilite()->Range().start.offset, c.start) << c.at.h;
    EXPECT_EQ(Hilite()->Range().end.offset, c.end) << c.at.h;
    EXPECT_EQ(Root().IsPendingRunStale(), c.stale) << c.at.h;
  }
}

TEST_F(TXHiliteTest, RangeBoundsAreTheSelectionsPartOnTheLineOfItsStart) {
  struct Case {
    long start, end;
    long top, left, bottom, right;
  } cases[] = {
      {3, 7, 0, 18, 12, 42},
      {25, 30, 12, 30, 24, 60},
      {25, 65, 12, 30, 24, 120},  // the start's line only, to its right edge
      {4, 4, 0, 24, 12, 25},      // a caret is a pixel wide
  };
  for (const Case& c : cases) {
    TXLongRect bounds;
    Root().GetRangeBounds(TXOffsetRange(c.start, c.end, 0, 0), &bounds);
    EXPECT_EQ(bounds.top, c.top) << c.start;
    EXPECT_EQ(bounds.left, c.left) << c.start;
    EXPECT_EQ(bounds.bottom, c.bottom) << c.start;
    EXPECT_EQ(bounds.right, c.right) << c.start;
  }
  TXLongPoint delta{-12, 0};
  Root().Display()->Scroll(&delta);
  Rect drawn;
  // Given a Rect instead of a TXLongRect, the bounds come in drawing coordinates: after scrolling
  // by 12 the line at 12 is drawn at 0.
  Root().GetRangeBounds(TXOffsetRange(25, 30, 0, 0), &drawn);
  EXPECT_EQ(drawn.top, 0);
  EXPECT_EQ(drawn.left, 30);
  EXPECT_EQ(drawn.bottom, 12);
}

TEST_F(TXHiliteTest, TheRunsOfARangeAreWalkedFromItsStart) {
  std::unique_ptr<TXAttrValues> wide(FontValues(8));
  // The other font splits the text at 10 and 20, so the walk from 5 to 30 meets a run of 5
  // characters and then one of 10.
  ASSERT_EQ(Root().UpdateRangeRuns(TXOffsetRange(10, 20, 0, 0), wide.get(), 0), 0);
  TXOffsetRange range(5, 30, 0, 0);
  // The caller owns the iterator, so it is held in a unique_ptr.
  std::unique_ptr<TXObjectIterator> runs(Root().GetHiliteRangeRuns(&range));
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->Offset(), 5);
  EXPECT_EQ(runs->Length(), 5);
  runs->Next();
  EXPECT_EQ(runs->Length(), 10);
  long font = 0;
  EXPECT_EQ(runs->Object()->GetAttributeValue(kFontAttr, &font), 1);
  EXPECT_EQ(font, 8);
  fDoc->Select(12, 12);
  // Without a range the current selection is used. The walk starts at the caret's 12 and not at
  // 10, where the run begins.
  runs.reset(Root().GetHiliteRangeRuns(nullptr));
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->Offset(), 12);

  TEngineDoc empty;
  TXOffsetRange none(0, 0, 0, 0);
  // With no text there are no runs and the result is null, which a caller has to check for.
  EXPECT_EQ(empty.fRoot.GetHiliteRangeRuns(&none), nullptr);
}

// The caret's place comes from the rectangle the selection keeps, which every change of the lines
// renews, with drawing held off too.
TEST_F(TXHiliteTest, TheCaretsPlaceIsCachedUntilTheLinesChange) {
  auto fresh = [&](long offset, unsigned char trailing, TXLongPoint* point, long* height) {
    long ascent = 0;  // asking for the ascent never takes the cached caret
    Root().Display()->CharToPoint(offset, trailing, point, height, &ascent);
  };
  fDoc->Select(25, 25);
  TXLongRect caret;
  Hilite()->GetCaretRect(&caret);
  EXPECT_EQ(caret.top, 12);
  EXPECT_EQ(caret.left, 30);
  // The kept caret stands for one offset together with its trailing flag, so the same offset with
  // the other flag doesn't match.
  EXPECT_TRUE(Hilite()->HasCaretAt(25, 0));
  EXPECT_FALSE(Hilite()->HasCaretAt(25, 1));
  std::unique_ptr<TXAttrValues> wide(FontValues(8));
  for (int disabled = 0; disabled < 2; ++disabled) {
    if (disabled) Root().Display()->DisableDrawing();
    // Characters 20 to 24 stand before the caret on its own line, so a change of their font can
    // move the caret although its offset stays 25.
    ASSERT_EQ(Root().UpdateRangeRuns(TXOffsetRange(20, 24, 0, 0), wide.get(), 0), 0);
    TXLongPoint cached;
    long cachedHeight = 0;
    // Passing null for the ascent lets the kept rectangle answer, which is then compared with a
    // place worked out anew.
    Root().Display()->CharToPoint(25, 0, &cached, &cachedHeight, nullptr);
    TXLongPoint computed;
    long height = 0;
    fresh(25, 0, &computed, &height);
    EXPECT_EQ(cached.v, computed.v) << disabled;
    EXPECT_EQ(cached.h, computed.h) << disabled;
    EXPECT_EQ(cachedHeight, height) << disabled;
    if (disabled) Root().Display()->EnableDrawing();
    // The second round needs yet another font, as setting the same one again would leave the lines
    // unchanged and prove nothing.
    wide.reset(FontValues(10));
  }
  ASSERT_EQ(fDoc->Insert(0, u"xy"), 0);  // the caret moves with the edit
  TXLongPoint point;
  // The offset is read from the selection again, because text put in before the caret moves it on
  // from 25.
  Root().Display()->CharToPoint(Hilite()->Range().start.offset, Hilite()->Range().start.trailing, &point,
                                nullptr, nullptr);
  TXLongPoint computed;
  long height = 0;
  fresh(Hilite()->Range().start.offset, Hilite()->Range().start.trailing, &computed, &height);
  EXPECT_EQ(point.h, computed.h);
  EXPECT_EQ(point.v, computed.v);
}

}  // namespace tx_hilite_test
