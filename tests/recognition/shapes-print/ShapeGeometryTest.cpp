// Shape geometry: angle normalisation and comparison, vector scaling, projection, reflection, line
// intersection, the writing of key points with screen and blob clipping, and the breakpoint list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/Angles.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/shapes-print/GeneralShapeUnit.h"
#include "recognition/shapes-print/ShapeGeometry.h"

namespace shape_geometry_test {
namespace {

// Checks the shape geometry helpers against small hand-computed cases, most of them rows of a
// table run through one loop. Angles and coordinates are 16.16 fixed point, so kDeg and P turn
// plain numbers into the form the helpers take. The point-writing tests share a fixture that owns
// a fresh point array. It also replaces the global screen and clip rectangles that SetGeneralPt
// consults, and puts the old ones back afterwards so that no test sees another's limits.
constexpr long kDeg = kFixedOne;

// The conversion cuts toward zero instead of rounding. The values used here, 10.5 and 40.25 among
// them, are exact in 16.16, so comparisons for equality hold.
FPoint P(double x, double y) {
  return FPoint{static_cast<Fixed>(x * 65536), static_cast<Fixed>(y * 65536)};
}

struct NormCase {
  long in;
  long out;
};

TEST(ShapeGeometry, NORMDBringsAnglesIntoTheHalfOpenRange) {
  // The range is above -180 up to and including 180, which is why -180 comes out as 180. Several
  // whole turns may have to go: -1000 + 3 x 360 = 80 and 600 - 2 x 360 = -120.
  const NormCase cases[] = {{540, 180},   {-540, 180}, {600, -120}, {-180, 180},     {180, 180},
                            {-179, -179}, {0, 0},      {360, 0},    {1080 + 90, 90}, {-1000, 80}};
  for (const NormCase& c : cases) {
    long a = c.in * kDeg;
    NORMD(&a);
    EXPECT_EQ(a, c.out * kDeg) << c.in;
  }
}

TEST(ShapeGeometry, DeltaAndSameAngleCompareDirections) {
  // The result is the size of the smaller turn, without a sign. 350 and 10 differ by 340, which is
  // 20 the other way round; -170 and 170 also give 20, where a signed difference brought into
  // range would give -20.
  EXPECT_EQ(Delta(350 * kDeg, 10 * kDeg), 20 * kDeg);
  EXPECT_EQ(Delta(10 * kDeg, 40 * kDeg), 30 * kDeg);
  EXPECT_EQ(Delta(-170 * kDeg, 170 * kDeg), 20 * kDeg);
  // 90 degrees is not below 90.
  EXPECT_FALSE(SameAngle(P(1, 0), P(0, 1), 90 * kDeg));
  EXPECT_TRUE(SameAngle(P(1, 0), P(0, 1), 91 * kDeg));
  // These directions are about 5.7 degrees apart.
  EXPECT_TRUE(SameAngle(P(10, 0), P(10, 1), 10 * kDeg));
}

TEST(ShapeGeometry, ScaleToSizeKeepsDirectionAndLeavesZeroAlone) {
  FPoint v = P(3, 4);
  ScaleToSize(&v, 10 * kFixedOne);
  // A vector of length 5 scaled to 10 doubles both parts. The tolerance of 64 is about a
  // thousandth of a pixel.
  EXPECT_NEAR(v.x, 6 * 65536, 64);
  EXPECT_NEAR(v.y, 8 * 65536, 64);
  FPoint zero = P(0, 0);
  ScaleToSize(&zero, 10 * kFixedOne);
  EXPECT_EQ(zero.x, 0);
  EXPECT_EQ(zero.y, 0);
}

TEST(ShapeGeometry, ProjectAndReflectAboutAnAxis) {
  FPoint q = Project(P(3, 4), P(1, 0));
  EXPECT_EQ(q.x, 3 * 65536);
  EXPECT_EQ(q.y, 0);
  FPoint p = P(3, 4);
  FPoint axis = P(2, 0);
  // The point is changed in place. The axis is 2 long, which must not matter: only its direction
  // counts, so y goes from 4 to -4.
  Reflect(&p, &axis);
  EXPECT_EQ(p.x, 3 * 65536);
  EXPECT_EQ(p.y, -4 * 65536);
  // The diagonal axis swaps the coordinates.
  FPoint r = P(1, 0);
  FPoint diagonal = P(5, 5);
  Reflect(&r, &diagonal);
  EXPECT_NEAR(r.x, 0, 2048);
  EXPECT_NEAR(r.y, 65536, 2048);
}

struct IntersectCase {
  const char* name;
  FPoint a1, a2, b1, b2;
  bool crosses;
  double x, y;
};

TEST(ShapeGeometry, IntersectLineCrossesOrLeavesOutAlone) {
  // The last two rows are parallel pairs, one sloped and one vertical, where a slope cannot be
  // used; both must be reported as not crossing.
  const IntersectCase cases[] = {
      {"horizontal and vertical", P(0, 10), P(100, 10), P(40, 0), P(40, 100), true, 40, 10},
      {"vertical and horizontal", P(40, 0), P(40, 100), P(0, 10), P(100, 10), true, 40, 10},
      {"two diagonals", P(0, 0), P(10, 10), P(0, 10), P(10, 0), true, 5, 5},
      {"long diagonals are scaled first", P(0, 0), P(300, 300), P(0, 300), P(300, 0), true, 150, 150},
      {"same direction", P(0, 0), P(10, 10), P(0, 5), P(10, 15), false, 0, 0},
      {"both vertical", P(3, 0), P(3, 10), P(7, 0), P(7, 10), false, 0, 0},
  };
  for (const IntersectCase& c : cases) {
    // No row crosses at (-7, -7), so a write to the result of a failed call would show.
    FPoint out = P(-7, -7);
    bool crosses = IntersectLine(&out, &c.a1, &c.a2, &c.b1, &c.b2);
    EXPECT_EQ(crosses, c.crosses) << c.name;
    if (c.crosses) {
      EXPECT_NEAR(out.x, c.x * 65536, 256) << c.name;
      EXPECT_NEAR(out.y, c.y * 65536, 256) << c.name;
    } else {
      EXPECT_EQ(out.x, P(-7, -7).x) << c.name;
      EXPECT_EQ(out.y, P(-7, -7).y) << c.name;
    }
  }
  // A horizontal and a vertical line cross exactly.
  FPoint out;
  // Axis-parallel lines must hand over their own coordinates untouched, so this check allows no
  // tolerance, unlike the 1/256 pixel of the table.
  FPoint a1 = P(0, 10.5), a2 = P(100, 10.5), b1 = P(40.25, 0), b2 = P(40.25, 100);
  ASSERT_TRUE(IntersectLine(&out, &a1, &a2, &b1, &b2));
  EXPECT_EQ(out.x, b1.x);
  EXPECT_EQ(out.y, a1.y);
}

// The entry is copied out byte by byte, so the returned point stays usable after later writes to
// the array.
GeneralPt Entry(TDArray* shape, unsigned long i) {
  GeneralPt p;
  std::memcpy(&p, shape->GetEntry(i), sizeof p);
  return p;
}

class GeneralPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    fSavedScreen = gGSScreenRect;
    fSavedClip = gGSClipRect;
    // The order is left, top, right, bottom. The left and top edges lie at -10, so slightly
    // negative coordinates still count as on the screen.
    gGSScreenRect = FRect{-10 * kFixedOne, -10 * kFixedOne, 250 * kFixedOne, 330 * kFixedOne};
    // This value in the top field alone switches the blob clip off, whatever the other three edges
    // hold.
    gGSClipRect.top = kGSClipOff;
    gGSOffScreen = 0;
    fShape = TDArray::Make(sizeof(GeneralPt), 0);
  }
  void TearDown() override {
    fShape->Dispose();
    gGSScreenRect = fSavedScreen;
    gGSClipRect = fSavedClip;
    gGSOffScreen = 0;
  }
  TDArray* fShape = nullptr;
  FRect fSavedScreen{};
  FRect fSavedClip{};
};

