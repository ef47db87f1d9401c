// The stroke and edge-list domains: gesture tests on exact corners at and around every threshold,
// whole strokes (polylines with jitter at several angles) classified by the edge-list domain, the
// corner finder on long strokes, corner merging, the stroke domain's grouping, and the screen
// thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/Angles.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/StrokeQueue.h"

namespace stroke_domains_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

FPoint P(double x, double y) {
  return FPoint{static_cast<Fixed>(std::lround(x * 65536)), static_cast<Fixed>(std::lround(y * 65536))};
}

// The point at a distance from p in the direction (degrees; 0 up, 90 right).
FPoint Toward(const FPoint& p, double degrees, double length) {
  double r = degrees * kPi / 180;
  return FPoint{p.x + static_cast<Fixed>(std::lround(length * std::sin(r) * 65536)),
                p.y - static_cast<Fixed>(std::lround(length * std::cos(r) * 65536))};
}

// Three caret corners whose legs point along s1 (p0 to p1) and s2 (p2 to p1).
std::vector<FPoint> Caret(double s1, double s2, double l1 = 100, double l2 = 100) {
  FPoint p1 = P(500, 500);
  return {Toward(p1, s1 + 180, l1), p1, Toward(p1, s2 + 180, l2)};
}

long Degrees(Fixed angle) {
  return static_cast<long>(std::lround(angle / 65536.0));
}

// label, or 0 when the tests refuse the corners.
long CaretLabel(std::vector<FPoint> corners, long* count = nullptr) {
  long n = static_cast<long>(corners.size());
  corners.resize(corners.size() + 1);
  UnitInterpretation interpretation;
  InitInterpretation(&interpretation, 0, 0);
  long found = TestCarets(corners.data(), &n, &interpretation);
  if (count != nullptr) *count = n;
  return found != 0 ? static_cast<long>(interpretation.label) : 0;
}

TEST(Gestures, CaretLabelsAndTheirThresholds) {
  struct Case {
    double s1, s2;
    long label;
  };
  const Case cases[] = {
      {90, 180, 6},   // legs 90 apart, opening at 135
      {100, 170, 6},  // 70 apart
      {101, 170, 2},  // 69 apart: an ordinary caret
      {80, 190, 6},   // 110 apart
      {79, 190, 0},   // 111 apart, middle 134.5: too wide
      {70, 160, 6},   // middle 115
      {69, 159, 2},   // middle 114
      {110, 200, 6},  // middle 155
      {111, 201, 2},  // middle 156
      {115, 225, 2},  // 110 apart pointing at 170: wide carets pointing down are carets
      {109, 231, 0},  // 122 apart: too wide even pointing down
      {104, 214, 0},  // 110 apart at 159
      {27, -27, 2},   // the plain caret pointing up
      {-60, 60, 0},   // 120 apart pointing up: wider than 100
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaretLabel(Caret(c.s1, c.s2)), c.label) << c.s1 << " " << c.s2;
  }
  UnitInterpretation interpretation;
  InitInterpretation(&interpretation, 0, 0);
  std::vector<FPoint> caret = Caret(30, -30);
  long n = 3;
  ASSERT_EQ(TestCarets(caret.data(), &n, &interpretation), 1);
  EXPECT_EQ(Degrees(interpretation.angle), 0);
  EXPECT_EQ(interpretation.score, 0);
}

TEST(Gestures, CaretLegLengths) {
  EXPECT_EQ(CaretLabel(Caret(30, -30, 100, 49)), 0);  // second leg under half the first
  EXPECT_EQ(CaretLabel(Caret(30, -30, 100, 51)), 2);
  // A long second leg is cut at the first leg's length; its rest is a leg straight on, a back leg.
  long count = 0;
  EXPECT_EQ(CaretLabel(Caret(30, -30, 40, 100), &count), 5);
  EXPECT_EQ(count, 4);
  std::vector<FPoint> four = Caret(30, -30, 40, 100);
  four.push_back(Toward(four[2], 90, 50));
  EXPECT_EQ(CaretLabel(four), 0);  // four corners with a short first leg
}

