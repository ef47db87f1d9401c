// The shape recognizer reached through the hooks it installs: the arbiter reading a linked shape, the
// clean shape drawn back, synchronous recognition's stroke units, the edit view's context services and
// the recognition manager's installer; and the trace lines (their own run sets VELTOR_TRACE_SHAPES to
// the empty string).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "recognition/framework/Arbiter.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/shapes-print/ShapeHooks.h"
#include "recognition/shapes-print/ShapeTrace.h"
#include "tests/recognition/shapes-print/ShapeTestWorld.h"
#include "views/classes/EditViews.h"

namespace shape_hooks_test {
namespace {

using namespace shape_test_world;

// One pixel in 16.16 fixed point, so that distances below read as whole pixels.
constexpr Fixed kOne = kFixedOne;

// Stands in for the view's context: a fresh list holding one horizontal line. Points are {v, h},
// so it runs from x = 100 to x = 160 at y = 100.
TUnitList* OneLine(TUnit*, long) {
  TUnitList* list = TUnitList::Make();
  std::vector<Point> points = {{100, 100}, {100, 160}};
  PolygonPoints polygon{8, 2, points.data()};
  list->AddUnit(MakeGeneralShape(nullptr, polygon, Rect{0, 0, 0, 0}, 5));
  return list;
}

// The hooks go in after the world is up and come out before it goes down, so they are never
// installed without a world behind them.
class ShapeHooksTest : public ShapeWorld {
 protected:
  void SetUp() override {
    ShapeWorld::SetUp();
    InstallShapeRecognizerHooks();
  }
  void TearDown() override {
    RemoveShapeRecognizerHooks();
    ShapeWorld::TearDown();
  }
};

TEST_F(ShapeHooksTest, TheArbiterReadsALinkedShapeThroughTheHooks) {
  // The routine must be set before grouping, which is when the stroke gets linked to the context
  // line.
  gContextUnitRoutine = OneLine;
  ASSERT_EQ(Group(Line(130, 20, 130, 97)), 1);
  TGeneralShapeUnit* shape = Shapes()[0];
  ASSERT_NE(gShapeUnitHooks.measureFlag, nullptr);
  EXPECT_EQ(gShapeUnitHooks.measureFlag(shape), 1);
  // The stroke ends at (130, 97) and the context line lies at y = 100 there, so the gap is 3
  // pixels, given as Fixed.
  EXPECT_EQ(gShapeUnitHooks.measureValue(shape), 3 * kOne);
  EXPECT_EQ(gShapeUnitHooks.generalShapeCount(shape), 0);
  EXPECT_EQ(gShapeUnitHooks.avgLength(shape), 0);
  EXPECT_EQ(gShapeUnitHooks.shapeAsStroke(shape), nullptr);  // no shape fitted yet
  // A unit that is not a shape answers nothing.
  TSIUnit* stroke = fLast;
  EXPECT_EQ(gShapeUnitHooks.measureFlag(stroke), 0);
  EXPECT_EQ(gShapeUnitHooks.measureValue(stroke), 0);
  EXPECT_EQ(gShapeUnitHooks.generalShapeCount(stroke), 0);
  EXPECT_EQ(gShapeUnitHooks.avgLength(stroke), 0);
  EXPECT_EQ(gShapeUnitHooks.shapeAsStroke(stroke), nullptr);
}

TEST_F(ShapeHooksTest, AViewGetsTheCleanShapeOfAFittedShape) {
  // The shape is built by hand, without grouping or classification, so the hooks and the clean
  // shape depend only on the points and label set here.
  TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(fDomain, 3, nullptr);
  TDArray* general = TDArray::Make(sizeof(GeneralPt), 3);
  GeneralPt points[3] = {{{10 * kOne, 10 * kOne}, 0, 0, 0},
                         {{40 * kOne, 10 * kOne}, 0, 0, 0},
                         {{40 * kOne, 30 * kOne}, 0, 0, 0}};
  // GetEntry gives raw storage of the entry size passed to Make, so each point is copied in as
  // bytes.
  for (int i = 0; i < 3; ++i)
    std::memcpy(general->GetEntry(static_cast<unsigned long>(i)), &points[i], sizeof(GeneralPt));
  unit->SetGeneralShape(general);
  unit->SetLabel(0, kShapePolyline);
  EXPECT_EQ(gShapeUnitHooks.generalShapeCount(unit), 3);
  // The sides measure 30 and 20 pixels: (30 + 20) / 2 = 25, in whole pixels and not in Fixed.
  EXPECT_EQ(gShapeUnitHooks.avgLength(unit), 25);
  {
    // The inner block ends the public face before the unit it wraps is disposed.
    TUnitPublic face(unit);
    EXPECT_EQ(face.ShapeType(), kShapePolyline);
    EXPECT_NE(face.CleanShape(), nullptr);
  }
  unit->Dispose();
}

TEST_F(ShapeHooksTest, SynchronousRecognitionKeepsItsOwnReferenceOnTheStroke) {
  ASSERT_NE(gMakeStrokeUnitHook, nullptr);
  std::vector<Point> points = {{1, 1}, {5, 9}};
  TStroke* stroke = MakeStroke(points.data(), 2, Point{0, 0});
  TUnit* unit = gMakeStrokeUnitHook(stroke, nullptr, 4);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->ContextID(), 4UL);
  EXPECT_EQ(unit->GetStroke(0), stroke);
  // The unit goes first on purpose: the stroke is read afterwards, which works only if the unit
  // gave up no more than its own reference.
  unit->Dispose();
  EXPECT_EQ(stroke->Count(), 2UL);  // still the caller's
  stroke->Dispose();
}

TEST_F(ShapeHooksTest, TheEditViewMakesContextShapesThroughItsServices) {
  ASSERT_NE(gEditViewServices.makeGeneralShape, nullptr);
  EXPECT_EQ(gEditViewServices.contextGravity(), gPixMaxContextGravity);
  EXPECT_EQ(gEditViewServices.contextGravity(), 10);
  EXPECT_EQ(gEditViewServices.getCommand(kShapeUnitType), 17);
  EXPECT_EQ(gEditViewServices.getCommand(kStrokeUnitType), 12);
  // A type without a command gives 0.
  EXPECT_EQ(gEditViewServices.getCommand(UnitTypeCode("NONE")), 0);
  void* list = gEditViewServices.newUnitList();
  ASSERT_NE(list, nullptr);
  std::vector<Point> points = {{0, 0}, {10, 10}};
  PolygonPoints polygon{6, 2, points.data()};
  // The list crosses the service as an untyped pointer, so the test casts it back below to look
  // inside.
  gEditViewServices.addUnit(list, MakeGeneralShape(nullptr, polygon, Rect{0, 0, 20, 20}, 1));
  // A list that cannot take the unit releases it.
  gEditViewServices.addUnit(nullptr, MakeGeneralShape(nullptr, polygon, Rect{0, 0, 20, 20}, 1));
  auto* units = static_cast<TUnitList*>(list);
  // Only the first unit counts; the one offered to the null list must not turn up here.
  EXPECT_EQ(units->Count(), 1UL);
  EXPECT_EQ(static_cast<TGeneralShapeUnit*>(units->GetUnit(0))->GetLabel(0), kShapeClosedPolygon);
  DisposeContextUnits(units);
}

TEST_F(ShapeHooksTest, TheRecognitionManagerInstallsTheShapeRecognizerThroughItsHook) {
  EXPECT_EQ(gInstallShapeRecognizerHook, InstallShapeRecognizer);
  // TearDown removes the hooks a second time, so removal has to work when they are already gone.
  RemoveShapeRecognizerHooks();
  EXPECT_EQ(gInstallShapeRecognizerHook, nullptr);
  EXPECT_EQ(gShapeUnitHooks.measureFlag, nullptr);
  EXPECT_EQ(gMakeStrokeUnitHook, nullptr);
  EXPECT_EQ(gEditViewServices.makeGeneralShape, nullptr);
  EXPECT_EQ(gEditViewServices.getCommand, nullptr);
}

// ----- Trace lines -----

class ShapeTrace : public ShapeWorld {
 protected:
  void SetUp() override {
    // Only a null result skips: a variable set to the empty string still turns the trace test on.
    if (std::getenv("VELTOR_TRACE_SHAPES") == nullptr) GTEST_SKIP() << "VELTOR_TRACE_SHAPES is not set";
    ShapeWorld::SetUp();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skipped, so the same check keeps a world that was
    // never set up from being torn down.
    if (std::getenv("VELTOR_TRACE_SHAPES") != nullptr) ShapeWorld::TearDown();
  }
};

TEST_F(ShapeTrace, GroupingClassificationAndHandlingWriteTheirLines) {
  EXPECT_TRUE(ShapeTraceOn());
  testing::internal::CaptureStderr();
  // The first two lines meet at (60, 10) and chain into one shape. The third stroke lies apart and
  // ends 2 pixels from its start, hence "(closed)" in its line.
  Group(Line(10, 10, 60, 10));
  Group(Line(60, 10, 60, 60));
  Group({{100, 100}, {150, 100}, {150, 150}, {100, 150}, {100, 102}});
  // Two equal sides in two directions give (15 - (2 / 1 + 2 / 2)) x 100 = 1200, and the chain has
  // 3 points.
  fDomain->Classify(Shapes()[0]);
  TRecognizer* recognizer = gRecognition.fRecognizers->FindRecognizer(kShapeUnitType);
  {
    TUnitPublic face(Shapes()[0]);
    recognizer->HandleUnit(&face);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "shapes: a stroke grouped\n"
            "shapes: a stroke grouped\n"
            "shapes: a stroke grouped (closed)\n"
            "shapes: 2 strokes classified as type 5, score 1200, 3 points\n"
            "shapes: a shape of type 5 handled\n");
}

TEST(ShapeTraceSwitch, WithoutTheVariableNothingIsWritten) {
  // The opposite guard to the ShapeTrace fixture: a single run exercises one of the two tests and
  // skips the other.
  if (std::getenv("VELTOR_TRACE_SHAPES") != nullptr) GTEST_SKIP() << "VELTOR_TRACE_SHAPES is set";
  EXPECT_FALSE(ShapeTraceOn());
  testing::internal::CaptureStderr();
  // Called without a check of the switch first, so the silence has to come from TraceShapes
  // itself.
  TraceShapes("shapes: %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace shape_hooks_test