TEST_F(GeneralPoints, SetGeneralPtAppendsOverwritesAndRefusesGaps) {
  // An index equal to the count appends and a lower one overwrites. The last argument is the
  // inflection mark and the first one after the point tells a control point from a point on the
  // curve.
  EXPECT_TRUE(SetGeneralPt(fShape, 0, P(10, 10), 0, 1, 1));
  EXPECT_EQ(Entry(fShape, 0).inflect, 0);  // never on the first point
  EXPECT_TRUE(SetGeneralPt(fShape, 1, P(20, 10), 1, 1, 0));
  EXPECT_TRUE(SetGeneralPt(fShape, 2, P(30, 10), 0, 0, 1));
  EXPECT_EQ(Entry(fShape, 2).inflect, 1);
  EXPECT_TRUE(SetGeneralPt(fShape, 1, P(25, 15), 1, 1, 0));
  EXPECT_EQ(Entry(fShape, 1).pt.x, P(25, 15).x);
  // Beyond the count: nothing is appended.
  EXPECT_FALSE(SetGeneralPt(fShape, 4, P(40, 10), 0, 0, 0));
  EXPECT_EQ(fShape->Count(), 3u);
}

TEST_F(GeneralPoints, OffScreenPointsFailAndOnlyOnCurvePointsMarkTheShape) {
  // x = 300 lies past the right edge at 250. As a control point it is refused without setting
  // gGSOffScreen; the curve point at x = -11 below is refused and sets it.
  EXPECT_FALSE(SetGeneralPt(fShape, 0, P(300, 10), 1, 1, 0));
  EXPECT_EQ(gGSOffScreen, 0);
  EXPECT_FALSE(SetGeneralPt(fShape, 0, P(-11, 10), 0, 0, 0));
  EXPECT_EQ(gGSOffScreen, 1);
  // Left and top are inside, right and bottom outside.
  gGSOffScreen = 0;
  EXPECT_TRUE(SetGeneralPt(fShape, 0, P(-10, -10), 0, 0, 0));
  EXPECT_FALSE(SetGeneralPt(fShape, 1, P(250, 20), 0, 0, 0));
  EXPECT_EQ(fShape->Count(), 1u);
}

