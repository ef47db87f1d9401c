// The dot test over a table of zones and strokes: the limits of both tables, strict comparisons,
// the last stroke's growth, numbers mode's 80 percent, and the rules of the longest piece (a steep
// straight stroke low down is no dot, the same high up is).
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/Dots.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace DotsTest {

using Stroke = std::vector<std::pair<int, int>>;

Stroke Horizontal(int width) {
  return {{0, 10150}, {width, 10150}};
}
Stroke Vertical(int height) {
  return {{10, 10150}, {10, 10150 + height}};
}
// Down `down`, then right `right`, in steps of 5 (the corner is a sharp angle).
Stroke El(int down, int right) {
  Stroke s;
  for (int y = 0; y <= down; y += 5)
    s.push_back({0, 10150 + y});
  for (int x = 5; x <= right; x += 5)
    s.push_back({x, 10150 + down});
  return s;
}

struct Case {
  const char* what;
  Stroke stroke;
  uint8_t top, bottom;
  bool last;     // the stroke is the trace's last
  bool numbers;  // rc offset 146 = 2
  int result;
};

int Judge(const Case& c) {
  std::vector<PS_point_type> trace = WorkBlock::Trace({c.stroke});
  if (!c.last) {
    trace.push_back(PS_point_type{200, 10150});
    trace.push_back(WorkBlock::PenUp());
  }
  WorkBlock::Block block(trace);
  low_type* low = block.low();
  if (c.numbers) RCSetH(block.rc(), 146, 2);
  _SDS_CONTROL_TYPE control{0, 0, -2, nullptr};
  low->sds_control = &control;
  EXPECT_EQ(CreateSDS(low, 200), 1);
  auto iend = static_cast<int16_t>(c.stroke.size());
  SPEC_TYPE stroke{0, c.top, c.bottom, 0, 1, iend, UNDEF, UNDEF, nullptr, nullptr};
  EXPECT_EQ(StrElements(low, &stroke, nullptr), 0);
  int result = Dot(low, &stroke, &control.sds[0]);
  if (result == DOT) {
    EXPECT_EQ(stroke.mark, DOT);
    EXPECT_EQ(stroke.ipoint0, (1 + iend) / 2);
    EXPECT_EQ(stroke.ipoint1, (1 + iend) / 2);
  } else {
    EXPECT_EQ(stroke.mark, 0);
  }
  DestroySDS(low);
  return result;
}

TEST(Dots, TheZoneTable) {
  const Case cases[] = {
      {"one point, even in a cell never used", {{5, 10150}}, 0, 9, false, false, 8},
      // [4][4]: width below 20, height below 22.
      {"width 19 in [4][4]", Horizontal(19), 4, 4, false, false, 8},
      {"width equal to the limit", Horizontal(20), 4, 4, false, false, 0},
      {"a cell above the diagonal", Horizontal(5), 2, 5, false, false, 0},
      // [9][9]: 90 wide, 100 tall; top zone above 5: a dot outright.
      {"wide high mark", Horizontal(89), 9, 9, false, false, 8},
      {"too wide high mark", Horizontal(90), 9, 9, false, false, 0},
      // A vertical stroke: share 100, slope 32767, 60 percent of maxY tall: no dot in zone 4...
      {"steep straight stroke in zone 4", Vertical(21), 4, 4, false, false, 0},
      {"steep but short: under 60 percent of 22", Vertical(12), 4, 4, false, false, 8},
      {"steep, 60 percent of 22 (13.2 truncated)", Vertical(13), 4, 4, false, false, 0},
      // ...but a dot with its top in zone 6 ([6][4]: 20 wide, 25 tall).
      {"steep straight stroke in zone 6", Vertical(21), 6, 4, false, false, 8},
      {"height equal to the limit", Vertical(22), 4, 4, false, false, 0},
      // The last stroke with its top below zone 5 grows 20 percent wider and 25 percent taller.
      {"last, 23 wide in [4][4]", Horizontal(23), 4, 4, true, false, 8},
      {"last, 24 wide in [4][4]", Horizontal(24), 4, 4, true, false, 0},
      {"last, 27 tall in [4][4]", Vertical(26), 4, 4, true, false, 8},
      {"last, 27 tall at the limit", Vertical(27), 4, 4, true, false, 0},
      // In zones 5 and 6 by 10 and 15 percent ([5][5]: 18 and 22 become 19 and 25).
      {"last, 18 wide in [5][5]", Horizontal(18), 5, 5, true, false, 8},
      {"last, 19 wide in [5][5]", Horizontal(19), 5, 5, true, false, 0},
      {"not last, 18 wide in [5][5]", Horizontal(18), 5, 5, false, false, 0},
      // Numbers mode with the bottom above zone 3: 80 percent ([4][4]: 16 and 17).
      {"numbers, 15 wide", Horizontal(15), 4, 4, false, true, 8},
      {"numbers, 16 wide", Horizontal(16), 4, 4, false, true, 0},
      {"numbers, bottom in zone 3: full limits", Horizontal(19), 4, 3, false, true, 8},
      // The longest piece of an L: down 15 then right 10, both chords 15 and 10: the vertical piece
      // with 60 percent of the length. 15 is 70 percent of 22 (15.4 truncated): not a dot; 14 is.
      {"L 15 / 10 in [4][4]", El(15, 10), 4, 4, false, false, 0},
      {"L 10 / 10: equal chords, the first piece, share 50", El(10, 10), 4, 4, false, false, 8},
      {"L 15 / 15: share 50 is below 51", El(15, 15), 4, 4, false, false, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Judge(c), c.result) << c.what;
}

}  // namespace DotsTest
