// The delayed-strokes stage and the kinds of breaks on element lists built by hand over small traces
// in normalised coordinates, and a word in three parts through the whole analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognition/cursive-trajectory/DelayedStrokes.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeBreaks.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "tests/recognition/cursive-trajectory/CursiveInvariants.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace DelayedStrokesTest {

using Stroke = std::vector<std::pair<int, int>>;

struct Fixture : WorkBlock::LineFixture {
  explicit Fixture(std::vector<PS_point_type> trace) : LineFixture(std::move(trace)) {
    InitGroupsBorder(low(), 1);
    low()->writing_step = 40;
  }
};

// A downstroke of 9 points from the band's top to its base line at x.
Stroke Down(int x) {
  Stroke s;
  for (int i = 0; i <= 8; ++i)
    s.emplace_back(x, kLineTop + 10 * i);
  return s;
}

// Two downstrokes, points 1..9 and 11..19, the second `gap` to the right, with their BEG and END
// elements and the break between them.
struct TwoDowns : Fixture {
  SPEC_TYPE* gap;
  explicit TwoDowns(int second) : Fixture(WorkBlock::Trace({Down(100), Down(100 + second)})) {
    Add(BEG, _IU_, 1, 2);
    Add(END, _ID_, 8, 9);
    gap = Add(kMarkDrop, kBreakOrdinary, 9, 11);
    Add(BEG, _IU_, 11, 12);
    Add(END, _ID_, 18, 19);
  }
};

TEST(StrokeBreaks, AnEmptyZoneGivesAnEmptyBoxAndNoIndices) {
  // One stroke between pen lifts.
  const int16_t x[] = {0, 100, 110, 120, 0};
  const int16_t y[] = {-1, 10100, 10110, 10120, -1};
  _RECT box;
  long a = 0, b = 0, c = 0, d = 0;
  EXPECT_FALSE(GetTraceBoxInsideYZone(x, y, 1, 3, 10134, 10161, &box, &a, &b, &c, &d));
  EXPECT_EQ(box.left, 32767);
  EXPECT_EQ(box.bottom, 0);
  EXPECT_EQ(a, kNoIndex);
  EXPECT_EQ(d, kNoIndex);
  EXPECT_TRUE(GetTraceBoxInsideYZone(x, y, 1, 3, 10105, 10120, &box, &a, &b, &c, &d));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(box.top, 10110);
}

TEST(StrokeBreaks, TheGapIsMeasuredBetweenTheStrokesEdgesAndIsNegativeWhenTheyOverlap) {
  struct Case {
    int second;
    long dx;
  } cases[] = {{30, 30}, {5, 5}, {0, 0}};
  for (const Case& c : cases) {
    TwoDowns f(c.second);
    EXPECT_EQ(GetDxBetweenStrokes(f.low(), 1, 9, 11, 19), c.dx) << c.second;
  }
  // A stroke reaching back over the first: its left edge 10 left of the first's right edge.
  Stroke wide;
  for (int i = 0; i <= 8; ++i)
    wide.emplace_back(90 + 5 * i, kLineTop + 10 * i);
  Fixture f(WorkBlock::Trace({Down(100), wide}));
  EXPECT_LT(GetDxBetweenStrokes(f.low(), 1, 9, 11, 19), 0);
}

TEST(StrokeBreaks, BreaksGetTheirKindsByTheGap) {
  struct Case {
    const char* name;
    int second;
    int16_t step;
    uint8_t code;
  } cases[] = {
      // Wider than 5/12 of the step (17) and, the only gap, more than half a step: wide.
      {"wide", 30, 40, kBreakWide},
      // Within 5/12 of the step: an ordinary gap, the only one, so never narrow.
      {"ordinary", 10, 40, kBreakOrdinary},
      // Overlapping strokes: a negative gap, still an ordinary break.
      {"overlapping", 0, 40, kBreakOrdinary},
      // Wide but within half a step: the one wide break becomes ordinary again.
      {"half step", 30, 70, kBreakOrdinary},
      // Without a writing step nothing changes.
      {"no step", 30, 0, kBreakOrdinary},
  };
  for (const Case& c : cases) {
    TwoDowns f(c.second);
    f.low()->writing_step = c.step;
    make_different_breaks(f.low());
    EXPECT_EQ(f.gap->code, c.code) << c.name;
  }
}

