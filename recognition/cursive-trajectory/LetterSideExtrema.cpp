// Side extrema between the strokes of a letter. Each pair of consecutive significant elements (points,
// bars and angles are looked through) that makes a downstroke (upper then lower) or an upstroke (lower
// then upper) is measured from an end point on the first to one on the second; where `SideExtr` finds
// a sideways bulge, a new element is linked in between. New elements come only from free slots.
#include "recognition/cursive-trajectory/LetterSideExtrema.h"

#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/SideExtrema.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Points, bars and angles: passed over when pairing elements.
bool IsLookedThrough(const SPEC_TYPE* e) {
  return e->code == 13 || e->code == 14 || e->code == 16 || e->code == 17;
}

SPEC_TYPE* NextSignificant(SPEC_TYPE* e) {
  SPEC_TYPE* w = e->next;
  while (w != nullptr && IsLookedThrough(w))
    w = w->next;
  return w;
}

uint8_t ZoneOf(const SPEC_TYPE* e) {
  return e->attr & 15;
}

bool ZoneHigh(const SPEC_TYPE* e) {
  return (e->attr & 14) > 9;
}

bool IsStickPairElement(const SPEC_TYPE* e) {
  return e->code == 3 && (e->mark == CROSS || e->mark == CLASH);
}

long AbsDiff(long a, long b) {
  return a > b ? a - b : b - a;
}

// The pair's end point on element e. `first` tells whether e starts the stroke (a) or ends it (b);
// `wantMin` whether its extreme point is the least y (the top of a downstroke's start, the top of an
// upstroke's end). -1 when e has no point.
long EndPoint(const SPEC_TYPE* e, const int16_t* x, const int16_t* y, bool first, bool wantMin) {
  const uint8_t c = e->code;
  if (first) {
    if (c == 4 || c == 6 || c == 24 || c == 28 || c == 29 || IsStickPairElement(e)) return e->iend;
  } else {
    if (c == 4 || c == 6 || c == 21 || c == 25 || c == 29 || IsStickPairElement(e)) return e->ibeg;
  }
  long ext = wantMin ? iyMin(e->ibeg, e->iend, y) : iyMax(e->ibeg, e->iend, y);
  if (ext < 0) return -1;
  const long m = (e->ibeg + e->iend) / 2;
  // The start of a stroke takes the later of the extreme point and the middle, the end the earlier.
  const bool middleOnTheFarSide = first ? m >= ext : m <= ext;
  if (middleOnTheFarSide) return m;
  if (c == 2 || c == 9 || c == 10) {
    const long extent = AbsDiff(x[e->iend], x[e->ibeg]);
    const bool narrow = extent < AbsDiff(y[ext], y[e->iend]) / 2 || extent < AbsDiff(y[ext], y[e->ibeg]) / 2;
    if (!narrow) return m;
  }
  return ext;
}

// Whether the elements strictly between a and b let a side extremum at k..l through: points and
// slash arcs, or angles that cover lo..hi.
bool BetweenAllows(const SPEC_TYPE* a, const SPEC_TYPE* b, long lo, long hi) {
  for (const SPEC_TYPE* w = a->next; w != nullptr && w != b; w = w->next) {
    if (w->code > 39) return false;
    if (w->code == 13 || w->code == 16 || w->code == 39) continue;
    if ((w->code == 14 || w->code == 17) && w->ibeg <= lo && w->iend >= hi) continue;
    return false;
  }
  return true;
}

// A lower neighbour whose bottom lies within 26 of the upper element's top: the stroke is too short.
bool TooShortBeside(const SPEC_TYPE* lower, const SPEC_TYPE* upper, const int16_t* y) {
  if (lower == nullptr || !IsLowerElem(lower)) return false;
  long down = iYdown_range(y, lower->ibeg, lower->iend);
  long up = iYup_range(y, upper->ibeg, upper->iend);
  if (down == 32767 || up == 32767) return false;
  return AbsDiff(y[down], y[up]) < 26;
}

bool ClockwiseArea(const int16_t* x, const int16_t* y, long p1, long p2) {
  int16_t err = 0;
  long s = ClosedSquare(x, y, p1, p2, &err);
  return err == 0 && s >= 1;
}

bool OverlapsRange(const SPEC_TYPE* w, const SPEC_TYPE* e) {
  return w->ibeg <= e->iend && w->iend >= e->ibeg;
}

// The element that duplicates e between a and b (same code, or the angle kin of a side extremum)
// leaves the list.
void DropDuplicate(SPEC_TYPE* a, SPEC_TYPE* b, SPEC_TYPE* e) {
  uint8_t kin = e->code == kCodeSideDown ? 17 : (e->code == kCodeSideUp ? 14 : e->code);
  for (SPEC_TYPE* w = a->next; w != nullptr && w != b; w = w->next) {
    if (w == e || !OverlapsRange(w, e)) continue;
    if (w->code == e->code || w->code == kin) {
      DelFromSPECLList(w);
      return;
    }
  }
}

}  // namespace

