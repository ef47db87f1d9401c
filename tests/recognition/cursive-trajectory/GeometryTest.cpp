// The geometry functions over point arrays: their results, ties and "none" values, and checks
// against exact references (square roots, squared chord distances, an orientation test, cosines).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace GeometryTest {

constexpr int16_t U = -1;  // a pen lift's y

TEST(TrajectoryBoxes, OverPenLiftsOnlyTheBoxIsEmpty) {
  const int16_t x[] = {5, 6, 7};
  const int16_t y[] = {U, U, U};
  _RECT box;
  GetTraceBox(x, y, 0, 2, &box);
  EXPECT_EQ(box.left, 32767);
  EXPECT_EQ(box.top, 32767);
  EXPECT_EQ(box.right, 0);
  EXPECT_EQ(box.bottom, 0);
  GetTraceBox(x, y, 2, 1, &box);
  EXPECT_EQ(box.left, 32767);
}

TEST(TrajectoryBoxes, SkipPenLiftsAndNeverTakeNegativeEdges) {
  const int16_t x[] = {-5, 3, 9, 100};
  const int16_t y[] = {-4, 2, 8, U};
  _RECT box;
  GetTraceBox(x, y, 0, 3, &box);
  EXPECT_EQ(box.left, -5);
  EXPECT_EQ(box.top, -4);
  EXPECT_EQ(box.right, 9);
  EXPECT_EQ(box.bottom, 8);
  const int16_t nx[] = {-5, -3};
  const int16_t ny[] = {-4, -2};
  GetTraceBox(nx, ny, 0, 1, &box);
  EXPECT_EQ(box.right, 0);
  EXPECT_EQ(box.bottom, 0);
  int16_t least, greatest;
  xMinMax(0, 3, x, y, &least, &greatest);
  EXPECT_EQ(least, -5);
  EXPECT_EQ(greatest, 9);
  yMinMax(3, 3, y, &least, &greatest);
  EXPECT_EQ(least, 32767);
  EXPECT_EQ(greatest, 0);
  const PS_point_type trace[] = {{0, -1}, {4, 5}, {2, 7}, {0, -1}};
  EXPECT_EQ(GetBoxFromTrace(trace, 0, 3, &box), 1);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.right, 4);
  EXPECT_EQ(box.top, 5);
  EXPECT_EQ(box.bottom, 7);
}

TEST(TrajectoryExtremes, PlateausGiveTheirMiddleWithinTheRange) {
  const int16_t x[] = {5, 3, 3, 3, 7, 0};
  const int16_t y[] = {1, 1, 1, 1, 1, U};
  EXPECT_EQ(ixMin(0, 4, x, y), 2);
  EXPECT_EQ(ixMin(0, 1, x, y), 1);
  EXPECT_EQ(ixMax(0, 4, x, y), 4);
  EXPECT_EQ(ixMin(3, 2, x, y), -1);
  EXPECT_EQ(iMidPointPlato(1, 4, x, y), 2);
  const int16_t yy[] = {U, 4, 2, 2, 2, 2, 9, U};
  EXPECT_EQ(iyMin(0, 7, yy), 3);  // run 2..5 of four: its lower middle
  EXPECT_EQ(iyMax(0, 7, yy), 6);
  EXPECT_EQ(iyMax(5, 4, yy), -1);
  EXPECT_EQ(iYdown_range(yy, 5, 4), 32767);
  EXPECT_EQ(iYup_range(yy, 0, 0), 32767);
  EXPECT_EQ(iYup_range(yy, 1, 7), 3);
  const int16_t zeros[] = {0, 0, U};
  EXPECT_EQ(iYdown_range(zeros, 0, 1), 32767);
  EXPECT_EQ(iyMin(0, 0, zeros + 2), -1);
}

TEST(TrajectoryExtremes, FarthestFromChordTakesTheLowerMiddleOfTies) {
  const int16_t x[] = {0, 1, 2, 3, 4};
  const int16_t y[] = {0, 0, 0, 0, 0};
  EXPECT_EQ(iMostFarFromChord(x, y, 0, 4), 2);
  EXPECT_EQ(iMostFarFromChord(x, y, 0, 1), 0);
  EXPECT_EQ(iMostFarFromChord(x, y, 0, 3), 1);
  EXPECT_EQ(iMostFarFromChord(x, y, 3, 3), 3);
  const int16_t ax[] = {0, 5, 6, 7, 8, 20};
  const int16_t ay[] = {0, 9, 9, 9, 9, 0};
  // A plateau of four equal distances, 1..4: the result moves one for every second further point.
  EXPECT_EQ(iMostFarFromChord(ax, ay, 0, 5), 2);
  const int16_t bx[] = {0, 5, 6, 7, 20};
  const int16_t by[] = {0, 9, U, 9, 0};
  EXPECT_EQ(iMostFarFromChord(bx, by, 0, 4), 1);
}

