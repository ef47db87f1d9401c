// Strokes and shapes made for re-recognition: packing tablet points, strokes made from integer points
// (clamped at 0 and at 2047 pixels), prepared strokes, stroke units, and context shapes made from
// polygon views, from points and from the `points` binaries that scripts make (short or lying ones too).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/recognition/shapes-print/ShapeTestWorld.h"

namespace shape_strokes_test {
namespace {

using namespace shape_test_world;

// One pixel in Fixed. Multiples of it are whole pixels, while a bare integer added to a Fixed
// counts its smallest units, as in 30 * kOne + 2 further down.
constexpr Fixed kOne = kFixedOne;

TEST(ShapeStrokes, TabletPointsArePacked) {
  struct Case {
    const char* name;
    TabPt in;
    // Each word keeps a coordinate in eighths of a pixel in its low 14 bits: x in word0, y in
    // word1. The three pressure bits are split, the upper two at the top of word0 and the lowest
    // at 0x4000 of word1, whose top bit is the sample flag. So 10 pixels give 80, and pressure 6,
    // binary 110, sets 0xC000 in word0 and nothing in word1.
    uint16_t word0, word1;
  };
  std::vector<Case> cases = {
      {"whole pixels, pressure 1", {10 * kOne, 20 * kOne, 1, 0}, 80, 0x4000 | 160},
      {"eighths kept", {kOne + kOne / 8, kOne / 2, 0, 0}, 9, 4},
      {"pressure 9 is 7", {0, 0, 9, 0}, 0xC000, 0x4000},
      {"pressure 6", {0, 0, 6, 0}, 0xC000, 0},
      {"flag bit 1 is the sample flag", {0, 0, 0, 2}, 0, 0x8000},
      {"other flag bits are not", {0, 0, 0, 5}, 0, 0},
      {"at or below 0 is 0", {-3 * kOne, 0, 0, 0}, 0, 0},
      {"below one raw unit is 0", {0, 1, 0, 0}, 0, 0},
      {"beyond 2047.875 pixels is the largest", {2050 * kOne, 4000 * kOne, 0, 0}, 0x3FFF, 0x3FFF},
  };
  for (const Case& c : cases) {
    // Starts with all bits set, so a bit that SetTabPt fails to overwrite shows up as a wrong
    // word.
    SamplePt out{0xFFFF, 0xFFFF};
    SetTabPt(&out, &c.in);
    EXPECT_EQ(out.word0, c.word0) << c.name;
    EXPECT_EQ(out.word1, c.word1) << c.name;
  }
}

TEST(ShapeStrokes, StrokesFromPointsAreMovedAndClamped) {
  // Points are written vertical first, then horizontal, and so is the offset passed below. {10,
  // 20} moved by {3, 2} therefore lands at x = 20 + 2 = 22 and y = 10 + 3 = 13, and {-40, 7} has y
  // = -37, which becomes 0.
  std::vector<Point> points = {{5, -3}, {10, 20}, {30, 2050}, {-40, 7}, {0, 0}};
  TStroke* stroke = MakeStroke(points.data(), static_cast<long>(points.size()), Point{3, 2});
  ASSERT_NE(stroke, nullptr);
  ASSERT_EQ(stroke->Count(), points.size());
  struct Expected {
    Fixed x, y;
  };
  // A point 3 pixels left of a view whose left is 2 is drawn at 0; 2052 pixels is clamped to 2047.
  std::vector<Expected> expected = {
      {0, 8 * kOne}, {22 * kOne, 13 * kOne}, {2047 * kOne, 33 * kOne}, {9 * kOne, 0}, {2 * kOne, 3 * kOne}};
  for (size_t i = 0; i < expected.size(); ++i) {
    FPoint p;
    stroke->GetFPoint(static_cast<long>(i), &p);
    EXPECT_EQ(p.x, expected[i].x) << i;
    EXPECT_EQ(p.y, expected[i].y) << i;
    // Integer points carry no pressure of their own, so each sample gets 1 and has its sample flag
    // clear.
    EXPECT_EQ(SampleP(stroke->GetPoint(static_cast<long>(i))), 1) << i;
    EXPECT_FALSE(TestFlag(stroke->GetPoint(static_cast<long>(i)), kSampleFlag)) << i;
  }
  // Filling in the points doesn't finish a stroke; it counts as done after
  // PrepStrokeForRecognition, as the next test shows.
  EXPECT_FALSE(stroke->Done());
  stroke->Dispose();
  // No points, even with a null pointer, still give a stroke that has to be disposed of. It is the
  // makers of shapes that turn empty input into null.
  TStroke* empty = MakeStroke(nullptr, 0, Point{0, 0});
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Count(), 0UL);
  empty->Dispose();
}

TEST(ShapeStrokes, APreparedStrokeTookTwoTicksEndingNow) {
  std::vector<Point> points = {{10, 10}, {20, 30}};
  TStroke* stroke = MakeStroke(points.data(), 2, Point{0, 0});
  PrepStrokeForRecognition(stroke);
  unsigned long now = GetTicks();
  EXPECT_EQ(stroke->fUpTime, static_cast<long>(now));
  // The down time is set back from the up time by a fixed 2 ticks. The three-point unit in a later
  // test also lasts 2, so the span doesn't grow with the number of points.
  EXPECT_EQ(stroke->fDownTime, static_cast<long>(now - 2));
  EXPECT_TRUE(stroke->Done());
  // Left and right come from the second number of each point, 10 and 30, and top and bottom from
  // the first, 10 and 20.
  EXPECT_EQ(stroke->fBounds.left, 10 * kOne);
  EXPECT_EQ(stroke->fBounds.top, 10 * kOne);
  // The box of the samples, its far edges excluded (the bounds update adds one unit, preparing one).
  EXPECT_EQ(stroke->fBounds.right, 30 * kOne + 2);
  EXPECT_EQ(stroke->fBounds.bottom, 20 * kOne + 2);
  stroke->Dispose();
}

class ShapeStrokesTest : public ShapeWorld {};

TEST_F(ShapeStrokesTest, StrokeUnitsAreOfLevelTwoAtTheCurrentStroke) {
  // An arbitrary counter value, which must turn up as both the first and the last stroke of the
  // unit, since the unit holds a single stroke.
  fController->fStrokeCounter = 41;
  std::vector<Point> points = {{10, 10}, {20, 30}, {40, 50}};
  TStrokeUnit* unit = MakeStrokeUnit(points.data(), 3, nullptr, Point{1, 1}, 12);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->fType, kStrokeUnitType);
  EXPECT_EQ(unit->fLevel, 2);
  EXPECT_EQ(unit->fDomain, fStrokeDomain);
  EXPECT_EQ(unit->ContextID(), 12UL);
  EXPECT_EQ(unit->fFirstStroke, 41);
  EXPECT_EQ(unit->fLastStroke, 41);
  EXPECT_EQ(unit->fDuration, 2);
  EXPECT_EQ(unit->GetStroke(0)->Count(), 3UL);
  unit->Dispose();
}

