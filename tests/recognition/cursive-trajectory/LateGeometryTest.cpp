// The late stages' geometry helpers: the point-in-polygon test against an exact crossing-number
// reference, the gulf search, distances between pieces, the forward walks and the list skippers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace LateGeometryTest {

constexpr int16_t U = -1;  // a pen lift's y

// The exact reference: on an edge is the border; otherwise the parity of the edges that cross the
// horizontal ray to the left, with real-number arithmetic on doubles of small integers (exact here).
int ReferenceWhere(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int px, int py) {
  size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    size_t j = (i + 1) % n;
    long cross = long{x[j] - x[i]} * (py - y[i]) - long{y[j] - y[i]} * (px - x[i]);
    if (cross == 0 && px >= std::min(x[i], x[j]) && px <= std::max(x[i], x[j]) &&
        py >= std::min(y[i], y[j]) && py <= std::max(y[i], y[j]))
      return kAreaBorder;
  }
  bool inside = false;
  for (size_t i = 0; i < n; ++i) {
    size_t j = (i + 1) % n;
    if ((y[i] > py) == (y[j] > py)) continue;
    double xc = x[i] + double(py - y[i]) * (x[j] - x[i]) / double(y[j] - y[i]);
    if (xc < px) inside = !inside;
  }
  return inside ? kAreaInside : kAreaOutside;
}

TEST(PointInsideArea, BadArgumentsReturnOneAndLeaveWhere) {
  const int16_t x[] = {10, 20, 30};
  const int16_t y[] = {10, 20, 10};
  int where = 77;
  EXPECT_EQ(IsPointInsideArea(x, y, 2, 15, 15, &where), 1);
  EXPECT_EQ(where, 77);
  EXPECT_EQ(IsPointInsideArea(nullptr, y, 3, 15, 15, &where), 1);
  EXPECT_EQ(IsPointInsideArea(x, nullptr, 3, 15, 15, &where), 1);
  EXPECT_EQ(where, 77);
}

TEST(PointInsideArea, TableOfPlaces) {
  // A square 10..30 with a notch: (10,10) (30,10) (30,30) (20,20) (10,30).
  const std::vector<int16_t> x = {10, 30, 30, 20, 10};
  const std::vector<int16_t> y = {10, 10, 30, 20, 30};
  struct Case {
    int px, py, where;
  } cases[] = {
      {5, 15, kAreaOutside},   // left of every point
      {15, 15, kAreaInside},   // inside
      {10, 10, kAreaBorder},   // a vertex
      {20, 10, kAreaBorder},   // on the top edge
      {25, 25, kAreaBorder},   // on the notch's slant
      {20, 25, kAreaOutside},  // in the notch
      {20, 20, kAreaBorder},   // the notch's vertex
      {12, 20, kAreaInside},   // a ray through the notch vertex's height touches it and returns
      {35, 20, kAreaOutside},  // right of the square
      {25, 10, kAreaBorder},
  };
  for (const Case& c : cases) {
    int where = -5;
    ASSERT_EQ(IsPointInsideArea(x.data(), y.data(), 5, int16_t(c.px), int16_t(c.py), &where), 0);
    EXPECT_EQ(where, c.where) << c.px << "," << c.py;
    EXPECT_EQ(where, ReferenceWhere(x, y, c.px, c.py)) << c.px << "," << c.py;
  }
}

TEST(PointInsideArea, AgreesWithTheExactReferenceOnRandomPolygons) {
  std::mt19937 random(151);
  std::uniform_int_distribution<int> coordinate(1, 24);
  std::uniform_int_distribution<int> size(3, 9);
  long borders = 0, insides = 0;
  for (int polygon = 0; polygon < 20000; ++polygon) {
    int n = size(random);
    std::vector<int16_t> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      x[i] = int16_t(coordinate(random));
      y[i] = int16_t(coordinate(random));
    }
    for (int probe = 0; probe < 30; ++probe) {
      int px = coordinate(random), py = coordinate(random);
      int where = -5;
      ASSERT_EQ(IsPointInsideArea(x.data(), y.data(), n, int16_t(px), int16_t(py), &where), 0);
      int expected = ReferenceWhere(x, y, px, py);
      ASSERT_EQ(where, expected) << "polygon " << polygon << " point " << px << "," << py;
      borders += expected == kAreaBorder;
      insides += expected == kAreaInside;
    }
  }
  // Both special answers were met often enough to mean something.
  EXPECT_GT(borders, 5000);
  EXPECT_GT(insides, 5000);
}

