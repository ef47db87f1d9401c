// Bars inside a stroke and crossing bars: the in-stroke bar of a t written in one stroke, the bar
// piece of a stroke, the constructed crossing, the bar's end at an upper turn, and the cut that puts
// a pen lift into the trace (the moved point, the new strokes, the sticks shortened or dropped).
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/Hatching.h"
#include "recognition/cursive-trajectory/InStroke.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace HatchingTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

// A work block with a descriptor array and the height scale of the normalised line.
class Described {
 public:
  explicit Described(std::vector<PS_point_type> trace) : block_(std::move(trace)) {
    low()->sds_control = &control_;
    CreateSDS(low(), 200);
    InitGroupsBorder(low(), 1);
    BildHigh(10100, 10200, h);
  }
  ~Described() {
    DestroySDS(low());
    low()->p_sdb = nullptr;
  }
  low_type* low() { return block_.low(); }
  _SDS_CONTROL_TYPE& control() { return control_; }
  int16_t h[11];

 private:
  Block block_;
  _SDS_CONTROL_TYPE control_{0, 0, -2, nullptr};
};

// A t in one stroke: down the stem (points 1..6, x 100, y 10100..10200 by 20), up and left to
// (80, 10150) (points 7..8), then the bar to the right at 10150 (points 9..13).
Stroke OneStrokeT() {
  return {{100, 10100}, {100, 10120}, {100, 10140}, {100, 10160}, {100, 10180}, {100, 10200}, {90, 10175},
          {80, 10150},  {90, 10150},  {100, 10150}, {110, 10150}, {120, 10150}, {130, 10150}};
}

TEST(InStroke, TheBarOfATWrittenInOneStroke) {
  Described d(WorkBlock::Trace({OneStrokeT()}));
  low_type* low = d.low();
  SPEC_TYPE stroke{0, 7, 3, 0, 1, 13, UNDEF, UNDEF, nullptr, nullptr};
  ASSERT_EQ(StrElements(low, &stroke, nullptr), 0);
  _SDS_TYPE* head = &d.control().sds[0];
  // Sharp turns at the stem's foot (point 6) and at (80, 10150): a run of points 8 and 9 (point 9's
  // outer pair (7, 11) meets at a right angle), too short for its middle, so the piece starts at its
  // end, 9. Three pieces.
  ASSERT_EQ(d.control().count, 5);
  EXPECT_EQ(head[3].ibeg, 9);
  EXPECT_EQ(head[3].iend, 13);
  int16_t before = low->len_specl;
  ASSERT_EQ(InStr(low, head, &stroke, d.h), 0);
  ASSERT_EQ(low->len_specl, before + 1);
  const SPEC_TYPE& bar = low->specl[before];
  // The flat piece 9..13 (bottom zone 6, slope 0, crook 0) crosses the stem piece 1..6 (vertical)
  // at (100, 10150); its top (10150) is not above the rising piece's top (10150). The stem's points
  // 10140 and 10160 are both 10 away: the first, point 3, so the element's points are 2 and 4.
  EXPECT_EQ(bar.mark, IN_STROKE);
  EXPECT_EQ(bar.ibeg, 9);
  EXPECT_EQ(bar.iend, 13);
  EXPECT_EQ(bar.ipoint0, 2);
  EXPECT_EQ(bar.ipoint1, 4);
  EXPECT_EQ(bar.code, 7);  // the stroke element's zones stay
  EXPECT_EQ(bar.attr, 3);
  EXPECT_EQ(stroke.mark, IN_STROKE);
}

TEST(InStroke, NoBarFromTooFewPiecesOrALeftwardPiece) {
  {
    // The same t without its stem: two pieces.
    Stroke t = OneStrokeT();
    Described d(WorkBlock::Trace({Stroke(t.begin() + 5, t.end())}));
    SPEC_TYPE stroke{0, 7, 3, 0, 1, 8, UNDEF, UNDEF, nullptr, nullptr};
    ASSERT_EQ(StrElements(d.low(), &stroke, nullptr), 0);
    int16_t before = d.low()->len_specl;
    EXPECT_EQ(InStr(d.low(), &d.control().sds[0], &stroke, d.h), 0);
    EXPECT_EQ(d.low()->len_specl, before);
  }
  {
    // The bar drawn right to left: from (130, 10150) back to (80, 10150) after a turn at the right.
    Stroke t = OneStrokeT();
    t[6] = {110, 10175};
    t[7] = {130, 10150};
    t[8] = {120, 10150};
    t[9] = {110, 10150};
    t[10] = {100, 10150};
    t[11] = {90, 10150};
    t[12] = {80, 10150};
    Described d(WorkBlock::Trace({t}));
    SPEC_TYPE stroke{0, 7, 3, 0, 1, 13, UNDEF, UNDEF, nullptr, nullptr};
    ASSERT_EQ(StrElements(d.low(), &stroke, nullptr), 0);
    int16_t before = d.low()->len_specl;
    EXPECT_EQ(InStr(d.low(), &d.control().sds[0], &stroke, d.h), 0);
    EXPECT_EQ(d.low()->len_specl, before);
  }
}

