// Features of xr elements: direction sectors, the slant of the raw trace, relative height classes by
// the reference elements, elements without references, movable elements' directions and the two
// halves of the direction walk.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-trajectory/XrFeatures.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace XrFeaturesTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

constexpr uint8_t kTypeUpper = 6;     // flags: upper
constexpr uint8_t kTypeLower = 19;    // flags: lower
constexpr uint8_t kTypeMovable = 52;  // flags: movable

xrd_el_type Xr(uint8_t type, int16_t ibeg, int16_t iend, int16_t ipoint, _RECT box) {
  xrd_el_type xr{};
  xr.type = type;
  SetXrIBeg(&xr, ibeg);
  SetXrIEnd(&xr, iend);
  SetXrIPoint(&xr, ipoint);
  SetXrBox(&xr, box);
  return xr;
}

struct Word {
  std::vector<xrd_el_type> elements;
  xrdata_type xrdata{};
  explicit Word(std::vector<xrd_el_type> list) : elements(std::move(list)) {
    xrdata.len = static_cast<int64_t>(elements.size());
    elements.push_back(xrd_el_type{});
    xrdata.size = static_cast<int64_t>(elements.size());
    xrdata.xrd = elements.data();
  }
};

TEST(XrFeatures, DirectionSectors) {
  struct Case {
    long dx, dy;
    int want;
  } cases[] = {{10, 0, 0},     {0, 5, 8},       {-10, 0, 16},   {0, -5, 24},  {10, 10, 4},
               {10, -10, 28},  {0, 0, 0},       {100, 9, 0},    {100, 10, 1}, {100, 1087, 7},
               {100, 1088, 8}, {-100, -30, 17}, {-100, 30, 15}, {100, -5, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(GetAngle(c.dx, c.dy), c.want) << c.dx << "," << c.dy;
}

TEST(XrFeatures, SlantOfTheRawTrace) {
  std::vector<PS_point_type> up, down;
  for (int i = 0; i < 10; ++i) {
    up.push_back(PS_point_type{static_cast<int16_t>(2 * i), static_cast<int16_t>(200 - 10 * i)});
    down.push_back(PS_point_type{static_cast<int16_t>(2 * i), static_cast<int16_t>(100 + 10 * i)});
  }
  EXPECT_EQ(GetCurSlope(9, up.data()), 0);
  // Nine upstroke segments of (2, 10): 18 * 100 / (300 + 90).
  EXPECT_EQ(GetCurSlope(10, up.data()), 4);
  // Nine downstroke segments, eight times weighted: -144 * 100 / (300 + 720).
  EXPECT_EQ(GetCurSlope(10, down.data()), -14);
}

TEST(XrFeatures, RelativeHeightByTheElementsBeforeAndAfter) {
  Block block(WorkBlock::Trace({{{10000, 10100}, {10010, 10140}, {10020, 10100}, {10030, 10120}}}));
  // The upper element's top is at 10100; the lower before it reaches 10140 (40 below), the lower
  // after it 10120 (20 below): ratio 50, class 6.
  Word word(
      {Xr(1, 0, 0, 0, {10000, 10100, 10000, 10100}), Xr(kTypeLower, 1, 2, 0, {10000, 10130, 10010, 10140}),
       Xr(kTypeUpper, 2, 3, 0, {10010, 10100, 10020, 10110}),
       Xr(kTypeLower, 3, 4, 0, {10020, 10110, 10030, 10120}), Xr(1, 4, 4, 0, {10030, 10120, 10030, 10120})});
  ASSERT_EQ(FillSHR(0, &word.xrdata, block.low()), 0);
  EXPECT_EQ(word.elements[2].height, 6);
  // Shift: both pieces advance 10 to the right: (1000 + 1000) / ((40 + 20) / 2) = 66, class 9.
  EXPECT_EQ(word.elements[2].shift, 9);
  // The first lower element has no upper one before it: no reference, bytes 3 and 4 are 0.
  EXPECT_EQ(word.elements[1].height, 0);
  EXPECT_EQ(word.elements[1].shift, 0);
}

// A zigzag of n elements between the start and closing breaks: lower ones with their bottom at 180 and
// upper ones with their top at 100, 16 apart. Each inner element measures (32 x 100) / 80 = 40 (from
// 30 up to 60: class 8), stored as 10.
Word Zigzag(int n) {
  std::vector<xrd_el_type> list{Xr(1, 0, 0, 0, {0, 0, 0, 0})};
  for (int k = 1; k <= n; ++k) {
    const int16_t x = static_cast<int16_t>(16 * k);
    list.push_back(k % 2 == 1 ? Xr(kTypeLower, 0, 0, 0, {x, 170, x, 180})
                              : Xr(kTypeUpper, 0, 0, 0, {x, 100, x, 110}));
  }
  list.push_back(Xr(1, 0, 0, 0, {0, 0, 0, 0}));
  return Word(list);
}

TEST(XrFeatures, ShiftsOfLongWordsAreRenormalised) {
  Block block(WorkBlock::Trace({{{0, 100}, {10, 180}}}));
  // 11 elements in all but only 7 measured (fewer than 9): no renormalisation; class 8 stays.
  Word short_word = Zigzag(9);
  ASSERT_EQ(FillSHR(0, &short_word.xrdata, block.low()), 0);
  for (int k = 2; k <= 8; ++k)
    EXPECT_EQ(short_word.elements[k].shift, 8) << k;
  // 13 elements, 9 measured at 10: mean 1000, factor ((230 x 3) + 100) / 4 = 197, 10 x 197 / 100 = 19
  // by the quartered limits (15 up to 25): class 9.
  Word long_word = Zigzag(11);
  ASSERT_EQ(FillSHR(0, &long_word.xrdata, block.low()), 0);
  for (int k = 2; k <= 10; ++k)
    EXPECT_EQ(long_word.elements[k].shift, 9) << k;
  EXPECT_EQ(long_word.elements[1].shift, 0);
}

TEST(XrFeatures, FewerThanThreeElementsAreNotMeasured) {
  Block block(WorkBlock::Trace({{{10000, 10100}, {10010, 10140}}}));
  Word word({Xr(1, 0, 0, 0, {0, 0, 0, 0}), Xr(kTypeUpper, 1, 2, 0, {0, 0, 0, 0})});
  EXPECT_EQ(FillSHR(0, &word.xrdata, block.low()), 1);
}

TEST(XrFeatures, AMovableElementPointsFromItsFirstToItsLastPoint) {
  Block block(WorkBlock::Trace({{{10000, 10200}, {10000, 10180}, {10000, 10160}, {10000, 10140}}}));
  Word word({Xr(1, 0, 0, 0, {0, 0, 0, 0}), Xr(kTypeMovable, 1, 4, 2, {10000, 10140, 10000, 10200}),
             Xr(1, 4, 4, 0, {0, 0, 0, 0})});
  ASSERT_EQ(FillOrients(0, &word.xrdata, block.low()), 0);
  EXPECT_EQ(word.elements[1].orient, 8);  // straight up
}

TEST(XrFeatures, TheWalkStopsAtTheDistanceOrTheLimit) {
  std::vector<PS_point_type> trace{{0, -1}};
  for (int i = 0; i < 10; ++i)
    trace.push_back(PS_point_type{static_cast<int16_t>(100 + 3 * i), 100});
  trace.push_back(PS_point_type{0, -1});
  // From point 1: point 5 lies 12 away, point 4 lies 9 away and is closer to 10.
  vect_type v{1, 1, 0, 0, 0, 0, 0};
  GetVect(1, &v, trace.data(), static_cast<long>(trace.size()), 10);
  EXPECT_EQ(v.x1, 100);
  EXPECT_EQ(v.x2, 109);
  // A limit at point 3 stops it there.
  v = vect_type{1, 1, 3, 0, 0, 0, 0};
  GetVect(1, &v, trace.data(), static_cast<long>(trace.size()), 10);
  EXPECT_EQ(v.x2, 106);
  // Backward from point 2 the walk leaves the points: 10 to the right of the origin stands in.
  v = vect_type{2, 2, 0, 0, 0, 0, 0};
  GetVect(0, &v, trace.data(), static_cast<long>(trace.size()), 10);
  EXPECT_EQ(v.x1, 113);
  EXPECT_EQ(v.x2, 103);

  Word word({Xr(1, 0, 0, 0, {0, 0, 0, 0}), Xr(kTypeUpper, 2, 4, 3, {0, 0, 0, 0}),
             Xr(1, 5, 5, 0, {0, 0, 0, 0}), Xr(kTypeLower, 6, 8, 0, {0, 0, 0, 0})});
  GetBlp(1, &v, 1, &word.xrdata);
  EXPECT_EQ(v.ilimit, 7);  // the lower element's middle: its point is 0
  GetBlp(0, &v, 3, &word.xrdata);
  EXPECT_EQ(v.ilimit, 3);
  GetBlp(0, &v, 1, &word.xrdata);
  EXPECT_EQ(v.ilimit, 0);
}

}  // namespace XrFeaturesTest
