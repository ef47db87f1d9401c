// The crossing stage on element lists built by hand over small traces in normalised coordinates:
// loops coded by what lies inside them, stick crossings decided and merged, unclassified pairs
// removed, angles put back; and random lists that stay well formed with every pair decided.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StickCrossings.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace CrossingAnalysisTest {

using Stroke = std::vector<std::pair<int, int>>;

using Fixture = WorkBlock::LineFixture;

// A stick: down from the band's top to the base line (points 1..11), then back up (12..21) drifting
// `drift` to the side a point.
std::vector<PS_point_type> Stick(int drift) {
  Stroke s;
  for (int i = 0; i <= 10; ++i)
    s.emplace_back(100, kLineTop + 8 * i);
  for (int i = 1; i <= 10; ++i)
    s.emplace_back(100 + drift * i, kLineBottom - 8 * i);
  return WorkBlock::Trace({s});
}

TEST(CrossingAnalysis, GetMaxDxInGammaWithTheApexOneUnitBeyondHasNoSection) {
  const int16_t x[] = {100, 101, 102, 103, 104};
  const int16_t y[] = {10150, 10150, 10149, 10150, 10150};
  long left = -1, right = -1;
  EXPECT_EQ(GetMaxDxInGamma(0, 4, 2, x, y, _GU_, &left, &right), 0);
  EXPECT_EQ(left, 2);
  EXPECT_EQ(right, 2);
}

TEST(CrossingAnalysis, GetMaxDxInGammaFindsTheWidestSectionOfAnUpperLoop) {
  // An upper loop: up from (100, 10170) to an apex at (110, 10130) and down to (104, 10170).
  const int16_t x[] = {100, 104, 108, 110, 112, 110, 104};
  const int16_t y[] = {10170, 10160, 10140, 10130, 10140, 10160, 10170};
  long left = -1, right = -1;
  // Levels 10131 .. 10168, each section ending at the first points not above the level: 108..112
  // (4) up to 10140, 104..110 (6) from 10141 to 10160, 100..104 (4) below. The first widest wins.
  EXPECT_EQ(GetMaxDxInGamma(0, 6, 3, x, y, _GU_, &left, &right), 6);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(right, 5);
}

TEST(CrossingAnalysis, AnEmptyListIsLeftAtOnce) {
  Fixture f(Stick(1));
  EXPECT_EQ(analize_circles(f.low()), 0);
  const std::vector<SPEC_TYPE*> before = f.block.List();
  EXPECT_EQ(lk_cross(f.low()), 0);
  EXPECT_EQ(f.block.List(), before);
}

TEST(CrossingAnalysis, AStickWhoseLaterPassageReachesTheStrokesEndNearItsStartDisappears) {
  Fixture f(Stick(0));
  f.Add(BEG, 3, 1, 1);
  f.Add(YMAX, 8, 10, 12);
  // The later passage 18..21 ends at the stroke's end, which lies 3 x 8 = 24 below its start: 576.
  SPEC_TYPE* s = f.Add(CROSS, 0, 18, 21);
  f.Add(CROSS, 0, 1, 4);
  SPEC_TYPE* end = f.Add(END, 8, 21, 21);
  (void)s;
  analize_sticks(f.low());
  std::vector<SPEC_TYPE*> list = f.block.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2], end);
  EXPECT_EQ(end->other & 2, 2);
  for (SPEC_TYPE* e : list)
    EXPECT_NE(e->mark, CROSS);
}

TEST(CrossingAnalysis, AStickWithNothingInsideIsCodedByItsLaterPassage) {
  struct Case {
    int drift;
    uint8_t code;
  } cases[] = {{2, kCodeSmallLoopLeft}, {-2, kCodeSmallLoopRight}};
  for (const Case& c : cases) {
    Fixture f(Stick(c.drift));
    f.Add(BEG, 3, 1, 1);
    f.Add(CROSS, 0, 14, 18);
    f.Add(CROSS, 0, 4, 8);
    f.Add(END, 3, 21, 21);
    analize_sticks(f.low());
    std::vector<SPEC_TYPE*> list = f.block.List();
    ASSERT_EQ(list.size(), 3u) << c.drift;
    // One element for the pair: from the earlier passage's start to the later one's end, its point
    // at the later passage's start.
    EXPECT_EQ(list[1]->mark, CROSS);
    EXPECT_EQ(list[1]->code, c.code) << c.drift;
    EXPECT_EQ(list[1]->ibeg, 4);
    EXPECT_EQ(list[1]->iend, 18);
    EXPECT_EQ(list[1]->ipoint0, 14);
  }
}

