// Trajectory geometry helpers. Boxes and extremes start from the empty box's values (32767 and 0),
// so a coordinate below 0 never becomes a right or bottom edge. Products said to be 32-bit wrap in
// unsigned arithmetic; the rest is computed in 64 bits, where 16-bit inputs cannot overflow.
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

#include "recognition/cursive-trajectory/LineGeometry.h"

namespace {

// Answers questions about point arrays with integer arithmetic: boxes, extreme points, distances,
// roots and curvature. The extreme searches share one path, FirstExtreme to find the first best
// point and MiddleOfRun to move to the centre of its plateau. Distances go through the two rounded
// roots, and CurvMeasure takes the farthest point from iMostFarFromChord unless the caller names
// one. No state is kept between calls, so the results depend on the arguments alone, and the
// arrays must reach a pen lift after the range for the plateau functions.
int32_t GeoWrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// floor(sqrt(v)) for v >= 0.
int64_t FloorRoot(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = 0;
  // Builds the root one binary digit at a time, from the highest power of 4 not above v. For v =
  // 10, bit 4 leaves v = 6 and r = 4, then bit 1 leaves v = 1 and r = 3.
  int64_t bit = int64_t{1} << 62;
  while (bit > v)
    bit >>= 2;
  while (bit != 0) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// The integer nearest to sqrt(v) (no ties occur for integers).
int64_t NearestRoot(int64_t v) {
  int64_t r = FloorRoot(v);
  // The halfway point (r + 1/2)^2 is r * r + r + 1/4, so an integer above r * r + r lies nearer to
  // r + 1: 12 gives 3 and 13 gives 4.
  return v > r * r + r ? r + 1 : r;
}

// The middle of the run of equal values of `key` starting at m (the run ends at the first different
// value or at a pen lift), at most iend.
long MiddleOfRun(long m, long iend, const int16_t* key, const int16_t* y) {
  long r = 1;
  // There is no test against iend, so the closing lift is what stops a run that reaches the end of
  // the array. The lift is tested on y because key may be x.
  while (key[m + r] == key[m] && y[m + r] != kPenUp)
    ++r;
  // Rounds down: a run 4..7 gives 5. The run may go past iend, hence the cap on the next line.
  long mid = m + (r - 1) / 2;
  return mid < iend ? mid : iend;
}

// The first point of ibeg..iend (y not a pen lift) with the least (`greatest` false) or greatest
// value of `key`; -1 when there is none.
long FirstExtreme(long ibeg, long iend, const int16_t* key, const int16_t* y, bool greatest) {
  long best = -1;
  for (long i = ibeg; i <= iend; ++i) {
    if (y[i] == kPenUp) continue;
    // The strict comparison keeps the first of equal values, which MiddleOfRun needs because it
    // only looks forward.
    if (best < 0 || (greatest ? key[i] > key[best] : key[i] < key[best])) best = i;
  }
  return best;
}

}  // namespace

void GetTraceBox(const int16_t* x, const int16_t* y, long ibeg, long iend, _RECT* box) {
  // With no point in the range the box stays inverted, left above right, which is how a caller can
  // recognise an empty one.
  box->left = box->top = kEmptyBoxLow;
  box->right = box->bottom = kEmptyBoxHigh;
  for (long i = ibeg; i <= iend; ++i) {
    if (y[i] == kPenUp) continue;
    if (x[i] < box->left) box->left = x[i];
    if (x[i] > box->right) box->right = x[i];
    if (y[i] < box->top) box->top = y[i];
    if (y[i] > box->bottom) box->bottom = y[i];
  }
}

int GetBoxFromTrace(const PS_point_type* trace, long ibeg, long iend, _RECT* box) {
  box->left = box->top = kEmptyBoxLow;
  box->right = box->bottom = kEmptyBoxHigh;
  for (long i = ibeg; i <= iend; ++i) {
    const PS_point_type& p = trace[i];
    if (p.y == kPenUp) continue;
    if (p.x < box->left) box->left = p.x;
    if (p.x > box->right) box->right = p.x;
    if (p.y < box->top) box->top = p.y;
    if (p.y > box->bottom) box->bottom = p.y;
  }
  return 1;
}

int xMinMax(long ibeg, long iend, const int16_t* x, const int16_t* y, int16_t* pmin, int16_t* pmax) {
  int16_t least = kEmptyBoxLow, greatest = kEmptyBoxHigh;
  for (long i = ibeg; i <= iend; ++i) {
    if (y[i] == kPenUp) continue;
    if (x[i] < least) least = x[i];
    if (x[i] > greatest) greatest = x[i];
  }
  *pmin = least;
  *pmax = greatest;
  return 1;
}

int yMinMax(long ibeg, long iend, const int16_t* y, int16_t* pmin, int16_t* pmax) {
  int16_t least = kEmptyBoxLow, greatest = kEmptyBoxHigh;
  for (long i = ibeg; i <= iend; ++i) {
    if (y[i] == kPenUp) continue;
    if (y[i] < least) least = y[i];
    if (y[i] > greatest) greatest = y[i];
  }
  *pmin = least;
  *pmax = greatest;
  return 1;
}

void trace_to_xy(int16_t* x, int16_t* y, long n, const PS_point_type* trace) {
  for (long i = 0; i < n; ++i) {
    x[i] = trace[i].x;
    y[i] = trace[i].y;
  }
}

long iMidPointPlato(long i, long iend, const int16_t* x, const int16_t* y) {
  // Equal values before i are not seen: in a run 4..7, starting at 6 gives 6, not the centre 5.
  return MiddleOfRun(i, iend, x, y);
}

long ixMin(long ibeg, long iend, const int16_t* x, const int16_t* y) {
  if (ibeg > iend) return -1;
  long m = FirstExtreme(ibeg, iend, x, y, false);
  // A range holding nothing but lifts gives -1, the same as an empty range.
  return m < 0 ? -1 : MiddleOfRun(m, iend, x, y);
}

long ixMax(long ibeg, long iend, const int16_t* x, const int16_t* y) {
  if (ibeg > iend) return -1;
  long m = FirstExtreme(ibeg, iend, x, y, true);
  return m < 0 ? -1 : MiddleOfRun(m, iend, x, y);
}

long iyMin(long ibeg, long iend, const int16_t* y) {
  if (ibeg > iend) return -1;
  long m = FirstExtreme(ibeg, iend, y, y, false);
  return m < 0 ? -1 : MiddleOfRun(m, iend, y, y);
}

long iyMax(long ibeg, long iend, const int16_t* y) {
  if (ibeg > iend) return -1;
  long m = FirstExtreme(ibeg, iend, y, y, true);
  return m < 0 ? -1 : MiddleOfRun(m, iend, y, y);
}

long iYup_range(const int16_t* y, long ibeg, long iend) {
  if (ibeg > iend) return 32767;
  long m = FirstExtreme(ibeg, iend, y, y, false);
  // Here "none" is 32767, not -1 as in iyMin, so the two results cannot be tested alike.
  if (m < 0 || y[m] >= 32767) return 32767;
  return MiddleOfRun(m, iend, y, y);
}

long iYdown_range(const int16_t* y, long ibeg, long iend) {
  if (ibeg > iend) return 32767;
  long m = FirstExtreme(ibeg, iend, y, y, true);
  // A greatest y of 0 counts as none, matching the empty box's bottom value.
  if (m < 0 || y[m] <= 0) return 32767;
  return MiddleOfRun(m, iend, y, y);
}

long iMostFarFromChord(const int16_t* x, const int16_t* y, long ibeg, long iend) {
  if (ibeg + 1 > iend) return ibeg;
  int64_t chordX = int64_t{x[iend]} - x[ibeg];
  int64_t chordY = int64_t{y[iend]} - y[ibeg];
  int64_t best = 0;
  long result = ibeg;
  // The run of points sharing the greatest |D| so far; ibeg (whose D is 0) begins the first one.
  bool inRun = true;
  long further = 0;
  for (long k = ibeg + 1; k <= iend; ++k) {
    if (y[k] == kPenUp) {
      inRun = false;
      continue;
    }
    // The cross product is the distance from the chord times the chord's length. That length is
    // the same for each k, so comparing products ranks the points without a root.
    int64_t d = (int64_t{x[ibeg]} - x[k]) * chordY + (int64_t{y[k]} - y[ibeg]) * chordX;
    if (d < 0) d = -d;
    if (d > best) {
      best = d;
      result = k;
      inRun = true;
      further = 0;
    } else if (d == best && inRun) {
      // Moving on by one for every second further point keeps the result at the middle of the run:
      // for 5..8 it ends at 6. If all points lie on the chord, the run starts at ibeg and, with no
      // lift between, the result is the middle of the range.
      if (++further % 2 == 0) ++result;
    } else {
      inRun = false;
    }
  }
  return result;
}

long iClosestToXY(long ibeg, long iend, const int16_t* x, const int16_t* y, int16_t px, int16_t py) {
  if (ibeg + 1 > iend) return ibeg;
  long best = ibeg;
  int32_t bestDistance = 0;
  for (long i = ibeg; i <= iend; ++i) {
    int64_t dx = int64_t{x[i]} - px, dy = int64_t{y[i]} - py;
    int32_t distance = GeoWrap32(dx * dx + dy * dy);
    // The first point is taken unconditionally, so no start value for the distance is needed; on a
    // tie the earlier point stays. Lifts are not skipped here.
    if (i == ibeg || distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

long R_ClosestToLine(const int16_t* x, const int16_t* y, const PS_point_type* p, const POINTS_GROUP* range,
                     int16_t* pidx) {
  long best = range->ibeg;
  int32_t bestDistance = 0;
  for (long i = range->ibeg; i <= range->iend; ++i) {
    int64_t dx = int64_t{x[i]} - p->x, dy = int64_t{y[i]} - p->y;
    int32_t distance = GeoWrap32(dx * dx + dy * dy);
    if (i == range->ibeg || distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  // The index is optional for the caller, while the distance is the return value. An empty range
  // reports ibeg and distance 0.
  if (pidx != nullptr) *pidx = static_cast<int16_t>(best);
  return bestDistance < 0 ? 0 : HWRMathILSqrt(bestDistance);
}

long HWRLAbs(long v) {
  return v < 0 ? -v : v;
}

int16_t HWRMathISqrt(int16_t v) {
  if (v < 0) return 0;
  return static_cast<int16_t>(NearestRoot(v));
}

int16_t HWRMathILSqrt(long v) {
  if (v < 0) return 0;
  if (v < 32768) return static_cast<int16_t>(NearestRoot(v));
  // Larger values are shifted down by an even number of bits, and the root is shifted back by half
  // as many. 200000 needs shift 2: 200000 >> 4 = 12500, whose root 112 becomes 448, where the true
  // root is about 447.2. Results are thus multiples of 2^shift.
  int shift = 1;
  while ((v >> (2 * (shift - 1))) >= (int64_t{1} << 17))
    ++shift;
  int64_t root = NearestRoot(v >> (2 * shift)) << shift;
  return static_cast<int16_t>(root > 32767 ? 32767 : root);
}

long DistanceSquare(long i, long j, const int16_t* x, const int16_t* y) {
  int64_t dx = int64_t{x[i]} - x[j], dy = int64_t{y[i]} - y[j];
  // Exact as long as the squared distance stays below 2^31.
  return GeoWrap32(dx * dx + dy * dy);
}

long Distance8(long x1, long y1, long x2, long y2) {
  long dx = x1 > x2 ? x1 - x2 : x2 - x1;
  long dy = y1 > y2 ? y1 - y2 : y2 - y1;
  // Approximates the distance without a root by taking the larger of the longest side and two
  // thirds of the sum. Sides 3 and 4 give 5, sides 10 and 0 give 10, and sides 10 and 10 give 13
  // where the true value is about 14.1.
  long octagonal = (2 * (dx + dy) + 1) / 3;
  long result = dx > dy ? dx : dy;
  return octagonal > result ? octagonal : result;
}

int16_t CurvMeasure(const int16_t* x, const int16_t* y, long ibeg, long iend, long imid) {
  int64_t chordX = int64_t{x[iend]} - x[ibeg];
  int64_t chordY = int64_t{y[iend]} - y[ibeg];
  int32_t c2 = GeoWrap32(chordX * chordX + chordY * chordY);
  // Returned before any division by c2, and positive since a chord of no length has no side.
  if (c2 == 0) return 1000;
  // An imid below 1 asks for the search, so point 0 cannot be named as the middle point.
  long k = imid >= 1 ? imid : iMostFarFromChord(x, y, ibeg, iend);
  int64_t q = QDistFromChord(x[ibeg], y[ibeg], x[iend], y[iend], x[k], y[k]);
  // Adding half of c2 rounds to the nearest: q = 50 on a chord with c2 = 200 gives 5100 / 200 =
  // 25.
  int64_t r = q / 1000 <= c2 ? (100 * q + c2 / 2) / c2 : 1000;
  // With y pointing down, a positive cross product puts the point on the right of the direction of
  // travel. For the chord (0,0) to (10,10) and the point (10,0) it is -100, so the result stays
  // positive.
  int32_t cross = GeoWrap32(chordX * (int64_t{y[k]} - y[ibeg]) - chordY * (int64_t{x[k]} - x[ibeg]));
  bool right = (x[iend] > x[ibeg] && cross >= 0) || (x[iend] <= x[ibeg] && cross > 0);
  // The measure reaches 100,000 (q up to 1000 x c2): kept within 16 bits with its sign.
  if (r > 32767) r = 32767;
  if (r < -32767) r = -32767;
  return static_cast<int16_t>(right ? -r : r);
}
