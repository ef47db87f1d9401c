// The angle stage over strokes on the normalised scale: sharp turns become ANGLE elements with the
// side their inside opens to, obtuse ones flagged; short traces, turns near pen lifts, bars and
// turns wider than the limit give none.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/Angles.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace AnglesTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

// Two straight arms of `arm` points each meeting at an apex at (x0, y0): the first arm comes in along
// (-ax, -ay) from the apex, the second leaves along (bx, by); steps are the given per-point vectors
// scaled by `step` tenths (rounded), so that wide turns can be drawn with short steps.
Stroke Turn(int x0, int y0, double ax, double ay, double bx, double by, int arm, int lead = 0) {
  Stroke s;
  for (int i = lead; i > 0; --i)
    s.emplace_back(x0 - static_cast<int>(std::lround(ax * (arm + i))), y0 - static_cast<int>(std::lround(ay * arm)));
  for (int i = arm; i > 0; --i)
    s.emplace_back(x0 - static_cast<int>(std::lround(ax * i)), y0 - static_cast<int>(std::lround(ay * i)));
  s.emplace_back(x0, y0);
  for (int i = 1; i <= arm; ++i)
    s.emplace_back(x0 + static_cast<int>(std::lround(bx * i)), y0 + static_cast<int>(std::lround(by * i)));
  return s;
}

std::vector<SPEC_TYPE> Angles(Block& block) {
  std::vector<SPEC_TYPE> angles;
  for (SPEC_TYPE* e : block.List())
    if (e->mark == ANGLE) angles.push_back(*e);
  return angles;
}

TEST(AnglesTest, DirectionCodesPartTheVectorBySteepSectors) {
  struct Case {
    int16_t dx, dy;
    uint8_t code;
  } cases[] = {
      {0, 5, kAngleInsideBelow},   {5, 0, kAngleInsideRight},   {0, -5, kAngleInsideAbove},
      {-5, 0, kAngleInsideLeft},   {100, 373, kAngleInsideBelow}, {100, 372, kAngleInsideRight},
      {-100, 374, kAngleInsideBelow}, {-100, 373, kAngleInsideLeft}, {100, -373, kAngleInsideAbove},
      {-100, -373, kAngleInsideLeft}, {-100, -374, kAngleInsideAbove}, {0, 0, kAngleInsideLeft},
  };
  for (const Case& c : cases)
    EXPECT_EQ(angle_direction(c.dx, c.dy), c.code) << c.dx << "," << c.dy;
}

// Each stroke has one turn in the middle of 15-point arms; the apex is at point 16 of the trace.
TEST(AnglesTest, SharpTurnsBecomeAnglesWithTheirInsideAndApex) {
  struct Case {
    const char* name;
    double ax, ay, bx, by;
    uint8_t other;
    uint8_t attr;
  } cases[] = {
      {"v: down then up", 1, 1, 1, -1, kAngleInsideAbove, 0},
      {"^: up then down", 1, -1, 1, 1, kAngleInsideBelow, 0},
      {">: right then back left", 1, 1, -1, 1, kAngleInsideLeft, 0},
      {"<: left then back right", -1, 1, 1, 1, kAngleInsideRight, 0},
      {"obtuse v", 1.43, 1, 1.43, -1, kAngleInsideAbove, 1},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({Turn(10100, 10170, c.ax, c.ay, c.bx, c.by, 15)}));
    ASSERT_TRUE(block.ok());
    ASSERT_EQ(angl(block.low()), 0) << c.name;
    std::vector<SPEC_TYPE> angles = Angles(block);
    ASSERT_EQ(angles.size(), 1u) << c.name;
    EXPECT_EQ(angles[0].other, c.other) << c.name;
    EXPECT_EQ(angles[0].attr, c.attr) << c.name;
    EXPECT_EQ(angles[0].code, 0) << c.name;
    EXPECT_EQ(angles[0].ipoint0, 16) << c.name;
    EXPECT_EQ(angles[0].ipoint1, UNDEF) << c.name;
    EXPECT_LE(angles[0].ibeg, 16) << c.name;
    EXPECT_GE(angles[0].iend, 16) << c.name;
  }
}

TEST(AnglesTest, StraightStrokesAndWideTurnsGiveNoAngle) {
  Block straight(WorkBlock::Trace({Turn(10100, 10170, 1, 1, 1, 1, 15)}));
  ASSERT_EQ(angl(straight.low()), 0);
  EXPECT_TRUE(Angles(straight).empty());
  // Arms at 65 degrees from the vertical: a turn of 130 degrees.
  Block wide(WorkBlock::Trace({Turn(10100, 10170, 2.14, 1, 2.14, -1, 15)}));
  ASSERT_EQ(angl(wide.low()), 0);
  EXPECT_TRUE(Angles(wide).empty());
}

TEST(AnglesTest, TracesOfFewerThan22PointsAreNotExamined) {
  // A pen lift, 9 + 1 + 9 points and a pen lift: 21 points; one more point makes 22. The end margins
  // hide the apex of both, but only the longer is examined: the scratch of the short one stays clear.
  Block shortTrace(WorkBlock::Trace({Turn(10100, 10170, 1, 1, 1, -1, 9)}));
  ASSERT_EQ(shortTrace.low()->ii, 21);
  shortTrace.low()->buffers[3].buf[5] = 7;
  ASSERT_EQ(angl(shortTrace.low()), 0);
  EXPECT_TRUE(Angles(shortTrace).empty());
  EXPECT_EQ(shortTrace.low()->buffers[3].buf[5], 0);

  Block longer(WorkBlock::Trace({Turn(10100, 10170, 1, 1, 1, -1, 9, 1)}));
  ASSERT_EQ(longer.low()->ii, 22);
  ASSERT_EQ(angl(longer.low()), 0);
  EXPECT_EQ(longer.low()->buffers[3].buf[5], 32767);
}

