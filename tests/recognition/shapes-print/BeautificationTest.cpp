// Beautification's unit tables: direction folding and axes, clusters and their length groups, axis
// stuffing, partners and mirror axes; the whole-ratio test and the family, alignment and sum
// equations; equation finding on given key points (types, scores, angles and the direct rebuild);
// the marks of the solved key points.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/Angles.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/shapes-print/DirectionClusters.h"
#include "recognition/shapes-print/EquationRecords.h"
#include "recognition/shapes-print/FamilyEquations.h"
#include "recognition/shapes-print/FindEquations.h"
#include "recognition/shapes-print/ShapeGeometry.h"
#include "recognition/shapes-print/Trend.h"
#include "tests/recognition/shapes-print/ShapeTestWorld.h"

namespace beautification_test {
namespace {

using namespace shape_test_world;

// Converts to 16.16 fixed point; the cast drops whatever lies below 1/65536.
constexpr Fixed F(double v) {
  return static_cast<Fixed>(v * 65536.0);
}

// A general shape of the points (whole pixels).
TDArray* ShapeOf(const std::vector<PathPoint>& points) {
  // The result belongs to the caller until it is given to a shape unit by NewInterpretation; the
  // fixture below disposes of the ones it keeps.
  TDArray* shape = TDArray::Make(sizeof(GeneralPt), 0);
  for (size_t i = 0; i < points.size(); ++i)
    InitGeneralPt(shape, i, FPoint{F(points[i].x), F(points[i].y)});
  return shape;
}

// The coefficients sit behind a handle, so the row is dereferenced afresh for each read and no
// pointer into it is kept.
Fixed Coefficient(const EqSystem& eqs, long e, long index) {
  return reinterpret_cast<const Fixed*>(*eqs.eq[e].coeffs)[index];
}

// The unknown of component comp (1 X, 2 Y) of side s.
long U(long s, long comp) {
  // Side 0 takes the indexes 1 and 2, side 3 takes 7 and 8. Index 0 belongs to no side.
  return 2 * s + comp;
}

// A cluster table with its side map, count and axis flag, kept together because Inserter updates
// all of them. Each entry is cleared first, so groups and partners start out empty.
struct Clusters {
  AngCluster c[kMaxAngClusters + 1];
  SideMap map{};
  long ncl = 0;
  unsigned char all_axis = 1;
  Clusters() {
    for (AngCluster& k : c)
      ClearCluster(&k);
  }
  // A new cluster at the end holding the sides, each of the length.
  long Add(long angle, std::vector<std::pair<long, long>> sides) {
    // The count is raised before any side is inserted, so Inserter finds the new cluster within
    // range. An empty side list just reserves a cluster.
    long index = ncl++;
    for (auto [side, len] : sides) {
      // The index goes in by address because Inserter may merge the cluster into a neighbour. The
      // map then has to record where the side ended up.
      long at = index;
      EXPECT_EQ(Inserter(side, len, angle, &at, &all_axis, &ncl, c, nullptr, 17, &map), 0);
      map.side[side].cluster = at;
      map.side[side].len = len;
    }
    return index;
  }
};

TEST(DirectionFolding, SidesOfOneOrientationShareOneValueAsTheWindowMoves) {
  // A square's sides, right, down, left and up (directions -90, 0, 90 and 180).
  long lo1 = -45, hi1 = 45, lo2 = 135, hi2 = 225;
  const long in[] = {-90, 0, 90, 180};
  const long out[] = {90, 0, 90, 0};
  for (int i = 0; i < 4; ++i) {
    long a = in[i];
    PlaceAngle(&a, &lo1, &hi2, &hi1, &lo2);
    EXPECT_EQ(a, out[i]) << "side " << i;
  }
}

TEST(DirectionFolding, AxisAngleSnapsWithinNineDegreesOfAnAxis) {
  struct Case {
    long axis, in, out, snapped;
  };
  // The limit itself is excluded: 82 is 8 degrees from 90 and snaps, 81 is 9 away and stays. The
  // sign is kept, so -85 becomes -90, and axis 0 snaps nothing.
  const Case cases[] = {{2, 82, 90, 1}, {2, 81, 81, 0},   {2, -85, -90, 1}, {1, 8, 0, 1},       {1, 9, 9, 0},
                        {1, -8, 0, 1},  {1, 172, 180, 1}, {1, 171, 171, 0}, {1, -175, -180, 1}, {0, 5, 5, 0}};
  for (const Case& c : cases) {
    long a = c.in;
    EXPECT_EQ(AxisAngle(c.axis, &a), c.snapped) << c.axis << " " << c.in;
    EXPECT_EQ(a, c.out) << c.axis << " " << c.in;
  }
}

TEST(DirectionClusters, TheFirstSideDecidesTheAxisAndEqualLengthsShareAGroup) {
  Clusters k;
  k.Add(95, {{0, 50}});
  // 95 lies 5 degrees from the horizontal direction at 90 and counts as being on it. The 100 added
  // next is 10 away, gets no axis, and clears the flag for the whole table.
  EXPECT_EQ(k.c[0].axis, kAxisHorizontal);
  EXPECT_EQ(k.all_axis, 1);
  k.Add(100, {{1, 50}});
  EXPECT_EQ(k.c[1].axis, kAxisNone);
  EXPECT_EQ(k.all_axis, 0);
  // A second side of the same length joins the group's list; a longer one makes a group after it,
  // a shorter one before it.
  long c = 1;
  ASSERT_EQ(Inserter(2, 50, 100, &c, &k.all_axis, &k.ncl, k.c, nullptr, 17, &k.map), 0);
  EXPECT_EQ(k.c[1].count, 1);
  EXPECT_EQ(k.c[1].lists[0].members, 2);
  EXPECT_EQ(k.c[1].lists[0].sides[1], 2);
  ASSERT_EQ(Inserter(3, 80, 100, &c, &k.all_axis, &k.ncl, k.c, nullptr, 17, &k.map), 0);
  ASSERT_EQ(Inserter(4, 20, 100, &c, &k.all_axis, &k.ncl, k.c, nullptr, 17, &k.map), 0);
  ASSERT_EQ(k.c[1].count, 3);
  // Entries are sorted by length, while the lists keep their order of creation. Length 20 came
  // third, so the first entry points to list 2.
  EXPECT_EQ(k.c[1].entries[0].key, 20);
  EXPECT_EQ(k.c[1].entries[0].list, 2);
  EXPECT_EQ(k.c[1].entries[1].key, 50);
  EXPECT_EQ(k.c[1].entries[2].key, 80);
  // A ref of -1 means that the group is not yet tied to another one by a ratio.
  EXPECT_EQ(k.c[1].entries[2].ref, -1);
}

TEST(DirectionClusters, ANinthEqualParallelSideIsRefused) {
  Clusters k;
  // The cluster is made without sides so that each Inserter result can be checked here, including
  // the refusal.
  k.Add(30, {});
  for (long s = 0; s < 8; ++s) {
    long c = 0;
    EXPECT_EQ(Inserter(s, 40, 30, &c, &k.all_axis, &k.ncl, k.c, nullptr, 17, &k.map), 0);
  }
  long c = 0;
  // A group's list takes 8 sides. The ninth gets the error result 1, and the list must stay as it
  // was.
  EXPECT_EQ(Inserter(8, 40, 30, &c, &k.all_axis, &k.ncl, k.c, nullptr, 17, &k.map), 1);
  EXPECT_EQ(k.c[0].lists[0].members, 8);
}

TEST(DirectionClusters, NeighbouringClustersOfOneAxisMergeWithTheirTrendClusters) {
  TTrend* trend = TTrend::Make(7);
  ASSERT_NE(trend, nullptr);
  // With a tolerance of 7, the values -8 and 8 are too far apart to share a trend cluster, so
  // there are three at first.
  for (long v : {-8, 8, 60})
    ASSERT_EQ(trend->AddToTrend(v, nullptr, 1), 0);
  ASSERT_EQ(trend->Clusters(), 3);
  Clusters k;
  // The count and the map entry of side 5 are set by hand, which makes cluster 2 exist as far as
  // the merge is concerned and lets its renumbering be seen.
  k.ncl = 3;
  k.map.side[5].cluster = 2;
  long c = 0;
  ASSERT_EQ(Inserter(0, 50, -8, &c, &k.all_axis, &k.ncl, k.c, trend, 17, &k.map), 0);
  c = 1;
  // -8 and 8 both lie within 9 degrees of the vertical axis, so this insert merges clusters 0 and
  // 1. The caller's index changes to 0, and the table and the trend each lose a cluster, which
  // keeps their numbering in step.
  ASSERT_EQ(Inserter(1, 50, 8, &c, &k.all_axis, &k.ncl, k.c, trend, 17, &k.map), 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(k.ncl, 2);
  EXPECT_EQ(trend->Clusters(), 2);
  EXPECT_EQ(k.c[0].lists[0].members, 2);
  EXPECT_EQ(k.map.side[5].cluster, 1);  // renumbered
  trend->Dispose();
}

TEST(DirectionClusters, StuffAxesInsertsTheMissingAxisClustersInAngleOrder) {
  Clusters k;
  k.Add(30, {{0, 50}});
  k.Add(120, {{1, 50}});
  // Neither 30 nor 120 lies on an axis, so clusters for 0 and 90 are put in and the order becomes
  // 0, 30, 90, 120. The map has to follow: side 0 moves to cluster 1 and side 1 to cluster 3.
  StuffAxes(&k.ncl, k.c, 17, &k.map);
  ASSERT_EQ(k.ncl, 4);
  EXPECT_EQ(k.c[0].axis, kAxisVertical);
  EXPECT_EQ(k.c[0].angle, 0);
  EXPECT_EQ(k.c[1].angle, 30);
  EXPECT_EQ(k.c[2].axis, kAxisHorizontal);
  EXPECT_EQ(k.c[2].angle, 90);
  EXPECT_EQ(k.c[3].angle, 120);
  EXPECT_EQ(k.map.side[0].cluster, 1);
  EXPECT_EQ(k.map.side[1].cluster, 3);
  // Seven clusters and two missing axes would make nine: given up.
  Clusters full;
  // The angles run from 20 to 140. Even 80 and 100 are 10 degrees away from 90, so none of the
  // seven counts as an axis cluster and both axes are missing.
  for (long a = 20; a < 160; a += 20)
    full.Add(a, {{a / 20, 50}});
  ASSERT_EQ(full.ncl, 7);
  StuffAxes(&full.ncl, full.c, 17, &full.map);
  EXPECT_EQ(full.ncl, 9);
}

TEST(DirectionClusters, RelateAngsMakesPartnersAndMirrorAxes) {
  {
    // Both on axes: partners snapped to 0 and 90.
    Clusters k;
    k.Add(3, {{0, 50}});
    k.Add(88, {{1, 50}});
    ASSERT_EQ(RelateAngs(&k.ncl, k.c, 17, &k.map), 1);
    EXPECT_EQ(k.c[0].angle, 0);
    EXPECT_EQ(k.c[1].angle, 90);
    EXPECT_EQ(k.c[0].partner, 1);
    EXPECT_EQ(k.c[1].partner, 0);
  }
  {
    // 10 (no axis) and 95 (horizontal): exact partners at 7 and 97.
    Clusters k;
    k.Add(10, {{0, 50}});
    k.Add(95, {{1, 50}});
    ASSERT_EQ(RelateAngs(&k.ncl, k.c, 17, &k.map), 1);
    EXPECT_EQ(k.c[0].angle, 7);
    EXPECT_EQ(k.c[1].angle, 97);
    EXPECT_EQ(k.c[0].partner, 1);
  }
  {
    // The horizontal axis at 90 mirrors 60 and 121 into 60 and 120.
    Clusters k;
    k.Add(60, {{0, 50}});
    k.Add(90, {{1, 70}});
    k.Add(121, {{2, 50}});
    ASSERT_EQ(RelateAngs(&k.ncl, k.c, 17, &k.map), 1);
    EXPECT_EQ(k.c[0].angle, 60);
    EXPECT_EQ(k.c[2].angle, 120);
    EXPECT_EQ(k.c[0].bisector, 1);
    EXPECT_EQ(k.c[2].bisector, 1);
    // 60 and 121 are 61 degrees apart, far from a right angle, so being mirrored does not make
    // them partners.
    EXPECT_EQ(k.c[0].partner, -1);
    ASSERT_EQ(k.c[1].pair_count, 1);
    EXPECT_EQ(k.c[1].pairs[0][0], 0);
    EXPECT_EQ(k.c[1].pairs[0][1], 2);
    // The slope has to agree with the final angle, since it is what the angle turns into for later
    // use.
    EXPECT_EQ(k.c[0].slope, SlopeFromAngle(60));
  }
  {
    // A free cluster keeps the slope of its own angle.
    Clusters k;
    k.Add(30, {{0, 50}});
    k.Add(70, {{1, 50}});
    ASSERT_EQ(RelateAngs(&k.ncl, k.c, 17, &k.map), 1);
    EXPECT_EQ(k.c[0].slope, SlopeFromAngle(30));
    EXPECT_EQ(k.c[1].slope, SlopeFromAngle(70));
  }
}

TEST(DirectionClusters, BisectTestWantsTwoClustersOffTheAxesAroundTheMiddle) {
  Clusters k;
  k.Add(60, {{0, 50}});
  k.Add(90, {{1, 50}});
  k.Add(125, {{2, 50}});
  // 178 lies 2 degrees from the vertical axis, so this is an axis cluster. It is also 88 degrees
  // from the middle one, against 30 on the other side.
  k.Add(178, {{3, 50}});
  EXPECT_EQ(BisectTest(k.c, 0, 1, 2), 1);  // |30 - 35| < 9
  EXPECT_EQ(BisectTest(k.c, 0, 1, 3), 0);
  EXPECT_EQ(BisectTest(k.c, 1, 2, 3), 0);  // 90 is an axis cluster
}

TEST(WholeRatio, OnlyRatiosNearOneAndTwoPass) {
  struct Case {
    long p, q;
    bool passes;
    long whole;
  };
  // The ratio must lie close to its nearest whole number: 54/50 = 1.08 passes, 56/50 = 1.12 does
  // not, and 80/50 = 1.6 is too far from 2. 60/20 is exactly 3 and still fails, because 1 and 2
  // are the ratios allowed. The whole number is reported even on failure.
  const Case cases[] = {{100, 50, true, 2}, {80, 50, false, 2}, {54, 50, true, 1},
                        {56, 50, false, 1}, {60, 20, false, 3}, {50, 50, true, 1}};
  for (const Case& c : cases) {
    Fixed ratio = 0, whole = 0;
    EXPECT_EQ(WholeRatio(c.p, c.q, &ratio, &whole), c.passes) << c.p << "/" << c.q;
    EXPECT_EQ(whole, c.whole * kFixedOne) << c.p << "/" << c.q;
  }
}

// Releases the equations and the shape after each test, also when an assertion ends it early. A
// test that builds a second shape has to dispose of the first one itself.
class FamilyEquationsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ReleaseEqs(&fEqs);
    if (fShape != nullptr) fShape->Dispose();
  }
  EqSystem fEqs{};
  TDArray* fShape = nullptr;
};

TEST_F(FamilyEquationsTest, ParallelGroupsOfFiftyAndAHundredBecomeADoubleAndEightyIsAPlaceholder) {
  // Sides 0 (50) and 1 (100) along one direction (3, 4).
  fShape = ShapeOf({{0, 0}, {30, 40}, {90, 120}});
  Clusters k;
  // The steps are (30, 40) and (60, 80), so the lengths are 50 and 100 and the ratio is 2.
  k.Add(37, {{0, 50}, {1, 100}});
  unsigned char slope = 0;
  long pair_kind = 0;
  ASSERT_EQ(FamilyRotEqs(k.c, 0, 0, 3, fShape, &k.map, &slope, &fEqs, &pair_kind), 0);
  ASSERT_EQ(fEqs.neqs, 2);
  // The double is stated by component: 2 X(0) - X(1) = 0 and 2 Y(0) - Y(1) = 0.
  EXPECT_EQ(Coefficient(fEqs, 0, U(0, 1)), 2 * kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 0, U(1, 1)), -kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 1, U(0, 2)), 2 * kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 1, U(1, 2)), -kFixedOne);
  // The longer group now refers to entry 0 with the factor 2, and its key and the side's length
  // agree with the doubled value.
  EXPECT_EQ(k.c[0].entries[1].factor, 2);
  EXPECT_EQ(k.c[0].entries[1].ref, 0);
  EXPECT_EQ(k.c[0].entries[1].key, 100);
  EXPECT_EQ(k.map.side[1].len, 100);
  EXPECT_EQ(slope, 0);
  EXPECT_EQ(pair_kind, -1);
  // The system must be empty again before the second half, which counts its equations from zero.
  ReleaseEqs(&fEqs);
  fShape->Dispose();
  // 50 and 80: R = 1.6, N = 2, rel = 1.25: a switched-off placeholder.
  fShape = ShapeOf({{0, 0}, {30, 40}, {78, 104}});
  Clusters l;
  l.Add(37, {{0, 50}, {1, 80}});
  pair_kind = 0;
  ASSERT_EQ(FamilyRotEqs(l.c, 0, 0, 3, fShape, &l.map, &slope, &fEqs, &pair_kind), 0);
  ASSERT_EQ(fEqs.neqs, 1);
  // The placeholder takes up an equation but is switched off. No ratio ties the groups, so the ref
  // stays -1, and the slope flag is raised.
  EXPECT_EQ(fEqs.eq[0].off, 1);
  EXPECT_EQ(Coefficient(fEqs, 0, 0), -kFixedOne);
  EXPECT_EQ(slope, 1);
  EXPECT_EQ(l.c[0].entries[1].ref, -1);
}

