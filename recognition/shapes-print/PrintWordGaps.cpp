// Word gap tests: the back test, the vertical (new line) test and the statistical gap test, and the
// user's word-spacing setting that shifts the gap test. All arithmetic is 16.16 through the rounding,
// saturating products and quotients, so that a decision is the same on every host.
#include "recognition/shapes-print/PrintWordGaps.h"

#include <algorithm>
#include <cmath>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"

const Fixed kSegGapNominal[kSegGapClasses][2] = {
    {407633, 258867}, {1513881, 686161}, {962723, 538050}, {2281963, 753664},
    {22478, 14136},   {86546, 41117},    {51675, 26175},   {128483, 41549},
};

const Fixed kSegGapRatio[8 + 18] = {
    243793,   173670, 155320,  91750,   252333,   190618, 162942,   104031,  1235353,
    27589345, 407633, 3557294, 1513881, 42157342, 962723, 18551275, 2281963, 88117084,
    22478,    10761,  86546,   140089,  51675,    51203,  128483,   278226,
};

const uint8_t kOther[kSegGapClasses][2] = {{2, 3}, {3, 2}, {0, 1}, {1, 0}, {6, 7}, {7, 6}, {4, 5}, {5, 4}};

Fixed gSegWordSpacing = kFixedOne;
Fixed gSegLogWordSpacing = kFixedOne;  // equal to the spacing: not yet computed
Fixed gSegOnlyThreshold = kMidSegOnlyThreshold;
Fixed gSegIntegrated = 58982;
long SegOnly = 0;

