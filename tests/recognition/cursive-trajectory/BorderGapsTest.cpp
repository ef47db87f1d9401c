// Gaps and glitches in border lists: the threshold tables, list ends of two records, inner gaps only
// at strict local extrema, glitches of two and three records, the slope-free end class, and the
// amplitude of a record from its neighbours. Each expected mark is worked out beside its case.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/BorderGaps.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace BorderGapsTest {

// Records at (x, y) with trace index k and no element.
std::vector<EXTR> Records(const std::vector<std::pair<int, int>>& points) {
  std::vector<EXTR> list;
  for (size_t k = 0; k < points.size(); ++k)
    list.push_back(EXTR{0, static_cast<int16_t>(points[k].first), static_cast<int16_t>(points[k].second),
                        static_cast<int16_t>(k), 0, nullptr});
  return list;
}

std::vector<int16_t> States(const std::vector<EXTR>& list) {
  std::vector<int16_t> states;
  for (const EXTR& r : list)
    states.push_back(r.susp);
  return states;
}

const std::vector<int16_t> kFlatLower(20, 200);

TEST(BorderGaps, TheTablesHoldTheirValues) {
  const std::vector<int32_t> tg1(TG1, TG1 + 12), h1(H1, H1 + 12), tg2(TG2, TG2 + 12), h2(H2, H2 + 12);
  EXPECT_EQ(tg1, (std::vector<int32_t>{35, 35, 35, 35, 0, 0, 0, 0, 35, 50, 50, 50}));
  EXPECT_EQ(h1, (std::vector<int32_t>{34, 48, 37, 48, 32, 32, 32, 32, 47, 50, 50, 50}));
  EXPECT_EQ(tg2, (std::vector<int32_t>{35, 45, 35, 35, 45, 45, 45, 45, 35, 50, 50, 50}));
  EXPECT_EQ(h2, (std::vector<int32_t>{48, 48, 48, 48, 32, 32, 32, 32, 47, 50, 50, 50}));
}

TEST(BorderGaps, TwoRecordsUseSlope35AndStep40AtBothEnds) {
  struct Case {
    const char* name;
    int y1;
    std::vector<int16_t> states;
  };
  // Upper list, lower border 200: heights 100 and 200 - y1, a = min(100, med 100) = 100; dx 10.
  const Case cases[] = {
      // dy 40: 10 x 35 <= 4000 and 4000 >= 40 x 100: the first is lower (30); the last, dy -40, higher.
      {"step of 40", 60, {30, 20}},
      // dy 39: 3900 < 4000, and the doubled rules want 8000: no mark.
      {"step of 39", 61, {0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<EXTR> list = Records({{0, 100}, {10, c.y1}});
    find_gaps_in_line(list.data(), 2, 2, 100, YMIN, 0, 10, kFlatLower.data(), nullptr, 0, 0);
    EXPECT_EQ(States(list), c.states) << c.name;
  }
}

TEST(BorderGaps, OnlyStrictLocalExtremaAreInnerGaps) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> points;
    int16_t middle;
  };
  const Case cases[] = {
      // y 50 between 100 and 100: a = b = -50; cosine 92 >= -80; H = H1[4] = 32, aL = aR = min(150,
      // 100, 100) = 100: -5000 <= -3200 on both sides: higher (20).
      {"peak", {{0, 100}, {10, 50}, {20, 100}}, 20},
      // Higher than its left, lower than its right: never an inner gap.
      {"staircase", {{0, 100}, {10, 80}, {20, 60}}, 0},
      // A peak of 20: -2000 > -3200: too small.
      {"small peak", {{0, 100}, {10, 80}, {20, 100}}, 0},
  };
  for (const Case& c : cases) {
    std::vector<EXTR> list = Records(c.points);
    find_gaps_in_line(list.data(), 3, 3, 100, YMIN, 0, 20, kFlatLower.data(), nullptr, 0, 0);
    EXPECT_EQ(list[1].susp, c.middle) << c.name;
  }
}

TEST(BorderGaps, AFirstRecordRightOfTheSideStartUsesNoSlope) {
  // Upper list: (0, 100) then (200, 40) and (210, 40); heights 100, 160; a = 100; dx 200, dy 60.
  struct Case {
    long x_first;
    int16_t first;
  };
  // x_first -1: class 1, T = TG1[5] = 0, H = 32: 6000 >= 3200: 30. x_first 0: class 0, T = 35: 7000
  // > 6000; the doubled rule wants 2 x 48 x 100: no mark.
  for (Case c : {Case{-1, 30}, Case{0, 0}}) {
    std::vector<EXTR> list = Records({{0, 100}, {200, 40}, {210, 40}});
    find_gaps_in_line(list.data(), 3, 3, 100, YMIN, c.x_first, 210, kFlatLower.data(), nullptr, 0, 0);
    EXPECT_EQ(list[0].susp, c.first) << c.x_first;
  }
}

