// Word gap tests: the spacing settings, the integrated threshold, the back test's reach, the new-line
// test with small ink, the gap test's bounds and its ordering by spacing, a learned mean of squares
// below the squared mean, and the order of the three tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintWordGaps.h"
#include "recognition/shapes-print/PrintWordRecog.h"

namespace print_word_gaps_test {
namespace {

constexpr Fixed kOne = kFixedOne;

Fixed F(double v) {
  return static_cast<Fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}

// The statistics of a fresh word recognizer as the tests read them.
struct Stats {
  int v[kSegStatsCount];
  Stats() {
    static_assert(sizeof(WordRecogStats) == sizeof(v));
    WordRecogStats s = kWordRecogStartStats;
    s.char_height = F(18.85);
    s.max_char_height = F(25.0);
    s.cap_height = F(18.85);
    s.char_width = F(22.4);
    std::memcpy(v, &s, sizeof(v));
  }
};

SegWordInk Ink(double left, double top, double right, double bottom) {
  SegWordInk ink{F(left), F(right), F(top), F(bottom), F((left + right) / 2), F((top + bottom) / 2), 0, 0};
  ink.h1 = F(bottom - top + 1);
  ink.height = F(std::max(right - left, bottom - top) + 1);
  return ink;
}

// A word of one line: ink from x 0 to right between y 0 and 20, its band the same.
SegWordRef Word(double right, long count) {
  SegWordInk ink = Ink(0, 0, right, 20);
  ink.mid_x = F(right - 8);
  ink.height = F(21);
  SegWordRef ref{};
  std::memcpy(&ref, &ink, sizeof(ink));
  ref.line_top = 0;
  ref.line_bottom = F(20);
  ref.mode = count;
  return ref;
}

class PrintWordGaps : public ::testing::Test {
 protected:
  void SetUp() override {
    SegmentSetWordSpacing(5);
    SegmentIntegrated(1);
    SegOnly = 0;
  }
  void TearDown() override { SetUp(); }
  Stats fStats;
  const int fSize = F(25.2);
  const int fU = F(18.85);
};

TEST_F(PrintWordGaps, SpacingSettingsGiveFactorThresholdAndLogarithm) {
  struct Case {
    long setting;
    Fixed spacing;
    Fixed threshold;
  } cases[] = {
      {0, 9830, kMinSegOnlyThreshold},
      {5, kOne, kMidSegOnlyThreshold},
      {9, 159744, kMaxSegOnlyThreshold},
      {7, kOne + FixedMultiply(94208, kOne / 2), kMidSegOnlyThreshold + FixedMultiply(kOne / 2, 13107)},
      {3, 9830 + FixedMultiply(55706, (3 << 16) / 5),
       kMinSegOnlyThreshold + FixedMultiply((3 << 16) / 5, 6554)},
      {-4, 9830, kMinSegOnlyThreshold},  // out of range: the nearest setting
      {12, 159744, kMaxSegOnlyThreshold},
  };
  for (const Case& c : cases) {
    SegmentSetWordSpacing(c.setting);
    EXPECT_EQ(gSegWordSpacing, c.spacing) << c.setting;
    EXPECT_EQ(gSegOnlyThreshold, c.threshold) << c.setting;
    EXPECT_EQ(gSegLogWordSpacing, static_cast<Fixed>(std::log(c.spacing / 65536.0) * 65536.0)) << c.setting;
  }
  SegmentSetWordSpacing(5);
  EXPECT_EQ(gSegLogWordSpacing, 0);
}

TEST_F(PrintWordGaps, IntegratedThresholdIsNineTenthsOnAndOneHalfOff) {
  SegmentIntegrated(0);
  EXPECT_EQ(gSegIntegrated, 32768);
  SegmentIntegrated(1);
  EXPECT_EQ(gSegIntegrated, 58982);
}

TEST_F(PrintWordGaps, BackTestReachesTheLargerOfFifteenAndTwoPointSevenSizes) {
  struct Case {
    Fixed m;
    Fixed reach;
  } cases[] = {{1235353, FixedMultiply(176947, 1235353)}, {F(4.0), F(15.0)}};
  for (const Case& c : cases) {
    fStats.v[0] = c.m;
    SegWordRef ref = Word(60, 3);
    ref.left = F(300);
    ref.height = c.m;
    SegWordInk ink = Ink(200, 0, 210, 20);
    ink.height = c.m;
    int prob = -1;
    // With size = m the ratio r is 1.0 and the threshold is the reach itself.
    ink.right = ref.left - c.reach;
    EXPECT_EQ(SegmentWordBack(&ink, &ref, c.m, fU, fStats.v, &prob), 0);
    EXPECT_EQ(prob, 0);
    ink.right -= 1;
    EXPECT_EQ(SegmentWordBack(&ink, &ref, c.m, fU, fStats.v, &prob), 1);
    EXPECT_EQ(prob, kOne);
  }
}

TEST_F(PrintWordGaps, NewLineTestFiresBelowTheLineAndGrowsForSmallInkOfAOneStrokeWord) {
  struct Case {
    double left, top, right, bottom;
    long count;
    long fires;
  } cases[] = {
      {150, 0, 160, 20, 3, 0},     // the same line
      {150, 40, 160, 60, 3, 1},    // the next line
      {150, 34, 152, 36, 3, 1},    // a dot well below the band
      {150, 34, 152, 36, 1, 0},    // the same dot against one stroke: the limits above grow too
      {150, -40, 160, -20, 3, 1},  // the line above
  };
  for (const Case& c : cases) {
    SegWordInk ink = Ink(c.left, c.top, c.right, c.bottom);
    SegWordRef ref = Word(60, c.count);
    int prob = -1;
    EXPECT_EQ(SegmentWordVert(&ink, &ref, fSize, fU, fStats.v, &prob), c.fires) << c.top << " " << c.count;
    EXPECT_EQ(prob, c.fires != 0 ? kOne : 0);
  }
}

TEST_F(PrintWordGaps, GapProbabilityIsZeroAtLetterGapsAndOneAtWordGaps) {
  SegWordRef ref = Word(60, 3);
  int prob = -1;
  // Touching ink: every measure at or below its letter mean.
  SegWordInk close = Ink(55, 0, 62, 20);
  EXPECT_EQ(SegmentWordXGap(&close, &ref, fSize, fU, fStats.v, &prob), 0);
  EXPECT_EQ(prob, 0);
  // Far right: every measure at or above its word mean.
  SegWordInk far = Ink(260, 0, 270, 20);
  EXPECT_EQ(SegmentWordXGap(&far, &ref, fSize, fU, fStats.v, &prob), 1);
  EXPECT_EQ(prob, kOne);
}

TEST_F(PrintWordGaps, WiderSpacingSettingsLowerTheBreakProbability) {
  SegWordRef ref = Word(60, 3);
  for (double left : {72.0, 76.0, 80.0, 84.0}) {
    SegWordInk ink = Ink(left, 0, left + 10, 20);
    int p0 = 0, p5 = 0, p9 = 0;
    SegmentSetWordSpacing(0);
    SegmentWordXGap(&ink, &ref, fSize, fU, fStats.v, &p0);
    SegmentSetWordSpacing(5);
    SegmentWordXGap(&ink, &ref, fSize, fU, fStats.v, &p5);
    SegmentSetWordSpacing(9);
    SegmentWordXGap(&ink, &ref, fSize, fU, fStats.v, &p9);
    EXPECT_GT(p0, p5) << left;
    EXPECT_GT(p5, p9) << left;
  }
}

TEST_F(PrintWordGaps, ThresholdFollowsTheSegmentOnlyMode) {
  SegWordRef ref = Word(60, 3);
  // Find a gap whose probability lies between the two thresholds 0.5 and 0.9.
  for (double left = 62; left < 200; left += 0.5) {
    SegWordInk ink = Ink(left, 0, left + 10, 20);
    int prob = 0;
    SegOnly = 0;
    long integrated = SegmentWordXGap(&ink, &ref, fSize, fU, fStats.v, &prob);
    if (prob <= kMidSegOnlyThreshold || prob > 58982) continue;
    EXPECT_EQ(integrated, 0);
    SegOnly = 1;
    EXPECT_EQ(SegmentWordXGap(&ink, &ref, fSize, fU, fStats.v, &prob), 1);
    return;
  }
  FAIL() << "no gap between the thresholds";
}

TEST_F(PrintWordGaps, MeanOfSquaresBelowTheSquaredMeanCountsAsNoSpread) {
  SegWordRef ref = Word(60, 3);
  Stats exact;
  Stats rounded;
  for (long c = 0; c < kSegGapClasses; ++c) {
    const Fixed mean = exact.v[2 + 2 * c];
    exact.v[3 + 2 * c] = FixedMultiply(mean, mean);
    rounded.v[3 + 2 * c] = FixedMultiply(mean, mean) - 3;
  }
  for (double left = 62; left < 140; left += 3) {
    SegWordInk ink = Ink(left, 0, left + 10, 20);
    int pExact = -1, pRounded = -2;
    long a = SegmentWordXGap(&ink, &ref, fSize, fU, exact.v, &pExact);
    long b = SegmentWordXGap(&ink, &ref, fSize, fU, rounded.v, &pRounded);
    EXPECT_EQ(a, b) << left;
    EXPECT_EQ(pExact, pRounded) << left;
    EXPECT_GE(pRounded, 0);
    EXPECT_LE(pRounded, kOne);
  }
}

TEST_F(PrintWordGaps, SegmentWordRunsTheGapTestOnlyWhenBackAndNewLineDoNotFire) {
  SegWordRef ref = Word(60, 3);
  ref.left = F(300);
  ref.right = F(360);
  ref.mid_x = F(352);
  int prob = -1;
  SegWordInk back = Ink(0, 0, 10, 20);
  EXPECT_EQ(SegmentWord(&back, &ref, fSize, fU, fStats.v, &prob), 2);
  EXPECT_EQ(prob, kOne);
  SegWordInk below = Ink(300, 60, 310, 80);
  EXPECT_EQ(SegmentWordBkVt(&below, &ref, fSize, fU, fStats.v, &prob), 3);
  EXPECT_EQ(SegmentWord(&below, &ref, fSize, fU, fStats.v, &prob), 3);
  SegWordInk far = Ink(600, 0, 610, 20);
  EXPECT_EQ(SegmentWordBkVt(&far, &ref, fSize, fU, fStats.v, &prob), 0);
  EXPECT_EQ(prob, 0);
  EXPECT_EQ(SegmentWord(&far, &ref, fSize, fU, fStats.v, &prob), 1);
  EXPECT_EQ(prob, kOne);
}

}  // namespace
}  // namespace print_word_gaps_test