namespace {

constexpr Fixed kGapSpacingHighSlope = 94208;  // 1.4375
constexpr Fixed kGapSpacingLowBase = 9830;     // 0.15
constexpr Fixed kGapSpacingLowSlope = 55706;   // 0.85
constexpr Fixed kGapIntegratedOn = 58982;      // 0.9
constexpr Fixed kGapIntegratedOff = 32768;     // 0.5
constexpr Fixed kGapSizeNominal = 1235353;     // 18.85
constexpr Fixed kGapFifth = 13107;             // 0.2
constexpr Fixed kGapBiasEdge = kFixedOne;      // the bias of g1 and g1 / m
constexpr Fixed kGapBiasCentre = 78643;        // 1.2, the bias of g2 and g2 / m
constexpr Fixed kGapHalf = 32768;
constexpr Fixed kGapFour = 4 * kFixedOne;
constexpr Fixed kGapFive = 5 * kFixedOne;
constexpr Fixed kGapVertA2 = 34406;       // 0.525
constexpr Fixed kGapVertB = 45875;        // 0.7
constexpr Fixed kGapVertB2 = 49152;       // 0.75
constexpr Fixed kGapOneHalf = 98304;      // 1.5
constexpr Fixed kGapGrowMost = 163840;    // 2.5
constexpr Fixed kGapLeftA1 = 29492;       // 0.45
constexpr Fixed kGapLeftA23 = 49152;      // 0.75
constexpr Fixed kGapFarStart = 101580;    // 1.55
constexpr Fixed kGapFarSpan = 62259;      // 0.95
constexpr Fixed kGapLeftB1 = 9831;        // 0.15
constexpr Fixed kGapLeftB23 = 32768;      // 0.5
constexpr Fixed kGapNearEnd = 83558;      // 1.275
constexpr Fixed kGapCapShare = 21626;     // 0.33
constexpr Fixed kGapBackStrong = 147456;  // 2.25

Fixed GapClamp(int64_t v) {
  return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The 16.16 square root of a 16.16 value; 0 for a negative one.
Fixed GapSqrt(int64_t v) {
  if (v <= 0) return 0;
  if (v > UINT32_MAX) v = UINT32_MAX;
  return static_cast<Fixed>((static_cast<int64_t>(FractSquareRoot(static_cast<uint32_t>(v))) + 64) >> 7);
}

Fixed GapLog(Fixed spacing) {
  if (spacing <= 0) return 0;
  return static_cast<Fixed>(std::log(static_cast<double>(spacing) / 65536.0) * 65536.0);
}

// Each of the six limits multiplied by f.
void GapScaleLimits(Fixed* limits, long n, Fixed f) {
  for (long i = 0; i < n; ++i)
    limits[i] = FixedMultiply(limits[i], f);
}

bool GapOutside(int64_t d, Fixed below, Fixed above) {
  return d < -static_cast<int64_t>(below) || d > above;
}

// The expected mean (means) or spread of each class from the learned ones, the partner class, the
// companions and the nominal value.
void GapExpected(const Fixed* learned, bool spreads, Fixed z, Fixed* out) {
  const long column = spreads ? 1 : 0;
  for (long c = 0; c < kSegGapClasses; ++c) {
    const long p = c ^ 1;
    const Fixed ratio = kSegGapRatio[2 * (c >> 1) + column];
    const Fixed partner = (c & 1) != 0 ? FixedMultiply(learned[p], ratio) : FixedDivide(learned[p], ratio);
    const Fixed nominal = kSegGapNominal[c][column];
    int64_t sum = static_cast<int64_t>(learned[c]) + partner + FixedMultiply(nominal, z);
    for (uint8_t o : kOther[c])
      sum += FixedMultiplyDivide(learned[o], nominal, kSegGapNominal[o][column]);
    const Fixed e = FixedMultiply(kGapFifth, GapClamp(sum));
    out[c] = std::clamp(e, nominal / 4, GapClamp(4 * static_cast<int64_t>(nominal)));
  }
}

// One measure's vote: 0 at or below the letter mean, 1.0 at or above the word mean, else the logistic
// of the log likelihood ratio shifted by the spacing and the bias.
Fixed GapVote(Fixed x, Fixed ea, Fixed da, Fixed eb, Fixed db, Fixed bias) {
  if (x <= ea) return 0;
  if (x >= eb) return kFixedOne;
  const Fixed ta = FixedDivide(GapClamp(static_cast<int64_t>(x) - ea), da);
  const Fixed tb = FixedDivide(GapClamp(static_cast<int64_t>(x) - eb), db);
  const int64_t arg =
      static_cast<int64_t>(FixedMultiply(ta, ta) / 2) - FixedMultiply(tb, tb) / 2 - gSegLogWordSpacing - bias;
  return static_cast<Fixed>(ArSigmoid(GapClamp(arg)));
}

}  // namespace

void SegmentSetWordSpacing(long s) {
  s = std::clamp<long>(s, 0, 9);
  Fixed spacing = kFixedOne;
  Fixed threshold = kMidSegOnlyThreshold;
  if (s > 5) {
    const Fixed t = static_cast<Fixed>(((s - 5) << 16) / 4);
    spacing = kFixedOne + FixedMultiply(kGapSpacingHighSlope, t);
    threshold = kMidSegOnlyThreshold + FixedMultiply(t, kMaxSegOnlyThreshold - kMidSegOnlyThreshold);
  } else if (s < 5) {
    const Fixed t = static_cast<Fixed>((s << 16) / 5);
    spacing = kGapSpacingLowBase + FixedMultiply(kGapSpacingLowSlope, t);
    threshold = kMinSegOnlyThreshold + FixedMultiply(t, kMidSegOnlyThreshold - kMinSegOnlyThreshold);
  }
  gSegWordSpacing = spacing;
  gSegOnlyThreshold = threshold;
  gSegLogWordSpacing = GapLog(spacing);
}

void SegmentIntegrated(long on) {
  gSegIntegrated = on != 0 ? kGapIntegratedOn : kGapIntegratedOff;
}

long SegmentWordBack(const SegWordInk* ink, const SegWordRef* ref, int size, int, const int* stats,
                     int* prob) {
  const TesCIBlock* ci = SegmentTuning();
  const Fixed m = stats[0];
  const int64_t largest = std::max(
      {static_cast<int64_t>(ink->height), static_cast<int64_t>(ref->height), static_cast<int64_t>(size)});
  const Fixed r = FixedDivide(GapClamp((largest + size) / 2), m);
  Fixed f = kFixedOne;
  if (r < kGapHalf)
    f = FixedDivide(r, kGapHalf);
  else if (r > 2 * kFixedOne)
    f = r - kFixedOne;
  const Fixed reach = std::max(ci->word_back_min, FixedMultiply(ci->word_back_ratio, m));
  const Fixed threshold = FixedMultiply(GapClamp((static_cast<int64_t>(f) + GapSqrt(r)) / 2), reach);
  const bool fires = static_cast<int64_t>(ref->left) - ink->right > threshold;
  *prob = fires ? kFixedOne : 0;
  return fires ? 1 : 0;
}

long SegmentWordVert(const SegWordInk* ink, const SegWordRef* ref, int size, int u, const int* stats,
                     int* prob) {
  const TesCIBlock* ci = SegmentTuning();
  const Fixed minSize = ci->min_stroke_size;
  const Fixed m = stats[0];
  // 1. Sizes.
  const Fixed hmin = std::min(ink->height, ref->height);
  const int64_t largest = std::max(
      {static_cast<int64_t>(size), static_cast<int64_t>(ref->height), static_cast<int64_t>(ink->height)});
  const Fixed h2 = GapClamp((largest + size) / 2);
  const Fixed r = FixedDivide(h2, m);
  const Fixed e = r <= kFixedOne ? GapSqrt(r) : r;
  // 2. Limits: A above, B below.
  const Fixed half = FixedMultiply(kGapHalf, u);
  Fixed limits[6] = {
      FixedMultiply(e, std::max(half, kGapFour)),
      FixedMultiply(e, std::max(FixedMultiply(kGapVertA2, u), kGapFour)),
      FixedMultiply(e, std::max(half, kGapFour)),
      FixedMultiply(e, std::max(FixedMultiply(kGapVertB, u), kGapFive)),
      FixedMultiply(e, std::max(FixedMultiply(kGapVertB2, u), kGapFive)),
      FixedMultiply(e, std::max(FixedMultiply(kGapVertB, u), kGapFive)),
  };
  Fixed* a = limits;
  Fixed* b = limits + 3;
  // 3. Small ink lets the limits grow.
  const Fixed s = FixedMultiply(GapSqrt(FixedDivide(h2, m)), m);
  const Fixed lim = std::max(FixedMultiply(kGapOneHalf, minSize), s / 2);
  Fixed k = kFixedOne;
  if (lim > hmin) {
    if (hmin <= minSize)
      k = kGapGrowMost;
    else
      k = kFixedOne + FixedMultiply(kGapOneHalf, FixedDivide(lim - hmin, lim - minSize));
  }
  GapScaleLimits(b, 3, k);
  if (ref->mode == 1) GapScaleLimits(a, 3, k);
  // 4. Tall ink.
  bool ok = true;
  if (ref->line_bottom >= ink->bottom) ok = (static_cast<int64_t>(lim) + minSize) / 2 < ink->height;
  // 5. Ink well left of the word's end narrows the limits.
  const int64_t right = ref->right;
  if (ok && ink->mid_x < right - s) {
    Fixed t = FixedDivide(GapClamp(right - s - ink->mid_x), s / 2);
    if (ink->mid_x <= right - FixedMultiply(kGapOneHalf, s)) t = kFixedOne;
    t = std::min(t, kFixedOne);
    a[0] = FixedMultiply(a[0], kFixedOne - FixedMultiply(kGapLeftA1, t));
    a[1] = FixedMultiply(a[1], kFixedOne - FixedMultiply(kGapLeftA23, t));
    a[2] = FixedMultiply(a[2], kFixedOne - FixedMultiply(kGapLeftA23, t));
  }
  const Fixed farStart = FixedMultiply(kGapFarStart, s);
  if (ok && ink->mid_x < right - farStart) {
    Fixed t = FixedDivide(GapClamp(right - farStart - ink->mid_x), FixedMultiply(kGapFarSpan, s));
    if (ink->mid_x <= right - FixedMultiply(kGapOneHalf + kFixedOne, s)) t = kFixedOne;
    t = std::min(t, kFixedOne);
    b[0] = FixedMultiply(b[0], kFixedOne - FixedMultiply(kGapLeftB1, t));
    b[1] = FixedMultiply(b[1], kFixedOne - FixedMultiply(kGapLeftB23, t));
    b[2] = FixedMultiply(b[2], kFixedOne - FixedMultiply(kGapLeftB23, t));
  }
  // 6. Ink near the word's end widens them.
  const int64_t v = stats[kSegStatsVertWidth];
  const int64_t nearStart = right - v / 8;
  const int64_t nearEnd =
      std::max(right + stats[2] + 2 * v, static_cast<int64_t>(ref->mid_x) + stats[6] + 2 * v);
  if (ink->mid_x >= nearStart && ink->mid_x <= nearEnd) {
    GapScaleLimits(limits, 6, kGapNearEnd);
  } else if (ink->mid_x >= right - v && ink->mid_x < nearStart) {
    // 7. Ink a little left of the end: more when it touches the word's band.
    const Fixed w = FixedMultiply(kGapCapShare, stats[kSegStatsVertHeight]);
    const bool below = ink->mid_y >= ref->mid_y && w > static_cast<int64_t>(ink->top) - ref->bottom;
    const bool above = ink->mid_y < ref->mid_y && ink->bottom < static_cast<int64_t>(w) + ref->top;
    GapScaleLimits(limits, 6, below || above ? kGapBackStrong : kGapOneHalf);
  }
  // 8. A new line when the middle, the top and the bottom all moved past their limits.
  const int64_t dMid = static_cast<int64_t>(ink->mid_y) - ref->mid_y;
  const int64_t dTop =
      ink->top - (static_cast<int64_t>(ref->top) + 3 * static_cast<int64_t>(ref->line_top)) / 4;
  const int64_t dBottom =
      ink->bottom - (static_cast<int64_t>(ref->bottom) + 3 * static_cast<int64_t>(ref->line_bottom)) / 4;
  const bool fires =
      GapOutside(dMid, b[0], a[0]) && GapOutside(dTop, b[1], a[1]) && GapOutside(dBottom, b[2], a[2]);
  *prob = fires ? kFixedOne : 0;
  return fires ? 1 : 0;
}

long SegmentWordXGap(const SegWordInk* ink, const SegWordRef* ref, int, int, const int* stats, int* prob) {
  // 1. A spacing set directly has its logarithm computed on first use.
  if (gSegLogWordSpacing == gSegWordSpacing) gSegLogWordSpacing = GapLog(gSegWordSpacing);
  // 2. The learned means and spreads; rounding can make the difference below zero, which is no spread.
  const Fixed m = stats[0];
  Fixed means[kSegGapClasses];
  Fixed spreads[kSegGapClasses];
  for (long c = 0; c < kSegGapClasses; ++c) {
    means[c] = stats[2 + 2 * c];
    spreads[c] = GapSqrt(static_cast<int64_t>(stats[3 + 2 * c]) - FixedMultiply(means[c], means[c]));
  }
  // 3, 4. Expected values.
  const Fixed z = (GapSqrt(FixedDivide(m, kGapSizeNominal)) + kFixedOne) / 2;
  Fixed expected[kSegGapClasses];
  Fixed deviation[kSegGapClasses];
  GapExpected(means, false, z, expected);
  GapExpected(spreads, true, z, deviation);
  // 5. The four votes.
  const Fixed g1 = GapClamp(static_cast<int64_t>(ink->left) - ref->right);
  const Fixed g2 = GapClamp(static_cast<int64_t>(ink->mid_x) - ref->mid_x);
  const Fixed x[4] = {g1, g2, FixedDivide(g1, m), FixedDivide(g2, m)};
  int64_t sum = 0;
  for (long j = 0; j < 4; ++j) {
    const long letter = 2 * j;
    const long word = letter + 1;
    sum += GapVote(x[j], expected[letter], deviation[letter], expected[word], deviation[word],
                   (j & 1) != 0 ? kGapBiasCentre : kGapBiasEdge);
  }
  // 6. The probability against the threshold of the mode.
  const Fixed p = static_cast<Fixed>(sum >> 2);
  *prob = p;
  return p > (SegOnly != 0 ? gSegOnlyThreshold : gSegIntegrated) ? 1 : 0;
}

long SegmentWordBkVt(const SegWordInk* ink, const SegWordRef* ref, int size, int u, const int* stats,
                     int* prob) {
  if (SegmentWordBack(ink, ref, size, u, stats, prob) != 0) return 2;
  if (SegmentWordVert(ink, ref, size, u, stats, prob) != 0) return 3;
  return 0;
}

long SegmentWord(const SegWordInk* ink, const SegWordRef* ref, int size, int u, const int* stats, int* prob) {
  const long d = SegmentWordBkVt(ink, ref, size, u, stats, prob);
  if (d != 0) return d;
  return SegmentWordXGap(ink, ref, size, u, stats, prob);
}
