// Areas, lengths and curvature of trace stretches against independent references (a 64-bit shoelace
// sum halved toward zero, the sum of rounded segment lengths), their signs on arcs drawn both ways,
// their error results, and the small break and extremum functions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/CursiveTrajectory.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace TrajectoryFunctionsTest {

struct Points {
  std::vector<int16_t> x, y;
  void Add(long px, long py) {
    x.push_back(static_cast<int16_t>(px));
    y.push_back(static_cast<int16_t>(py));
  }
};

// Twice the signed area of the polygon i1..i2 (closed), clockwise on the screen positive, in 64 bits.
int64_t TwiceShoelace(const Points& p, long i1, long i2) {
  int64_t sum = 0;
  for (long i = i1; i <= i2; ++i) {
    long j = i == i2 ? i1 : i + 1;
    sum += int64_t{p.x[i]} * p.y[j] - int64_t{p.x[j]} * p.y[i];
  }
  return sum;
}

// An arc of a circle from angle a0 to a1 (degrees, on the screen: 0 right, 90 down).
Points Arc(long cx, long cy, double r, double a0, double a1, int steps) {
  Points p;
  for (int k = 0; k <= steps; ++k) {
    double a = (a0 + (a1 - a0) * k / steps) * M_PI / 180;
    p.Add(std::lround(cx + r * std::cos(a)), std::lround(cy + r * std::sin(a)));
  }
  return p;
}

TEST(TrajectoryFunctions, AreasAgreeWithA64BitShoelaceSum) {
  std::mt19937 rng(1411);
  for (int round = 0; round < 400; ++round) {
    Points p;
    int n = 3 + static_cast<int>(rng() % 40);
    int spread = round % 2 == 0 ? 300 : 20000;
    for (int k = 0; k < n; ++k)
      p.Add(5000 + static_cast<long>(rng() % spread), 5000 + static_cast<long>(rng() % spread));
    int16_t err = 9;
    EXPECT_EQ(ClosedSquare(p.x.data(), p.y.data(), 0, n - 1, &err), TwiceShoelace(p, 0, n - 1) / 2);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(TriangleSquare(p.x.data(), p.y.data(), 0, 1, 2), TwiceShoelace(p, 0, 2) / 2);
  }
}

TEST(TrajectoryFunctions, ALoop200AcrossHasA32BitArea) {
  // A square loop 200 across, drawn clockwise on the screen: 40,000, beyond 16 bits.
  Points loop;
  for (int k = 0; k < 20; ++k)
    loop.Add(10000 + 10 * k, 10000);
  for (int k = 0; k < 20; ++k)
    loop.Add(10200, 10000 + 10 * k);
  for (int k = 0; k < 20; ++k)
    loop.Add(10200 - 10 * k, 10200);
  for (int k = 0; k <= 20; ++k)
    loop.Add(10000, 10200 - 10 * k);
  int16_t err;
  EXPECT_EQ(ClosedSquare(loop.x.data(), loop.y.data(), 0, 80, &err), 40000);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(CurvFromSquare(loop.x.data(), loop.y.data(), 0, 80), 1000);
}

TEST(TrajectoryFunctions, SignsOfAreaAndCurvatureOnArcsDrawnBothWays) {
  // The upper half of a circle drawn left to right turns right (clockwise on the screen).
  Points clockwise = Arc(10000, 10100, 40, 180, 360, 16);
  Points counter = Arc(10000, 10100, 40, 360, 180, 16);
  int16_t err;
  EXPECT_GT(ClosedSquare(clockwise.x.data(), clockwise.y.data(), 0, 16, &err), 0);
  EXPECT_LT(ClosedSquare(counter.x.data(), counter.y.data(), 0, 16, &err), 0);
  EXPECT_GT(CurvFromSquare(clockwise.x.data(), clockwise.y.data(), 0, 16), 0);
  EXPECT_LT(CurvFromSquare(counter.x.data(), counter.y.data(), 0, 16), 0);
  EXPECT_GT(CurvMeasure(clockwise.x.data(), clockwise.y.data(), 0, 16, 0), 0);
  EXPECT_LT(CurvMeasure(counter.x.data(), counter.y.data(), 0, 16, 0), 0);
  // A half circle: S = pi r^2 / 2 = 2513, D = (2r)^2 = 6400: about 250 (S / D)^2 = 38.
  long c = CurvFromSquare(clockwise.x.data(), clockwise.y.data(), 0, 16);
  EXPECT_NEAR(c, 38, 2);
  EXPECT_EQ(CurvFromSquare(counter.x.data(), counter.y.data(), 0, 16), -c);
}

