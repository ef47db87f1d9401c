// Line position errors: a taken top below the lower border, many left-out tops above the upper border
// (the upper flag), the given line's confidence bands, and the codes left behind. Borders are flat:
// upper 40, lower 100 (height 60); expected counts are worked out beside each case.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LineErrors.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace LineErrorsTest {

using Points = std::vector<std::pair<int, int>>;

class Word {
 public:
  explicit Word(const Points& stroke) : block_(WorkBlock::Trace({stroke})) {
    low_type* low = block_.low();
    for (int i = 0; i < low->ii; ++i) {
      low->buffers[0].buf[i] = low->x[i];
      low->buffers[1].buf[i] = low->y[i];
    }
    RCSetH(block_.rc(), 224, 5);
    u_.assign(static_cast<size_t>(low->ii), 40);
    d_.assign(static_cast<size_t>(low->ii), 100);
    Mark(low, BEG, 0, 0, 0, 1, 1, UNDEF, UNDEF);
  }
  SPEC_TYPE* Add(uint8_t mark, uint8_t code, uint8_t attr, int point) {
    auto p = static_cast<int16_t>(point);
    Mark(block_.low(), mark, code, attr, 0, p, p, p, UNDEF);
    return &block_.low()->specl[block_.low()->last_specl];
  }
  void End() {
    auto last = static_cast<int16_t>(block_.low()->ii - 2);
    Mark(block_.low(), END, 0, 0, 0, last, last, UNDEF, UNDEF);
  }
  long Count(long n_upper, long n_lower) {
    return line_pos_mist(block_.low(), 40, 100, 60, n_upper, n_lower, nullptr, &up_, &low_, u_.data(),
                         d_.data(), 0);
  }
  rc_type* rc() { return block_.rc(); }
  long up_ = 0, low_ = 0;

 private:
  WorkBlock::Block block_;
  std::vector<int16_t> u_, d_;
};

TEST(LineErrors, ATakenTopBelowTheLowerBorderCostsFour) {
  // Points y 50, 100, 150; the top at 150 lies below 100: 'o', 4. Spread 110 < 8 x 60.
  Word word({{0, 50}, {10, 100}, {20, 150}});
  SPEC_TYPE* top = word.Add(YMIN, 'd', 1, 3);
  word.End();
  EXPECT_EQ(word.Count(1, 0), 4);
  EXPECT_EQ(top->code, 'o');
  EXPECT_EQ(word.up_, 0);
  EXPECT_EQ(word.low_, 0);
}

TEST(LineErrors, ManyLeftOutTopsAboveTheBorderLowerTheUpperLine) {
  // Six tops at y 10, left out: each becomes 'f' and counts above (aU = 6 > 5 and > 0 + 1): flag -1,
  // 6 - 0 - 1 = 5 errors. The stroke is wider than tall, but nothing else counts.
  Word word({{0, 60}, {10, 10}, {20, 10}, {30, 10}, {40, 10}, {50, 10}, {60, 10}, {70, 60}});
  std::vector<SPEC_TYPE*> tops;
  for (int p = 2; p <= 7; ++p)
    tops.push_back(word.Add(YMIN, 'o', 1, p));
  word.End();
  EXPECT_EQ(word.Count(0, 0), 5);
  EXPECT_EQ(word.up_, -1);
  for (SPEC_TYPE* t : tops)
    EXPECT_EQ(t->code, 'f');
}

TEST(LineErrors, AnUpperLineBelowTheGivenBaseCountsOnlyWithConfidence) {
  struct Case {
    long confidence;
    long count;
    long flag;
  };
  // The upper median 40 lies below the given base line 30: 5 errors and flag -1 from confidence 55
  // up (with fewer than two records on each side); below 55 never.
  for (Case c : {Case{54, 0, 0}, Case{55, 5, -1}, Case{75, 5, -1}, Case{90, 5, -1}}) {
    Word word({{0, 50}, {10, 60}, {20, 70}});
    word.End();
    RCSetH(word.rc(), 228, 30);
    RCSetH(word.rc(), 232, c.confidence);
    EXPECT_EQ(word.Count(1, 1), c.count) << c.confidence;
    EXPECT_EQ(word.up_, c.flag) << c.confidence;
  }
}

}  // namespace LineErrorsTest
