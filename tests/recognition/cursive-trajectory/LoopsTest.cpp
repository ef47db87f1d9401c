// The circle stage over loops drawn on the normalised line (upper line 10134, base line 10214) with
// their extrema marked by hand: a closed o gives the CLASH pair at the points where the trace meets
// itself, an open u and a bottom narrower than 7 give none, and a loop drawn clockwise closes only at
// a stroke's start or end.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/Loops.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace LoopsTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

constexpr double kPi = 3.14159265358979;

// A circle of radius 30 around (10100, 10170) from the angle `from` to `to` (degrees, 0 at the top) in
// steps of 10; counter-clockwise on the screen (going left from the top) unless mirrored.
Stroke Arc(int from, int to, bool mirrored = false, int cx = 10100) {
  Stroke s;
  const int step = from <= to ? 10 : -10;
  for (int a = from;; a += step) {
    const double r = a * kPi / 180;
    const double dx = 30 * std::sin(r);
    s.emplace_back(cx + static_cast<int>(std::lround(mirrored ? dx : -dx)),
                   10170 - static_cast<int>(std::lround(30 * std::cos(r))));
    if (a == to) break;
  }
  return s;
}

struct Extremum {
  uint8_t mark;
  int16_t ibeg, iend;
};

// Frames the extrema with the stroke's BEG (at point 1) and END (at the last point).
void MarkStroke(Block& block, const std::vector<Extremum>& extrema) {
  low_type* low = block.low();
  const int16_t last = static_cast<int16_t>(low->ii - 2);
  ASSERT_EQ(Mark(low, BEG, 0, 0, 0, 1, 1, 1, UNDEF), 0);
  for (const Extremum& e : extrema)
    ASSERT_EQ(Mark(low, e.mark, 0, 0, 0, e.ibeg, e.iend, static_cast<int16_t>((e.ibeg + e.iend) / 2), UNDEF), 0);
  ASSERT_EQ(Mark(low, END, 0, 0, 0, last, last, last, UNDEF), 0);
}

std::vector<SPEC_TYPE> Clashes(Block& block) {
  std::vector<SPEC_TYPE> clashes;
  for (SPEC_TYPE* e : block.List())
    if (e->mark == CLASH) clashes.push_back(*e);
  return clashes;
}

// The o: angles -20..380, point i at angle -20 + 10 (i - 1); the top p around point 3, the bottom e
// around point 21, the top n around point 39, where the trace is back at p.
TEST(LoopsTest, AClosedLoopGetsTheClashPairAtItsMeetingPoints) {
  Block block(WorkBlock::Trace({Arc(-20, 380)}));
  ASSERT_TRUE(block.ok());
  MarkStroke(block, {{YMIN, 2, 4}, {YMAX, 18, 24}, {YMIN, 38, 40}});
  ASSERT_EQ(Circle(block.low()), 0);
  std::vector<SPEC_TYPE> clashes = Clashes(block);
  ASSERT_EQ(clashes.size(), 2u);
  // The later point first, with other 99; the points where angle -10 meets angle 350.
  EXPECT_EQ(clashes[0].other, kClashLater);
  EXPECT_EQ(clashes[0].ibeg, 38);
  EXPECT_EQ(clashes[0].iend, 38);
  EXPECT_EQ(clashes[0].ipoint0, 38);
  EXPECT_EQ(clashes[0].ipoint1, UNDEF);
  EXPECT_EQ(clashes[1].other, kClashEarlier);
  EXPECT_EQ(clashes[1].ibeg, 2);
  EXPECT_EQ(clashes[1].code, 0);
  EXPECT_EQ(clashes[1].attr, 0);
}

TEST(LoopsTest, AnOpenCupIsNoLoop) {
  Stroke u;
  for (int y = 10140; y < 10170; y += 3)
    u.emplace_back(10070, y);
  Stroke bottom = Arc(270, 90);  // from the left through the bottom to the right
  u.insert(u.end(), bottom.begin(), bottom.end());
  for (int y = 10167; y >= 10140; y -= 3)
    u.emplace_back(10130, y);
  Block block(WorkBlock::Trace({u}));
  const int16_t last = static_cast<int16_t>(block.low()->ii - 2);
  // The bottom around angle 180: points 10 + 7 .. 10 + 13.
  MarkStroke(block, {{YMIN, 1, 3}, {YMAX, 17, 23}, {YMIN, static_cast<int16_t>(last - 2), last}});
  ASSERT_EQ(Circle(block.low()), 0);
  EXPECT_TRUE(Clashes(block).empty());
}

TEST(LoopsTest, ABottomNarrowerThan7IsNeverALoop) {
  struct Case {
    int16_t ibeg, iend;  // of the bottom; widths 10 and 5
    size_t clashes;
  } cases[] = {{19, 21, 2}, {20, 21, 0}};
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({Arc(-20, 380)}));
    MarkStroke(block, {{YMIN, 2, 4}, {YMAX, c.ibeg, c.iend}, {YMIN, 38, 40}});
    ASSERT_EQ(Circle(block.low()), 0);
    EXPECT_EQ(Clashes(block).size(), c.clashes) << c.ibeg << ".." << c.iend;
  }
}

