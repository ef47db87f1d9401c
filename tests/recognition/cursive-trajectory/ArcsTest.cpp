// The arc stage and the neighbours of loops on element lists built by hand over small traces in
// normalised coordinates, and random lists through the crossing and arc stages: well formed, every
// closed loop replaced or removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/Arcs.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/LoopNeighbours.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace ArcsTest {

using Stroke = std::vector<std::pair<int, int>>;

using Fixture = WorkBlock::LineFixture;

// Points 1..31: flat at 10190 to point 5, down to 10190 + depth at point 15, back up to 10190 at 25,
// flat to the end.
std::vector<PS_point_type> Dip(int depth) {
  Stroke s;
  for (int i = 1; i <= 31; ++i) {
    int y = 10190;
    if (i > 5 && i <= 15) y = 10190 - depth * (i - 5) / 10;
    if (i > 15 && i < 25) y = 10190 - depth * (25 - i) / 10;
    s.emplace_back(100 + 3 * i, y);
  }
  return WorkBlock::Trace({s});
}

TEST(Arcs, AClosedLoopIsReplacedFromAnExtentOf61AndRemovedBelow) {
  struct Case {
    int depth;
    bool kept;
  } cases[] = {{60, false}, {61, true}};
  for (const Case& c : cases) {
    Fixture f(Dip(c.depth));
    f.Add(BEG, _ID_, 1, 2);
    SPEC_TYPE* loop = f.Add(CLASH, _O_, 5, 25, kBackward);
    f.Add(END, _UD_, 30, 31);
    delete_CROSS_elements(f.low());
    std::vector<SPEC_TYPE*> list = f.block.List();
    if (!c.kept) {
      EXPECT_EQ(list.size(), 2u) << c.depth;
      continue;
    }
    ASSERT_EQ(list.size(), 3u);
    // The loop's single element: code 23 over its last two points, no point of its own; its height
    // zone that of its end (10190, zone 8, written as 7), the direction kept.
    EXPECT_EQ(loop->code, kCodeLoopEnd);
    EXPECT_EQ(loop->ibeg, 24);
    EXPECT_EQ(loop->iend, 25);
    EXPECT_EQ(loop->ipoint0, UNDEF);
    EXPECT_EQ(loop->attr, kBackward | 7);
  }
}

// A stroke of 20 points: a start arc at points 1..3 and an end arc at 18..20 whose points lie `apart`
// lower.
std::vector<PS_point_type> TwoArcs(int apart) {
  Stroke s;
  for (int i = 1; i <= 20; ++i)
    s.emplace_back(100 + 2 * i, 10150 + apart * (i - 1) / 18);
  return WorkBlock::Trace({s});
}

TEST(Arcs, AStrokeOfAStartArcAndAnEndArcOfOneCodeBecomesOneElement) {
  struct Case {
    int apart;
    size_t left;
  } cases[] = {{30, 1u}, {45, 2u}};
  for (const Case& c : cases) {
    Fixture f(TwoArcs(c.apart));
    SPEC_TYPE* start = f.Add(BEG, _IU_, 1, 3);
    f.Add(END, _IU_, 18, 20);
    arcs_processing(f.low());
    std::vector<SPEC_TYPE*> list = f.block.List();
    ASSERT_EQ(list.size(), c.left) << c.apart;
    if (c.left == 1) {
      EXPECT_EQ(list[0], start);
      EXPECT_EQ(start->mark, END);
      EXPECT_EQ(start->other & 16, 16);
    }
  }
}

// A flat stroke drawn to the right, its last five points slightly falling.
std::vector<PS_point_type> FlatEnd() {
  Stroke s;
  for (int i = 1; i <= 30; ++i)
    s.emplace_back(100 + 3 * i, 10150 + (i > 25 ? i - 25 : 0));
  return WorkBlock::Trace({s});
}

TEST(Arcs, AStrokeEndArcOfFourPointsKeepsItsCode) {
  struct Case {
    int16_t ibeg;
    uint8_t code;
  } cases[] = {{26, _IU_}, {18, kCodeTipUpBackward}};
  for (const Case& c : cases) {
    Fixture f(FlatEnd());
    f.Add(BEG, _ID_, 1, 2);
    SPEC_TYPE* end = f.Add(END, _IU_, c.ibeg, 30);
    conv_sticks_to_arcs(f.low());
    // Twelve nearly flat points drawn rightward: a tip of code 10 cut at its rightmost point.
    EXPECT_EQ(end->code, c.code) << c.ibeg;
  }
}