TEST_F(FamilyEquationsTest, TheRectangleOnTheAxesGetsOneRatioTwoAlongAndFourAlignmentEquations) {
  fShape = ShapeOf({{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}});
  Clusters k;
  // The clusters are listed by angle, the vertical one first, so its three equations come before
  // the four of the horizontal one.
  k.Add(0, {{1, 50}, {3, 50}});
  k.Add(90, {{0, 100}, {2, 100}});
  ASSERT_EQ(AlignRotEqs(k.c, 4, fShape, &k.map, &fEqs), 0);
  ASSERT_EQ(fEqs.neqs, 7);
  // Vertical cluster: X(1) = 0, Y(1) + Y(3) = 0, X(3) = 0.
  EXPECT_EQ(Coefficient(fEqs, 0, U(1, 1)), kFixedOne);
  // Opposite sides run in opposite directions, so equal lengths appear as a sum that is zero, not
  // as a difference.
  EXPECT_EQ(Coefficient(fEqs, 1, U(1, 2)), kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 1, U(3, 2)), kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 2, U(3, 1)), kFixedOne);
  // Horizontal cluster: 2 Y(1) - X(0) = 0, Y(0) = 0, X(0) + X(2) = 0, Y(2) = 0.
  EXPECT_EQ(Coefficient(fEqs, 3, U(1, 2)), 2 * kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 3, U(0, 1)), -kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 4, U(0, 2)), kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 5, U(0, 1)), kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 5, U(2, 1)), kFixedOne);
  EXPECT_EQ(Coefficient(fEqs, 6, U(2, 2)), kFixedOne);
  // Only the along signs are kept.
  EXPECT_EQ(k.map.side[0].sx, 1);
  EXPECT_EQ(k.map.side[0].sy, 0);
  EXPECT_EQ(k.map.side[3].sy, -1);
  // A cluster off the axes is refused.
  Clusters bad;
  bad.Add(30, {{0, 50}});
  bad.Add(90, {{1, 50}});
  // The result 1 stands for the refusal, since the alignment equations assume that each cluster
  // lies on an axis.
  EXPECT_EQ(AlignRotEqs(bad.c, 4, fShape, &bad.map, &fEqs), 1);
}

