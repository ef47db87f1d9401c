// The general-shape unit: its fresh record and interpretation, disposal of the context shapes its links
// and sub-units hold (each released exactly once, under the sanitizers), its size, the shape drawn back
// as a stroke (arcs of 2, 4 or 8 points, circles and ellipses of 25) and the average segment length.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/recognition/shapes-print/ShapeTestWorld.h"

namespace general_shape_unit_test {
namespace {

using namespace shape_test_world;

// Coordinates and lengths in these tests are whole pixels times this, so the tolerance of 8192
// used for ellipses further down is an eighth of 65536.
constexpr Fixed kOne = kFixedOne;

// Each point is copied bytewise into its slot, so the vector may go away afterwards. A unit given
// the array through SetGeneralShape releases it when it is disposed, so the tests don't free it
// themselves.
TDArray* MakeShape(const std::vector<GeneralPt>& points) {
  TDArray* shape = TDArray::Make(sizeof(GeneralPt), points.size());
  for (size_t i = 0; i < points.size(); ++i)
    std::memcpy(shape->GetEntry(i), &points[i], sizeof(GeneralPt));
  return shape;
}

// A point the outline passes through, given in whole pixels: On(0, 3) stores y as 3 x 65536 =
// 196608.
GeneralPt On(long x, long y) {
  return GeneralPt{{static_cast<Fixed>(x * kOne), static_cast<Fixed>(y * kOne)}, 0, 0, 0};
}
// The control point of an arc, which the outline bends towards but does not touch. It stands
// between the two on-curve points that end the arc, as in On(10, 10), Ctrl(15, 5), On(20, 10).
GeneralPt Ctrl(long x, long y) {
  return GeneralPt{{static_cast<Fixed>(x * kOne), static_cast<Fixed>(y * kOne)}, 1, 1, 0};
}

// The points are copied out by value, so they stay valid after the stroke is disposed.
std::vector<FPoint> StrokePoints(TStroke* stroke) {
  std::vector<FPoint> out;
  for (long i = 0; i < static_cast<long>(stroke->Count()); ++i) {
    FPoint p;
    stroke->GetFPoint(i, &p);
    out.push_back(p);
  }
  return out;
}

// A context shape that counts its end, holding a stroke unit made for context that counts its own.
TGeneralShapeUnit* CountedContextShape() {
  // Construction alone isn't enough: the I... call that follows sets up the unit and must come
  // before subs or flags are added.
  auto* shape = new TCountedShapeUnit;
  shape->IGeneralShapeUnit(nullptr, 0, nullptr);
  auto* sub = new TCountedStrokeUnit;
  sub->IStrokeUnit(nullptr, 2, TStroke::Make(2), nullptr);
  // This flag on the sub-unit is what lets the shape holding it release it. Without it the stroke
  // unit would outlive the shape and the stroke counts below would fall short.
  sub->SetFlags(kUnitMadeForContext);
  shape->AddSub(sub);
  shape->SetFlags(kUnitMadeForContext);
  return shape;
}

TEST(GeneralShapeUnit, StartsWithOneFreshInterpretationAndAnEmptyRecord) {
  TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 3, nullptr);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->fType, kShapeUnitType);
  EXPECT_EQ(unit->fLevel, 3);
  EXPECT_EQ(unit->InterpretationCount(), 1);
  EXPECT_EQ(unit->GetLabel(0), -1);
  EXPECT_EQ(unit->GetScore(0), 10000);
  EXPECT_EQ(unit->GetAngle(0), 0);
  EXPECT_EQ(unit->GetParam(0), nullptr);
  EXPECT_EQ(unit->GetGeneralShape(), nullptr);
  // The fresh interpretation, with label -1 and score 10000, doesn't qualify as a best one. Giving
  // it a real label and a score of 1000 further down makes index 0 the best.
  EXPECT_EQ(unit->GetBestInterpretation(), -1);
  EXPECT_EQ(unit->GetInterpretation(1), nullptr);
  EXPECT_EQ(unit->context_id, 0UL);
  EXPECT_EQ(unit->context_linked, 0UL);
  ASSERT_NE(unit->fd, nullptr);
  for (int i = 0; i < kMaxChainStrokes; ++i) {
    EXPECT_EQ(unit->fd->order[i], 0);
    EXPECT_EQ(unit->fd->reversed[i], 0);
  }
  EXPECT_EQ(unit->fd->spare_a, -1);
  EXPECT_EQ(unit->fd->spare_b, -1);
  EXPECT_EQ(unit->fd->link_count, 0UL);
  EXPECT_EQ(unit->fd->start_link.unit, nullptr);
  EXPECT_EQ(unit->fd->start_link.kind, kLinkNone);
  EXPECT_EQ(unit->fd->end_link.kind, kLinkNone);
  unit->SetContextID(77);
  EXPECT_EQ(unit->ContextID(), 77UL);
  unit->SetLabel(0, kShapeOpen);
  unit->SetScore(0, 1000);
  EXPECT_EQ(unit->GetBestInterpretation(), 0);
  unit->Dispose();
}

