// Trajectory area, length and curvature functions. Sums run in 64 bits and are returned as 32-bit
// values; with coordinates of at most 30,000 twice an area stays below 2^31, so they equal the
// 32-bit sums the stages were written for.
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"

#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Measures stretches of trace given as index ranges with both ends included. The area functions
// add one trapezoid term per edge and close the figure with the chord; CurvFromSquare and
// IsTriangledPath build their answers on those areas. The length, corner and pen-lift searches
// walk the points directly. A pen lift inside a range has no usable position, so the area and
// length functions test for it before computing, and CurvFromSquare returns 0.
constexpr long kTrajAreaError = 32767;
constexpr int64_t kTrajCurvMost = 1000;

// The trapezoid term of edge a -> b; the negated sum over a closed polygon is twice its signed area.
int64_t TrajTrapezoid(const int16_t* x, const int16_t* y, long a, long b) {
  return (int64_t{x[b]} - x[a]) * (int64_t{y[b]} + y[a]);
}

// Twice the signed area of i1..i2 closed by the chord (no pen lift in the range).
int64_t TrajTwiceClosedArea(const int16_t* x, const int16_t* y, long i1, long i2) {
  int64_t sum = 0;
  for (long i = i1; i < i2; ++i)
    sum += TrajTrapezoid(x, y, i, i + 1);
  // The edge back from i2 to i1 closes the polygon; without it the sum would depend on where the
  // trace lies. The square (0,0), (10,0), (10,10), (0,10) sums to -200, so 200 is returned for an
  // area of 100.
  sum += TrajTrapezoid(x, y, i2, i1);
  return -sum;
}

bool TrajAnyPenUp(const int16_t* y, long i1, long i2) {
  for (long i = i1; i <= i2; ++i)
    if (y[i] == kPenUp) return true;
  return false;
}

long TrajClamp32(int64_t v) {
  return static_cast<long>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

}  // namespace

long TriangleSquare(const int16_t* x, const int16_t* y, long i1, long i2, long i3) {
  // Indices out of order give 0, which IsTriangledPath relies on: an im outside i1..i2 makes it
  // answer 0.
  if (!(i1 <= i2 && i2 <= i3)) return 0;
  if (y[i1] == kPenUp || y[i2] == kPenUp || y[i3] == kPenUp) return 0;
  int64_t sum = TrajTrapezoid(x, y, i1, i2) + TrajTrapezoid(x, y, i2, i3) + TrajTrapezoid(x, y, i3, i1);
  return TrajClamp32(-sum / 2);
}

long ClosedSquare(const int16_t* x, const int16_t* y, long i1, long i2, int16_t* err) {
  *err = 0;
  if (i2 < i1) {
    *err = 1;
    // 32767 can also be a true area, so callers have to tell the cases apart by err.
    return kTrajAreaError;
  }
  if (i1 == i2) return 0;
  if (TrajAnyPenUp(y, i1, i2)) {
    *err = 2;
    return kTrajAreaError;
  }
  return TrajClamp32(TrajTwiceClosedArea(x, y, i1, i2) / 2);
}

int16_t CurvFromSquare(const int16_t* x, const int16_t* y, long i1, long i2) {
  if (i1 >= i2 || TrajAnyPenUp(y, i1, i2)) return 0;
  int64_t s = TrajTwiceClosedArea(x, y, i1, i2);
  int64_t dx = int64_t{x[i2]} - x[i1], dy = int64_t{y[i2]} - y[i1];
  int64_t d = dx * dx + dy * dy;
  int64_t magnitude = kTrajCurvMost;
  if (d != 0) {
    int64_t area = s / 2 < 0 ? -(s / 2) : s / 2;
    // t is 100 S/D2, rounded, with D2 the squared chord. For (0,0), (10,0), (10,10) the area is 50
    // and D2 is 200, so t = 5100 / 200 = 25 and the magnitude is (6250 + 200) / 400 = 16. A chord
    // of no length skips this and keeps 1000.
    int64_t t = (area * 100 + d / 2) / d;
    magnitude = (5 * area * t + d) / (2 * d);
    if (magnitude > kTrajCurvMost) magnitude = kTrajCurvMost;
  }
  // A twice-area of -1 halves to 0 and counts as positive.
  return static_cast<int16_t>(s < -1 ? -magnitude : magnitude);
}

long LengthOfTraj(const int16_t* x, const int16_t* y, long i1, long i2, long* chord, int16_t* err) {
  *err = 0;
  if (i2 < i1) {
    *chord = 0;
    *err = 1;
    return 0;
  }
  if (TrajAnyPenUp(y, i1, i2)) {
    *chord = 1;
    *err = 2;
    return 0;
  }
  if (i1 == i2) {
    *chord = 1;
    return 0;
  }
  *chord = HWRMathILSqrt(DistanceSquare(i1, i2, x, y));
  // Each step is rounded by itself, so small steps add up their errors: ten steps of (1,1) count 1
  // each and give 10, while the chord over them is 14.
  int64_t length = 0;
  for (long i = i1 + 1; i <= i2; ++i)
    length += HWRMathILSqrt(DistanceSquare(i - 1, i, x, y));
  return TrajClamp32(length);
}

