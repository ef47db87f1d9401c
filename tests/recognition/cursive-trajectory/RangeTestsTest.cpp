// Range tests of the picture stage: bisection toward a box, the first crossing of two ranges, box
// cover and size, the relation of array elements to a range with its flags, and the crossing marks
// of a straight stroke over the sticks it crosses.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/RangeTests.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace RangeTestsTest {

using Stroke = std::vector<std::pair<int, int>>;
using WorkBlock::Block;

Stroke Line(int x0, int y0, int x1, int y1, int steps) {
  Stroke s;
  for (int k = 0; k <= steps; ++k)
    s.push_back({x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps});
  return s;
}

POINTS_GROUP Range(int ibeg, int iend) {
  return POINTS_GROUP{static_cast<int16_t>(ibeg), static_cast<int16_t>(iend), {}};
}

TEST(RangeTests, CloseToNarrowsByHalvesAndTouchingBoxesMeet) {
  // Stroke 1: points 1-9 along x 0..80 at y 130; stroke 2: points 11-15 down x 20.
  Block block(WorkBlock::Trace({Line(0, 130, 80, 130, 8), Line(20, 100, 20, 180, 4)}));
  low_type* low = block.low();
  POINTS_GROUP bar = Range(1, 9), stick = Range(11, 15);
  EXPECT_EQ(Close_To(low, &bar, &stick), 1);
  // 1..9 -> 1..5 (x 0..40; 5..9 lies right of x 20) -> both halves 1..3 and 3..5 touch x 20: stop.
  EXPECT_EQ(bar.ibeg, 1);
  EXPECT_EQ(bar.iend, 5);
  POINTS_GROUP far = Range(1, 2);  // x 0..10: no overlap
  POINTS_GROUP stick2 = Range(11, 15);
  EXPECT_EQ(Close_To(low, &far, &stick2), 0);
  EXPECT_EQ(far.ibeg, UNDEF);
  EXPECT_EQ(far.iend, UNDEF);
  POINTS_GROUP touch = Range(2, 3);  // x 10..20: touches the stick's edge
  EXPECT_EQ(Close_To(low, &touch, &stick2), 1);
  EXPECT_EQ(touch.ibeg, 2);
  EXPECT_EQ(touch.iend, 3);
}

TEST(RangeTests, FindCrossGivesTheFirstCrossingSegments) {
  Block block(WorkBlock::Trace({Line(0, 130, 80, 130, 8), Line(20, 100, 20, 180, 4)}));
  low_type* low = block.low();
  POINTS_GROUP bar = Range(1, 9), stick = Range(11, 15);
  PS_point_type pt{0, 0};
  ASSERT_EQ(Find_Cross(low, &pt, &bar, &stick), 1);
  EXPECT_EQ(pt.x, 20);
  EXPECT_EQ(pt.y, 130);
  // The bar's segment (2, 3) ends on the stick: the first pair that the segment test accepts.
  EXPECT_EQ(bar.ibeg, 2);
  EXPECT_EQ(bar.iend, 3);
  EXPECT_EQ(stick.ibeg, 12);
  EXPECT_EQ(stick.iend, 13);
  POINTS_GROUP part = Range(6, 9), whole = Range(11, 15);  // x 50..80 never meets x 20
  EXPECT_EQ(Find_Cross(low, &pt, &part, &whole), 0);
}

