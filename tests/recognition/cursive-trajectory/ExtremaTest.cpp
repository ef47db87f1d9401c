// Extremum extraction: zones, flat tops, depth passes, end attachment, special strokes skipped,
// rollback on a full array, and alternation over random strokes.
#include <gtest/gtest.h>

#include <random>

#include "recognition/cursive-trajectory/Extrema.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace ExtremaTest {

using WorkBlock::Block;
using WorkBlock::PenUp;

// One stroke whose points have these y values (x advancing by one).
std::vector<PS_point_type> StrokeOfHeights(const std::vector<int>& ys) {
  // The pen-up at index 0 shifts the numbering: ys[i] becomes point i + 1, so the point numbers
  // expected in the tests below count from 1. A second pen-up closes the stroke.
  std::vector<PS_point_type> trace{PenUp()};
  for (size_t i = 0; i < ys.size(); ++i)
    trace.push_back(PS_point_type{static_cast<int16_t>(100 + i), static_cast<int16_t>(ys[i])});
  trace.push_back(PenUp());
  return trace;
}

// Builds the stroke groups that Extr walks, so it has to run before each extraction. The return
// type must be void because ASSERT_* leaves by a plain return; a failure here ends only this
// helper, not the test that called it.
void PrepareGroups(Block& block) {
  ASSERT_TRUE(block.ok());
  ASSERT_EQ(InitGroupsBorder(block.low(), 1), 0);
}

// y grows downward, so the upper end is the YMIN and the lower end the YMAX. The 21 heights
// 100..120 are points 1..21, which puts the top on point 1 and the bottom on point 21 although the
// pen never turns at either.
TEST(Extrema, AStraightDownStrokeHasATopAtItsBeginAndABottomAtItsEnd) {
  std::vector<int> ys;
  for (int y = 0; y <= 20; ++y)
    ys.push_back(100 + y);
  Block block(StrokeOfHeights(ys));
  PrepareGroups(block);
  ASSERT_EQ(Extr(block.low(), 8, UNDEF, UNDEF, UNDEF, 0, 2), 0);
  std::vector<SPEC_TYPE*> list = block.List();
  ASSERT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, YMIN, YMAX, END}));
  EXPECT_EQ(list[0]->ibeg, 1);
  EXPECT_EQ(list[1]->ibeg, 1);
  EXPECT_EQ(list[1]->ipoint0, 1);
  EXPECT_EQ(list[1]->ipoint1, UNDEF);
  EXPECT_EQ(list[1]->code, 0);
  EXPECT_EQ(list[2]->iend, 21);
  EXPECT_EQ(list[2]->ipoint0, 21);
  EXPECT_EQ(list[3]->iend, 21);
}

// The heights swing by 6 (100, 106, 100, 106), which is less than the depth 8, so the first call
// leaves a bare BEG and END. The second call differs only in its sixth argument, 5 in place of 0,
// and runs on a fresh block so that its list holds nothing from the first.
TEST(Extrema, ShallowWobblesNeedTheLaterShallowerPasses) {
  std::vector<int> ys = {100, 102, 104, 106, 104, 102, 100, 102, 104, 106};
  Block one(StrokeOfHeights(ys));
  PrepareGroups(one);
  ASSERT_EQ(Extr(one.low(), 8, UNDEF, UNDEF, UNDEF, 0, 2), 0);
  EXPECT_EQ(one.Marks(), (std::vector<uint8_t>{BEG, END}));
  Block passes(StrokeOfHeights(ys));
  PrepareGroups(passes);
  ASSERT_EQ(Extr(passes.low(), 8, UNDEF, UNDEF, UNDEF, 5, 2), 0);
  // Depth 4 finds the turns: a top at the start, a bottom, a top, a bottom at the end.
  EXPECT_EQ(passes.Marks(), (std::vector<uint8_t>{BEG, YMIN, YMAX, YMIN, YMAX, END}));
}

