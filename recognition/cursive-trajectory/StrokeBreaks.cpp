// Break kinds. The gap between two strokes is measured in the thirds of the core band: the left
// stroke's slant-corrected right edges against the right stroke's left edges, the thirds that
// reach furthest deciding which pair of edges is compared.
#include "recognition/cursive-trajectory/StrokeBreaks.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Neighbouring thirds share their border row, because the zone test includes both ends: a point at
// y 10161 counts in the upper and in the middle third.
constexpr int16_t kThirdTop = 10134;
constexpr int16_t kThirdUpper = 10161;
constexpr int16_t kThirdLower = 10187;
constexpr int16_t kThirdBottom = 10214;
// The middle row of the band, (10134 + 10214) / 2. A point on this row gets a shift computed from
// 0, and other rows are moved according to their distance from it, so edges found at different
// heights can be compared.
constexpr int16_t kSlantReference = 10174;
// Serves as the start value of a left edge and, in a break's `ipoint0`, as the mark of a gap that
// was not measured.
constexpr long kNoGap = 32767;

long SlantX(const low_type* low, long x, long y) {
  return x - SlopeShiftDx(static_cast<int16_t>(kSlantReference - y), low->slope);
}

long StrokeFirst(const low_type* low, long i) {
  return brk_left(low->y, i, 0) + 1;
}
long StrokeLast(const low_type* low, long i) {
  return brk_right(low->y, i, low->ii - 1) - 1;
}

// A bar tying a break: cut from no stroke, its stem crossings both known.
bool TyingBar(low_type* low, const SPEC_TYPE* bar) {
  if ((bar->other & (2 | 8)) != 0) return false;
  const SPEC_TYPE* stored = StoredAfterSlot(low, bar);
  return stored != nullptr && stored->ipoint0 != UNDEF && stored->ipoint1 != UNDEF;
}

bool Within(long v, long lo, long hi) {
  return v >= lo && v <= hi;
}

// The end rule: a break followed only by points and bars joins a low last point that hangs close
// below the stroke before it.
void EndRule(low_type* low, SPEC_TYPE* b, SPEC_TYPE* pv, SPEC_TYPE* last) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  if ((last->attr & 0x0F) < 8) return;
  // When a break stands directly before this one there is no stroke piece to end at, so the
  // break's own first index is used.
  const long end = (pv == &low->specl[0] || IsBreakSpecl(pv)) ? b->ibeg : pv->iend;
  if (end < 1 || end >= low->ii || y[end] == kPenUp) return;
  const long i = iYdown_range(y, StrokeFirst(low, end), end);
  if (i < 0 || i >= low->ii || last->ibeg < 0 || last->ibeg >= low->ii) return;
  const long across = long{x[last->ibeg]} - x[i];
  const long dy = long{y[last->ibeg]} - y[i];
  const long step = low->writing_step;
  // The point must lie lower than the stroke point and not far to its right. With dy = 30 the
  // slanted limit is 30 + 31 / 3 = 40, so with a step of 36 `across` must stay below 36. A point
  // to the left has a negative `across` and passes both horizontal limits.
  if (across < std::max<long>(step, 20) && y[i] < y[last->ibeg] && across < dy + (dy + 1) / 3)
    b->code = kBreakJoined;
}

}  // namespace