TEST(PointOnBorder, EdgesAcrossAndAlongTheLine) {
  const int16_t x[] = {10, 30, 20, 20};
  const int16_t y[] = {20, 20, 10, 30};
  int crossed = -1;
  EXPECT_TRUE(IsPointOnBorder(x, y, 0, 1, 15, 20, &crossed));  // along a horizontal edge
  EXPECT_TRUE(IsPointOnBorder(x, y, 0, 1, 30, 20, &crossed));  // its end
  EXPECT_FALSE(IsPointOnBorder(x, y, 0, 1, 31, 20, &crossed));
  EXPECT_TRUE(IsPointOnBorder(x, y, 2, 3, 20, 20, &crossed));  // across a vertical edge at the point
  EXPECT_EQ(crossed, 1);
  EXPECT_FALSE(IsPointOnBorder(x, y, 2, 3, 25, 20, &crossed));  // the edge crosses left of the point
  EXPECT_EQ(crossed, 1);
  EXPECT_FALSE(IsPointOnBorder(x, y, 2, 3, 15, 20, &crossed));
  EXPECT_EQ(crossed, 0);
}

TEST(RightGulf, AStraightVerticalPieceIsNoGulfAndGivesTheRightmostPoint) {
  const int16_t x[] = {0, 50, 50, 52, 50, 50, 0};
  const int16_t y[] = {U, 10, 20, 30, 40, 50, U};
  long index = -7;
  EXPECT_FALSE(IsRightGulfLikeIn3(x, y, 1, 5, &index));
  EXPECT_EQ(index, 3);
}

TEST(RightGulf, AGulfOpenToTheRightGivesItsDeepestPoint) {
  // Right from (20,10) to (60,10), down-left into the bay's bottom (20,50), down-right to (60,90) and
  // down-left to (20,130): the middle of a 3.
  std::vector<int16_t> x = {0}, y = {U};
  auto run = [&](int x0, int y0, int dx, int dy, int steps) {
    for (int k = 0; k < steps; ++k) {
      x.push_back(int16_t(x0 + dx * k));
      y.push_back(int16_t(y0 + dy * k));
    }
  };
  run(20, 10, 10, 0, 4);    // 1..4
  run(60, 10, -10, 10, 4);  // 5..8: a is 5
  run(20, 50, 10, 10, 4);   // 9..12: b is 9
  run(60, 90, -10, 10, 5);  // 13..17: c is 13, i2 is 17
  x.push_back(0);
  y.push_back(U);
  long index = -7;
  EXPECT_TRUE(IsRightGulfLikeIn3(x.data(), y.data(), 1, 17, &index));
  EXPECT_EQ(index, 9);
  // The wrong way round (i1 below i2), a pen lift at an end, or a piece ending before c: no gulf,
  // and the rightmost point.
  EXPECT_FALSE(IsRightGulfLikeIn3(x.data(), y.data(), 17, 1, &index));
  EXPECT_FALSE(IsRightGulfLikeIn3(x.data(), y.data(), 0, 17, &index));
  EXPECT_FALSE(IsRightGulfLikeIn3(x.data(), y.data(), 1, 12, &index));
  EXPECT_EQ(index, ixMax(1, 12, x.data(), y.data()));
}

TEST(DistanceBetweenPieces, SamplesPenLiftsAndOnePointPieces) {
  const int16_t x[] = {0, 10, 20, 30, 40, 50, 0, 13, 100};
  const int16_t y[] = {U, 10, 10, 10, 10, 10, U, 40, 10};
  int failed = -1;
  // One point each: only those points are measured.
  EXPECT_EQ(CalcDistBetwXr(x, y, 1, 1, 7, 7, &failed), Distance8(10, 10, 13, 40));
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(CalcDistBetwXr(x, y, 1, 5, 8, 8, &failed), 50);
  EXPECT_EQ(CalcDistBetwXr(x, y, 1, 6, 7, 7, &failed), 32767);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(CalcDistBetwXr(x, y, 0, 5, 7, 7, &failed), 32767);
  EXPECT_EQ(failed, 1);
  // A middle sample on a pen lift is replaced by the piece's start: 1..8 samples 1, 2, 4, 5 -> the
  // pen lift at 6 is not sampled; 3..8 samples 3, 4, 5, 6->3, 8.
  EXPECT_EQ(CalcDistBetwXr(x, y, 3, 8, 7, 7, &failed), Distance8(30, 10, 13, 40));
  EXPECT_EQ(failed, 0);
}

