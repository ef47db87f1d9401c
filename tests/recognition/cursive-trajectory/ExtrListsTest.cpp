// The extremum lists of the line stage: mean and median, the unstable sort, deletion, bounded
// insertion, tail minima, narrow ends, the building of the text lists with their stroke shifts, and
// the amplitudes with their limit. Expected values are worked out beside each case.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/ExtrLists.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace ExtrListsTest {

using Points = std::vector<std::pair<int, int>>;

struct StatCase {
  const char* name;
  std::vector<int16_t> values;
  int16_t mean;
  int16_t median;
};

TEST(ExtrStatistics, MeansAndMediansFollowTheirSteps) {
  const StatCase cases[] = {
      // Mean 62 / 4 = 15; two values below, two above: the mean.
      {"balanced", {-9, 12, 28, 31}, 15, 15},
      // Mean 13 / 3 = 4; 2 below, 1 above: down to 2 (step 2, c 1); now 1 and 1: r = 0 < c: 2.
      {"skewed", {1, 2, 10}, 4, 2},
      // Mean 3; 1 above: up to 4 (step 1, c 1, q 1): below 1, above 0; r = 1 = c: 4 - (1 >> 1) = 4.
      {"pair", {3, 4}, 3, 4},
      // Mean -7 / 2 = -3 (truncated toward zero); one value on each side: the mean.
      {"negative pair", {-6, -1}, -3, -3},
      // Mean 10 / 3 = 3; 1 below (0), 2 above (5, 5): up 2 to 5 (c 2, q 0): below 1, above 0; r = 1
      // < c: 5.
      {"two high", {0, 5, 5}, 3, 5},
      // Mean 3; above: 1 value (7), below 2 (1, 1): down 2 to 1 (c 2, q 1 (the 3)): below 0, above 2:
      // stop; r = (0 - 2) x -1 = 2 = c: 1 - (-2 >> 1) = 2.
      {"two low", {1, 1, 3, 7}, 3, 2},
      // A single value.
      {"single", {7}, 7, 7},
      // Empty: 1 for both.
      {"empty", {}, 1, 1},
  };
  for (const StatCase& c : cases) {
    long n = static_cast<long>(c.values.size());
    EXPECT_EQ(calc_average(c.values.data(), n), c.mean) << c.name;
    EXPECT_EQ(calc_mediana(c.values.data(), n), c.median) << c.name;
  }
}

TEST(ExtrStatistics, TheMeanSumsIn64Bits) {
  std::vector<int16_t> values(100, 30000);
  EXPECT_EQ(calc_average(values.data(), 100), 30000);
}

EXTR Rec(int16_t x, int16_t y = 0, int16_t susp = 0) {
  return EXTR{susp, x, y, 0, 0, nullptr};
}

TEST(ExtrLists, TheSelectionSortIsNotStable) {
  // A (5), B (5), C (1): C swaps with A, then B is the first least of B, A: C, B, A.
  EXTR list[3] = {Rec(5, 1), Rec(5, 2), Rec(1, 3)};
  sort_extr(list, 3);
  EXPECT_EQ(list[0].y, 3);
  EXPECT_EQ(list[1].y, 2);
  EXPECT_EQ(list[2].y, 1);
}

TEST(ExtrLists, DeletionKeepsTheOrderOfTheRest) {
  EXTR list[5] = {Rec(1, 0, 13), Rec(2), Rec(3, 0, 13), Rec(4, 0, -101), Rec(5)};
  long n = 5;
  EXPECT_EQ(delete_line_extr(list, &n, 13), 1);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(list[0].x, 2);
  EXPECT_EQ(list[1].x, 4);
  EXPECT_EQ(list[2].x, 5);
  // A negated code names its records too.
  EXPECT_EQ(delete_line_extr(list, &n, static_cast<unsigned long>(-101L)), 1);
  EXPECT_EQ(n, 2);
}