TEST(RangeTests, BoxCoverShiftAndSize) {
  Block block(WorkBlock::Trace({Line(0, 100, 80, 180, 8), Line(20, 120, 40, 140, 2)}));
  low_type* low = block.low();
  POINTS_GROUP big = Range(1, 9), small = Range(11, 13);
  EXPECT_EQ(Box_Cover(low, &big, &small), 1);
  EXPECT_EQ(Box_Cover(low, &small, &big), 0);
  EXPECT_EQ(Box_Cover(low, &big, &big), 1);
  EXPECT_EQ(IsAnythingShift(low, &big, &small, 0, 0), 0);  // 20 is right of 0
  EXPECT_EQ(IsAnythingShift(low, &small, &big, 0, 0), 1);
  EXPECT_EQ(IsAnythingShift(low, &big, &small, 1, 1), 1);  // 40 at or left of 80
  EXPECT_EQ(IsAnythingShift(low, &big, &small, 2, 0), 1);
  std::vector<int16_t> x = {0, 26, 0, 27}, y = {0, 26, 0, 0};
  EXPECT_EQ(BoxSmallOK(0, 1, x.data(), y.data()), 1);
  EXPECT_EQ(BoxSmallOK(2, 3, x.data(), y.data()), 0);
  y[3] = 27, x[3] = 3;
  EXPECT_EQ(BoxSmallOK(2, 3, x.data(), y.data()), 0);
}

TEST(RangeTests, SpcElemFirstOccArrFlags) {
  struct Case {
    const char* what;
    int16_t ibeg, iend;  // the element of mark YMIN (ipoint0 5), after a BEG at 1
    int16_t g1, g2;
    int16_t flagsIn;
    int16_t index;
    int16_t flagsOut;
  };
  const Case cases[] = {
      {"covering, its point inside", 2, 8, 3, 6, 0, 2, 0x48},
      {"covering, its point outside", 2, 8, 6, 7, 0, 2, 0x40},
      {"entirely inside", 4, 5, 3, 6, 0, 2, 0x20},
      {"ending inside without flag 2", 2, 8, 6, 12, 0, UNDEF, 0},
      {"ending inside with flag 2", 2, 8, 6, 12, 2, 2, 0x06},
      {"starting inside with flag 2", 4, 12, 2, 6, 2, 2, 0x1A},
      {"an empty range", 2, 8, 6, 3, 0, UNDEF, 0},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({Line(0, 100, 100, 100, 12)}));
    low_type* low = block.low();
    Mark(low, BEG, 0, 0, 0, 1, 1, 1, 1);
    Mark(low, YMIN, 0, 0, 0, c.ibeg, c.iend, 5, UNDEF);
    POINTS_GROUP g = Range(c.g1, c.g2);
    int16_t flags = c.flagsIn;
    EXPECT_EQ(SpcElemFirstOccArr(low, &flags, &g, YMIN), c.index) << c.what;
    EXPECT_EQ(flags, c.flagsOut) << c.what;
  }
  // An END inside the range ends the walk when flag 1 is set; an element at point 0 ends it too.
  Block block(WorkBlock::Trace({Line(0, 100, 100, 100, 12)}));
  low_type* low = block.low();
  Mark(low, END, 0, 0, 0, 4, 4, 4, 4);
  Mark(low, YMIN, 0, 0, 0, 4, 5, 4, UNDEF);
  POINTS_GROUP g = Range(3, 6);
  int16_t flags = 1;
  EXPECT_EQ(SpcElemFirstOccArr(low, &flags, &g, YMIN), UNDEF);
  flags = 0;
  EXPECT_EQ(SpcElemFirstOccArr(low, &flags, &g, YMIN), 2);
  low->specl[1].ibeg = 0;
  EXPECT_EQ(SpcElemFirstOccArr(low, &flags, &g, YMIN), UNDEF);
}