int IsTriangledPath(const int16_t* x, const int16_t* y, long i1, long i2, long im) {
  if (im < 1) im = iMostFarFromChord(x, y, i1, i2);
  long triangle = TriangleSquare(x, y, i1, im, i2);
  int64_t a = triangle < 0 ? -int64_t{triangle} : triangle;
  // The triangle must hold at least 10 units of area per unit of chord, which means im stands
  // about 20 units or more off the chord.
  if (a < 10 * int64_t{Distance8(x[i1], y[i1], x[i2], y[i2])}) return 0;
  int16_t err;
  int64_t s = ClosedSquare(x, y, i1, i2, &err);
  if (s < 0) s = -s;
  // The whole area may exceed the triangle's by less than about a third: with a = 300 the limit is
  // 400, so 399 passes and 400 fails.
  return s < a + (a + 1) / 3 ? 1 : 0;
}

long cos_vect(long i1, long i2, long i3, long i4, const int16_t* x, const int16_t* y) {
  return cos_pointvect(x[i1], y[i1], x[i2], y[i2], x[i3], y[i3], x[i4], y[i4]);
}

long iMostCurvedPoint(const int16_t* x, const int16_t* y, long i1, long i2, long dir) {
  // Each candidate is compared with the points two before and two after it, so both ends are
  // pulled in. Too short a range gives its midpoint instead.
  if (i1 < 3) i1 = 3;
  i2 -= 2;
  if (i1 + 1 >= i2) return (i1 + i2) / 2;
  const int64_t chordX = int64_t{x[i2]} - x[i1], chordY = int64_t{y[i2]} - y[i1];
  long result = i1;
  // A straight point scores -100. With dir 0 it can still win; with a direction given only a real
  // bend can.
  long best = dir == 0 ? -101 : -100;
  for (long k = i1; k <= i2;) {
    if (y[k] == kPenUp || y[k + 1] == kPenUp || y[k + 2] == kPenUp) {
      // Point k + 1 can be skipped as well: a lift at k, k + 1 or k + 2 is also within two points
      // of it.
      k += 2;
      continue;
    }
    if (y[k - 1] != kPenUp && y[k - 2] != kPenUp) {
      long c = cos_vect(k, k - 2, k, k + 2, x, y);
      bool counts = true;
      if (dir != 0) {
        bool bendsPositive = CurvMeasure(x, y, k - 2, k + 2, k) >= 0;
        bool along = (int64_t{x[k + 2]} - x[k - 2]) * chordX + (int64_t{y[k + 2]} - y[k - 2]) * chordY >= 0;
        // Where the trace runs against the chord, the side of a bend is reversed, so the test on
        // its sign is reversed too.
        counts = (bendsPositive == (dir > 0)) == along;
      }
      if (counts && c > best) best = c, result = k;
    }
    ++k;
  }
  return result;
}

int16_t SlopeShiftDx(int16_t dy, long slope) {
  int64_t product = int64_t{dy} * slope;
  bool sameSign = (dy >= 0) == (slope >= 0);
  // Halves round away from zero: 30 at slope 25 gives 800 / 100 = 8, and -30 gives -8.
  int64_t shift = (product + (sameSign ? 50 : -50)) / 100;
  if (shift > 32767) shift = 32767;
  if (shift < -32767) shift = -32767;
  return static_cast<int16_t>(shift);
}

// Returns iend + 1 when no lift is found, so the stroke always ends just before the result;
// brk_left mirrors this with ibeg - 1.
long brk_right(const int16_t* y, long i, long iend) {
  if (i > iend) return i;
  for (long k = i; k <= iend; ++k)
    if (y[k] == kPenUp) return k;
  return iend + 1;
}

long brk_left(const int16_t* y, long i, long ibeg) {
  if (i < ibeg) return i;
  for (long k = i; k >= ibeg; --k)
    if (y[k] == kPenUp) return k;
  return ibeg - 1;
}

// When only lifts remain, the result is iend + 1, so callers must compare it with iend before
// using it as an index; nobrk_left likewise can return ibeg - 1.
long nobrk_right(const int16_t* y, long i, long iend) {
  long k = i;
  while (k <= iend && y[k] == kPenUp)
    ++k;
  return k;
}

long nobrk_left(const int16_t* y, long i, long ibeg) {
  long k = i;
  while (k >= ibeg && y[k] == kPenUp)
    --k;
  return k;
}

int16_t MidPointHeight(const SPEC_TYPE* e, low_type* low) {
  return HeightInLine(low->y[(long{e->ibeg} + e->iend) / 2], low);
}

long extremum(uint8_t kind, int16_t i1, int16_t i2, const int16_t* v) {
  if (kind != 1 && kind != 3) return 0;
  long first = i1;
  for (long i = i1; i <= i2; ++i)
    if (kind == 1 ? v[i] < v[first] : v[i] > v[first]) first = i;
  // `after` ends one past the run and never looks beyond i2. A run 4..7 gives (4 + 8) / 2 = 6. Pen
  // lifts are not skipped: in an array of y values their -1 competes like any other value.
  long after = first + 1;
  while (after <= i2 && v[after] == v[first])
    ++after;
  return (first + after) / 2;
}