// The new entry lands in slot 0, the fresh one, instead of being appended. The fields outside the
// framework part, here the key points and cx, must survive the copy.
TEST(GeneralShapeUnit, AddInterpretationCopiesOnlyTheFrameworkPart) {
  TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
  TDArray* shape = MakeShape({On(1, 1), On(5, 5)});
  unit->SetGeneralShape(shape);
  unit->interp.cx = 123;
  // The last member is null on purpose: copying it must not cost the unit its general shape.
  UnitInterpretation entry{8, 500, 90 * kOne, nullptr};
  EXPECT_EQ(unit->AddInterpretation(reinterpret_cast<const char*>(&entry)), 0);
  EXPECT_EQ(unit->GetLabel(0), 8);
  EXPECT_EQ(unit->GetScore(0), 500);
  EXPECT_EQ(unit->GetAngle(0), 90 * kOne);
  EXPECT_EQ(unit->GetGeneralShape(), shape);
  EXPECT_EQ(unit->interp.cx, 123);
  unit->Dispose();  // with its shape
}

TEST(GeneralShapeUnit, AContextShapeHeldByBothLinksIsReleasedOnce) {
  gShapeUnitsFreed = 0;
  gStrokeUnitsFreed = 0;
  TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
  TGeneralShapeUnit* context = CountedContextShape();
  // Both links name the same unit and differ only in their other fields, so a release done link by
  // link without comparing pointers would free it twice.
  unit->fd->start_link = ContextLink{context, 0, kLinkEndVertex, 3 * kOne};
  unit->fd->end_link = ContextLink{context, 1, kLinkEndVertex, 4 * kOne};
  unit->fd->link_count = 2;
  DisposeFD(unit);
  EXPECT_EQ(unit->fd, nullptr);
  EXPECT_EQ(gShapeUnitsFreed, 1);
  EXPECT_EQ(gStrokeUnitsFreed, 1);
  // The record pointer is already null here, so the second call has to return without touching it.
  // The same holds for the Dispose that follows.
  DisposeFD(unit);  // nothing left to free
  unit->Dispose();
  // The outer unit is a plain one that doesn't count its end, so the total stays at 1 for the
  // context shape alone.
  EXPECT_EQ(gShapeUnitsFreed, 1);
}

