// Stroke joining and forced boundaries: interval overlap by its five cases, the closest point pair,
// the crossing and away-from-the-tails tests, the approaches to several strokes before, and the
// joining and boundary decisions of SegmentStroke on small scenes (a cross-bar over an upright,
// strokes meeting at their ends, a dot's doubled allowance, a stroke below its neighbour).
#include <gtest/gtest.h>

#include <vector>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace print_stroke_joining_test {
namespace {

constexpr Fixed kOne = kFixedOne;

Fixed F(double v) {
  return static_cast<Fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}

// A stroke through the given points (whole or fractional units), its data set as the word
// recognizer sets it.
TesStroke* Poly(std::vector<std::pair<double, double>> points, short index = 0) {
  std::vector<FPoint> fp;
  for (auto [x, y] : points)
    fp.push_back(FPoint{F(x), F(y)});
  TesStroke* s = StrokeCreate(static_cast<int16_t>(fp.size()), fp.data());
  SegmentStrokeData(s, 0, index, 0);
  return s;
}

// A straight stroke of count points from (x0, y0) to (x1, y1).
TesStroke* Line(double x0, double y0, double x1, double y1, int count, short index = 0) {
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < count; ++k) {
    const double t = count > 1 ? static_cast<double>(k) / (count - 1) : 0.0;
    points.emplace_back(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
  }
  return Poly(points, index);
}

class PrintStrokeJoining : public testing::Test {
 protected:
  void SetUp() override { CharInitialize(0); }
  void TearDown() override {
    for (TesStroke* s : fStrokes)
      StrokeDestroy(s);
    RSfRcl();
  }
  TesStroke* Keep(TesStroke* s) {
    fStrokes.push_back(s);
    return s;
  }
  std::vector<TesStroke*> fStrokes;
};

TEST_F(PrintStrokeJoining, OverlapOfIntervalsByItsFiveCases) {
  struct Case {
    const char* what;
    double a0, a1, b0, b1;
    Fixed expected;
  };
  const Case cases[] = {
      {"same extent", 2, 6, 2, 6, kOne},
      {"inside one twice its length", 0, 3, 1, 2, 49152},
      {"a inside b", 1, 2, 0, 3, 49152},
      {"touching ends share one unit", 0, 2, 2, 4, 21845},
      {"apart", 0, 2, 3, 5, 0},
      {"b starts before a and ends inside", 2, 6, 0, 3, 29491},  // (2/4 + 2/5) / 2
      {"b starts inside a and ends after", 0, 3, 2, 6, 29491},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SegmentOverlapAr(F(c.a0), F(c.a1), F(c.b0), F(c.b1)), c.expected);
  }
  FRect a{F(0), F(5), F(3), F(9)};
  FRect b{F(1), F(-4), F(2), F(0)};
  EXPECT_EQ(SegmentOverlap(&a, &b), 49152);  // only the horizontal extents count
}

TEST_F(PrintStrokeJoining, ClosestApproachKeepsTheFirstOfEqualSumsAndStopsAtZero) {
  TesStroke* earlier = Keep(Poly({{0, 0}, {10, 0}, {20, 0}}));
  TesStroke* later = Keep(Poly({{13, 4}, {7, 4}, {10, 3}}));
  SegmentDistance d{};
  SegmentStrokeMinDistance(earlier, later, &d);
  // Sums: (13,4)-(10,0) 7, (7,4)-(10,0) 7, (10,3)-(10,0) 3: the strictly smaller one wins.
  EXPECT_EQ(d.later_point, 2);
  EXPECT_EQ(d.earlier_point, 1);
  EXPECT_EQ(d.dist, F(3));
  EXPECT_EQ(d.dx, 0);
  EXPECT_EQ(d.dy, F(3));
  EXPECT_EQ(d.later, later);
  EXPECT_EQ(d.earlier, earlier);
  EXPECT_EQ(d.has_dot, 0);

  TesStroke* ties = Keep(Poly({{13, 4}, {7, 4}}));
  SegmentStrokeMinDistance(earlier, ties, &d);
  EXPECT_EQ(d.later_point, 0);  // 7 then 7: the first pair stays
  EXPECT_EQ(d.earlier_point, 1);
  EXPECT_EQ(d.dist, F(5));
  EXPECT_EQ(d.dx, F(3));
  EXPECT_EQ(d.dy, F(4));

  TesStroke* touching = Keep(Poly({{30, 30}, {20, 0}, {10, 0}}));
  SegmentStrokeMinDistance(earlier, touching, &d);
  EXPECT_EQ(d.later_point, 1);
  EXPECT_EQ(d.earlier_point, 2);
  EXPECT_EQ(d.dist, 0);

  TesStroke* dot = Keep(Poly({{40, 0}}));
  SegmentStrokeMinDistance(earlier, dot, &d);
  EXPECT_EQ(d.has_dot, 1);
  EXPECT_EQ(d.dist, F(20));
}

