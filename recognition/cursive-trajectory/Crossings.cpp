// The crossing stage. Strokes are scanned pair by pair, later against earlier: for each point a of
// the later stroke the partners b walk down the earlier stroke, skipping ahead by how far the pair is
// from being close; a close pair grows into a place (both passages widened while partners stay within
// the growth threshold), which is merged with the pair recorded just before when they overlap.
#include "recognition/cursive-trajectory/Crossings.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

const int16_t eps0[64] = {0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   3,   5,   8,   11,  15,  20,
                          25,  30,  36,  42,  48,  55,  62,  69,  77,  85,  92,  101, 109, 117, 126, 135,
                          135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135,
                          135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135, 135};
const int16_t eps1[64] = {0,   0,   0,   0,   0,   0,   9,   30,  54,  78,  100, 118, 134, 146, 157, 165,
                          172, 177, 181, 184, 187, 189, 190, 192, 193, 193, 194, 194, 195, 195, 195, 195,
                          195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195,
                          195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195, 195};
const int16_t eps2[64] = {0,  1,  9,  26, 44, 59, 71, 80, 87, 92, 95, 98, 98, 98, 98, 98,
                          98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98,
                          98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98,
                          98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98, 98};
const int16_t eps3[64] = {9,  27, 46, 61, 74, 84, 91, 96, 96, 96, 96, 96, 96, 96, 96, 96,
                          96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96,
                          96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96,
                          96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96};