TEST(TrajectoryExtremes, ClosestPointsFirstWins) {
  const int16_t x[] = {0, 10, 4, 4, 0};
  const int16_t y[] = {0, 10, 4, 4, U};
  EXPECT_EQ(iClosestToXY(0, 3, x, y, 5, 5), 2);
  EXPECT_EQ(iClosestToXY(3, 3, x, y, 5, 5), 3);
  PS_point_type p{10, 13};
  POINTS_GROUP range{0, 3, {}};
  int16_t index = -5;
  EXPECT_EQ(R_ClosestToLine(x, y, &p, &range, &index), 3);
  EXPECT_EQ(index, 1);
}

TEST(TrajectoryRoots, SmallSquareRootsAreNearest) {
  struct Case {
    long v;
    long root;
  };
  const Case shortCases[] = {{-4, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {12, 3}, {13, 4}, {32767, 181}};
  for (const Case& c : shortCases)
    EXPECT_EQ(HWRMathISqrt(static_cast<int16_t>(c.v)), c.root) << c.v;
  const Case longCases[] = {{-1, 0},           {120, 11},         {130, 11},     {32768, 182},
                            {1L << 31, 32767}, {1L << 30, 32767}, {131072, 364}, {1L << 40, 32767}};
  for (const Case& c : longCases)
    EXPECT_EQ(HWRMathILSqrt(c.v), c.root) << c.v;
  for (long v = 0; v < 32768; ++v) {
    long r = HWRMathILSqrt(v);
    ASSERT_LE(std::abs(static_cast<double>(r) - std::sqrt(static_cast<double>(v))), 0.5) << v;
  }
}

TEST(TrajectoryDistances, OctagonalAndSquared) {
  EXPECT_EQ(Distance8(0, 0, 3, 4), 5);
  EXPECT_EQ(Distance8(0, 0, 10, 0), 10);
  EXPECT_EQ(Distance8(0, 0, 10, 10), 13);
  EXPECT_EQ(Distance8(10, 10, 0, 0), 13);
  const int16_t x[] = {0, 3};
  const int16_t y[] = {0, 4};
  EXPECT_EQ(DistanceSquare(0, 1, x, y), 25);
  EXPECT_EQ(HWRLAbs(-9), 9);
}

TEST(TrajectoryCurvature, SignFollowsTheDirectionOfTravel) {
  const int16_t x[] = {0, 10, 20};
  const int16_t y[] = {20, 10, 20};
  EXPECT_EQ(CurvMeasure(x, y, 0, 2, 1), 25);
  const int16_t rx[] = {20, 10, 0};
  EXPECT_EQ(CurvMeasure(rx, y, 0, 2, 1), -25);
  const int16_t px[] = {5, 9, 5};
  const int16_t py[] = {5, 1, 5};
  EXPECT_EQ(CurvMeasure(px, py, 0, 2, 1), 1000);
  // A vertical chord going down with the point on its left (smaller x): on the right as travelled.
  const int16_t vx[] = {10, 5, 10};
  const int16_t vy[] = {0, 10, 20};
  EXPECT_LT(CurvMeasure(vx, vy, 0, 2, 1), 0);
  // imid below 1 takes the farthest point.
  const int16_t fx[] = {0, 10, 20, 0};
  const int16_t fy[] = {20, 10, 20, U};
  EXPECT_EQ(CurvMeasure(fx, fy, 0, 2, 0), 25);
}

TEST(TrajectoryCurvature, LargeValuesSaturateWithTheirSign) {
  // A chord of length 1 and a point 31 away: 100 x 961 does not fit in 16 bits.
  const int16_t x[] = {0, 0, 1};
  const int16_t y[] = {0, -31, 0};
  EXPECT_EQ(CurvMeasure(x, y, 0, 2, 1), 32767);
  const int16_t rx[] = {1, 0, 0};
  EXPECT_EQ(CurvMeasure(rx, y, 0, 2, 1), -32767);
}

TEST(LineGeometry, SignOfADifference) {
  EXPECT_EQ(sign(3, 2), 1);
  EXPECT_EQ(sign(2, 2), 0);
  EXPECT_EQ(sign(-2, 2), -1);
}

TEST(LineGeometry, ChordDistanceCases) {
  EXPECT_EQ(QDistFromChord(0, 0, 0, 0, 3, 4), 25);
  EXPECT_EQ(QDistFromChord(0, 0, 10, 0, 5, 3), 9);
  EXPECT_EQ(QDistFromChord(0, 0, 10, 0, 15, 3), 9);
  EXPECT_EQ(QDistFromChord(0, 0, 10, 10, 20, 20), 0);
  EXPECT_EQ(QDistFromChord(0, 0, 10, 10, 5, 5), 0);
}

// Exact up to the truncated remainder term while the chord's squared length stays below 32768 (longer
// chords scale the remainder term down, trading precision for range).
TEST(LineGeometry, ChordDistanceIsWithinOneAboveTheExactSquare) {
  std::mt19937 random(14123);
  std::uniform_int_distribution<int> chord(-60, 60);
  std::uniform_int_distribution<int> coordinate(-2000, 2000);
  for (int n = 0; n < 200000; ++n) {
    long x1 = chord(random), y1 = chord(random), x2 = chord(random), y2 = chord(random);
    long x = coordinate(random), y = coordinate(random);
    if (x1 == x2 && y1 == y2) continue;
    double ax = x2 - x1, ay = y2 - y1;
    double cross = (x - x1) * ay - (y - y1) * ax;
    double exact = cross * cross / (ax * ax + ay * ay);
    long q = QDistFromChord(x1, y1, x2, y2, x, y);
    ASSERT_GE(q, std::floor(exact) - 1e-9)
        << x1 << "," << y1 << " " << x2 << "," << y2 << " " << x << "," << y;
    ASSERT_LE(q, exact + 1) << x1 << "," << y1 << " " << x2 << "," << y2 << " " << x << "," << y;
  }
}

TEST(LineGeometry, CrossingCases) {
  EXPECT_EQ(is_cross(0, 0, 10, 10, 0, 10, 10, 0), 1);
  EXPECT_EQ(is_cross(0, 0, 10, 0, 10, 0, 10, 10), 1);  // touching at an end point
  EXPECT_EQ(is_cross(0, 0, 10, 0, 5, 0, 15, 0), 0);    // collinear overlap
  EXPECT_EQ(is_cross(0, 0, 10, 0, 0, 1, 10, 1), 0);    // parallel
  EXPECT_EQ(is_cross(0, 0, 10, 10, 20, 0, 11, 9), 0);  // the lines meet beyond the second
  int16_t xc = 0, yc = 0;
  EXPECT_EQ(FindCrossPoint(0, 0, 10, 10, 0, 10, 10, 0, &xc, &yc), 1);
  // Each coordinate adds half the divisor and truncates: y steps by -4.5 from 10 and lands on 6.
  EXPECT_EQ(xc, 5);
  EXPECT_EQ(yc, 6);
  EXPECT_EQ(FindCrossPoint(0, 0, 10, 0, 0, 1, 10, 1, &xc, &yc), 0);
  EXPECT_EQ(xc, 32767);
  EXPECT_EQ(yc, 32767);
  EXPECT_EQ(FindCrossPoint(0, 0, 4, 0, 10, -5, 10, 5, &xc, &yc), 0);
  EXPECT_EQ(xc, 10);
  EXPECT_EQ(yc, 0);
}

int Orientation(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
  int64_t v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

TEST(LineGeometry, CrossingAgreesWithAnExactOrientationTest) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 60);
  std::uniform_int_distribution<int> wide(-8000, 8000);
  for (int n = 0; n < 300000; ++n) {
    auto c = [&] { return static_cast<int16_t>(n % 2 == 0 ? coordinate(random) : wide(random)); };
    int16_t x1 = c(), y1 = c(), x2 = c(), y2 = c(), x3 = c(), y3 = c(), x4 = c(), y4 = c();
    int64_t den = int64_t{x2 - x1} * (y4 - y3) - int64_t{y2 - y1} * (x4 - x3);
    int expected = 0;
    if (den != 0) {
      int o1 = Orientation(x3, y3, x4, y4, x1, y1), o2 = Orientation(x3, y3, x4, y4, x2, y2);
      int o3 = Orientation(x1, y1, x2, y2, x3, y3), o4 = Orientation(x1, y1, x2, y2, x4, y4);
      expected = o1 * o2 <= 0 && o3 * o4 <= 0 ? 1 : 0;
    }
    ASSERT_EQ(is_cross(x1, y1, x2, y2, x3, y3, x4, y4), expected)
        << x1 << "," << y1 << " " << x2 << "," << y2 << " " << x3 << "," << y3 << " " << x4 << "," << y4;
  }
}

