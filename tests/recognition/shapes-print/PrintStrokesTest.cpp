// The print engine's strokes and stroke lists: fresh strokes, bounds and the middle, the stable sorts
// and the fragment groups of StrokeSortFrags, smoothing, constraining and de-quantizing, joining of
// fragments, the centroid's message for an empty stroke, and the allocator's exception.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Exceptions.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace print_strokes_test {
namespace {

// One unit in 16.16 fixed point, raw value 65536. A test that needs a finer step writes raw
// integers beside it, as in 20 * kOne + 3.
constexpr Fixed kOne = kFixedOne;

// The vector can die on return because StrokeCreate copies the points. The caller owns the stroke
// and must destroy it, directly or through a list.
TesStroke* Line(std::vector<FPoint> points) {
  return StrokeCreate(static_cast<int16_t>(points.size()), points.data());
}

// Builds a stroke whose mid_x is (left + right) / 2, the value the sort tests order by. The cut
// flags say whether the same pen stroke continues before or after this fragment.
TesStroke* AtMiddle(Fixed left, Fixed right, uint8_t cutBefore = 0, uint8_t cutAfter = 0) {
  TesStroke* s = Line({{left, 0}, {right, kOne}});
  s->cut_before = cutBefore;
  s->cut_after = cutAfter;
  return s;
}

// The value -1 marks an order or time that has not been set, since 0 would be a valid one.
// Destroying a null stroke has to be accepted.
TEST(PrintStrokes, NewStrokesStartEmptyAndUnnumbered) {
  TesStroke* s = StrokeNew();
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->order, -1);
  EXPECT_EQ(s->mid_x, 0);
  EXPECT_EQ(s->points, nullptr);
  EXPECT_EQ(s->start_time, -1);
  EXPECT_EQ(s->end_time, -1);
  EXPECT_EQ(s->cut_before, 0);
  EXPECT_EQ(s->cut_after, 0);
  StrokeDestroy(s);
  StrokeDestroy(nullptr);
}

TEST(PrintStrokes, CreateCopiesThePointsAndFindsTheBounds) {
  FPoint points[] = {{3 * kOne, -2 * kOne}, {-1 * kOne, 5 * kOne}, {2 * kOne, 0}};
  TesStroke* s = StrokeCreate(3, points);
  // Changing the source array after creation shows that the stroke holds its own copy: its first x
  // must still be 3.
  points[0].x = 100 * kOne;
  EXPECT_EQ(s->points[0].x, 3 * kOne);
  EXPECT_EQ(s->bounds.left, -kOne);
  EXPECT_EQ(s->bounds.top, -2 * kOne);
  EXPECT_EQ(s->bounds.right, 3 * kOne);
  EXPECT_EQ(s->bounds.bottom, 5 * kOne);
  // The middle comes from the bounds, (-1 + 3) / 2 = 1, not from the mean of the points, which
  // would be 4/3.
  EXPECT_EQ(s->mid_x, kOne);
  s->start_time = 7;
  s->order = 4;
  TesStroke* d = StrokeDuplicate(s);
  EXPECT_NE(d->points, s->points);
  EXPECT_EQ(d->start_time, 7);
  EXPECT_EQ(d->order, 4);
  EXPECT_EQ(d->points[2].x, 2 * kOne);
  // Scaling has to refresh the derived values as well as the points: right 3 * 2 = 6, bottom 5 /
  // 2, middle 1 * 2 = 2.
  StrokeScale(d, 2 * kOne, kOne / 2);
  EXPECT_EQ(d->bounds.right, 6 * kOne);
  EXPECT_EQ(d->bounds.bottom, 5 * kOne / 2);
  EXPECT_EQ(d->mid_x, 2 * kOne);
  StrokeDestroy(s);
  StrokeDestroy(d);
}

TEST(PrintStrokes, FindBoundsRecomputesOnlyInvertedBounds) {
  TesStroke* s = Line({{kOne, kOne}, {3 * kOne, 4 * kOne}});
  FRect r{};
  // These bounds are wrong for the points, which reach x = 3, but they are not inverted, so they
  // are returned as they stand. Code that edits points must therefore refresh or invert the bounds
  // itself.
  s->bounds = FRect{0, 0, 0, 0};
  StrokeFindBounds(s, &r);
  EXPECT_EQ(r.right, 0);  // an empty rectangle is valid and kept
  s->bounds = FRect{5, 5, 1, 1};
  StrokeFindBounds(s, &r);
  EXPECT_EQ(r.left, kOne);
  EXPECT_EQ(r.bottom, 4 * kOne);
  // The output rectangle may be the stroke's own bounds.
  StrokeFindBounds(s, &s->bounds);
  EXPECT_EQ(s->bounds.right, 3 * kOne);
  StrokeDestroy(s);
}

