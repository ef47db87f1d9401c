// The geometric context penalty and its cache. All arithmetic is 16.16 fixed point; sums of products
// saturate like the products themselves, so large residuals end at the impossible cost rather than
// wrapping round.
#include "recognition/shapes-print/PrintGeoContext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintStrokes.h"

// Rates how badly the boxes of two segments fit the geometry expected of two characters; 0 is a
// perfect fit. GeoContextPenalty filters the arguments and searches a cache kept for one pair of
// segments. On a miss GeoContextAux1 centres and scales the boxes into gGeoBox1 and gGeoBox2,
// unless they still hold this pair, and GeoContextAux2 compares them with a template from TesCI's
// measures. Aux2 relies on that order: it reads the boxes left behind and stores its score in the
// slot whose characters the penalty function wrote.
const Fixed kGeoWeights[kGeoFeatures][kGeoFeatures] = {
    {541982, 428146, 369360, 415236, -66453, -55967, -79953, 52887, -4128},
    {428146, 547225, 406847, 370081, -59965, -73465, -92995, -1638, 50987},
    {369360, 406847, 517341, 426246, 63373, 52559, 82444, -45416, 6356},
    {415236, 370081, 426246, 518651, 42598, 57475, 63176, 3866, -48496},
    {-66453, -59965, 63373, 42598, 186712, 90963, 178323, -37486, 11010},
    {-55967, -73465, 52559, 57475, 90963, 191496, 171769, 7536, -38928},
    {-79953, -92995, 82444, 63176, 178323, 171769, 327548, 6291, 11206},
    {52887, -1638, -45416, 3866, -37486, 7536, 6291, 112525, -5832},
    {-4128, 50987, 6356, -48496, 11010, -38928, 11206, -5832, 117571},
};

unsigned char* gGeoCacheChar1 = nullptr;
unsigned char* gGeoCacheChar2 = nullptr;
uint16_t* gGeoCacheScore = nullptr;
// Slots below the count are complete; the slot at the count may hold characters still without a
// score.
long gGeoCacheCount = 0;
// Segments are compared by address, not content, so the cache has to be cleared when a segment
// changes or its address is used again.
TesSegment* gGeoCacheSeg1 = nullptr;
TesSegment* gGeoCacheSeg2 = nullptr;
bool gGeoCacheAfterWord = false;
long gGeoCacheHits = 0;
long gGeoCacheMisses = 0;
long gGeoCacheHighWater = 0;
GeoBox* gGeoBox1 = nullptr;
GeoBox* gGeoBox2 = nullptr;

namespace {

Fixed GeoClamp(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(v);
}

Fixed GeoAdd(Fixed a, Fixed b) {
  return GeoClamp(static_cast<int64_t>(a) + b);
}

Fixed GeoSub(Fixed a, Fixed b) {
  return GeoClamp(static_cast<int64_t>(a) - b);
}

Fixed GeoMin(Fixed a, Fixed b) {
  return a < b ? a : b;
}

// Measure table k's entry for code c.
Fixed GeoMeasure(long k, unsigned char c) {
  return TesCI->char_measures[k][c];
}

long GeoStrokeCount(const TesSegment* seg) {
  // No segment counts as 0 strokes, a segment without a stroke list as 1.
  if (seg == nullptr) return 0;
  return seg->strokes != nullptr ? seg->strokes->count : 1;
}

bool GeoLegal(unsigned char c) {
  return TesCI->legal_use != nullptr && TesCharSetHas(TesCI->legal_use, c);
}

// The six raw values of a box, each / 64.
void GeoRawBox(const FRect* box, int extent, GeoBox* out) {
  out->width = GeoSub(box->right, box->left) / 64;
  out->extent = extent / 64;
  // y grows downwards, so the sign is turned to give the upper edge the larger value.
  out->lower = GeoSub(0, box->bottom) / 64;
  out->upper = GeoSub(0, box->top) / 64;
  out->left = box->left / 64;
  out->right = box->right / 64;
}

void GeoScaleBox(GeoBox* b, Fixed k) {
  Fixed* values[] = {&b->width, &b->extent, &b->lower, &b->upper, &b->left, &b->right};
  for (Fixed* v : values)
    *v = FixedMultiply(*v, k);
}

}  // namespace

void GeoCacheDeallocate() {
  TesFree(gGeoCacheChar1);
  TesFree(gGeoCacheChar2);
  TesFree(gGeoCacheScore);
  TesFree(gGeoBox1);
  TesFree(gGeoBox2);
  // The null pointers make the next penalty call allocate again.
  gGeoCacheChar1 = nullptr;
  gGeoCacheChar2 = nullptr;
  gGeoCacheScore = nullptr;
  gGeoBox1 = nullptr;
  gGeoBox2 = nullptr;
  gGeoCacheCount = 0;
  gGeoCacheSeg1 = nullptr;
  gGeoCacheSeg2 = nullptr;
}