TEST_F(ShapeStrokesTest, WithoutTheRecognizersNothingIsMade) {
  std::vector<Point> points = {{10, 10}, {20, 30}};
  // The fixture's list is set aside because this test swaps the global one. It has to be put back
  // before the test ends, so that later code finds its recognizers again.
  TRecognizerList* saved = gRecognition.fRecognizers;
  TRecognizerList* empty = TRecognizerList::Make();
  gRecognition.fRecognizers = empty;
  EXPECT_EQ(MakeStrokeUnit(points.data(), 2, nullptr, Point{0, 0}, 0), nullptr);
  EXPECT_EQ(ContextShape(5, points), nullptr);
  // A missing list must be handled like an empty one, giving null instead of being dereferenced.
  gRecognition.fRecognizers = nullptr;
  EXPECT_EQ(MakeStrokeUnit(points.data(), 2, nullptr, Point{0, 0}, 0), nullptr);
  // With the stroke recognizer alone: stroke units, but no shapes.
  gRecognition.fRecognizers = empty;
  // The recognizer is shared with the saved list, not copied. Disposing of the temporary list at
  // the end leaves it alive for the fixture.
  empty->AddRecognizer(saved->FindRecognizer(kStrokeUnitType));
  TStrokeUnit* unit = MakeStrokeUnit(points.data(), 2, nullptr, Point{0, 0}, 0);
  EXPECT_NE(unit, nullptr);
  unit->Dispose();
  EXPECT_EQ(ContextShape(5, points), nullptr);
  // Restored before the temporary list is disposed of, so the global never points at a dead list.
  gRecognition.fRecognizers = saved;
  empty->Dispose();
}