// Each way a unit ends releases the context shapes its links hold and the sub-units made for context.
TEST(GeneralShapeUnit, EveryEndReleasesWhatTheUnitHoldsForContext) {
  // The ends differ in how much they take with them: two also free the unit itself, while the
  // other two leave it alive to be disposed afterwards.
  enum End { kDispose, kDoneUsing, kEndUnit, kPurgeDeep };
  for (End end : {kDispose, kDoneUsing, kEndUnit, kPurgeDeep}) {
    SCOPED_TRACE(end);
    gShapeUnitsFreed = 0;
    gStrokeUnitsFreed = 0;
    // The unit under test is itself a counted shape with a counted stroke, and its end link holds
    // a second such pair. A complete release therefore reads 2 shapes and 2 strokes.
    TGeneralShapeUnit* unit = CountedContextShape();
    unit->SetGeneralShape(MakeShape({On(0, 0), On(4, 0)}));
    unit->fd->end_link = ContextLink{CountedContextShape(), 0, kLinkSide, kOne};
    unit->fd->link_count = 1;
    switch (end) {
      case kDispose:
        unit->Dispose();
        EXPECT_EQ(gShapeUnitsFreed, 2);
        EXPECT_EQ(gStrokeUnitsFreed, 2);
        break;
      case kDoneUsing:
        // The linked shape goes with its stroke, and the unit's own sub-unit goes too, which gives
        // 1 shape and 2 strokes. The unit is left emptied but alive, so the later Dispose adds
        // only the unit itself.
        unit->DoneUsingUnit();
        EXPECT_EQ(gShapeUnitsFreed, 1);  // the linked one
        EXPECT_EQ(gStrokeUnitsFreed, 2);
        EXPECT_EQ(unit->SubCount(), 0);
        EXPECT_EQ(unit->GetGeneralShape(), nullptr);
        EXPECT_FALSE(unit->TestFlags(kUnitMadeForContext));
        EXPECT_EQ(unit->fd, nullptr);
        unit->Dispose();
        EXPECT_EQ(gShapeUnitsFreed, 2);
        EXPECT_EQ(gStrokeUnitsFreed, 2);
        break;
      case kEndUnit:
        // Only the record and what its links hold are released. The unit keeps its own sub-unit,
        // so the stroke count waits at 1 until Dispose raises it to 2.
        unit->EndUnit();
        EXPECT_EQ(unit->fd, nullptr);
        EXPECT_EQ(gShapeUnitsFreed, 1);
        EXPECT_EQ(gStrokeUnitsFreed, 1);
        EXPECT_EQ(unit->SubCount(), 1);
        unit->Dispose();
        EXPECT_EQ(gStrokeUnitsFreed, 2);
        break;
      case kPurgeDeep:
        // The unit is freed along with the rest, so no Dispose may follow here.
        PurgeDeep(unit);
        EXPECT_EQ(gShapeUnitsFreed, 2);
        EXPECT_EQ(gStrokeUnitsFreed, 2);
        break;
    }
  }
}

TEST(GeneralShapeUnit, SubUnitsNotMadeForContextStayWithTheirOwner) {
  gStrokeUnitsFreed = 0;
  auto* stroke = new TCountedStrokeUnit;
  stroke->IStrokeUnit(nullptr, 2, TStroke::Make(1), nullptr);
  TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
  unit->AddSub(stroke);
  // The flag is set on the owner only. Release of a sub-unit depends on the sub-unit's own flag,
  // so the stroke survives and the test must dispose it.
  unit->SetFlags(kUnitMadeForContext);
  unit->Dispose();
  EXPECT_EQ(gStrokeUnitsFreed, 0);
  stroke->Dispose();
  EXPECT_EQ(gStrokeUnitsFreed, 1);
}

TEST(GeneralShapeUnit, SizeCountsTheShapeTheRecordAndEachLinkedUnitOnce) {
  TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
  // Taken before a shape or link is attached, so the later sizes can be checked as this figure
  // plus exactly what was added.
  unsigned long bare = unit->SizeInBytes();
  EXPECT_GE(bare, sizeof(ShapeFD));
  TDArray* shape = MakeShape({On(0, 0), On(4, 0), On(4, 4)});
  unit->SetGeneralShape(shape);
  struct Case {
    long label;
    bool counted;
  };
  // The same array stays attached throughout and only the label changes. Circles, ellipses and
  // shapeless units leave it out of the sum even though it is there.
  for (Case c : {Case{kShapeCircle, false}, Case{kShapeEllipse, false}, Case{kShapeNone, false},
                 Case{kShapeTriangle, true}, Case{kShapeOpen, true}}) {
    unit->SetLabel(0, c.label);
    EXPECT_EQ(unit->SizeInBytes(), bare + (c.counted ? shape->SizeInBytes() : 0)) << c.label;
  }
  unit->SetLabel(0, kShapeNone);
  TGeneralShapeUnit* context = CountedContextShape();
  // Only the unit pointers are filled in and link_count stays 0, so the size must follow the
  // pointers. Both hold the same context, whose size is added once.
  unit->fd->start_link.unit = context;
  unit->fd->end_link.unit = context;
  EXPECT_EQ(unit->SizeInBytes(), bare + context->SizeInBytes());
  unit->Dispose();
}