// Strict comparisons keep the first of several equal extremes, and iMidPointPlato then moves that
// index along its run, held at i2. The indices are positions in x and y, so they may be used as
// subscripts only after a true answer; kNoIndex is no valid point.
bool GetTraceBoxInsideYZone(const int16_t* x, const int16_t* y, long i1, long i2, int16_t ylo, int16_t yhi,
                            _RECT* box, long* ixmax, long* ixmin, long* iymax, long* iymin) {
  *box = _RECT{kEmptyBoxLow, kEmptyBoxLow, kEmptyBoxHigh, kEmptyBoxHigh};
  *ixmax = *ixmin = *iymax = *iymin = kNoIndex;
  for (long i = i1; i <= i2; ++i) {
    if (y[i] == kPenUp || y[i] < ylo || y[i] > yhi) continue;
    if (*ixmax == kNoIndex || x[i] > x[*ixmax]) *ixmax = i;
    if (*ixmin == kNoIndex || x[i] < x[*ixmin]) *ixmin = i;
    if (*iymax == kNoIndex || y[i] > y[*iymax]) *iymax = i;
    if (*iymin == kNoIndex || y[i] < y[*iymin]) *iymin = i;
    box->left = std::min(box->left, x[i]);
    box->right = std::max(box->right, x[i]);
    box->top = std::min(box->top, y[i]);
    box->bottom = std::max(box->bottom, y[i]);
  }
  // A right or bottom edge of 0 also counts as empty, even when points were found in the zone.
  if (*ixmax == kNoIndex || box->right == 0 || box->bottom == 0) {
    *box = _RECT{kEmptyBoxLow, kEmptyBoxLow, kEmptyBoxHigh, kEmptyBoxHigh};
    *ixmax = *ixmin = *iymax = *iymin = kNoIndex;
    return false;
  }
  *ixmax = std::min(iMidPointPlato(*ixmax, i2, x, y), i2);
  *ixmin = std::min(iMidPointPlato(*ixmin, i2, x, y), i2);
  *iymax = std::min(iMidPointPlato(*iymax, i2, y, y), i2);
  *iymin = std::min(iMidPointPlato(*iymin, i2, y, y), i2);
  return true;
}

// Finds the furthest right edge r1 and the second one r2 of the left stroke, and likewise the
// furthest left edge l1 and the second one l2 of the right stroke. The plain gap is l1 - r1; the
// second edges come in when the furthest ones lie at opposite heights.
long GetDxBetweenStrokes(low_type* low, long b1, long e1, long b2, long e2) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const int16_t thirds[3][2] = {
      {kThirdTop, kThirdUpper}, {kThirdUpper, kThirdLower}, {kThirdLower, kThirdBottom}};
  // The left stroke's right edges by third.
  long right[3];
  bool hasRight[3];
  long left[3];
  bool hasLeft[3];
  for (int t = 0; t < 3; ++t) {
    _RECT box;
    long ixmax, ixmin, iymax, iymin;
    hasRight[t] = GetTraceBoxInsideYZone(x, y, b1, e1, thirds[t][0], thirds[t][1], &box, &ixmax, &ixmin,
                                         &iymax, &iymin);
    // The row of the extreme point sets the slant shift. The test must come first, since without
    // points ixmax is no valid subscript.
    right[t] = hasRight[t] ? SlantX(low, box.right, y[ixmax]) : 0;
    hasLeft[t] = GetTraceBoxInsideYZone(x, y, b2, e2, thirds[t][0], thirds[t][1], &box, &ixmax, &ixmin,
                                        &iymax, &iymin);
    left[t] = hasLeft[t] ? SlantX(low, box.left, y[ixmin]) : 0;
  }
  long r1 = 0, r2 = 0;
  bool upperR = false, lowerR = false, singleL;
  int countR = 0;
  for (int t = 0; t < 3; ++t)
    if (hasRight[t]) ++countR;
  // A stroke with no point in the band falls back to its rightmost point anywhere. The height of
  // its first point then decides whether it counts as upper (y up to 10134) or lower.
  if (countR == 0) {
    const long k = ixMax(b1, e1, x, y);
    if (k >= 0) {
      r1 = SlantX(low, x[k], y[k]);
    } else {
      _RECT box;
      GetTraceBox(x, y, b1, e1, &box);
      r1 = box.right;
    }
    upperR = y[b1] < kThirdTop + 1;
    lowerR = y[b1] > kThirdTop;
    singleL = true;
  } else {
    int best = -1;
    for (int t = 0; t < 3; ++t)
      if (hasRight[t] && (best < 0 || right[t] > right[best])) best = t;
    r1 = right[best];
    // Here 0 in r2 means that no second edge has been taken yet.
    for (int t = 0; t < 3; ++t)
      if (hasRight[t] && t != best && (r2 == 0 || right[t] > r2)) r2 = right[t];
    // A tie goes to the upper third, while the lower third has to reach strictly further than both
    // others. So the two flags cannot both be set, and neither is set when the middle third
    // reaches furthest.
    upperR = hasRight[0] && !(hasRight[1] && right[1] > right[0]) && !(hasRight[2] && right[2] > right[0]);
    lowerR = hasRight[2] && !(hasRight[0] && right[0] >= right[2]) && !(hasRight[1] && right[1] >= right[2]);
    singleL = countR == 1 || r2 == 0;
  }
  long l1 = kNoGap, l2 = kNoGap;
  bool upperL = false, lowerL = false, singleR;
  int countL = 0;
  for (int t = 0; t < 3; ++t)
    if (hasLeft[t]) ++countL;
  if (countL == 0) {
    long k;
    if (y[b2] >= kThirdTop + 1) {
      // A low stroke that runs up to index ii - 2 is measured from its first point instead of its
      // leftmost one.
      k = e2 == low->ii - 2 ? b2 : ixMin(b2, e2, x, y);
      lowerL = true;
    } else {
      k = ixMin(b2, e2, x, y);
      upperL = true;
    }
    if (k < 0) k = b2;
    l1 = SlantX(low, x[k], y[k]);
    singleR = true;
  } else {
    int best = -1;
    for (int t = 0; t < 3; ++t)
      if (hasLeft[t] && (best < 0 || left[t] < left[best])) best = t;
    l1 = left[best];
    for (int t = 0; t < 3; ++t)
      if (hasLeft[t] && t != best && (l2 == kNoGap || left[t] < l2)) l2 = left[t];
    upperL = hasLeft[0] && !(hasLeft[1] && left[1] < left[0]) && !(hasLeft[2] && left[2] < left[0]);
    lowerL = hasLeft[2] && !(hasLeft[0] && left[0] <= left[2]) && !(hasLeft[1] && left[1] <= left[2]);
    singleR = countL == 1 || l2 == kNoGap;
  }
  // Since l2 >= l1, and r2 <= r1 when present, g1 and g2 are at least g0. They mean something only
  // where the second edge exists, which is why singleL and singleR are checked before either is
  // used.
  const long g0 = l1 - r1, g1 = l2 - r1, g2 = l1 - r2;
  if (singleL && singleR) return g0;
  auto pick = [&]() -> long {
    if (singleL) return g1;
    if (singleR) return g2;
    // With r1 = 200, r2 = 180, l1 = 210 and l2 = 225 the gaps are 10, 25 and 30, and the answer is
    // (10 + 25) >> 1 = 17.
    return (g0 + std::min(g1, g2)) >> 1;
  };
  // An upper edge facing a lower one, or the reverse below, are not at the same height, so the
  // plain gap would understate the room between the strokes; a second edge is then brought in.
  if (upperR && lowerL) return pick();
  if (!lowerR) return g0;
  if (upperL) return pick();
  return g0;
}

