// Side extrema. The corner is placed a third of the way from the point farthest from the chord to the
// sharpest point near it; its half of the stretch is chosen by heights and widths, and its strength by
// the curvature of the unfiltered points and the steepness of the stretch.
#include "recognition/cursive-trajectory/SideExtrema.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Stretches less tall than this have no side extremum.
constexpr long kSideMinHeight = 16;
// Keeps a strongly leaning stretch from outweighing the curvature in the score.
constexpr long kSideMaxSteepness = 10;

// Zero on either side gives false, so a straight half never confirms the bend of the whole.
bool SideSignOf(long value, long reference) {
  return (value > 0 && reference > 0) || (value < 0 && reference < 0);
}

bool SideOpposite(long a, long b) {
  return (a < 0 && b > 0) || (a > 0 && b < 0);
}

// The adjustment of the score by the width w of the chosen half against the other half's height.
long SideAdjustment(long w, long otherHeight, long c, long c2) {
  // For an other height of 40, a width of 20 or more costs nothing and 10 or less costs 10. In
  // between, the cost depends on whether the half bends against the whole.
  if (w >= otherHeight / 2) return 0;
  if (w <= (otherHeight + 2) / 4) return -10;
  if (c2 == 0) return -5;
  if ((c >= 1 && c2 < 0) || (c2 > 0 && c < 0)) return 0;
  return -10;
}

// A missing next element counts as a stroke end, like an END mark.
bool SideStrokeEnd(const SPEC_TYPE* e) {
  return e == nullptr || e->mark == END;
}

}  // namespace

// Locates the corner, picks the half it belongs to by heights and widths, then grades it by
// curvature plus lean. The second half is the default; the first is taken when the corner lies
// close in height to i1.
int SideExtr(const int16_t* x, const int16_t* y, long i1, long i2, long slope, const int16_t* x0,
             const int16_t* y0, const int16_t* map, long* k, unsigned long strict) {
  const long im = iMostFarFromChord(x, y, i1, i2);
  const long c0 = CurvMeasure(x, y, i1, i2, im);
  const long ic = iMostCurvedPoint(x, y, (im + i1) / 2, (im + i2) / 2, c0);
  // The sharpest point weighs double: im = 20 and ic = 26 give 24. k is stored before the first
  // return, so callers have it even with kSideNone.
  const long kk = (im + 2 * ic + 1) / 3;
  *k = kk;
  if (std::labs(long{y[i1]} - y[i2]) < kSideMinHeight) return kSideNone;
  const long o1 = map[i1], o2 = map[i2], ok = map[kk];
  // A negative slope is cut to about a quarter: -40 becomes -10.
  const long s = slope >= 0 ? slope : (slope + 2) >> 2;
  const long hA = std::labs(long{y[kk]} - y[i1]);
  const long dA = long{x[kk]} - x[i1] + SlopeShiftDx(static_cast<int16_t>(y[kk] - y[i1]), s);
  const long wA = std::labs(dA);
  const long hB = std::labs(long{y[kk]} - y[i2]);
  const long dB = long{x[i2]} - (long{x[kk]} + SlopeShiftDx(static_cast<int16_t>(y[kk] - y[i2]), s));
  const long wB = std::labs(dB);
  const long c = CurvMeasure(x0, y0, o1, o2, ok);
  const long cA = CurvMeasure(x0, y0, o1, ok, -1);
  const long cB = CurvMeasure(x0, y0, ok, o2, -1);
  const bool consistent = strict != 0 || (SideSignOf(cA, c) && SideSignOf(cB, c));

  bool firstHalf = false;
  int strong = kSideNone, weak = kSideNone;
  bool secondHalf = true;
  // For hA = 40 the first half comes into question from hB = 11, or from 21 if the curvatures
  // disagree, unless its width is negligible.
  if ((hA + 2) / 4 < hB && (consistent || hA / 2 < hB)) {
    const bool narrowFirst = hB <= hA && (wA <= (wB + 4) / 8 || (!consistent && wA <= (wB + 2) / 5));
    if (!narrowFirst) {
      secondHalf = false;
      // A corner near mid-height belongs to neither half. For hB = 40, hA may be at most 10, or 20
      // when the curvatures disagree.
      if (hA > (hB + 2) / 4 && (hB / 2 < hA || consistent)) return kSideNone;
      if (IsTriangledPath(x0, y0, o1, o2, ok) == 0) return kSideNone;
      // Strong if the halves run opposite ways in x or the first is wide: for wB = 30, wA from 45
      // is strong and 23 to 44 only weak.
      if (SideOpposite(dA, dB) || (2 * wA + 1) / 3 >= wB) {
        firstHalf = true;
        strong = kSideFirstStrong;
        weak = kSideFirstWeak;
      } else {
        if (wA + (wA + 1) / 3 < wB) return kSideNone;
        strong = weak = kSideFirstWeak;
      }
    }
  }
  if (secondHalf) {
    if (IsTriangledPath(x0, y0, o1, o2, ok) == 0) return kSideNone;
    if ((dA < 0 && dB > 0) || (2 * wB + 1) / 3 >= wA) {
      strong = kSideSecondStrong;
      weak = kSideSecondWeak;
    } else {
      if (wB + (wB + 1) / 3 < wA) return kSideNone;
      strong = weak = kSideSecondWeak;
    }
  }

  long v = 0;
  const long dy = long{y[i1]} - y[i2];
  if (dy != 0) {
    const long long dx = long{x[i1]} - x[i2];
    // Grows with the lean: dx = dy gives 3. The products are formed in 64 bits so that squared
    // coordinates cannot overflow.
    v = static_cast<long>(
        std::min<long long>(3 * dx * dx / (static_cast<long long>(dy) * dy), kSideMaxSteepness));
  }
  const long c2 = firstHalf ? cA : cB;
  const long w = firstHalf ? wA : wB;
  const long h = firstHalf ? hA : hB;
  const long a = SideAdjustment(w, firstHalf ? hB : hA, c, c2);
  const long score = std::labs(c) + v;
  // The penalty counts only toward a strong result: a score of 14 with -5 falls to the weak tests,
  // which use the plain score.
  if (score + a > 9) return strong;
  if (score < 6) return kSideNone;
  // A half that curves clearly the same way as the whole is a round arc and not a corner.
  if ((c >= 1 && c2 > 6) || (c < 0 && c2 < -6)) return kSideNone;
  if (std::labs(c2) < 4) return weak;
  if (w - (w + 2) / 4 < h) return kSideNone;
  return weak;
}