TEST(PrintStrokes, SortIsStableOnTheMiddle) {
  TesStroke* a = AtMiddle(4 * kOne, 4 * kOne);
  TesStroke* b = AtMiddle(kOne, kOne);
  TesStroke* c = AtMiddle(4 * kOne, 4 * kOne);
  TesStroke* d = AtMiddle(2 * kOne, 2 * kOne);
  // The middles are 4, 1, 4 and 2. Strokes a and c tie, so a must stay ahead of c.
  TesStroke* strokes[] = {a, b, c, d};
  StrokeSort(strokes, 4);
  EXPECT_EQ(strokes[0], b);
  EXPECT_EQ(strokes[1], d);
  EXPECT_EQ(strokes[2], a);
  EXPECT_EQ(strokes[3], c);
  for (TesStroke* s : strokes)
    StrokeDestroy(s);
}

TEST(PrintStrokes, SortFragsKeepsEachPenStrokesFragmentsTogether) {
  // Groups: {f1, f2} (a pen stroke cut once) spans 0..10, key 5; {g} at 3, key 3; {h} at 8.
  TesStroke* f1 = AtMiddle(6 * kOne, 10 * kOne, 0, 1);
  TesStroke* f2 = AtMiddle(0, 2 * kOne, 1, 0);
  TesStroke* g = AtMiddle(3 * kOne, 3 * kOne);
  TesStroke* h = AtMiddle(8 * kOne, 8 * kOne);
  TesStroke* strokes[] = {f1, f2, g, h};
  // Sorted singly, f2 (middle 1) would come first and f1 (middle 8) would land beside h. As a
  // group they take key 5, between g at 3 and h at 8, and keep their writing order inside it.
  StrokeSortFrags(strokes, 4);
  EXPECT_EQ(strokes[0], g);
  EXPECT_EQ(strokes[1], f1);
  EXPECT_EQ(strokes[2], f2);
  EXPECT_EQ(strokes[3], h);
  // An array that starts with a continuing fragment, or ends with a continued one, is left alone.
  TesStroke* unchanged[] = {f2, h, g};
  // The middles here are 1, 8 and 3, so a sort would have swapped h and g; finding h still second
  // shows that nothing moved.
  StrokeSortFrags(unchanged, 3);
  EXPECT_EQ(unchanged[0], f2);
  EXPECT_EQ(unchanged[1], h);
  TesStroke* endsCut[] = {h, f1};
  StrokeSortFrags(endsCut, 2);
  EXPECT_EQ(endsCut[0], h);
  // The other two arrays borrow the same pointers, so each stroke is destroyed once, through this
  // array.
  for (TesStroke* s : strokes)
    StrokeDestroy(s);
}

TEST(PrintStrokes, SmoothingMovesInteriorPointsTowardsTheirNeighbours) {
  TesStroke* s = Line({{0, 0}, {4 * kOne, 8 * kOne}, {0, 0}});
  TesStroke* smooth = StrokeSmooth(s, kOne);
  // p + q(prev) - 2 q(p) + q(next), q(v) = v / 4: 4 - 2 = 2, 8 - 4 = 4.
  EXPECT_EQ(smooth->points[1].x, 2 * kOne);
  EXPECT_EQ(smooth->points[1].y, 4 * kOne);
  EXPECT_EQ(smooth->points[0].x, 0);
  EXPECT_EQ(smooth->points[2].y, 0);
  // With one or two points there is no interior point, so the result must be an exact copy. For
  // two points the differing y values would expose any smoothing of the ends.
  for (int n : {1, 2}) {
    TesStroke* small = Line(std::vector<FPoint>(static_cast<size_t>(n), FPoint{3 * kOne + 5, kOne}));
    small->points[n - 1].y = 9 * kOne;
    TesStroke* same = StrokeSmooth(small, kOne);
    ASSERT_EQ(same->count, n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(same->points[i].x, small->points[i].x);
      EXPECT_EQ(same->points[i].y, small->points[i].y);
    }
    StrokeDestroy(small);
    StrokeDestroy(same);
  }
  StrokeDestroy(s);
  StrokeDestroy(smooth);
}