int PostFindSideExtr(low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const int16_t* map = low->buffers[2].buf;
  SPEC_TYPE* head = &low->specl[0];
  SPEC_TYPE* a = NextSignificant(head);
  SPEC_TYPE* lastMade = nullptr;
  for (SPEC_TYPE* b = a != nullptr ? NextSignificant(a) : nullptr; b != nullptr;
       a = b, b = NextSignificant(b)) {
    const bool down =
        IsUpperElem(a) && IsLowerElem(b) && a->code != 21 && a->code != 22 && !ZoneHigh(a) && ZoneOf(b) >= 7;
    const bool up = !down && IsLowerElem(a) &&
                    ((IsUpperElem(b) && b->code != 23 && b->code != 24) || b->code == 32) && !ZoneHigh(b) &&
                    ZoneOf(a) >= 7;
    if (!down && !up) continue;
    const long p1 = EndPoint(a, x, y, true, down);
    const long p2 = EndPoint(b, x, y, false, !down);
    if (p1 < 0 || p2 < 0 || p2 <= p1) continue;
    long k = 0;
    int r = SideExtr(x, y, p1, p2, low->slope, low->xbuf, low->ybuf, map, &k, 0);
    if (up) {
      if (r == kSideNone && (a->code == 7 || a->code == 8 || a->code == 11 || a->code == 34) &&
          (a->attr & kDirectionMask) == kBackward) {
        if (b->code == 33) continue;
        if (b->next == nullptr || b->next->code != 27) {
          const long d1 = Distance8(x[p1], y[p1], x[k], y[k]);
          const long d2 = Distance8(x[p2], y[p2], x[k], y[k]);
          if (d1 >= (d2 + 1) / 3 && d2 >= (d1 + 1) / 3 && CurvMeasure(x, y, p1, p2, k) >= 1) {
            long s = (k + p1) / 2;
            if (Distance8(x[s], y[s], x[k], y[k]) <= (d2 + 2) / 4) s = p1;
            if (cos_vect(k, s, k, p2, x, y) >= -60) r = kSideSecondWeak;
          }
        }
      }
      if (b->code == 22 && (r == kSideSecondStrong || r == kSideSecondWeak)) {
        SPEC_TYPE* c = NextSignificant(b);
        if (c != nullptr) {
          long m = ixMin(b->iend, c->iend, x, y);
          if (m >= 1 && x[k] > x[m]) r = kSideNone;
        }
        // The pair's partner is stored in the slot after b; a slot past the last in use is none.
        const long slot = b - low->specl;
        if ((b->mark == CROSS || b->mark == CLASH) && slot + 1 < low->len_specl &&
            low->specl[slot + 1].ibeg < k)
          continue;
      }
    }
    if (r == kSideNone) continue;
    const bool firstHalf = r == kSideFirstStrong || r == kSideFirstWeak;
    const int16_t zone = HeightInLine(y[firstHalf ? p1 : p2], low);
    SPEC_TYPE* e = nullptr;
    if (down && !firstHalf) {
      if (x[k] >= x[p2]) continue;
      if (a->mark != BEG && a->prev != nullptr && a->prev != head && a->prev->mark != BEG) continue;
      if (b->mark != END && b->next != nullptr && b->next->mark != BEG) continue;
      e = NewSPECLElem(low);
      if (e == nullptr) continue;
      e->code = _AN_;
      e->mark = ANGLE;
      e->ibeg = static_cast<int16_t>(k - 1 > p1 ? k - 1 : p1);
      e->iend = static_cast<int16_t>(k + 1 < p2 ? k + 1 : p2);
      Insert2ndAfter1st(a, e);
      while (e->next != nullptr && IsAngleOrSideCode(e->next->code) && e->next->ibeg < e->ibeg)
        SwapThisAndNext(e);
    } else if (down) {
      if (a->prev != nullptr && a->prev == lastMade) continue;
      const long l = (p1 + 2 * k + 1) / 3;
      if (!BetweenAllows(a, b, k, l)) continue;
      if (TooShortBeside(a->prev, a, y)) continue;
      if (!ClockwiseArea(x, y, p1, p2)) continue;
      e = NewSPECLElem(low);
      if (e == nullptr) continue;
      e->ibeg = static_cast<int16_t>(l);
      e->iend = static_cast<int16_t>(k);
      Insert2ndAfter1st(a, e);
      if (e->next != nullptr && e->next->code == 39) SwapThisAndNext(e);
      if (a->prev != nullptr && a->prev != head && (a->prev->code == 16 || a->prev->code == 13))
        SwapThisAndNext(a->prev);
    } else {
      if (firstHalf) continue;
      if (y[k] >= y[p1]) continue;
      const long l = (p2 + 2 * k + 1) / 3;
      if (!BetweenAllows(a, b, l, k)) continue;
      if (TooShortBeside(b->next, b, y)) continue;
      if (!ClockwiseArea(x, y, p1, p2)) continue;
      e = NewSPECLElem(low);
      if (e == nullptr) continue;
      e->ibeg = static_cast<int16_t>(k);
      e->iend = static_cast<int16_t>(l);
      Insert2ndAfter1st(b->prev, e);
      if (e->prev != nullptr && e->prev != head && (e->prev->code == 16 || e->prev->code == 13))
        SwapThisAndNext(e->prev);
    }
    e->attr = static_cast<uint8_t>((e->attr & ~15) | (zone & 15));
    if (e->code == 0) {
      e->code = down ? kCodeSideDown : kCodeSideUp;
      e->other = r < kSideFirstWeak ? kSidePenaltyStrong : kSidePenaltyWeak;
    }
    if (e->code == _AN_) {
      e->other = 0;
      e->ipoint1 = 0;
    }
    e->ipoint0 = static_cast<int16_t>(k);
    DropDuplicate(a, b, e);
    lastMade = e;
  }
  return 1;
}
