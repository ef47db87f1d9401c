// Stroke fragmentation: the small rules (good directions, horizontal strokes, lengths and break
// points, runs, cusps, the X projection), then whole strokes: letters joined by rightward ligatures
// are cut inside the ligatures with ink enough on each side, a connection drawn over covered ink is
// not cut, short and empty strokes are left whole, and the fragments joined again give the stroke.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintFragments.h"
#include "recognition/shapes-print/PrintLists.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace print_fragments_test {
namespace {

Fixed F(double v) {
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

using Points = std::vector<std::pair<double, double>>;

TesStroke* Stroke(const Points& points) {
  std::vector<FPoint> fp;
  for (auto [x, y] : points)
    fp.push_back(FPoint{F(x), F(y)});
  return StrokeCreate(static_cast<int16_t>(fp.size()), fp.empty() ? nullptr : fp.data());
}

// Statistics whose unit length is 10.
std::vector<int> Stats(double unit = 10) {
  std::vector<int> stats(kFragmentRunStats, 0);
  stats[20] = F(unit * 0.6);
  stats[21] = F(unit * 0.8);
  return stats;
}

void Append(Points& points, double x0, double y0, double x1, double y1, int steps) {
  for (int k = 1; k <= steps; ++k)
    points.emplace_back(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
}

std::vector<std::pair<long, long>> RunsOf(const List* list) {
  std::vector<std::pair<long, long>> runs;
  for (const ListEntry* e = list->head; e != nullptr; e = e->next) {
    const auto* run = static_cast<const FragmentRun*>(e->item);
    runs.emplace_back(run->first, run->last);
  }
  return runs;
}

class PrintFragments : public testing::Test {
 protected:
  void SetUp() override { CharInitialize(0); }
  void TearDown() override {
    ListZap();
    RSfRcl();
  }
};

TEST_F(PrintFragments, GoodDirectionsAndHorizontalStrokes) {
  struct Direction {
    double dx, dy;
    bool good;
  };
  const Direction directions[] = {{1, 0, true}, {1, 1, true},  {1, 1.01, false}, {0, -1, true},
                                  {0, 0, true}, {0, 1, false}, {-1, -3, false},  {3, -10, true}};
  for (const Direction& d : directions)
    EXPECT_EQ(IsThisRunGood(F(d.dx), F(d.dy)), d.good) << d.dx << " " << d.dy;
  struct Shape {
    double w, h;
    bool horizontal;
  };
  const Shape shapes[] = {{20, 4, true}, {20, 5, false}, {4, 0.5, false}, {4.5, 1, true}, {2, 10, false}};
  for (const Shape& s : shapes) {
    TesStroke* stroke = Stroke({{0, 0}, {s.w, s.h}});
    EXPECT_EQ(StrokeIsHorizontal(stroke), s.horizontal) << s.w << " x " << s.h;
    StrokeDestroy(stroke);
  }
}

TEST_F(PrintFragments, LengthsAndBreakPoints) {
  TesStroke* s = Stroke({{0, 0}, {3, 4}, {3, 5}, {3, 9}, {6, 13}});
  StrokeDelta* deltas = CalcDeltas(s);
  EXPECT_EQ(deltas[0].dx, F(3));
  EXPECT_EQ(deltas[0].dy, F(4));
  EXPECT_EQ(deltas[0].len, F(5));
  EXPECT_EQ(FindFragmentLength(deltas, 0, 4), F(15));
  EXPECT_EQ(FindFragmentLength(deltas, 2, 2), 0);
  // The length reaches the target inside a delta: the nearer end of that delta is taken.
  EXPECT_EQ(FindBreakPoint(deltas, 0, 4, F(7.4)), 2);  // 2.4 of 4 along delta 2
  EXPECT_EQ(FindBreakPoint(deltas, 0, 4, F(6.5)), 2);  // exactly reached at the end of delta 1
  EXPECT_EQ(FindBreakPoint(deltas, 0, 4, F(7.0)), 2);  // 1 of 4 along delta 2
  EXPECT_EQ(FindBreakPoint(deltas, 0, 4, F(8.5)), 3);  // 2.5 of 4 along delta 2
  EXPECT_EQ(FindBreakPoint(deltas, 0, 4, F(40)), 4);   // never reached
  EXPECT_EQ(FindBreakPoint(deltas, 3, 3, F(1)), 3);
  TesFree(deltas);
  TesStroke* one = Stroke({{1, 1}});
  EXPECT_EQ(CalcDeltas(one), nullptr);
  EXPECT_EQ(CalcXProjection(one), nullptr);
  StrokeDestroy(one);
  // A subsection is cut to the stroke's end and marked where it does not reach the stroke's ends.
  TesStroke* middle = StrokeSubsection(s, 1, 2);
  EXPECT_EQ(middle->count, 2);
  EXPECT_EQ(middle->points[0].y, F(4));
  EXPECT_EQ(middle->cut_before, 1);
  EXPECT_EQ(middle->cut_after, 1);
  TesStroke* tail = StrokeSubsection(s, 3, 10);
  EXPECT_EQ(tail->count, 2);
  EXPECT_EQ(tail->cut_before, 1);
  EXPECT_EQ(tail->cut_after, 0);
  StrokeDestroy(middle);
  StrokeDestroy(tail);
  StrokeDestroy(s);
}

TEST_F(PrintFragments, RunsOpenOnTwoGoodDeltasAndCloseOnTwoBad) {
  struct Case {
    const char* steps;  // g: good delta, b: bad delta
    std::vector<std::pair<long, long>> runs;
  };
  const Case cases[] = {
      {"gg", {}},               // a run opens at the second delta at the earliest
      {"ggg", {{0, 3}}},        // still open at the end: it reaches the last point
      {"bggbbg", {{1, 6}}},     // the delta after an opening is not looked at; the last counts as good
      {"ggbgbbbgg", {{0, 4}}},  // closed by two bad deltas: last = the first of them
      {"bgbgbgb", {}},          // never two good in a row
      {"gbbgg", {}},            // the scan stops before the last two deltas could open one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    Points points{{0, 0}};
    double x = 0;
    double y = 0;
    for (const char* p = c.steps; *p != 0; ++p) {
      if (*p == 'g') {
        x += 1;
      } else {
        y += 1;
      }
      points.emplace_back(x, y);
    }
    TesStroke* s = Stroke(points);
    StrokeDelta* deltas = CalcDeltas(s);
    List* list = ListCreate();
    FindGoodRuns(deltas, s->count, list);
    EXPECT_EQ(RunsOf(list), c.runs);
    ListDestroy(list, FSfree);
    TesFree(deltas);
    StrokeDestroy(s);
  }
}

TEST_F(PrintFragments, ACuspSplitsALongRunWhereTheDirectionTurnsBack) {
  RUN[20] = F(6);
  RUN[21] = F(8);  // unit 10: runs shorter than 4 are not split
  // Right and up, then sharply right and down along the chord's other side.
  Points points{{0, 0}};
  Append(points, 0, 0, 4, -8, 4);
  Append(points, 4, -8, 12, -8, 4);
  Append(points, 12, -8, 20, 0, 4);
  Append(points, 20, 0, 24, 0, 4);
  TesStroke* s = Stroke(points);
  StrokeDelta* deltas = CalcDeltas(s);
  List* list = ListCreate();
  auto* run = static_cast<FragmentRun*>(TesAllocate(sizeof(FragmentRun)));
  *run = FragmentRun{0, 16};
  ListAppendEntry(list, run);
  ProcessCusps(list, s, deltas);
  const auto runs = RunsOf(list);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_EQ(runs[0].second, runs[1].first);
  EXPECT_EQ(runs[1].second, 16);
  EXPECT_GE(runs[1].first, 4);
  EXPECT_LE(runs[1].first, 9);
  ListDestroy(list, FSfree);
  // The same run under a unit of 100 is too short to be split.
  RUN[20] = F(60);
  RUN[21] = F(80);
  list = ListCreate();
  run = static_cast<FragmentRun*>(TesAllocate(sizeof(FragmentRun)));
  *run = FragmentRun{0, 16};
  ListAppendEntry(list, run);
  ProcessCusps(list, s, deltas);
  EXPECT_EQ(RunsOf(list), (std::vector<std::pair<long, long>>{{0, 16}}));
  ListDestroy(list, FSfree);
  TesFree(deltas);
  StrokeDestroy(s);
}

TEST_F(PrintFragments, TheXProjectionCountsPassesOverEachColumn) {
  // Right over two units, back left over one, right again over two: columns of 1/8 unit.
  TesStroke* s = Stroke({{0, 0}, {2, 0}, {1, 1}, {3, 1}});
  XProjection* proj = CalcXProjection(s);
  ASSERT_NE(proj, nullptr);
  EXPECT_EQ(proj->origin, 0);
  EXPECT_EQ(proj->ncols, 25);
  std::vector<int> cover(proj->cover, proj->cover + proj->ncols);
  EXPECT_EQ(cover[0], 1);
  EXPECT_EQ(cover[4], 1);
  EXPECT_EQ(cover[12], 3);
  EXPECT_EQ(cover[16], 3);
  EXPECT_EQ(cover[20], 1);
  EXPECT_EQ(cover[24], 1);
  EXPECT_EQ(proj->point_cover[0], 1);
  EXPECT_EQ(proj->point_cover[3], 1);
  XProjectionDestroy(proj);
  XProjectionDestroy(nullptr);
  StrokeDestroy(s);
}

// Letters as down strokes joined by rightward ligatures rising to the next letter's top: the only good
// stretches are the ligatures. Returns the stroke's points and each ligature's point range.
Points Ligatured(std::mt19937& rng, int letters, std::vector<std::pair<long, long>>* ligatures) {
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  Points points{{0, 0}};
  double x = 0;
  for (int l = 0; l < letters; ++l) {
    const double height = uni(8, 20);
    Append(points, x, 0, x + uni(-0.5, 0), height, 4 + static_cast<int>(rng() % 8));
    if (l + 1 == letters) break;
    const long first = static_cast<long>(points.size()) - 1;
    const double width = uni(4, 12);
    const auto [lx, ly] = points.back();
    Append(points, lx, ly, lx + width, 0, 4 + static_cast<int>(rng() % 8));
    ligatures->emplace_back(first, static_cast<long>(points.size()) - 1);
    x = lx + width;
  }
  return points;
}

// The stroke's length from point a to point b.
double InkBetween(const TesStroke* s, long a, long b) {
  double sum = 0;
  for (long k = a; k < b; ++k)
    sum += std::hypot((s->points[k + 1].x - s->points[k].x) / 65536.0,
                      (s->points[k + 1].y - s->points[k].y) / 65536.0);
  return sum;
}

TEST_F(PrintFragments, LettersJoinedByLigaturesAreCutInsideThemAndJoinAgain) {
  std::mt19937 rng(154);
  const std::vector<int> stats = Stats();
  long cuts = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<long, long>> ligatures;
    TesStroke* s = Stroke(Ligatured(rng, 2 + round % 3, &ligatures));
    TesStrokeList* pieces = FragmentStroke(s, stats.data());
    ASSERT_GE(pieces->count, 1);
    long from = 0;
    for (long j = 0; j < pieces->count; ++j) {
      const TesStroke* piece = pieces->strokes[j];
      const long to = from + piece->count - 1;
      EXPECT_EQ(piece->cut_before, j > 0 ? 1 : 0);
      EXPECT_EQ(piece->cut_after, j + 1 < pieces->count ? 1 : 0);
      for (long k = 0; k < piece->count; ++k) {
        ASSERT_EQ(piece->points[k].x, s->points[from + k].x);
        ASSERT_EQ(piece->points[k].y, s->points[from + k].y);
      }
      if (j + 1 < pieces->count) {
        // A cut: inside a ligature, never at an end, with 0.15 unit of ink on each side.
        EXPECT_GT(to, 0);
        EXPECT_LT(to, s->count - 1);
        bool inLigature = false;
        for (auto [a, b] : ligatures)
          inLigature = inLigature || (to > a && to <= b);
        EXPECT_TRUE(inLigature) << "cut at " << to;
        EXPECT_GE(InkBetween(s, from, to), 1.5);
        EXPECT_GE(InkBetween(s, to, s->count - 1), 1.5);
        ++cuts;
      }
      from = to;
    }
    EXPECT_EQ(from, s->count - 1);
    // The fragments of one stroke join again into the stroke, point for point.
    TesStrokeList* joined = SLJoinFragments(pieces);
    ASSERT_EQ(joined->count, 1);
    ASSERT_EQ(joined->strokes[0]->count, s->count);
    for (long k = 0; k < s->count; ++k) {
      ASSERT_EQ(joined->strokes[0]->points[k].x, s->points[k].x);
      ASSERT_EQ(joined->strokes[0]->points[k].y, s->points[k].y);
    }
    SLDestroy(joined, 1);
    SLDestroy(pieces, 1);
    StrokeDestroy(s);
  }
  EXPECT_GT(cuts, 200);  // most ligatures are cut
}

TEST_F(PrintFragments, TwoLettersAreCutThreeQuartersAlongTheirLigature) {
  Points points{{0, 0}};
  Append(points, 0, 0, 0, 12, 6);  // points 1..6
  Append(points, 0, 12, 8, 0, 8);  // the ligature: points 6..14
  Append(points, 8, 0, 8, 12, 6);
  TesStroke* s = Stroke(points);
  StrokeBreaks breaks{};
  const std::vector<int> stats = Stats();
  std::memcpy(RUN, stats.data(), sizeof(RUN));
  FindStrokeFragments(s, &breaks);
  ASSERT_EQ(breaks.count, 1);
  // The run narrows to the ligature's singly covered points 7 .. 13; three quarters of its six steps
  // end half-way along the fifth, which rounds to the nearer point before.
  EXPECT_EQ(breaks.breaks[0], 11);
  TesFree(breaks.breaks);
  StrokeDestroy(s);
}

TEST_F(PrintFragments, AConnectionOverCoveredInkIsNotCut) {
  // Right, back left over the same columns, right again: every column is passed three times.
  Points points{{0, 0}};
  Append(points, 0, 0, 12, 2, 12);
  Append(points, 12, 2, 0, 6, 12);
  Append(points, 0, 6, 12, 8, 12);
  TesStroke* s = Stroke(points);
  const std::vector<int> stats = Stats();
  TesStrokeList* pieces = FragmentStroke(s, stats.data());
  EXPECT_EQ(pieces->count, 1);
  SLDestroy(pieces, 1);
  StrokeDestroy(s);
}

TEST_F(PrintFragments, ShortAndEmptyStrokesAreNotCut) {
  const std::vector<int> stats = Stats();
  TesStroke* two = Stroke({{0, 0}, {30, 0}});
  StrokeBreaks breaks{5, nullptr};
  FindStrokeFragments(two, &breaks);
  EXPECT_EQ(breaks.count, 0);
  EXPECT_EQ(breaks.breaks, nullptr);
  TesStrokeList* pieces = FragmentStroke(two, stats.data());
  ASSERT_EQ(pieces->count, 1);
  EXPECT_EQ(pieces->strokes[0]->count, 2);
  EXPECT_EQ(pieces->strokes[0]->cut_before, 0);
  EXPECT_EQ(pieces->strokes[0]->cut_after, 0);
  SLDestroy(pieces, 1);
  StrokeDestroy(two);
  TesStroke* empty = StrokeNew();
  pieces = FragmentStroke(empty, stats.data());
  EXPECT_EQ(pieces->count, 0);
  SLDestroy(pieces, 1);
  StrokeDestroy(empty);
}

}  // namespace
}  // namespace print_fragments_test
