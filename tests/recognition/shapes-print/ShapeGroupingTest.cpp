// The general-shape domain: strokes grouped into chains (a table of generated stroke sequences at 72 dpi
// and at the host's resolution), the early decision, links to context shapes made and dropped,
// classification's skeleton and score rules, the recognizer's commands and installation, and a seeded
// random run of chains checked against a model after every stroke.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "recognition/framework/UnitPublic.h"
#include "tests/recognition/shapes-print/ShapeTestWorld.h"

namespace shape_grouping_test {
namespace {

using namespace shape_test_world;

// Feeds drawn strokes one at a time to the general-shape domain and checks the shape units that
// come out. An open stroke starts a waiting shape, and later strokes that touch one of its ends
// join it. The shape stops waiting when it closes, holds eight strokes, is linked to context
// shapes at both ends, or is followed by a stroke that does not fit. Its ShapeFD record keeps the
// chain order, the stroke directions and the links until the unit ends. The tests steer the domain
// through globals such as gDpi, gContext and gGravityFlag, which have to be set before the strokes
// they should affect.
constexpr Fixed kOne = kFixedOne;

// The two lists are indexed differently. order goes by chain position and gives the stroke's
// number by arrival; reversed goes by that stroke number. A score of 10000 goes with an open chain
// that was not completed, and 1000 with a closed or full one.
struct ShapeExpectation {
  long subs;
  long label;
  long score;
  bool waiting;
  std::vector<int> order;
  std::vector<int> reversed;
};

struct SequenceCase {
  const char* name;
  std::vector<std::vector<PathPoint>> strokes;
  Pen pen;
  std::vector<ShapeExpectation> shapes;  // oldest first
};

// A zigzag of n strokes, each starting where the one before ended.
std::vector<std::vector<PathPoint>> Zigzag(int n) {
  // Stroke 0 runs from (10, 100) to (35, 130) and stroke 1 from there to (60, 100). The chain
  // moves steadily right and its two ends never meet, so only the stroke limit can end it.
  std::vector<std::vector<PathPoint>> out;
  for (int k = 0; k < n; ++k)
    out.push_back({{10.0 + 25 * k, k % 2 == 0 ? 100.0 : 130.0}, {35.0 + 25 * k, k % 2 == 0 ? 130.0 : 100.0}});
  return out;
}

// The path goes round a square of side 50 and stops gap pixels below its start. The gaps of 1 and
// 2 used here are small enough to count as closed.
std::vector<PathPoint> Loop(double x, double y, double gap) {
  return {{x, y}, {x + 50, y}, {x + 50, y + 50}, {x, y + 50}, {x, y + gap}};
}

std::vector<SequenceCase> Sequences() {
  const Pen plain{2, 0, 1};
  // Four of the cases pair each end of the first stroke with each end of the second. For example,
  // a second stroke from (10, 10) to (10, 60) shares the first one's start, so it must be walked
  // backwards in front of it: (10, 60), (10, 10), (60, 10). That gives order 1, 0 and reversed 0,
  // 1.
  std::vector<SequenceCase> cases = {
      {"a closed stroke is a shape of its own, closed at once",
       {Loop(10, 10, 2)},
       plain,
       {{1, kShapeClosed, 1000, false, {0}, {0}}}},
      {"a square of four chained strokes closes with the fourth",
       {Line(10, 10, 60, 10), Line(60, 10, 60, 60), Line(60, 60, 10, 60), Line(10, 60, 10, 10)},
       plain,
       {{4, kShapeClosed, 1000, false, {0, 1, 2, 3}, {0, 0, 0, 0}}}},
      {"the same square drawn fast and shakily",
       {Line(10, 10, 60, 10), Line(60, 10, 60, 60), Line(60, 60, 10, 60), Line(10, 60, 10, 10)},
       Pen{4, 0.8, 7},
       {{4, kShapeClosed, 1000, false, {0, 1, 2, 3}, {0, 0, 0, 0}}}},
      {"a stroke starting where the first ended is appended",
       {Line(10, 10, 60, 10), Line(60, 10, 60, 60)},
       plain,
       {{2, kShapeOpen, 10000, true, {0, 1}, {0, 0}}}},
      {"a stroke ending where the first started goes in front",
       {Line(10, 10, 60, 10), Line(10, 60, 10, 10)},
       plain,
       {{2, kShapeOpen, 10000, true, {1, 0}, {0, 0}}}},
      {"a stroke starting where the first started goes in front reversed",
       {Line(10, 10, 60, 10), Line(10, 10, 10, 60)},
       plain,
       {{2, kShapeOpen, 10000, true, {1, 0}, {0, 1}}}},
      {"a stroke ending where the first ended is appended reversed",
       {Line(10, 10, 60, 10), Line(60, 60, 60, 10)},
       plain,
       {{2, kShapeOpen, 10000, true, {0, 1}, {0, 1}}}},
      {"the eighth stroke ends the shape",
       Zigzag(8),
       plain,
       {{8, kShapeOpen, 1000, false, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}}}},
      {"the ninth starts a new shape",
       Zigzag(9),
       plain,
       {{8, kShapeOpen, 1000, false, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, kShapeOpen, 10000, true, {0}, {0}}}},
      {"a stroke touching nothing ends the waiting shape",
       {Line(10, 10, 60, 10), Line(150, 150, 200, 150)},
       plain,
       {{1, kShapeOpen, 10000, false, {0}, {0}}, {1, kShapeOpen, 10000, true, {0}, {0}}}},
      {"a closed stroke ends the waiting shape",
       {Line(10, 10, 60, 10), Loop(60, 10, 1)},
       plain,
       {{1, kShapeOpen, 10000, false, {0}, {0}}, {1, kShapeClosed, 1000, false, {0}, {0}}}},
      {"a chain of two closed by a third joining both ends",
       {Line(10, 10, 60, 10), Line(60, 10, 35, 50), Line(35, 50, 10, 10)},
       plain,
       {{3, kShapeClosed, 1000, false, {0, 1, 2}, {0, 0, 0}}}},
  };
  return cases;
}

class ShapeGroupingTest : public ShapeWorld {};

TEST_F(ShapeGroupingTest, StrokeSequencesMakeTheirShapes) {
  for (long dpi : {72L, 100L}) {
    for (const SequenceCase& c : Sequences()) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " dpi");
      // Each case needs an empty world, so the fixture is torn down and set up again by hand. The
      // resolution is changed between the two calls, so the new world is built with it. The calls
      // stay paired with the ones the test framework makes around the test.
      TearDown();
      gDpi = dpi;
      SetUp();
      for (const auto& stroke : c.strokes)
        EXPECT_EQ(Group(stroke, c.pen), 1);
      std::vector<TGeneralShapeUnit*> shapes = Shapes();
      // The loop below indexes the expected shapes by the same number, so a different count has to
      // stop the test here.
      ASSERT_EQ(shapes.size(), c.shapes.size());
      for (size_t i = 0; i < shapes.size(); ++i) {
        const ShapeExpectation& e = c.shapes[i];
        TGeneralShapeUnit* shape = shapes[i];
        EXPECT_EQ(shape->SubCount(), e.subs) << i;
        EXPECT_EQ(shape->GetLabel(0), e.label) << i;
        EXPECT_EQ(shape->GetScore(0), e.score) << i;
        EXPECT_EQ(Waiting(shape), e.waiting) << i;
        EXPECT_EQ(Order(shape), e.order) << i;
        EXPECT_EQ(Reversed(shape), e.reversed) << i;
        EXPECT_EQ(shape->fLevel, 3) << i;
        EXPECT_EQ(shape->context_linked, 0UL);
      }
    }
  }
  // The resolution is a global that outlives the fixture, so later tests need it put back.
  gDpi = 72;
}