void GeoCacheAllocate() {
  // Frees what was already allocated if a later allocation throws. The five blocks thus exist
  // together or not at all, which the null tests on a single pointer rely on.
  struct Releaser {
    bool done = false;
    ~Releaser() {
      if (!done) GeoCacheDeallocate();
    }
  } releaser;
  // The old pointers are overwritten without being freed, so this may run only while no blocks are
  // held.
  gGeoCacheChar1 = static_cast<unsigned char*>(TesAllocate(kGeoCacheSize));
  gGeoCacheChar2 = static_cast<unsigned char*>(TesAllocate(kGeoCacheSize));
  gGeoCacheScore = static_cast<uint16_t*>(TesAllocate(kGeoCacheSize * sizeof(uint16_t)));
  gGeoBox1 = static_cast<GeoBox*>(TesAllocate(sizeof(GeoBox)));
  gGeoBox2 = static_cast<GeoBox*>(TesAllocate(sizeof(GeoBox)));
  *gGeoBox1 = GeoBox{};
  *gGeoBox2 = GeoBox{};
  gGeoCacheCount = 0;
  gGeoCacheSeg1 = nullptr;
  gGeoCacheSeg2 = nullptr;
  releaser.done = true;
}

void GeoCQuiesence() {
  GeoCacheDeallocate();
}

void GeoContextClearCache() {
  gGeoCacheCount = 0;
  gGeoCacheSeg1 = nullptr;
  gGeoCacheSeg2 = nullptr;
}

uint16_t GeoContextPenalty(unsigned char c1, TesSegment* seg1, unsigned char c2, TesSegment* seg2,
                           long afterWord) {
  if (c2 == 0 || TesCI == nullptr || TesCI->geo_scale == 0) return 0;
  if (gGeoCacheScore == nullptr) GeoCacheAllocate();
  bool normalised = false;
  // The answers of a pair hold for one side of a word break only: the break changes the expected gap.
  const bool afterBreak = afterWord != 0;
  if (gGeoCacheCount > 0 && gGeoCacheSeg1 == seg1 && gGeoCacheSeg2 == seg2 &&
      gGeoCacheAfterWord == afterBreak) {
    for (long i = 0; i < gGeoCacheCount; ++i) {
      if (gGeoCacheChar1[i] == c1 && gGeoCacheChar2[i] == c2) {
        ++gGeoCacheHits;
        return gGeoCacheScore[i];
      }
    }
    // A count above 0 means a score was already made for these segments, so their normalised boxes
    // are used again.
    normalised = true;
  } else {
    gGeoCacheCount = 0;
    gGeoCacheSeg1 = seg1;
    gGeoCacheSeg2 = seg2;
    gGeoCacheAfterWord = afterBreak;
  }
  if (gGeoCacheCount < kGeoCacheSize) {
    // Noted before c1 is replaced below, so a pair without a previous character is found again
    // under c1 = 0. Only GeoContextAux2 raises the count; a pair refused below leaves the slot
    // free.
    gGeoCacheChar1[gGeoCacheCount] = c1;
    gGeoCacheChar2[gGeoCacheCount] = c2;
  }
  if (seg2 == nullptr || (seg1 == nullptr && c1 != 0)) return 0;
  long s1 = GeoStrokeCount(seg1);
  long s2 = GeoStrokeCount(seg2);
  // kGeoCellChar is accepted without strokes and without being in the legal set.
  if (s1 == 0 && c1 != 0 && c1 != kGeoCellChar) return 0;
  if (s2 == 0 && c2 != kGeoCellChar) return 0;
  if (c1 != 0 && c1 != kGeoCellChar && !GeoLegal(c1)) return 0;
  if (c2 != kGeoCellChar && !GeoLegal(c2)) return 0;
  const bool noPrevious = c1 == 0;
  if (noPrevious) {
    // Without a previous character c2 is paired with itself, and GeoContextAux2 drops the second
    // set of residuals.
    seg1 = seg2;
    s1 = s2;
    c1 = c2;
  }
  long mode = 0;
  // The mode picks the expected shift, and only mode 0 judges the gap. A word break takes
  // precedence over the other cases.
  if (afterWord != 0)
    mode = 2;
  else if (noPrevious || c1 == kGeoCellChar || c2 == kGeoCellChar)
    mode = 1;
  if (!normalised) GeoContextAux1(&seg1->bounds, &seg2->bounds, seg1->min_extent, seg2->min_extent);
  return GeoContextAux2(c1, c2, s1, s2, noPrevious ? 1 : 0, mode);
}

