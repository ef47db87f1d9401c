// The point and xr measures of the rules, over the context's coordinate arrays (y = -1 a stroke
// break). An index outside the trace answers error 24, a break where a point is needed error 23.
#include "recognition/cursive-words/RuleFunctions.h"

#include <algorithm>

#include "base/RomBugs.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/cursive-words/RuleInterpreter.h"
#include "recognition/cursive-words/TrajectorySimplification.h"

namespace rule_functions_cpp {
namespace {

// The value that the distance, track and letter-edge measures return along with an error, where 0
// would pass for a real result.
constexpr int64_t kFar = 32767;
// Size of the local arrays that receive the simplified line in CalculateSimplicityLine.
constexpr long kSimplified = 50;

// Sets the error and yields the measure's fallback value in one expression. The functions here do
// not clear the error on success, so it keeps whatever it held before the call.
int64_t Fail(int* error, int code, int64_t result = 0) {
  *error = code;
  return result;
}

// The index is taken as 64 bits, so a large value is refused rather than wrapped into the range.
// Break and the direct coordinate reads rely on this test having passed.
bool InTrace(const POST_PARAMS* pp, int64_t i) {
  return pp->x != nullptr && pp->y != nullptr && i >= 0 && i < pp->n_points;
}

bool Break(const POST_PARAMS* pp, long i) {
  return pp->y[i] == kPenUp;
}

// Both ends are included and must already be known to lie in the trace; a reversed range answers
// false.
bool AnyBreak(const POST_PARAMS* pp, long i1, long i2) {
  for (long k = i1; k <= i2; ++k)
    if (Break(pp, k)) return true;
  return false;
}

// The xr's point range, or false (error set) when the xr or its points are not usable.
bool XrPoints(const POST_PARAMS* pp, int64_t value, long* first, long* last, int* error) {
  const xrd_el_type* xr = PostXr(pp, value);
  if (xr == nullptr) return Fail(error, kPostErrorNoXr), false;
  *first = XrIBeg(xr);
  *last = XrIEnd(xr);
  // Only the two ends are tested. Their order is not, which is why XrExtreme sorts them before
  // searching.
  if (!InTrace(pp, *first) || !InTrace(pp, *last)) return Fail(error, kPostErrorPointRange), false;
  return true;
}

// Scaling by 100 under the root keeps one more decimal digit, and the sign is put back afterwards:
// 4 gives 20 and -4 gives -20.
long SignedRoot(long c) {
  long root = HWRMathILSqrt(HWRLAbs(c) * 100);
  return c < 0 ? -root : root;
}

// Shared path of the measures that look for an extreme point of one xr: value to xr, xr to ordered
// point range, range to the finder's index.
template <typename Find>
int64_t XrExtreme(int64_t a, int* error, POST_PARAMS* pp, Find find) {
  long first = 0;
  long last = 0;
  if (!XrPoints(pp, a, &first, &last, error)) return 0;
  long k = find(std::min(first, last), std::max(first, last));
  // The finder's answer is checked like any other index, since it may report that it found no
  // point.
  if (!InTrace(pp, k)) return Fail(error, kPostErrorPointRange);
  return k;
}

// The same search over a range of points given by the rule. The ends must come in order; one
// single point is accepted unless it is a break.
template <typename Find>
int64_t TrackExtreme(int64_t a, int64_t b, int* error, POST_PARAMS* pp, Find find) {
  // Point arguments are cut to 16 bits before they are tested, so the index that is checked is the
  // one that is used.
  auto i1 = static_cast<int16_t>(a);
  auto i2 = static_cast<int16_t>(b);
  if (!InTrace(pp, i1) || !InTrace(pp, i2) || i1 > i2 || (i1 == i2 && Break(pp, i1)))
    return Fail(error, kPostErrorPointRange, kFar);
  long k = find(i1, i2);
  if (!InTrace(pp, k)) return Fail(error, kPostErrorPointRange, kFar);
  return k;
}

// Both ends are left out and their order does not matter: xrs 3 and 7 count 4, 5 and 6, which
// gives 3. A missing xr counts as 0 and sets no error.
long CountBetween(const POST_PARAMS* pp, int64_t a, int64_t b, bool strongOnly) {
  const xrd_el_type* xa = PostXr(pp, a);
  const xrd_el_type* xb = PostXr(pp, b);
  if (xa == nullptr || xb == nullptr) return 0;
  const xrd_el_type* lo = std::min(xa, xb);
  const xrd_el_type* hi = std::max(xa, xb);
  long n = 0;
  for (const xrd_el_type* e = lo + 1; e < hi; ++e)
    if (!strongOnly || X_IsStrongElem(e)) ++n;
  return n;
}

}  // namespace
}  // namespace rule_functions_cpp

using namespace rule_functions_cpp;

int64_t CalculateCurvatureOnPoints(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  auto i1 = static_cast<int16_t>(a);
  auto i2 = static_cast<int16_t>(b);
  if (i2 <= i1) return Fail(error, kPostErrorCurvatureOrder);
  if (!InTrace(pp, i1) || !InTrace(pp, i2)) return Fail(error, kPostErrorPointRange);
  // A stroke break anywhere in the range spoils the measure, so the whole range is scanned and not
  // just its ends.
  if (AnyBreak(pp, i1, i2)) return Fail(error, kPostErrorOnBreak);
  return SignedRoot(CurvMeasure(pp->x, pp->y, i1, i2, -1));
}

