// The straight-stroke test (limits by zone, mode 1's widening, the tolerance around the longest
// piece), the slash arcs with their grades, the bulge test, and the crossing-bar filters: the small
// decisions as tables, RMinCalc and its neighbours on a hand-drawn stem and a stroke that crosses it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recognition/cursive-trajectory/HatchingFilters.h"
#include "recognition/cursive-trajectory/StraightStrokes.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace StraightStrokesTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

// A header with its longest piece 1, the piece first..last described, and the end record.
struct PieceSet {
  _SDS_TYPE records[3];
  PieceSet(low_type* low, int16_t first, int16_t last) {
    std::memset(static_cast<void*>(records), 0, sizeof(records));
    records[0].kind = kSdsHeader;
    records[0].des.crook = 1;
    records[1].ibeg = first;
    records[1].iend = last;
    int16_t px, py;
    iMostFarDoubleSide(low->x, low->y, &records[1], &px, &py, 1);
    records[1].des.len_share = 100;
    records[2].kind = kSdsEnd;
  }
};

SPEC_TYPE StrokeElement(int16_t ibeg, int16_t iend, uint8_t top, uint8_t bottom) {
  return SPEC_TYPE{0, top, bottom, 0, ibeg, iend, UNDEF, UNDEF, nullptr, nullptr};
}

TEST(StraightStrokes, ModeOneWidensTheSlopeLimit) {
  // A line rising 60 over 100 (slope 60) with zones 4 and 4: maxA 50 (below zone 6 capped at 84),
  // so modes 0 and 2 refuse it; mode 1 allows 50 x 122 / 100 = 61.
  Block block(WorkBlock::Trace({{{100, 10180}, {150, 10210}, {200, 10240}}}));
  low_type* low = block.low();
  PieceSet set(low, 1, 3);
  ASSERT_EQ(set.records[1].des.slope, 60);
  for (int16_t mode : {0, 1, 2}) {
    SPEC_TYPE stroke = StrokeElement(1, 3, 4, 4);
    stroke.mark = 99;
    int expected = mode == 1 ? HATCH : 0;
    EXPECT_EQ(SPDClass(low, mode, &stroke, set.records), expected) << mode;
    EXPECT_EQ(stroke.mark, expected) << mode;
  }
}

TEST(StraightStrokes, RefusalsByTheLimits) {
  struct Case {
    const char* what;
    Stroke points;
    uint8_t top, bottom;
    int result;
  };
  const Case cases[] = {
      // A vertical longest piece (slope 32767) exceeds every slope limit.
      {"vertical", {{100, 10100}, {100, 10150}, {100, 10200}}, 9, 9, 0},
      // Zones 9 and 0: maxCR -32767, never accepted.
      {"zones 9 and 0", {{100, 10200}, {150, 10200}, {200, 10200}}, 9, 0, 0},
      // Zones 4 and 4, flat: minL 15 x 85 / 100 = 12; a chord of 12 does not exceed it.
      {"short", {{100, 10200}, {106, 10200}, {112, 10200}}, 4, 4, 0},
      {"long enough", {{100, 10200}, {106, 10200}, {113, 10200}}, 4, 4, HATCH},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({c.points}));
    low_type* low = block.low();
    PieceSet set(low, 1, 3);
    SPEC_TYPE stroke = StrokeElement(1, 3, c.top, c.bottom);
    EXPECT_EQ(SPDClass(low, 2, &stroke, set.records), c.result) << c.what;
  }
}