TEST(GeneralShapeUnit, CurvePointsHalveByArithmeticShift) {
  // The odd and negative coordinates tell the roundings apart: -3 shifted right by one is -2,
  // while dividing by 2 would give -1 and move the middle point to y = -1.
  Curve curve{{0, 0}, {3, -3}, {5, 1}};
  FPoint out[4];
  long count = 0;
  CurvePts(&curve, &count, out, 1);
  ASSERT_EQ(count, 2);
  // A = (1, -2), B = (4, -1), M = (2, -2) (each halving rounds towards minus infinity).
  EXPECT_EQ(out[0].x, 2);
  EXPECT_EQ(out[0].y, -2);
  EXPECT_EQ(out[1].x, 5);
  EXPECT_EQ(out[1].y, 1);
  // Starting again from 0 makes the second call write at out[0]. With a depth of 0 the curve isn't
  // split and only its end point comes out; a depth of 1 gave two points. The start point is left
  // to the caller in both cases.
  count = 0;
  CurvePts(&curve, &count, out, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(out[0].x, 5);
}

struct StrokeCase {
  const char* name;
  long label;
  std::vector<GeneralPt> points;
  long expectedCount;  // -1: no stroke
};

TEST(GeneralShapeUnit, TheShapeIsDrawnBackAsAStroke) {
  // An arc adds its points after the starting one, so chords of 5, 10 and 20 pixels give 1 + 2, 1
  // + 4 and 1 + 8. In the last case two on-curve points and an arc with a chord of 10 give 2 + 4 =
  // 6.
  std::vector<StrokeCase> cases = {
      {"no shape", kShapeNone, {On(0, 0), On(5, 5)}, -1},
      {"no points", kShapeOpen, {}, -1},
      {"straight sides", kShapeTriangle, {On(10, 10), On(30, 10), On(20, 30), On(10, 10)}, 4},
      {"an arc of 5 pixels", kShapeOpen, {On(10, 10), Ctrl(12, 8), On(15, 10)}, 3},
      {"an arc of 10 pixels", kShapeOpen, {On(10, 10), Ctrl(15, 5), On(20, 10)}, 5},
      {"an arc of 20 pixels", kShapeOpen, {On(10, 10), Ctrl(20, 0), On(30, 10)}, 9},
      {"a line then an arc", kShapeOpen, {On(0, 0), On(10, 0), Ctrl(15, 5), On(10, 10)}, 6},
  };
  for (const StrokeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
    // With no points the unit is left without an array altogether, instead of holding an empty
    // one.
    if (!c.points.empty()) unit->SetGeneralShape(MakeShape(c.points));
    unit->SetLabel(0, c.label);
    TStroke* stroke = unit->GetGSAsStroke();
    if (c.expectedCount < 0) {
      EXPECT_EQ(stroke, nullptr);
    } else {
      ASSERT_NE(stroke, nullptr);
      std::vector<FPoint> points = StrokePoints(stroke);
      EXPECT_EQ(static_cast<long>(points.size()), c.expectedCount);
      EXPECT_EQ(points.front().x, c.points.front().pt.x);
      EXPECT_EQ(points.front().y, c.points.front().pt.y);
      // Every arc ends exactly at its on-curve point.
      EXPECT_EQ(points.back().x, c.points.back().pt.x);
      EXPECT_EQ(points.back().y, c.points.back().pt.y);
      // The points computed inside an arc must carry the same value as the key points.
      for (long i = 0; i < static_cast<long>(stroke->Count()); ++i)
        EXPECT_EQ(SampleP(stroke->GetPoint(i)), 1);
      // The stroke belongs to the caller and is released apart from the unit.
      stroke->Dispose();
    }
    unit->Dispose();
  }
}

TEST(GeneralShapeUnit, NegativeKeyPointsAreDrawnAtZero) {
  TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
  // Each coordinate is raised to zero by itself: (-5, 3) becomes (0, 3) and (8, -2) becomes (8,
  // 0), so the other coordinate is kept.
  unit->SetGeneralShape(MakeShape({On(-5, 3), On(8, -2)}));
  unit->SetLabel(0, kShapeLine);
  TStroke* stroke = unit->GetGSAsStroke();
  std::vector<FPoint> points = StrokePoints(stroke);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].x, 0);
  EXPECT_EQ(points[0].y, 3 * kOne);
  EXPECT_EQ(points[1].x, 8 * kOne);
  EXPECT_EQ(points[1].y, 0);
  stroke->Dispose();
  unit->Dispose();
}