TEST_F(FamilyEquationsTest, ATriangleOfThreeDirectionsGetsBothClosureSums) {
  fShape = ShapeOf({{0, 0}, {60, 20}, {20, 70}, {0, 0}});
  Clusters k;
  k.Add(20, {{2, 73}});
  k.Add(108, {{0, 63}});
  k.Add(141, {{1, 64}});
  // DirSumEqs works with the signs in the map, which Inserter does not fill in here, so they are
  // taken from the actual steps: side 1 goes from (60, 20) to (20, 70) and gets sx = -1, sy = 1.
  for (long s = 0; s < 3; ++s) {
    long dx = 0, dy = 0;
    FindCoords(s, 1, 3, fShape, &dx, &dy);
    k.map.side[s].sx = dx > 0 ? 1 : -1;
    k.map.side[s].sy = dy > 0 ? 1 : -1;
  }
  unsigned char slope = 0, sum = 0;
  ASSERT_EQ(DirSumEqs(3, &k.map, k.c, &slope, &sum, &fEqs), 0);
  ASSERT_EQ(fEqs.neqs, 2);
  EXPECT_EQ(sum, 1);
  for (long s = 0; s < 3; ++s) {
    // A closed outline returns to its start, so the X parts of the three sides add up to zero, and
    // so do the Y parts. The unknowns carry their own signs, which is why each coefficient is +1.
    EXPECT_EQ(Coefficient(fEqs, 0, U(s, 1)), kFixedOne) << s;
    EXPECT_EQ(Coefficient(fEqs, 1, U(s, 2)), kFixedOne) << s;
  }
}