TEST_F(ShapeStrokesTest, PolygonKindsBecomeContextShapeLabels) {
  struct Case {
    // Kinds 1 and 6 both become the closed polygon and 2 and 7 the polyline; the other kinds
    // listed here pass through as their own label.
    long kind;
    long label;
  };
  for (Case c : {Case{1, kShapeClosedPolygon}, Case{6, kShapeClosedPolygon}, Case{2, kShapePolyline},
                 Case{7, kShapePolyline}, Case{4, 4}, Case{5, 5}, Case{8, 8}, Case{13, 13}, Case{14, 14}}) {
    std::vector<Point> points = {{0, 0}, {10, 20}, {30, 5}};
    PolygonPoints polygon{c.kind, 3, points.data()};
    TGeneralShapeUnit* shape = MakeGeneralShape(nullptr, polygon, Rect{50, 40, 90, 80}, 321);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetLabel(0), c.label) << c.kind;
    EXPECT_EQ(shape->GetScore(0), 10000);
    EXPECT_EQ(shape->ContextID(), 321UL);
    EXPECT_EQ(shape->fLevel, 0);
    EXPECT_EQ(shape->GetGeneralShape(), nullptr);
    EXPECT_TRUE(shape->TestFlags(kUnitMadeForContext));
    ASSERT_EQ(shape->SubCount(), 1);
    TUnit* sub = shape->GetSub(0);
    EXPECT_TRUE(sub->TestFlags(kUnitMadeForContext));
    // The caller's context id goes on the shape alone; the stroke unit inside it keeps 0.
    EXPECT_EQ(sub->ContextID(), 0UL);
    // The vertices, moved by the view's top-left corner.
    TStroke* stroke = sub->GetStroke(0);
    ASSERT_EQ(stroke->Count(), 3UL);
    FPoint p;
    // Vertex 1 is 10 down and 20 across in a view with top 50 and left 40, so y = 10 + 50 and x =
    // 20 + 40, both 60.
    stroke->GetFPoint(1, &p);
    EXPECT_EQ(p.x, 60 * kOne);
    EXPECT_EQ(p.y, 60 * kOne);
    PurgeDeep(shape);
  }
}

TEST_F(ShapeStrokesTest, ACircleViewGivesItsCentreAndItsVerticalHalfSize) {
  struct Case {
    Rect bounds;  // top, left, bottom, right
    // The centre is half of left + right and half of top + bottom, in whole pixels: 20 and 61 give
    // 40, not 40.5. The radius agrees with cy minus top, taken after the truncation. With top -7
    // and bottom 0, cy is -3 and ra is 4, where half the height would truncate to 3.
    Fixed cx, cy, ra;
  };
  // Divisions truncate towards zero.
  for (Case c : {Case{{10, 20, 50, 61}, 40 * kOne, 30 * kOne, 20 * kOne},
                 Case{{3, 1, 12, 10}, 5 * kOne, 7 * kOne, 4 * kOne},
                 Case{{-7, -3, 0, 0}, -1 * kOne, -3 * kOne, 4 * kOne}}) {
    // The same two points serve all three cases, so the differing circles come from the view's
    // bounds.
    std::vector<Point> points = {{0, 0}, {5, 5}};
    PolygonPoints polygon{0, 2, points.data()};
    TGeneralShapeUnit* shape = MakeGeneralShape(nullptr, polygon, c.bounds, 1);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetLabel(0), kShapeCircle);
    EXPECT_EQ(shape->interp.cx, c.cx);
    EXPECT_EQ(shape->interp.cy, c.cy);
    EXPECT_EQ(shape->interp.ra, c.ra);
    shape->Dispose();  // and its stroke unit, made for context
  }
}

TEST_F(ShapeStrokesTest, APolygonWithoutPointsMakesNoShape) {
  PolygonPoints none{5, 0, nullptr};
  EXPECT_EQ(MakeGeneralShape(nullptr, none, Rect{0, 0, 10, 10}, 1), nullptr);
  std::vector<Point> points = {{1, 1}};
  // The pointer is valid here, so it is the count by itself that has to be rejected.
  PolygonPoints negative{5, -4, points.data()};
  EXPECT_EQ(MakeGeneralShape(nullptr, negative, Rect{0, 0, 10, 10}, 1), nullptr);
}