TEST(StraightStrokes, AHorizontalPieceIsTestedAgainstItsMidline) {
  // The piece runs flat at 10200 from point 2 to 4; point 1 before it is off the line. Zones 4 and
  // 4, slope 0: maxCR 20 x 125 / 100 = 25, tolerance 25 x 100 / 100 = 25: 25 away passes, 26 not.
  for (int off : {25, 26}) {
    Block block(WorkBlock::Trace({{{100, 10200 + off}, {100, 10200}, {150, 10200}, {200, 10200}}}));
    low_type* low = block.low();
    PieceSet set(low, 2, 4);
    SPEC_TYPE stroke = StrokeElement(1, 4, 4, 4);
    EXPECT_EQ(SPDClass(low, 2, &stroke, set.records), off == 25 ? HATCH : 0) << off;
  }
}

TEST(StraightStrokes, ASlopingPieceMeasuresThePerpendicular) {
  // Slope 50 from (100, 10200): a point 20 below the line at x 150 lies 20 x 100 / 125 = 16 and
  // 20 x 50 / 125 = 8 from it, 16^2 + 8^2 = 320. Zones 4 and 4 with slope 50 >= 41: maxCR 20 x 85
  // / 100 = 17, and maxA 50 refuses 50 in mode 2, so mode 1 (61): chord 112, tol 17 x 112 / 100 =
  // 19, x 122 / 100 = 23; 320 <= 529 passes, 40 below (1280) strays.
  for (int off : {20, 40}) {
    Block block(WorkBlock::Trace({{{150, 10225 + off}, {100, 10200}, {150, 10225}, {200, 10250}}}));
    low_type* low = block.low();
    PieceSet set(low, 2, 4);
    ASSERT_EQ(set.records[1].des.slope, 50);
    SPEC_TYPE stroke = StrokeElement(1, 4, 4, 4);
    EXPECT_EQ(SPDClass(low, 1, &stroke, set.records), off == 20 ? HATCH : 0) << off;
  }
}

TEST(StraightStrokes, YFilterRefusesACandidateCrossedFarToTheRight) {
  struct Case {
    const char* what;
    int stemX, stemBottom;
    uint8_t top;
    int result;
  };
  // The candidate runs from (95, 10160) to (195, 10190) (slope 30, straight) in stroke 1, between a
  // stem of stroke 0 at x 100 and a stem of stroke 2. The walk starts at stroke 2's stick: when it
  // reaches the base line and crosses the candidate near its right end (at x 190: 95 from the left
  // end, 5 from the right, 95 x 100 / 5 > 249), the candidate is refused.
  const Case cases[] = {
      {"crossed near the right end", 190, 10220, 6, 1},
      {"crossed in the middle", 150, 10220, 6, 0},  // 55 against 46: 119
      {"stick above the base line", 190, 10200, 6, 0},
      {"top zone 7", 190, 10220, 7, 0},
  };
  for (const Case& c : cases) {
    Stroke stem0, stem2;
    for (int y = 10150; y <= 10220; y += 10)
      stem0.push_back({100, y});
    for (int y = 10150; y <= c.stemBottom; y += 10)
      stem2.push_back({c.stemX, y});
    Stroke candidate;
    for (int k = 0; k <= 10; ++k)
      candidate.push_back({95 + 10 * k, 10160 + 3 * k});
    Block block(WorkBlock::Trace({stem0, candidate, stem2}));
    low_type* low = block.low();
    ASSERT_EQ(InitGroupsBorder(low, 1), 0);
    std::vector<POINTS_GROUP> sticks = {low->groups[0], low->groups[2]};
    low->p_sdb = sticks.data();
    low->n_sdb = 2;
    PieceSet set(low, low->groups[1].ibeg, low->groups[1].iend);
    ASSERT_EQ(set.records[1].des.slope, 30);
    SPEC_TYPE stroke = StrokeElement(low->groups[1].ibeg, low->groups[1].iend, c.top, 4);
    EXPECT_EQ(YFilter(low, &set.records[1], &stroke), c.result) << c.what;
    low->p_sdb = nullptr;
  }
}

