// Links between xr elements: the classes of a crook, pen movements, breaks and delayed marks, the
// nine-point minimum, half circles above and below their chord, flat paths, S-shaped paths, and the
// classification of stroke descriptors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/XrLinks.h"
#include "tests/recognition/cursive-trajectory/WorkBlock.h"

namespace XrLinksTest {

using WorkBlock::Block;
using Stroke = std::vector<std::pair<int, int>>;

// A half circle of radius 50 from (10000, 10150) to (10100, 10150) in `steps` steps, above the chord
// (bulge -1) or below it (bulge 1).
Stroke HalfCircle(int steps, int bulge) {
  // Gives steps + 1 points, which a trace framed by `Trace` holds at indexes 1 to steps + 1.
  Stroke s;
  for (int i = 0; i <= steps; ++i) {
    // t runs from 0 to pi, so x goes from 10000 to 10100 while y leaves the chord by up to 50. y
    // grows downwards, which is why bulge -1 lies above the chord.
    const double t = M_PI * i / steps;
    s.emplace_back(10050 - static_cast<int>(std::lround(50 * std::cos(t))),
                   10150 + bulge * static_cast<int>(std::lround(50 * std::sin(t))));
  }
  return s;
}

// An element outside any list: both its links are null, so it suits a function that is handed its
// two elements directly, not one that walks the list.
SPEC_TYPE Element(uint8_t mark, uint8_t code, int16_t ibeg, int16_t iend, int16_t ipoint0) {
  return SPEC_TYPE{mark, code, 0, 0, ibeg, iend, ipoint0, UNDEF, nullptr, nullptr};
}

// The classes change at crooks 10, 15, 20 and 30, and the rows hold the values on both sides of
// these limits. The two sides mirror each other: their classes add up to 12, as 7 + 5 below 10 and
// 11 + 1 from 30 on.
TEST(XrLinks, CrookClassesOnEachSide) {
  struct Case {
    int16_t crook;
    uint8_t first, second;
  } cases[] = {{0, 7, 5},  {9, 7, 5},   {10, 8, 4},  {14, 8, 4},  {15, 9, 3},
               {19, 9, 3}, {20, 10, 2}, {29, 10, 2}, {30, 11, 1}, {500, 11, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetCurveLink(c.crook, 1), c.first) << c.crook;
    EXPECT_EQ(GetCurveLink(c.crook, 0), c.second) << c.crook;
  }
}

TEST(XrLinks, PenMovementsHaveFixedLinks) {
  EXPECT_EQ(GetMovementLink(35), 12);
  EXPECT_EQ(GetMovementLink(36), 15);
  EXPECT_EQ(GetMovementLink(37), 11);
  EXPECT_EQ(GetMovementLink(38), 1);
  // 34 and 39 lie just outside the codes 35 to 38 that have a link of their own.
  EXPECT_EQ(GetMovementLink(34), 0);
  EXPECT_EQ(GetMovementLink(39), 0);
}

TEST(XrLinks, PathsBetweenTwoPointsByShape) {
  struct Case {
    const char* name;
    Stroke stroke;
    uint8_t want;
  } cases[] = {
      {"half circle above, 9 steps", HalfCircle(9, -1), 11},
      {"half circle below, 9 steps", HalfCircle(9, 1), 1},
      {"half circle above, 8 steps: too few points", HalfCircle(8, -1), kLinkNone},
      {"half circle above, 20 steps", HalfCircle(20, -1), 11},
      {"3 off a chord of 100: too flat",
       {{10000, 10150},
        {10020, 10151},
        {10040, 10153},
        {10050, 10153},
        {10060, 10153},
        {10070, 10152},
        {10080, 10151},
        {10090, 10150},
        {10095, 10150},
        {10100, 10150}},
       kLinkNone},
      {"8 off a chord of 100 below: nearly straight, second side",
       {{10000, 10150},
        {10020, 10154},
        {10040, 10158},
        {10050, 10158},
        {10060, 10158},
        {10070, 10156},
        {10080, 10154},
        {10090, 10152},
        {10095, 10151},
        {10100, 10150}},
       5},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({c.stroke}));
    // Point 0 is the opening pen lift, so the stroke's last point has the index size(). The half
    // circle of 9 steps ends at point 10 and gets a link; that of 8 steps ends at point 9 and gets
    // none.
    const int16_t last = static_cast<int16_t>(c.stroke.size());
    // One-point elements at both ends make the whole stroke the path between them.
    SPEC_TYPE a = Element(YMIN, 3, 1, 1, 1);
    SPEC_TYPE b = Element(YMAX, 7, last, last, last);
    EXPECT_EQ(CalculateLinkWithoutSDS(block.low(), &a, &b), c.want) << c.name;
  }
}