TEST(BorderGaps, GlitchesOfTwoAndThreeRecords) {
  struct Case {
    const char* name;
    std::vector<int> ys;
    long max_width;
    std::vector<int16_t> states;
  };
  // Lower list, x 10 apart, med 20: aL = aR = 20. Inside a dip: TG2[7] = 45, H2[7] = 32: 10 x 45 <=
  // 3000 and 3000 >= 640 at both edges, no spread inside: a glitch.
  // Three level records at each end: a window at an end has an edge of no step and is no glitch
  // (a window at the list's start alone would see a step of 2 x med on its open side).
  const Case cases[] = {
      {"two dip", {100, 100, 100, 130, 130, 100, 100, 100}, 1, {0, 0, 0, 50, 50, 0, 0, 0}},
      // Three low records: width 1 finds no window with both edges stepping.
      {"three dip, width 1", {100, 100, 100, 130, 130, 130, 100, 100, 100}, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // Width 2 needs four level records at each end.
      {"three dip, width 2",
       {100, 100, 100, 100, 130, 130, 130, 100, 100, 100, 100},
       2,
       {0, 0, 0, 0, 70, 70, 70, 0, 0, 0, 0}},
      // A single step down and no return: no glitch.
      {"step", {100, 100, 100, 100, 130, 130, 130, 130}, 2, {0, 0, 0, 0, 0, 0, 0, 0}},
      // A two-record rise: upward, 40.
      {"two rise", {100, 100, 100, 70, 70, 100, 100, 100}, 1, {0, 0, 0, 40, 40, 0, 0, 0}},
      // At the list's start the open side counts as a step of 2 x med = 40: the two level records
      // before a drop of 30 rise above it (TG2[2] = 35, H2[2] = 48: 350 <= 3000, 3000 >= 960): 40.
      {"open start", {100, 100, 130, 130, 130}, 1, {40, 40, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> points;
    for (size_t k = 0; k < c.ys.size(); ++k)
      points.push_back({static_cast<int>(10 * k), c.ys[k]});
    std::vector<EXTR> list = Records(points);
    find_glitches_in_line(list.data(), static_cast<long>(list.size()), 20, YMAX, 0, 1000, kFlatLower.data(),
                          nullptr, nullptr, c.max_width, 0, 0);
    EXPECT_EQ(States(list), c.states) << c.name;
  }
}

TEST(BorderGaps, AMarkedWindowIsSkipped) {
  std::vector<EXTR> list =
      Records({{0, 100}, {10, 100}, {20, 100}, {30, 130}, {40, 130}, {50, 100}, {60, 100}, {70, 100}});
  list[4].susp = 30;
  find_glitches_in_line(list.data(), 8, 20, YMAX, 0, 1000, kFlatLower.data(), nullptr, nullptr, 1, 0, 0);
  EXPECT_EQ(States(list), (std::vector<int16_t>{0, 0, 0, 0, 30, 0, 0, 0}));
}

TEST(BorderGaps, AmplitudesFromTheNeighbouringExtrema) {
  struct Case {
    const char* name;
    uint8_t attr;
    long amplitude;
  };
  // Bottoms at y 40, tops at 0 (before) and 10 (after): dp 40, dq 30.
  const Case cases[] = {
      // Both line neighbours, inside the stroke: (30 + 40) >> 1.
      {"inner", 1, 35},
      // Neighbours not on the line: a = 40, m = max(30, 40) = 40: 40 - (42 >> 2) = 30.
      {"off the line", 2, 30},
  };
  for (const Case& c : cases) {
    WorkBlock::Block block(WorkBlock::Trace({{{0, 40}, {5, 0}, {10, 40}, {15, 10}, {20, 40}}}));
    ASSERT_TRUE(block.ok());
    low_type* low = block.low();
    Mark(low, BEG, 0, 0, 0, 1, 1, UNDEF, UNDEF);
    Mark(low, YMAX, 0, 1, 0, 1, 1, 1, UNDEF);
    Mark(low, YMIN, 0, c.attr, 0, 2, 2, 2, UNDEF);
    Mark(low, YMAX, 0, 1, 0, 3, 3, 3, UNDEF);
    SPEC_TYPE* bottom = &low->specl[low->last_specl];
    Mark(low, YMIN, 0, c.attr, 0, 4, 4, 4, UNDEF);
    Mark(low, YMAX, 0, 1, 0, 5, 5, 5, UNDEF);
    Mark(low, END, 0, 0, 0, 5, 5, UNDEF, UNDEF);
    EXTR record{0, 10, 40, 3, 0, bottom};
    EXPECT_EQ(calc_ampl(record, low->y, YMAX), c.amplitude) << c.name;
  }
  // A record without element: 0.
  EXPECT_EQ(calc_ampl(EXTR{0, 0, 0, 0, 0, nullptr}, nullptr, YMAX), 0);
}

}  // namespace BorderGapsTest