TEST_F(PrintStrokeJoining, CrossingAndLinkingLookAtWhereTheClosestPointsLie) {
  // Eleven points: the ends are the first and last three (floor(0.3 x 11) = 3; [3, 8] is the middle).
  TesStroke* earlier = Keep(Line(0, 0, 10, 0, 11));
  TesStroke* later = Keep(Line(0, 1, 10, 1, 11));
  struct Case {
    int later_point, earlier_point;
    double dist;
    long crossed, linked;
  };
  const Case cases[] = {
      {5, 5, 1, 1, 1}, {3, 8, 1, 1, 1},  {2, 5, 1, 0, 1},   {9, 0, 1, 0, 0},
      {5, 0, 1, 0, 1}, {0, 10, 1, 0, 0}, {5, 5, 3.0, 1, 1}, {5, 5, 3.0001, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.later_point << " " << c.earlier_point << " " << c.dist);
    SegmentDistance d{F(c.dist),
                      0,
                      F(c.dist),
                      later,
                      earlier,
                      static_cast<int16_t>(c.later_point),
                      static_cast<int16_t>(c.earlier_point),
                      0};
    EXPECT_EQ(SegmentCrossed(&d), c.crossed);
    EXPECT_EQ(SegmentNonTailLinked(&d), c.linked);
  }
  TesStroke* empty = Keep(StrokeNew());
  SegmentDistance d{0, 0, 0, empty, earlier, 0, 5, 0};
  EXPECT_EQ(SegmentCrossed(&d), 0);
  EXPECT_EQ(SegmentNonTailLinked(&d), 0);
}

TEST_F(PrintStrokeJoining, ApproachesReachBackThreeStrokesAndToAFollowingStrokeFurtherLeft) {
  TesStroke* strokes[] = {Keep(Line(0, 0, 0, 10, 3)), Keep(Line(20, 0, 20, 10, 3)),
                          Keep(Line(25, 0, 25, 10, 3)), Keep(Line(40, 0, 40, 10, 3)),
                          Keep(Line(30, 0, 30, 10, 3))};
  SegmentDistance best{};
  SegmentDistance first{};
  // Stroke 3: its neighbour 2 is 15 away, stroke 4 starts further left and is 5 from stroke 2.
  SegmentMultiStrokeMinDistance(3, strokes, F(8), 5, &best, &first);
  EXPECT_EQ(first.dist, F(15));
  EXPECT_EQ(best.dist, F(5));
  EXPECT_EQ(best.later, strokes[4]);
  EXPECT_EQ(best.earlier, strokes[2]);
  EXPECT_EQ(SegmentMultiStrokeMinDistBoundX(3, strokes, F(8), 5), F(5));
  // Stroke 2 reaches back to stroke 0 and 1: its nearest is stroke 1.
  SegmentMultiStrokeMinDistance(2, strokes, F(8), 5, &best, &first);
  EXPECT_EQ(best.dist, F(5));
  EXPECT_EQ(SegmentMultiStrokeMinDistBoundX(2, strokes, F(8), 5), F(5));
  for (short i : {0, 5}) {
    SegmentMultiStrokeMinDistance(i, strokes, F(8), 5, &best, &first);
    EXPECT_EQ(best.dist, F(9));
    EXPECT_EQ(first.dx, F(9));
    EXPECT_EQ(best.later, nullptr);
    EXPECT_EQ(SegmentMultiStrokeMinDistBoundX(i, strokes, F(8), 5), F(9));
  }
}

struct StrokeCase {
  const char* what;
  std::vector<std::pair<double, double>> previous;
  std::vector<std::pair<double, double>> stroke;
  uint16_t join_type;           // of the stroke
  uint16_t previous_join_type;  // after the decision
  bool boundary;
};

std::vector<std::pair<double, double>> Points(double x0, double y0, double x1, double y1, int count) {
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / (count - 1);
    points.emplace_back(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
  }
  return points;
}

