// Border correction: lists of one record, returning records to the line with their like neighbours,
// the neighbour decisions (threshold, reference value, previous pass's flag, amplitudes), the high
// records taken back onto the line, the lower-gap flag, the first four records of an upper list, and
// the numbers-mode correction. Expected states are worked out beside each case.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/BorderCorrection.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace BorderCorrectionTest {

EXTR Rec(int x, int y, int16_t susp, int ind = 0, SPEC_TYPE* e = nullptr) {
  return EXTR{susp, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(ind), 0, e};
}

std::vector<int16_t> States(const std::vector<EXTR>& list) {
  std::vector<int16_t> states;
  for (const EXTR& r : list)
    states.push_back(r.susp);
  return states;
}

const std::vector<int16_t> kLower(20, 200);

TEST(BorderCorrection, AListOfOneRecordIsNeverCorrected) {
  WorkBlock::Block block(WorkBlock::Trace({{{0, 0}, {1, 1}}}));
  ASSERT_TRUE(block.ok());
  std::vector<EXTR> list{Rec(0, 100, 30)};
  long n = 1;
  EXPECT_EQ(bord_correction(block.low(), list.data(), &n, 1, YMAX, 40, 40, 40, 40, 0, 0, 0, 0, kLower.data(),
                            0, 0, 1, 1),
            0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(list[0].susp, 0);
  long none = 0;
  EXPECT_EQ(bord_correction(block.low(), list.data(), &none, 1, YMAX, 40, 40, 40, 40, 0, 0, 0, 0,
                            kLower.data(), 0, 0, 1, 1),
            0);
}

TEST(BorderCorrection, ReturningARecordTakesUpToTwoLikeRecordsBeyondIt) {
  struct Case {
    const char* name;
    std::vector<int16_t> before;
    long i, j;
    std::vector<int16_t> after;
  };
  const Case cases[] = {
      // Pair (2, 3); returning 3 negates 4 and 5 (like it), not 6 (the third).
      {"rightward", {0, 0, 101, 103, 103, 103, 103}, 3, 3, {0, 0, 101, -103, -103, -103, 103}},
      // Returning 2 negates 1 (like it) and stops at 0 (unlike).
      {"leftward", {0, 101, 101, 103, 0}, 3, 2, {0, -101, -101, 103, 0}},
  };
  for (const Case& c : cases) {
    std::vector<EXTR> list;
    for (int16_t s : c.before)
      list.push_back(Rec(0, 0, s));
    ret_to_line(list.data(), static_cast<long>(list.size()), c.i, c.j);
    EXPECT_EQ(States(list), c.after) << c.name;
  }
}

TEST(BorderCorrection, NeighbourDecisions) {
  struct Case {
    const char* name;
    uint8_t mark;
    long thr;
    std::vector<int> ys;
    std::vector<int16_t> before, after;
    int answer;
  };
  // Lower border 200, so an upper record's height is 200 - y.
  const Case cases[] = {
      // Upper list: the 102 record is 120 high, at least t = 50: its 103 neighbour goes back.
      {"high over the threshold", YMIN, 50, {100, 100, 80, 100}, {0, 0, 102, 103}, {0, 0, 102, -103}, 0},
      // Without a threshold: reference 100 (mean height); 120 and 90 high: the 103 record (10 away)
      // is nearer.
      {"nearer to the reference", YMIN, 0, {100, 100, 80, 110}, {0, 0, 102, 103}, {0, 0, 102, -103}, 0},
      // Lower list: reference y 100; 150 (50 away) and 101 (1 away): the 103 record goes back.
      {"lower list", YMAX, 0, {100, 100, 150, 101}, {0, 0, 101, 103}, {0, 0, 101, -103}, 0},
      // A tie keeps the earlier.
      {"tie", YMAX, 0, {100, 100, 90, 110}, {0, 0, 101, 103}, {0, 0, -101, 103}, 0},
      // Fewer than two ordinary records: undecided.
      {"undecided", YMAX, 0, {100, 150, 101}, {0, 101, 103}, {0, 101, 103}, 1},
  };
  for (const Case& c : cases) {
    std::vector<EXTR> list;
    for (size_t k = 0; k < c.ys.size(); ++k)
      list.push_back(Rec(static_cast<int>(10 * k), c.ys[k], c.before[k]));
    EXPECT_EQ(neibour_susp_extr(list.data(), static_cast<long>(list.size()), c.mark, kLower.data(), c.thr),
              c.answer)
        << c.name;
    EXPECT_EQ(States(list), c.after) << c.name;
  }
}

TEST(BorderCorrection, ThePreviousPassFlagDecidesEveryPair) {
  for (long flag : {1L, -1L}) {
    std::vector<EXTR> list{Rec(0, 0, 101), Rec(1, 0, 103), Rec(2, 0, 0), Rec(3, 0, 103), Rec(4, 0, 101)};
    spec_neibour_extr(list.data(), 5, YMAX, flag);
    const std::vector<int16_t> expected = flag == 1 ? std::vector<int16_t>{101, -103, 0, -103, 101}
                                                    : std::vector<int16_t>{-101, 103, 0, 103, -101};
    EXPECT_EQ(States(list), expected) << flag;
  }
}

TEST(BorderCorrection, AllSuspiciousUpperRecordsAreWeighedByHeight) {
  struct Case {
    const char* name;
    long max;
    std::vector<int16_t> after;
  };
  // Upper list, heights 120 (102) and 30 (103), estimate 40, no threshold.
  const Case cases[] = {
      // 8 x 120 > 250 but 8 x 30 <= 250: the earlier (the 102 record) goes back.
      {"small later", 250, {-102, 103}},
      // Neither small: 30 is nearer to 40: the later.
      {"nearer", 200, {102, -103}},
  };
  for (const Case& c : cases) {
    std::vector<EXTR> list{Rec(0, 80, 102), Rec(10, 170, 103)};
    all_susp_extr(list.data(), 2, YMIN, nullptr, 40, c.max, kLower.data(), 0);
    EXPECT_EQ(States(list), c.after) << c.name;
  }
}

TEST(BorderCorrection, HighRecordsNotFarAboveTheOthersComeBackOntoTheLine) {
  // M = 100, A = 60: limit 100 - 25 + 15 = 90. Heights 90 and 91.
  std::vector<EXTR> list{Rec(0, 110, 102), Rec(10, 109, 102), Rec(20, 100, 0)};
  long n_susp = 2;
  super_min_to_line(list.data(), 3, kLower.data(), 100, 60, &n_susp);
  EXPECT_EQ(States(list), (std::vector<int16_t>{110, 102, 0}));
  EXPECT_EQ(n_susp, 1);
}

TEST(BorderCorrection, TheLowerGapFlagMakesEverySingleStepSuspicious) {
  WorkBlock::Block block(WorkBlock::Trace({{{0, 100}, {10, 150}, {20, 100}, {30, 150}}}));
  ASSERT_TRUE(block.ok());
  low_type* low = block.low();
  for (int i = 0; i < 6; ++i) {
    low->buffers[0].buf[i] = low->x[i];
    low->buffers[1].buf[i] = low->y[i];
  }
  Mark(low, YMAX, 'd', 1, 0, 2, 2, 2, UNDEF);
  SPEC_TYPE* taken = &low->specl[low->last_specl];
  Mark(low, YMAX, 'n', 1, 0, 4, 4, 4, UNDEF);
  SPEC_TYPE* moved = &low->specl[low->last_specl];
  std::vector<EXTR> list{Rec(10, 150, 30, 2, taken), Rec(30, 150, 30, 4, moved)};
  glitch_to_sub_max(low, list.data(), 2, 1000, 1);
  // The element moved onto the line keeps its mark.
  EXPECT_EQ(States(list), (std::vector<int16_t>{101, 30}));
}

TEST(BorderCorrection, TheFirstFourUpperRecordsAreAlwaysAbove) {
  WorkBlock::Block block(WorkBlock::Trace({{{0, 100}}}));
  ASSERT_TRUE(block.ok());
  low_type* low = block.low();
  Mark(low, YMIN, 0, 1, 0, 1, 1, 1, UNDEF);
  SPEC_TYPE* plain = &low->specl[low->last_specl];
  Mark(low, YMIN, 'n', 1, 0, 1, 1, 1, UNDEF);
  SPEC_TYPE* moved = &low->specl[low->last_specl];
  std::vector<EXTR> list;
  for (int k = 0; k < 4; ++k)
    list.push_back(Rec(k, 100, 0, 1, plain));
  list.push_back(Rec(4, 100, 0, 1, moved));
  for (long i = 0; i < 4; ++i)
    EXPECT_EQ(non_super(list.data(), i, low->x, low->y, kLower.data()), 0) << i;
  EXPECT_EQ(non_super(list.data(), 4, low->x, low->y, kLower.data()), 1);
  list[0].pspec = moved;
  EXPECT_EQ(non_super(list.data(), 0, low->x, low->y, kLower.data()), 1);
}

TEST(BorderCorrection, NumbersModeRemovesVerticalStepsAndAlwaysAnswersOne) {
  WorkBlock::Block block(WorkBlock::Trace({{{0, 40}, {0, 100}, {0, 160}}}));
  ASSERT_TRUE(block.ok());
  low_type* low = block.low();
  // Point 1 a top (y 40), 2 a bottom (100), 3 a deep bottom (160).
  for (int i = 0; i < 5; ++i)
    low->buffers[1].buf[i] = low->y[i];
  // Four digit bottoms between tops; the third (a vertical stroke, 202) steps 60 below the others.
  std::vector<SPEC_TYPE*> bottoms, tops;
  for (int k = 0; k < 4; ++k) {
    Mark(low, YMIN, 0, 1, 0, 1, 1, 1, UNDEF);
    tops.push_back(&low->specl[low->last_specl]);
    const int16_t point = k == 2 ? 3 : 2;
    Mark(low, YMAX, 'd', k == 2 ? 202 : 1, 0, point, point, point, UNDEF);
    bottoms.push_back(&low->specl[low->last_specl]);
  }
  Mark(low, YMIN, 0, 1, 0, 1, 1, 1, UNDEF);
  tops.push_back(&low->specl[low->last_specl]);
  std::vector<EXTR> list;
  for (int k = 0; k < 4; ++k)
    list.push_back(Rec(10 * k, k == 2 ? 160 : 100, 0, 2, bottoms[static_cast<size_t>(k)]));
  long n = 4;
  // Coarse gaps: the inner record 60 below both neighbours (6000 >= 20 x min(ampl, med 40)): 30, and
  // being vertical it goes with both its tops (206). The three left are level: no further change.
  EXPECT_EQ(num_bord_correction(list.data(), &n, 4, YMAX, 40, kLower.data(), low->buffers[1].buf), 1);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(list[2].x, 30);
  EXPECT_EQ(tops[2]->attr, kDigitRemoved);
  EXPECT_EQ(tops[3]->attr, kDigitRemoved);
  EXPECT_EQ(tops[1]->attr, 1);
  // A list of nothing to do still answers 1.
  long none = 0;
  EXPECT_EQ(num_bord_correction(list.data(), &none, 0, YMAX, 40, kLower.data(), low->buffers[1].buf), 1);
}

}  // namespace BorderCorrectionTest