TEST(Extrema, FlatTopsTakeTheirMiddle) {
  struct Case {
    int flat;
    int16_t point;
  };
  // The stroke rises 20, stays flat for `flat` points from point 6, then falls 20.
  for (Case c : {Case{5, 8}, Case{4, 7}, Case{1, 6}}) {
    // Five points come before the flat part, so it covers points 6..5 + flat. Its middle is
    // rounded down: 6..10 gives 8, 6..9 gives 7 (15 / 2), and a single point gives 6 itself.
    std::vector<int> ys = {120, 116, 112, 108, 104};
    for (int i = 0; i < c.flat; ++i)
      ys.push_back(100);
    for (int y : {104, 108, 112, 116, 120})
      ys.push_back(y);
    Block block(StrokeOfHeights(ys));
    PrepareGroups(block);
    ASSERT_EQ(Extr(block.low(), 8, UNDEF, UNDEF, UNDEF, 0, 2), 0);
    ASSERT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, YMAX, YMIN, YMAX, END})) << c.flat;
    EXPECT_EQ(block.List()[2]->ipoint0, c.point) << c.flat;
  }
}

TEST(Extrema, TwoTopsOverAShallowDipGiveOneTop) {
  // The dip between the two tops is 4 deep (100 to 104), under the depth 8, so it must not split
  // them. The sides fall by 30 and give the bottoms at both ends.
  std::vector<int> ys = {130, 120, 110, 100, 104, 100, 110, 120, 130};
  Block block(StrokeOfHeights(ys));
  PrepareGroups(block);
  ASSERT_EQ(Extr(block.low(), 8, UNDEF, UNDEF, UNDEF, 0, 2), 0);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{BEG, YMAX, YMIN, YMAX, END}));
}

TEST(Extrema, EndsAttachToTheOutermostExtrema) {
  // Flat ends: the first bottom's zone begins after the stroke's begin; so does the top's.
  std::vector<int> ys = {110, 110, 110, 110, 130, 100, 130, 140, 140, 140};
  Block block(StrokeOfHeights(ys));
  PrepareGroups(block);
  ASSERT_EQ(Extr(block.low(), 8, UNDEF, UNDEF, UNDEF, 0, 2), 0);
  std::vector<SPEC_TYPE*> list = block.List();
  // Guards the indexing below: with BEG, two extrema and END present, list[1] and list[size - 2]
  // are the outermost extrema and not the stroke's own ends.
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list[1]->ibeg, 1);
  EXPECT_EQ(list[list.size() - 2]->iend, 10);
}

// The pen goes 40 right, then 40 down. Along the way x + y climbs from 200 to 280, while x - y
// rises from 0 to 40 and falls back to 0, so each direction changes by well over the depths
// passed. The checks ask only whether a mark is present, since the order between kinds is not
// fixed here.
TEST(Extrema, FourKindsAppendTheirMarks) {
  std::vector<PS_point_type> trace{PenUp()};
  for (int i = 0; i <= 20; ++i)
    trace.push_back(PS_point_type{static_cast<int16_t>(100 + 2 * i), 100});
  for (int i = 1; i <= 20; ++i)
    trace.push_back(PS_point_type{140, static_cast<int16_t>(100 + 2 * i)});
  trace.push_back(PenUp());
  Block block(trace);
  PrepareGroups(block);
  ASSERT_EQ(Extr(block.low(), 8, 10, 10, 4, 0, 7), 0);
  std::vector<uint8_t> marks = block.Marks();
  for (uint8_t m : {XMIN, XMAX, D1MIN, D1MAX, YMIN, YMAX})
    EXPECT_NE(std::find(marks.begin(), marks.end(), m), marks.end()) << int(m);
  EXPECT_TRUE(std::find(marks.begin(), marks.end(), D2MIN) != marks.end() ||
              std::find(marks.begin(), marks.end(), D2MAX) != marks.end());
}

TEST(Extrema, SpecialStrokesAreSkipped) {
  Block block(WorkBlock::Trace({{{0, 0}, {0, 30}}, {{10, 0}, {10, 30}}}));
  PrepareGroups(block);
  low_type* low = block.low();
  // The strokes are points 1..2 and 4..5, with a pen-up at 3. This HATCH covers the second one, so
  // only the first gets a BEG, extrema and an END, appended after the HATCH already in the list.
  Mark(low, HATCH, 0, 0, 0, 4, 5, UNDEF, UNDEF);
  ASSERT_EQ(Extr(low, 8, UNDEF, UNDEF, UNDEF, 0, 2), 0);
  EXPECT_EQ(block.Marks(), (std::vector<uint8_t>{HATCH, BEG, YMIN, YMAX, END}));
  EXPECT_EQ(block.List()[1]->ibeg, 1);
}