// The `points` binaries that scripts make.
class ShapeBinariesTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    fSavedManager = gRecognition;
    fController = TController::Make();
    // Clears the whole manager, so it must come after the old value is saved and before the
    // controller and the list are set.
    gRecognition = TRecognitionManager{};
    gRecognition.fController = fController;
    gRecognition.fRecognizers = TRecognizerList::Make();
    auto* strokes = new TRecognizer;
    strokes->Init(TStrokeDomain::Make(fController), kStrokeUnitType, 12, 0x0A, 1);
    gRecognition.fRecognizers->AddRecognizer(strokes);
    InstallShapeRecognizer(&gRecognition);
  }
  void TearDown() override {
    TRecognizerList* list = gRecognition.fRecognizers;
    // Disposing of the list doesn't delete its recognizers, so they are deleted first, while the
    // list can still be walked. The list is taken from the global before the saved manager
    // overwrites it.
    for (unsigned long i = 0; i < list->Count(); ++i)
      delete list->GetRecognizer(i);
    list->Dispose();
    gRecognition = fSavedManager;
    fController->Dispose();
    ObjectSystemTest::TearDown();
  }
  // A binary of the header's kind and count followed by the bytes of the points given.
  Ref Binary(uint16_t kind, int16_t count, const std::vector<Point>& points) {
    // The size follows the points really given, not the count, which is what lets a test make a
    // header that lies. Three points take 4 + 4 * 3 = 16 bytes whatever count says.
    RefVar binary(AllocateBinary(RefVar(Intern("polygonShape")), static_cast<long>(4 + 4 * points.size())));
    char* data = BinaryData(binary.Get());
    std::memcpy(data, &kind, 2);
    std::memcpy(data + 2, &count, 2);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!points.empty()) std::memcpy(data + 4, points.data(), 4 * points.size());
    return binary.Get();
  }
  TController* fController = nullptr;
  TRecognitionManager fSavedManager;
};

TEST_F(ShapeBinariesTest, OnlyThePointsTheBinaryHoldsAreRead) {
  struct Case {
    const char* name;
    int16_t count;
    // The number of points really stored. The stroke gets the smaller of count and held: a count
    // of 200 over 12 bytes of points gives 3. If that is zero or less, no shape is made.
    size_t held;
    long expected;  // -1: no shape
  };
  std::vector<Case> cases = {
      {"as many as it says", 3, 3, 3},
      {"more than it holds", 200, 3, 3},
      {"fewer than it holds", 2, 3, 2},
      {"a negative count", -5, 3, -1},
      {"none", 0, 0, -1},
      {"says some, holds none", 4, 0, -1},
  };
  for (const Case& c : cases) {
    std::vector<Point> points;
    for (size_t i = 0; i < c.held; ++i)
      points.push_back(Point{static_cast<int16_t>(i * 10), static_cast<int16_t>(i * 20)});
    RefVar binary(Binary(5, c.count, points));
    TGeneralShapeUnit* shape = MakeGeneralShape(nullptr, binary, Rect{0, 0, 100, 100}, 9);
    if (c.expected < 0) {
      EXPECT_EQ(shape, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(shape, nullptr) << c.name;
    EXPECT_EQ(static_cast<long>(shape->GetSub(0)->GetStroke(0)->Count()), c.expected) << c.name;
    // The binary's kind is 5, which the polygon test expects to pass through unchanged, so
    // kShapePolyline is itself 5.
    EXPECT_EQ(shape->GetLabel(0), kShapePolyline);
    PurgeDeep(shape);
  }
  // Values that are not binaries, or too short for a header.
  EXPECT_EQ(MakeGeneralShape(nullptr, RefVar(MAKEINT(3)), Rect{0, 0, 1, 1}, 0), nullptr);
  // One byte less than the 4-byte header, so the count can't be read in full and the binary must
  // be refused before its points are considered.
  RefVar shortBinary(AllocateBinary(RefVar(Intern("polygonShape")), 3));
  EXPECT_EQ(MakeGeneralShape(nullptr, shortBinary, Rect{0, 0, 1, 1}, 0), nullptr);
}

}  // namespace
}  // namespace shape_strokes_test