TEST(Arcs, NarrowArcsAreKeptOnlyWhenOffset146Is2) {
  for (int field : {0, 2}) {
    Fixture f(FlatEnd());
    RCSetH(f.low()->rc, 146, field);
    SPEC_TYPE* start = f.Add(BEG, _ID_, 1, 3);
    SPEC_TYPE* top = f.Add(YMIN, kCodeWideUp, 10, 12);
    prevent_arcs(f.low());
    EXPECT_EQ(start->other, field == 2 ? 1 : 0);
    EXPECT_EQ(top->code, field == 2 ? _IU_ : kCodeWideUp);
  }
}

TEST(LoopNeighbours, AClosedLoopSplitWithoutAFollowingElementGainsAnEndElement) {
  enum Slot { kItsEarlierPassage, kLiveElement, kNoSlot };
  for (Slot slot : {kItsEarlierPassage, kLiveElement, kNoSlot}) {
    Fixture f(Dip(70));
    SPEC_TYPE* start = f.Add(BEG, _IU_, 1, 8);
    SPEC_TYPE* kept = f.Add(YMIN, 33, 10, 12);
    kept->other = 64;
    SPEC_TYPE* loop = f.Add(CLASH, _O_, 5, 25, kBackward);
    loop->other = 1;
    loop->ipoint1 = 20;
    SPEC_TYPE* stored = f.Add(CLASH, _O_, 5, 7, kBackward);
    low_type* low = f.low();
    DelFromSPECLList(stored);
    if (slot == kLiveElement) {
      // The slot holds a live element elsewhere in the list.
      stored->mark = YMAX;
      stored->code = _ID_;
      Move2ndAfter1st(&low->specl[0], stored);
    }
    if (slot == kNoSlot) {
      // The slot after the loop lies beyond those in use, and the array is full.
      low->len_specl = static_cast<int16_t>(stored - low->specl);
      low->len_specl_max = low->len_specl;
    }
    const int16_t used = low->len_specl;
    del_before_after_circles(low);
    std::vector<SPEC_TYPE*> list = f.block.List();
    if (slot == kNoSlot) {
      // The loop stays as it is (its other neighbours' rules still apply).
      EXPECT_EQ(loop->code, _O_);
      EXPECT_EQ(std::count(list.begin(), list.end(), loop), 1);
      EXPECT_EQ(low->len_specl, used);
      continue;
    }
    // The stroke start becomes the loop's opening `_CDL_`, the loop leaves the list and a code-26
    // element of zero length stands at its end.
    EXPECT_EQ(start->code, _CDL_) << slot;
    SPEC_TYPE* added = list.back();
    EXPECT_EQ(added->code, kCodeLoopBeginArc) << slot;
    EXPECT_EQ(added->ibeg, 25);
    EXPECT_EQ(added->iend, 25);
    EXPECT_EQ(std::count(list.begin(), list.end(), loop), 0);
    if (slot == kItsEarlierPassage) {
      EXPECT_EQ(added, stored);
      EXPECT_EQ(low->len_specl, used);
    } else {
      EXPECT_NE(added, stored);
      EXPECT_EQ(low->len_specl, used + 1);
      EXPECT_EQ(std::count(list.begin(), list.end(), stored), 1);
    }
  }
}

TEST(LoopNeighbours, AForwardUpperLoopInZone8AfterAnUpperArcBecomesCode31InZone9) {
  Fixture f(Dip(70));
  f.Add(YMIN, _IU_, 1, 4);
  SPEC_TYPE* loop = f.Add(CLASH, _GU_, 6, 20, kForward);
  loop->attr = kForward | 8;
  f.Add(END, _UD_, 28, 31);
  del_before_after_circles(f.low());
  EXPECT_EQ(loop->code, kCodeSmallLoopLeft);
  EXPECT_EQ(loop->attr, 9);
}