// Measures from the last point of the first xr to the first point of the second, and falls back to
// a point inside each when that range is empty or reversed.
int64_t CalculateCurvature(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  long af = 0, al = 0, bf = 0, bl = 0;
  if (!XrPoints(pp, a, &af, &al, error) || !XrPoints(pp, b, &bf, &bl, error)) return 0;
  long i1 = al;
  long i2 = bf;
  if (i2 <= i1) {
    // The handheld took half of each xr's point count for its midpoint.
    i1 = RomBugFixed() ? (af + al) / 2 : (al - af) / 2;
    i2 = RomBugFixed() ? (bf + bl) / 2 : (bl - bf) / 2;
    if (i2 <= i1) return Fail(error, kPostErrorCurvatureOrder);
  }
  // Only the two ends are tested for a break here, unlike in CalculateCurvatureOnPoints.
  if (Break(pp, i1) || Break(pp, i2)) return Fail(error, kPostErrorOnBreak);
  return SignedRoot(CurvMeasure(pp->x, pp->y, i1, i2, -1));
}

int64_t CalculateDistanceFromXrToLine(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp) {
  long af = 0, al = 0, bf = 0, bl = 0, cf = 0, cl = 0;
  if (!XrPoints(pp, a, &af, &al, error) || !XrPoints(pp, b, &bf, &bl, error) ||
      !XrPoints(pp, c, &cf, &cl, error))
    return kFar;
  // The line runs from the earlier first point to the later last point of the xrs b and c, so it
  // comes out the same when the rule swaps them.
  long lo = std::min(bf, cf);
  long hi = std::max(bl, cl);
  if (Break(pp, lo) || Break(pp, hi) || Break(pp, af) || Break(pp, al))
    return Fail(error, kPostErrorOnBreak, kFar);
  long d1 = QDistFromChord(pp->x[lo], pp->y[lo], pp->x[hi], pp->y[hi], pp->x[af], pp->y[af]);
  long d2 = QDistFromChord(pp->x[lo], pp->y[lo], pp->x[hi], pp->y[hi], pp->x[al], pp->y[al]);
  // The measure is that of the farther end of xr a; comparing before the root means one root is
  // enough.
  return HWRMathILSqrt(std::max(d1, d2));
}

int64_t CalculateILeftPointXr(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return XrExtreme(a, error, pp, [pp](long i1, long i2) { return ixMin(i1, i2, pp->x, pp->y); });
}

int64_t CalculateIRightPointXr(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return XrExtreme(a, error, pp, [pp](long i1, long i2) { return ixMax(i1, i2, pp->x, pp->y); });
}

int64_t CalculateIUpPointXr(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  // The y axis points down, so the upper point is the one with the smallest y.
  return XrExtreme(a, error, pp, [pp](long i1, long i2) { return iyMin(i1, i2, pp->y); });
}

int64_t CalculateIDownPointXr(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return XrExtreme(a, error, pp, [pp](long i1, long i2) { return iyMax(i1, i2, pp->y); });
}

// The distance is signed by the side of the line from b to c on which the point lies, so swapping
// b and c turns the sign for a point off the line.
int64_t CalculateDFromPointToLine(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp) {
  auto i = static_cast<int16_t>(a);
  auto j1 = static_cast<int16_t>(b);
  auto j2 = static_cast<int16_t>(c);
  if (!InTrace(pp, i) || !InTrace(pp, j1) || !InTrace(pp, j2)) return Fail(error, kPostErrorPointRange, kFar);
  if (Break(pp, i) || Break(pp, j1) || Break(pp, j2)) return Fail(error, kPostErrorOnBreak, kFar);
  const int16_t* x = pp->x;
  const int16_t* y = pp->y;
  long d = HWRMathILSqrt(QDistFromChord(x[j1], y[j1], x[j2], y[j2], x[i], y[i]));
  if (x[j1] == x[j2]) {
    // Two equal points give no direction, and the distance stays positive.
    if (y[j1] == y[j2]) return d;
    bool downward = y[j2] > y[j1];
    // A vertical line follows the same side rule as the cross product below: going down, points to
    // the right are positive; going up, points to the left.
    return downward ? (x[i] >= x[j1] ? d : -d) : (x[i] <= x[j1] ? d : -d);
  }
  // On the screen (y down) a point left of the directed line has a negative cross product.
  int64_t cross = static_cast<int64_t>(x[j2] - x[j1]) * (y[i] - y[j1]) -
                  static_cast<int64_t>(y[j2] - y[j1]) * (x[i] - x[j1]);
  // From (0,0) to (10,0) the point (5,-3), which is above the line on the screen, has the cross
  // product -30 and a positive distance.
  return cross <= 0 ? d : -d;
}

int64_t CalculateIBeakBetweenPoints(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  auto i1 = static_cast<int16_t>(a);
  auto i2 = static_cast<int16_t>(b);
  if (!InTrace(pp, i1) || !InTrace(pp, i2)) return Fail(error, kPostErrorPointRange);
  long beak = 0;
  // No beak between the points is an error here, whereas CalculateIBeakOnXR answers the xr's first
  // point without one.
  if (FindBeak(pp->x, pp->y, i1, i2, &beak) != 0) return Fail(error, kPostErrorNoXr);
  return beak;
}

int64_t CalculateIBeakOnXR(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  long first = 0;
  long last = 0;
  if (!XrPoints(pp, a, &first, &last, error)) return 0;
  long beak = 0;
  if (FindBeak(pp->x, pp->y, first, last, &beak) != 0) return first;
  return beak;
}