TEST(Hatching, TheBarPieceOfAStroke) {
  struct Case {
    const char* what;
    Stroke points;
    int16_t piece;
  };
  const Case cases[] = {
      // One flat piece 40 long drawn rightward: piece 1, then the end record.
      {"flat", {{100, 10150}, {110, 10150}, {120, 10150}, {130, 10150}, {140, 10150}}, 1},
      // Drawn leftward: no bar piece.
      {"leftward", {{140, 10150}, {130, 10150}, {120, 10150}, {110, 10150}, {100, 10150}}, UNDEF},
      // Too small to leave a box of 26.
      {"small", {{100, 10150}, {110, 10150}, {120, 10150}}, UNDEF},
  };
  for (const Case& c : cases) {
    Described d(WorkBlock::Trace({c.points}));
    SPEC_TYPE stroke{0, 6, 6, 0, 1, static_cast<int16_t>(c.points.size()), UNDEF, UNDEF, nullptr, nullptr};
    ASSERT_EQ(StrElements(d.low(), &stroke, nullptr), 0);
    EXPECT_EQ(ApprHorStroke(d.low()), c.piece) << c.what;
  }
}

// A stem at x 100 from (100, 10150) down to (100, 10200) (points 1..6) and a bar at 10140 starting
// at x0 (points 8..12, 10 apart).
std::vector<PS_point_type> StemAndBarRightOfIt(int x0) {
  Stroke stem, bar;
  for (int k = 0; k <= 5; ++k)
    stem.push_back({100, 10150 + 10 * k});
  for (int k = 0; k <= 4; ++k)
    bar.push_back({x0 + 10 * k, 10140});
  return WorkBlock::Trace({stem, bar});
}

TEST(Hatching, DrawCrossExtendsTheBarLeftAndTheStickUp) {
  struct Case {
    int x0;
    unsigned flags;
    int result;
  };
  // The stick's top (100, 10150) lies in zone 6; the stick goes up to 10130 (20) or 10100 (50). The
  // bar is extended left by 5 (or 30 with the wide-bar flag).
  const Case cases[] = {{103, 0, 1}, {106, 0, 0}, {106, 0x0800, 1}, {131, 0x0800, 0}};
  for (const Case& c : cases) {
    Described d(StemAndBarRightOfIt(c.x0));
    RCSetH(d.low()->rc, 144, c.flags);
    SPEC_TYPE stick{0, 0, 0, 0, 1, 6, UNDEF, UNDEF, nullptr, nullptr};
    SPEC_TYPE bar{0, 0, 0, 0, 8, 12, UNDEF, UNDEF, nullptr, nullptr};
    PS_point_type pt{0, 0};
    ASSERT_EQ(DrawCross(d.low(), d.h, &pt, &stick, &bar), c.result) << c.x0;
    if (c.result == 0) continue;
    EXPECT_EQ(pt.x, 100);
    EXPECT_EQ(pt.y, 10140);
    EXPECT_EQ(stick.ipoint0, 1);
    EXPECT_EQ(stick.ipoint1, 1);
    EXPECT_EQ(bar.ipoint0, 8);  // the bar's first point is the closest
    EXPECT_EQ(bar.ipoint1, 9);
  }
}

TEST(Hatching, HatDenAnalEndsTheBarAtAnUpperTurn) {
  Described d(StemAndBarRightOfIt(80));
  low_type* low = d.low();
  SPEC_TYPE bar{0, 0, 0, 0, 8, 12, 9, 10, nullptr, nullptr};
  EXPECT_EQ(HatDenAnal(low, &bar), 1);
  EXPECT_EQ(bar.iend, 12);
  // A turn of mark 51 around point 11 (x 110, more than 10 right of the bar's start at 80).
  Mark(low, D2MAX, 0, 0, 0, 10, 12, 11, UNDEF);
  EXPECT_EQ(HatDenAnal(low, &bar), 2);
  EXPECT_EQ(bar.iend, 11);
}