TEST(Gestures, CaretsWithAThirdLeg) {
  // A caret pointing up (middle 0) with a leg from its end: across it (3), back down (5).
  struct Case {
    double leg;
    long label;
  };
  const Case cases[] = {{90, 3},  {75, 3},   {105, 3}, {69, 0}, {111, 0},
                        {-90, 0}, {-146, 5}, {146, 5}, {180, 5}};
  for (const Case& c : cases) {
    std::vector<FPoint> corners = Caret(30, -30);
    corners.push_back(Toward(corners[2], c.leg, 60));
    EXPECT_EQ(CaretLabel(corners), c.label) << c.leg;
  }
  EXPECT_EQ(CaretLabel({P(0, 0), P(10, 10)}), 0);
}

TEST(Gestures, LinesTakeTheirDirection) {
  for (double angle : {0.0, 45.0, 90.0, 135.0, -90.0, 180.0}) {
    FPoint corners[2] = {P(500, 500), Toward(P(500, 500), angle, 80)};
    UnitInterpretation interpretation;
    ASSERT_EQ(TestLine(corners, 2, &interpretation), 1);
    EXPECT_EQ(interpretation.label, kGestureLine);
    EXPECT_EQ(Degrees(interpretation.angle), angle == 180.0 ? 180 : static_cast<long>(angle));
  }
  FPoint three[3] = {P(0, 0), P(10, 0), P(20, 5)};
  UnitInterpretation interpretation;
  EXPECT_EQ(TestLine(three, 3, &interpretation), 0);
}

// A zigzag of n corners: legs of the given height across, advancing step each.
std::vector<FPoint> Zigzag(long n, double step = 20, double height = 60, double x = 100, double y = 100) {
  std::vector<FPoint> corners;
  for (long i = 0; i < n; ++i)
    corners.push_back(P(x + static_cast<double>(i) * step, y + (i % 2 == 0 ? 0 : height)));
  return corners;
}

long ScrubLabel(const std::vector<FPoint>& corners) {
  UnitInterpretation interpretation;
  InitInterpretation(&interpretation, 0, 0);
  FRect bounds{};
  long found = TestScrub(corners.data(), static_cast<long>(corners.size()), &bounds, &interpretation);
  return found != 0 ? static_cast<long>(interpretation.label) : 0;
}

TEST(Gestures, ScrubsOfFiveToThirtyNineCorners) {
  EXPECT_EQ(ScrubLabel(Zigzag(5)), 1);
  EXPECT_EQ(ScrubLabel(Zigzag(39, 10)), 1);
  EXPECT_EQ(ScrubLabel(Zigzag(4)), 0);
  EXPECT_EQ(ScrubLabel(Zigzag(40, 10)), 0);
  // Shallow turns are no sharp reversal.
  EXPECT_EQ(ScrubLabel(Zigzag(7, 60, 30)), 0);
  // A short first leg starts the first stroke at the first turn: one sharp stroke fewer.
  std::vector<FPoint> shortFirst = Zigzag(6);
  shortFirst[0] = P(115, 145);
  EXPECT_EQ(ScrubLabel(shortFirst), 1);
  std::vector<FPoint> shortFirstFive = Zigzag(5);
  shortFirstFive[0] = P(115, 145);
  EXPECT_EQ(ScrubLabel(shortFirstFive), 0);
  // Out and back: the strokes' directions spread over 180 degrees.
  std::vector<FPoint> outAndBack = Zigzag(6);
  for (const FPoint& p : {P(180, 220), P(160, 280), P(140, 220), P(120, 280), P(100, 220)})
    outAndBack.push_back(p);
  EXPECT_EQ(ScrubLabel(outAndBack), 0);
}

