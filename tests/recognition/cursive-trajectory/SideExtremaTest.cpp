// Side extrema: flat stretches have none, a sharp sideways corner is found on its half with its point,
// and the stage stretches only a stroke's first or last element toward it.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/SideExtrema.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace SideExtremaTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

// Straight pieces through the given corners, each drawn in `steps` steps.
Stroke Polyline(const std::vector<std::pair<int, int>>& corners, int steps) {
  Stroke s{corners[0]};
  for (size_t c = 1; c < corners.size(); ++c)
    for (int i = 1; i <= steps; ++i)
      s.emplace_back(corners[c - 1].first + (corners[c].first - corners[c - 1].first) * i / steps,
                     corners[c - 1].second + (corners[c].second - corners[c - 1].second) * i / steps);
  return s;
}

long Found(Block& block, long i1, long i2, int* result) {
  low_type* low = block.low();
  long k = -1;
  *result = SideExtr(low->x, low->y, i1, i2, 0, low->xbuf, low->ybuf, low->buffers[2].buf, &k, 1);
  return k;
}

TEST(SideExtrema, AStretchLessThan16TallHasNoneButGetsItsPoint) {
  Block block(WorkBlock::Trace({Polyline({{10000, 10150}, {10040, 10140}, {10080, 10165}}, 8)}));
  int r = -1;
  long k = Found(block, 1, 17, &r);
  EXPECT_EQ(r, kSideNone);
  EXPECT_GE(k, 1);
  EXPECT_LE(k, 17);
}

TEST(SideExtrema, ASharpCornerIsFoundOnItsHalf) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> corners;
    bool first;  // the corner lies on the first half
  } cases[] = {
      // From a top far right, left to a corner a little lower, then down to the right: the nose of a c.
      {"corner near the top", {{10060, 10100}, {10000, 10110}, {10060, 10200}}, true},
      // Down to a corner a little above the bottom, then back left to the bottom: a z's lower corner.
      {"corner near the bottom", {{10000, 10100}, {10060, 10190}, {10000, 10200}}, false},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({Polyline(c.corners, 10)}));
    int r = -1;
    long k = Found(block, 1, 21, &r);
    if (c.first) {
      EXPECT_TRUE(r == kSideFirstStrong || r == kSideFirstWeak) << c.name << " " << r;
    } else {
      EXPECT_TRUE(r == kSideSecondStrong || r == kSideSecondWeak) << c.name << " " << r;
    }
    EXPECT_NEAR(k, 11, 3) << c.name;
  }
}

TEST(SideExtrema, OnlyAStrokesFirstOrLastElementIsStretched) {
  // The c nose of the case above: top over 1..3, bottom over 19..21.
  Stroke s = Polyline({{10060, 10100}, {10000, 10110}, {10060, 10200}}, 10);
  {
    Block block(WorkBlock::Trace({s}));
    low_type* low = block.low();
    InitSpecl(low, low->len_specl_max);
    Mark(low, BEG, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, YMIN, 0, 0, 0, 1, 3, 1, UNDEF);
    Mark(low, YMAX, 0, 0, 0, 19, 21, 21, UNDEF);
    Mark(low, END, 0, 0, 0, 21, 21, 21, UNDEF);
    EXPECT_EQ(FindSideExtr(low), 1);
    std::vector<SPEC_TYPE*> list = block.List();
    EXPECT_GT(list[1]->iend, 3);
    EXPECT_EQ(list[2]->ibeg, 19);
  }
  {
    // With an element before it the upper extremum is not the stroke's first: nothing changes.
    Block block(WorkBlock::Trace({s}));
    low_type* low = block.low();
    InitSpecl(low, low->len_specl_max);
    Mark(low, BEG, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, ANGLE, 0, 0, 0, 1, 1, 1, UNDEF);
    Mark(low, YMIN, 0, 0, 0, 1, 3, 1, UNDEF);
    Mark(low, YMAX, 0, 0, 0, 19, 21, 21, UNDEF);
    Mark(low, YMIN, 0, 0, 0, 21, 21, 21, UNDEF);
    EXPECT_EQ(FindSideExtr(low), 1);
    std::vector<SPEC_TYPE*> list = block.List();
    EXPECT_EQ(list[2]->iend, 3);
    EXPECT_EQ(list[3]->ibeg, 19);
  }
}

}  // namespace SideExtremaTest