TEST_F(GeneralPoints, TheBlobClipClampsWhileItsTopIsNotTheOffValue) {
  // The point (5, 50) is left of 10 and below 40, so it is moved to (10, 40) and still stored.
  gGSClipRect = FRect{10 * kFixedOne, 20 * kFixedOne, 30 * kFixedOne, 40 * kFixedOne};
  ASSERT_TRUE(SetGeneralPt(fShape, 0, P(5, 50), 0, 0, 0));
  EXPECT_EQ(Entry(fShape, 0).pt.x, 10 * kFixedOne);
  EXPECT_EQ(Entry(fShape, 0).pt.y, 40 * kFixedOne);
  gGSClipRect.top = kGSClipOff;
  ASSERT_TRUE(SetGeneralPt(fShape, 0, P(5, 50), 0, 0, 0));
  EXPECT_EQ(Entry(fShape, 0).pt.x, 5 * kFixedOne);
}

TEST_F(GeneralPoints, InitGeneralPtWritesPlainPoints) {
  // The first point lies outside the test screen and is accepted all the same. The third call
  // overwrites it, which leaves two entries.
  InitGeneralPt(fShape, 0, P(500, 500));  // no screen test
  InitGeneralPt(fShape, 1, P(1, 2));
  InitGeneralPt(fShape, 0, P(3, 4));
  ASSERT_EQ(fShape->Count(), 2u);
  GeneralPt p = Entry(fShape, 0);
  EXPECT_EQ(p.pt.x, 3 * kFixedOne);
  EXPECT_EQ(p.ctrl + p.smooth + p.inflect, 0);
}

TEST(ShapeGeometry, PlaceAfterInsertsInOrderAndDropsTheLastOfAFullList) {
  std::vector<unsigned int> list(kBreakpointSlots, kNoBreakpoint);
  list[0] = 0;
  list[1] = 99;
  // The second argument is the value to insert behind, not an index. An absent value, such as 55
  // further down, makes the call fail.
  EXPECT_TRUE(PlaceAfter(list.data(), 0, 40));
  EXPECT_TRUE(PlaceAfter(list.data(), 40, 70));
  EXPECT_TRUE(PlaceAfter(list.data(), 0, 20));
  EXPECT_EQ((std::vector<unsigned int>(list.begin(), list.begin() + 6)),
            (std::vector<unsigned int>{0, 20, 40, 70, 99, kNoBreakpoint}));
  EXPECT_FALSE(PlaceAfter(list.data(), 55, 60));
  // A full list loses its last entry.
  for (unsigned int i = 0; i < kBreakpointSlots; ++i)
    list[i] = i * 10;
  EXPECT_TRUE(PlaceAfter(list.data(), 0, 5));
  EXPECT_EQ(list[1], 5u);
  EXPECT_EQ(list[2], 10u);
  // The entries from index 1 moved up by one, so 280 went from index 28 to 29 and the old last
  // value, 290, fell out.
  EXPECT_EQ(list[29], 280u);
  // Entry 29 is never searched.
  for (unsigned int i = 0; i < kBreakpointSlots; ++i)
    list[i] = i;
  // The value 29 does stand in the last entry, but nothing could be put behind it. Inserting
  // behind 28 replaces that last entry.
  EXPECT_FALSE(PlaceAfter(list.data(), 29, 100));
  EXPECT_TRUE(PlaceAfter(list.data(), 28, 100));
  EXPECT_EQ(list[29], 100u);
}

}  // namespace
}  // namespace shape_geometry_test
