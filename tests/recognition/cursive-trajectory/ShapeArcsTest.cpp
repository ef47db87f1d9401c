// S, Z and D arcs: the curvature tests, the angles around a new element, and pairs that are never
// examined.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/ShapeArcs.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace ShapeArcsTest {

using Stroke = std::vector<std::pair<int, int>>;

TEST(ShapeArcs, CurvaturesOfOppositeSignsFromTheLimitOnLookLikeAnS) {
  EXPECT_TRUE(CurvLikeSZ(8, -8, 8));
  EXPECT_TRUE(CurvLikeSZ(-9, 12, 8));
  EXPECT_FALSE(CurvLikeSZ(8, -7, 8));
  EXPECT_FALSE(CurvLikeSZ(8, 8, 8));
}

TEST(ShapeArcs, APieceOfFewerThanFivePointsNeverLooksLikeAnS) {
  const int16_t x[] = {0, 100, 110, 100, 90, 100, 0};
  const int16_t y[] = {-1, 10100, 10110, 10120, 10130, 10140, -1};
  EXPECT_FALSE(LooksLikeSZ(x, y, 1, 4));
}

TEST(ShapeArcs, TheCurvatureIsInconsistentWhenTheMiddleMapsOntoAnEnd) {
  const int16_t x[] = {0, 100, 110, 100, 90, 100, 0};
  const int16_t y[] = {-1, 10100, 10110, 10120, 10130, 10140, -1};
  const int16_t map[] = {0, 1, 1, 1, 5, 5, 6};
  EXPECT_FALSE(CurvConsistent(x, y, 1, 3, map));
}

using Fixture = WorkBlock::LineFixture;

// An S-shaped downstroke of 31 points from the band's top to its base line.
Stroke SDown() {
  Stroke s;
  for (int i = 0; i <= 30; ++i) {
    const double t = i / 30.0;
    s.emplace_back(120 + static_cast<int>(20 * std::sin(2 * M_PI * t)), kLineTop + static_cast<int>(80 * t));
  }
  return s;
}

TEST(ShapeArcs, PairsThatOverlapSitHighOrSpanAPenLiftAreNotExamined) {
  struct Case {
    const char* name;
    int16_t topBeg, topEnd, footBeg, footEnd;
    int zone;
  } cases[] = {
      {"overlapping", 1, 20, 18, 31, 0},
      {"upper element in zone 8", 1, 3, 28, 31, 8},
  };
  for (const Case& c : cases) {
    Fixture f(WorkBlock::Trace({SDown()}));
    SPEC_TYPE* top = f.Add(BEG, _IU_, c.topBeg, c.topEnd);
    if (c.zone != 0) top->attr = static_cast<uint8_t>(c.zone);
    f.Add(END, _ID_, c.footBeg, c.footEnd);
    const std::vector<SPEC_TYPE*> before = f.block.List();
    const uint8_t codes[] = {before[0]->code, before[1]->code};
    FindDArcs(f.low());
    EXPECT_EQ(f.block.List(), before) << c.name;
    EXPECT_EQ(before[0]->code, codes[0]) << c.name;
    EXPECT_EQ(before[1]->code, codes[1]) << c.name;
  }
  // A pen lift between the two elements.
  Stroke first = SDown();
  first.resize(15);
  Stroke second = SDown();
  second.erase(second.begin(), second.begin() + 16);
  Fixture f(WorkBlock::Trace({first, second}));
  f.Add(BEG, _IU_, 1, 3);
  f.Add(END, _ID_, 28, 30);
  const std::vector<SPEC_TYPE*> before = f.block.List();
  FindDArcs(f.low());
  EXPECT_EQ(f.block.List(), before);
}

TEST(ShapeArcs, AnglesAroundANewDElementGoByTheirPlace) {
  Fixture f(WorkBlock::Trace({SDown()}));
  low_type* low = f.low();
  SPEC_TYPE* top = f.Add(BEG, _IU_, 1, 2);
  SPEC_TYPE* d = f.Add(0, kCodeDRight, 4, 24);
  // Quarter points of 4..24: 9 and 19.
  SPEC_TYPE* early = f.Add(ANGLE, _AN_, 6, 8);
  SPEC_TYPE* inner = f.Add(ANGLE, _AN_, 12, 14);
  SPEC_TYPE* late = f.Add(ANGLE, 17, 18, 21);
  SZD_FEATURES rec{};
  rec.plow = low;
  rec.pel1 = top;
  rec.pnew = d;
  rec.x = low->x;
  rec.y = low->y;
  rec.i_mid = 14;
  ArrangeAnglesNearNew(&rec);
  std::vector<SPEC_TYPE*> list = f.block.List();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1], early);
  EXPECT_EQ(list[2], d);
  EXPECT_EQ(list[3], late);
  for (SPEC_TYPE* e : list)
    EXPECT_NE(e, inner);
}

// A record over the S-shaped downstroke between its start (points 1..2) and its end (30..31), with
// the curvatures and zones given.
struct Record {
  Fixture f{WorkBlock::Trace({SDown()})};
  SZD_FEATURES rec{};
  Record(int h1, int h2, int c1, int c2) {
    low_type* low = f.low();
    rec.plow = low;
    rec.pel1 = f.Add(BEG, _IU_, 1, 2);
    rec.pel2 = f.Add(END, _ID_, 30, 31);
    rec.x = low->x;
    rec.y = low->y;
    rec.xbuf = low->xbuf;
    rec.ybuf = low->ybuf;
    rec.map = low->buffers[2].buf;
    rec.h1 = static_cast<int16_t>(h1);
    rec.h2 = static_cast<int16_t>(h2);
    rec.i1b = 1;
    rec.i1e = 2;
    rec.i2b = 30;
    rec.i2e = 31;
    rec.i_start = 3;
    rec.i_mid = 16;
    rec.i_end = 29;
    rec.i_far1 = 9;
    rec.i_far2 = 23;
    rec.curv1 = static_cast<int16_t>(c1);
    rec.curv2 = static_cast<int16_t>(c2);
  }
};

TEST(ShapeArcs, ThePieceTestsRefuseByZonesAndCurvatures) {
  struct Case {
    const char* name;
    int h1, h2, c1, c2;
  } cases[] = {
      // Zones less than 3 apart: neither an S or Z element nor a bow bulging to the left.
      {"close zones", 5, 7, 40, -40},
      // 80 against 5: the stronger half at least eight times the weaker.
      {"one half far stronger", 3, 11, 80, -5},
      // Both halves bending one way: no S or Z.
      {"same sign", 3, 11, 40, 30},
  };
  for (const Case& c : cases) {
    Record r(c.h1, c.h2, c.c1, c.c2);
    const size_t before = r.f.block.List().size();
    if (c.h2 - c.h1 < 3) {
      EXPECT_FALSE(CheckBackDArcs(&r.rec)) << c.name;
    }
    EXPECT_EQ(CheckSZArcs(&r.rec), 0) << c.name;
    EXPECT_EQ(r.rec.pnew, nullptr) << c.name;
    EXPECT_EQ(r.f.block.List().size(), before) << c.name;
  }
  // Opposite signs and no bow bulging to the left: the D rules do nothing either.
  Record r(3, 11, 80, -5);
  EXPECT_EQ(CheckDArcs(&r.rec), 1);
  EXPECT_EQ(r.rec.pnew, nullptr);
}

}  // namespace ShapeArcsTest