TEST(AnglesTest, TurnsNearPenLiftsAndInsideBarsAreLeftOut) {
  // The same v with its second arm cut short: the apex lies 6 points before a pen lift, and a second
  // stroke keeps the trace's end margin away.
  Stroke tail;
  for (int i = 0; i < 20; ++i)
    tail.emplace_back(10200 + i, 10170);
  Stroke cut = Turn(10100, 10170, 1, 1, 1, -1, 15);
  cut.resize(16 + 5);  // apex at index 15 of the stroke, 5 points after it
  Block lifted(WorkBlock::Trace({cut, tail}));
  ASSERT_EQ(angl(lifted.low()), 0);
  EXPECT_TRUE(Angles(lifted).empty());
  cut = Turn(10100, 10170, 1, 1, 1, -1, 15);
  cut.resize(16 + 7);  // 7 points after the apex: the pen lift is 7 away from it
  Block clear(WorkBlock::Trace({cut, tail}));
  ASSERT_EQ(angl(clear.low()), 0);
  EXPECT_EQ(Angles(clear).size(), 1u);

  // The whole v marked as a bar.
  Block bar(WorkBlock::Trace({Turn(10100, 10170, 1, 1, 1, -1, 15)}));
  ASSERT_EQ(Mark(bar.low(), HATCH, 0, 0, 0, 1, 31, 1, 31), 0);
  ASSERT_EQ(angl(bar.low()), 0);
  EXPECT_TRUE(Angles(bar).empty());
}

TEST(AnglesTest, TwoPointRunsAreKeptOnlyWhenTheyOpenSideways) {
  Block upDown(WorkBlock::Trace({Turn(10100, 10170, 1, 1, 1, -1, 15)}));
  EXPECT_EQ(store_angle(upDown.low(), 16, 4, 15, 16, 0), 0);
  EXPECT_TRUE(Angles(upDown).empty());
  EXPECT_EQ(store_angle(upDown.low(), 16, 4, 16, 16, 0), 0);
  EXPECT_TRUE(Angles(upDown).empty());
  EXPECT_EQ(store_angle(upDown.low(), 16, 4, 15, 17, -5), 0);
  ASSERT_EQ(Angles(upDown).size(), 1u);
  EXPECT_EQ(Angles(upDown)[0].attr, 1);

  Block sideways(WorkBlock::Trace({Turn(10100, 10170, 1, 1, -1, 1, 15)}));
  EXPECT_EQ(store_angle(sideways.low(), 16, 4, 15, 16, 0), 0);
  ASSERT_EQ(Angles(sideways).size(), 1u);
  EXPECT_EQ(Angles(sideways)[0].other, kAngleInsideLeft);
}

TEST(AnglesTest, AFullListEndsTheStageWithFailure) {
  Block block(WorkBlock::Trace({Turn(10100, 10170, 1, 1, 1, -1, 15)}));
  while (Mark(block.low(), YMIN, 0, 0, 0, 1, 1, 1, UNDEF) == 0) {
  }
  EXPECT_EQ(angl(block.low()), 1);
}

// Random walks with sharp turns and pen lifts: every angle lies clear of the ends and of pen lifts,
// holds its apex, has a valid direction and at least two points (two only when it opens sideways),
// and the angles follow one another without overlapping.
TEST(AnglesTest, RandomTracesGiveWellFormedAngles) {
  std::mt19937 rng(150139);
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<PS_point_type> trace{WorkBlock::PenUp()};
    int x = 10000, y = 10170, dx = 1, dy = 1;
    const int n = 20 + static_cast<int>(rng() % 120);
    for (int i = 0; i < n; ++i) {
      const unsigned r = rng() % 100;
      if (r < 3) {
        trace.push_back(WorkBlock::PenUp());
        continue;
      }
      if (r < 15) {
        dx = static_cast<int>(rng() % 5) - 2;
        dy = static_cast<int>(rng() % 5) - 2;
      }
      x += dx;
      y += dy;
      trace.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    trace.push_back(WorkBlock::PenUp());
    Block block(trace);
    ASSERT_TRUE(block.ok());
    ASSERT_EQ(angl(block.low()), 0);
    const low_type* low = block.low();
    int16_t previousEnd = -1;
    for (const SPEC_TYPE& a : Angles(block)) {
      ++found;
      EXPECT_GE(a.ibeg, 13);
      EXPECT_LE(a.iend, low->ii - 13);
      EXPECT_LT(a.ibeg, a.iend);
      EXPECT_GT(a.ibeg, previousEnd);
      previousEnd = a.iend;
      EXPECT_GE(a.ipoint0, a.ibeg);
      EXPECT_LE(a.ipoint0, a.iend);
      EXPECT_LE(a.attr, 1);
      EXPECT_TRUE(a.other == 16 || a.other == 32 || a.other == 64 || a.other == 128);
      if (a.iend == a.ibeg + 1) {
        EXPECT_TRUE(a.other == 64 || a.other == 128);
      }
      for (int k = a.ibeg - 6; k <= a.iend + 6; ++k)
        EXPECT_NE(low->y[k], kPenUp) << "round " << round << " point " << k;
    }
  }
  EXPECT_GT(found, 20);
}

}  // namespace AnglesTest