TEST(XrLinks, TheLinkOfAnElementByWhatFollowsIt) {
  struct Case {
    const char* name;
    uint8_t code, nextCode, afterCode;
    uint8_t want;
  } cases[] = {
      {"before a break", 3, 18, 7, kLinkNone},
      {"a break", 18, 3, 7, kLinkNone},
      {"a pen movement 37 before an upper turn", 37, 3, 7, 11},
      {"a pen movement 37 before a lower turn", 37, 7, 3, 11},
      {"a pen movement before a break: the break rule comes first", 37, 18, 7, kLinkNone},
      {"a pen movement 35", 35, 3, 7, 12},
      {"a delayed mark", 13, 7, 7, kLinkNone},
      {"an in-stroke element", 15, 7, 7, kLinkNone},
      {"delayed marks are looked through", 3, 16, 7, 11},
      {"a movement after the next element's angles", 3, 14, 36, 15},
  };
  for (const Case& c : cases) {
    Block block(WorkBlock::Trace({HalfCircle(20, -1)}));
    low_type* low = block.low();
    // Takes the list back to its head, so the three marks below land at specl[1] to specl[3].
    InitSpecl(low, low->len_specl_max);
    Mark(low, YMIN, c.code, 0, 0, 1, 1, 1, UNDEF);
    // The second element overlaps nothing of the first.
    Mark(low, YMAX, c.nextCode, 0, 0, 15, 16, 15, UNDEF);
    // Point 21 is the last of the half circle's 21 points. When the middle element is a delayed
    // mark and is passed over, the path is the whole half circle above its chord, hence 11.
    Mark(low, YMAX, c.afterCode, 0, 0, 21, 21, 21, UNDEF);
    xrd_el_type xr{};
    EXPECT_EQ(GetLinkBetweenThisAndNextXr(low, &low->specl[1], &xr), c.want) << c.name;
    EXPECT_EQ(xr.link, c.want) << c.name;
  }
}

TEST(XrLinks, DescriptorsAsSticksArcsAndSs) {
  struct Case {
    int16_t dev1, dev2, idev1, idev2, crook;
    uint8_t want;
    int16_t dev1After, dev2After;
  } cases[] = {
      {20, 20, 5, 9, 25, 0, 20, 20},  // both sides, crook 20 or more
      {20, 20, 5, 9, 19, kLinkNone, 20, 20}, {0, 0, 5, 9, 4, kLinkNone, 0, 0},  // too flat
      {40, 9, 5, 9, 40, 11, 40, 0},                                             // the small side dropped
      {9, 40, 5, 9, 40, 1, 0, 40},           {0, 12, 5, 9, 12, 4, 0, 12},      {12, 0, 5, 9, 12, 8, 12, 0},
  };
  // The side that remains picks the column of `GetCurveLink`: dev1 the first (crook 12 gives 8),
  // dev2 the second (crook 12 gives 4). The call also changes the descriptor, setting a dropped
  // side to 0, so both deviations are compared afterwards.
  for (const Case& c : cases) {
    SDB_TYPE d{};
    d.dev1 = c.dev1;
    d.dev2 = c.dev2;
    d.idev1 = c.idev1;
    d.idev2 = c.idev2;
    d.crook = c.crook;
    EXPECT_EQ(CalculateStickOrArc(&d), c.want) << c.dev1 << "/" << c.dev2 << " " << c.crook;
    EXPECT_EQ(d.dev1, c.dev1After);
    EXPECT_EQ(d.dev2, c.dev2After);
  }
  SDB_TYPE s{};
  s.idev1 = 9;
  s.idev2 = 5;
  s.crook = 26;
  EXPECT_EQ(CalculateLinkLikeSZ(&s, 0), 12);
  s.crook = 25;
  EXPECT_EQ(CalculateLinkLikeSZ(&s, 0), 13);
  // Now idev1 equals idev2: the tie is not treated like idev1 lying later, and gives 14 and 15 in
  // place of 13 and 12. In both orders the class changes between crook 25 and 26.
  s.idev1 = 5;
  EXPECT_EQ(CalculateLinkLikeSZ(&s, 0), 14);
  s.crook = 26;
  EXPECT_EQ(CalculateLinkLikeSZ(&s, 0), 15);
}

}  // namespace XrLinksTest
