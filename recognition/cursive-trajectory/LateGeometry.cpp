// Geometry and list helpers of the late stages. The point-in-polygon test works in exact 64-bit
// integer arithmetic, so that a point on an edge is always the border and never inside or outside by
// a rounding; the walks stop at the pen lift that ends every stroke.
#include "recognition/cursive-trajectory/LateGeometry.h"

#include "recognition/cursive-trajectory/ElementSequence.h"
#include "recognition/cursive-trajectory/LetterSideExtrema.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr long kFarDistance = 32767;

// Whether (px, py) lies on the segment a-b, ends included.
bool OnSegment(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
  int64_t cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  if (cross != 0) return false;
  return px >= (ax < bx ? ax : bx) && px <= (ax < bx ? bx : ax) && py >= (ay < by ? ay : by) &&
         py <= (ay < by ? by : ay);
}

// Whether the edge a-b passes from one side of the line y = py to the other at an x in [1, px).
// A vertex on the line belongs to the side below it (y <= py), so that touching the line and returning
// counts nothing and passing through a vertex or a horizontal run counts once.
bool CrossesLeftRay(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
  if ((ay > py) == (by > py)) return false;
  // The crossing's x is ax + (py - ay)(bx - ax) / (by - ay); compare it with px and with 1 exactly.
  int64_t den = by - ay;
  int64_t num = (py - ay) * (bx - ax);
  auto less = [&](int64_t limit) {  // crossing x < limit
    int64_t lhs = (ax - limit) * den + num;
    return den > 0 ? lhs < 0 : lhs > 0;
  };
  return less(px) && !less(1);
}

// The forward walk of `iXmax_right` and its kin over the value v(j): from i + 1, keeping the first
// strict best, until a pen lift or a value more than tol below the best.
template <typename Value>
long WalkForBest(const int16_t* y, long i, long tol, Value v) {
  long best = i;
  if (y[i + 1] == kPenUp) return best;
  best = i + 1;
  for (long j = i + 2; y[j] != kPenUp; ++j) {
    if (v(j) > v(best))
      best = j;
    else if (v(j) < v(best) - tol)
      break;
  }
  return best;
}

// The last point of the stroke that holds i.
long StrokeLastPoint(const int16_t* y, long i) {
  while (y[i + 1] != kPenUp)
    ++i;
  return i;
}

// One search of `IsRightGulfLikeIn3`: from start forward, keeping the index of the greatest value;
// stops at a pen lift or a value more than tol below the best.
template <typename Value>
long GulfSearch(const int16_t* y, long start, long tol, Value v) {
  long best = start;
  for (long j = start + 1; y[j] != kPenUp; ++j) {
    if (v(j) > v(best))
      best = j;
    else if (v(j) < v(best) - tol)
      break;
  }
  return best;
}

}  // namespace

int IsPointInsideArea(const int16_t* x, const int16_t* y, long n, int16_t px, int16_t py, int* where) {
  if (x == nullptr || y == nullptr || where == nullptr || n < 3) return 1;
  bool anyLeft = false;
  for (long i = 0; i < n && !anyLeft; ++i)
    anyLeft = x[i] <= px;
  if (!anyLeft) {
    *where = kAreaOutside;
    return 0;
  }
  long crossings = 0;
  for (long i = 0; i < n; ++i) {
    long j = i + 1 < n ? i + 1 : 0;
    if (OnSegment(x[i], y[i], x[j], y[j], px, py)) {
      *where = kAreaBorder;
      return 0;
    }
    if (CrossesLeftRay(x[i], y[i], x[j], y[j], px, py)) ++crossings;
  }
  *where = (crossings & 1) != 0 ? kAreaInside : kAreaOutside;
  return 0;
}

bool IsPointOnBorder(const int16_t* x, const int16_t* y, long i1, long i2, int16_t px, int16_t py,
                     int* crossed) {
  *crossed = is_cross(1, py, px, py, x[i1], y[i1], x[i2], y[i2]);
  return OnSegment(x[i1], y[i1], x[i2], y[i2], px, py);
}

bool IsRightGulfLikeIn3(const int16_t* x, const int16_t* y, long i1, long i2, long* index) {
  auto fail = [&] {
    *index = ixMax(i1, i2, x, y);
    return false;
  };
  if (i1 > i2 || y[i1] == kPenUp || y[i2] == kPenUp || y[i1] >= y[i2]) return fail();
  long tol = (long{y[i2]} - y[i1] + 4) >> 3;
  if (tol < 1) tol = 1;
  long a = GulfSearch(y, i1, tol, [&](long j) { return 2L * x[j] - y[j]; });
  if (a <= i1) return fail();
  long b = GulfSearch(y, a, tol, [&](long j) { return long{y[j]} - 2L * x[j]; });
  if (b <= a) return fail();
  long c = GulfSearch(y, b, tol, [&](long j) { return 2L * x[j] + y[j]; });
  if (c <= b || c >= i2) return fail();
  if (TriangleSquare(x, y, i1, a, b) >= 1 && TriangleSquare(x, y, a, b, c) < 0 &&
      TriangleSquare(x, y, b, c, i2) > 0) {
    *index = b;
    return true;
  }
  return fail();
}