TEST(Gestures, CollapseMergesNearAndStraightCorners) {
  // Two corners 6 pixels apart become one; a corner on a straight run goes.
  std::vector<FPoint> corners = {P(0, 0), P(100, 0), P(106, 0), P(106, 100)};
  long n = 4;
  Collapse2(corners.data(), &n);
  EXPECT_EQ(n, 3);
  std::vector<FPoint> straight = {P(0, 0), P(50, 2), P(100, 0), P(100, 100)};
  n = 4;
  Collapse2(straight.data(), &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(straight[1].x, P(100, 0).x);
  std::vector<FPoint> two = {P(0, 0), P(3, 0)};
  n = 2;
  Collapse2(two.data(), &n);
  EXPECT_EQ(n, 2);  // fewer than three are left alone
  std::vector<FPoint> apart = {P(0, 0), P(7, 0), P(7, 50)};
  n = 3;
  Collapse2(apart.data(), &n);
  EXPECT_EQ(n, 3);  // 7 pixels apart stay
}

TEST(Gestures, TurnsAndHelpers) {
  TurnData turns;
  InitTurnData(&turns);
  FPoint a = P(0, 0);
  NewTurn(&turns, &a, &a);
  FPoint b = P(6, 0);
  EndTurn(&turns, &b);
  EXPECT_EQ(turns.count, 0u);  // 6 pixels: too short
  FPoint c = P(20, 0);
  NewTurn(&turns, &a, &b);
  ExtendTurn(&turns, &c);
  EndTurn(&turns, &c);
  ASSERT_EQ(turns.count, 1u);
  EXPECT_EQ(Degrees(turns.slopes[0]), -90);
  EXPECT_TRUE(ValidTurnSequence(&turns));
  FPoint d = P(40, 0);
  NewTurn(&turns, &d, &d);
  EndTurn(&turns, &a);
  EXPECT_FALSE(ValidTurnSequence(&turns));  // back the other way: 180 apart
  for (int i = 0; i < 50; ++i) {
    NewTurn(&turns, &a, &a);
    EndTurn(&turns, &c);
  }
  EXPECT_EQ(turns.count, 40u);
  EXPECT_EQ(Signum(-5), -1);
  EXPECT_EQ(Signum(0), 0);
  EXPECT_EQ(Signum(9), 1);
  FPoint mid;
  FPoint far = P(100, 0);
  Interpolate(&a, &far, 25 * kFixedOne, &mid);
  EXPECT_NEAR(mid.x / 65536.0, 25, 0.5);
}

// ----- Whole strokes -----

// A stroke through the polyline's vertices, a sample every 2 pixels with up to half a pixel of
// jitter, rotated about the first vertex and moved into the sample range.
TStroke* StrokeOf(const std::vector<std::pair<double, double>>& vertices, double rotation,
                  std::mt19937& random) {
  TStroke* stroke = TStroke::Make(0);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5);
  double r = rotation * kPi / 180;
  auto add = [&](double x, double y) {
    double rx = x * std::cos(r) - y * std::sin(r) + 600;
    double ry = x * std::sin(r) + y * std::cos(r) + 600;
    TabPt point{static_cast<Fixed>((rx + jitter(random)) * 65536),
                static_cast<Fixed>((ry + jitter(random)) * 65536), 4, 0};
    stroke->AddPoint(&point);
  };
  for (size_t i = 0; i + 1 < vertices.size(); ++i) {
    auto [x0, y0] = vertices[i];
    auto [x1, y1] = vertices[i + 1];
    double length = std::hypot(x1 - x0, y1 - y0);
    long steps = std::max(1L, static_cast<long>(length / 2));
    for (long k = 0; k < steps; ++k)
      add(x0 + (x1 - x0) * static_cast<double>(k) / static_cast<double>(steps),
          y0 + (y1 - y0) * static_cast<double>(k) / static_cast<double>(steps));
  }
  add(vertices.back().first, vertices.back().second);
  stroke->EndStroke();
  // No queued stroke follows it.
  stroke->fDownTime = static_cast<long>(GetTicks()) + 100000;
  stroke->fUpTime = stroke->fDownTime + 30;
  return stroke;
}

class EdgeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fSaved = gController;
    fController = TController::Make();
    ASSERT_NE(fController, nullptr);
    gController = fController;
    fDomain = TEdgeListDomain::Make(fController);
    ASSERT_NE(fDomain, nullptr);
  }
  void TearDown() override {
    fController->Dispose();
    gController = fSaved;
  }

  // The label the edge-list domain gives the stroke, or 0 when it rejects it.
  long Classify(TStroke* stroke, long* angle = nullptr, long* corners = nullptr) {
    TStrokeUnit* piece = TStrokeUnit::Make(nullptr, 2, stroke, nullptr);
    TEdgeListUnit* unit = TEdgeListUnit::Make(fDomain, 3, nullptr);
    unit->AddSub(piece);
    unit->EndSubs();
    fDomain->Classify(unit);
    EXPECT_TRUE(unit->TestFlags(kUnitClassified));
    EXPECT_TRUE(unit->TestFlags(kUnitInvalid));
    long label = unit->TestFlags(kUnitRejected) ? 0 : unit->GetLabel(0);
    if (angle != nullptr) *angle = Degrees(unit->GetAngle(0));
    if (corners != nullptr)
      *corners = unit->GetCorners() == nullptr ? 0 : static_cast<long>(unit->GetCorners()->Count());
    // The piece list owns the unit now; its sub-unit is this test's.
    fController->CleanUpUnits(1);
    piece->Dispose();
    return label;
  }

  TController* fSaved = nullptr;
  TController* fController = nullptr;
  TEdgeListDomain* fDomain = nullptr;
};

TEST_F(EdgeListTest, StrokesAtSeveralAnglesBecomeTheirGestures) {
  std::mt19937 random(84);
  for (double rotation = 0; rotation < 360; rotation += 30) {
    long angle = 0;
    EXPECT_EQ(Classify(StrokeOf({{0, 0}, {0, -120}}, rotation, random), &angle), 4) << rotation;
    long expected =
        static_cast<long>(rotation) > 180 ? static_cast<long>(rotation) - 360 : static_cast<long>(rotation);
    EXPECT_NEAR(angle, expected, 2) << rotation;
    EXPECT_EQ(Classify(StrokeOf({{0, 60}, {30, 0}, {60, 60}}, rotation, random)), 2) << rotation;
  }
  for (double rotation : {-10.0, 0.0, 10.0}) {
    EXPECT_EQ(Classify(StrokeOf({{0, 100}, {60, 100}, {60, 40}}, rotation, random)), 6) << rotation;
    EXPECT_EQ(Classify(StrokeOf({{0, 60}, {30, 0}, {60, 60}, {110, 60}}, rotation, random)), 3) << rotation;
    EXPECT_EQ(Classify(StrokeOf({{0, 50}, {40, 0}, {80, 50}, {66, 88}}, rotation, random)), 5) << rotation;
    EXPECT_EQ(Classify(StrokeOf({{0, 0}, {20, 60}, {40, 0}, {60, 60}, {80, 0}}, rotation, random)), 1)
        << rotation;
    EXPECT_EQ(Classify(StrokeOf(
                  {{0, 0}, {15, 60}, {30, 0}, {45, 60}, {60, 0}, {75, 60}, {90, 0}, {105, 60}, {120, 0}},
                  rotation, random)),
              1)
        << rotation;
  }
  // A zigzag of four corners and a loop are no gesture.
  EXPECT_EQ(Classify(StrokeOf({{0, 0}, {20, 60}, {40, 0}, {60, 60}}, 0, random)), 0);
  std::vector<std::pair<double, double>> circle;
  for (int i = 0; i <= 36; ++i)
    circle.emplace_back(50 * std::cos(i * kPi / 18), 50 * std::sin(i * kPi / 18));
  long corners = 0;
  long label = Classify(StrokeOf(circle, 0, random), nullptr, &corners);
  EXPECT_NE(label, 4);
}

TEST_F(EdgeListTest, AnotherUnclaimedStrokeRejectsTheGesture) {
  std::mt19937 random(1);
  TStrokeUnit* other = TStrokeUnit::Make(nullptr, 2, nullptr, nullptr);
  fController->fPieceList->AddUnit(other);
  EXPECT_EQ(Classify(StrokeOf({{0, 0}, {0, -120}}, 0, random)), 0);
  // Classify's clean-up freed the other stroke unit with the list.
}