// Simplifies the range to a few corners and adds up how sharply the line turns at each, so a
// straight line gives 0 and a more broken one a larger value.
int64_t CalculateSimplicityLine(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  auto lo = static_cast<int16_t>(std::min(a, b));
  auto hi = static_cast<int16_t>(std::max(a, b));
  if (!InTrace(pp, lo) || !InTrace(pp, hi)) return Fail(error, kPostErrorPointRange, kFar);
  _RECT box{};
  GetTraceBox(pp->x, pp->y, lo, hi, &box);
  long extent = std::max<long>(box.right - box.left, box.bottom - box.top);
  // The tolerance grows with the drawing, a twelfth of the larger box side, rounded: a side of 120
  // gives 10. It is at least 1, so tiny traces still have a tolerance.
  long eps = std::max<long>(1, (extent + 6) / 12);
  int16_t xo[kSimplified];
  int16_t yo[kSimplified];
  int16_t io[kSimplified];
  // Goes in as the room of the arrays and is read back as the number of points kept.
  long count = kSimplified;
  if (filtr_gid(hi - lo + 1, pp->x + lo, pp->y + lo, xo, yo, io, &count, 80, eps) != 0)
    return Fail(error, kPostErrorNoXr, kFar);
  // From here m counts segments. With fewer than two there is no inner corner to weigh.
  long m = count - 1;
  if (m < 2) return 0;
  long length = 0;
  for (long k = 0; k < m; ++k)
    length += Distance8(xo[k], yo[k], xo[k + 1], yo[k + 1]);
  // Half of the rounded mean segment length: a length of 100 over 3 segments gives 33, then 16.
  long half = ((length + m / 2) / m) / 2;
  int64_t sum = 0;
  for (long p = 1; p < m; ++p) {
    long cosine = cos_pointvect(xo[p], yo[p], xo[p - 1], yo[p - 1], xo[p], yo[p], xo[p + 1], yo[p + 1]);
    long shorter = std::min(Distance8(xo[p], yo[p], xo[p - 1], yo[p - 1]),
                            Distance8(xo[p], yo[p], xo[p + 1], yo[p + 1]));
    // A corner beside a short segment counts less, by the square of the shortfall: with half 16
    // and a shorter side of 8 the factor is 50 * 8 / 16 = 25 of 100. The test for 0 also keeps the
    // division valid.
    long factor = half == 0 || shorter >= half ? 100 : (shorter * 100 / half) * shorter / half;
    // Both vectors leave the corner, so on a straight run they are opposite. Adding 100 turns a
    // cosine of -100 into 0, and sharper turns add more.
    sum += HWRLAbs(cosine + 100) * factor;
  }
  // Takes the percent factor out again, rounded to the nearest.
  return (sum + 50) / 100;
}

int64_t CalculateNXrInterXr(int64_t a, int64_t b, int64_t, int*, POST_PARAMS* pp) {
  return CountBetween(pp, a, b, false);
}

int64_t CalculateNStrongXrInterXr(int64_t a, int64_t b, int64_t, int*, POST_PARAMS* pp) {
  return CountBetween(pp, a, b, true);
}

int64_t CalculateIfStrongElem(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  const xrd_el_type* xr = PostXr(pp, a);
  if (xr == nullptr) return Fail(error, kPostErrorNoXr);
  return X_IsStrongElem(xr) ? 1 : 0;
}

// Answers 1 when one of the next two xrs is a break. The last xr of the trace has nothing after it
// and answers 0.
int64_t CheckAfterNextBreak(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  const xrd_el_type* xr = PostXr(pp, a);
  if (xr == nullptr) return Fail(error, kPostErrorNoXr);
  long k = xr - pp->xrdata->xrd;
  long n = static_cast<long>(pp->xrdata->len);
  if (k + 1 >= n) return 0;
  const xrd_el_type* next = xr + 1;
  if (X_IsBreak(next)) return 1;
  // When the next xr is the last one there is no second xr to look at, and the 0x80 bit of its
  // attributes decides instead.
  if (k + 2 >= n) return (next->attrib & 0x80) != 0 ? 1 : 0;
  return X_IsBreak(xr + 2) ? 1 : 0;
}

int64_t CheckBeforeNextBreak(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  const xrd_el_type* xr = PostXr(pp, a);
  if (xr == nullptr) return Fail(error, kPostErrorNoXr);
  long k = xr - pp->xrdata->xrd;
  if (k + 1 >= pp->xrdata->len || k == 0) return 0;
  if (X_IsBreak(xr - 1)) return 1;
  if (k <= 2) return ((xr - 1)->attrib & 0x80) != 0 ? 1 : 0;
  return X_IsBreak(xr - 2) ? 1 : 0;
}

int64_t CalculateILeftPointOnTrack(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  return TrackExtreme(a, b, error, pp, [pp](long i1, long i2) { return ixMin(i1, i2, pp->x, pp->y); });
}

int64_t CalculateIRightPointOnTrack(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  return TrackExtreme(a, b, error, pp, [pp](long i1, long i2) { return ixMax(i1, i2, pp->x, pp->y); });
}

int64_t CalculateIUpPointOnTrack(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  return TrackExtreme(a, b, error, pp, [pp](long i1, long i2) { return iyMin(i1, i2, pp->y); });
}

int64_t CalculateIDownPointOnTrack(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  return TrackExtreme(a, b, error, pp, [pp](long i1, long i2) { return iyMax(i1, i2, pp->y); });
}

int64_t CalculateDistBetweenXr(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  long af = 0, al = 0, bf = 0, bl = 0;
  if (!XrPoints(pp, a, &af, &al, error) || !XrPoints(pp, b, &bf, &bl, error)) return 0;
  int failed = 0;
  long d = CalcDistBetwXr(pp->x, pp->y, af, al, bf, bl, &failed);
  // The distance is still returned along with the error, so the caller gets both.
  if (failed != 0) return Fail(error, kPostErrorOnBreak, d);
  return d;
}