TEST(LineGeometry, CosineCases) {
  EXPECT_EQ(cos_pointvect(0, 0, 10, 0, 0, 0, 0, 10), 0);
  EXPECT_EQ(cos_pointvect(0, 0, 10, 0, 0, 0, -10, 0), -100);
  EXPECT_EQ(cos_pointvect(0, 0, 10, 0, 5, 5, 25, 5), 100);
  EXPECT_EQ(cos_pointvect(0, 0, 0, 0, 0, 0, 10, 0), 0);
  const int16_t x[] = {0, 7};
  const int16_t y[] = {0, 7};
  EXPECT_EQ(cos_horizline(0, 1, x, y), 70);
}

// The cosine divides by a rounded root: within one (its truncation) plus the root's relative error of
// the exact cosine. Small vectors take the root of the product of the squared lengths, long ones
// (both squared lengths from 32767 on) the product of the two roots.
TEST(LineGeometry, CosineIsWithinTheRootErrorOfTheExactCosine) {
  std::mt19937 random(70);
  std::uniform_int_distribution<int> small(-9, 9);
  std::uniform_int_distribution<int> large(-2000, 2000);
  for (int n = 0; n < 200000; ++n) {
    bool longVectors = n % 2 == 1;
    auto c = [&] { return static_cast<long>(longVectors ? large(random) : small(random)); };
    long ax = c(), ay = c(), bx = c(), by = c();
    double a2 = double(ax * ax + ay * ay), b2 = double(bx * bx + by * by);
    if (a2 == 0 || b2 == 0) continue;
    if (longVectors ? (a2 < 32767 || b2 <= 32766) : a2 * b2 >= 32768) continue;
    double exact = 100.0 * double(ax * bx + ay * by) / std::sqrt(a2 * b2);
    // A root of 32768 or more comes from a value reduced to at least 8192 and scaled back.
    auto relative = [](double v) { return v < 32768 ? 0.5 / (std::sqrt(v) - 0.5) : 0.6 / std::sqrt(8192.0); };
    double rootError = longVectors ? relative(a2) + relative(b2) : relative(a2 * b2);
    long cosine = cos_pointvect(0, 0, ax, ay, 0, 0, bx, by);
    ASSERT_LE(std::abs(double(cosine) - exact), 1 + 101 * rootError)
        << ax << "," << ay << " " << bx << "," << by << " " << exact;
  }
}