bool SecondHigherFirst(low_type* low, SPEC_TYPE* p1, SPEC_TYPE* p2, SPEC_TYPE* s3, long i1, long i2, long j1,
                       long j2) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  if (i1 > i2 || j1 > j2 || i1 < 0 || j2 >= low->ii) return false;
  _RECT a, b;
  GetTraceBox(x, y, i1, i2, &a);
  GetTraceBox(x, y, j1, j2, &b);
  // The second box must overlap or touch the first from the right, reach further right than it,
  // and start no lower.
  if (!(HeightInLine(b.top, low) <= 4 && a.right >= b.left && b.right > a.right && b.top <= a.top))
    return false;
  if (p2 == nullptr || p2->prev == nullptr) return false;
  // Walks back to the BEG of the first stroke. Reaching the list head without one ends in a
  // refusal below.
  SPEC_TYPE* start = p2;
  while (start != nullptr && start->prev != nullptr && start->mark != BEG)
    start = start->prev;
  if (start == nullptr || start->prev == nullptr) return false;
  SPEC_TYPE* end = s3;
  while (end != nullptr && end->mark != END)
    end = end->next;
  if (end == nullptr) return false;
  auto shapeCode = [](uint8_t c) { return c == 2 || c == 3 || c == 7 || c == 8 || c == 9 || c == 11; };
  int count = 0;
  for (SPEC_TYPE* e = start; e != nullptr && e != p1; e = e->next) {
    if (!shapeCode(e->code) || ++count > 4) return false;
  }
  // The second stroke may hold up to six shape codes. The other listed codes pass uncounted, and
  // anything else refuses.
  count = 0;
  for (SPEC_TYPE* e = p1->next; e != nullptr; e = e->next) {
    if (e->code > 41) return false;
    if (shapeCode(e->code)) {
      if (++count > 6) return false;
    } else if (!(e->code == 14 || e->code == 17 || e->code == 37 || e->code == 38 || e->code == 40 ||
                 e->code == 41)) {
      return false;
    }
    if (e == end) break;
  }
  if (std::labs(long{CurvMeasure(x, y, i1, i2, -1)}) > 4 ||
      std::labs(long{CurvMeasure(x, y, j1, j2, -1)}) < 10)
    return false;
  // k1 and k2 are the first and last points of the second piece at or above the top of the first.
  // The points between them are searched too, even where they dip lower.
  long k1 = -1, k2 = -1;
  for (long k = j1; k <= j2; ++k) {
    if (y[k] == kPenUp || y[k] > a.top) continue;
    if (k1 < 0) k1 = k;
    k2 = k;
  }
  if (k1 < 0) return false;
  for (long k = k1; k <= k2; ++k) {
    if (y[k] == kPenUp) continue;
    // One shared x column is enough to show that the second piece passes over the first.
    for (long i = i1; i <= i2; ++i)
      if (y[i] != kPenUp && x[i] == x[k]) return true;
  }
  return false;
}

