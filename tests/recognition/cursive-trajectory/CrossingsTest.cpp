// The crossing stage: a loop within a stroke, two strokes crossing, bars crossing a stem, and what is
// never compared (dots, strokes far apart, points too close in index); each place is recorded once
// as one pair, the later passage first; a pen lift inside an examined range fails the stage.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/cursive-trajectory/Crossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace CrossingsTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

Stroke Line(int x0, int y0, int x1, int y1, int n) {
  Stroke s;
  for (int i = 0; i < n; ++i)
    s.emplace_back(x0 + (x1 - x0) * i / (n - 1), y0 + (y1 - y0) * i / (n - 1));
  return s;
}

// A loop crossing itself once at (10100, 10150): t from -1.6 to 1.6 by 0.08 (41 points), x = 30 (t^2 - 1),
// y = 30 t (t^2 - 1); the crossing is passed between points 8 and 9 and again between 33 and 34.
Stroke Loop() {
  Stroke s;
  for (int k = 0; k <= 40; ++k) {
    const double t = -1.6 + 0.08 * k;
    s.emplace_back(10100 + static_cast<int>(std::lround(30 * (t * t - 1))),
                   10150 + static_cast<int>(std::lround(30 * t * (t * t - 1))));
  }
  return s;
}

std::vector<SPEC_TYPE> Places(Block& block) {
  std::vector<SPEC_TYPE> out;
  for (SPEC_TYPE* e : block.List())
    if (IsPairMark(e->mark)) out.push_back(*e);
  return out;
}

int RunCross(Block& block) {
  EXPECT_EQ(InitGroupsBorder(block.low(), 1), 0);
  return Cross(block.low());
}

TEST(Crossings, TheTablesHoldTheirEndsAndLastValues) {
  EXPECT_EQ(eps0[8], 0);
  EXPECT_EQ(eps0[9], 1);
  EXPECT_EQ(eps0[30], 126);
  EXPECT_EQ(eps0[31], 135);
  EXPECT_EQ(eps1[5], 0);
  EXPECT_EQ(eps1[6], 9);
  EXPECT_EQ(eps1[27], 194);
  EXPECT_EQ(eps1[28], 195);
  EXPECT_EQ(eps2[10], 95);
  EXPECT_EQ(eps2[11], 98);
  EXPECT_EQ(eps3[6], 91);
  EXPECT_EQ(eps3[7], 96);
  EXPECT_EQ(eps3[63], 96);
}

TEST(Crossings, ALoopWithinAStrokeIsRecordedOnceLaterPassageFirst) {
  Block block(WorkBlock::Trace({Loop()}));
  ASSERT_EQ(RunCross(block), 0);
  std::vector<SPEC_TYPE> places = Places(block);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].mark, places[1].mark);
  EXPECT_TRUE(places[0].mark == CLASH || places[0].mark == CROSS);
  EXPECT_LE(places[0].ibeg, 34);
  EXPECT_GE(places[0].iend, 33);
  EXPECT_LE(places[1].ibeg, 9);
  EXPECT_GE(places[1].iend, 8);
  EXPECT_EQ(places[0].other, 0);
  EXPECT_EQ(places[0].ipoint0, UNDEF);
}

TEST(Crossings, TwoStrokesCrossingMeetAsATouchPair) {
  // Stroke 1 (points 1..41) down to the right, stroke 2 (43..83) down to the left across it; the
  // strokes cross at points 21 and 63.
  Block block(WorkBlock::Trace({Line(10000, 10100, 10100, 10200, 41), Line(10100, 10100, 10000, 10200, 41)}));
  ASSERT_EQ(RunCross(block), 0);
  std::vector<SPEC_TYPE> places = Places(block);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].mark, CLASH);
  EXPECT_EQ(places[1].mark, CLASH);
  EXPECT_LE(places[0].ibeg, 63);
  EXPECT_GE(places[0].iend, 63);
  EXPECT_LE(places[1].ibeg, 21);
  EXPECT_GE(places[1].iend, 21);
}

TEST(Crossings, WhatIsNeverCompared) {
  // Strokes whose boxes are 11 apart.
  {
    Block block(
        WorkBlock::Trace({Line(10000, 10100, 10000, 10200, 41), Line(10011, 10100, 10011, 10200, 41)}));
    ASSERT_EQ(RunCross(block), 0);
    EXPECT_TRUE(Places(block).empty());
  }
  // Strokes 5 apart are compared and meet.
  {
    Block block(
        WorkBlock::Trace({Line(10000, 10100, 10000, 10200, 41), Line(10005, 10100, 10005, 10200, 41)}));
    ASSERT_EQ(RunCross(block), 0);
    EXPECT_FALSE(Places(block).empty());
  }
  // A dot stroke across a stroke.
  {
    Block block(
        WorkBlock::Trace({Line(10000, 10100, 10100, 10200, 41), Line(10100, 10100, 10000, 10200, 41)}));
    Mark(block.low(), DOT, 0, 0, 0, 43, 83, 43, UNDEF);
    ASSERT_EQ(RunCross(block), 0);
    EXPECT_TRUE(Places(block).empty());
  }
  // A loop of fewer than 9 points.
  {
    Block block(WorkBlock::Trace({{{10000, 10150},
                                   {10004, 10146},
                                   {10006, 10150},
                                   {10004, 10154},
                                   {10000, 10150},
                                   {10004, 10146},
                                   {10008, 10142}}}));
    ASSERT_EQ(RunCross(block), 0);
    EXPECT_TRUE(Places(block).empty());
  }
}

TEST(Crossings, ABarAcrossAStemGivesAStickPair) {
  Block block(WorkBlock::Trace({Line(10050, 10100, 10050, 10200, 41), Line(10000, 10140, 10100, 10140, 41)}));
  Mark(block.low(), HATCH, 0, 0, 0, 43, 83, UNDEF, UNDEF);
  ASSERT_EQ(RunCross(block), 0);
  std::vector<SPEC_TYPE> places = Places(block);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].mark, kMarkStickCross);
  EXPECT_EQ(places[1].mark, kMarkStickCross);
}

TEST(Crossings, APenLiftInsideAnExaminedStrokeFails) {
  Block block(WorkBlock::Trace({Loop()}));
  ASSERT_EQ(InitGroupsBorder(block.low(), 1), 0);
  // The first point the scan takes within the stroke.
  block.low()->y[10] = kPenUp;
  EXPECT_EQ(Cross(block.low()), 1);
}

}  // namespace CrossingsTest
