// Extrema, plateaus, chords and corners, the simplification filter, beaks and self-crossings, built on
// the trajectory analysis's point functions. Every walk stops at a pen lift.
#include "recognition/cursive-words/TrajectorySimplification.h"

#include <algorithm>

#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace trajectory_simplification_cpp {
namespace {

// FindBeak filters into fixed arrays of this size; a curve that needs more kept points makes it
// return 1.
constexpr long kBeakRoom = 50;
constexpr long kBeakCosine = 80;
constexpr long kBeakTolerance = 2;

bool Lift(const int16_t* y, long i) {
  return y[i] == kPenUp;
}

// The walk has no bound of its own, so a pen lift must follow i somewhere in the array.
long StrokeEnd(const int16_t* y, long i) {
  while (!Lift(y, i + 1))
    ++i;
  return i;
}

// Walking back from i over the stroke: the candidate moves to each point whose value is at least as
// good, and the walk stops where the value falls more than eps behind the candidate's (or at the pen
// lift before the stroke). The candidate and where the walk stopped.
struct SPlateau {
  // Among equal values this is the earliest point, because an equal value moves the candidate
  // back.
  long candidate;
  long stop;
};

// With values 9, 3, 4, 3, eps 1 and the smallest sought from index 3, the 4 is within eps and is
// passed, the 3 at index 1 becomes the candidate, and the 9 stops the walk at 0.
SPlateau WalkBack(const int16_t* values, const int16_t* y, long i, long eps, bool smallest) {
  long t = i;
  long k = i - 1;
  for (; k >= 0 && !Lift(y, k); --k) {
    long v = values[k];
    long best = values[t];
    if (smallest ? v > best + eps : v < best - eps) break;
    if (smallest ? v <= best : v >= best) t = k;
  }
  return {t, k < 0 ? 0 : k};
}

// The candidate is the earliest of its equals, so the plateau runs forward from it and its middle
// is sought up to the stroke's end.
long BackwardPlateau(const int16_t* values, const int16_t* y, long i, long eps, bool smallest) {
  long t = WalkBack(values, y, i, eps, smallest).candidate;
  return iMidPointPlato(t, StrokeEnd(y, t), values, y);
}

// Whether i is the middle of its plateau seen from both sides: the backward walk's candidate's plateau
// and the forward search from where that walk stopped.
bool PlateauAt(const int16_t* values, const int16_t* y, long i, long eps, bool smallest) {
  SPlateau walk = WalkBack(values, y, i, eps, smallest);
  if (iMidPointPlato(walk.candidate, StrokeEnd(y, walk.candidate), values, y) != i) return false;
  // The search from the other side must settle on i too; otherwise i is not reported.
  long forward = smallest ? iXmin_right(values, y, walk.stop, eps) : iXmax_right(values, y, walk.stop, eps);
  return forward == i;
}

// The kinds are those of IsAnyExtr: 1 least y, 2 greatest y, 3 least x, 4 greatest x. A stroke's
// end has one neighbour to compare with; x decides only when the y values are equal, and
// coinciding points give 0.
int EndKind(const int16_t* x, const int16_t* y, long i, long other) {
  if (y[other] < y[i]) return 2;
  if (y[other] > y[i]) return 1;
  if (x[other] > x[i]) return 3;
  if (x[other] < x[i]) return 4;
  return 0;
}

struct SKept {
  int16_t* x;
  int16_t* y;
  int16_t* index;
  long count;
  long limit;
  // When the output is full the point is refused and nothing is written, which ends the filter's
  // run.
  bool Keep(int16_t px, int16_t py, long source) {
    if (count >= limit) return false;
    x[count] = px;
    y[count] = py;
    index[count] = static_cast<int16_t>(source);
    ++count;
    return true;
  }
};

}  // namespace
}  // namespace trajectory_simplification_cpp

using namespace trajectory_simplification_cpp;

// Types 45 to 61 are weak except for the six listed, and all others are strong: 52 is weak, 53 and
// 44 are strong.
bool X_IsStrongElem(const xrd_el_type* xr) {
  uint8_t t = xr->type;
  if (t < 45 || t > 61) return true;
  return t == 49 || t == 53 || t == 55 || t == 56 || t == 58 || t == 59;
}