// A downstroke from (100, 100) to (100, 200) bending left (x 100 - b) and then right (x 100 + b).
std::vector<std::pair<int, int>> SShape(int b) {
  return {{100, 100},         {100 - b + 4, 110}, {100 - b, 120},     {100 - b, 130},
          {100 - b + 4, 140}, {100, 150},         {100 + b - 4, 160}, {100 + b, 170},
          {100 + b, 180},     {100 + b - 4, 190}, {100, 200}};
}

// The slash-arc list: BEG, the upper extremum U, an earlier arc end (51), the arc's two halves
// (49 over points 2..6, 51 over 6..10), the lower extremum D, END.
void MarkSlash(low_type* low) {
  Mark(low, BEG, 0, 0, 0, 1, 1, 1, UNDEF);
  Mark(low, YMIN, 0, 0, 0, 1, 1, 1, UNDEF);
  Mark(low, D2MAX, 0, 0, 0, 1, 2, 1, UNDEF);
  Mark(low, D2MIN, 0, 0, 0, 2, 6, 4, UNDEF);
  Mark(low, D2MAX, 0, 0, 0, 6, 10, 8, UNDEF);
  Mark(low, YMAX, 0, 0, 0, 11, 11, 11, UNDEF);
  Mark(low, END, 0, 0, 0, 11, 11, 11, UNDEF);
}

TEST(SlashArcs, GradesByBulgeDeviationAndHeight) {
  struct Case {
    int b;
    int16_t lowZoneBorder;  // hght[9]: 1000 puts the lower extremum in height 10, 0 in 13
    int other;              // -1: nothing added
  };
  // The whole range U..D is a vertical chord of 100 with deviations b on both sides: crook b.
  const Case cases[] = {
      {9, 0, -1},     // bulge 9, deviation 9: nothing
      {10, 0, 5},     // bulge 10, height 13 (>= 11): flag 4
      {10, 1000, 3},  // height 10: flag 2
      {16, 0, 5},     // bulge 16 > 13, deviation 16 < 19: flag 4
      {20, 0, 9},     // bulge and deviation 20: flag 8
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({SShape(c.b)}));
    low_type* low = block.low();
    low->hght[9] = c.lowZoneBorder;
    MarkSlash(low);
    int16_t before = low->len_specl;
    ASSERT_EQ(SlashArcs(low, 1, 11), 0);
    if (c.other < 0) {
      EXPECT_EQ(low->len_specl, before) << c.b;
      continue;
    }
    ASSERT_EQ(low->len_specl, before + 1) << c.b;
    const SPEC_TYPE& arc = low->specl[before];
    EXPECT_EQ(arc.mark, IN_STROKE);
    EXPECT_EQ(arc.other, c.other) << c.b;
    EXPECT_EQ(arc.ibeg, 4);
    EXPECT_EQ(arc.iend, 8);
    EXPECT_EQ(arc.ipoint0, 1);
    EXPECT_EQ(arc.ipoint1, 11);
    EXPECT_EQ(arc.code, 0);
  }
}

TEST(SlashArcs, NoArcWithoutTheEarlierArcEndOrWithALowerTurnBetween) {
  {
    Block block(WorkBlock::Trace({SShape(20)}));
    low_type* low = block.low();
    Mark(low, BEG, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, YMIN, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, D2MIN, 0, 0, 0, 2, 6, 4, UNDEF);
    Mark(low, D2MAX, 0, 0, 0, 6, 10, 8, UNDEF);
    Mark(low, YMAX, 0, 0, 0, 11, 11, 11, UNDEF);
    Mark(low, END, 0, 0, 0, 11, 11, 11, UNDEF);
    int16_t before = low->len_specl;
    EXPECT_EQ(SlashArcs(low, 1, 11), 0);
    EXPECT_EQ(low->len_specl, before);
  }
  {
    Block block(WorkBlock::Trace({SShape(20)}));
    low_type* low = block.low();
    Mark(low, BEG, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, YMIN, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, YMAX, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, D2MAX, 0, 0, 0, 1, 2, 1, UNDEF);
    Mark(low, D2MIN, 0, 0, 0, 2, 6, 4, UNDEF);
    Mark(low, D2MAX, 0, 0, 0, 6, 10, 8, UNDEF);
    Mark(low, YMAX, 0, 0, 0, 11, 11, 11, UNDEF);
    Mark(low, END, 0, 0, 0, 11, 11, 11, UNDEF);
    int16_t before = low->len_specl;
    EXPECT_EQ(SlashArcs(low, 1, 11), 0);
    EXPECT_EQ(low->len_specl, before);  // a lower turn before e: no upper turn U reached
  }
}