TEST(InsertBreakAfter, MovesAPointAndPutsAPenLiftAfterTheCut) {
  struct Case {
    PS_point_type target;
    int16_t x, y;
  };
  // Point 18 (125, 10160) moves four fifths toward the target: a - (a + 2) / 5 + (v + 2) / 5.
  const Case cases[] = {
      {{100, 10140}, 100 - 20 + 25, 10140 - 2028 + 2032},
      {{UNDEF, UNDEF}, 120 - 24 + 25, 10140 - 2028 + 2032},  // toward point 17 (120, 10140)
  };
  for (const Case& c : cases) {
    Described d(WorkBlock::StemAndBar());
    low_type* low = d.low();
    PS_point_type target = c.target;
    ASSERT_EQ(InsertBreakAfter(low, kCutMarkerX, 16, &target), 1);
    EXPECT_EQ(low->x[17], kCutMarkerX);
    EXPECT_EQ(low->y[17], kPenUp);
    EXPECT_EQ(low->x[18], c.x);
    EXPECT_EQ(low->y[18], c.y);
    ASSERT_EQ(low->n_groups, 3);
    EXPECT_EQ(low->groups[1].ibeg, 13);
    EXPECT_EQ(low->groups[1].iend, 16);
    EXPECT_EQ(low->groups[2].ibeg, 18);
    EXPECT_EQ(low->groups[2].iend, 22);
  }
}

TEST(InsertBreakAfter, NothingToDoNearAPenLiftAndFailureOnTheFiftyFirstStroke) {
  {
    Described d(WorkBlock::StemAndBar());
    PS_point_type target{UNDEF, UNDEF};
    EXPECT_EQ(InsertBreakAfter(d.low(), kCutMarkerX, 12, &target), 0);  // point 12 is a pen lift
    for (int16_t i : {9, 10, 11, 20, 21})
      EXPECT_EQ(InsertBreakAfter(d.low(), kCutMarkerX, i, &target), 1) << i;
    EXPECT_EQ(d.low()->n_groups, 2);  // nothing was done
    EXPECT_EQ(d.low()->y[10], 10190);
  }
  {
    // Fifty strokes, the last one long: a cut would make a 51st.
    std::vector<PS_point_type> trace{WorkBlock::PenUp()};
    for (int s = 0; s < 50; ++s) {
      for (int p = 0; p < (s == 49 ? 8 : 1); ++p)
        trace.push_back(PS_point_type{static_cast<int16_t>(s * 30 + p * 5), 10150});
      trace.push_back(WorkBlock::PenUp());
    }
    Described d(trace);
    ASSERT_EQ(d.low()->n_groups, 50);
    PS_point_type target{UNDEF, UNDEF};
    EXPECT_EQ(InsertBreakAfter(d.low(), kCutMarkerX, static_cast<int16_t>(trace.size() - 8), &target), 0);
  }
}

TEST(InsertBreakAfter, SticksThroughTheCutAreShortenedOrRemoved) {
  struct Case {
    std::vector<POINTS_GROUP> before, after;
  };
  const Case cases[] = {
      // The first stick holding point 17 still is a stick from 18 on (18..19 rises 36 over 20):
      // it starts at 18 and the update stops there.
      {{{1, 11, {}}, {15, 19, {}}, {16, 22, {}}}, {{1, 11, {}}, {18, 19, {}}, {16, 22, {}}}},
      // A stick ending at 18 is dropped; the next (18..22 curls back) is dropped as well.
      {{{1, 11, {}}, {15, 18, {}}, {16, 22, {}}}, {{1, 11, {}}}},
  };
  for (const Case& c : cases) {
    Described d(WorkBlock::StemAndBar());
    low_type* low = d.low();
    std::vector<POINTS_GROUP> sticks = c.before;
    low->p_sdb = sticks.data();
    low->n_sdb = static_cast<int16_t>(sticks.size());
    PS_point_type target{100, 10140};
    ASSERT_EQ(InsertBreakAfter(low, kCutMarkerX, 16, &target), 1);
    ASSERT_EQ(low->n_sdb, static_cast<int16_t>(c.after.size()));
    for (size_t k = 0; k < c.after.size(); ++k) {
      EXPECT_EQ(sticks[k].ibeg, c.after[k].ibeg) << k;
      EXPECT_EQ(sticks[k].iend, c.after[k].iend) << k;
    }
  }
}

}  // namespace HatchingTest