TEST_F(ShapeGroupingTest, ADomainIsMadeAsTheRecognizerIsInstalled) {
  // The fixture has already installed the recognizer, so this test only inspects the result.
  ASSERT_NE(fDomain, nullptr);
  EXPECT_STREQ(fDomain->fName, "GeneralShape Domain");
  EXPECT_EQ(fDomain->fUnitType, kShapeUnitType);
  EXPECT_TRUE(fDomain->HasPieceType(kStrokeUnitType));
  EXPECT_EQ(fDomain->fDelay, gRecognitionTimeout);
  EXPECT_EQ(fDomain->fController, fController);
  TRecognizer* recognizer = gRecognition.fRecognizers->FindRecognizer(kShapeUnitType);
  ASSERT_NE(recognizer, nullptr);
  // The recognizer and the domain have to refer to the same pair: units of the domain's type are
  // looked up to find this recognizer.
  EXPECT_EQ(recognizer->Domain(), fDomain);
  EXPECT_EQ(recognizer->Command(), 17UL);
  EXPECT_EQ(recognizer->Flags(), 1);
  EXPECT_EQ(recognizer->ArbitrateTime(), 1UL);
  EXPECT_EQ(recognizer->ServicesPossible(), 0x10000UL);
  EXPECT_EQ(recognizer->ServicesEnabled(), 0x10000UL);
  // Without a controller nothing is installed.
  TRecognitionManager empty{};
  InstallShapeRecognizer(&empty);
  InstallShapeRecognizer(nullptr);
}