TEST(PrintStrokes, ConstrainKeepsEachCoordinateWithinHalfTheDistance) {
  TesStroke* reference = Line({{10 * kOne, 10 * kOne}, {20 * kOne, 20 * kOne}});
  // With h = 0.5 the first point (11, 9.25) is pulled to (10.5, 9.5). In the second, x is only 3
  // raw units off and stays, while y = 19 rises to 19.5.
  TesStroke* candidate = Line({{11 * kOne, 9 * kOne + kOne / 4}, {20 * kOne + 3, 19 * kOne}});
  TesStroke* out = StrokeConstrain(candidate, reference, kOne + 1);  // odd: h = 32768
  EXPECT_EQ(out->points[0].x, 10 * kOne + kOne / 2);
  EXPECT_EQ(out->points[0].y, 10 * kOne - kOne / 2);
  EXPECT_EQ(out->points[1].x, 20 * kOne + 3);
  EXPECT_EQ(out->points[1].y, 20 * kOne - kOne / 2);
  StrokeDestroy(out);
  // De-quantizing stays within d / 2 of the input.
  TesStroke* stairs = Line({{0, 0}, {kOne, 0}, {kOne, kOne}, {2 * kOne, kOne}, {2 * kOne, 2 * kOne}});
  TesStroke* dq = StrokeDeQuantize(stairs, kOne, kOne, 5);
  ASSERT_EQ(dq->count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_LE(std::abs(dq->points[i].x - stairs->points[i].x), kOne / 2) << i;
    EXPECT_LE(std::abs(dq->points[i].y - stairs->points[i].y), kOne / 2) << i;
  }
  // An unchanged copy would also pass the distance checks above, so this one proves that the
  // corner really moved.
  EXPECT_NE(dq->points[1].y, 0);  // the staircase is softened
  // The result is a list holding a new stroke, so the list and stairs are destroyed separately.
  TesStrokeList* list = StrokePreprocess(stairs, 0, 0, kOne, 3);
  ASSERT_EQ(list->count, 1);
  EXPECT_NE(list->strokes[0], stairs);
  EXPECT_EQ(list->strokes[0]->points[3].x, 2 * kOne);
  SLDestroy(list, 1);
  StrokeDestroy(dq);
  StrokeDestroy(stairs);
  StrokeDestroy(reference);
  StrokeDestroy(candidate);
}

// The last point lies at x0 + n - 1, so a run of 10 from 0 ends at 9, exactly where a run starting
// at 9 * kOne begins.
std::vector<FPoint> PointRun(Fixed x0, int n) {
  std::vector<FPoint> points;
  for (int i = 0; i < n; ++i)
    points.push_back(FPoint{x0 + i * kOne, kOne});
  return points;
}

TEST(PrintStrokes, JoinKeepsSharedPointsOnce) {
  TesStroke* a = Line(PointRun(0, 10));
  TesStroke* b = Line(PointRun(9 * kOne, 10));
  TesStroke* c = Line(PointRun(18 * kOne, 10));
  a->cut_before = 1;
  c->cut_after = 1;
  TesStroke* parts[] = {a, b, c};
  TesStroke* joined = StrokeJoin(parts, 3);
  // Three runs of 10 share two points, so 30 - 2 = 28 remain, at x = 0 to 27 without a repeat.
  EXPECT_EQ(joined->count, 28);
  for (int i = 0; i < 28; ++i)
    EXPECT_EQ(joined->points[i].x, i * kOne) << i;
  // The outer cut flags survive: cut_before comes from the first part and cut_after from the last.
  EXPECT_EQ(joined->cut_before, 1);
  EXPECT_EQ(joined->cut_after, 1);
  EXPECT_EQ(joined->order, -1);
  EXPECT_EQ(joined->start_time, -1);
  StrokeDestroy(joined);
  for (TesStroke* s : parts)
    StrokeDestroy(s);
}

