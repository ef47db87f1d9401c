// The writing step over zigzags of diagonal pieces of known widths: trimming the least and greatest,
// the three kinds, blending, the slant correction's clamped slope, and the traces that give none.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/WritingStep.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace WritingStepTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

// A zigzag of pieces 20 high, each drawn in 5 steps to the right, alternately down and up, with the
// given widths. A lead point sets the direction, and two points after the last turn close the last
// piece without making one of their own.
Stroke Zigzag(const std::vector<int>& widths) {
  int x = 10000, y = 10150;
  Stroke s{{x - 1, y - 1}, {x, y}};
  int sense = 1;
  for (int w : widths) {
    for (int step = 0; step < 5; ++step) {
      x += w / 5 + (step < w % 5 ? 1 : 0);
      y += 4 * sense;
      s.emplace_back(x, y);
    }
    sense = -sense;
  }
  s.emplace_back(x + 1, y + 4 * sense);
  s.emplace_back(x + 2, y + 8 * sense);
  return s;
}

TEST(WritingStepTest, PiecesAreTrimmedCountedAndTurnedIntoAStepOfItsKind) {
  struct Case {
    const char* name;
    std::vector<int> widths;
    long count, sumDx;     // after trimming
    int16_t step, kind;    // blended
    int16_t rawStep;       // without blending
  } cases[] = {
      {"ten pieces", {10, 12, 12, 12, 12, 12, 12, 12, 12, 30}, 8, 96, 20, kStepMeasured, 20},
      {"six pieces", {10, 12, 12, 12, 12, 30}, 4, 48, 30, kStepBlended, 20},
      {"five pieces", {10, 12, 12, 12, 30}, 3, 36, 40, kStepDefault, 0},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({Zigzag(c.widths)}));
    ASSERT_TRUE(block.ok());
    low_type* low = block.low();
    long sumDx = 0, sumDy = 0, n = 0;
    EXPECT_TRUE(delta_interval(low->x, low->y, 0, low->ii - 1, 4, 0, &sumDx, &sumDy, &n, 1)) << c.name;
    EXPECT_EQ(n, c.count) << c.name;
    EXPECT_EQ(sumDx, c.sumDx) << c.name;
    EXPECT_EQ(sumDy, 20 * c.count) << c.name;
    int16_t step = -1;
    EXPECT_EQ(DefineWritingStep(low, &step, 1), c.kind) << c.name;
    EXPECT_EQ(step, c.step) << c.name;
    EXPECT_EQ(DefineWritingStep(low, &step, 0), c.kind) << c.name;
    EXPECT_EQ(step, c.rawStep) << c.name;
  }
}

TEST(WritingStepTest, TracesWithoutDiagonalPiecesGetTheDefault) {
  Stroke vertical;
  for (int i = 0; i < 40; ++i)
    vertical.emplace_back(10000, 10150 + (i / 5 % 2 == 0 ? i % 5 : 5 - i % 5) * 4);
  Stroke flat;
  for (int i = 0; i < 40; ++i)
    flat.emplace_back(10000 + 10 * i, 10150 + (i % 2));
  struct Case {
    const char* name;
    Stroke stroke;
  } cases[] = {
      {"three points", {{10000, 10150}, {10005, 10160}, {10010, 10150}}},
      {"vertical zigzag", vertical},
      {"nearly flat", flat},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({c.stroke}));
    int16_t step = 0;
    EXPECT_EQ(DefineWritingStep(block.low(), &step, 1), kStepDefault) << c.name;
    EXPECT_EQ(step, kDefaultWritingStep) << c.name;
  }
}

TEST(WritingStepTest, ShortPiecesAreNotCounted) {
  // Pieces of 3 steps (4 points) are wobbles: none counts.
  Stroke s{{9999, 10149}, {10000, 10150}};
  int x = 10000, y = 10150, sense = 1;
  for (int piece = 0; piece < 10; ++piece) {
    for (int step = 0; step < 3; ++step) {
      x += 4;
      y += 4 * sense;
      s.emplace_back(x, y);
    }
    sense = -sense;
  }
  Block block(WorkBlock::Trace({s}));
  long sumDx = 0, sumDy = 0, n = 0;
  EXPECT_FALSE(delta_interval(block.low()->x, block.low()->y, 0, block.low()->ii - 1, 4, 0, &sumDx, &sumDy, &n, 1));
  EXPECT_EQ(n, 0);
}

TEST(WritingStepTest, ADotWrittenLastEndsTheMeasurementUntrimmed) {
  Block block(WorkBlock::Trace({Zigzag({10, 12, 12, 12, 12, 30}), {{10200, 10100}, {10200, 10100}}}));
  low_type* low = block.low();
  long sumDx = 0, sumDy = 0, n = 0;
  EXPECT_TRUE(delta_interval(low->x, low->y, 0, low->ii - 1, 4, 0, &sumDx, &sumDy, &n, 1));
  EXPECT_EQ(n, 6);
  EXPECT_EQ(sumDx, 88);
}

TEST(WritingStepTest, TheSlantCorrectionUsesAClampedSlope) {
  struct Case {
    long slope, clamped;
  } cases[] = {{-5, 0}, {0, 0}, {30, 30}, {50, 50}, {51, 50}, {80, 65}};
  for (const Case& c : cases)
    EXPECT_EQ(ClampedWritingSlope(c.slope), c.clamped) << c.slope;
  // A slope shifts each piece's width by its height's share: pieces 20 high gain or lose 4 at slope 20.
  Block block(WorkBlock::Trace({Zigzag({12, 12, 12, 12, 12, 12})}));
  long sumDx = 0, sumDy = 0, n = 0;
  EXPECT_TRUE(delta_interval(block.low()->x, block.low()->y, 0, block.low()->ii - 1, 4, 20, &sumDx, &sumDy, &n, 0));
  EXPECT_EQ(n, 6);
  EXPECT_EQ(sumDx, 3 * 16 + 3 * 8);
}

}  // namespace WritingStepTest