TEST(LoopNeighbours, ALowerLoopFollowedByAnOverlappingClosedLoopBecomesOne) {
  Fixture f(Dip(70));
  f.Add(BEG, _ID_, 1, 1);
  SPEC_TYPE* loop = f.Add(CLASH, kCodeLowerLoop, 6, 16, kBackward);
  loop->attr = kBackward | 6;
  SPEC_TYPE* next = f.Add(CLASH, _O_, 14, 24, kBackward);
  f.Add(END, _UD_, 30, 31);
  del_before_after_circles(f.low());
  std::vector<SPEC_TYPE*> list = f.block.List();
  EXPECT_EQ(std::count(list.begin(), list.end(), next), 0);
  EXPECT_EQ(loop->iend, 24);
}

TEST(LoopNeighbours, ALoopWithOnlyKeptElementsBeforeItTakesTheHeadAndDeletesNothingThere) {
  Fixture f(Dip(70));
  SPEC_TYPE* kept = f.Add(YMIN, kCodeTipUpForward, 1, 3);
  kept->other = 64;
  SPEC_TYPE* loop = f.Add(CLASH, _O_, 2, 24, kBackward);
  del_before_after_circles(f.low());
  std::vector<SPEC_TYPE*> list = f.block.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], kept);
  EXPECT_EQ(list[1], loop);
}

void ExpectWellFormed(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  ASSERT_EQ(head->prev, nullptr);
  int count = 0;
  for (SPEC_TYPE* e = head; e->next != nullptr; e = e->next) {
    ASSERT_LT(++count, kSpeclMax + 1);
    ASSERT_EQ(e->next->prev, e);
    ASSERT_GE(e->next - low->specl, 0);
    ASSERT_LT(e->next - low->specl, low->len_specl);
  }
}

TEST(Arcs, RandomListsThroughTheCrossingAndArcStagesStayWellFormedWithoutClosedLoops) {
  std::mt19937 random(149);
  const uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 21, 24, 28, 29, 33, 34, 39};
  const uint8_t marks[] = {YMIN, YMAX, CLASH, CROSS, BEG, END, ANGLE, kMarkDrop};
  long replaced = 0;
  for (int round = 0; round < 20000; ++round) {
    Stroke s;
    int x = 100, y = kLineTop + 40;
    for (int i = 0; i < 80; ++i) {
      x += static_cast<int>(random() % 21) - 10;
      y += static_cast<int>(random() % 31) - 15;
      y = std::max<int>(kLineTop - 60, std::min<int>(kLineBottom + 60, y));
      s.emplace_back(x, y);
    }
    Fixture f(WorkBlock::Trace({s}));
    low_type* low = f.low();
    low->slope = static_cast<int16_t>(static_cast<int>(random() % 61) - 30);
    if (round % 3 == 0) RCSetH(low->rc, 146, 2);
    int n = 2 + static_cast<int>(random() % 14);
    int16_t at = 1;
    for (int k = 0; k < n && at < 70; ++k) {
      auto len = static_cast<int16_t>(1 + random() % 12);
      auto end = static_cast<int16_t>(std::min(79, at + len));
      const uint8_t mark = marks[random() % 8];
      const uint8_t dir = static_cast<uint8_t>((random() % 3) * 16);
      const uint8_t code = codes[random() % 23];
      SPEC_TYPE* e = f.Add(mark, code, at, end, dir);
      e->other = static_cast<uint8_t>(random() % 4 == 0 ? 64 : random() % 16);
      if (random() % 4 == 0) e->ipoint1 = static_cast<int16_t>(at + random() % (len + 1));
      if (mark == CLASH || mark == CROSS) {
        auto back = static_cast<int16_t>(random() % (at + 1));
        f.Add(mark, code, back, static_cast<int16_t>(std::min<int>(back + len, end)), dir);
      }
      at = static_cast<int16_t>(end + 1 + random() % 8);
    }
    if (round % 7 == 0) low->len_specl_max = low->len_specl;
    lk_cross(low);
    ExpectWellFormed(low);
    EXPECT_EQ(lk_duga(low), 0);
    ExpectWellFormed(low);
    for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
      EXPECT_NE(e->code, _O_) << round;
      EXPECT_FALSE(e->mark == CLASH && e->code == 0) << round;
      EXPECT_GE(e->ibeg, 0);
      EXPECT_LT(e->iend, 82);
      if (e->code == kCodeLoopEnd || e->code == _CDL_) ++replaced;
    }
  }
  EXPECT_GT(replaced, 0);
}

}  // namespace ArcsTest