// The 25 points are 24 steps of 15 degrees with the first repeated at the end, so index 6 is the
// quarter turn. With y growing downwards, a circle of radius 20 around (100, 100) starts at (120,
// 100) and has its quarter point at (100, 80).
TEST(GeneralShapeUnit, CirclesAndEllipsesAreDrawnWith25PointsClosingOnTheFirst) {
  struct Case {
    long label;
    Fixed ra, rb, rot;
    FPoint first;    // t = 0
    FPoint quarter;  // t = 90 degrees
  };
  const Fixed c = 100 * kOne;
  std::vector<Case> cases = {
      {kShapeCircle, 20 * kOne, 0, 0, {120 * kOne, c}, {c, 80 * kOne}},
      {kShapeEllipse, 30 * kOne, 10 * kOne, 0, {130 * kOne, c}, {c, 90 * kOne}},
      // Turned a quarter counter-clockwise on screen: the long axis points up.
      {kShapeEllipse, 30 * kOne, 10 * kOne, 90 * kOne, {c, 70 * kOne}, {90 * kOne, c}},
  };
  for (const Case& k : cases) {
    TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
    unit->SetLabel(0, k.label);
    // No key points are attached: the outline comes from the centre, radii and rotation alone. The
    // circle case leaves rb at 0, so its radius must be taken from ra.
    unit->interp.cx = c;
    unit->interp.cy = c;
    unit->interp.ra = k.ra;
    unit->interp.rb = k.rb;
    unit->interp.rot = k.rot;
    TStroke* stroke = unit->GetGSAsStroke();
    ASSERT_NE(stroke, nullptr);
    std::vector<FPoint> points = StrokePoints(stroke);
    ASSERT_EQ(points.size(), 25u);
    // The closing point must equal the first exactly, unlike the comparisons below, which allow
    // for the sample grid.
    EXPECT_EQ(points.front().x, points.back().x);
    EXPECT_EQ(points.front().y, points.back().y);
    // Samples hold eighths of a pixel.
    EXPECT_NEAR(points[0].x, k.first.x, 8192);
    EXPECT_NEAR(points[0].y, k.first.y, 8192);
    EXPECT_NEAR(points[6].x, k.quarter.x, 8192);
    EXPECT_NEAR(points[6].y, k.quarter.y, 8192);
    stroke->Dispose();
    // Other labels draw no ellipse.
    unit->SetLabel(0, kShapeSquare);
    EXPECT_EQ(unit->GetEllipseAsStroke(), nullptr);
    unit->Dispose();
  }
}

TEST(GeneralShapeUnit, AverageLengthByLabel) {
  struct Case {
    const char* name;
    long label;
    std::vector<GeneralPt> points;
    unsigned long expected;
  };
  // The mean is taken over the segments: a square gives 40 / 4 = 10, and sides of 3 and 4 give
  // 3.5, rounded up to 4. A single point has no segment and yields 0. The blob ignores its key
  // points in favour of the box.
  std::vector<Case> cases = {
      {"circle: the box width", kShapeCircle, {}, 40},
      {"blob: the box width", kShapeBlob, {On(0, 0), On(1, 1)}, 40},
      {"no shape", kShapeNone, {On(0, 0), On(10, 0)}, 0},
      {"one point", kShapeOpen, {On(3, 3)}, 0},
      {"a square's sides", kShapeSquare, {On(0, 0), On(10, 0), On(10, 10), On(0, 10), On(0, 0)}, 10},
      {"sides of 3 and 4 (rounded)", kShapePolyline, {On(0, 0), On(3, 0), On(3, 4)}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
    // The members run top, left, bottom, right, so the width is 60 - 20 = 40 and the height only
    // 20. The two differ so that a mix-up of the axes shows.
    unit->fBounds = Rect{10, 20, 30, 60};
    if (!c.points.empty()) unit->SetGeneralShape(MakeShape(c.points));
    unit->SetLabel(0, c.label);
    EXPECT_EQ(GetAvgLength(unit), c.expected);
    unit->Dispose();
  }
  TGeneralShapeUnit* none = TGeneralShapeUnit::Make(nullptr, 0, nullptr);
  // With no interpretation there is no label to choose by, so the length is 0 and no stroke is
  // drawn.
  none->interp_count = 0;
  EXPECT_EQ(GetAvgLength(none), 0UL);
  EXPECT_EQ(none->GetGSAsStroke(), nullptr);
  none->Dispose();
}

}  // namespace
}  // namespace general_shape_unit_test