int64_t CalculateDist8BetwIPts(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  auto i1 = static_cast<int16_t>(a);
  auto i2 = static_cast<int16_t>(b);
  if (!InTrace(pp, i1) || !InTrace(pp, i2)) return Fail(error, kPostErrorPointRange, kFar);
  // A break gives the far value without an error, while an index outside the trace sets one.
  if (Break(pp, i1) || Break(pp, i2)) return kFar;
  return Distance8(pp->x[i1], pp->y[i1], pp->x[i2], pp->y[i2]);
}

// Slope between the middles of two xrs, 50 standing for 45 degrees. It is positive when the first
// xr is lower on the screen: middles (10,60) and (50,40) give 50 * 20 / 40 = 25.
int64_t CalculateXrToXrSlope(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  long af = 0, al = 0, bf = 0, bl = 0;
  if (!XrPoints(pp, a, &af, &al, error) || !XrPoints(pp, b, &bf, &bl, error)) return 0;
  long ma = (af + al) / 2;
  long mb = (bf + bl) / 2;
  if (Break(pp, ma) || Break(pp, mb)) return Fail(error, kPostErrorOnBreak);
  long dy = pp->y[ma] - pp->y[mb];
  long dx = pp->x[mb] - pp->x[ma];
  // Straight above each other the slope takes its limit instead of dividing by 0; two equal
  // middles fall on the -200 side.
  if (dx == 0) return dy < 1 ? -200 : 200;
  return std::clamp<long>(50 * dy / HWRLAbs(dx), -200, 200);
}

int64_t CalculateClosedSquare(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  auto i1 = static_cast<int16_t>(a);
  auto i2 = static_cast<int16_t>(b);
  if (!InTrace(pp, i1) || !InTrace(pp, i2)) return Fail(error, kPostErrorPointRange);
  int16_t status = 0;
  long area = ClosedSquare(pp->x, pp->y, i1, i2, &status);
  // The area routine reports through its own status, which is translated here into the rules'
  // error codes.
  if (status == 1) return Fail(error, kPostErrorPointRange);
  if (status == 2) return Fail(error, kPostErrorOnBreak);
  if (status != 0) return Fail(error, kPostErrorNotExecutable);
  return area;
}

int64_t CalculateTriangleSquare(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp) {
  auto i1 = static_cast<int16_t>(a);
  auto i2 = static_cast<int16_t>(b);
  auto i3 = static_cast<int16_t>(c);
  if (!InTrace(pp, i1) || !InTrace(pp, i2) || !InTrace(pp, i3)) return Fail(error, kPostErrorPointRange);
  // A corner on a break makes the area 0 and sets no error.
  if (Break(pp, i1) || Break(pp, i2) || Break(pp, i3)) return 0;
  return TriangleSquare(pp->x, pp->y, i1, i2, i3);
}

namespace rule_functions_cpp {
namespace {

// The finder picks the point by one axis and X chooses which coordinate is returned, so the x of
// the topmost point comes from a search over y.
template <bool X, typename Find>
int64_t CoordinateOfExtreme(int64_t a, int* error, POST_PARAMS* pp, Find find) {
  long first = 0;
  long last = 0;
  if (!XrPoints(pp, a, &first, &last, error)) return 0;
  long k = find(std::min(first, last), std::max(first, last));
  if (!InTrace(pp, k)) return Fail(error, kPostErrorPointRange);
  return X ? pp->x[k] : pp->y[k];
}

}  // namespace
}  // namespace rule_functions_cpp

int64_t CalculateXofXrTop(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return CoordinateOfExtreme<true>(a, error, pp, [pp](long i1, long i2) { return iyMin(i1, i2, pp->y); });
}

int64_t CalculateXofXrBottom(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return CoordinateOfExtreme<true>(a, error, pp, [pp](long i1, long i2) { return iyMax(i1, i2, pp->y); });
}

int64_t CalculateYofXrLeft(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return CoordinateOfExtreme<false>(a, error, pp,
                                    [pp](long i1, long i2) { return ixMin(i1, i2, pp->x, pp->y); });
}

int64_t CalculateYofXrRight(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return CoordinateOfExtreme<false>(a, error, pp,
                                    [pp](long i1, long i2) { return ixMax(i1, i2, pp->x, pp->y); });
}

int64_t CalculateMostFarPt(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  auto lo = static_cast<int16_t>(std::min(a, b));
  auto hi = static_cast<int16_t>(std::max(a, b));
  if (!InTrace(pp, lo) || !InTrace(pp, hi)) return Fail(error, kPostErrorPointRange);
  if (AnyBreak(pp, lo, hi)) return Fail(error, kPostErrorOnBreak);
  return iMostFarFromChord(pp->x, pp->y, lo, hi);
}

int64_t CalculateBDShapeTip(int64_t a, int64_t b, int64_t, int* error, POST_PARAMS* pp) {
  auto lo = static_cast<int16_t>(std::min(a, b));
  auto hi = static_cast<int16_t>(std::max(a, b));
  if (!InTrace(pp, lo) || !InTrace(pp, hi)) return Fail(error, kPostErrorPointRange);
  // The result of the call below is not looked at: if it leaves tip alone, the answer is the lower
  // end of the range.
  long tip = lo;
  IsRightGulfLikeIn3(pp->x, pp->y, lo, hi, &tip);
  return tip;
}