TEST_F(EdgeListTest, AClickWaitsUntilItsStrokeIsDoneThenBecomesAStrokeUnit) {
  TStrokeDomain* strokes = TStrokeDomain::Make(fController);
  EXPECT_EQ(strokes->fUnitType, kStrokeUnitType);
  EXPECT_STREQ(strokes->fName, "Stroke");
  EXPECT_TRUE(strokes->HasPieceType(kClickUnitType));
  EXPECT_STREQ(fDomain->fName, "EdgeList");
  EXPECT_EQ(fController->GetTypedDomain(kEdgeListUnitType), fDomain);
  TStroke* stroke = TStroke::Make(0);
  for (int i = 0; i < 10; ++i) {
    TabPt point{(100 + i) << 16, 100 << 16, 4, 0};
    stroke->AddPoint(&point);
  }
  stroke->fDownTime = static_cast<long>(GetTicks());
  stroke->SetFlags(kStrokeInQueue);
  TClickUnit* click = TClickUnit::Make(nullptr, 1, stroke, nullptr);
  EXPECT_EQ(strokes->Group(click, nullptr), 0);  // the pen is still down
  EXPECT_EQ(fController->fUnitList->Count(), 0u);
  stroke->EndStroke();
  stroke->fUpTime = stroke->fDownTime + 12;
  EXPECT_EQ(strokes->Group(click, nullptr), 1);
  EXPECT_EQ(click->fDuration, 12);
  EXPECT_FALSE(stroke->TestFlags(kStrokeInQueue));
  ASSERT_EQ(fController->fUnitList->Count(), 1u);
  auto* unit = static_cast<TStrokeUnit*>(fController->fUnitList->GetUnit(0));
  EXPECT_EQ(unit->fType, kStrokeUnitType);
  EXPECT_EQ(unit->fLevel, 2);
  EXPECT_EQ(unit->SubCount(), 1);
  EXPECT_EQ(unit->GetSub(0), click);
  EXPECT_EQ(unit->fStroke, stroke);
  EXPECT_EQ(stroke->ReferenceCount(), 1);  // the click's and the stroke unit's
  // The edge-list domain makes a gesture unit one level up holding the stroke unit.
  EXPECT_EQ(fDomain->Group(unit, nullptr), 1);
  ASSERT_EQ(fController->fUnitList->Count(), 2u);
  auto* edges = static_cast<TEdgeListUnit*>(fController->fUnitList->GetUnit(1));
  EXPECT_EQ(edges->fType, kEdgeListUnitType);
  EXPECT_EQ(edges->fLevel, 3);
  EXPECT_EQ(edges->GetSub(0), unit);
  EXPECT_EQ(edges->InterpretationCount(), 1);
  EXPECT_EQ(edges->GetBestInterpretation(), -1);  // no label yet
  fController->fPieceList->AddUnit(click);
}

TEST(Domains, OnlyTheWordClassHasMembers) {
  TDomain* domain = TDomain::Make(nullptr, kWRecUnitType, "Words");
  ASSERT_NE(domain, nullptr);
  EXPECT_TRUE(domain->VUnitInClass(kWRecUnitType, kWordClass));
  EXPECT_TRUE(domain->VUnitInClass(kCursiveWordUnitType, kWordClass));
  EXPECT_TRUE(domain->VUnitInClass(kKanjiUnitType, kWordClass));
  EXPECT_FALSE(domain->VUnitInClass(kStrokeUnitType, kWordClass));
  EXPECT_FALSE(domain->VUnitInClass(kWRecUnitType, kStrokeUnitType));
  gIsHostWordEngineTypeHook = [](unsigned long type) { return type == UnitTypeCode("UNIS"); };
  EXPECT_TRUE(domain->VUnitInClass(kUnistrokeUnitType, kWordClass));
  gIsHostWordEngineTypeHook = nullptr;
  // The defaults of the slots.
  EXPECT_EQ(domain->Group(nullptr, nullptr), 0);
  EXPECT_EQ(domain->PreGroup(nullptr), 0);
  unsigned long size = 7;
  EXPECT_EQ(domain->DomainParameter(0, &size, nullptr), 0);
  EXPECT_EQ(size, 0u);
  char block = 0;
  char* blockPointer = &block;
  EXPECT_TRUE(domain->SetParameters(&blockPointer));
  EXPECT_FALSE(domain->SetParameters(&blockPointer));
  domain->InvalParameters();
  EXPECT_TRUE(domain->SetParameters(&blockPointer));
  EXPECT_EQ(domain->AddPieceType(kStrokeUnitType), 0);
  EXPECT_EQ(domain->AddPieceType(kStrokeUnitType), 0);
  EXPECT_EQ(domain->fPieceTypes->Count(), 1u);
  EXPECT_GT(domain->SizeInBytes(), sizeof(TDomain));
  domain->Dispose();
}