TEST(SlashArcs, BulgeToASideAndTheDownStep) {
  // Drawn downward, a bulge to smaller x is on the second side: CrookCalc is negative there.
  Block block(WorkBlock::Trace({SShape(10)}));
  low_type* low = block.low();
  int16_t dev;
  EXPECT_LT(CrookCalc(low, &dev, 2, 6), -7);
  EXPECT_EQ(ArcTurnsOK(low, 6, 2, 6), 1);
  EXPECT_EQ(ArcTurnsOK(low, 7, 2, 6), 0);
  EXPECT_EQ(ArcTurnsOK(low, 7, 6, 10), 1);
  SPEC_TYPE e1{0, 0, 0, 0, 1, 4, 4, 4, nullptr, nullptr};
  SPEC_TYPE e2{0, 0, 0, 0, 5, 5, 5, 5, nullptr, nullptr};
  e2.ipoint0 = 5;  // y 140 against y 130 at point 4: 10 > 7
  EXPECT_EQ(DownStepOK(low, &e1, &e2), 1);
  e1.iend = 5;
  EXPECT_EQ(DownStepOK(low, &e1, &e2), 0);
}

TEST(HatchingFilters, InvTanDelTable) {
  struct Case {
    int16_t s1, s2;
    unsigned flags;
    int result;
  };
  const Case cases[] = {
      {0, 0, 0, 0},        // t = 100, no difference
      {32767, 5, 0, 1},    // the first vertical
      {5, 32767, 0, 0},    // the second vertical
      {100, -100, 0, 1},   // t = 0: perpendicular
      {0, 60, 0, 0},       // 60 x 100 / 100 = 60: not above 60
      {0, 61, 0, 1},       //
      {0, 41, 0x0800, 1},  // the wide-bar flag: above 40
      {0, 40, 0x0800, 0},  //
      {200, 300, 0, 0},    // t = 700, 100 x 100 / 700 = 14
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({{{0, 0}}}));
    RCSetH(block.rc(), 144, c.flags);
    EXPECT_EQ(InvTanDel(block.low(), c.s1, c.s2), c.result) << c.s1 << " " << c.s2;
  }
}

TEST(HatchingFilters, OracleLimitsByKind) {
  struct Case {
    long k;
    int16_t x, y;
    int result;
  };
  const Case cases[] = {
      {1, 17, 17, 1}, {1, 16, 17, 0}, {2, 23, 23, 1},       {2, 23, 22, 0},
      {3, 7, 7, 1},   {3, 6, 70, 0},  {4, 32767, 32767, 0}, {0, 32767, 32767, 0},
  };
  Block block(WorkBlock::Trace({{{0, 0}}}));
  for (const Case& c : cases) {
    PS_point_type q{c.x, c.y};
    EXPECT_EQ(Oracle(block.low(), &q, c.k), c.result) << c.k << " " << c.x << " " << c.y;
  }
}

struct Crossing {
  SPEC_TYPE bar{0, 0, 0, 0, 13, 17, 14, 15, nullptr, nullptr};
  SPEC_TYPE stick{0, 0, 0, 0, 1, 11, 5, 6, nullptr, nullptr};
  SPEC_TYPE stroke{0, 0, 0, 0, 13, 22, 0, UNDEF, nullptr, nullptr};
};