// A bar (the last stroke) across vertical sticks; each stick is a whole stroke of 5 points.
struct Crossing {
  Block block;
  std::vector<POINTS_GROUP> sticks;
  SPEC_TYPE bar{};
  explicit Crossing(std::vector<Stroke> verticals)
      : block([&] {
          std::vector<PS_point_type> trace{WorkBlock::PenUp()};
          for (const Stroke& s : verticals) {
            for (auto [x, y] : s)
              trace.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
            trace.push_back(WorkBlock::PenUp());
          }
          for (auto [x, y] : Line(0, 10130, 80, 10130, 8))
            trace.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
          trace.push_back(WorkBlock::PenUp());
          return trace;
        }()) {
    low_type* low = block.low();
    EXPECT_EQ(InitGroupsBorder(low, 1), 0);
    for (int16_t k = 0; k + 1 < low->n_groups; ++k)
      sticks.push_back(Range(low->groups[k].ibeg, low->groups[k].iend));
    const POINTS_GROUP& last = low->groups[low->n_groups - 1];
    bar = SPEC_TYPE{HATCH, 0, 0, 0, last.ibeg, last.iend, 0, 0, nullptr, nullptr};
    low->p_sdb = sticks.data();
    low->n_sdb = static_cast<int16_t>(sticks.size());
  }
};

TEST(RangeTests, FillCrossMarksOneOrTwoSticks) {
  // One stick: its crossing segment (2, 3) gives ipoint0; ipoint1 stays -2.
  Crossing one({Line(20, 10100, 20, 10180, 4)});
  FillCross(one.block.low(), &one.bar);
  EXPECT_EQ(one.bar.ipoint0, 2);
  EXPECT_EQ(one.bar.ipoint1, UNDEF);
  // Two sticks of strokes of equal height.
  Crossing two({Line(20, 10100, 20, 10180, 4), Line(50, 10100, 50, 10180, 4)});
  FillCross(two.block.low(), &two.bar);
  EXPECT_EQ(two.bar.ipoint0, 2);
  EXPECT_EQ(two.bar.ipoint1, 8);
}

TEST(RangeTests, FillCrossGivesNoMarksForThreeStrokesOrVeryDifferentHeights) {
  Crossing three(
      {Line(20, 10100, 20, 10180, 4), Line(40, 10100, 40, 10180, 4), Line(60, 10100, 60, 10180, 4)});
  FillCross(three.block.low(), &three.bar);
  EXPECT_EQ(three.bar.ipoint0, UNDEF);
  EXPECT_EQ(three.bar.ipoint1, UNDEF);
  // 80 and 30 high: 30 is less than half of 80.
  Crossing uneven({Line(20, 10100, 20, 10180, 4), Line(50, 10120, 50, 10150, 3)});
  FillCross(uneven.block.low(), &uneven.bar);
  EXPECT_EQ(uneven.bar.ipoint0, UNDEF);
  EXPECT_EQ(uneven.bar.ipoint1, UNDEF);
  // 80 and 40: not less than half.
  Crossing half({Line(20, 10100, 20, 10180, 4), Line(50, 10110, 50, 10150, 4)});
  FillCross(half.block.low(), &half.bar);
  EXPECT_EQ(half.bar.ipoint0, 2);
  EXPECT_NE(half.bar.ipoint1, UNDEF);
}

TEST(RangeTests, FillCrossSkipsWhatIsNoStraightStickAcross) {
  // A bent stick (a V) is skipped; a stick that does not reach the bar is skipped.
  Crossing bent({{{10, 10100}, {15, 10120}, {30, 10140}, {15, 10160}, {10, 10180}}});
  FillCross(bent.block.low(), &bent.bar);
  EXPECT_EQ(bent.bar.ipoint0, UNDEF);
  Crossing shortStick({Line(20, 10140, 20, 10180, 4)});
  FillCross(shortStick.block.low(), &shortStick.bar);
  EXPECT_EQ(shortStick.bar.ipoint0, UNDEF);
  // A cut stroke or a dot keeps its points.
  Crossing cut({Line(20, 10100, 20, 10180, 4)});
  cut.bar.other = 2;
  cut.bar.ipoint0 = 7;
  FillCross(cut.block.low(), &cut.bar);
  EXPECT_EQ(cut.bar.ipoint0, 7);
  cut.bar.other = 0;
  cut.bar.mark = DOT;
  FillCross(cut.block.low(), &cut.bar);
  EXPECT_EQ(cut.bar.ipoint0, 7);
}

}  // namespace RangeTestsTest