TEST_F(PrintStrokeJoining, StrokesJoinWhenTheyOverlapAndMeetAndElseMayGetABoundary) {
  const Fixed gapLimit = F(8);
  const Fixed joinLimit = F(2);
  const StrokeCase cases[] = {
      // Strokes are kept above the dot size. An upright x = 5 and a bar of extent [4, 6]: overlap (1/3 + 1) /
      // 2, between 0.65 and 0.675.
      {"cross-bar over an upright", Points(5, 0, 5, 20, 21), Points(4, 5, 6, 15, 9), 3, 1, false},
      {"the same strokes meeting at their ends", Points(5, 0, 5, 20, 21), Points(5, 20, 7, 30, 9), 0, 0,
       false},
      {"meeting at their ends, overlap above 0.7", Points(5, 0, 5, 20, 21), Points(5, 20, 5.5, 30, 9), 3, 1,
       false},
      {"a bar from the middle, overlap 0.7 itself", Points(5, 0, 5, 20, 21), Points(5, 10, 6.5, 20, 9), 3, 1,
       false},
      {"a bar from the middle, overlap 2/3", Points(5, 0, 5, 20, 21), Points(5, 10, 7, 20, 9), 0, 0, false},
      {"overlapping but too far apart", Points(5, 0, 5, 20, 21), Points(4, 30, 6, 40, 9), 0, 0, false},
      {"a stroke beside, the gap below the limit", Points(0, 0, 0, 10, 11), Points(6, 0, 6, 10, 11), 0, 0,
       false},
      {"a stroke beside, the gap above the limit", Points(0, 0, 0, 10, 11), Points(9, 0, 9, 10, 11), 0, 0,
       true},
      {"a dot beside, the gap above the limit", Points(0, 0, 0, 10, 11), {{9, 5}}, 0, 0, false},
      {"a dot beside, the gap above twice the limit", Points(0, 0, 0, 10, 11), {{17, 5}}, 0, 0, true},
      // The previous stroke's right end is high up, its nearest ink far to the left of the stroke.
      {"apart sideways by distance", {{0, 0}, {2, 0}, {10, -20}}, Points(12, 0, 14, 10, 3), 0, 0, true},
      {"apart below by distance", {{0, 0}, {2, 0}, {10, -20}}, Points(3, 30, 5, 40, 3), 0, 0, false},
  };
  for (const StrokeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TesStroke* strokes[] = {Keep(Poly(c.previous, 0)), Keep(Poly(c.stroke, 1))};
    short breaks[2];
    short nbreaks = 0;
    SegmentStroke(0, 2, strokes, gapLimit, joinLimit, 0, breaks, &nbreaks);
    SegmentStroke(1, 2, strokes, gapLimit, joinLimit, 0, breaks, &nbreaks);
    EXPECT_EQ(strokes[1]->join_type, c.join_type);
    EXPECT_EQ(strokes[0]->join_type, c.previous_join_type);
    EXPECT_EQ(strokes[1]->overlap, SegmentOverlap(&strokes[0]->bounds, &strokes[1]->bounds));
    EXPECT_EQ(strokes[0]->overlap, 0);
    EXPECT_EQ(nbreaks, c.boundary ? 1 : 0);
    if (c.boundary) {
      EXPECT_EQ(breaks[0], 1);
    }
    // In simple mode nothing joins and no boundary is forced.
    nbreaks = 0;
    SegmentStroke(1, 2, strokes, gapLimit, joinLimit, 1, breaks, &nbreaks);
    EXPECT_EQ(strokes[1]->join_type, 0);
    EXPECT_EQ(nbreaks, 0);
  }
}

TEST_F(PrintStrokeJoining, AGroupGrowsFirstInsideLast) {
  // Three crossing strokes in one box: the second and third join the group the first begins.
  TesStroke* strokes[] = {Keep(Line(10, 0, 20, 20, 11, 0)), Keep(Line(20, 0, 10, 20, 11, 1)),
                          Keep(Line(10, 10, 20, 10, 11, 2)), Keep(Line(40, 0, 40, 20, 11, 3))};
  short breaks[4];
  short nbreaks = 0;
  for (short i = 0; i < 4; ++i)
    SegmentStroke(i, 4, strokes, F(9.925), F(2.385), 0, breaks, &nbreaks);
  EXPECT_EQ(strokes[0]->join_type, 1);
  EXPECT_EQ(strokes[1]->join_type, 2);
  EXPECT_EQ(strokes[2]->join_type, 3);
  EXPECT_EQ(strokes[3]->join_type, 0);
  ASSERT_EQ(nbreaks, 1);  // 20 units apart
  EXPECT_EQ(breaks[0], 3);
}

}  // namespace
}  // namespace print_stroke_joining_test