// Each element is compared only with its direct neighbour, from middle to middle, with strict set.
// Without a map nothing is changed.
int FindSideExtr(low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const int16_t* map = low->buffers[2].buf;
  if (map == nullptr) return 1;
  for (SPEC_TYPE* a = low->specl[0].next; a != nullptr; a = a->next) {
    SPEC_TYPE* b = a->next;
    if (b == nullptr) break;
    const bool pair = (a->mark == YMAX && b->mark == YMIN) || (a->mark == YMIN && b->mark == YMAX);
    if (!pair || a->iend >= b->ibeg) continue;
    if (a->ibeg < 0 || b->iend >= low->ii) continue;
    // A pen lift between the two elements means there is no common stretch to measure.
    if (brk_right(y, a->iend, b->ibeg) <= b->ibeg) continue;
    long k = 0;
    const int r =
        SideExtr(x, y, (a->ibeg + a->iend) / 2, (b->ibeg + b->iend) / 2, 0, low->xbuf, low->ybuf, map, &k, 1);
    // The end moves halfway to the corner: iend 40 and k 50 give 45. The test on k ensures that
    // the element can only grow.
    if ((r == kSideFirstStrong || r == kSideFirstWeak) && a->prev != nullptr && a->prev->mark == BEG &&
        k > a->iend)
      a->iend = static_cast<int16_t>((k + a->iend) / 2);
    if ((r == kSideSecondStrong || r == kSideSecondWeak) && SideStrokeEnd(b->next) && k < b->ibeg)
      b->ibeg = static_cast<int16_t>((k + b->ibeg) / 2);
  }
  return 1;
}
