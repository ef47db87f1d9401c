// Snapping to context shapes: the end key points of a shape linked to polylines and circles already
// in the view move onto vertices, sides and circles; and global trends line a circle or an upright
// square up with the circles and squares of the view. Context shapes are units holding one stroke of
// their corners, as the edit view's context answer makes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "recognition/shapes-print/ContextSnap.h"
#include "recognition/shapes-print/FindEquations.h"
#include "recognition/shapes-print/ShapeGeometry.h"
#include "tests/recognition/shapes-print/ShapeTestWorld.h"

namespace context_snap_test {
namespace {

using namespace shape_test_world;

constexpr Fixed F(double v) {
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

class ContextSnapTest : public ShapeWorld {
 protected:
  // A context shape of the label whose stroke passes through the points (whole pixels, x then y).
  TGeneralShapeUnit* Context(const std::vector<PathPoint>& corners, long label) {
    std::vector<Point> points;
    for (const PathPoint& p : corners)
      points.push_back(Point{static_cast<short>(p.y), static_cast<short>(p.x)});
    auto* shape = new TCountedShapeUnit;
    shape->IGeneralShapeUnit(fDomain, 0, nullptr);
    TStrokeUnit* stroke =
        MakeStrokeUnit(points.data(), static_cast<long>(points.size()), nullptr, Point{0, 0}, 0);
    stroke->SetFlags(kUnitMadeForContext);
    shape->AddSub(stroke);
    shape->SetFlags(kUnitMadeForContext);
    shape->SetLabel(0, label);
    return shape;
  }
  // A circle of the view: its box's height is its diameter.
  TGeneralShapeUnit* ContextCircle(double cx, double cy, double r) {
    return Context({{cx - r, cy}, {cx, cy - r}, {cx + r, cy}, {cx, cy + r}}, kShapeCircle);
  }
  // The shape being classified: its key points, its type and its links.
  TGeneralShapeUnit* Shape(const std::vector<PathPoint>& points, long type) {
    TGeneralShapeUnit* shape = TGeneralShapeUnit::Make(fDomain, 3, nullptr);
    TDArray* general = TDArray::Make(sizeof(GeneralPt), 0);
    for (size_t i = 0; i < points.size(); ++i)
      InitGeneralPt(general, i, FPoint{F(points[i].x), F(points[i].y)});
    shape->NewInterpretation(general);
    shape->SetLabel(0, type);
    fShapes.push_back(shape);
    return shape;
  }
  void Link(TGeneralShapeUnit* shape, long which, TGeneralShapeUnit* unit, unsigned long index, long kind,
            double dist = 5) {
    ContextLink& link = which == 0 ? shape->fd->start_link : shape->fd->end_link;
    link = ContextLink{unit, index, kind, F(dist)};
    shape->fd->link_count += 1;
  }
  FPoint KeyPt(TGeneralShapeUnit* shape, long i) {
    TDArray* general = shape->GetGeneralShape();
    if (i < 0) i += static_cast<long>(general->Count());
    GeneralPt p;
    std::memcpy(&p, general->GetEntry(static_cast<unsigned long>(i)), sizeof p);
    return p.pt;
  }
  void TearDown() override {
    for (TGeneralShapeUnit* shape : fShapes)
      shape->Dispose();  // with the units its links hold
    ShapeWorld::TearDown();
  }
  std::vector<TGeneralShapeUnit*> fShapes;
};

std::string Show(FPoint p) {
  return "(" + std::to_string(p.x / 65536.0) + ", " + std::to_string(p.y / 65536.0) + ")";
}

// Within a fiftieth of a pixel.
#define EXPECT_AT(p, px, py)                               \
  do {                                                     \
    FPoint at_ = (p);                                      \
    EXPECT_NEAR(at_.x / 65536.0, (px), 0.02) << Show(at_); \
    EXPECT_NEAR(at_.y / 65536.0, (py), 0.02) << Show(at_); \
  } while (0)

TEST_F(ContextSnapTest, AVertexLinkPutsTheEndOnTheVertex) {
  TGeneralShapeUnit* poly = Context({{20, 20}, {120, 20}, {120, 90}}, kShapePolyline);
  for (long kind : {kLinkInnerVertex, kLinkEndVertex}) {
    TGeneralShapeUnit* shape = Shape({{118, 24}, {200, 150}, {60, 150}}, kShapePolyline);
    Link(shape, 0,
         kind == kLinkInnerVertex ? poly : Context({{20, 20}, {120, 20}, {120, 90}}, kShapePolyline), 1,
         kind);
    SnapPtToLC(shape);
    EXPECT_AT(KeyPt(shape, 0), 120, 20);
    EXPECT_AT(KeyPt(shape, -1), 60, 150);
  }
}

TEST_F(ContextSnapTest, ASideLinkAtTheLastSampleLeavesThePoint) {
  TGeneralShapeUnit* shape = Shape({{60, 150}, {121, 92}}, kShapeLine);
  Link(shape, 1, Context({{20, 20}, {120, 20}, {120, 90}}, kShapePolyline), 2, kLinkSide);
  SnapPtToLC(shape);
  EXPECT_AT(KeyPt(shape, 1), 121, 92);
}

TEST_F(ContextSnapTest, AnEndNearASideMovesToTheCrossingOrStaysWhenAllCandidatesAreFar) {
  // The side from (20, 100) to (200, 100); the end 3 pixels above it, its own side crossing it.
  TGeneralShapeUnit* shape = Shape({{100, 40}, {103, 97}}, kShapePolyline);
  Link(shape, 1, Context({{20, 100}, {200, 100}}, kShapePolyline), 0, kLinkSide);
  SnapPtToLC(shape);
  FPoint p = KeyPt(shape, 1);
  EXPECT_NEAR(p.y / 65536.0, 100, 0.01) << Show(p);
  EXPECT_NEAR(p.x / 65536.0, 103.16, 0.05) << Show(p);
  // A crossing 12 pixels away (at a shallow angle) and both ends of the side far: the end stays.
  TGeneralShapeUnit* shallow = Shape({{40, 80}, {100, 96}}, kShapePolyline);
  Link(shallow, 1, Context({{20, 100}, {200, 100}}, kShapePolyline), 0, kLinkSide);
  SnapPtToLC(shallow);
  EXPECT_AT(KeyPt(shallow, 1), 100, 96);
  // Near an end of the side: the nearer of the crossing and the ends.
  TGeneralShapeUnit* corner = Shape({{150, 40}, {197, 99}}, kShapePolyline);
  Link(corner, 1, Context({{20, 100}, {200, 100}}, kShapePolyline), 0, kLinkSide);
  SnapPtToLC(corner);
  EXPECT_AT(KeyPt(corner, 1), 197.8, 100);
}

TEST_F(ContextSnapTest, AnArcEndSlidesOntoTheSideAtItsDistanceFromTheSidesStart) {
  TGeneralShapeUnit* shape = Shape({{100, 40}, {90, 80}, {50, 97}}, kShapeOpen);
  auto* control = reinterpret_cast<GeneralPt*>(shape->GetGeneralShape()->GetEntry(1));
  control->ctrl = 1;
  control->smooth = 1;
  Link(shape, 1, Context({{20, 100}, {200, 100}}, kShapePolyline), 0, kLinkSide);
  SnapPtToLC(shape);
  FPoint p = KeyPt(shape, -1);
  EXPECT_EQ(p.y, F(100)) << Show(p);
  const FPoint end{F(50), F(97)}, start{F(20), F(100)};
  EXPECT_NEAR(p.x / 65536.0, 20 + CheapDistPoint(&end, &start) / 65536.0, 0.05) << Show(p);
}

TEST_F(ContextSnapTest, ALineFromACornerBackToTheSameCornerSnapsNothing) {
  TGeneralShapeUnit* poly = Context({{20, 20}, {120, 20}, {120, 90}}, kShapePolyline);
  TGeneralShapeUnit* shape = Shape({{121, 22}, {119, 24}}, kShapeLine);
  Link(shape, 0, poly, 1, kLinkInnerVertex);
  Link(shape, 1, poly, 1, kLinkInnerVertex);
  SnapPtToLC(shape);
  EXPECT_AT(KeyPt(shape, 0), 121, 22);
  EXPECT_AT(KeyPt(shape, 1), 119, 24);
}

TEST_F(ContextSnapTest, AnEndBesideACircleCentreGoesToItsTopOrBottom) {
  TGeneralShapeUnit* shape = Shape({{60, 20}, {103, 47}}, kShapeLine);
  Link(shape, 1, ContextCircle(100, 100, 50), 0, kLinkCircle, 5);
  SnapPtToLC(shape);
  EXPECT_AT(KeyPt(shape, 1), 100, 50);
  TGeneralShapeUnit* side = Shape({{20, 60}, {48, 97}}, kShapeLine);
  Link(side, 1, ContextCircle(100, 100, 50), 0, kLinkCircle, 5);
  SnapPtToLC(side);
  EXPECT_AT(KeyPt(side, 1), 50, 100);
}

TEST_F(ContextSnapTest, AnEndFarFromTheAxesIsProjectedRadially) {
  // The end side points at the centre: no tangent; the end moves along its radius.
  TGeneralShapeUnit* shape = Shape({{20, 20}, {60, 60}}, kShapeLine);
  Link(shape, 1, ContextCircle(100, 100, 50), 0, kLinkCircle, 5);
  SnapPtToLC(shape);
  FPoint p = KeyPt(shape, 1);
  EXPECT_NEAR(p.x / 65536.0, 100 - 50 / std::sqrt(2.0), 0.6) << Show(p);
  EXPECT_NEAR(p.y / 65536.0, 100 - 50 / std::sqrt(2.0), 0.6) << Show(p);
}

TEST_F(ContextSnapTest, ALineBetweenTwoEqualCirclesBecomesTheirCommonTangent) {
  // Circles of radius 30 at (60, 160) and (200, 60); a line near their common tangent on the upper
  // left, which touches them at (42.56, 135.59) and (182.56, 35.59).
  TGeneralShapeUnit* lower = ContextCircle(60, 160, 30);
  TGeneralShapeUnit* upper = ContextCircle(200, 60, 30);
  TGeneralShapeUnit* shape = Shape({{44, 135}, {183, 37}}, kShapeLine);
  Link(shape, 0, lower, 0, kLinkCircle, 5);
  Link(shape, 1, upper, 0, kLinkCircle, 5);
  SnapPtToLC(shape);
  FPoint a = KeyPt(shape, 0), b = KeyPt(shape, 1);
  // Within the cheap length of the normal's scaling.
  EXPECT_NEAR(a.x / 65536.0, 42.56, 0.6) << Show(a);
  EXPECT_NEAR(a.y / 65536.0, 135.59, 0.6) << Show(a);
  // The end is the matching point on the other circle, not snapped again by its own link.
  EXPECT_EQ(b.x - a.x, F(140));
  EXPECT_EQ(b.y - a.y, F(-100));
}

TEST_F(ContextSnapTest, CircleTanCapturesAnEndSideNearlyTangentToTheCircle) {
  TGeneralShapeUnit* circle = ContextCircle(100, 100, 50);
  fShapes.push_back(circle);
  // An end side leaving the circle 3 degrees off its tangent, the end near (135.4, 64.6).
  FPoint pt{F(136), F(65)}, nb{F(186), F(18)};
  EXPECT_EQ(CircleTan(circle, nullptr, &pt, &nb, F(5)), 0);
  double d = std::hypot(pt.x / 65536.0 - 100, pt.y / 65536.0 - 100);
  EXPECT_NEAR(d, 50, 0.6) << Show(pt);
  EXPECT_NEAR(pt.x / 65536.0, 135.4, 2.5) << Show(pt);
  EXPECT_AT(nb, 186, 18);
}

class GlobalTrendsTest : public ContextSnapTest {
 protected:
  static std::vector<std::pair<std::vector<PathPoint>, long>> sContext;
  static TUnitList* ContextUnits(TUnit*, long) {
    TUnitList* list = TUnitList::Make();
    for (auto& [corners, label] : sContext)
      list->AddUnit(sWorld->Context(corners, label));
    return list;
  }
  static GlobalTrendsTest* sWorld;
  void SetUp() override {
    ContextSnapTest::SetUp();
    sWorld = this;
    gContextUnitRoutine = ContextUnits;
  }
};
std::vector<std::pair<std::vector<PathPoint>, long>> GlobalTrendsTest::sContext;
GlobalTrendsTest* GlobalTrendsTest::sWorld = nullptr;

TEST_F(GlobalTrendsTest, ACircleOfDiameter60TakesTheCentreOfTheContextCircle) {
  sContext = {{{{170, 150}, {200, 120}, {230, 150}, {200, 180}}, kShapeCircle}};
  // The circle's box: left 171.3, top 121, height 60: centre x 201.3 rounds to 201; tolerance 10.
  TGeneralShapeUnit* shape = Context({{171.3, 151}, {201.3, 121}, {231.3, 151}, {201.3, 181}}, kShapeCircle);
  fShapes.push_back(shape);
  shape->NewInterpretation(nullptr);
  shape->SetLabel(0, kShapeCircle);
  shape->SetAngle(0, 0);
  long snapped = 0;
  GlobalTrends(shape, &snapped);
  EXPECT_EQ(snapped, 1);
  EXPECT_EQ(shape->interp.cx, F(200));
  EXPECT_EQ(shape->interp.cy, F(150));
  EXPECT_EQ(shape->interp.ra, F(30));
}

TEST_F(GlobalTrendsTest, AnUprightSquareTakesThePlaceAndSizeOfTheContextSquare) {
  sContext = {{{{100, 100}, {160, 100}, {160, 160}, {100, 160}, {100, 100}}, kShapeSquare}};
  TGeneralShapeUnit* shape = Context({{103, 98}, {164, 98}, {164, 159}, {103, 159}, {103, 98}}, kShapeSquare);
  fShapes.push_back(shape);
  TDArray* general = TDArray::Make(sizeof(GeneralPt), 0);
  shape->NewInterpretation(general);
  shape->SetLabel(0, kShapeSquare);
  shape->SetAngle(0, 0);
  long snapped = 0;
  GlobalTrends(shape, &snapped);
  EXPECT_EQ(snapped, 1);
  ASSERT_EQ(general->Count(), 5u);
  const double expected[5][2] = {{100, 100}, {100, 160}, {160, 160}, {160, 100}, {100, 100}};
  for (unsigned long i = 0; i < 5; ++i)
    EXPECT_AT(KeyPt(shape, static_cast<long>(i)), expected[i][0], expected[i][1]);
  // A turned square, or a line, is left alone.
  shape->SetAngle(0, 30 * kFixedOne);
  GlobalTrends(shape, &snapped);
  EXPECT_EQ(snapped, 0);
}

}  // namespace
}  // namespace context_snap_test