// Here a is a height and not a point index; b and c bound the range in either order.
int64_t CalculateClosestByY(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp) {
  auto lo = static_cast<int16_t>(std::min(b, c));
  auto hi = static_cast<int16_t>(std::max(b, c));
  if (!InTrace(pp, lo) || !InTrace(pp, hi)) return Fail(error, kPostErrorPointRange);
  long k = iClosestToY(pp->y, lo, hi, static_cast<int16_t>(a));
  if (k < 0) return Fail(error, kPostErrorRange);
  return k;
}

int64_t SelfCrossingOfMinSquare(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp) {
  auto i1 = static_cast<int16_t>(a);
  auto i2 = static_cast<int16_t>(b);
  if (!InTrace(pp, i1) || !InTrace(pp, i2)) return Fail(error, kPostErrorPointRange);
  return CurveHasSelfCrossing(pp->x, pp->y, i1, i2, nullptr, nullptr, static_cast<long>(c));
}

// Takes the points before b as one branch and those after it as the other. For each point of the
// second branch it finds the point of the first that is closest in height and keeps the largest
// horizontal gap.
int64_t MaxWidthInFork(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp) {
  auto i1 = static_cast<int16_t>(a);
  auto im = static_cast<int16_t>(b);
  auto i2 = static_cast<int16_t>(c);
  if (!(i1 < im && im < i2)) return Fail(error, kPostErrorRange);
  if (!InTrace(pp, i1) || !InTrace(pp, i2)) return Fail(error, kPostErrorPointRange);
  // Variables 8 and 9 hand the two points of the widest place to the rule. They start at the ends
  // of the range, which stay when no gap is above 0.
  pp->vars[8] = i1;
  pp->vars[9] = i2;
  long widest = 0;
  for (long j = im + 1; j <= i2; ++j) {
    long k = iClosestToY(pp->y, i1, im - 1, pp->y[j]);
    if (k < 0) return Fail(error, kPostErrorOnBreak);
    long width = HWRLAbs(pp->x[j] - pp->x[k]);
    // The strict comparison keeps the first of several equally wide places.
    if (width > widest) {
      widest = width;
      pp->vars[8] = k;
      pp->vars[9] = j;
    }
  }
  return widest;
}

namespace rule_functions_cpp {
namespace {

// These types are left out of a letter's xr range unless the caller asks for all types.
bool IsMark(uint8_t type) {
  return type == 52 || type == 54 || type == 58 || type == 59;
}

// The xr of entry k of a letter's list when its kind is 1 or 3, else null.
const xrd_el_type* EntryXr(const POST_PARAMS* pp, long letter, long k) {
  long index = FindXrIndex(pp->ppd, letter, k);
  // An entry without an xr, or with an index past the xrs, reads as null, so callers can run over
  // all the entries and skip what is missing.
  if (index < 0 || pp->xrdata == nullptr || index >= pp->xrdata->len) return nullptr;
  return &pp->xrdata->xrd[index];
}

long IndexOf(const POST_PARAMS* pp, const xrd_el_type* xr) {
  return static_cast<long>(xr - pp->xrdata->xrd);
}

// The index must be a valid one, as those from FindIRangeOfCorrXRs are; it is not tested here.
long LastPoint(const POST_PARAMS* pp, long xr) {
  return XrIEnd(&pp->xrdata->xrd[xr]);
}

long FirstPoint(const POST_PARAMS* pp, long xr) {
  return XrIBeg(&pp->xrdata->xrd[xr]);
}

// The span of one letter, as a list of one.
bool LetterSpan(const POST_PARAMS* pp, long letter, bool allTypes, long* first, long* last) {
  // The list needs its kPostNoLetter end mark, which stops the walk in FindIRangeOfCorrXRs.
  uint16_t list[2] = {static_cast<uint16_t>(letter), kPostNoLetter};
  return FindIRangeOfCorrXRs(pp, list, allTypes, first, last);
}

// Walking back from the point `from` down to `floor` for a stroke break: the point after the first
// break found; `floor + 1` when none is found and the point at floor is a break; else from.
long BackOverStroke(const POST_PARAMS* pp, long from, long floor) {
  // With from 20 and a break at 12 the answer is 13. The floor is tested apart from the loop,
  // because it may be negative and must not be read then.
  for (long k = from; k > floor; --k)
    if (Break(pp, k)) return k + 1;
  if (floor >= 0 && Break(pp, floor)) return floor + 1;
  return from;
}

// Scores from 0 to 10 how far the current letter shares its xrs with another symbol of the graph
// that stands for one of up to three wanted letters; the best overlap counts.
int64_t Competition(int64_t a, int64_t b, int64_t c, POST_PARAMS* pp) {
  // With the competition switched off the full score is given, so SameAsFrom_but_Fatal sets no
  // error either.
  if (pp->competition_on == 0) return 10;
  long cf = 0;
  long cl = 0;
  if (!LetterSpan(pp, pp->letter, false, &cf, &cl)) return 0;
  const int64_t letters[3] = {a, b, c};
  int64_t best = 0;
  for (long j = 0; pp->graph != nullptr && j < pp->graph->size; ++j) {
    if (pp->symbols[j].type != kRWSSymbol) continue;
    for (int64_t wanted : letters) {
      // The first 0 ends the list of wanted letters, so those after it are not looked at.
      if (wanted == 0) break;
      if (OSToRec(pp->symbols[j].realsym) != static_cast<uint8_t>(wanted)) continue;
      long jf = 0;
      long jl = 0;
      // Ranges without a common xr add nothing.
      if (!LetterSpan(pp, j, false, &jf, &jl) || jf > cl || jl < cf) continue;
      long innerFirst = std::max(cf, jf);
      long innerLast = std::min(cl, jl);
      long outerFirst = std::min(cf, jf);
      long outerLast = std::max(cl, jl);
      // Each extent is the number of xrs times the number of points. Xrs 4 to 7 at points 40 to 79
      // against 6 to 9 at 60 to 99 share 2 * 20 = 40 out of 6 * 60 = 360, which scores 400 / 360 =
      // 1.
      int64_t inner =
          (innerLast - innerFirst + 1) * (LastPoint(pp, innerLast) - FirstPoint(pp, innerFirst) + 1);
      int64_t outer =
          (outerLast - outerFirst + 1) * (LastPoint(pp, outerLast) - FirstPoint(pp, outerFirst) + 1);
      if (outer <= 0) continue;
      best = std::max<int64_t>(best, 10 * inner / outer);
    }
  }
  return best;
}

// The box starts inside out, so the first xr sets its sides. A top still at 32767 tells that no xr
// has given a height yet.
struct SBox {
  _RECT box{32767, 32767, 0, 0};
  const xrd_el_type* previous = nullptr;
};

// Widens the box by one xr. Pass 0 leaves out types 52, 58 and 59; pass 1 takes them in.
void UpdateBoxWithXr(const xrd_el_type* xr, SBox* b, const POST_PARAMS* pp, bool trajectory, int pass) {
  if (X_IsBreak(xr)) return;
  if (pass == 0 && (xr->type == 52 || xr->type == 58 || xr->type == 59)) return;
  _RECT r = XrBox(xr);
  b->box.left = std::min(b->box.left, r.left);
  b->box.right = std::max(b->box.right, r.right);
  // Type 54 widens the box sideways only, so a letter made of nothing else gets no height and ends
  // as an error in FindXrLetterBox.
  if (xr->type != 54) {
    b->box.top = std::min(b->box.top, r.top);
    b->box.bottom = std::max(b->box.bottom, r.bottom);
  }
  // The trace between two xrs of the letter can reach further left than the xrs themselves; only
  // the left side is moved by it.
  if (pass == 0 && trajectory && b->previous != nullptr && pp->x != nullptr) {
    long from = XrIEnd(b->previous);
    long to = XrIBeg(xr);
    for (long k = std::max<long>(from, 0); k <= to && k < pp->n_points; ++k)
      if (!Break(pp, k)) b->box.left = std::min(b->box.left, pp->x[k]);
  }
  // Set only for xrs that were taken, so the stretch measured next begins at the last one that
  // counted.
  b->previous = xr;
}

}  // namespace
}  // namespace rule_functions_cpp