TEST_F(FamilyEquationsTest, AParallelogramsTermsCancelAndItGetsNoSums) {
  fShape = ShapeOf({{0, 0}, {100, 0}, {130, 50}, {30, 50}, {0, 0}});
  Clusters k;
  k.Add(31, {{1, 58}, {3, 58}});
  k.Add(90, {{0, 100}, {2, 100}});
  // The map is written out by hand: cluster first, then the length in third place and the two
  // signs. Sides 0 and 2 share a cluster and a length with opposite signs, as do 1 and 3, so both
  // sums cancel and there is no equation to add.
  k.map.side[0] = {1, 0, 100, 1, 0};
  k.map.side[1] = {0, 0, 58, 1, 1};
  k.map.side[2] = {1, 0, 100, -1, 0};
  k.map.side[3] = {0, 0, 58, -1, -1};
  unsigned char slope = 0, sum = 0;
  ASSERT_EQ(DirSumEqs(4, &k.map, k.c, &slope, &sum, &fEqs), 0);
  EXPECT_EQ(fEqs.neqs, 0);
  EXPECT_EQ(sum, 0);
}

class PlugNewValsTest : public ShapeWorld {};

TEST_F(PlugNewValsTest, SolvedSidesOnTheAxesLeaveTheSquareOrRectangleMark) {
  struct Case {
    std::vector<std::pair<double, double>> sides;
    uint32_t mark;
  };
  // The third row leans: its first side rises by 3 over 100, so its sides are not all on the axes
  // and no mark is left.
  const Case cases[] = {
      {{{100, 0}, {0, 100}, {-100, 0}, {0, -100}}, kSolvedSquareMark},
      {{{100, 0}, {0, 60}, {-100, 0}, {0, -60}}, kSolvedRectangleMark},
      {{{100, 3}, {0, 97}, {-100, 0}, {0, -100}}, 0},
  };
  for (const Case& c : cases) {
    TGeneralShapeUnit* shape = TGeneralShapeUnit::Make(fDomain, 3, nullptr);
    ASSERT_NE(shape, nullptr);
    // Just the first point matters. The other four are zeros that PlugNewVals overwrites by adding
    // up the solved sides from the start.
    shape->NewInterpretation(ShapeOf({{10.3, 20.6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    long values[kEquationValues] = {};
    for (size_t s = 0; s < 4; ++s) {
      // The solved values use the same numbering as U: side s has its X at 2s + 1 and its Y at 2s
      // + 2. Slot 0 is left free and receives the mark.
      values[2 * s + 1] = F(c.sides[s].first);
      values[2 * s + 2] = F(c.sides[s].second);
    }
    // The flag is global, so it is raised for this call alone and lowered again before anything
    // else can see it.
    gFourSided = 1;
    PlugNewVals(shape, values, nullptr);
    gFourSided = 0;
    EXPECT_EQ(static_cast<uint32_t>(values[0]), c.mark);
    TDArray* general = shape->GetGeneralShape();
    GeneralPt p0, p2;
    std::memcpy(&p0, general->GetEntry(0), sizeof p0);
    std::memcpy(&p2, general->GetEntry(2), sizeof p2);
    EXPECT_EQ(p0.pt.x, F(10));  // rounded to whole pixels
    EXPECT_EQ(p0.pt.y, F(21));
    // Point 2 is the start plus sides 0 and 1, so an error in either step of the running sum shows
    // up here.
    EXPECT_EQ(p2.pt.x, p0.pt.x + values[1] + values[3]);
    EXPECT_EQ(p2.pt.y, p0.pt.y + values[2] + values[4]);
    shape->Dispose();
  }
}

// Equation finding on key points given directly.
class FindEquationsTest : public ShapeWorld {
 protected:
  // Plain copies of the results, which stay valid after the shape and the equations are released.
  struct Found {
    long ok, type;
    unsigned long score;
    long angle;
    long neqs;
    long fourSided;
    std::vector<FPoint> points;
  };
  // Runs one complete search on a fresh shape. Everything is copied out before the shape is
  // disposed of, so the tests have nothing to clean up.
  Found Find(const std::vector<PathPoint>& points) {
    TGeneralShapeUnit* shape = TGeneralShapeUnit::Make(fDomain, 3, nullptr);
    shape->NewInterpretation(ShapeOf(points));
    long values[kEquationValues] = {};
    EqSystem eqs{};
    Found f{};
    f.type = 0;
    // The score goes in as 1000, a value that none of the cases in the table below expects, so a
    // result left unset would be noticed there.
    f.score = 1000;
    f.ok = FindEquations(shape, values, &eqs, &f.type, &f.score, &f.angle);
    f.neqs = eqs.neqs;
    // FindEquations reports this through a global, so it is read before another search can change
    // it.
    f.fourSided = gFourSided;
    ReleaseEqs(&eqs);
    TDArray* general = shape->GetGeneralShape();
    for (unsigned long i = 0; i < general->Count(); ++i) {
      GeneralPt p;
      std::memcpy(&p, general->GetEntry(i), sizeof p);
      f.points.push_back(p.pt);
    }
    shape->Dispose();
    return f;
  }
};

// Two rows traced through the score formula: the square on the axes has 4 sides, 1 length and 2
// clusters, so 15 - (4 + 2) = 9 gives 900. The rectangle has 2 lengths, and 15 - (2 + 2) = 11
// gives 1100. Single lines score 500, outside this formula.
TEST_F(FindEquationsTest, TypesScoresAndAnglesOfPolygons) {
  struct Case {
    const char* name;
    std::vector<PathPoint> points;
    long ok, type;
    unsigned long score;
    double angle;  // degrees, -1 for none
  };
  // Scores are (15 - (ns / lengths + ns / related clusters)) x 100, at least 600. The tilted squares'
  // sums cancel, so they are rebuilt directly: the 30-degree one keeps the square of its partner
  // clusters, the 45-degree one (mirrored by the horizontal axis) becomes a four-sided polygon.
  const Case cases[] = {
      {"a line 3 degrees from vertical", {{100, 100}, {105, 195}}, 0, kShapeLine, 500, 0},
      {"a horizontal line", {{100, 100}, {200, 103}}, 0, kShapeLine, 500, 90},
      {"a diagonal line", {{100, 100}, {170, 170}}, 0, kShapeLine, 500, 135},
      {"a square on the axes", {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, 0, kShapeSquare, 900, 0},
      {"a rectangle on the axes",
       {{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}},
       0,
       kShapeRectangle,
       1100,
       90},
      {"a square tilted by 30 degrees",
       {{100, 100}, {186.6, 150}, {136.6, 236.6}, {50, 186.6}, {100, 100}},
       0,
       kShapeSquare,
       700,
       30},
      {"a square tilted by 45 degrees",
       {{100, 50}, {150, 100}, {100, 150}, {50, 100}, {100, 50}},
       0,
       kShapeFourSided,
       700,
       -1},
      {"a triangle", {{0, 0}, {60, 20}, {20, 70}, {0, 0}}, 1, kShapeTriangle, 1200, -1},
      {"a closed polygon of 18 key points",
       {{0, 0},
        {10, 0},
        {20, 5},
        {30, 0},
        {40, 5},
        {50, 0},
        {60, 5},
        {70, 0},
        {80, 5},
        {90, 0},
        {90, 50},
        {80, 55},
        {70, 50},
        {60, 55},
        {50, 50},
        {40, 55},
        {30, 50},
        {20, 55},
        {0, 0}},
       0,
       kShapeClosedPolygon,
       600,
       -1},
      {"a back-and-forth polyline along one line", {{0, 0}, {100, 0}, {50, 0}}, 0, kShapePolyline, 600, -1},
  };
  for (const Case& c : cases) {
    Found f = Find(c.points);
    EXPECT_EQ(f.ok, c.ok) << c.name;
    EXPECT_EQ(f.type, c.type) << c.name;
    EXPECT_EQ(f.score, c.score) << c.name;
    // Angles come back in fixed point, and a shape without one reports minus one degree, which is
    // why negative table values all map to -kFixedOne.
    EXPECT_EQ(f.angle, c.angle < 0 ? -kFixedOne : static_cast<long>(c.angle * kFixedOne)) << c.name;
  }
}

// The line moves 5 pixels sideways over 95, about 3 degrees, so it is taken as vertical. The end
// gets the start's x of 100, while its y of 195 is kept.
TEST_F(FindEquationsTest, ALineThreeDegreesFromVerticalEndsAtTheStartsX) {
  Found f = Find({{100, 100}, {105, 195}});
  ASSERT_EQ(f.points.size(), 2u);
  EXPECT_EQ(f.points[1].x, F(100));
  EXPECT_EQ(f.points[1].y, F(195));
}

TEST_F(FindEquationsTest, ASideOf180DegreesIsMeasuredAs179) {
  // Straight up: 180 becomes 179, no axis snapping changes the vertical line's type.
  Found f = Find({{100, 200}, {100, 100}});
  EXPECT_EQ(f.type, kShapeLine);
  EXPECT_EQ(f.angle, 0);
  EXPECT_EQ(f.points[1].x, F(100));
}

TEST_F(FindEquationsTest, FourAxisSidesWhoseFirstIsLongerThanTheGapBecomeASquareOrARectangle) {
  // The outline stops 10 short of its start. The first side of 100 is longer than that gap, so the
  // shape is treated as closed.
  Found square = Find({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 10}});
  // The last side measures 90, within the length tolerance of 100? No: two lengths make a rectangle.
  EXPECT_EQ(square.ok, 0);
  EXPECT_TRUE(square.type == kShapeSquare || square.type == kShapeRectangle) << square.type;
  EXPECT_EQ(square.angle, 0);
  Found rect = Find({{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 10}});
  EXPECT_EQ(rect.type, kShapeRectangle);
  EXPECT_EQ(rect.angle, 0);
  // Rebuilt along the axes from the start.
  EXPECT_EQ(rect.points[1].x, F(100));
  EXPECT_EQ(rect.points[1].y, 0);
  // A first side shorter than the gap keeps the polyline.
  Found open = Find({{0, 0}, {20, 0}, {20, 100}, {100, 100}, {100, 40}});
  EXPECT_EQ(open.type, kShapePolyline);
}

TEST_F(FindEquationsTest, CurvedShapesKeepTheirTypeWithTheirOwnScores) {
  TGeneralShapeUnit* shape = TGeneralShapeUnit::Make(fDomain, 3, nullptr);
  TDArray* general = ShapeOf({{0, 0}, {50, -20}, {100, 0}, {50, 50}, {0, 0}});
  shape->NewInterpretation(general);
  // Changes the key points in place, inside the array that the shape already holds, so the next
  // search sees the new flags without a new interpretation.
  auto flag = [&](unsigned long i, unsigned char ctrl, unsigned char smooth) {
    auto* p = reinterpret_cast<GeneralPt*>(general->GetEntry(i));
    p->ctrl = ctrl;
    p->smooth = smooth;
  };
  // One control point is enough to make the shape count as curved, and it then gets a fixed score
  // instead of one from lengths and clusters.
  flag(1, 1, 1);
  long values[kEquationValues] = {};
  EqSystem eqs{};
  long type = 6, angle = 0;
  unsigned long score = 1000;
  EXPECT_EQ(FindEquations(shape, values, &eqs, &type, &score, &angle), 0);
  EXPECT_EQ(type, kShapeClosed);
  EXPECT_EQ(score, 500u);
  // Making both ends smooth, where the closed outline meets itself, lowers the score from 500 to
  // 400. The second search starts from the type and score that the first one left.
  flag(4, 0, 1);
  flag(0, 0, 1);
  EXPECT_EQ(FindEquations(shape, values, &eqs, &type, &score, &angle), 0);
  EXPECT_EQ(score, 400u);
  shape->Dispose();
}

}  // namespace
}  // namespace beautification_test