TEST(ClosestToY, FirstOfTheClosestAndTheNoneCases) {
  const int16_t y[] = {U, 30, 20, U, 25, 15, 25, U};
  EXPECT_EQ(iClosestToY(y, 1, 6, 25), 4);
  EXPECT_EQ(iClosestToY(y, 1, 6, 21), 2);
  EXPECT_EQ(iClosestToY(y, 1, 7, 25), -1);  // ends at a pen lift
  EXPECT_EQ(iClosestToY(y, 3, 6, 25), -1);
  EXPECT_EQ(iClosestToY(y, 5, 4, 25), -1);
}

TEST(ForwardWalks, StopAfterTheToleranceAndTakeThePlateauMiddle) {
  //                  0  1   2   3   4   5   6   7   8  9
  const int16_t x[] = {0, 10, 20, 30, 30, 30, 25, 40, 0, 0};
  const int16_t y[] = {U, 10, 11, 12, 13, 14, 15, 16, U, U};
  EXPECT_EQ(iXmax_right(x, y, 1, 3), 4);  // 30 at 3..5, stops before 6 (5 below)
  EXPECT_EQ(iXmax_right(x, y, 1, 5), 7);  // 25 is within 5: walks on to 40
  EXPECT_EQ(iXmax_right(x, y, 7, 5), 7);  // the stroke ends at 7
  EXPECT_EQ(iXmin_right(x, y, 3, 3), 6);  // 30, 30, then 25
  const int16_t x2[] = {0, 50, 40, 30, 30, 30, 40, 0};
  const int16_t y2[] = {U, 10, 11, 12, 13, 14, 15, U};
  EXPECT_EQ(iXmin_right(x2, y2, 1, 5), 4);  // the plateau 3..5 gives its middle
  EXPECT_EQ(iXmin_right(x, y, 5, 1), 6);
  EXPECT_EQ(iXYweighted_max_right(x, y, 1, 3, 1, 0), 3);  // no plateau step
  EXPECT_EQ(iXYweighted_max_right(x, y, 1, 100, 0, 1), 7);
}

TEST(SlantCosine, AgainstTheSlantVector) {
  const int16_t x[] = {0, 100, 200, 100};
  const int16_t y[] = {0, 0, 0, 100};
  EXPECT_EQ(cos_normalslope(0, 1, 0, x, y), 100);
  EXPECT_EQ(cos_normalslope(1, 0, 0, x, y), -100);
  EXPECT_EQ(cos_normalslope(0, 3, 100, x, y), 100);
  EXPECT_EQ(cos_normalslope(1, 3, 0, x, y), 0);
}

TEST(CurvatureNonQuadratic, SignsLimitsAndClosedPieces) {
  // A half square: (0,0) (0,10) (10,10) (10,0): clockwise on the screen.
  const int16_t x[] = {0, 0, 10, 10, 0, 0};
  const int16_t y[] = {0, 10, 10, 0, 0, U};
  EXPECT_EQ(CurvNonQuadr(x, y, 1, 1), 0);
  EXPECT_EQ(CurvNonQuadr(x, y, 0, 5), 0);  // a pen lift inside: area undefined
  long half = CurvNonQuadr(x, y, 0, 3);
  EXPECT_EQ(std::abs(half), 100);
  long back = CurvNonQuadr(x, y, 3, 4);
  EXPECT_EQ(back, 0);
  // Closed (start point equal to end point) with an area: plus or minus 1000.
  EXPECT_EQ(std::abs(CurvNonQuadr(x, y, 0, 4)), 1000);
  EXPECT_EQ(CurvNonQuadr(x, y, 0, 4) > 0, half > 0);
}

TEST(Skippers, PassAnglesSideExtremaAndSlashArcs) {
  SPEC_TYPE e[6]{};
  const uint8_t codes[] = {2, 14, 40, 39, 17, 8};
  for (int i = 0; i < 6; ++i) {
    e[i].code = codes[i];
    e[i].next = i < 5 ? &e[i + 1] : nullptr;
    e[i].prev = i > 0 ? &e[i - 1] : nullptr;
  }
  EXPECT_EQ(SkipAnglesAfter(&e[0]), &e[3]);
  EXPECT_EQ(SkipAnglesAndHMoves(&e[0]), &e[5]);
  EXPECT_EQ(SkipAnglesBefore(&e[5]), &e[3]);
  EXPECT_EQ(SkipAnglesBefore(&e[2]), &e[0]);
  EXPECT_EQ(SkipAnglesBefore(&e[0]), nullptr);
  EXPECT_EQ(SkipAnglesAfter(&e[5]), nullptr);
  EXPECT_EQ(SkipAnglesAfter(nullptr), nullptr);
  EXPECT_EQ(SkipAnglesBefore(nullptr), nullptr);
  EXPECT_EQ(SkipAnglesAndHMoves(nullptr), nullptr);
}

}  // namespace LateGeometryTest