TEST(StrokeBreaks, ABarCrossingAStemOnEachSideJoinsTheStrokesWhateverTheGap) {
  TwoDowns f(60);
  low_type* low = f.low();
  // A bar after the break, with its stroke element stored after it: crossing points 5 (first
  // stroke) and 15 (second stroke).
  SPEC_TYPE* bar = f.Add(DOT, _XT_, 4, 6);
  SPEC_TYPE* stored = f.Add(HATCH, 0, 4, 6);
  DelFromSPECLList(stored);
  stored->ipoint0 = 5;
  stored->ipoint1 = 15;
  Move2ndAfter1st(f.gap, bar);
  make_different_breaks(low);
  EXPECT_EQ(f.gap->code, kBreakJoined);
  // Without the second crossing point the bar ties nothing: the gap decides.
  TwoDowns g(60);
  SPEC_TYPE* bar2 = g.Add(DOT, _XT_, 4, 6);
  SPEC_TYPE* stored2 = g.Add(HATCH, 0, 4, 6);
  DelFromSPECLList(stored2);
  stored2->ipoint0 = 5;
  stored2->ipoint1 = UNDEF;
  Move2ndAfter1st(g.gap, bar2);
  make_different_breaks(g.low());
  EXPECT_EQ(g.gap->code, kBreakWide);
}

TEST(DelayedStrokes, TwoPointsAfterABarMoveBeforeItInTheirOrder) {
  TwoDowns f(30);
  SPEC_TYPE* bar = f.Add(DOT, _XT_, 3, 4);
  SPEC_TYPE* p1 = f.Add(DOT, _ST_, 5, 5);
  SPEC_TYPE* p2 = f.Add(DOT, _ST_, 6, 6);
  SortXT_ST(f.low());
  std::vector<SPEC_TYPE*> list = f.block.List();
  auto at = [&](SPEC_TYPE* e) { return std::find(list.begin(), list.end(), e) - list.begin(); };
  EXPECT_EQ(at(p1) + 1, at(p2));
  EXPECT_EQ(at(p2) + 1, at(bar));
}

TEST(DelayedStrokes, AFinalNarrowUpperArcOfAnElevenElementWordIsLowered) {
  for (int elements : {11, 10}) {
    Stroke s;
    for (int i = 0; i < 40; ++i)
      s.emplace_back(100 + 3 * i, kLineTop + (i % 10) * 8);
    Fixture f(WorkBlock::Trace({s}));
    int16_t at = 1;
    for (int k = 0; k < elements - 2; ++k, at = static_cast<int16_t>(at + 3))
      f.Add(YMIN, kCodeWideUp, at, static_cast<int16_t>(at + 1));
    f.Add(YMAX, _UD_, 36, 37, kBackward);
    SPEC_TYPE* last = f.Add(END, _IU_, 38, 39);
    last->attr = 3;
    change_last_IU_height(f.low());
    EXPECT_EQ(last->attr, elements == 11 ? 5 : 3) << elements;
  }
}

TEST(DelayedStrokes, AWordOfOneStrokeKeepsItsLastStroke) {
  Fixture f(WorkBlock::Trace({Down(100)}));
  f.Add(BEG, _IU_, 1, 2);
  f.Add(END, _ID_, 8, 9);
  const std::vector<SPEC_TYPE*> before = f.block.List();
  CheckStrokesForDxTimeMatch(f.low());
  EXPECT_EQ(f.block.List(), before);
}