TEST(TrajectoryFunctions, CurvFromSquareByItsFormula) {
  // A right triangle path (0,0) -> (30,0) -> (30,40): closed area 600 clockwise, chord 50:
  // t = (600 x 100 + 1250) / 2500 = 24, magnitude (5 x 600 x 24 + 2500) / 5000 = 14.
  Points p;
  p.Add(0, 0), p.Add(30, 0), p.Add(30, 40);
  EXPECT_EQ(CurvFromSquare(p.x.data(), p.y.data(), 0, 2), 14);
  // A closed loop has no chord: the magnitude is 1000 with the loop's sign.
  Points loop = Arc(200, 200, 30, 0, 360, 24);
  EXPECT_EQ(CurvFromSquare(loop.x.data(), loop.y.data(), 0, 24), 1000);
  Points back = Arc(200, 200, 30, 360, 0, 24);
  EXPECT_EQ(CurvFromSquare(back.x.data(), back.y.data(), 0, 24), -1000);
  // Nothing for a reversed or empty range, or a pen lift inside.
  EXPECT_EQ(CurvFromSquare(p.x.data(), p.y.data(), 2, 0), 0);
  EXPECT_EQ(CurvFromSquare(p.x.data(), p.y.data(), 1, 1), 0);
  p.y[1] = -1;
  EXPECT_EQ(CurvFromSquare(p.x.data(), p.y.data(), 0, 2), 0);
}