TEST(CrossingAnalysis, AnUnclassifiedCrossingOverAPenLiftRecodesTheBreak) {
  // Stroke 1 at points 1..10, stroke 2 at 12..21 drawn rightward or leftward: the later passage
  // (points 15, 16) lies to the right of the second stroke's start (19) or to its left (1).
  struct Case {
    int second;
    uint8_t code;
  } cases[] = {{4, 19}, {-4, 1}};
  for (const Case& c : cases) {
    Stroke a, b;
    for (int i = 0; i < 10; ++i)
      a.emplace_back(100 + 4 * i, kLineTop + 4 * i);
    for (int i = 0; i < 10; ++i)
      b.emplace_back(100 + c.second * i, kLineTop + 4 * i);
    Fixture f(WorkBlock::Trace({a, b}));
    f.Add(BEG, 3, 1, 1);
    SPEC_TYPE* gap = f.Add(kMarkDrop, 18, 10, 12);
    f.Add(BEG, 3, 12, 12);
    f.Add(CLASH, 0, 15, 16);
    f.Add(CLASH, 0, 6, 7);
    f.Add(END, 7, 21, 21);
    del_inside_circles(f.low());
    EXPECT_EQ(gap->code, c.code) << c.second;
    for (SPEC_TYPE* e : f.block.List())
      EXPECT_NE(e->mark, CLASH);
  }
}

TEST(CrossingAnalysis, TheAngleRestoredIsTheFirstMatchingSlotNotTheNearest) {
  Fixture f(Stick(1));
  f.Add(BEG, 3, 1, 1);
  SPEC_TYPE* e = f.Add(CLASH, _GU_, 14, 16);
  SPEC_TYPE* n = f.Add(CLASH, _GU_, 4, 6);
  f.Add(END, 3, 21, 21);
  SPEC_TYPE* first = f.Add(ANGLE, 0, 15, 17);
  SPEC_TYPE* nearer = f.Add(ANGLE, 0, 14, 15);
  for (SPEC_TYPE* a : {first, nearer}) {
    DelFromSPECLList(a);
    a->other = 0x43;
  }
  ASSERT_TRUE(Restore_AN(f.low(), e, 3));
  EXPECT_EQ(n->next, first);
  EXPECT_EQ(first->code, _AN_);
  // Bit 0 toggled, bit 6 for a classified loop.
  EXPECT_EQ(first->other, 0x42 | 64);
  EXPECT_NE(n->next, nearer);
}

TEST(CrossingAnalysis, ALoopHoldingAClassifiedCrossingIsSkipped) {
  Fixture f(Stick(1));
  f.Add(BEG, 3, 1, 1);
  f.Add(YMAX, 8, 9, 11);
  f.Add(CLASH, _GU_, 13, 14);
  f.Add(CLASH, _GU_, 7, 8);
  SPEC_TYPE* e = f.Add(CLASH, 0, 16, 18);
  f.Add(CLASH, 0, 3, 5);
  f.Add(END, 3, 21, 21);
  analize_circles(f.low());
  EXPECT_EQ(e->code, 0);
  EXPECT_EQ(e->next->code, 0);
}

// A tiny loop at points 11..15 of a flat stroke: its box 2 wide and 1 high, its middle point 13 to
// the `side` of the crossing.
std::vector<PS_point_type> TinyLoop(int side) {
  Stroke s;
  for (int i = 0; i < 11; ++i)
    s.emplace_back(100 - side * (10 - i), 10150);
  s.emplace_back(100 + side, 10149);
  s.emplace_back(100 + 2 * side, 10150);
  s.emplace_back(100 + side, 10150);
  for (int i = 0; i < 8; ++i)
    s.emplace_back(100 + side * i, 10150);
  return WorkBlock::Trace({s});
}