// Chooses by points and not by xr order: first is the xr whose points begin earliest, last the one
// whose points end latest, over all the letters of the list. Both outputs keep their old values
// when it fails.
bool FindIRangeOfCorrXRs(const POST_PARAMS* pp, const uint16_t* letters, bool allTypes, long* first,
                         long* last) {
  long bestFirst = -1;
  long bestLast = -1;
  for (int n = 0; n <= kPostNeighbours && letters[n] != kPostNoLetter; ++n) {
    for (long k = 0; k <= kAliasEntries; ++k) {
      const xrd_el_type* xr = EntryXr(pp, letters[n], k);
      if (xr == nullptr || X_IsBreak(xr) || (!allTypes && IsMark(xr->type))) continue;
      long index = IndexOf(pp, xr);
      if (bestFirst < 0 || XrIBeg(xr) < FirstPoint(pp, bestFirst)) bestFirst = index;
      if (bestLast < 0 || XrIEnd(xr) > LastPoint(pp, bestLast)) bestLast = index;
    }
  }
  // A range whose last point is 0 is treated as not found.
  if (bestFirst < 0 || LastPoint(pp, bestLast) == 0) return false;
  *first = bestFirst;
  *last = bestLast;
  return true;
}

// Starts at the first point of the letter's xrs and moves back to where its stroke begins, but not
// into the previous letter.
int64_t Calculate1stPointIndex(int64_t, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  long cf = 0;
  long cl = 0;
  if (!LetterSpan(pp, pp->letter, false, &cf, &cl)) return Fail(error, kPostErrorLetterXr, 1);
  long f = FirstPoint(pp, cf);
  if (!InTrace(pp, f)) return Fail(error, kPostErrorPointRange, 1);
  long pf = 0;
  long pl = 0;
  // The first letter of the word may go back as far as the start of the trace.
  if (pp->first_char != 0 && f >= 1) {
    f = BackOverStroke(pp, f, 0);
  } else if (pp->first_char == 0 && FindIRangeOfCorrXRs(pp, pp->prev_letters, false, &pf, &pl) &&
             LastPoint(pp, pl) < f && LastPoint(pp, pl) >= 0) {
    f = BackOverStroke(pp, f, LastPoint(pp, pl));
  }
  if (!InTrace(pp, f) || Break(pp, f)) return Fail(error, kPostErrorOnBreak, f);
  return f;
}

// The mirror of Calculate1stPointIndex: moves on from the letter's last point to the end of the
// stroke, stopping before the next letter.
int64_t CalculateLastPointIndex(int64_t, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  long cf = 0;
  long cl = 0;
  if (!LetterSpan(pp, pp->letter, false, &cf, &cl)) return Fail(error, kPostErrorLetterXr, 1);
  long l = LastPoint(pp, cl);
  if (!InTrace(pp, l)) return Fail(error, kPostErrorPointRange, 1);
  long limit = -1;
  long nf = 0;
  long nl = 0;
  if (pp->last_char != 0 && l < pp->n_points - 1) {
    limit = pp->n_points - 1;
  } else if (pp->last_char == 0 && FindIRangeOfCorrXRs(pp, pp->next_letters, false, &nf, &nl) &&
             FirstPoint(pp, nf) > l) {
    limit = FirstPoint(pp, nf);
  }
  // The loop stops on the break or the limit and the step back leaves both out: from 30 with the
  // next letter at 36 the answer is 35, and with a break at 33 it is 32.
  if (limit >= 0) {
    while (l < limit && !Break(pp, l))
      ++l;
    --l;
  }
  if (!InTrace(pp, l) || Break(pp, l)) return Fail(error, kPostErrorOnBreak, l);
  return l;
}

