// Closure, connection and context links: the connection distance at 72 dpi and at the host's
// resolution, closure (strict) at two sample rates, the segment test, the links a stroke's free ends
// make to context polygons, polylines and circles, and the null cases of the context units.
#include <gtest/gtest.h>

#include <vector>

#include "tests/recognition/shapes-print/ShapeTestWorld.h"

namespace context_links_test {
namespace {

using namespace shape_test_world;

constexpr Fixed kOne = kFixedOne;

// Each link test runs the same way. ShapeOf builds a one-stroke shape and its free ends,
// ContextShape builds the neighbour, and the CheckPtOn calls record at most one link per end in
// the shape's fd. A linked context unit then belongs to the shape and goes when the shape is
// disposed. One that was never linked, or whose link was replaced, has no owner, so the test must
// purge it itself.
class ContextLinksTest : public ShapeWorld {
 protected:
  // A shape holding one new stroke, as grouping makes it, and the stroke's free ends.
  TGeneralShapeUnit* ShapeOf(const std::vector<PathPoint>& path, FPoint** ends) {
    // The caller's array needs room for two pointers, start first and then end. The shape is kept
    // in fShapes for TearDown, so a test must not dispose of it.
    TStrokeUnit* stroke = StrokeUnit(path);
    TGeneralShapeUnit* shape = TGeneralShapeUnit::Make(fDomain, 3, nullptr);
    shape->AddSub(stroke);
    fShapes.push_back(shape);
    ExtractEnds(nullptr, shape, ends);
    return shape;
  }
  void TearDown() override {
    // The shapes were made in the base class's fDomain, so they are disposed of before the base
    // tears its world down.
    for (TGeneralShapeUnit* shape : fShapes)
      shape->Dispose();  // and the context shapes its links hold
    ShapeWorld::TearDown();
  }
  std::vector<TGeneralShapeUnit*> fShapes;
};

TEST_F(ContextLinksTest, TheConnectionDistanceIsAFifthOfTheLargerSideWithinItsLimits) {
  struct Case {
    long dpi;
    double side;
    Fixed expected;
  };
  // At 100 dpi every pixel limit is 100/72 of its 72-dpi value.
  const Fixed r100 = ((100 + 100) * 65536 / 2) / 72;
  // A fifth of the side is held between 5 and 20 pixels at 72 dpi: side 10 gives 2, raised to 5;
  // side 80 gives 16, kept; side 200 gives 40, cut to 20. At 100 dpi the limits grow to about 6.9
  // and 27.8, so side 20, whose fifth is 4, is raised to 6.9, while side 50 still gives 10.
  std::vector<Case> cases = {
      {72, 10, 5 * kOne},
      {72, 50, 10 * kOne},
      {72, 80, 16 * kOne},
      {72, 200, 20 * kOne},
      {100, 20, FixedMultiply(r100, 5 * kOne)},
      {100, 50, 10 * kOne},
      {100, 200, FixedMultiply(r100, 20 * kOne)},
  };
  for (const Case& c : cases) {
    // The limits are derived from gDpi and held in globals, so they are reset and worked out again
    // after each change of gDpi and before CloseDelta reads them.
    gDpi = c.dpi;
    ResetScreenGlobals();
    CheckScreenGlobals();
    // The stroke is twice as wide as it is high, so its width is the larger side that the rule
    // uses.
    TStrokeUnit* unit = StrokeUnit({{10, 10}, {10 + c.side, 10 + c.side / 2}});
    EXPECT_EQ(CloseDelta(unit), c.expected) << c.dpi << " dpi, side " << c.side;
  }
  gDpi = 72;
}

TEST_F(ContextLinksTest, ClosureIsStrictAndNeedsEnoughSamplesForTheSampleRate) {
  // A square of side 50 (connection distance 10 pixels) whose end stops d pixels below its start.
  auto square = [this](double d, double speed) {
    return StrokeUnit({{10, 10}, {60, 10}, {60, 60}, {10, 60}, {10, 10 + d}}, Pen{speed, 0, 1});
  };
  EXPECT_TRUE(CheckClosed(square(9, 2)));
  EXPECT_FALSE(CheckClosed(square(10, 2)));  // exactly the connection distance apart
  EXPECT_TRUE(CheckClosed(square(0, 2)));
  // Eight samples (drawn 25 pixels a sample, corners included): enough at 80 samples a second,
  // not at 100, where a closed stroke needs 9.
  TStrokeUnit* few = square(0, 25);
  // The outline is 200 pixels long, which at 25 pixels a step makes 8 steps and 9 samples with the
  // first one. That equals the minimum at 100 samples a second, so the minimum itself still counts
  // as enough.
  ASSERT_EQ(few->GetStroke(0)->Count(), 9UL);
  TStrokeUnit* fewer = StrokeUnit({{10, 10}, {60, 10}, {60, 60}, {10, 60}, {10, 12}}, Pen{50, 0, 1});
  ASSERT_EQ(fewer->GetStroke(0)->Count(), 5UL);
  EXPECT_EQ(gSmpMinClosedShapePts, 7);
  EXPECT_TRUE(CheckClosed(few));
  EXPECT_FALSE(CheckClosed(fewer));
  WithSamplePeriod(36864, [&] {  // 100 samples a second
    EXPECT_EQ(gSmpMinClosedShapePts, 9);
    EXPECT_TRUE(CheckClosed(few));
    TStrokeUnit* eight = StrokeUnit({{10, 10}, {60, 10}, {60, 60}, {10, 60}}, Pen{25, 0, 1});
    ASSERT_EQ(eight->GetStroke(0)->Count(), 7UL);
    EXPECT_FALSE(CheckClosed(eight));
  });
}

TEST(SegmentTest, AnswersByWhereThePointLies) {
  struct Case {
    const char* name;
    FPoint a, b, p;
    // The tolerance is in whole pixels, while the distance comes back in 16.16 fixed point.
    long tol;
    long result;
    Fixed dist;
  };
  auto pt = [](double x, double y) {
    return FPoint{static_cast<Fixed>(x * 65536), static_cast<Fixed>(y * 65536)};
  };
  // Nearness to an end is judged along the segment and the distance across it: (4, 2) is within 10
  // of the start, yet its distance is 2. Past an end, the distance is measured from that end, so
  // (63, 0) gives 3 and (71, 0), 11 beyond, misses.
  std::vector<Case> cases = {
      {"middle, 3 above", pt(0, 0), pt(60, 0), pt(30, -3), 10, kSegmentMiddle, 3 * kOne},
      {"middle, 3 below", pt(0, 0), pt(60, 0), pt(30, 3), 10, kSegmentMiddle, 3 * kOne},
      {"near the start, inside", pt(0, 0), pt(60, 0), pt(4, 2), 10, kSegmentNearStart, 2 * kOne},
      {"near the end, inside", pt(0, 0), pt(60, 0), pt(57, -1), 10, kSegmentNearEnd, kOne},
      {"beyond the end", pt(0, 0), pt(60, 0), pt(63, 0), 10, kSegmentNearEnd, 3 * kOne},
      {"beyond the start", pt(0, 0), pt(60, 0), pt(-5, 0), 10, kSegmentNearStart, 5 * kOne},
      {"too far across", pt(0, 0), pt(60, 0), pt(30, 11), 10, kSegmentMiss, 0},
      {"too far along", pt(0, 0), pt(60, 0), pt(71, 0), 10, kSegmentMiss, 0},
      {"a point, near", pt(5, 5), pt(5, 5), pt(8, 5), 10, kSegmentNearStart, 3 * kOne},
      {"a point, far", pt(5, 5), pt(5, 5), pt(20, 5), 10, kSegmentMiss, 0},
      {"upright segment", pt(10, 0), pt(10, 40), pt(12, 20), 5, kSegmentMiddle, 2 * kOne},
  };
  for (const Case& c : cases) {
    long dist = 0;
    EXPECT_EQ(PtOnLine2(&c.a, &c.b, &c.p, c.tol, &dist), c.result) << c.name;
    // A miss promises no distance, so the 0 in those rows is never compared.
    if (c.result != kSegmentMiss) {
      EXPECT_EQ(dist, c.dist) << c.name;
    }
  }
}

struct LinkCase {
  const char* name;
  long contextKind;
  // These points are vertical first, while the stroke's points are x first: {100, 160} here is x
  // 160, y 100.
  std::vector<Point> vertices;  // {v, h}
  std::vector<PathPoint> stroke;
  int end;  // the link expected: 0 start, 1 end, -1 none
  long kind;
  // For a side this is the vertex where the side begins. It is not looked at when no link is
  // expected.
  unsigned long index;
};

TEST_F(ContextLinksTest, FreeEndsLinkToTheNearestVertexOrSide) {
  // In the first row the side runs from x 100 to 160 at y 100, and the stroke ends at (130, 97), 3
  // pixels above its middle. In the last row the end is 15 pixels above the same side, which is
  // too far. In the closed polygon the first and last vertices coincide, and the link names index
  // 0.
  std::vector<LinkCase> cases = {
      {"the middle of a line: kind 0, its first vertex",
       8,
       {{100, 100}, {100, 160}},
       {{130, 40}, {130, 97}},
       1,
       kLinkSide,
       0},
      {"an inner vertex of a polyline",
       5,
       {{100, 100}, {100, 150}, {150, 150}},
       {{151, 40}, {151, 101}},
       1,
       kLinkInnerVertex,
       1},
      {"the first vertex of a polyline",
       5,
       {{100, 100}, {100, 150}, {150, 150}},
       {{99, 99}, {30, 30}},
       0,
       kLinkEndVertex,
       0},
      {"the last vertex of a polyline",
       7,
       {{100, 100}, {100, 150}, {150, 150}},
       {{30, 30}, {152, 152}},
       1,
       kLinkEndVertex,
       2},
      {"the first vertex of a closed polygon",
       6,
       {{100, 100}, {100, 150}, {150, 150}, {150, 100}, {100, 100}},
       {{30, 30}, {99, 100}},
       1,
       kLinkClosedEnd,
       0},
      {"the second vertex of a line",
       8,
       {{100, 100}, {100, 160}},
       {{162, 101}, {162, 30}},
       0,
       kLinkEndVertex,
       1},
      {"a side of a triangle",
       9,
       {{100, 100}, {100, 160}, {160, 130}, {100, 100}},
       {{128, 20}, {128, 96}},
       1,
       kLinkSide,
       0},
      {"a one-vertex polygon never links", 4, {{100, 100}}, {{30, 30}, {100, 100}}, -1, 0, 0},
      {"a curve offers no vertices", 13, {{100, 100}, {100, 160}}, {{30, 30}, {130, 100}}, -1, 0, 0},
      {"too far from every side", 8, {{100, 100}, {100, 160}}, {{130, 40}, {130, 85}}, -1, 0, 0},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    FPoint* ends[2];
    TGeneralShapeUnit* shape = ShapeOf(c.stroke, ends);
    TGeneralShapeUnit* context = ContextShape(c.contextKind, c.vertices);
    ASSERT_NE(context, nullptr);
    // Both checks run on every row, so a count of exactly 1 also shows that the circle check adds
    // nothing for a polygon or polyline.
    CheckPtOnShape(ends, shape, context);
    CheckPtOnCircle(ends, shape, context);
    ShapeFD* fd = shape->fd;
    if (c.end < 0) {
      EXPECT_EQ(fd->link_count, 0UL);
      // No link took the context shape, so disposing of the stroke's shape would not free it.
      PurgeDeep(context);
      continue;
    }
    EXPECT_EQ(fd->link_count, 1UL);
    const ContextLink& link = c.end == 0 ? fd->start_link : fd->end_link;
    const ContextLink& other = c.end == 0 ? fd->end_link : fd->start_link;
    EXPECT_EQ(link.unit, context);
    EXPECT_EQ(link.kind, c.kind);
    EXPECT_EQ(link.index, c.index);
    // The stroke's other end lies far from the context shape and must stay unlinked.
    EXPECT_EQ(other.unit, nullptr);
  }
}

TEST_F(ContextLinksTest, AnEndLinksToAContextCircle) {
  FPoint* ends[2];
  TGeneralShapeUnit* shape = ShapeOf({{120, 20}, {120, 99}}, ends);
  // A circle view whose box is 40 pixels: centre (120, 120), radius 20; the end lies 1 pixel out.
  TGeneralShapeUnit* circle = ContextShape(0, {{100, 100}, {100, 140}, {140, 140}, {140, 100}});
  ASSERT_EQ(circle->GetLabel(0), kShapeCircle);
  shape->fd->end_link.index = 55;
  // The vertex and side check runs first to show that it passes a circle by: the count stays 0
  // until CheckPtOnCircle makes the link.
  CheckPtOnShape(ends, shape, circle);
  EXPECT_EQ(shape->fd->link_count, 0UL);
  CheckPtOnCircle(ends, shape, circle);
  EXPECT_EQ(shape->fd->link_count, 1UL);
  EXPECT_EQ(shape->fd->end_link.unit, circle);
  EXPECT_EQ(shape->fd->end_link.kind, kLinkCircle);
  EXPECT_EQ(shape->fd->end_link.dist, kOne);
  EXPECT_EQ(shape->fd->end_link.index, 55UL);  // unused for circles, left alone
}

TEST_F(ContextLinksTest, ALaterContextUnitReplacesALinkOnlyWhenStrictlyNearer) {
  struct Case {
    double secondY;  // the second line's height; the stroke ends at y = 97, the first line lies at 100
    bool replaces;
  };
  // The first line is 3 pixels from the end. A second line at 95 is 2 away and wins; at 94 it is
  // also 3 away, and the tie keeps the first link; at 99.5 it is 2.5 away and wins by half a
  // pixel.
  for (Case c : {Case{95, true}, Case{94, false}, Case{99.5, true}}) {
    FPoint* ends[2];
    TGeneralShapeUnit* shape = ShapeOf({{130, 20}, {130, 97}}, ends);
    TGeneralShapeUnit* first = ContextShape(8, {{100, 100}, {100, 160}});
    // Context vertices are whole pixels, so 99.5 becomes 99 here and the exact height is written
    // into the samples below.
    auto y = static_cast<int16_t>(c.secondY);
    TGeneralShapeUnit* second = ContextShape(8, {{y, 100}, {y, 160}});
    if (c.secondY != y) {
      // Half pixels: shift the second line's samples by half a pixel.
      TStroke* stroke = second->GetSub(0)->GetStroke(0);
      for (long i = 0; i < 2; ++i)
        SetSampleY(stroke->GetPoint(i), static_cast<long>(c.secondY * 65536));
    }
    CheckPtOnShape(ends, shape, first);
    CheckPtOnShape(ends, shape, second);
    // Replacing a link must not count it twice.
    EXPECT_EQ(shape->fd->link_count, 1UL);
    EXPECT_EQ(shape->fd->end_link.unit, c.replaces ? second : first) << c.secondY;
    // The unit that lost, or was replaced, is no longer held by the shape and is freed here.
    PurgeDeep(c.replaces ? first : second);
  }
}

TEST_F(ContextLinksTest, ContextUnitsComeOnlyWithAUnitGravityAndARoutine) {
  // These are static because the routine is a plain function pointer: its lambda cannot capture
  // locals, but it can use statics.
  static TUnitList* gAnswer = nullptr;
  static long gCalls = 0;
  gCalls = 0;
  TStrokeUnit* stroke = StrokeUnit(Line(10, 10, 40, 10));
  auto routine = [](TUnit*, long) -> TUnitList* {
    ++gCalls;
    return gAnswer;
  };
  gContextUnitRoutine = nullptr;
  EXPECT_EQ(GetContextUnits(stroke, 0), nullptr);
  gContextUnitRoutine = routine;
  EXPECT_EQ(GetContextUnits(nullptr, 0), nullptr);
  gGravityFlag = 0;
  EXPECT_EQ(GetContextUnits(stroke, 0), nullptr);
  gGravityFlag = 1;
  // The missing routine, the null unit and the zero gravity flag are all refused before the
  // routine is called.
  EXPECT_EQ(gCalls, 0);
  gAnswer = nullptr;
  EXPECT_EQ(GetContextUnits(stroke, 0), nullptr);
  gAnswer = TUnitList::Make();  // empty: disposed, and no list
  EXPECT_EQ(GetContextUnits(stroke, 0), nullptr);
  gAnswer = TUnitList::Make();
  gAnswer->AddUnit(ContextShape(8, {{0, 0}, {0, 10}}));
  // A filled list is passed through as the same pointer, and the caller must give it back through
  // DisposeContextUnits.
  TUnitList* list = GetContextUnits(stroke, 1);
  EXPECT_EQ(list, gAnswer);
  // The three calls are the null, the empty and the filled answer.
  EXPECT_EQ(gCalls, 3);
  DisposeContextUnits(list);
  DisposeContextUnits(nullptr);
  // The list is gone, and the static outlives the test, so the stale pointer is cleared.
  gAnswer = nullptr;
}

}  // namespace
}  // namespace context_links_test