// A clockwise o (its bottom drawn leftward) whose end lies no further right than its start closes
// where it stands alone in its stroke; where a second such o follows in the same stroke, neither
// loop's top is both near the stroke's start and near its end, and neither is examined.
TEST(LoopsTest, AClockwiseLoopClosesOnlyAtAStrokesStartOrEnd) {
  Block alone(WorkBlock::Trace({Arc(-20, 380, true)}));
  MarkStroke(alone, {{YMIN, 3, 5}, {YMAX, 18, 24}, {YMIN, 37, 39}});
  ASSERT_EQ(Circle(alone.low()), 0);
  std::vector<SPEC_TYPE> clashes = Clashes(alone);
  ASSERT_EQ(clashes.size(), 2u);
  EXPECT_EQ(clashes[0].ibeg, 39);
  EXPECT_EQ(clashes[1].ibeg, 3);

  Stroke two = Arc(-20, 380, true, 10040);
  Stroke o = Arc(-20, 380, true);
  two.insert(two.end(), o.begin(), o.end());
  Block pair(WorkBlock::Trace({two}));
  MarkStroke(pair, {{YMIN, 3, 5}, {YMAX, 18, 24}, {YMIN, 44, 46}, {YMAX, 59, 65}, {YMIN, 78, 80}});
  ASSERT_EQ(Circle(pair.low()), 0);
  EXPECT_TRUE(Clashes(pair).empty());
}

// p runs left along points 1..5 and drops into e (from point 8); the test compares how steeply p's
// upper part falls over its width with how steeply the drop falls over its own.
TEST(LoopsTest, SteepnessOfTheUpperPartAgainstTheDrop) {
  struct Case {
    const char* name;
    std::vector<int16_t> x, y;
    int narrow;
  } cases[] = {
      {"flat top, steep drop", {0, 50, 40, 30, 20, 10, 9, 8, 8, 8}, {-1, 0, 0, 0, 0, 0, 20, 40, 60, 60}, 0},
      {"falling top, shallow drop", {0, 50, 48, 46, 44, 42, 30, 20, 10, 10}, {-1, 0, 10, 20, 30, 40, 42, 44, 46, 46}, 1},
      {"top drawn rightward", {0, 10, 20, 30, 40, 50, 40, 30, 20, 20}, {-1, 0, 0, 0, 0, 0, 20, 40, 60, 60}, 1},
      {"no drop width", {0, 50, 40, 30, 20, 10, 10, 10, 10, 10}, {-1, 0, 0, 0, 0, 0, 20, 40, 60, 60}, 0},
  };
  SPEC_TYPE e{YMAX, 0, 0, 0, 8, 9, 8, UNDEF, nullptr, nullptr};
  for (const Case& c : cases)
    EXPECT_EQ(is_narrow_prev(c.x.data(), c.y.data(), 1, 5, &e), c.narrow) << c.name;
}

TEST(LoopsTest, AFullListEndsTheStageWithFailure) {
  Block block(WorkBlock::Trace({Arc(-20, 380)}));
  MarkStroke(block, {{YMIN, 2, 4}, {YMAX, 18, 24}, {YMIN, 38, 40}});
  while (Mark(block.low(), YMIN, 0, 0, 0, 41, 41, 41, UNDEF) == 0) {
  }
  EXPECT_EQ(Circle(block.low()), 1);
}

// Random strokes with extrema marked at random over them: the stage never reads outside the trace
// and every loop it closes gives the pair in order, both points inside the stroke.
TEST(LoopsTest, RandomExtremaOverRandomStrokesGiveOrderedPairs) {
  std::mt19937 rng(150140);
  int closed = 0;
  for (int round = 0; round < 400; ++round) {
    Stroke s;
    int x = 10100, y = 10140;
    const int n = 30 + static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      x += static_cast<int>(rng() % 9) - 4;
      y += static_cast<int>(rng() % 9) - 4;
      s.emplace_back(x, y);
    }
    Block block(WorkBlock::Trace({s}));
    low_type* low = block.low();
    std::vector<Extremum> extrema;
    int at = 1;
    uint8_t mark = YMIN;
    while (true) {
      const int ibeg = at + 1 + static_cast<int>(rng() % 8);
      const int iend = ibeg + static_cast<int>(rng() % 8);
      if (iend >= n - 1) break;
      extrema.push_back({mark, static_cast<int16_t>(ibeg), static_cast<int16_t>(iend)});
      // Bottoms low in the core band, tops above them, so that some look like loops.
      for (int i = ibeg; i <= iend; ++i)
        low->y[i] = static_cast<int16_t>(mark == YMAX ? 10190 + static_cast<int>(rng() % 20) : 10140 + static_cast<int>(rng() % 20));
      if (rng() % 4 == 0) extrema.push_back({ANGLE, static_cast<int16_t>(iend), static_cast<int16_t>(iend)});
      mark = mark == YMIN ? YMAX : YMIN;
      at = iend;
    }
    MarkStroke(block, extrema);
    low->slope = static_cast<int16_t>(static_cast<int>(rng() % 100) - 30);
    ASSERT_EQ(Circle(low), 0);
    std::vector<SPEC_TYPE> clashes = Clashes(block);
    ASSERT_EQ(clashes.size() % 2, 0u);
    for (size_t k = 0; k < clashes.size(); k += 2) {
      ++closed;
      EXPECT_EQ(clashes[k].other, kClashLater);
      EXPECT_EQ(clashes[k + 1].other, kClashEarlier);
      EXPECT_GE(clashes[k].ibeg, clashes[k + 1].ibeg);
      EXPECT_GE(clashes[k + 1].ibeg, 1);
      EXPECT_LE(clashes[k].ibeg, n);
    }
  }
  EXPECT_GT(closed, 5);
}

}  // namespace LoopsTest