void GeoContextAux1(const FRect* box1, const FRect* box2, int extent1, int extent2) {
  if (gGeoBox1 == nullptr) GeoCacheAllocate();
  GeoBox* b1 = gGeoBox1;
  GeoBox* b2 = gGeoBox2;
  GeoRawBox(box1, extent1, b1);
  GeoRawBox(box2, extent2, b2);
  auto vmean = static_cast<Fixed>((static_cast<int64_t>(b1->lower) + b1->upper + b2->lower + b2->upper) / 4);
  auto hmean = static_cast<Fixed>((static_cast<int64_t>(b1->left) + b1->right + b2->left + b2->right) / 4);
  for (GeoBox* b : {b1, b2}) {
    b->lower = GeoSub(b->lower, vmean);
    b->upper = GeoSub(b->upper, vmean);
    b->left = GeoSub(b->left, hmean);
    b->right = GeoSub(b->right, hmean);
  }
  int64_t sum = 0;
  for (const GeoBox* b : {b1, b2})
    sum += std::llabs(b->lower) + std::llabs(b->upper) + std::llabs(b->left) + std::llabs(b->right);
  // Every pair is brought to the same size, however small the writing: only a pair without extent (the
  // sum 0, nothing to divide by) keeps its values.
  Fixed total = GeoClamp(sum);
  if (total <= 0) return;
  // Brings the eight edge distances to a sum of 16. Two unit squares side by side have distances
  // 0.5 four times and 1, 0, 0, 1, in total 4, so k = 4. Width and extent are scaled too but not
  // summed.
  Fixed k = GeoClamp(2 * static_cast<int64_t>(FixedDivide(8 * kFixedOne, total)));
  GeoScaleBox(b1, k);
  GeoScaleBox(b2, k);
}

