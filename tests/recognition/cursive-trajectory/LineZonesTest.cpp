// Height zones and the writing slope: the borders of two boxes, the zones of the band's edges, the
// numbers-mode limits, and slopes of leaning downstrokes, with the sums that a 16-bit count wraps.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace LineZonesTest {

struct BorderCase {
  const char* name;
  int16_t top, bottom;
  std::vector<int16_t> borders;
};

TEST(LineZones, BordersFollowTheBox) {
  const BorderCase cases[] = {
      // t >= 10054: 10054, d = 80: 10134 - 53, - 27, - 13; b <= 10294: e = 80: + 13, + 27, + 53.
      {"inside",
       10100,
       10250,
       {10054, 10081, 10107, 10121, 10152, 10170, 10179, 10197, 10227, 10241, 10267, 10294}},
      // (9000 + 10054) / 2 = 9527, d = 607: 10134 - 405, - 202, - 101; (11000 + 10294) / 2 = 10647,
      // e = 433: + 72, + 144, + 289.
      {"tall",
       9000,
       11000,
       {9527, 9729, 9932, 10033, 10152, 10170, 10179, 10197, 10286, 10358, 10503, 10647}},
  };
  for (const BorderCase& c : cases) {
    WorkBlock::Block block(WorkBlock::Trace({{{0, 0}, {1, 1}}}));
    ASSERT_TRUE(block.ok());
    block.low()->box = _RECT{0, c.top, 10, c.bottom};
    DefLineThresholds(block.low());
    EXPECT_EQ(std::vector<int16_t>(block.low()->hght, block.low()->hght + 12), c.borders) << c.name;
    EXPECT_EQ(block.low()->hght_max, 32767);
    EXPECT_EQ(block.low()->thr_small, 40);
    EXPECT_EQ(block.low()->thr_length, 400);
  }
}

TEST(LineZones, ZonesOfTheBandAndTheNumbersLimits) {
  WorkBlock::Block block(WorkBlock::Trace({{{0, 0}, {1, 1}}}));
  ASSERT_TRUE(block.ok());
  block.low()->box = _RECT{0, 10100, 10, 10250};
  RCSetH(block.rc(), 148, 32);
  DefLineThresholds(block.low());
  EXPECT_EQ(block.low()->thr_small, 27);
  EXPECT_EQ(block.low()->thr_length, 200);
  EXPECT_EQ(HeightInLine(10134, block.low()), 5);
  EXPECT_EQ(HeightInLine(10214, block.low()), 9);
  EXPECT_EQ(HeightInLine(10000, block.low()), 1);
  EXPECT_EQ(HeightInLine(10294, block.low()), 12);
  EXPECT_EQ(HeightInLine(10300, block.low()), 13);
}

// A word of zig-zag downstrokes: tops at (x + lean, 0), bottoms at (x, height), each top's element
// followed by its bottom's.
void ZigZag(WorkBlock::Block& block, int count, int lean, int height) {
  low_type* low = block.low();
  for (int k = 0; k < count; ++k) {
    auto top = static_cast<int16_t>(1 + 2 * k), bottom = static_cast<int16_t>(2 + 2 * k);
    low->x[top] = static_cast<int16_t>(100 + 20 * k + lean);
    low->y[top] = 0;
    low->x[bottom] = static_cast<int16_t>(100 + 20 * k);
    low->y[bottom] = static_cast<int16_t>(height);
    Mark(low, YMIN, 0, 0, 0, top, top, top, UNDEF);
    Mark(low, YMAX, 0, 0, 0, bottom, bottom, bottom, UNDEF);
  }
}

std::vector<std::pair<int, int>> Points(int n) {
  return std::vector<std::pair<int, int>>(static_cast<size_t>(n), {0, 0});
}

TEST(LineZones, TheSlopeOfLeaningDownstrokes) {
  struct Case {
    const char* name;
    int lean;
    int16_t slope;
  };
  // dy 40, dx = lean: steep (40 > 20) in the first pass: 100 x lean / 40 (summed over three).
  const Case cases[] = {{"right", 10, 25}, {"left", -10, -25}, {"upright", 0, 0}};
  for (const Case& c : cases) {
    WorkBlock::Block block(WorkBlock::Trace({Points(8)}));
    ASSERT_TRUE(block.ok());
    ZigZag(block, 3, c.lean, 40);
    EXPECT_EQ(measure_slope(block.low()), c.slope) << c.name;
  }
}

TEST(LineZones, FlatDownstrokesFallToTheWiderTests) {
  // dy 40, dx 30: not steep by 2|dx| nor by |dx|: So = 120 > 0 = Sy twice; the third pass takes all:
  // 3 x 30 x 100 / 120 = 75.
  WorkBlock::Block block(WorkBlock::Trace({Points(8)}));
  ASSERT_TRUE(block.ok());
  ZigZag(block, 3, 30, 40);
  EXPECT_EQ(measure_slope(block.low()), 75);
}

TEST(LineZones, NoDownstrokeGivesNoSlope) {
  WorkBlock::Block block(WorkBlock::Trace({Points(8)}));
  ASSERT_TRUE(block.ok());
  low_type* low = block.low();
  // A bottom before a top: an upstroke only.
  low->y[1] = 40;
  low->y[2] = 0;
  low->x[2] = 10;
  Mark(low, YMAX, 0, 0, 0, 1, 1, 1, UNDEF);
  Mark(low, YMIN, 0, 0, 0, 2, 2, 2, UNDEF);
  EXPECT_EQ(measure_slope(low), 0);
}

TEST(LineZones, TheSlopeSumsDoNotWrapOnTallLongWords) {
  // 60 downstrokes of 1000 with a lean of 100: Sy = 60000 and Sx = 6000 would wrap in 16 bits; in 32
  // bits the slope is 6000 x 100 / 60000 = 10.
  WorkBlock::Block block(WorkBlock::Trace({Points(130)}));
  ASSERT_TRUE(block.ok());
  ZigZag(block, 60, 100, 1000);
  EXPECT_EQ(measure_slope(block.low()), 10);
}

}  // namespace LineZonesTest