TEST(CrossingAnalysis, ALoopWithNothingInsideTwoWideAndOneHighIsCodedByAngle) {
  struct Case {
    int side;
    uint8_t code;
  } cases[] = {{1, kCodeSmallLoopRight}, {-1, kCodeSmallLoopLeft}};
  for (const Case& c : cases) {
    Fixture f(TinyLoop(c.side));
    f.Add(BEG, 3, 1, 1);
    // An arc touching the crossing: it ends in the later passage.
    f.Add(YMIN, _IU_, 12, 14);
    SPEC_TYPE* e = f.Add(CLASH, 0, 14, 16);
    SPEC_TYPE* p = f.Add(CLASH, 0, 10, 12);
    f.Add(END, 3, 19, 19);
    analize_circles(f.low());
    EXPECT_EQ(e->code, c.code) << c.side;
    EXPECT_EQ(p->code, c.code) << c.side;
  }
}

TEST(CrossingAnalysis, ALoopFromAStrokesFirstPointToItsLastIsClosed) {
  Stroke s;
  for (int i = 0; i < 20; ++i)
    s.emplace_back(100 + (i < 10 ? 3 * i : 3 * (19 - i)), kLineTop + 40 - (i < 10 ? 3 * i : 3 * (19 - i)));
  Fixture f(WorkBlock::Trace({s}));
  f.Add(BEG, 3, 1, 1);
  SPEC_TYPE* e = f.Add(CLASH, _GU_, 18, 20);
  f.Add(CLASH, _GU_, 1, 3);
  CrossInfoType info;
  FillCrossInfo(f.low(), e, &info);
  EXPECT_EQ(Decision_GU_or_O_(&info), _O_);
}

// Every prev and next agree, the list is finite and its elements lie in the used slots.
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

TEST(CrossingAnalysis, RandomListsStayWellFormedWithEveryPairDecided) {
  std::mt19937 random(146);
  const uint8_t codes[] = {0, 1, 2, 3, 7, 8, 13, 14, 16, 17, 18, 19, 20, 39, 40};
  const uint8_t marks[] = {YMIN, YMAX, CLASH, CROSS, BEG, END, ANGLE, kMarkDrop, kMarkStickCross};
  long merged = 0;
  for (int round = 0; round < 20000; ++round) {
    Stroke s;
    int x = 100, y = kLineTop + 40;
    for (int i = 0; i < 80; ++i) {
      x += static_cast<int>(random() % 21) - 10;
      y += static_cast<int>(random() % 21) - 10;
      y = std::max<int>(kLineTop - 60, std::min<int>(kLineBottom + 60, y));
      s.emplace_back(x, y);
    }
    Fixture f(WorkBlock::Trace({s}));
    low_type* low = f.low();
    low->slope = static_cast<int16_t>(static_cast<int>(random() % 61) - 30);
    int n = 2 + static_cast<int>(random() % 14);
    int16_t at = 1;
    for (int k = 0; k < n && at < 70; ++k) {
      auto len = static_cast<int16_t>(1 + random() % 6);
      auto end = static_cast<int16_t>(std::min(79, at + len));
      const uint8_t mark = marks[random() % 9];
      const uint8_t dir = static_cast<uint8_t>((random() % 3) * 16);
      if (mark == CLASH || mark == CROSS || mark == kMarkStickCross) {
        // A pair: the later passage here, the earlier one somewhere before it.
        auto back = static_cast<int16_t>(random() % (at + 1));
        f.Add(mark, 0, at, end, dir);
        f.Add(mark, 0, back, static_cast<int16_t>(std::min<int>(back + len, end)), dir);
      } else {
        SPEC_TYPE* e = f.Add(mark, codes[random() % 15], at, end, dir);
        if (mark == ANGLE && random() % 2 == 0) {
          DelFromSPECLList(e);
          e->other = random() % 2 == 0 ? 0x43 : 0x45;
        }
      }
      at = static_cast<int16_t>(end + 1 + random() % 8);
    }
    EXPECT_EQ(lk_cross(low), 0);
    ExpectWellFormed(low);
    // Every crossing left is one decided element (an undecided pair is removed).
    for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
      EXPECT_FALSE((e->mark == CLASH || e->mark == CROSS) && e->code == 0) << round;
      EXPECT_LE(e->ibeg, e->iend);
      if (e->mark == CLASH || e->mark == CROSS) ++merged;
    }
  }
  EXPECT_GT(merged, 0);
}

}  // namespace CrossingAnalysisTest