TEST(TrajectoryFunctions, ClosedSquareEdgesAndErrors) {
  Points line;
  for (int k = 0; k < 6; ++k)
    line.Add(10 * k, 5 * k);
  int16_t err = 9;
  EXPECT_EQ(ClosedSquare(line.x.data(), line.y.data(), 0, 5, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ClosedSquare(line.x.data(), line.y.data(), 3, 3, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ClosedSquare(line.x.data(), line.y.data(), 4, 2, &err), 32767);
  EXPECT_EQ(err, 1);
  line.y[3] = -1;
  EXPECT_EQ(ClosedSquare(line.x.data(), line.y.data(), 0, 5, &err), 32767);
  EXPECT_EQ(err, 2);
  // Halving truncates toward zero: twice the area is +-5 here.
  Points odd;
  odd.Add(0, 0), odd.Add(5, 0), odd.Add(5, 1);
  EXPECT_EQ(ClosedSquare(odd.x.data(), odd.y.data(), 0, 2, &err), 2);
  EXPECT_EQ(TriangleSquare(odd.x.data(), odd.y.data(), 0, 1, 2), 2);
  Points oddBack;
  oddBack.Add(5, 1), oddBack.Add(5, 0), oddBack.Add(0, 0);
  EXPECT_EQ(TriangleSquare(oddBack.x.data(), oddBack.y.data(), 0, 1, 2), -2);
}

TEST(TrajectoryFunctions, TriangleSquareWantsItsPointsInOrderAndDrawn) {
  Points p;
  p.Add(0, 0), p.Add(10, 0), p.Add(10, 10), p.Add(0, -1);
  EXPECT_EQ(TriangleSquare(p.x.data(), p.y.data(), 0, 1, 2), 50);
  EXPECT_EQ(TriangleSquare(p.x.data(), p.y.data(), 0, 2, 1), 0);
  EXPECT_EQ(TriangleSquare(p.x.data(), p.y.data(), 1, 0, 2), 0);
  EXPECT_EQ(TriangleSquare(p.x.data(), p.y.data(), 0, 1, 3), 0);
}

TEST(TrajectoryFunctions, LengthOfTrajIsTheSumOfRoundedSegmentLengths) {
  std::mt19937 rng(1412);
  for (int round = 0; round < 200; ++round) {
    Points p;
    int n = 2 + static_cast<int>(rng() % 60);
    long x = 1000, y = 10000;
    for (int k = 0; k < n; ++k) {
      x += static_cast<long>(rng() % 200) - 100;
      y += static_cast<long>(rng() % 200) - 100;
      p.Add(x, y);
    }
    long expected = 0;
    for (int k = 1; k < n; ++k)
      expected += std::lround(std::hypot(p.x[k] - p.x[k - 1], p.y[k] - p.y[k - 1]));
    long chord = -5;
    int16_t err = 9;
    EXPECT_EQ(LengthOfTraj(p.x.data(), p.y.data(), 0, n - 1, &chord, &err), expected);
    EXPECT_EQ(err, 0);
    double trueChord = std::hypot(p.x[n - 1] - p.x[0], p.y[n - 1] - p.y[0]);
    if (trueChord < 181) {
      EXPECT_EQ(chord, std::lround(trueChord));
    }
  }
}

TEST(TrajectoryFunctions, LengthOfTrajErrors) {
  Points p;
  p.Add(0, 0), p.Add(3, 4), p.Add(0, -1), p.Add(6, 8);
  long chord = -5;
  int16_t err = 9;
  EXPECT_EQ(LengthOfTraj(p.x.data(), p.y.data(), 1, 1, &chord, &err), 0);
  EXPECT_EQ(chord, 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(LengthOfTraj(p.x.data(), p.y.data(), 1, 0, &chord, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(LengthOfTraj(p.x.data(), p.y.data(), 0, 3, &chord, &err), 0);
  EXPECT_EQ(err, 2);
  EXPECT_EQ(chord, 1);
  EXPECT_EQ(LengthOfTraj(p.x.data(), p.y.data(), 0, 1, &chord, &err), 5);
  EXPECT_EQ(chord, 5);
}

TEST(TrajectoryFunctions, IsTriangledPath) {
  // Two straight sides meeting at (20, 40): the closed area equals the triangle's.
  Points v;
  for (int k = 0; k <= 4; ++k)
    v.Add(5 * k, 10 * k);
  for (int k = 1; k <= 4; ++k)
    v.Add(20 + 5 * k, 40 - 10 * k);
  EXPECT_EQ(IsTriangledPath(v.x.data(), v.y.data(), 0, 8, 0), 1);
  EXPECT_EQ(IsTriangledPath(v.x.data(), v.y.data(), 0, 8, 4), 1);
  // A round arc holds much more area than its inscribed triangle... but less than 4/3 of it for a
  // half circle (pi / 2 / 1 = 1.57): not triangled.
  Points arc = Arc(100, 100, 40, 180, 360, 16);
  EXPECT_EQ(IsTriangledPath(arc.x.data(), arc.y.data(), 0, 16, 0), 0);
  // A flat path: the triangle is too small against the chord.
  Points flat;
  for (int k = 0; k < 9; ++k)
    flat.Add(10 * k, k % 2);
  EXPECT_EQ(IsTriangledPath(flat.x.data(), flat.y.data(), 0, 8, 0), 0);
}

TEST(TrajectoryFunctions, IMostCurvedPointFindsTheCorner) {
  Points l;
  for (int k = 0; k < 8; ++k)
    l.Add(0, 10 * k);  // down
  for (int k = 1; k < 8; ++k)
    l.Add(10 * k, 70);  // then right: the corner is point 7
  EXPECT_EQ(iMostCurvedPoint(l.x.data(), l.y.data(), 0, 14, 0), 7);
  // Down then right: the corner lies right of its chord as travelled (CurvMeasure negative), and
  // counts only for a direction of that sign while the stretch runs along the whole chord.
  EXPECT_LT(CurvMeasure(l.x.data(), l.y.data(), 5, 9, 7), 0);
  EXPECT_EQ(iMostCurvedPoint(l.x.data(), l.y.data(), 0, 14, -1), 7);
  EXPECT_NE(iMostCurvedPoint(l.x.data(), l.y.data(), 0, 14, 1), 7);
  // Too short a stretch gives its middle.
  EXPECT_EQ(iMostCurvedPoint(l.x.data(), l.y.data(), 0, 5, 0), 3);
}

TEST(TrajectoryFunctions, SlopeShiftDxRoundsAwayFromZero) {
  EXPECT_EQ(SlopeShiftDx(5, 30), 2);
  EXPECT_EQ(SlopeShiftDx(-5, 30), -2);
  EXPECT_EQ(SlopeShiftDx(4, 30), 1);
  EXPECT_EQ(SlopeShiftDx(5, -30), -2);
  EXPECT_EQ(SlopeShiftDx(0, -30), 0);
  EXPECT_EQ(SlopeShiftDx(32767, 32767), 32767);
}

TEST(TrajectoryFunctions, BreakFunctions) {
  std::vector<int16_t> y = {-1, 5, 6, -1, -1, 7, 8, -1};
  EXPECT_EQ(brk_right(y.data(), 1, 6), 3);
  EXPECT_EQ(brk_right(y.data(), 5, 6), 7);
  EXPECT_EQ(brk_right(y.data(), 7, 6), 7);
  EXPECT_EQ(brk_left(y.data(), 6, 1), 4);
  EXPECT_EQ(brk_left(y.data(), 2, 1), 0);
  EXPECT_EQ(brk_left(y.data(), 0, 1), 0);
  EXPECT_EQ(nobrk_right(y.data(), 3, 6), 5);
  EXPECT_EQ(nobrk_right(y.data(), 3, 4), 5);
  EXPECT_EQ(nobrk_left(y.data(), 4, 1), 2);
  EXPECT_EQ(nobrk_left(y.data(), 4, 3), 2);
}

TEST(TrajectoryFunctions, ExtremumTakesTheMiddleOfARun) {
  std::vector<int16_t> v = {5, 3, 3, 4, 9, 9, 9, 1};
  EXPECT_EQ(extremum(1, 0, 6, v.data()), 2);  // run 1..2: (1 + 3) / 2
  EXPECT_EQ(extremum(3, 0, 6, v.data()), 5);  // run 4..6: (4 + 7) / 2
  EXPECT_EQ(extremum(3, 0, 5, v.data()), 5);  // the run cut at i2: (4 + 6) / 2
  EXPECT_EQ(extremum(1, 0, 7, v.data()), 7);
  EXPECT_EQ(extremum(2, 0, 7, v.data()), 0);
}

TEST(TrajectoryFunctions, CosVect) {
  Points p;
  p.Add(0, 0), p.Add(10, 0), p.Add(0, 10), p.Add(-10, 0);
  EXPECT_EQ(cos_vect(0, 1, 0, 2, p.x.data(), p.y.data()), 0);
  EXPECT_EQ(cos_vect(0, 1, 0, 3, p.x.data(), p.y.data()), -100);
  EXPECT_EQ(cos_vect(0, 1, 0, 1, p.x.data(), p.y.data()), 100);
  EXPECT_EQ(cos_vect(0, 0, 0, 1, p.x.data(), p.y.data()), 0);
}

TEST(TrajectoryFunctions, MidPointHeightIsTheZoneOfTheMiddlePoint) {
  WorkBlock::Block block(WorkBlock::Trace({{{0, 10100}, {5, 10150}, {10, 10300}, {15, 10150}}}));
  low_type* low = block.low();
  for (int z = 0; z < 12; ++z)
    low->hght[z] = static_cast<int16_t>(10000 + 25 * z);  // zone z + 1 up to 10000 + 25 z
  SPEC_TYPE e{YMIN, 0, 0, 0, 1, 4, 2, UNDEF, nullptr, nullptr};
  EXPECT_EQ(MidPointHeight(&e, low), 7);  // point 2, y 10150 <= 10150 = hght[6]
  e.ibeg = e.iend = 1;
  EXPECT_EQ(MidPointHeight(&e, low), 5);  // 10100 <= hght[4]
  e.ibeg = e.iend = 3;
  EXPECT_EQ(MidPointHeight(&e, low), 13);  // below every border
}

}  // namespace TrajectoryFunctionsTest