// No case sets a cut flag, so joining here depends on one stroke ending at the very point, in both
// x and y, where the next begins. In the last case 3 + 3 - 1 = 5 points are joined and the distant
// stroke stays alone.
TEST(PrintStrokes, JoinFragmentsJoinsOnlyTouchingRuns) {
  struct Case {
    const char* name;
    std::vector<std::vector<FPoint>> strokes;
    std::vector<int> counts;
  };
  std::vector<Case> cases = {
      {"a run of three", {PointRun(0, 10), PointRun(9 * kOne, 10), PointRun(18 * kOne, 10)}, {28}},
      {"touching only by x", {PointRun(0, 3), {{2 * kOne, 5 * kOne}, {3 * kOne, 5 * kOne}}}, {3, 2}},
      {"touching only by y", {PointRun(0, 3), {{7 * kOne, kOne}, {8 * kOne, kOne}}}, {3, 2}},
      {"run then alone", {PointRun(0, 3), PointRun(2 * kOne, 3), PointRun(20 * kOne, 4)}, {5, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TesStroke*> strokes;
    for (const auto& s : c.strokes)
      strokes.push_back(Line(s));
    TesStrokeList* list = SLCreate(static_cast<int16_t>(strokes.size()), strokes.data());
    TesStrokeList* joined = SLJoinFragments(list);
    ASSERT_EQ(joined->count, static_cast<int16_t>(c.counts.size()));
    for (size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(joined->strokes[i]->count, c.counts[i]);
      EXPECT_NE(joined->strokes[i], list->strokes[0]);
    }
    // Joining drops only repeated points, so the extent cannot change. The input list must also
    // keep its own strokes and count.
    EXPECT_EQ(joined->bounds.left, list->bounds.left);
    EXPECT_EQ(joined->bounds.right, list->bounds.right);
    EXPECT_EQ(list->count, static_cast<int16_t>(strokes.size()));
    SLDestroy(joined, 1);
    SLDestroy(list, 1);
  }
}

TEST(PrintStrokes, ListsSortOnOrderAndKeepTheirBounds) {
  TesStroke* a = Line({{0, 0}, {kOne, kOne}});
  TesStroke* b = Line({{5 * kOne, -kOne}, {6 * kOne, 0}});
  a->order = 2;
  b->order = 1;
  TesStroke* both[] = {a, b};
  TesStrokeList* list = SLCreate(2, both);
  EXPECT_EQ(list->bounds.left, 0);
  EXPECT_EQ(list->bounds.top, -kOne);
  EXPECT_EQ(list->bounds.right, 6 * kOne);
  // Stroke b lies to the right of a but has the lower order, so its move to the front shows that
  // position plays no part.
  SLSort(list);
  EXPECT_EQ(list->strokes[0], b);
  // Inverted bounds force a recomputation from the strokes; the bottom of 1 comes from a.
  list->bounds = FRect{1, 1, 0, 0};
  FRect r{};
  SLFindBounds(list, &r);
  EXPECT_EQ(r.bottom, kOne);
  // An empty list may be made from a null array, and its bounds are computed without any stroke to
  // read.
  TesStrokeList* empty = SLCreate(0, nullptr);
  EXPECT_EQ(empty->count, 0);
  SLCalcBounds(empty);
  EXPECT_EQ(empty->bounds.right, 0);
  SLDestroy(empty, 1);
  SLDestroy(list, 1);
}

TEST(PrintStrokes, CentroidIsTheMeanAndReportsAnEmptyStroke) {
  TesStroke* s = Line({{0, 0}, {2 * kOne, 4 * kOne}, {4 * kOne, 2 * kOne}, {2 * kOne, 2 * kOne}});
  FPoint c{1, 1};
  // Both coordinates sum to 8 over four points, which gives 2.
  StrokeCentroid(s, &c);
  EXPECT_EQ(c.x, 2 * kOne);
  EXPECT_EQ(c.y, 2 * kOne);
  // Capture has to start before the failing calls, because the message goes to standard output.
  // Each message ends in a carriage return, not a newline.
  testing::internal::CaptureStdout();
  TesStroke* empty = StrokeNew();
  StrokeCentroid(empty, &c);
  StrokeCentroid(nullptr, &c);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "StrokeCentroid called for NULL or 0-pt stroke\rStrokeCentroid called for NULL or 0-pt stroke\r");
  // The point held (2, 2) from the first call, so zero here shows that a failing call still writes
  // its output.
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  StrokeDestroy(s);
  StrokeDestroy(empty);
}

TEST(PrintStrokes, AFailedAllocationThrowsTheStackAbort) {
  TExceptionHandler handler;
  // Run catches the exception and returns it; the null check must come before the name is read.
  Exception* e = handler.Run([] { TesAllocate(-1); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.abt.stack");
  EXPECT_EQ(gTesTemp, nullptr);
}

}  // namespace
}  // namespace print_strokes_test