TEST(Corners, LongStrokesAreSplitWithoutDeepRecursion) {
  // 200,000 samples zigzagging with teeth of 16 samples: every tooth's tip is a corner.
  std::vector<SamplePt> samples(200000);
  for (long i = 0; i < static_cast<long>(samples.size()); ++i) {
    long tooth = i % 32;
    long y = tooth < 16 ? tooth : 32 - tooth;
    SetSampleX(&samples[static_cast<size_t>(i)], (100 + (i % 1000) * 1) << 16);
    SetSampleY(&samples[static_cast<size_t>(i)], (100 + y * 8) << 16);
    UnsetFlag(&samples[static_cast<size_t>(i)], kSampleFlag);
  }
  long count = 0;
  SplitCorners(samples.data(), 0, static_cast<long>(samples.size()) - 1, &count);
  EXPECT_GT(count, 2);
  EXPECT_TRUE(TestFlag(&samples.front(), kSampleFlag));
  EXPECT_TRUE(TestFlag(&samples.back(), kSampleFlag));
  long marked = 0;
  for (const SamplePt& s : samples)
    marked += TestFlag(&s, kSampleFlag) ? 1 : 0;
  EXPECT_EQ(marked, count);
  // A straight run has only its ends; one or two samples mark themselves.
  std::vector<SamplePt> line(50);
  for (long i = 0; i < 50; ++i) {
    SetSampleX(&line[static_cast<size_t>(i)], (100 + i * 2) << 16);
    SetSampleY(&line[static_cast<size_t>(i)], 100 << 16);
    UnsetFlag(&line[static_cast<size_t>(i)], kSampleFlag);
  }
  count = 0;
  SplitCorners(line.data(), 0, 49, &count);
  EXPECT_EQ(count, 2);
  count = 0;
  SplitCorners(line.data(), 0, 49, &count);
  EXPECT_EQ(count, 0);  // already marked
  SamplePt one = line[0];
  UnsetFlag(&one, kSampleFlag);
  count = 0;
  SplitCorners(&one, 0, 0, &count);
  EXPECT_EQ(count, 1);
}

TEST(ScreenThresholds, FollowTheResolutionAndTheSampleRate) {
  auto saved = gScreenResolutionHook;
  auto savedSize = gScreenSizeHook;
  static long dpi = 72;
  gScreenResolutionHook = [](long* h, long* v) {
    *h = dpi;
    *v = dpi;
    return true;
  };
  gScreenSizeHook = [](long* w, long* h) {
    *w = 240;
    *h = 320;
    return true;
  };
  ResetScreenGlobals();
  CheckScreenGlobals();
  EXPECT_EQ(gPixMaxClosedDist, 10 * kFixedOne);
  EXPECT_EQ(gPixMaxCollapseSize, 458751);
  EXPECT_EQ(gPixMaxSizeTrendSlop, 9);
  EXPECT_EQ(gPixScreenRectInset, 10 * kFixedOne);
  EXPECT_EQ(gGSScreenRect.left, -10 * kFixedOne);
  EXPECT_EQ(gGSScreenRect.bottom, 330 * kFixedOne);
  dpi = 144;
  CheckScreenGlobals();
  EXPECT_EQ(gPixMaxClosedDist, 20 * kFixedOne);
  EXPECT_EQ(gPixPtOnLineSlop, 4);
  EXPECT_EQ(gGSScreenRect.right, 260 * kFixedOne);
  gScreenResolutionHook = saved;
  gScreenSizeHook = savedSize;
  ResetScreenGlobals();
}

}  // namespace
}  // namespace stroke_domains_test