TEST(DelayedStrokes, ALastStrokeWrittenFarToTheLeftIsDropped) {
  // Strokes at x 200 and 300, then a last one at 100: 200 to the left of the ink before it.
  Fixture f(WorkBlock::Trace({Down(200), Down(300), Down(100)}));
  f.Add(BEG, _IU_, 1, 2);
  f.Add(END, _ID_, 8, 9);
  f.Add(kMarkDrop, kBreakOrdinary, 9, 11);
  f.Add(BEG, _IU_, 11, 12);
  f.Add(END, _ID_, 18, 19);
  SPEC_TYPE* gap = f.Add(kMarkDrop, kBreakOrdinary, 19, 21);
  SPEC_TYPE* start = f.Add(BEG, _IU_, 21, 22);
  f.Add(END, _ID_, 28, 29);
  CheckStrokesForDxTimeMatch(f.low());
  std::vector<SPEC_TYPE*> list = f.block.List();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(std::count(list.begin(), list.end(), gap), 0);
  EXPECT_EQ(std::count(list.begin(), list.end(), start), 0);
}

TEST(DelayedStrokes, OnlyTheFirstMisplacedParenthesisMovesToTheWordsStart) {
  // Two strokes at x 300 and 400, then two opening parentheses written at x 100 and 150.
  auto paren = [](int x) {
    Stroke s;
    for (int i = 0; i <= 8; ++i)
      s.emplace_back(x - (i < 4 ? i : 8 - i), kLineTop + 10 * i);
    return s;
  };
  Fixture f(WorkBlock::Trace({Down(300), Down(400), paren(100), paren(150)}));
  f.Add(BEG, _IU_, 1, 2);
  f.Add(END, _ID_, 8, 9);
  f.Add(kMarkDrop, kBreakOrdinary, 9, 11);
  f.Add(BEG, _IU_, 11, 12);
  f.Add(END, _ID_, 18, 19);
  f.Add(kMarkDrop, kBreakOrdinary, 19, 21);
  SPEC_TYPE* first = f.Add(BEG, _IU_, 21, 22);
  SPEC_TYPE* firstEnd = f.Add(END, _ID_, 28, 29);
  f.Add(kMarkDrop, kBreakOrdinary, 29, 31);
  SPEC_TYPE* second = f.Add(BEG, _IU_, 31, 32);
  f.Add(END, _ID_, 38, 39);
  FindMisplacedParentheses(f.low());
  std::vector<SPEC_TYPE*> list = f.block.List();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0], first);
  EXPECT_EQ(list[1], firstEnd);
  EXPECT_EQ(list[2]->code, kBreakWide);
  EXPECT_NE(list[0], second);
  EXPECT_EQ(std::count(list.begin(), list.end(), second), 1);
  EXPECT_NE(list[3], second);
}

TEST(DelayedStrokes, TwoStrokesWhoseLowerEndsMeetAreJoinedAtALowerExtremum) {
  struct Case {
    int secondEnd;
    bool joined;
  } cases[] = {{122, true}, {170, false}};
  for (const Case& c : cases) {
    Stroke a, b;
    for (int i = 0; i <= 8; ++i) {
      a.emplace_back(100 + 20 * i / 8, kLineTop + 10 * i);
      b.emplace_back(150 + (c.secondEnd - 150) * i / 8, kLineTop + 10 * i);
    }
    Fixture f(WorkBlock::Trace({a, b}));
    SPEC_TYPE* start = f.Add(BEG, _IU_, 1, 2);
    SPEC_TYPE* end = f.Add(END, _ID_, 8, 9);
    f.Add(kMarkDrop, kBreakOrdinary, 9, 11);
    SPEC_TYPE* secondStart = f.Add(BEG, _IU_, 11, 12);
    f.Add(END, _ID_, 18, 19);
    start->ipoint0 = 1;
    secondStart->ipoint0 = 11;
    del_close_MAX_MIN(f.low());
    std::vector<SPEC_TYPE*> list = f.block.List();
    if (!c.joined) {
      EXPECT_EQ(list.size(), 5u) << c.secondEnd;
      continue;
    }
    // The first end becomes the V's lower extremum, drawn backward; the second stroke's start its
    // end; the break and the second end leave.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], end);
    EXPECT_EQ(end->mark, YMAX);
    EXPECT_EQ(CrossDirection(end), kBackward);
    EXPECT_EQ(list[2], secondStart);
    EXPECT_EQ(secondStart->mark, END);
  }
}

}  // namespace DelayedStrokesTest