long CalcDistBetwXr(const int16_t* x, const int16_t* y, long b1, long e1, long b2, long e2, int* failed) {
  *failed = 0;
  if (y[b1] == kPenUp || y[e1] == kPenUp || y[b2] == kPenUp || y[e2] == kPenUp) {
    *failed = 1;
    return kFarDistance;
  }
  auto samples = [&](long b, long e, long* s) {
    long n = e - b;
    s[0] = b;
    for (long k = 1; k < 4; ++k) {
      s[k] = b + n * k / 5;
      if (y[s[k]] == kPenUp) s[k] = b;
    }
    s[4] = e;
  };
  long s1[5], s2[5];
  samples(b1, e1, s1);
  samples(b2, e2, s2);
  long best = kFarDistance;
  for (long p : s1)
    for (long q : s2) {
      long d = Distance8(x[p], y[p], x[q], y[q]);
      if (d < best) best = d;
    }
  return best;
}

long iClosestToY(const int16_t* y, long i1, long i2, int16_t value) {
  if (i1 > i2 || y[i1] == kPenUp || y[i2] == kPenUp) return -1;
  long best = i1;
  long bestDistance = HWRLAbs(long{y[i1]} - value);
  for (long i = i1 + 1; i <= i2; ++i) {
    if (y[i] == kPenUp) continue;
    auto d = static_cast<int16_t>(HWRLAbs(long{y[i]} - value));
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

long iXmax_right(const int16_t* x, const int16_t* y, long i, long tol) {
  long k = WalkForBest(y, i, tol, [&](long j) { return long{x[j]}; });
  if (y[k] == kPenUp) return k;
  return iMidPointPlato(k, StrokeLastPoint(y, k), x, y);
}

long iXmin_right(const int16_t* x, const int16_t* y, long i, long tol) {
  long k = WalkForBest(y, i, tol, [&](long j) { return -long{x[j]}; });
  if (y[k] == kPenUp) return k;
  return iMidPointPlato(k, StrokeLastPoint(y, k), x, y);
}

long iXYweighted_max_right(const int16_t* x, const int16_t* y, long i, long tol, long wx, long wy) {
  return WalkForBest(y, i, tol, [&](long j) {
    return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(wx * x[j] + wy * y[j])));
  });
}

long cos_normalslope(long i1, long i2, long slope, const int16_t* x, const int16_t* y) {
  return cos_pointvect(x[i1], y[i1], x[i2], y[i2], x[i1], y[i1], x[i1] + 100, y[i1] + slope);
}

long CurvNonQuadr(const int16_t* x, const int16_t* y, long i1, long i2) {
  if (i1 == i2) return 0;
  int16_t err = 0;
  long s = ClosedSquare(x, y, i1, i2, &err);
  if (err != 0) return 0;
  long d = DistanceSquare(i1, i2, x, y);
  long m = 1000;
  if (d != 0) {
    int64_t q = (100 * HWRLAbs(s) + d / 2) / d;
    m = q > 1000 ? 1000 : static_cast<long>(q);
  }
  return s < 0 ? -m : m;
}

bool IsAngleOrSideCode(uint8_t code) {
  return code == _AN_ || code == kCodeSharpAngleRight || code == kCodeSideDown || code == kCodeSideUp;
}

SPEC_TYPE* SkipAnglesAfter(SPEC_TYPE* e) {
  if (e == nullptr) return nullptr;
  SPEC_TYPE* w = e->next;
  while (w != nullptr && IsAngleOrSideCode(w->code))
    w = w->next;
  return w;
}

SPEC_TYPE* SkipAnglesBefore(SPEC_TYPE* e) {
  if (e == nullptr) return nullptr;
  SPEC_TYPE* w = e->prev;
  while (w != nullptr && IsAngleOrSideCode(w->code))
    w = w->prev;
  return w;
}

SPEC_TYPE* SkipAnglesAndHMoves(SPEC_TYPE* e) {
  if (e == nullptr) return nullptr;
  SPEC_TYPE* w = e->next;
  while (w != nullptr && (IsAngleOrSideCode(w->code) || w->code == kCodeSlashArc))
    w = w->next;
  return w;
}