TEST_F(ShapeGroupingTest, TheEarlyDecisionEndsWaitingShapesUnlessTheStrokeMayExtendThem) {
  // No stroke at all is answered with 1, while a real stroke with no shape waiting gives 0.
  EXPECT_EQ(fDomain->PreGroup(nullptr), 1);
  // Nothing waits.
  EXPECT_EQ(fDomain->PreGroup(StrokeUnit(Line(10, 10, 60, 10))), 0);
  struct Case {
    const char* name;
    std::vector<PathPoint> stroke;
    long answer;
  };
  // The answer is 1 when the waiting shape had to be ended. The closed stroke touches the chain's
  // end at (60, 10) and still gets 1, because a closed stroke is a shape by itself and cannot
  // extend a chain.
  std::vector<Case> cases = {
      {"a stroke that continues the chain", Line(60, 10, 60, 60), 0},
      {"a stroke that goes in front", Line(10, 60, 10, 10), 0},
      {"a stroke elsewhere", Line(150, 150, 200, 150), 1},
      {"a closed stroke at the chain's end", Loop(60, 10, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_EQ(Group(Line(10, 10, 60, 10)), 1);
    TGeneralShapeUnit* waiting = Shapes()[0];
    ASSERT_TRUE(Waiting(waiting));
    EXPECT_EQ(fDomain->PreGroup(StrokeUnit(c.stroke)), c.answer);
    // The answer and the state must agree: 0 leaves the shape waiting for the stroke, 1 means it
    // is already ended.
    EXPECT_EQ(Waiting(waiting), c.answer == 0);
  }
}

// Context shapes that the context routine hands out, counted as they end.
struct ContextScript {
  long kind;
  // A Point is written vertical first. {100, 100}, {100, 160} is therefore a horizontal line at y
  // = 100 from x = 100 to x = 160, while the drawn strokes are given as x, y.
  std::vector<Point> vertices;
};
// Each context test fills this before its first stroke. Fixture setup resets only the call
// counter, not this list.
std::vector<ContextScript> gContext;
long gContextCalls = 0;

// New units are built on every call, so a test with two strokes meets two separate copies of the
// same shape. The freed count depends on that.
TUnitList* ScriptedContext(TUnit*, long all) {
  ++gContextCalls;
  EXPECT_EQ(all, 0);
  TUnitList* list = TUnitList::Make();
  for (const ContextScript& c : gContext) {
    auto* shape = new TCountedShapeUnit;
    shape->IGeneralShapeUnit(gController->GetTypedDomain(kShapeUnitType), 0, nullptr);
    TStrokeUnit* stroke =
        MakeStrokeUnit(c.vertices.data(), static_cast<long>(c.vertices.size()), nullptr, Point{0, 0}, 0);
    // Both the stroke and the shape around it carry the context mark, which sets them apart from
    // units made from the pen.
    stroke->SetFlags(kUnitMadeForContext);
    shape->AddSub(stroke);
    shape->SetFlags(kUnitMadeForContext);
    shape->SetLabel(0, c.kind);
    list->AddUnit(shape);
  }
  return list;
}

class ShapeContextTest : public ShapeWorld {
 protected:
  void SetUp() override {
    // The base setup goes first because it builds the world; the scripted routine then takes the
    // place of whatever is set there.
    ShapeWorld::SetUp();
    gContextUnitRoutine = ScriptedContext;
    gContextCalls = 0;
  }
};

TEST_F(ShapeContextTest, AStrokeEndingNearALineLinksOnceAndKeepsOnlyThatLine) {
  // Two lines in the view: the stroke ends 3 pixels above the middle of the first.
  gContext = {{kShapeLine, {{100, 100}, {100, 160}}}, {kShapeLine, {{300, 100}, {300, 160}}}};
  // The end at y = 97 is 3 from the line at y = 100, while the second line is 203 away. The start
  // at y = 20 is 80 from the nearest line and gets no link.
  ASSERT_EQ(Group(Line(130, 20, 130, 97)), 1);
  EXPECT_EQ(gContextCalls, 1);
  EXPECT_EQ(gShapeUnitsFreed, 1);  // the line out of reach
  TGeneralShapeUnit* shape = Shapes()[0];
  ShapeFD* fd = shape->fd;
  EXPECT_EQ(fd->link_count, 1UL);
  EXPECT_EQ(fd->start_link.unit, nullptr);
  ASSERT_NE(fd->end_link.unit, nullptr);
  EXPECT_EQ(fd->end_link.kind, kLinkSide);
  EXPECT_EQ(fd->end_link.index, 0UL);
  EXPECT_EQ(shape->context_linked, 1UL);
  EXPECT_EQ(shape->link_dist, 3 * kOne);
  // One free end is left, so another stroke may still join.
  EXPECT_TRUE(Waiting(shape));
  EXPECT_EQ(shape->GetLabel(0), kShapeOpen);
  // The linked line lives until the shape's record goes.
  shape->EndUnit();
  EXPECT_EQ(gShapeUnitsFreed, 2);
  EXPECT_EQ(gStrokeUnitsFreed, 0);  // the world's strokes are not context's
}

TEST_F(ShapeContextTest, AStrokeLinkedAtBothEndsIsEndedAtOnceWithTheNearerDistance) {
  gContext = {{kShapeLine, {{100, 100}, {100, 160}}}, {kShapeLine, {{200, 100}, {200, 160}}}};
  // The start is 2 below the line at y = 100 and the end is 4 above the line at y = 200. The
  // smaller distance, 2, becomes the shape's link distance. With no free end left the shape cannot
  // grow, so it ends with the score of a completed one.
  ASSERT_EQ(Group(Line(130, 102, 130, 196)), 1);
  TGeneralShapeUnit* shape = Shapes()[0];
  EXPECT_EQ(shape->fd->link_count, 2UL);
  EXPECT_FALSE(Waiting(shape));
  EXPECT_EQ(shape->GetScore(0), 1000);
  EXPECT_EQ(shape->link_dist, 2 * kOne);
  // Both lines are in use by a link, so neither may be released yet.
  EXPECT_EQ(gShapeUnitsFreed, 0);
}

TEST_F(ShapeContextTest, AnEndToEndJoinWithAnOpenPolylineIsDroppedWhenALaterStrokeTakesThatEnd) {
  gContext = {{kShapePolyline, {{100, 100}, {100, 160}}}};
  // The stroke ends 1 pixel left of the polyline's first vertex: a join end to end.
  ASSERT_EQ(Group(Line(40, 40, 99, 100)), 1);
  TGeneralShapeUnit* shape = Shapes()[0];
  // The pointer is used again after the second stroke, which works because the chain keeps its
  // record as it grows.
  ShapeFD* fd = shape->fd;
  ASSERT_EQ(fd->link_count, 1UL);
  TGeneralShapeUnit* polyline = fd->end_link.unit;
  ASSERT_NE(polyline, nullptr);
  EXPECT_EQ(fd->end_link.kind, kLinkEndVertex);
  EXPECT_EQ(fd->end_link.index, 0UL);
  EXPECT_EQ(fd->end_link.dist, kOne);
  EXPECT_EQ(gShapeUnitsFreed, 0);
  // A second stroke continues the chain from there: the join is obsolete and dropped.
  ASSERT_EQ(Group(Line(99, 100, 99, 170)), 1);
  EXPECT_EQ(Shapes().size(), 1u);
  EXPECT_EQ(shape->SubCount(), 2);
  EXPECT_EQ(fd->link_count, 0UL);
  EXPECT_EQ(fd->end_link.unit, nullptr);
  EXPECT_EQ(fd->end_link.kind, kLinkNone);
  // The first polyline, and the second call's, both gone.
  EXPECT_EQ(gShapeUnitsFreed, 2);
}

TEST_F(ShapeContextTest, AStrokeLinkedTwiceToOneShapeHoldsItOnce) {
  // Both ends of the stroke touch the one triangle: one unit kept, released once with the record.
  gContext = {{kShapeTriangle, {{100, 100}, {100, 160}, {160, 130}, {100, 100}}}};
  // The stroke runs just above the side from (100, 100) to (160, 100). Its start meets the vertex
  // where the outline closes and its end meets the next corner, hence the two different link
  // kinds.
  ASSERT_EQ(Group(Line(101, 99, 159, 99)), 1);
  TGeneralShapeUnit* shape = Shapes()[0];
  ASSERT_EQ(shape->fd->link_count, 2UL);
  ASSERT_EQ(shape->fd->start_link.unit, shape->fd->end_link.unit);
  EXPECT_EQ(shape->fd->start_link.kind, kLinkClosedEnd);
  EXPECT_EQ(shape->fd->end_link.kind, kLinkInnerVertex);
  EXPECT_FALSE(Waiting(shape));  // linked at both ends
  EXPECT_EQ(gShapeUnitsFreed, 0);
  shape->EndUnit();
  // Two links point at one unit, so releasing per link would count 2 here and end the unit twice.
  EXPECT_EQ(gShapeUnitsFreed, 1);
}

TEST_F(ShapeContextTest, WithoutGravityNoContextIsAsked) {
  // The stroke and the line are those that linked in the first context test, so the flag alone
  // accounts for the missing call.
  gGravityFlag = 0;
  gContext = {{kShapeLine, {{100, 100}, {100, 160}}}};
  ASSERT_EQ(Group(Line(130, 20, 130, 97)), 1);
  EXPECT_EQ(gContextCalls, 0);
  // Gravity is back on before the closed stroke, so that stroke's being closed is the only reason
  // left for not asking.
  gGravityFlag = 1;
  // A closed stroke asks none either.
  ASSERT_EQ(Group(Loop(200, 200, 1)), 1);
  EXPECT_EQ(gContextCalls, 0);
}

TEST_F(ShapeGroupingTest, ClassificationDeliversTheGeneralShapeOfTheChain) {
  ASSERT_EQ(Group(Line(10, 10, 60, 10)), 1);
  ASSERT_EQ(Group(Line(60, 10, 60, 60)), 1);
  TGeneralShapeUnit* shape = Shapes()[0];
  fDomain->Classify(shape);
  // Two axis sides of one length: an open polyline, (15 - (2 / 1 + 2 / 2)) x 100, without an angle.
  EXPECT_EQ(shape->GetLabel(0), kShapePolyline);
  EXPECT_EQ(shape->GetScore(0), 1200);
  ASSERT_NE(shape->GetGeneralShape(), nullptr);
  // Two straight sides need three points: (10, 10), (60, 10) and (60, 60).
  EXPECT_EQ(shape->GetGeneralShape()->Count(), 3UL);
  // Minus one degree stands for having no angle; zero would be a real one.
  EXPECT_EQ(shape->GetAngle(0), -kFixedOne);
  EXPECT_EQ(shape->fd, nullptr);  // the record went with the end of the unit
  EXPECT_TRUE(shape->TestFlags(kUnitClassified));
  EXPECT_FALSE(Waiting(shape));
  // The classified shape must also have reached the controller's piece list. The list is searched
  // because its position there is not part of the check.
  bool queued = false;
  for (long i = 0; i < static_cast<long>(fController->fPieceList->Count()); ++i)
    queued = queued || fController->fPieceList->GetUnit(i) == shape;
  EXPECT_TRUE(queued);
}

TEST_F(ShapeGroupingTest, AShapeWhoseRecordIsGoneNeitherChainsNorFits) {
  ASSERT_EQ(Group(Line(10, 10, 60, 10)), 1);
  TGeneralShapeUnit* first = Shapes()[0];
  // The record is taken away while the shape still waits, a state that grouping and classification
  // both have to survive.
  DisposeFD(first);
  // A stroke that would continue its chain starts a shape of its own and ends the first.
  ASSERT_EQ(Group(Line(60, 10, 60, 60)), 1);
  ASSERT_EQ(Shapes().size(), 2u);
  EXPECT_EQ(first->SubCount(), 1);
  EXPECT_FALSE(Waiting(first));
  fDomain->Classify(first);
  // With no chain to fit, classification still has to finish, and it leaves the label at no shape.
  EXPECT_EQ(first->GetLabel(0), kShapeNone);
}

TEST(ShapeScores, BelowThreeHundredIsNoShapeUnlessAClosedPolygon) {
  struct Case {
    long type, score, expected;
  };
  // The square is tried on both sides of the limit: 299 turns into 10000, the score that goes with
  // no shape, and 300 stays. The closed polygon keeps even a score of 0.
  for (Case c : {Case{kShapeClosedPolygon, 299, 299}, Case{kShapeSquare, 299, 10000},
                 Case{kShapeSquare, 300, 300}, Case{kShapeCircle, 0, 10000}, Case{kShapeClosedPolygon, 0, 0},
                 Case{kShapeLine, 1000, 1000}, Case{kShapeNone, 10000, 10000}}) {
    EXPECT_EQ(ShapeScoreAfterClassification(c.type, c.score), c.expected) << c.type << " " << c.score;
  }
}

TEST(ShapeScores, SolvedUprightShapesBecomeRectanglesOrSquares) {
  struct Case {
    uint32_t value;
    long type, angle;
  };
  // The top bit makes a square and the one below it a rectangle, and both set the angle to 0. The
  // value 0x10000 shows that this lower bit changes nothing.
  for (Case c : {Case{0x40000000, kShapeRectangle, 0}, Case{0x80000000, kShapeSquare, 0},
                 Case{0, kShapeFourSided, 5 * kOne}, Case{0x10000, kShapeFourSided, 5 * kOne}}) {
    // Starting from a four-sided shape at 5 degrees makes it visible when the call leaves type and
    // angle alone.
    long type = kShapeFourSided;
    long angle = 5 * kOne;
    ApplySolvedShapeKind(c.value, &type, &angle);
    EXPECT_EQ(type, c.type) << c.value;
    EXPECT_EQ(angle, c.angle) << c.value;
  }
}

TEST_F(ShapeGroupingTest, TheRecognizerPostsNoCommandForADotOrNoShape) {
  TRecognizer* recognizer = gRecognition.fRecognizers->FindRecognizer(kShapeUnitType);
  TGeneralShapeUnit* unit = TGeneralShapeUnit::Make(fDomain, 3, nullptr);
  struct Case {
    long label;
    unsigned long command;
  };
  // The command is 17, the recognizer's own, and 0 means none is posted. An open shape still
  // posts, so having no finished kind is not what holds the command back.
  for (Case c : {Case{kShapeDot, 0}, Case{kShapeNone, 0}, Case{kShapeOpen, 17}, Case{kShapeCircle, 17},
                 Case{kShapeSquare, 17}}) {
    // One unit is relabelled for each case, since the answer depends on its first label.
    unit->SetLabel(0, c.label);
    TUnitPublic face(unit);
    EXPECT_EQ(recognizer->HandleUnit(&face), c.command) << c.label;
  }
  unit->Dispose();
  // A unit that is not a shape is of type 0.
  TStrokeUnit* stroke = StrokeUnit(Line(0, 0, 5, 5));
  TUnitPublic face(stroke);
  EXPECT_EQ(recognizer->HandleUnit(&face), 17UL);
}

// ----- Random chains against a model -----

struct ModelChain {
  // The model follows only the newest shape, because older ones can no longer change. The start
  // and end are the free ends of the chain as a whole, not of its latest stroke, and they mean
  // something only while it waits.
  bool waiting = false;
  long n = 0;
  PathPoint start{0, 0};
  PathPoint end{0, 0};
  TGeneralShapeUnit* shape = nullptr;
};

double Distance(PathPoint a, PathPoint b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// A point 30 to 60 pixels from p, in the square [20, 1000), that keeps away from both avoided points.
PathPoint Away(std::mt19937& random, PathPoint p, PathPoint avoid1, PathPoint avoid2) {
  std::uniform_real_distribution<double> angle(0, 6.283185307);
  std::uniform_real_distribution<double> length(30, 60);
  // Random points are drawn until one fits. The distance from p is tested again because rounding
  // to whole pixels can bring it under 30. Passing p itself as an avoided point raises the minimum
  // to 45. Keeping 45 from the chain's ends stops the new stroke from closing the chain or joining
  // it at the wrong end.
  for (;;) {
    double a = angle(random);
    double l = length(random);
    PathPoint q{std::round(p.x + l * std::cos(a)), std::round(p.y + l * std::sin(a))};
    if (q.x < 20 || q.y < 20 || q.x >= 1000 || q.y >= 1000) continue;
    if (Distance(q, avoid1) < 45 || Distance(q, avoid2) < 45 || Distance(q, p) < 30) continue;
    return q;
  }
}

// Every shape's chain: at most 8 strokes, `order` a permutation, the links counted, each chain
// position's last point within the largest connection distance of the next one's first.
void CheckChains(const std::vector<TGeneralShapeUnit*>& shapes) {
  long waiting = 0;
  for (TGeneralShapeUnit* shape : shapes) {
    long n = shape->SubCount();
    ASSERT_GE(n, 1);
    ASSERT_LE(n, kMaxChainStrokes);
    if (shape->TestFlags(kUnitDelayed)) ++waiting;
    ShapeFD* fd = shape->fd;
    // Nothing in the random run is classified, so each shape must still have its record, even
    // after it stopped waiting.
    ASSERT_NE(fd, nullptr);
    std::vector<int> order(fd->order, fd->order + n);
    std::vector<int> sorted = order;
    // Sorting a copy and comparing it with 0 to n - 1 shows that no stroke is missing from the
    // order or listed twice.
    std::sort(sorted.begin(), sorted.end());
    for (long i = 0; i < n; ++i)
      ASSERT_EQ(sorted[i], i);
    unsigned long links = (fd->start_link.unit != nullptr ? 1 : 0) + (fd->end_link.unit != nullptr ? 1 : 0);
    EXPECT_EQ(fd->link_count, links);
    for (long i = 0; i + 1 < n; ++i) {
      auto endOf = [&](long position, bool last) {
        long sub = order[position];
        TStroke* stroke = shape->GetSub(sub)->GetStroke(0);
        // A reversed stroke is walked backwards, so where it leaves the chain position is its
        // first sample and where it enters is its last. Comparing the two flags covers all four
        // combinations.
        bool fromLast = last != (fd->reversed[sub] != 0);
        FPoint p;
        stroke->GetFPoint(fromLast ? static_cast<long>(stroke->Count()) - 1 : 0, &p);
        return p;
      };
      FPoint a = endOf(i, true);
      FPoint b = endOf(i + 1, false);
      EXPECT_LE(CheapDistPoint(&a, &b), gPixMaxConnectDist) << "between positions " << i << " and " << i + 1;
    }
  }
  // A new shape may start only after the waiting one has ended.
  EXPECT_LE(waiting, 1);
}

TEST_F(ShapeGroupingTest, RandomChainsFollowTheModel) {
  // The fixed seed makes each run the same, so a failing step number can be reproduced.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> pick(0, 9);
  ModelChain chain;
  size_t shapesSoFar = 0;
  double regionX = 100;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    int choice = pick(random);
    std::vector<PathPoint> path;
    enum { kAppend, kPrepend, kElsewhere, kClosed } kind;
    bool reversedStroke = random() % 2 == 0;
    // While a chain waits, 0 to 3 append, 4 to 6 prepend, 7 and 8 start elsewhere and 9 draws a
    // closed stroke. With nothing waiting, 0 to 8 all start elsewhere.
    if (chain.waiting && choice < 4) {
      kind = kAppend;
      PathPoint far = Away(random, chain.end, chain.start, chain.end);
      // The side of the chain and the direction of drawing are independent, so a stroke can join
      // either end by its own start or by its own end.
      path = reversedStroke ? std::vector<PathPoint>{far, chain.end} : std::vector<PathPoint>{chain.end, far};
    } else if (chain.waiting && choice < 7) {
      kind = kPrepend;
      PathPoint far = Away(random, chain.start, chain.start, chain.end);
      path = reversedStroke ? std::vector<PathPoint>{chain.start, far}
                            : std::vector<PathPoint>{far, chain.start};
    } else {
      // A place of its own, well away from the chain's ends.
      PathPoint a{0, 0};
      do {
        // The x places run 250, 400, 550, 700, 850, then 100 again, with y at one of five heights
        // 180 apart. Places within 120 pixels of a waiting chain's end are passed over, so the
        // stroke cannot join by accident.
        regionX = regionX >= 800 ? 100 : regionX + 150;
        a = PathPoint{regionX, 60.0 + static_cast<double>(random() % 5) * 180};
      } while (chain.waiting && (Distance(a, chain.start) < 120 || Distance(a, chain.end) < 120));
      if (choice < 9) {
        kind = kElsewhere;
        path = {a, Away(random, a, chain.waiting ? chain.start : a, chain.waiting ? chain.end : a)};
      } else {
        kind = kClosed;
        path = Loop(a.x, a.y, 1);
      }
    }
    // The shake is small enough for the drawn ends to stay within joining distance of the exact
    // points the model remembers.
    Pen pen{1.5 + (random() % 3), 0.4, static_cast<uint32_t>(step + 1)};
    ASSERT_EQ(Group(path, pen), 1);
    // The model.
    bool joins = (kind == kAppend || kind == kPrepend) && chain.waiting && chain.n < kMaxChainStrokes;
    if (joins) {
      ++chain.n;
      // The chain's new end is the far point of the stroke. It comes first in the path when the
      // stroke was drawn toward the chain and last otherwise; prepending is the mirror image.
      if (kind == kAppend) chain.end = reversedStroke ? path.front() : path.back();
      if (kind == kPrepend) chain.start = reversedStroke ? path.back() : path.front();
      EXPECT_EQ(chain.shape->SubCount(), chain.n);
      long n = chain.n;
      // The newest stroke has the number n - 1 wherever it lands: in the last position when
      // appended, in position 0 when put in front. Its direction is looked up by that number.
      EXPECT_EQ(kind == kAppend ? chain.shape->fd->order[n - 1] : chain.shape->fd->order[0], n - 1);
      EXPECT_EQ(chain.shape->fd->reversed[n - 1], reversedStroke ? 1 : 0);
      if (chain.n == kMaxChainStrokes) chain.waiting = false;
    } else {
      if (chain.shape != nullptr) {
        // Any stroke that does not join, closed or open, must have ended the shape before it.
        EXPECT_FALSE(Waiting(chain.shape));
      }
      std::vector<TGeneralShapeUnit*> shapes = Shapes();
      ASSERT_EQ(shapes.size(), shapesSoFar + 1);
      // The shapes are listed oldest first, so the new one is at the back.
      chain.shape = shapes.back();
      chain.n = 1;
      chain.waiting = kind != kClosed;
      chain.start = path.front();
      chain.end = path.back();
      EXPECT_EQ(chain.shape->GetLabel(0), kind == kClosed ? kShapeClosed : kShapeOpen);
    }
    shapesSoFar = Shapes().size();
    EXPECT_EQ(Waiting(chain.shape), chain.waiting);
    CheckChains(Shapes());
    // A fatal check inside CheckChains leaves only that function. Without this test the loop would
    // go on with a broken chain.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace shape_grouping_test