int64_t RetOneIfLettersCompeteForXRs(int64_t a, int64_t b, int64_t c, int*, POST_PARAMS* pp) {
  return Competition(a, b, c, pp);
}

int64_t SameAsFrom_but_Fatal(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp) {
  int64_t value = Competition(a, b, c, pp);
  // No overlap at all is reported as an error as well as a 0, unlike in
  // RetOneIfLettersCompeteForXRs.
  if (value == 0) *error = kPostErrorNoCompetition;
  return value;
}

// For w 0 the box is that of the letter itself, for -1 and 1 that of the previous or next letters,
// and for -2 and 2 that of a stretch of xrs next to the letter. The box is written only on
// success.
bool FindXrLetterBox(long w, POST_PARAMS* pp, _RECT* box, bool trajectory, int* error) {
  // The first letter of a word has nothing before it and the last nothing after it.
  if (w < -2 || w > 2 || (w < 0 && pp->first_char != 0) || (w >= 1 && pp->last_char != 0)) {
    *error = kPostErrorRange;
    return false;
  }
  SBox b;
  if (w == -1 || w == 0 || w == 1) {
    uint16_t own[2] = {static_cast<uint16_t>(pp->letter), kPostNoLetter};
    const uint16_t* letters = w == 0 ? own : (w < 0 ? pp->prev_letters : pp->next_letters);
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass runs only when the first found no height, which lets a letter made only of
      // the left-out types still have a box.
      if (pass == 1 && b.box.top != 32767) break;
      // Without the reset, the second pass would start with the last xr of the first.
      b.previous = nullptr;
      for (int n = 0; n <= kPostNeighbours && letters[n] != kPostNoLetter; ++n)
        for (long k = 0; k <= kAliasEntries; ++k)
          if (const xrd_el_type* xr = EntryXr(pp, letters[n], k))
            UpdateBoxWithXr(xr, &b, pp, trajectory && pass == 0, pass);
    }
  } else {
    // The letter's first (last) valid entry, then the run of xrs before (after) it that holds the three
    // nearest strong xrs.
    const xrd_el_type* edge = nullptr;
    for (long k = 0; k <= kAliasEntries; ++k) {
      if (const xrd_el_type* xr = EntryXr(pp, pp->letter, k)) {
        // Going back, the first valid entry ends the loop; going forward, each later one replaces
        // it, so the last remains.
        if (edge == nullptr || w > 0) edge = xr;
        if (w < 0) break;
      }
    }
    long n = static_cast<long>(pp->xrdata->len);
    long at = edge != nullptr ? IndexOf(pp, edge) : -1;
    // There must be at least one xr beyond the letter on the side asked for.
    if (at < 0 || (w < 0 && at == 0) || (w > 0 && at + 1 >= n)) {
      *error = kPostErrorRange;
      return false;
    }
    long step = w < 0 ? -1 : 1;
    long from = at + step;
    long to = from;
    int strong = 0;
    // Walks away from the letter until the third strong xr. Breaks and weak xrs are passed over
    // but stay inside the stretch, and to ends on the last xr visited.
    for (long k = from; k >= 0 && k < n; k += step) {
      const xrd_el_type* xr = &pp->xrdata->xrd[k];
      to = k;
      if (!X_IsBreak(xr) && X_IsStrongElem(xr) && ++strong == 3) break;
    }
    // Two strong xrs are enough when the trace ends before a third.
    if (strong < 2) {
      *error = kPostErrorRange;
      return false;
    }
    // The walk may have gone backwards; the box is always built in trace order, so that the
    // previous xr really comes before the next.
    long lo = std::min(from, to);
    long hi = std::max(from, to);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1 && b.box.top != 32767) break;
      b.previous = nullptr;
      for (long k = lo; k <= hi; ++k)
        UpdateBoxWithXr(&pp->xrdata->xrd[k], &b, pp, trajectory && pass == 0, pass);
    }
  }
  // A side still at its starting value means that nothing usable was found, and the box is not
  // handed out.
  if (b.box.top >= 32767 || b.box.left >= 32767 || b.box.bottom == 0 || b.box.right == 0) {
    *error = kPostErrorNoXr;
    return false;
  }
  *box = b.box;
  return true;
}

namespace rule_functions_cpp {
namespace {

template <int Edge, bool Trajectory>  // 0 left, 1 right, 2 top, 3 bottom
int64_t LetterEdge(int64_t w, int* error, POST_PARAMS* pp) {
  _RECT box{};
  // A failed box gives the far value, with the error set by FindXrLetterBox.
  if (!FindXrLetterBox(static_cast<long>(w), pp, &box, Trajectory, error)) return kFar;
  return Edge == 0 ? box.left : Edge == 1 ? box.right : Edge == 2 ? box.top : box.bottom;
}

}  // namespace
}  // namespace rule_functions_cpp

int64_t CalculateLetterXLeft(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return LetterEdge<0, true>(a, error, pp);
}

int64_t CalculateLetterXRight(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return LetterEdge<1, true>(a, error, pp);
}