TEST(LineGeometry, BoxOverlap) {
  _RECT a{0, 0, 10, 10};
  _RECT same = a;
  for (unsigned long strict : {0ul, 1ul}) {
    EXPECT_EQ(HardOverlapRect(&a, &same, strict), 1);
    EXPECT_EQ(xHardOverlapRect(&a, &same, strict), 1);
    EXPECT_EQ(yHardOverlapRect(&a, &same, strict), 1);
  }
  _RECT inside{2, 2, 4, 4};
  EXPECT_EQ(HardOverlapRect(&a, &inside, 1), 1);
  EXPECT_EQ(HardOverlapRect(&inside, &a, 1), 1);
  // b's centre (12) lies outside a, a's centre (5) inside b: one of the two only.
  _RECT shifted{4, 0, 20, 10};
  EXPECT_EQ(xHardOverlapRect(&a, &shifted, 0), 1);
  EXPECT_EQ(xHardOverlapRect(&a, &shifted, 1), 0);
  _RECT apart{30, 30, 40, 40};
  EXPECT_EQ(HardOverlapRect(&a, &apart, 0), 0);
}

TEST(LineGeometry, HugeCoordinatesWrapWithoutFaults) {
  // Every product in 32 bits wraps; the sanitizer build would stop on a signed overflow.
  for (long v : {32767L, -32768L, 1L << 20, -(1L << 30), 2147483647L}) {
    (void)QDistFromChord(-v, v, v, -v, v, v);
    (void)QDistFromChord(0, 0, v, v, -v, 3);
    (void)cos_pointvect(-v, -v, v, v, v, -v, -v, v);
  }
  int16_t xc, yc;
  EXPECT_EQ(is_cross(-32768, -32768, 32767, 32767, -32768, 32767, 32767, -32768), 1);
  (void)FindCrossPoint(-32768, -32768, 32767, 32767, -32768, 32767, 32767, -32768, &xc, &yc);
  (void)FindCrossPoint(-32768, 0, 32767, 1, 0, -32768, 1, 32767, &xc, &yc);
}

}  // namespace GeometryTest