// Tests y before x, so a point extreme in both gets the y kind. Comparing with the direct
// neighbours first spares most points the longer plateau walks.
int IsAnyExtr(const int16_t* x, const int16_t* y, long i, long eps) {
  if (i < 1 || Lift(y, i)) return 0;
  if (Lift(y, i - 1)) return EndKind(x, y, i, i + 1);
  if (Lift(y, i + 1)) return EndKind(x, y, i, i - 1);
  if (y[i] <= y[i - 1] && y[i] <= y[i + 1] && PlateauAt(y, y, i, eps, true)) return 1;
  if (y[i] >= y[i - 1] && y[i] >= y[i + 1] && PlateauAt(y, y, i, eps, false)) return 2;
  if (x[i] <= x[i - 1] && x[i] <= x[i + 1] && PlateauAt(x, y, i, eps, true)) return 3;
  if (x[i] >= x[i - 1] && x[i] >= x[i + 1] && PlateauAt(x, y, i, eps, false)) return 4;
  return 0;
}

long iXmin_left(const int16_t* x, const int16_t* y, long i, long eps) {
  return BackwardPlateau(x, y, i, eps, true);
}

long iXmax_left(const int16_t* x, const int16_t* y, long i, long eps) {
  return BackwardPlateau(x, y, i, eps, false);
}

// Gives the point between a and b that lies farthest from their chord, or -1 when the span is too
// short or the point does not count as a corner.
long CheckChord(const int16_t* x, const int16_t* y, long a, long b, long cosLimit, long eps) {
  if (b - a < 3 || Distance8(x[a], y[a], x[b], y[b]) < 2 * eps) return -1;
  long f = iMostFarFromChord(x, y, a, b);
  if (f <= a || f >= b) return -1;
  // On spans under 12 points the bend itself is tested: the absolute value refuses a path that
  // runs nearly straight on as well as one that doubles back. Longer spans skip this test.
  if (b - a < 12 && HWRLAbs(cos_vect(a, f, f, b, x, y)) > cosLimit) return -1;
  if (Distance8(x[f], y[f], x[a], y[a]) < eps || Distance8(x[f], y[f], x[b], y[b]) < eps) return -1;
  return f;
}

// On entry the count is the room in the output arrays, where less than 1 means n; on return it is
// the number of points kept. The y array must be writable, since its two ends are changed during
// the run and restored before the return.
int filtr_gid(long n, const int16_t* x, int16_t* y, int16_t* xo, int16_t* yo, int16_t* io, long* count,
              long cosLimit, long eps) {
  long limit = *count < 1 ? n : *count;
  long given = *count;
  *count = 0;
  if (n < 1) return 1;
  if (n <= 2) {
    if (given >= 1 && given < n) return 1;
    for (long k = 0; k < n; ++k) {
      xo[k] = x[k];
      yo[k] = y[k];
      io[k] = static_cast<int16_t>(k);
    }
    *count = n;
    return 0;
  }
  bool firstLift = Lift(y, 0);
  bool lastLift = Lift(y, n - 1);
  int16_t savedFirst = y[0];
  int16_t savedLast = y[n - 1];
  // Lifts at both ends stop StrokeEnd and the extremum walks inside the array, whatever the input
  // holds there.
  y[0] = kPenUp;
  y[n - 1] = kPenUp;
  SKept kept{xo, yo, io, 0, limit};
  bool complete = true;
  long i = 0;
  while (i < n && complete) {
    if (Lift(y, i)) {
      complete = kept.Keep(x[i], kPenUp, i);
      ++i;
      continue;
    }
    // A stroke from i to its last point.
    long end = StrokeEnd(y, i);
    long last = i;
    complete = kept.Keep(x[i], y[i], i);
    // One output place is held back for the stroke's last point.
    for (long j = i + 1; complete && j < end && kept.count < limit - 1; ++j) {
      if (j - last < 3 || IsAnyExtr(x, y, j, eps) == 0) continue;
      long corner = CheckChord(x, y, last, j, cosLimit, eps);
      // The corner lies strictly between last and j, so storing it first keeps the indices
      // ascending.
      if (corner >= 0) complete = kept.Keep(x[corner], y[corner], corner);
      if (complete) complete = kept.Keep(x[j], y[j], j);
      last = j;
    }
    if (complete && end > last) {
      long corner = CheckChord(x, y, last, end, cosLimit, eps);
      if (corner >= 0) complete = kept.Keep(x[corner], y[corner], corner);
      if (complete) complete = kept.Keep(x[end], y[end], end);
    }
    i = end + 1;
  }
  y[0] = savedFirst;
  y[n - 1] = savedLast;
  *count = kept.count;
  if (!complete) return 1;
  if (kept.count < 3) return 0;
  // The lifts set at the two ends are dropped again where the input had none; real ones stay in
  // the output.
  if (!lastLift && yo[kept.count - 1] == kPenUp) --kept.count;
  if (!firstLift && yo[0] == kPenUp) {
    for (long k = 1; k < kept.count; ++k) {
      xo[k - 1] = xo[k];
      yo[k - 1] = yo[k];
      io[k - 1] = io[k];
    }
    --kept.count;
  }
  *count = kept.count;
  return 0;
}