int64_t CalculateLetterYTop(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  // The trace between the xrs moves only the left side of a box, so the vertical edges do without
  // it.
  return LetterEdge<2, false>(a, error, pp);
}

int64_t CalculateLetterYBottom(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  return LetterEdge<3, false>(a, error, pp);
}

// Weighs an xr against element k of a letter variant's prototype. The answer is -1 when the
// letter, variant or element does not exist, 0 when type or height does not fit at all, else the
// sum of five table weights.
long GetXrCorr(const xrd_el_type* xr, int letter, long variant, long k, const DTIHeader* prototypes) {
  int code = OSToRec(letter);
  if (code < 32 || code > 161) return -1;
  long room = 0;
  const uint8_t* record = MatrixLetterRecord(prototypes, code, &room);
  if (record == nullptr || variant < 0 || variant >= std::min<int>(record[0], kMaxVariants)) return -1;
  long count = record[4 + variant];
  if (k < 0 || k >= count) return -1;
  long offset = kPrototypeDescriptorSize;
  // The elements of all variants follow each other, so the earlier variants are skipped by their
  // counts: with counts 5 and 7 before it, element 3 of variant 2 is the 15th after the
  // descriptor, counted from 0.
  for (long v = 0; v < variant; ++v)
    offset += record[4 + v] * kPrototypeElementSize;
  offset += k * kPrototypeElementSize;
  // The whole element must lie within the record's room before any of its tables is read.
  if (offset + kPrototypeElementSize > room) return -1;
  const uint8_t* e = record + offset;
  int type = Nibble(e + 4, xr->type & 63);
  int height = Nibble(e + 36, xr->height & 15);
  // A zero weight for type or height rules the match out, whatever the other three would add.
  if (type == 0 || height == 0) return 0;
  long corr = type + height + Nibble(e + 44, xr->shift & 15) + Nibble(e + 60, xr->orient & 15) +
              Nibble(e + 52, xr->link & 15);
  // The handheld added the whole table byte of each of the last three codes besides its weight.
  if (!RomBugFixed())
    corr +=
        e[44 + ((xr->shift & 15) >> 1)] + e[60 + ((xr->orient & 15) >> 1)] + e[52 + ((xr->link & 15) >> 1)];
  return corr;
}

// Looks for the xr in the letter's alias list. An entry skipped after a wide one gives 0, a
// matched one gives 1 when its prototype weight is positive; an xr that is not in the list, or has
// another kind of entry, is an error.
int64_t ReturnZeroIfDoubleSkip(int64_t a, int64_t, int64_t, int* error, POST_PARAMS* pp) {
  const xrd_el_type* xr = PostXr(pp, a);
  if (xr == nullptr || pp->ppd == nullptr) return Fail(error, kPostErrorLetterXr);
  long index = IndexOf(pp, xr);
  for (long k = 0; k <= kAliasEntries; ++k) {
    const RWGAlias& entry = pp->ppd[pp->letter].entry[k];
    if (entry.type == kAliasEnd) break;
    if (entry.xr != index) continue;
    if (entry.type == kAliasSkippedAfterWide) return 0;
    if (entry.type != kAliasMatched) return Fail(error, kPostErrorLetterXr);
    const RWS_type& node = pp->symbols[pp->letter];
    auto* prototypes = pp->rc != nullptr ? static_cast<const DTIHeader*>(pp->rc->dte) : nullptr;
    // The entry's place in the list doubles as the element number in the prototype. Without
    // prototypes a null pointer is passed on.
    return GetXrCorr(xr, node.realsym, node.nvar, k, prototypes) > 0 ? 1 : 0;
  }
  return Fail(error, kPostErrorLetterXr);
}

// Tells whether an xr of type a or b occurs in the previous letter (c -1), the letter itself (0)
// or the next one (1). A missing neighbour answers 0 without an error.
int64_t CalculateIfIsXrIDInLetter(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp) {
  if (c < -1 || c > 1) return Fail(error, kPostErrorRange);
  long cf = 0;
  long cl = 0;
  if (!LetterSpan(pp, pp->letter, true, &cf, &cl)) return Fail(error, kPostErrorLetterXr);
  long first = 0;
  long last = 0;
  long nf = 0;
  long nl = 0;
  if (c == 1) {
    if (pp->last_char != 0 || !FindIRangeOfCorrXRs(pp, pp->next_letters, true, &nf, &nl)) return 0;
    first = nf;
    last = nl;
  } else if (c == -1) {
    long pf = 0;
    long pl = 0;
    if (pp->first_char != 0 || !FindIRangeOfCorrXRs(pp, pp->prev_letters, true, &pf, &pl)) return 0;
    first = pf;
    // The xrs between the previous letter and this one are counted with the previous letter.
    last = std::max(cf - 1, pl);
  } else {
    first = cf;
    last = cl;
    // Likewise the gap after the letter belongs to it: with xrs 5 to 8 and the next letter from
    // 11, xrs 5 to 10 are searched.
    if (pp->last_char == 0 && FindIRangeOfCorrXRs(pp, pp->next_letters, true, &nf, &nl))
      last = std::max(cl, nf - 1);
  }
  // For the mark types the search begins one xr earlier, but not before the first xr of the trace.
  if (IsMark(static_cast<uint8_t>(a)) || IsMark(static_cast<uint8_t>(b)))
    first = std::max<long>(0, first - 1);
  for (long k = first; k <= last && k < pp->xrdata->len; ++k) {
    uint8_t type = pp->xrdata->xrd[k].type;
    if (type == static_cast<uint8_t>(a) || type == static_cast<uint8_t>(b)) return 1;
  }
  return 0;
}