TEST(ExtrLists, NarrowEndsTakeTheOtherListsOuterRecordsShifted) {
  const EXTR other[4] = {Rec(1, 10), Rec(3, 11), Rec(20, 12), Rec(30, 13)};
  {
    // Left end: the other's records left of 5, in their order, y + 7, susp 110, no element.
    EXTR list[kExtrMax] = {Rec(5, 50), Rec(10, 50)};
    long n = 2;
    EXPECT_EQ(correct_narrow_ends(list, &n, other, 4, 7, 16), 1);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(list[0].x, 1);
    EXPECT_EQ(list[0].y, 17);
    EXPECT_EQ(list[0].susp, 110);
    EXPECT_EQ(list[0].pspec, nullptr);
    EXPECT_EQ(list[1].x, 3);
    EXPECT_EQ(list[2].x, 5);
  }
  {
    // Right end: those right of 10.
    EXTR list[kExtrMax] = {Rec(5, 50), Rec(10, 50)};
    long n = 2;
    correct_narrow_ends(list, &n, other, 4, -2, 32);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(list[2].x, 20);
    EXPECT_EQ(list[2].y, 10);
    EXPECT_EQ(list[3].x, 30);
  }
  {
    // A full list takes nothing: no record is written past the 50th.
    EXTR list[kExtrMax + 1];
    for (long k = 0; k <= kExtrMax; ++k)
      list[k] = Rec(static_cast<int16_t>(10 + k), 99);
    long n = kExtrMax;
    correct_narrow_ends(list, &n, other, 4, 0, 16);
    correct_narrow_ends(list, &n, other, 4, 0, 32);
    EXPECT_EQ(n, kExtrMax);
    EXPECT_EQ(list[0].x, 10);
    EXPECT_EQ(list[kExtrMax].x, 10 + kExtrMax);
  }
}

// A word with points in buffers 0 and 1, the identity index map in buffer 2.
class ListWord {
 public:
  explicit ListWord(std::initializer_list<Points> strokes) : block_(WorkBlock::Trace(strokes)) {
    const auto& trace = block_.trace();
    for (size_t i = 0; i < trace.size(); ++i) {
      block_.low()->buffers[0].buf[i] = trace[i].x;
      block_.low()->buffers[1].buf[i] = trace[i].y;
    }
  }
  SPEC_TYPE* Add(uint8_t mark, int point, uint8_t attr = 1, uint8_t code = 0) {
    low_type* low = block_.low();
    auto p = static_cast<int16_t>(point);
    EXPECT_EQ(Mark(low, mark, code, attr, 0, p, p, p, UNDEF), 0);
    return &low->specl[low->last_specl];
  }
  low_type* low() { return block_.low(); }

 private:
  WorkBlock::Block block_;
};