uint16_t GeoContextAux2(unsigned char c1, unsigned char c2, long strokes1, long strokes2, long noPrevious,
                        long mode) {
  if (gGeoBox1 == nullptr) GeoCacheAllocate();
  const Fixed half = kFixedOne / 2;
  const Fixed threeEighths = 3 * kFixedOne / 8;
  auto P = [](long k, unsigned char c) { return GeoMeasure(k, c); };
  // The expected shift of c2's left edge after c1's right edge.
  Fixed s;
  // Measured from c1's right edge. Without a previous character the second box lies exactly on the
  // first. Mode 1 lays the centres together: widths 2 and 4 give s = -3, so -2 to 0 and -3 to 1
  // share the centre -1. Mode 2 adds three quarters of the mean width to the usual gap.
  if (noPrevious != 0)
    s = -P(2, c1);
  else if (mode == 2)
    s = GeoAdd(FixedMultiply(half, GeoAdd(P(4, c1), P(3, c2))),
               FixedMultiply(threeEighths, GeoAdd(P(2, c1), P(2, c2))));
  else if (mode == 1)
    s = -FixedMultiply(half, GeoAdd(P(2, c1), P(2, c2)));
  else
    s = FixedMultiply(half, GeoAdd(P(4, c1), P(3, c2)));
  // The template, centred like the boxes.
  const Fixed top1 = GeoAdd(P(0, c1), P(1, c1));
  const Fixed top2 = GeoAdd(P(0, c2), P(1, c2));
  const auto m = static_cast<Fixed>((static_cast<int64_t>(P(0, c1)) + top1 + P(0, c2) + top2) / 4);
  // h is the mean of the four side edges with c1's right edge at 0. Widths 2 and 4 with s = 1 put
  // them at -2, 0, 1 and 5, so h = 1 and they become -3, -1, 0 and 4.
  const auto h =
      static_cast<Fixed>((static_cast<int64_t>(P(2, c2)) + 2 * static_cast<int64_t>(s) - P(2, c1)) / 4);
  const Fixed t[8] = {
      GeoSub(P(0, c1), m), GeoSub(top1, m), GeoSub(0, GeoAdd(P(2, c1), h)), GeoSub(0, h), GeoSub(P(0, c2), m),
      GeoSub(top2, m),     GeoSub(s, h),    GeoSub(GeoAdd(P(2, c2), s), h),
  };
  const GeoBox* b1 = gGeoBox1;
  const GeoBox* b2 = gGeoBox2;
  const Fixed box[8] = {b1->lower, b1->upper, b1->left, b1->right, b2->lower, b2->upper, b2->left, b2->right};
  // The box scale that best fits the template.
  Fixed sumSquares = 0;
  Fixed dot = 0;
  for (int i = 0; i < 8; ++i) {
    sumSquares = GeoAdd(sumSquares, FixedMultiply(t[i], t[i]));
    dot = GeoAdd(dot, FixedMultiply(t[i], box[i]));
  }
  // f only shrinks: boxes twice the template's size give 0.5, smaller ones keep 1. As the squares
  // sum to 0 or more, the test also keeps the divisor above 0.
  const Fixed f = sumSquares < dot ? FixedDivide(sumSquares, dot) : kFixedOne;
  // The residuals.
  Fixed r[kGeoFeatures] = {};
  const Fixed wv = GeoMin(GeoMin(P(7, c1), P(7, c2)), GeoMin(P(8, c1), P(8, c2)));
  r[0] = FixedMultiply(GeoSub(FixedMultiply(f, b1->lower), t[0]), wv);
  r[1] = FixedMultiply(GeoSub(FixedMultiply(f, b2->lower), t[4]), wv);
  r[2] = FixedMultiply(GeoSub(FixedMultiply(f, b1->upper), t[1]), wv);
  r[3] = FixedMultiply(GeoSub(FixedMultiply(f, b2->upper), t[5]), wv);
  const Fixed ww = GeoMin(P(9, c1), P(9, c2));
  r[4] = FixedMultiply(GeoSub(FixedMultiply(f, b1->width), P(2, c1)), ww);
  r[5] = FixedMultiply(GeoSub(FixedMultiply(f, b2->width), P(2, c2)), ww);
  const Fixed e1 = strokes1 == 1 ? P(5, c1) : P(6, c1);
  const Fixed x1 = strokes1 == 1 ? P(12, c1) : P(13, c1);
  const Fixed e2 = strokes2 == 1 ? P(5, c2) : P(6, c2);
  const Fixed x2 = strokes2 == 1 ? P(12, c2) : P(13, c2);
  r[7] = FixedMultiply(GeoSub(FixedMultiply(f, b1->extent), e1), x1);
  r[8] = FixedMultiply(GeoSub(FixedMultiply(f, b2->extent), e2), x2);
  if (mode == 0) {
    const Fixed g = FixedMultiply(f, GeoSub(b2->left, b1->right));
    const Fixed a = FixedMultiply(GeoSub(g, P(4, c1)), P(11, c1));
    const Fixed b = FixedMultiply(GeoSub(g, P(3, c2)), P(10, c2));
    // The gap counts only when it is too wide or too narrow for both characters, and then by the
    // smaller misfit: 0.3 and 0.1 give 0.1, while 0.3 and -0.1 leave 0.
    if ((a > 0 && b > 0) || (a < 0 && b < 0)) r[6] = std::llabs(a) < std::llabs(b) ? a : b;
  }
  if (noPrevious != 0) {
    // Both halves describe the same character here, so its misfit would otherwise count twice.
    r[1] = 0;
    r[3] = 0;
    r[5] = 0;
    r[8] = 0;
  }
  // The quadratic form.
  Fixed q = 0;
  // The rows of the weights follow r: two lower edges, two upper edges, two widths, the gap, two
  // extents.
  for (long i = 0; i < kGeoFeatures; ++i) {
    Fixed row = 0;
    for (long j = 0; j < kGeoFeatures; ++j)
      row = GeoAdd(row, FixedMultiply(kGeoWeights[i][j], r[j]));
    q = GeoAdd(q, FixedMultiply(r[i], row));
  }
  if (c1 == kGeoCellChar || c2 == kGeoCellChar) q = GeoClamp(4 * static_cast<int64_t>(q));
  // A rounding of the form below zero is a perfect fit, not a negative cost.
  uint16_t cost = 0;
  if (q > 0) {
    const Fixed scale = TesCI->geo_scale;
    // Tests the whole parts, each raised by one, so the product below stays within the cost range.
    // The bound is coarse: q = 327 and scale 100 give 328 * 101 = 33128 and the impossible cost,
    // though the product is 32700.
    if ((static_cast<int64_t>(q >> 16) + 1) * ((scale >> 16) + 1) >= 32767)
      cost = kGeoImpossible;
    else
      cost = static_cast<uint16_t>(FixedMultiply(q, scale) >> 16);
  }
  // With the cache full, the score is returned but neither kept nor counted as a miss.
  if (gGeoCacheScore != nullptr && gGeoCacheCount < kGeoCacheSize) {
    gGeoCacheScore[gGeoCacheCount] = cost;
    ++gGeoCacheCount;
    ++gGeoCacheMisses;
    if (gGeoCacheCount > gGeoCacheHighWater) gGeoCacheHighWater = gGeoCacheCount;
  }
  return cost;
}