TEST(Extrema, AFullArrayRollsBackAndNamesTheStroke) {
  Block block(WorkBlock::Trace({{{0, 0}, {0, 30}}, {{10, 0}, {10, 30}}}));
  PrepareGroups(block);
  low_type* low = block.low();
  // Each stroke needs four slots (BEG, top, bottom, END); appending stops above 398 slots.
  while (low->len_specl < 397)
    Mark(low, ANGLE, 0, 0, 0, 1, 1, UNDEF, UNDEF);
  std::vector<SPEC_TYPE*> before = block.List();
  EXPECT_EQ(Extr(low, 8, UNDEF, UNDEF, UNDEF, 0, 2), 1);
  // At 397 slots even the first stroke's four elements do not fit, so group 0 is named. Length,
  // last index and list must all be back as they were before the call.
  EXPECT_EQ(low->extr_stop_group, 0);
  EXPECT_EQ(low->len_specl, 397);
  EXPECT_EQ(low->last_specl, 396);
  EXPECT_EQ(block.List(), before);
  // With room for the first stroke only, the second one is named.
  low->len_specl = 394;
  low->last_specl = 393;
  low->specl[393].next = nullptr;
  before = block.List();
  EXPECT_EQ(Extr(low, 8, UNDEF, UNDEF, UNDEF, 0, 2), 1);
  EXPECT_EQ(low->extr_stop_group, 1);
  EXPECT_EQ(low->len_specl, 394);
  EXPECT_EQ(block.List(), before);
}

TEST(Extrema, NoStrokesFail) {
  Block block(WorkBlock::Trace({{{0, 0}}}));
  // The group count is cleared by hand, so both Extr and BigExtr have to report failure when there
  // is nothing to walk.
  block.low()->n_groups = 0;
  EXPECT_EQ(Extr(block.low(), 8, UNDEF, UNDEF, UNDEF, 0, 2), 1);
  EXPECT_EQ(block.low()->extr_stop_group, 0);
  EXPECT_EQ(BigExtr(block.low(), 1, 1, 3, 8), 1);
}

// Random strokes: within every stroke the vertical extrema alternate, lie inside it, and their
// points lie inside their zones.
TEST(Extrema, RandomStrokesGiveAlternatingExtremaInsideTheirStrokes) {
  // The fixed seed gives the same strokes on every run, so a reported round can be reproduced.
  std::mt19937 random(1105);
  for (int round = 0; round < 300; ++round) {
    std::vector<PS_point_type> trace{PenUp()};
    int strokes = 1 + static_cast<int>(random() % 6);
    for (int s = 0; s < strokes; ++s) {
      int points = 1 + static_cast<int>(random() % 80), y = 200;
      for (int p = 0; p < points; ++p) {
        // A random walk in steps of -10..10, held within 0..400. Strokes have 1 to 80 points, so
        // single-point strokes are covered as well.
        y = std::clamp(y + static_cast<int>(random() % 21) - 10, 0, 400);
        trace.push_back(PS_point_type{static_cast<int16_t>(p * 3), static_cast<int16_t>(y)});
      }
      trace.push_back(PenUp());
    }
    Block block(trace);
    PrepareGroups(block);
    low_type* low = block.low();
    ASSERT_EQ(Extr(low, 8, 10, 10, 4, 5, 15), 0);
    int stroke = -1;
    uint8_t last = 0;
    for (SPEC_TYPE* e : block.List()) {
      if (e->mark == BEG) {
        ++stroke;
        // Alternation holds within a stroke only: a new one may start with the same mark that
        // ended the previous one.
        last = 0;
        ASSERT_EQ(e->ibeg, low->groups[stroke].ibeg);
        continue;
      }
      if (e->mark == END) {
        ASSERT_EQ(e->iend, low->groups[stroke].iend);
        continue;
      }
      ASSERT_GE(e->ibeg, low->groups[stroke].ibeg);
      ASSERT_LE(e->iend, low->groups[stroke].iend);
      ASSERT_LE(e->ibeg, e->ipoint0);
      ASSERT_LE(e->ipoint0, e->iend);
      // Marks of the other kinds may stand between two vertical extrema; they leave `last` alone
      // and so do not hide a repeated YMIN or YMAX.
      if (e->mark == YMIN || e->mark == YMAX) {
        ASSERT_NE(e->mark, last) << "round " << round;
        last = e->mark;
      }
    }
    // One BEG was counted per group, so no stroke was left out of the list.
    ASSERT_EQ(stroke + 1, low->n_groups);
  }
}

}  // namespace ExtremaTest