namespace {

// Margin of the box test between two strokes.
constexpr int kCrossBoxMargin = 10;
// Within a stroke, points closer in index than this are never compared at the start.
constexpr int kCrossFirstGap = 9;
// Within a stroke, partners closer in index than this are passed while a place grows.
constexpr int kCrossNearGap = 7;
// A direction of growth stops at a far partner more than this beyond the passage found so far.
constexpr int kCrossGrowthMargin = 4;
constexpr long kCrossBarThreshold = 135;
constexpr long kCrossBarGrowth = 144;
constexpr long kCrossSameThreshold = 135;
constexpr long kCrossTwoThreshold = 98;
constexpr long kCrossSameOffset = -12;
constexpr long kCrossTwoOffset = -10;

enum class CrossKind { kSame, kTwo, kBar };

struct CrossScan {
  low_type* low;
  CrossKind kind;
  POINTS_GROUP later, earlier;  // the strokes i and j
  bool failed = false;
};

struct CrossPlace {
  int16_t laterBeg, laterEnd, earlierBeg, earlierEnd;
  uint8_t mark;
};

int16_t CrossGapIndex(long gap) {
  gap = std::labs(gap);
  return static_cast<int16_t>(gap > 63 ? 63 : gap);
}

// The squared distance of a and b; marks the scan failed on an index outside the trace or a pen lift.
long CrossD2(CrossScan& s, long a, long b) {
  const low_type* low = s.low;
  if (a < 0 || b < 0 || a >= low->ii || b >= low->ii || low->y[a] == kPenUp || low->y[b] == kPenUp) {
    s.failed = true;
    return 0x7FFFFFFF;
  }
  return DistanceSquare(a, b, low->x, low->y);
}

long CrossGrowthThreshold(const CrossScan& s, long c, long b) {
  if (s.kind == CrossKind::kBar) return kCrossBarGrowth;
  const long t = (s.kind == CrossKind::kTwo ? eps2 : eps1)[CrossGapIndex(c - b)];
  return t + (t + 2) / 4;
}

// Grows the b-range of c from b in one direction; returns whether a partner was close.
bool CrossGrowDirection(CrossScan& s, long c, long b, int dir, int16_t* rangeBeg, int16_t* rangeEnd, long a,
                        long* closest, long* closestD2) {
  bool found = false, previousFar = false;
  const long limit = dir > 0 ? s.earlier.iend : s.earlier.ibeg;
  for (long p = b; dir > 0 ? p <= limit : p >= limit; p += dir) {
    if (s.kind == CrossKind::kSame && std::labs(c - p) < kCrossNearGap) continue;
    const bool beyond = dir > 0 ? p > *rangeEnd + kCrossGrowthMargin : p < *rangeBeg - kCrossGrowthMargin;
    if (previousFar && beyond) break;
    const long d2 = CrossD2(s, c, p);
    if (s.failed) return false;
    if (d2 > CrossGrowthThreshold(s, c, p)) {
      previousFar = true;
      continue;
    }
    previousFar = false;
    found = true;
    if (p > *rangeEnd) *rangeEnd = static_cast<int16_t>(p);
    if (p < *rangeBeg) *rangeBeg = static_cast<int16_t>(p);
    if (c == a && d2 < *closestD2) {
      *closestD2 = d2;
      *closest = p;
    }
  }
  return found;
}

// Decides between crossing and touch for a place within one stroke, moving the passages' inner ends to
// the meeting point of a crossing.
void CrossKindWithinStroke(CrossScan& s, CrossPlace* place, long a, long p) {
  place->mark = CLASH;
  if (CrossD2(s, a, p) > eps3[CrossGapIndex(a - p)]) return;
  long u = a;
  while (u - 1 > p && CrossD2(s, u - 1, p) <= CrossD2(s, u, p))
    --u;
  long lo = p;
  while (u - lo >= 2 && !s.failed) {
    const long nu = u - 1, nl = lo + 1;
    const long before = CrossD2(s, u, lo);
    const long after = CrossD2(s, nu, nl);
    if (after > before && after > eps3[CrossGapIndex(nu - nl)]) break;
    u = nu;
    lo = nl;
  }
  if (s.failed || u - lo >= 2) return;
  const long m = (u + lo) / 2;
  place->mark = CROSS;
  place->laterBeg = static_cast<int16_t>(m);
  place->earlierEnd = static_cast<int16_t>(m - 1);
  if (place->earlierBeg > place->earlierEnd) place->earlierBeg = place->earlierEnd;
  if (place->laterEnd < place->laterBeg) place->laterEnd = place->laterBeg;
}

bool CrossOverlaps(int16_t b1, int16_t e1, int16_t b2, int16_t e2) {
  return b1 <= e2 && b2 <= e1;
}

// Records the place, merging it into the pair added last where that pair may take it.
int CrossRecord(low_type* low, const CrossPlace& place) {
  CrossPlace added = place;
  if (low->len_specl >= 3) {
    SPEC_TYPE* l1 = &low->specl[low->len_specl - 2];
    SPEC_TYPE* l2 = &low->specl[low->len_specl - 1];
    const bool overlap = IsPairMark(l1->mark) && l1->mark == l2->mark &&
                         CrossOverlaps(place.laterBeg, place.laterEnd, l1->ibeg, l1->iend) &&
                         CrossOverlaps(place.earlierBeg, place.earlierEnd, l2->ibeg, l2->iend);
    const bool mayTake = place.mark == kMarkStickCross ? l1->mark == kMarkStickCross
                                                       : (l1->mark == CLASH || l1->mark == CROSS);
    if (overlap && mayTake) {
      if (place.mark != CROSS && l1->mark != CROSS) {
        l1->ibeg = std::min(l1->ibeg, place.laterBeg);
        l1->iend = std::max(l1->iend, place.laterEnd);
        l2->ibeg = std::min(l2->ibeg, place.earlierBeg);
        l2->iend = std::max(l2->iend, place.earlierEnd);
        return 0;
      }
      if (l1->mark == CROSS) {
        if (place.mark == CROSS && place.laterBeg != l1->ibeg) {
          added.laterEnd = std::max(added.laterEnd, l1->iend);
        } else {
          l1->iend = std::max(l1->iend, place.laterEnd);
          l2->ibeg = std::min(l2->ibeg, place.earlierBeg);
          return 0;
        }
      } else {
        // A crossing found inside a touch: the pair becomes the crossing.
        l1->mark = l2->mark = CROSS;
        l1->iend = std::max(l1->iend, place.laterEnd);
        l1->ibeg = place.laterBeg;
        l2->ibeg = std::min(l2->ibeg, place.earlierBeg);
        l2->iend = place.earlierEnd;
        return 0;
      }
    }
  }
  if (Mark(low, added.mark, 0, 0, 0, added.laterBeg, added.laterEnd, UNDEF, UNDEF) != 0) return 1;
  return Mark(low, added.mark, 0, 0, 0, added.earlierBeg, added.earlierEnd, UNDEF, UNDEF);
}

// The pair recorded lately that already covers a and b, or nullptr.
const SPEC_TYPE* CrossKnown(const low_type* low, long a, long b) {
  for (long k = low->len_specl - 1; k >= 2; k -= 2) {
    const SPEC_TYPE* second = &low->specl[k];
    const SPEC_TYPE* first = &low->specl[k - 1];
    if (!IsPairMark(second->mark) || !IsPairMark(first->mark)) break;
    if (first->ibeg <= a && a <= first->iend && second->ibeg <= b && b <= second->iend) return second;
  }
  return nullptr;
}

// Scans the later stroke against the earlier one (the same stroke for kSame). 0, or 1 on failure.
int CrossScanPair(CrossScan& s) {
  low_type* low = s.low;
  const int16_t* table = s.kind == CrossKind::kSame ? eps0 : (s.kind == CrossKind::kTwo ? eps2 : nullptr);
  const long tableMax = s.kind == CrossKind::kSame ? 30 : 10;
  const long fixed = s.kind == CrossKind::kTwo
                         ? kCrossTwoThreshold
                         : (s.kind == CrossKind::kBar ? kCrossBarThreshold : kCrossSameThreshold);
  const long offset = s.kind == CrossKind::kTwo ? kCrossTwoOffset : kCrossSameOffset;
  long a = s.kind == CrossKind::kSame ? s.later.ibeg + kCrossFirstGap : s.later.ibeg;
  if (s.kind == CrossKind::kSame && a >= s.later.iend) return 0;
  while (a <= s.later.iend) {
    long b = s.kind == CrossKind::kSame ? a - kCrossFirstGap : s.earlier.iend;
    long step = 0;
    bool nextA = false;
    while (b >= s.earlier.ibeg && !nextA) {
      const long d2 = CrossD2(s, a, b);
      if (s.failed) return 1;
      const long gap = a - b;
      long skip = -1;
      if (table != nullptr && gap >= 0 && gap <= tableMax) {
        const long e = table[CrossGapIndex(gap)];
        if (d2 > e) skip = (HWRMathILSqrt(d2) - HWRMathILSqrt(e)) / 4;
      } else if (d2 > fixed) {
        skip = (HWRMathILSqrt(d2) + offset) * 10 / 32;
      }
      if (skip >= 0) {
        if (skip < 1) skip = 1;
        const long aStep = std::max(skip - 1, 1L);
        if (step == 0 || aStep < step) step = aStep;
        b = (b - skip < s.earlier.ibeg && b > s.earlier.ibeg) ? s.earlier.ibeg : b - skip;
        continue;
      }
      if (const SPEC_TYPE* known = CrossKnown(low, a, b)) {
        b = known->ibeg - 1;
        if (b < s.earlier.ibeg) {
          a += 1;
          nextA = true;
        }
        continue;
      }
      // Grow the place from (a, b).
      CrossPlace place{static_cast<int16_t>(a), static_cast<int16_t>(a), static_cast<int16_t>(b),
                       static_cast<int16_t>(b),
                       static_cast<uint8_t>(s.kind == CrossKind::kBar ? kMarkStickCross : CLASH)};
      long closest = b, closestD2 = d2;
      for (long c = a; c <= s.later.iend; ++c) {
        const bool forward =
            CrossGrowDirection(s, c, b + 1, 1, &place.earlierBeg, &place.earlierEnd, a, &closest, &closestD2);
        const bool backward =
            CrossGrowDirection(s, c, b, -1, &place.earlierBeg, &place.earlierEnd, a, &closest, &closestD2);
        if (s.failed) return 1;
        if (!forward && !backward) break;
        place.laterEnd = static_cast<int16_t>(c);
      }
      const int16_t laterEnd = place.laterEnd, earlierBeg = place.earlierBeg;
      if (s.kind == CrossKind::kSame) CrossKindWithinStroke(s, &place, a, closest);
      if (s.failed) return 1;
      if (CrossRecord(low, place) != 0) return 1;
      if (laterEnd >= s.later.iend && earlierBeg <= s.earlier.ibeg) return 0;
      if (earlierBeg <= s.earlier.ibeg) {
        a += 1;
        nextA = true;
        continue;
      }
      b = earlierBeg - 1;
    }
    if (!nextA) a += step > 0 ? step : 1;
  }
  return 0;
}

bool CrossBoxesApart(const _RECT& i, const _RECT& j) {
  return j.left - kCrossBoxMargin > i.right || i.left - kCrossBoxMargin > j.right ||
         j.top - kCrossBoxMargin > i.bottom || i.top - kCrossBoxMargin > j.bottom;
}

}  // namespace

int Cross(low_type* low) {
  for (long i = 0; i < low->n_groups; ++i) {
    const POINTS_GROUP& gi = low->groups[i];
    if (IsPointCont(low, gi.ibeg, DOT) != -2) continue;
    const bool barI = IsPointCont(low, gi.ibeg, HATCH) != -2;
    for (long j = i; j >= 0; --j) {
      const POINTS_GROUP& gj = low->groups[j];
      if (IsPointCont(low, gj.ibeg, DOT) != -2) continue;
      const bool barJ = IsPointCont(low, gj.ibeg, HATCH) != -2;
      if (barI && barJ) continue;
      if (j != i && CrossBoxesApart(gi.box, gj.box)) continue;
      CrossScan s{low, barI || barJ ? CrossKind::kBar : (j != i ? CrossKind::kTwo : CrossKind::kSame), gi,
                  gj};
      if (CrossScanPair(s) != 0) return 1;
    }
  }
  return 0;
}