// Works in two passes. The first measures the gaps and settles the breaks that can be judged
// alone; the second compares each measured gap with the others, so it needs the finished sums. The
// results are left in the breaks, and the return value is 0 on every path.
int make_different_breaks(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  if (low->writing_step == 0 || head->next == nullptr) return 0;
  const int16_t* y = low->y;
  const long step = low->writing_step;
  const uint8_t* flags = RCByte(low->rc, 144);
  const bool joinBits = flags != nullptr && (*flags & 4) != 0;
  // The breaks whose gap was measured, by slot.
  bool measured[kSpeclMax] = {};
  long n = 0, k20 = 0, sum = 0, sum20 = 0;
  for (SPEC_TYPE* b = head->next; b != nullptr; b = b->next) {
    if (b->code != kBreakOrdinary) continue;
    // Set before any early `continue`, so a break that is skipped or settled without measuring
    // keeps the no-gap mark.
    b->ipoint0 = static_cast<int16_t>(kNoGap);
    SPEC_TYPE* pv = b->prev;
    const SPEC_TYPE* tiedBar = nullptr;
    // Delayed elements on both sides are stepped over to reach the pieces that really border the
    // break. The first tying bar met on the way is remembered.
    while (pv != nullptr && pv != head && IsDelayedElement(pv)) {
      if (pv->code == _XT_ && tiedBar == nullptr && TyingBar(low, pv)) tiedBar = pv;
      pv = pv->prev;
    }
    SPEC_TYPE* nx = b->next;
    SPEC_TYPE* last = nullptr;
    while (nx != nullptr && IsDelayedElement(nx)) {
      if (nx->code == _XT_ && tiedBar == nullptr && TyingBar(low, nx)) tiedBar = nx;
      last = nx;
      nx = nx->next;
    }
    if (tiedBar == nullptr && pv != nullptr) {
      // Looks back through the left stroke for a bar, stopping at the nearest one whether or not
      // it ties.
      for (SPEC_TYPE* w = pv; w != nullptr && w != head && !IsBreakSpecl(w); w = w->prev)
        if (w->code == _XT_) {
          if (TyingBar(low, w)) tiedBar = w;
          break;
        }
    }
    if (pv == nullptr || pv == head) continue;
    if (nx == nullptr) {
      if (last != nullptr) EndRule(low, b, pv, last);
      continue;
    }
    if (pv->iend < 0 || pv->iend >= low->ii || nx->ibeg < 0 || nx->ibeg >= low->ii) continue;
    const long s1 = StrokeFirst(low, pv->iend), e1 = pv->iend;
    long b2 = nx->ibeg;
    const long e2 = StrokeLast(low, nx->ibeg);
    // When the right stroke opens with such a low-reaching element and continues after it, the
    // measured part starts later: just before the element's end if that is already at the band's
    // top or higher, otherwise where the trace climbs back to y 10134 or the next element begins.
    if (joinBits && (nx->code == 11 || nx->code == _ID_) && (nx->attr & 0x0F) >= 8) {
      SPEC_TYPE* after = nx->next;
      while (after != nullptr && IsDelayedElement(after))
        after = after->next;
      if (after != nullptr && !IsBreakSpecl(after) && after->mark != END) {
        if (y[nx->iend] < kThirdTop + 1) {
          b2 = nx->iend - 1;
        } else {
          long k = nx->iend;
          while (k < after->ibeg && k < low->ii && y[k] != kPenUp && y[k] > kThirdTop)
            ++k;
          b2 = k;
        }
      }
    }
    if (b2 < s1 || b2 > e2) b2 = nx->ibeg;
    const long dx = GetDxBetweenStrokes(low, s1, e1, b2, e2);
    if (tiedBar != nullptr) {
      const SPEC_TYPE* stored = StoredAfterSlot(low, tiedBar);
      const long c1 = stored->ipoint0, c2 = stored->ipoint1;
      // The bar joins the strokes when one crossing falls in each of them, in either order. Such a
      // break stays out of the sums.
      if ((Within(c1, s1, e1) && Within(c2, b2, e2)) || (Within(c1, b2, e2) && Within(c2, s1, e1))) {
        b->code = kBreakJoined;
        continue;
      }
    }
    // The left stroke is the word's first when it begins at the first point.
    if (s1 <= 1 && SecondHigherFirst(low, b, pv, nx, 1, e1, b2, e2)) {
      b->code = kBreakHigher;
      b->other = 16;
      continue;
    }
    // With a step of 24 the limit is (120 + 6) / 12 = 10, so a gap of 11 is wide.
    if (dx > (5 * step + 6) / 12) {
      b->code = kBreakWide;
      if (joinBits && dx <= (step + 3) / 7) {
        b->code = kBreakJoined;
        b->other = 4;
        continue;
      }
    }
    // The upper clamp is one below kNoGap, so a huge measured gap is not taken for an unmeasured
    // one.
    b->ipoint0 = static_cast<int16_t>(std::clamp<long>(dx, -32767, 32766));
    measured[b - low->specl] = true;
    ++n;
    sum += dx;
    if (b->code == kBreakWide) {
      ++k20;
      sum20 += dx;
    }
  }
  if (n < 1) return 0;
  for (SPEC_TYPE* b = head->next; b != nullptr; b = b->next) {
    const long slot = b - low->specl;
    if (slot < 0 || slot >= kSpeclMax || !measured[slot] || b->ipoint0 == kNoGap) continue;
    const long dx = b->ipoint0;
    // Compares the gap with about a quarter of the mean of the others. For ordinary gaps 2, 20 and
    // 22 the first gives (42 / 2 + 2) / 4 = 5, and 2 <= 5 joins it. The n > 1 test also guards the
    // division.
    const bool narrow = n > 1 && dx <= ((sum - dx) / (n - 1) + 2) / 4;
    const bool halfStep = dx <= step / 2;
    const bool free = (b->other & (1 | 2 | 8)) == 0;
    if (b->code == kBreakOrdinary && narrow) {
      b->code = kBreakJoined;
      b->other = 4;
    } else if (b->code == kBreakWide && free && k20 == 1) {
      if (halfStep) b->code = kBreakOrdinary;
    } else if (b->code == kBreakWide && free && k20 >= 2) {
      // The mean of the other wide gaps. For 14, 40 and 44 the first gives a = 42, and 14 <= 21
      // makes it ordinary again. The sums are not changed as breaks are relabelled, so the order
      // of the breaks does not matter.
      const long a = (sum20 - dx) / (k20 - 1);
      if (dx <= a / 2 || (dx <= (2 * a + 1) / 3 && halfStep)) b->code = kBreakOrdinary;
    }
  }
  return 0;
}
