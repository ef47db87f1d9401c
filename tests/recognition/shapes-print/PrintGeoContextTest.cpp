// The geometric context penalty: the entry checks, the rows that matter (a "g" below an "a", an "l"
// after an "o", a capital not below the next letter), the cache for one segment pair, the wider gap
// after a word break, saturation, and the fixed-point cost against a floating-point model of the same
// fit on random boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGeoContext.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyEngine.h"

namespace print_geo_context_test {
namespace {

constexpr Fixed kOne = kFixedOne;

// A segment of the given box (whole units, y downwards) and stroke count; 1 stroke uses no list.
struct Seg {
  TesStrokeList list{};
  TesSegment seg{};
  Seg(double left, double top, double right, double bottom, int strokes = 1, double extent = -1) {
    seg.bounds = {static_cast<Fixed>(left * kOne), static_cast<Fixed>(top * kOne),
                  static_cast<Fixed>(right * kOne), static_cast<Fixed>(bottom * kOne)};
    double e = extent >= 0 ? extent : std::fmax(right - left, bottom - top);
    seg.min_extent = static_cast<Fixed>(e * kOne);
    seg.nstrokes = static_cast<int16_t>(strokes);
    list.count = static_cast<int16_t>(strokes);
    seg.strokes = strokes == 1 ? nullptr : &list;
  }
};

class PrintGeoContext : public testing::Test {
 protected:
  void SetUp() override {
    CharInitialize(0);
    GeoContextClearCache();
  }
  void TearDown() override {
    GeoCQuiesence();
    EXPECT_EQ(gGeoCacheScore, nullptr);
    RSfRcl();
  }
  static uint16_t Cost(unsigned char c1, Seg* s1, unsigned char c2, Seg* s2, long afterWord = 0) {
    GeoContextClearCache();
    return GeoContextPenalty(c1, s1 != nullptr ? &s1->seg : nullptr, c2, s2 != nullptr ? &s2->seg : nullptr,
                             afterWord);
  }
  static unsigned char IllegalCode() {
    for (unsigned c = 32; c < 256; ++c)
      if (!TesCharSetHas(TesCI->legal_use, c)) return static_cast<unsigned char>(c);
    return 0;
  }
};

TEST_F(PrintGeoContext, TheEntryChecksAnswerNothing) {
  ASSERT_EQ(TesCI->geo_scale, 20 * kOne);
  Seg a(0, -20, 20, 0);
  Seg g(25, -20, 45, 20);
  Seg empty(0, -20, 20, 0, 0);
  ASSERT_NE(IllegalCode(), 0);
  ASSERT_GT(Cost('a', &a, 'g', &g), 0);
  struct Case {
    const char* name;
    unsigned char c1;
    Seg* s1;
    unsigned char c2;
    Seg* s2;
  } cases[] = {
      {"no second character", 'a', &a, 0, &g},
      {"no second segment", 'a', &a, 'g', nullptr},
      {"a first character without its segment", 'a', nullptr, 'g', &g},
      {"a second segment without strokes", 'a', &a, 'g', &empty},
      {"a first segment without strokes", 'a', &empty, 'g', &g},
      {"an illegal second character", 'a', &a, IllegalCode(), &g},
      {"an illegal first character", IllegalCode(), &a, 'g', &g},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cost(c.c1, c.s1, c.c2, c.s2), 0);
  }
  // The cell code is judged without strokes.
  EXPECT_GT(Cost('a', &a, kGeoCellChar, &empty), 0);
  TesCI->geo_scale = 0;
  EXPECT_EQ(Cost('a', &a, 'g', &g), 0);
}

TEST_F(PrintGeoContext, TheRowsThatMatterPreferTheExpectedShapes) {
  struct Case {
    const char* name;
    unsigned char c1, c2;
    Seg first, fits, fitsNot;
  } cases[] = {
      {"a g hangs below an a", 'a', 'g', {0, -20, 20, 0}, {25, -20, 45, 20}, {25, -20, 45, 0}},
      {"an l after an o is taller", 'o', 'l', {0, -20, 20, 0}, {26, -40, 31, 0}, {26, -20, 31, 0}},
      {"a capital does not sit below the next letter",
       'A',
       'l',
       {0, -40, 28, 0},
       {32, -40, 37, 0},
       {32, -60, 37, -20}},
      {"a full stop sits on the line", 'a', '.', {0, -20, 20, 0}, {24, -3, 27, 0}, {24, -20, 27, -17}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t good = Cost(c.c1, &c.first, c.c2, &c.fits);
    uint16_t bad = Cost(c.c1, &c.first, c.c2, &c.fitsNot);
    EXPECT_LT(good, bad);
    EXPECT_LT(good, 1500);
  }
}

TEST_F(PrintGeoContext, TheCellOfBoxedInputJudgesTheLettersSizeAndPlaceInIt) {
  // A cell 40 wide and 50 tall, the baseline (y 0) 7.5 above its bottom; the cell's segment has no
  // strokes and no stroke extent, as the boxed input makes it.
  Seg cell(0, -42.5, 40, 7.5, 1, 0);
  struct Case {
    const char* name;
    unsigned char fits, fitsNot;
    Seg ink;
  } cases[] = {
      {"ink three quarters of the cell tall is a capital", 'A', 'a', {6, -37, 34, 0}},
      {"ink on the baseline half that tall is a small letter", 'a', 'A', {10, -19, 30, 0}},
      {"a tall narrow stroke is an l, not a full stop", 'l', '.', {18, -37, 23, 0}},
      {"a small mark on the baseline is a full stop, not an l", '.', 'l', {18, -3, 21, 0}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(Cost(c.fits, &c.ink, kGeoCellChar, &cell), Cost(c.fitsNot, &c.ink, kGeoCellChar, &cell));
  }
}

TEST_F(PrintGeoContext, TheCacheHoldsOneSegmentPair) {
  Seg a(0, -20, 20, 0);
  Seg g(25, -20, 45, 20);
  Seg l(25, -40, 30, 0);
  uint16_t first = Cost('a', &a, 'g', &g);
  long hits = gGeoCacheHits;
  long misses = gGeoCacheMisses;
  EXPECT_EQ(gGeoCacheCount, 1);
  EXPECT_EQ(gGeoCacheSeg1, &a.seg);
  // A hit.
  EXPECT_EQ(GeoContextPenalty('a', &a.seg, 'g', &g.seg, 0), first);
  EXPECT_EQ(gGeoCacheHits, hits + 1);
  EXPECT_EQ(gGeoCacheCount, 1);
  // Another pair of characters of the same segments is added.
  uint16_t other = GeoContextPenalty('o', &a.seg, 'q', &g.seg, 0);
  EXPECT_EQ(gGeoCacheCount, 2);
  EXPECT_EQ(gGeoCacheMisses, misses + 1);
  // Another segment pair drops the entries.
  GeoContextPenalty('a', &a.seg, 'l', &l.seg, 0);
  EXPECT_EQ(gGeoCacheCount, 1);
  EXPECT_EQ(gGeoCacheSeg2, &l.seg);
  EXPECT_EQ(GeoContextPenalty('a', &a.seg, 'g', &g.seg, 0), first);
  EXPECT_EQ(gGeoCacheHits, hits + 1);
  EXPECT_EQ(GeoContextPenalty('o', &a.seg, 'q', &g.seg, 0), other);
  // Clearing empties it.
  GeoContextClearCache();
  EXPECT_EQ(gGeoCacheCount, 0);
  EXPECT_EQ(GeoContextPenalty('a', &a.seg, 'g', &g.seg, 0), first);
  EXPECT_EQ(gGeoCacheHits, hits + 1);
  EXPECT_GE(gGeoCacheHighWater, 2);
  // The cache stops growing at 100 entries and still answers.
  for (unsigned c = 'a'; c <= 'z'; ++c)
    for (unsigned d = 'a'; d <= 'e'; ++d)
      GeoContextPenalty(static_cast<unsigned char>(c), &a.seg, static_cast<unsigned char>(d), &g.seg, 0);
  EXPECT_EQ(gGeoCacheCount, kGeoCacheSize);
  EXPECT_EQ(gGeoCacheHighWater, kGeoCacheSize);
}

TEST_F(PrintGeoContext, AfterAWordBreakTheWiderGapIsExpected) {
  Seg a(0, -20, 20, 0);
  Seg nearB(24, -40, 44, 0);
  Seg farB(44, -40, 64, 0);
  EXPECT_LT(Cost('a', &a, 'b', &farB, 1), Cost('a', &a, 'b', &farB, 0));
  EXPECT_LT(Cost('a', &a, 'b', &nearB, 0), Cost('a', &a, 'b', &nearB, 1));
}

// The same characters of the same segments cost differently on the two sides of a word break, so an
// answer cached on one side is never handed out for the other.
TEST_F(PrintGeoContext, TheCacheKeepsAnswersAcrossAWordBreakApart) {
  Seg a(0, -20, 20, 0);
  Seg b(44, -40, 64, 0);
  const uint16_t within = Cost('a', &a, 'b', &b, 0);
  const uint16_t across = Cost('a', &a, 'b', &b, 1);
  ASSERT_NE(within, across);
  GeoContextClearCache();
  EXPECT_EQ(GeoContextPenalty('a', &a.seg, 'b', &b.seg, 0), within);
  EXPECT_EQ(GeoContextPenalty('a', &a.seg, 'b', &b.seg, 1), across);
  EXPECT_EQ(GeoContextPenalty('a', &a.seg, 'b', &b.seg, 0), within);
  const long hits = gGeoCacheHits;
  EXPECT_EQ(GeoContextPenalty('a', &a.seg, 'b', &b.seg, 0), within);
  EXPECT_EQ(gGeoCacheHits, hits + 1);
}

TEST_F(PrintGeoContext, QuiescingTheEngineReleasesTheCache) {
  Seg a(0, -20, 20, 0);
  Seg g(25, -20, 45, 20);
  EXPECT_GT(Cost('a', &a, 'g', &g), 0);
  ASSERT_NE(gGeoCacheScore, nullptr);
  TessalyQuiesce();
  EXPECT_EQ(gGeoCacheScore, nullptr);
  EXPECT_EQ(gGeoBox1, nullptr);
  EXPECT_EQ(gGeoCacheCount, 0);
}

TEST_F(PrintGeoContext, LargeResidualsSaturate) {
  Seg a(0, -20, 20, 0, 1, 20000);
  Seg g(25, -20, 45, 20);
  EXPECT_EQ(Cost('a', &a, 'g', &g), kGeoImpossible);
}

TEST_F(PrintGeoContext, ANearPerfectFitCostsAlmostNothing) {
  // Boxes equal to the template of "a" after "a", each value moved by a few raw units: the rounded
  // form stays at or near zero and never turns into a large cost.
  auto P = [](long k) { return TesCI->char_measures[k][static_cast<unsigned char>('a')]; };
  Fixed s = FixedMultiply(kOne / 2, P(4) + P(3));
  Fixed top = P(0) + P(1);
  Fixed m = (P(0) + top + P(0) + top) / 4;
  Fixed h = (P(2) + 2 * s - P(2)) / 4;
  const GeoBox exact1 = {P(2), P(5), P(0) - m, top - m, -(P(2) + h), -h};
  const GeoBox exact2 = {P(2), P(5), P(0) - m, top - m, s - h, P(2) + s - h};
  GeoCacheAllocate();
  std::mt19937 rng(7);
  int worst = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    GeoBox b[2] = {exact1, exact2};
    for (GeoBox& box : b)
      for (Fixed* v : {&box.width, &box.extent, &box.lower, &box.upper, &box.left, &box.right})
        *v += static_cast<Fixed>(rng() % 41) - 20;
    *gGeoBox1 = b[0];
    *gGeoBox2 = b[1];
    GeoContextClearCache();
    worst = std::max(worst, static_cast<int>(GeoContextAux2('a', 'a', 1, 1, 0, 0)));
  }
  EXPECT_LE(worst, 2);
}

// The same fit in floating point.
double Measure(long k, unsigned char c) {
  return TesCI->char_measures[k][c] / 65536.0;
}

double ModelCost(unsigned char c1, const TesSegment* s1, unsigned char c2, const TesSegment* s2,
                 long afterWord) {
  bool noPrev = c1 == 0;
  long n1 = s1 != nullptr ? (s1->strokes ? s1->strokes->count : 1) : 0;
  long n2 = s2->strokes ? s2->strokes->count : 1;
  if (noPrev) {
    s1 = s2;
    n1 = n2;
    c1 = c2;
  }
  long mode = afterWord ? 2 : (noPrev || c1 == 31 || c2 == 31) ? 1 : 0;
  auto raw = [](const TesSegment* s, double* v) {
    const FRect& b = s->bounds;
    v[0] = (b.right - b.left) / 64 / 65536.0;
    v[1] = s->min_extent / 64 / 65536.0;
    v[2] = -b.bottom / 64 / 65536.0;
    v[3] = -b.top / 64 / 65536.0;
    v[4] = b.left / 64 / 65536.0;
    v[5] = b.right / 64 / 65536.0;
  };
  double b1[6], b2[6];
  raw(s1, b1);
  raw(s2, b2);
  double vm = (b1[2] + b1[3] + b2[2] + b2[3]) / 4, hm = (b1[4] + b1[5] + b2[4] + b2[5]) / 4;
  for (double* b : {b1, b2}) {
    b[2] -= vm;
    b[3] -= vm;
    b[4] -= hm;
    b[5] -= hm;
  }
  double L = 0;
  for (double* b : {b1, b2})
    L += std::fabs(b[2]) + std::fabs(b[3]) + std::fabs(b[4]) + std::fabs(b[5]);
  if (L > 0)
    for (double* b : {b1, b2})
      for (int i = 0; i < 6; ++i)
        b[i] *= 16 / L;
  auto P = [](long k, unsigned char c) { return Measure(k, c); };
  double s = noPrev      ? -P(2, c1)
             : mode == 2 ? 0.5 * (P(4, c1) + P(3, c2)) + 0.375 * (P(2, c1) + P(2, c2))
             : mode == 1 ? -0.5 * (P(2, c1) + P(2, c2))
                         : 0.5 * (P(4, c1) + P(3, c2));
  double m = (2 * P(0, c1) + P(1, c1) + 2 * P(0, c2) + P(1, c2)) / 4;
  double h = (P(2, c2) + 2 * s - P(2, c1)) / 4;
  double t[8] = {P(0, c1) - m, P(0, c1) + P(1, c1) - m, -(P(2, c1) + h), -h,
                 P(0, c2) - m, P(0, c2) + P(1, c2) - m, s - h,           P(2, c2) + s - h};
  double bx[8] = {b1[2], b1[3], b1[4], b1[5], b2[2], b2[3], b2[4], b2[5]};
  double S = 0, D = 0;
  for (int i = 0; i < 8; ++i) {
    S += t[i] * t[i];
    D += t[i] * bx[i];
  }
  double f = S < D ? S / D : 1;
  double wv = std::fmin(std::fmin(P(7, c1), P(7, c2)), std::fmin(P(8, c1), P(8, c2)));
  double ww = std::fmin(P(9, c1), P(9, c2));
  double r[9] = {};
  r[0] = (f * b1[2] - t[0]) * wv;
  r[1] = (f * b2[2] - t[4]) * wv;
  r[2] = (f * b1[3] - t[1]) * wv;
  r[3] = (f * b2[3] - t[5]) * wv;
  r[4] = (f * b1[0] - P(2, c1)) * ww;
  r[5] = (f * b2[0] - P(2, c2)) * ww;
  r[7] = (f * b1[1] - (n1 == 1 ? P(5, c1) : P(6, c1))) * (n1 == 1 ? P(12, c1) : P(13, c1));
  r[8] = (f * b2[1] - (n2 == 1 ? P(5, c2) : P(6, c2))) * (n2 == 1 ? P(12, c2) : P(13, c2));
  if (mode == 0) {
    double g = f * (b2[4] - b1[5]);
    double a = (g - P(4, c1)) * P(11, c1), b = (g - P(3, c2)) * P(10, c2);
    if (a * b > 0) r[6] = std::fabs(a) < std::fabs(b) ? a : b;
  }
  if (noPrev) r[1] = r[3] = r[5] = r[8] = 0;
  double q = 0;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j)
      q += r[i] * (kGeoWeights[i][j] / 65536.0) * r[j];
  if (c1 == 31 || c2 == 31) q *= 4;
  return std::fmin(std::fmax(q * 20, 0), 32766);
}

TEST_F(PrintGeoContext, FixedPointCostsFollowAFloatingPointModelOfTheFit) {
  std::mt19937 rng(1217);
  std::uniform_real_distribution<double> at(-60, 60), size(3, 50);
  const unsigned char codes[] = {'a', 'g', 'l', 'A', '1', '.', 'o', 'b', 'x', kGeoCellChar};
  int compared = 0;
  for (int trial = 0; trial < 600; ++trial) {
    double l1 = at(rng), t1 = at(rng), l2 = l1 + size(rng) + at(rng) / 4, t2 = t1 + at(rng) / 2;
    Seg s1(l1, t1, l1 + size(rng), t1 + size(rng), 1 + static_cast<int>(rng() % 3));
    Seg s2(l2, t2, l2 + size(rng), t2 + size(rng), 1 + static_cast<int>(rng() % 3));
    unsigned char c1 = codes[rng() % 10], c2 = codes[rng() % 10];
    if (rng() % 5 == 0) c1 = 0;
    if (c2 == 0) continue;
    long afterWord = rng() % 4 == 0 ? 1 : 0;
    double expected = ModelCost(c1, c1 != 0 ? &s1.seg : nullptr, c2, &s2.seg, afterWord);
    uint16_t got = Cost(c1, c1 != 0 ? &s1 : nullptr, c2, &s2, afterWord);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " c1 " << int{c1} << " c2 " << int{c2});
    // The cost saturates once the integer parts of q + 1 and the scale + 1 reach 32767.
    if (expected >= 31000) {
      EXPECT_GE(got, 30000);
    } else {
      EXPECT_NEAR(got, expected, 3 + expected * 0.01);
    }
    ++compared;
  }
  EXPECT_GT(compared, 500);
}

// Boxes are normalised for size before they are compared: an "o" followed by an "r" costs the same
// written small (a pair of letters whose centred edges sum to less than 64 units, as print of 1/6 inch
// gives at 72 units an inch) as written large.
TEST_F(PrintGeoContext, APairOfBoxesCostsTheSameWrittenSmallOrLarge) {
  const double sizes[] = {0.25, 0.5, 1, 2, 8};
  uint16_t costs[5];
  for (size_t i = 0; i < 5; ++i) {
    const double k = sizes[i];
    Seg o(42.6 * k, 88 * k, 55.0 * k, 100 * k);
    Seg r(61.9 * k, 88 * k, 69.1 * k, 100 * k, 2);
    costs[i] = Cost('o', &o, 'r', &r);
    SCOPED_TRACE(testing::Message() << "size " << k);
    EXPECT_LT(costs[i], 1000);
  }
  for (size_t i = 1; i < 5; ++i)
    EXPECT_NEAR(costs[i], costs[0], 3 + costs[0] * 0.02) << "size " << sizes[i];
}

}  // namespace
}  // namespace print_geo_context_test