TEST(ExtrLists, APunctuationStrokeAddsNoShiftToLaterStrokes) {
  // Strokes at points 1-3, 5-6 (a point, END attr 8) and 8-10.
  ListWord word({{{0, 10}, {10, 30}, {20, 10}}, {{26, 30}, {27, 31}}, {{50, 10}, {60, 30}, {70, 10}}});
  word.Add(BEG, 1, 0);
  SPEC_TYPE* b1 = word.Add(YMAX, 2);
  SPEC_TYPE* end1 = word.Add(END, 3, 0);
  word.Add(BEG, 5, 0);
  SPEC_TYPE* end2 = word.Add(END, 6, 8);
  word.Add(BEG, 8, 0);
  SPEC_TYPE* b3 = word.Add(YMAX, 9);
  SPEC_TYPE* end3 = word.Add(END, 10, 0);
  EXTR list[kExtrMax];
  long n_line = -1, n = -1;
  int16_t total = -1;
  EXPECT_EQ(extract_all_extr(word.low(), YMAX, list, &n_line, &n, &total), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(n_line, 2);
  // The first stroke: no reference yet, shift 0. The point is passed over, so the third stroke's gap is
  // measured from 20: ((50 - 20) x 2 + 1) / 3 = 20 (from the point's 27 it would be 15).
  EXPECT_EQ(list[0].x, 10);
  EXPECT_EQ(list[0].shift, 0);
  EXPECT_EQ(list[1].x, 60);
  EXPECT_EQ(list[1].shift, 20);
  EXPECT_EQ(list[1].ind, 9);
  EXPECT_EQ(list[1].pspec, b3);
  EXPECT_EQ(total, 20);
  EXPECT_EQ(end1->attr, 0);
  EXPECT_EQ(end2->attr, 8);
  EXPECT_EQ(end3->attr, 20);
  EXPECT_EQ(b1->code, kCodeTaken);
  EXPECT_EQ(b3->code, kCodeTaken);
}

TEST(ExtrLists, TheFiftyFirstRecordIsAnOverflow) {
  ListWord word({{{0, 10}, {0, 30}}});
  word.Add(BEG, 1, 0);
  for (int k = 0; k < 51; ++k)
    word.Add(YMAX, 2);
  word.Add(END, 2, 0);
  EXTR list[kExtrMax];
  long n_line = 0, n = 0;
  int16_t total = 0;
  EXPECT_EQ(extract_all_extr(word.low(), YMAX, list, &n_line, &n, &total), 1);
}

TEST(ExtrLists, AmplitudesAreTheDepthsBesideEachLineTopUpToAHundred) {
  {
    // The top (10, 10) between bottoms at 30 and 25: 20 and 15.
    ListWord word({{{0, 30}, {10, 10}, {20, 25}}});
    word.Add(BEG, 1, 0);
    word.Add(YMAX, 1);
    word.Add(YMIN, 2);
    word.Add(YMAX, 3);
    word.Add(END, 3, 0);
    int16_t ampl[kAmplMax];
    long n = 0;
    EXPECT_EQ(extract_ampl(word.low(), ampl, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ampl[0], 20);
    EXPECT_EQ(ampl[1], 15);
  }
  {
    // 51 tops between bottoms: the 101st amplitude is an overflow.
    ListWord word({{{0, 10}, {0, 30}}});
    word.Add(BEG, 1, 0);
    word.Add(YMAX, 2);
    for (int k = 0; k < 51; ++k) {
      word.Add(YMIN, 1);
      word.Add(YMAX, 2);
    }
    word.Add(END, 2, 0);
    int16_t ampl[kAmplMax];
    long n = 0;
    EXPECT_EQ(extract_ampl(word.low(), ampl, &n), 1);
    EXPECT_EQ(n, kAmplMax);
  }
}

TEST(ExtrLists, TailMinimaWithShallowSidesAreDropped) {
  // Two tops: (10, 20) right after the BEG with the bottom (20, 22) after it, and (30, 0) between bottoms
  // at 22 and 30. d_bord is 30 everywhere: h = 10 and 30. First pass, k = 5: the first top: BEG, and
  // 5 x (22 - 20) = 10 < 2 x 10: a tail. The second: 5 x 22 < 60 fails: kept.
  ListWord word({{{10, 20}, {20, 22}, {30, 0}, {40, 30}}});
  word.Add(BEG, 1, 0);
  SPEC_TYPE* t1 = word.Add(YMIN, 1);
  word.Add(YMAX, 2);
  SPEC_TYPE* t2 = word.Add(YMIN, 3);
  word.Add(YMAX, 4);
  word.Add(END, 4, 0);
  std::vector<int16_t> d_bord(10, 30);
  EXTR list[kExtrMax] = {EXTR{0, 10, 20, 1, 0, t1}, EXTR{0, 30, 0, 3, 0, t2}};
  long n = 2;
  EXPECT_EQ(del_tail_min(list, &n, word.low()->buffers[1].buf, d_bord.data(), 0), 1);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(list[0].pspec, t2);
  EXPECT_EQ(t1->code, kCodeTail);
  EXPECT_NE(t2->code, kCodeTail);
}

TEST(ExtrLists, SubMaxToLineInsertsShallowRemovedBottomsInOrderAndWithinTheArray) {
  // Bottoms removed from the lower list ('e') at depths 2 and 8 below d_bord = 20; m = 10: 200 < 350
  // is taken, 800 < 350 is not.
  ListWord word({{{10, 22}, {20, 28}, {30, 10}}});
  word.Add(BEG, 1, 0);
  SPEC_TYPE* shallow = word.Add(YMAX, 1, 1, kCodeRemovedLow);
  SPEC_TYPE* deep = word.Add(YMAX, 2, 1, kCodeRemovedLow);
  word.Add(END, 3, 42);
  std::vector<int16_t> d_bord(10, 20);
  EXTR list[kExtrMax] = {Rec(5), Rec(15)};
  long n = 2;
  EXPECT_EQ(sub_max_to_line(word.low(), list, &n, d_bord.data(), 10), 1);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(list[1].x, 10);
  EXPECT_EQ(list[1].susp, 110);
  EXPECT_EQ(list[1].shift, 42);  // the attr of the END after it
  EXPECT_EQ(shallow->code, kCodeOnLine);
  EXPECT_EQ(deep->code, kCodeRemovedLow);
  // A full array takes no insertion and the element keeps its code.
  shallow->code = kCodeRemovedLow;
  EXTR full[kExtrMax + 1];
  for (long k = 0; k <= kExtrMax; ++k)
    full[k] = Rec(static_cast<int16_t>(k), 77);
  long nf = kExtrMax;
  EXPECT_EQ(sub_max_to_line(word.low(), full, &nf, d_bord.data(), 10), 0);
  EXPECT_EQ(nf, kExtrMax);
  EXPECT_EQ(full[kExtrMax].y, 77);
  EXPECT_EQ(shallow->code, kCodeRemovedLow);
}

}  // namespace ExtrListsTest