TEST(HatchingFilters, RMinCalcWithOneMeasure) {
  Block block(WorkBlock::StemAndBar());
  low_type* low = block.low();
  ASSERT_EQ(InitGroupsBorder(low, 1), 0);
  Mark(low, YMAX, 0, 0, 0, 19, 20, 20, UNDEF);
  Mark(low, XMIN, 0, 0, 0, 21, 22, 22, UNDEF);
  Crossing c;
  SPEC_TYPE r{};
  // No upper turn: u = the bar's end 17; the left turn at 21..22 lies in 18..22 and its point
  // (110, 10170) is left of the lower turn's end (118): kind 3, target point 22. The stem's lowest
  // point (10200) is below it, so the stem below the crossing (points 5..11) is searched: (100,
  // 10170) is 10 away, 10 across.
  EXPECT_EQ(RMinCalc(low, &c.bar, &c.stick, &c.stroke, &r), 10);
  EXPECT_EQ(r.ibeg, kRMinKindOneMeasure);
  EXPECT_EQ(r.iend, 10);
  EXPECT_EQ(r.ipoint0, UNDEF);
}

TEST(HatchingFilters, RMinCalcWithoutARestOrALowerTurn) {
  Block block(WorkBlock::StemAndBar());
  low_type* low = block.low();
  ASSERT_EQ(InitGroupsBorder(low, 1), 0);
  Crossing c;
  SPEC_TYPE r{};
  // No lower turn after the bar.
  EXPECT_EQ(RMinCalc(low, &c.bar, &c.stick, &c.stroke, &r), kRMinNone);
  EXPECT_EQ(r.ibeg, kRMinKindNone);
  EXPECT_EQ(r.iend, kRMinNone);
  EXPECT_EQ(r.ipoint0, UNDEF);
  // A bar that runs to the stroke's end has no rest.
  c.bar.iend = 21;
  Mark(low, YMAX, 0, 0, 0, 19, 20, 20, UNDEF);
  EXPECT_EQ(RMinCalc(low, &c.bar, &c.stick, &c.stroke, &r), kRMinNone);
  EXPECT_EQ(r.ibeg, kRMinKindNone);
}

TEST(HatchingFilters, LeftExtremumAndRightEndFilters) {
  Block block(WorkBlock::StemAndBar());
  low_type* low = block.low();
  ASSERT_EQ(InitGroupsBorder(low, 1), 0);
  Mark(low, XMAX, 0, 0, 0, 9, 11, 10, UNDEF);
  Crossing c;
  EXPECT_EQ(LeFiltr(low, &c.stick, UNDEF), 0);
  EXPECT_EQ(LeFiltr(low, &c.stick, 10), 1);
  EXPECT_EQ(LeFiltr(low, &c.stick, 8), 0);
  SPEC_TYPE upward = c.stick;
  std::swap(upward.ibeg, upward.iend);
  EXPECT_EQ(LeFiltr(low, &upward, 10), 0);  // a stick drawn upward
  // The crossing (100, 10140) is 20 from the bar's right end (120, 10140) (over the bar and two
  // points more, the rightmost is (125, 10160): 20^2 + 25^2 -> 32): (2 x 32 + 2) / 5 = 13.
  PS_point_type crossing{100, 10140};
  PS_point_type q{0, 13};
  EXPECT_EQ(RDFiltr(low, &q, &c.bar, &crossing), 1);
  q.y = 12;
  EXPECT_EQ(RDFiltr(low, &q, &c.bar, &crossing), 0);
  // SCutFiltr: 20 to the left end; the bar at 10140 lies in zone 7 (above 3).
  int16_t h[11];
  BildHigh(10100, 10200, h);
  int16_t d = 0;
  EXPECT_EQ(SCutFiltr(low, h, &c.bar, &crossing, &d), 1);
  EXPECT_EQ(d, 20);
}

}  // namespace StraightStrokesTest
