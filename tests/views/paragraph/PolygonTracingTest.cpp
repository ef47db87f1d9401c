// Tracing along shapes: the circle table, segment parameters and hit ratios against double-precision
// geometry, the interval list against a model of interval sets, traces along random polylines (with
// jitter they select the traced run, straying they select nothing), snapping, and merging a traced
// stretch with the current hilite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "views/paragraph/PolygonTracing.h"

namespace polygon_tracing_test {
namespace {

constexpr long kOpenKind = 5;
constexpr long kClosedKind = 4;

Point Pt(long h, long v) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

struct DPoint {
  double h;
  double v;
};

// The point of the outline at a position (index + fraction).
DPoint PointAt(const std::vector<Point>& points, long position) {
  long i = position >> 16;
  double f = (position & 0xFFFF) / 65536.0;
  if (i >= static_cast<long>(points.size()) - 1)
    return DPoint{double(points.back().h), double(points.back().v)};
  return DPoint{points[i].h + (points[i + 1].h - points[i].h) * f,
                points[i].v + (points[i + 1].v - points[i].v) * f};
}

double Distance(DPoint a, DPoint b) {
  return std::hypot(a.h - b.h, a.v - b.v);
}

// A random polyline whose segments are 30 to 80 pixels long and turn by at most 80 degrees.
std::vector<Point> RandomPolyline(std::mt19937& random, int segments) {
  std::uniform_real_distribution<double> length(30, 80), turn(-1.4, 1.4), angle(0, 6.283);
  std::vector<Point> points;
  double h = 200, v = 200, a = angle(random);
  points.push_back(Pt(std::lround(h), std::lround(v)));
  for (int s = 0; s < segments; ++s) {
    a += turn(random);
    double l = length(random);
    h += l * std::cos(a);
    v += l * std::sin(a);
    points.push_back(Pt(std::lround(h), std::lround(v)));
  }
  return points;
}

// A trace along the outline from one distance to another (in pixels along it), every 2 pixels, moved
// sideways by a smooth wobble of the given amplitude plus a constant offset.
std::vector<Point> TraceAlong(const std::vector<Point>& points, double from, double to, double wobble,
                              double offset, double phase) {
  std::vector<Point> trace;
  std::vector<double> cumulative{0};
  for (size_t i = 1; i < points.size(); ++i)
    cumulative.push_back(cumulative.back() +
                         std::hypot(points[i].h - points[i - 1].h, points[i].v - points[i - 1].v));
  for (double s = from; s <= to + 1e-9; s += 2) {
    size_t i = 1;
    while (i + 1 < points.size() && cumulative[i] < s)
      ++i;
    double l = cumulative[i] - cumulative[i - 1];
    double f = l > 0 ? (s - cumulative[i - 1]) / l : 0;
    double dh = points[i].h - points[i - 1].h, dv = points[i].v - points[i - 1].v;
    double nh = l > 0 ? -dv / l : 0, nv = l > 0 ? dh / l : 1;
    double side = wobble * std::sin(s / 9.0 + phase) + offset;
    trace.push_back(Pt(std::lround(points[i - 1].h + dh * f + nh * side),
                       std::lround(points[i - 1].v + dv * f + nv * side)));
  }
  return trace;
}

double OutlineLength(const std::vector<Point>& points) {
  double total = 0;
  for (size_t i = 1; i < points.size(); ++i)
    total += std::hypot(points[i].h - points[i - 1].h, points[i].v - points[i - 1].v);
  return total;
}

TEST(PolygonTracingTest, TheCircleTable) {
  for (int i = 0; i <= 16; ++i) {
    double x = i / 16.0;
    EXPECT_EQ(kHiliteTracedCurve[i], static_cast<Fixed>(std::floor(65536 * std::sqrt(1 - x * x)))) << i;
  }
}

TEST(PolygonTracingTest, SegmentParametersOfPointsLinesAndSlants) {
  SegParams p;
  TPolygonView::CalcSegParameters(Pt(5, 7), Pt(5, 7), &p);
  EXPECT_EQ(p.L, kFixedOne);
  EXPECT_EQ(p.nh, 0);
  EXPECT_EQ(p.nv, kFixedOne);
  EXPECT_EQ(p.c, 7 * kFixedOne);
  TPolygonView::CalcSegParameters(Pt(5, 7), Pt(5, 2), &p);  // upwards
  EXPECT_EQ(p.L, 5 * kFixedOne);
  EXPECT_EQ(p.nh, kFixedOne);
  EXPECT_EQ(p.nv, 0);
  TPolygonView::CalcSegParameters(Pt(9, 7), Pt(1, 7), &p);  // leftwards
  EXPECT_EQ(p.L, 8 * kFixedOne);
  EXPECT_EQ(p.nv, -kFixedOne);
  EXPECT_EQ(p.box.left, 1);
  EXPECT_EQ(p.slopBox.left, 1 - 6);
  EXPECT_EQ(p.slopBox.bottom, 7 + 6);
  std::mt19937 random(5);
  std::uniform_int_distribution<int> coordinate(-400, 400);
  for (int round = 0; round < 500; ++round) {
    Point a = Pt(coordinate(random), coordinate(random));
    Point b = Pt(coordinate(random), coordinate(random));
    TPolygonView::CalcSegParameters(a, b, &p);
    double l = std::hypot(b.h - a.h, b.v - a.v);
    if (l == 0) continue;
    EXPECT_NEAR(p.L / 65536.0, l, 0.01 + l * 5e-4) << round;
    EXPECT_NEAR(p.nh / 65536.0, -(b.v - a.v) / l, 1e-3) << round;
    EXPECT_NEAR(p.nv / 65536.0, (b.h - a.h) / l, 1e-3) << round;
  }
}

TEST(PolygonTracingTest, HitRatiosAgreeWithDoubleGeometry) {
  SegParams p;
  TPolygonView::CalcSegParameters(Pt(10, 10), Pt(20, 10), &p);
  long distance = -1;
  EXPECT_EQ(TPolygonView::SegHitRatio(Pt(15, 10), p, &distance), 32768);
  EXPECT_EQ(distance, 0);
  EXPECT_EQ(TPolygonView::SegHitRatio(Pt(15, 17), p, &distance), kSegMiss);
  EXPECT_EQ(distance, 7 * kFixedOne);
  EXPECT_EQ(TPolygonView::SegHitRatio(Pt(9, 11), p, nullptr), 0);
  EXPECT_EQ(TPolygonView::SegHitRatio(Pt(25, 14), p, nullptr), kSegMiss);  // beyond b by more than the slop
  EXPECT_EQ(TPolygonView::SegHitRatio(Pt(22, 10), p, nullptr), kFixedOne);

  std::mt19937 random(11);
  std::uniform_int_distribution<int> coordinate(0, 300);
  int inside = 0, outside = 0;
  for (int round = 0; round < 4000; ++round) {
    Point a = Pt(coordinate(random), coordinate(random));
    Point b = Pt(coordinate(random), coordinate(random));
    double l = std::hypot(b.h - a.h, b.v - a.v);
    if (l < 3) continue;
    TPolygonView::CalcSegParameters(a, b, &p);
    std::uniform_real_distribution<double> along(-10, l + 10), side(-10, 10);
    double t = along(random), d = side(random);
    double uh = (b.h - a.h) / l, uv = (b.v - a.v) / l;
    Point q = Pt(std::lround(a.h + uh * t - uv * d), std::lround(a.v + uv * t + uh * d));
    // The exact distance along and from the line of the rounded point.
    double qt = (q.h - a.h) * uh + (q.v - a.v) * uv;
    double qd = -(q.h - a.h) * uv + (q.v - a.v) * uh;
    long got = TPolygonView::SegHitRatio(q, p, &distance);
    if (std::fabs(qd) < 5.9 && qt > 0.6 && qt < l - 0.6) {
      ++inside;
      ASSERT_NE(got, kSegMiss) << round;
      EXPECT_NEAR(got / 65536.0, qt / l, 0.003) << round;
      EXPECT_NEAR(distance / 65536.0, std::fabs(qd), 0.02) << round;
    } else if (std::fabs(qd) > 6.1 || qt < -6.1 || qt > l + 6.1) {
      ++outside;
      EXPECT_EQ(got, kSegMiss) << round;
    }
  }
  EXPECT_GT(inside, 1000);
  EXPECT_GT(outside, 1000);
}

TEST(PolygonTracingTest, IntervalsJoinWhatTheyTouch) {
  long list[12] = {10, 20};
  long count = 1;
  TPolygonView::AddInterval(30, 20, list, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0], 10);
  EXPECT_EQ(list[1], 30);
  list[1] = 20;
  TPolygonView::AddInterval(25, 30, list, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ((std::vector<long>(list, list + 4)), (std::vector<long>{10, 20, 25, 30}));
  TPolygonView::AddInterval(7, 7, list, &count);  // empty
  EXPECT_EQ(count, 2);
  for (long k = 0; k < 4; ++k)
    TPolygonView::AddInterval(100 + 10 * k, 105 + 10 * k, list, &count);
  EXPECT_EQ(count, 6);
  TPolygonView::AddInterval(500, 510, list, &count);  // a seventh apart is not taken
  EXPECT_EQ(count, 6);
  TPolygonView::AddInterval(12, 108, list, &count);  // absorbs the first three
  ASSERT_EQ(count, 4);
  EXPECT_EQ((std::vector<long>(list, list + 4)), (std::vector<long>{10, 108, 110, 115}));
}

TEST(PolygonTracingTest, IntervalsFollowAModelOfIntervalSets) {
  std::mt19937 random(17);
  std::uniform_int_distribution<long> value(0, 60);
  for (int round = 0; round < 3000; ++round) {
    long list[12] = {};
    long count = 0;
    std::vector<std::pair<long, long>> model;
    for (int step = 0; step < 12; ++step) {
      long x = value(random), y = value(random);
      long lo = std::min(x, y), hi = std::max(x, y);
      TPolygonView::AddInterval(x, y, list, &count);
      if (lo != hi) {
        // The model: the union, where touching intervals join; a new one apart from all is dropped
        // when six are held.
        bool touches = false;
        for (auto& m : model)
          touches = touches || (hi >= m.first && lo <= m.second);
        if (touches || model.size() < 6) {
          std::vector<std::pair<long, long>> next;
          long nlo = lo, nhi = hi;
          for (auto& m : model) {
            if (hi >= m.first && lo <= m.second) {
              nlo = std::min(nlo, m.first);
              nhi = std::max(nhi, m.second);
            } else {
              next.push_back(m);
            }
          }
          next.push_back({nlo, nhi});
          std::sort(next.begin(), next.end());
          model = next;
        }
      }
      ASSERT_EQ(count, static_cast<long>(model.size())) << round << " " << step;
      for (size_t k = 0; k < model.size(); ++k) {
        ASSERT_EQ(list[2 * k], model[k].first) << round << " " << step;
        ASSERT_EQ(list[2 * k + 1], model[k].second) << round << " " << step;
      }
    }
  }
}

TEST(PolygonTracingTest, JitteredTracesAlongRandomPolylinesSelectTheTracedRun) {
  std::mt19937 random(23);
  int found = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<Point> points = RandomPolyline(random, 2 + static_cast<int>(random() % 5));
    double total = OutlineLength(points);
    std::uniform_real_distribution<double> part(0, 1);
    double from = total * 0.4 * part(random);
    double to = std::min(total, from + 20 + (total - from - 20) * part(random));
    if (to - from < 20) continue;
    // Up to 6 pixels off the outline once rounded to whole pixels.
    double wobble = 5.29 * part(random);
    std::vector<Point> trace = TraceAlong(points, from, to, wobble, 0, 6.283 * part(random));
    bool backwards = random() % 2 == 0;
    if (backwards) std::reverse(trace.begin(), trace.end());
    long start = 0, end = 0;
    bool traced = FindTracedStretch(points.data(), static_cast<long>(points.size()), kOpenKind, trace.data(),
                                    static_cast<long>(trace.size()), Pt(0, 0), &start, &end);
    ASSERT_TRUE(traced) << round << " wobble " << wobble << " backwards " << backwards;
    ++found;
    ASSERT_LE(start, end) << round;
    DPoint a = PointAt(points, start), b = PointAt(points, end);
    DPoint first{double(trace.front().h), double(trace.front().v)};
    DPoint last{double(trace.back().h), double(trace.back().v)};
    if (backwards) std::swap(first, last);
    EXPECT_LT(Distance(a, first), 10.0) << round;
    EXPECT_LT(Distance(b, last), 10.0) << round;
  }
  EXPECT_GT(found, 300);
}

TEST(PolygonTracingTest, TracesThatStrayTwelvePixelsSelectNothing) {
  std::mt19937 random(29);
  for (int round = 0; round < 100; ++round) {
    std::vector<Point> points = RandomPolyline(random, 3);
    double total = OutlineLength(points);
    // Alongside at 13 pixels.
    std::vector<Point> trace = TraceAlong(points, 0, total, 0, round % 2 == 0 ? 13 : -13, 0);
    long start = 0, end = 0;
    EXPECT_FALSE(FindTracedStretch(points.data(), static_cast<long>(points.size()), kOpenKind, trace.data(),
                                   static_cast<long>(trace.size()), Pt(0, 0), &start, &end))
        << round;
  }
  // Along a line, then a detour of 20 pixels out and back, then along again.
  std::vector<Point> line{Pt(0, 100), Pt(200, 100)};
  std::vector<Point> trace;
  for (int h = 10; h <= 60; h += 2)
    trace.push_back(Pt(h, 100));
  for (int v = 100; v >= 80; v -= 2)
    trace.push_back(Pt(60, v));
  for (int h = 60; h <= 80; h += 2)
    trace.push_back(Pt(h, 80));
  for (int v = 80; v <= 100; v += 2)
    trace.push_back(Pt(80, v));
  for (int h = 80; h <= 150; h += 2)
    trace.push_back(Pt(h, 100));
  long start = 0, end = 0;
  EXPECT_FALSE(FindTracedStretch(line.data(), 2, kOpenKind, trace.data(), static_cast<long>(trace.size()),
                                 Pt(0, 0), &start, &end));
  // A trace of under 8 pixels.
  std::vector<Point> shortTrace{Pt(10, 100), Pt(13, 100), Pt(16, 100)};
  EXPECT_FALSE(FindTracedStretch(line.data(), 2, kOpenKind, shortTrace.data(), 3, Pt(0, 0), &start, &end));
  // The same trace given in the view's coordinates, moved by the offset.
  std::vector<Point> moved;
  for (int h = 10; h <= 150; h += 3)
    moved.push_back(Pt(h - 40, 100 - 50));
  ASSERT_TRUE(FindTracedStretch(line.data(), 2, kOpenKind, moved.data(), static_cast<long>(moved.size()),
                                Pt(40, 50), &start, &end));
  EXPECT_NEAR(start / 65536.0, 10 / 200.0, 0.03);
  EXPECT_NEAR(end / 65536.0, 148 / 200.0, 0.03);
}

TEST(PolygonTracingTest, ATraceAroundAClosedShapeSelectsItWhole) {
  std::vector<Point> square{Pt(50, 50), Pt(150, 50), Pt(150, 150), Pt(50, 150), Pt(50, 50)};
  std::vector<Point> trace = TraceAlong(square, 20, OutlineLength(square), 3, 0, 1);
  std::vector<Point> again = TraceAlong(square, 2, 40, 3, 0, 1);
  trace.insert(trace.end(), again.begin(), again.end());
  long start = 0, end = 0;
  ASSERT_TRUE(FindTracedStretch(square.data(), 5, kClosedKind, trace.data(), static_cast<long>(trace.size()),
                                Pt(0, 0), &start, &end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 4 * kFixedOne);
  // The same through a shape block of the kind, the count and the points, from vertex 0 forwards.
  std::vector<uint16_t> block(2 + 2 * square.size());
  block[0] = kClosedKind;
  block[1] = static_cast<uint16_t>(square.size());
  std::memcpy(block.data() + 2, square.data(), square.size() * sizeof(Point));
  const auto* shape = reinterpret_cast<const PolygonShape*>(block.data());
  ASSERT_TRUE(TPolygonView::HiliteTracedFrom(shape, 0, 1, trace.data(), static_cast<long>(trace.size()),
                                             Pt(0, 0), &start, &end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 4 * kFixedOne);
  EXPECT_FALSE(TPolygonView::HiliteTracedFrom(shape, 2, 1, trace.data(), static_cast<long>(trace.size()),
                                              Pt(0, 0), &start, &end));
  // Part way round, across the closing point, it wraps: the start lies beyond the end.
  std::vector<Point> across = TraceAlong(square, 300, 400, 0, 0, 0);
  for (double s = 0; s <= 50; s += 2)
    across.push_back(Pt(50 + std::lround(s), 50));
  ASSERT_TRUE(FindTracedStretch(square.data(), 5, kClosedKind, across.data(),
                                static_cast<long>(across.size()), Pt(0, 0), &start, &end));
  EXPECT_NEAR(start / 65536.0, 3.0, 0.05);
  EXPECT_NEAR(end / 65536.0, 0.5, 0.05);
}

TEST(PolygonTracingTest, TracedEndsSnapToVerticesMidpointsAndHiliteEnds) {
  std::vector<Point> points{Pt(0, 0), Pt(100, 0), Pt(110, 0)};
  struct Case {
    long position;
    long hiliteStart;
    long snapped;
  } cases[] = {
      {3277, kNoPosition, 0},                       // 5 pixels from vertex 0: onto it
      {655, kNoPosition, 0},                        // 1/100: under a pixel, onto the vertex
      {5243, kNoPosition, 5243},                    // 8 pixels: stays
      {65536 + 34079, kNoPosition, 65536 + 32768},  // 0.52 of 10 pixels: the midpoint
      {65536 + 40000, kNoPosition, 65536 + 40000},  // too far from the midpoint
      {64880, kNoPosition, 65536},                  // under a pixel from vertex 1
      {20000, 20300, 20300},                        // a hilite end a fraction of a pixel away
      {0, kNoPosition, 0},                          // on a vertex: nothing to do
  };
  for (const Case& c : cases) {
    long position = c.position;
    SearchForSnapAmong(points.data(), 3, 0, 0, c.hiliteStart, kNoPosition, nullptr, 0, &position);
    EXPECT_EQ(position, c.snapped) << c.position;
  }
  // A crossing with another shape's straight edge, within the slop.
  std::vector<Point> edge{Pt(40, -20), Pt(40, 20)};
  SnapEdges edges{edge.data(), 2};
  long position = 27000;  // about 41.2 pixels along
  SearchForSnapAmong(points.data(), 3, 0, 0, kNoPosition, kNoPosition, &edges, 1, &position);
  EXPECT_NEAR(position / 65536.0, 0.40, 0.002);
  // The view's corner moves the shape into screen coordinates.
  position = 27000;
  SearchForSnapAmong(points.data(), 3, 0, 100, kNoPosition, kNoPosition, &edges, 1, &position);
  EXPECT_EQ(position, 27000);
  std::vector<Point> farEdge{Pt(60, -20), Pt(60, 20)};
  SnapEdges far{farEdge.data(), 2};
  position = 27000;
  SearchForSnapAmong(points.data(), 3, 0, 0, kNoPosition, kNoPosition, &far, 1, &position);
  EXPECT_EQ(position, 27000);
  TPolygonView::SearchForSnap(points.data(), 0, 0, kNoPosition, kNoPosition, nullptr, &position);
  EXPECT_EQ(position, 27000);
}

TEST(PolygonTracingTest, TracedStretchesMergeWithTheHilite) {
  long from = 0, to = 0;
  // No hilite: the stretch.
  ASSERT_TRUE(MergeTracedStretch(65536, 131072 + 100, kNoPosition, kNoPosition, 5, false, &from, &to));
  EXPECT_EQ(from, 65536);
  EXPECT_EQ(to, 131072 + 100);
  // A hilite that overlaps joins it.
  ASSERT_TRUE(MergeTracedStretch(65536, 131072, 100000, 200000, 5, false, &from, &to));
  EXPECT_EQ(from, 65536);
  EXPECT_EQ(to, 200000);
  // A hilite apart from it is left out.
  ASSERT_TRUE(MergeTracedStretch(65536, 80000, 150000, 200000, 5, false, &from, &to));
  EXPECT_EQ(to, 80000);
  // A wrapping hilite on an open shape leaves two stretches apart: nothing made.
  EXPECT_FALSE(MergeTracedStretch(100000, 120000, 110000, 30000, 5, false, &from, &to));
  // Backwards on an open shape: nothing; on a closed one it wraps across the closing point.
  EXPECT_FALSE(MergeTracedStretch(200000, 30000, kNoPosition, kNoPosition, 5, false, &from, &to));
  ASSERT_TRUE(MergeTracedStretch(200000, 30000, kNoPosition, kNoPosition, 5, true, &from, &to));
  EXPECT_EQ(from, 200000);
  EXPECT_EQ(to, 30000);
  // A wrapping hilite with a stretch inside it.
  ASSERT_TRUE(MergeTracedStretch(230000, 250000, 200000, 30000, 5, true, &from, &to));
  EXPECT_EQ(from, 200000);
  EXPECT_EQ(to, 30000);
}

}  // namespace
}  // namespace polygon_tracing_test