// Scores each inner point of the filtered curve by the cosine between its two arms, so the
// sharpest turn wins. The order of i1 and i2 matters only for the choice of an end at the bottom.
int FindBeak(const int16_t* x, int16_t* y, long i1, long i2, long* beak) {
  long lo = std::min(i1, i2);
  long hi = std::max(i1, i2);
  int16_t xo[kBeakRoom];
  int16_t yo[kBeakRoom];
  int16_t io[kBeakRoom];
  long count = kBeakRoom;
  if (filtr_gid(hi - lo + 1, x + lo, y + lo, xo, yo, io, &count, kBeakCosine, kBeakTolerance) != 0) return 1;
  *beak = lo;
  long best = -100;
  long m = count - 1;
  for (long p = 1; p < m; ++p) {
    // Each arm reaches to the nearest kept point at least three source points away, or to the end
    // of the filtered curve if there is none.
    long q = 0;
    for (long k = p - 1; k >= 0; --k) {
      if (io[p] - io[k] >= 3) {
        q = k;
        break;
      }
    }
    long r = m;
    for (long k = p + 1; k <= m; ++k) {
      if (io[k] - io[p] > 2) {
        r = k;
        break;
      }
    }
    if (yo[p] == kPenUp || yo[q] == kPenUp || yo[r] == kPenUp) continue;
    long c = cos_pointvect(xo[p], yo[p], xo[q], yo[q], xo[p], yo[p], xo[r], yo[r]);
    // A point whose y is not above either arm's has a positive score halved: 90 becomes 45 and
    // loses to a 60 elsewhere.
    if (yo[q] >= yo[p] && yo[r] >= yo[p] && c > 0) c /= 2;
    if (c > best) {
      // The filter ran from lo, so its indices are shifted back: lo 40 and index 12 give point 52.
      best = c;
      *beak = lo + io[p];
    }
  }
  // A positive score means that the arms meet at less than a right angle. Failing that, an end of
  // the curve next to a pen lift is taken, i2 before i1.
  if (best > 0) return 0;
  if (Lift(y, i2 + 1)) {
    *beak = i2;
    return 0;
  }
  if (i1 < 1 || !Lift(y, i1 - 1)) return 1;
  *beak = i1;
  return 0;
}

int CurveHasSelfCrossing(const int16_t* x, const int16_t* y, long i1, long i2, long* first, long* second,
                         long minArea) {
  if (i1 >= i2) return 0;
  if (Lift(y, i1) && Lift(y, ++i1)) return 0;
  if (Lift(y, i2) && Lift(y, --i2)) return 0;
  if (i2 - i1 + 1 < 4) return 0;
  for (long k = i1; k + 1 <= i2 - 3; ++k) {
    if (Lift(y, k) || Lift(y, k + 1)) continue;
    // Starting three ahead keeps the two segments from sharing a point: segment 2-3 is first
    // tested against 4-5.
    for (long j = k + 3; j <= i2; ++j) {
      if (Lift(y, j - 1) || Lift(y, j)) continue;
      bool overlap = std::max(std::min(x[k], x[k + 1]), std::min(x[j - 1], x[j])) <=
                         std::min(std::max(x[k], x[k + 1]), std::max(x[j - 1], x[j])) &&
                     std::max(std::min(y[k], y[k + 1]), std::min(y[j - 1], y[j])) <=
                         std::min(std::max(y[k], y[k + 1]), std::max(y[j - 1], y[j]));
      if (!overlap || !is_cross(x[k], y[k], x[k + 1], y[k + 1], x[j - 1], y[j - 1], x[j], y[j])) continue;
      // A minArea below 1 accepts any crossing. Otherwise a loop that is too small, or whose area
      // cannot be computed, is passed over and the search goes on.
      if (minArea >= 1) {
        int16_t error = 0;
        long area = ClosedSquare(x, y, k, j, &error);
        if (error != 0 || HWRLAbs(area) < minArea) continue;
      }
      if (first != nullptr) *first = k;
      if (second != nullptr) *second = j;
      return 1;
    }
  }
  return 0;
}
