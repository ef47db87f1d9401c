// Crossing-bar filters. Element searches take the first element of a mark related to a point range,
// partial overlaps allowed; distances are rounded integer roots of squared distances.
#include "recognition/cursive-trajectory/HatchingFilters.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/RangeTests.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr unsigned long kHfFlagsOffset = 144;
constexpr unsigned kHfWideBars = 0x0800;
// SpcElemFirstOccArr's flag that lets an element overlap the range only in part.
constexpr int16_t kHfPartial = 2;

// The first element of the mark related to the range first..last, or null.
SPEC_TYPE* HfFirstOf(low_type* low, long first, long last, uint8_t mark) {
  // An empty or negative range yields null, so callers can pass computed borders such as u + 1
  // without checking them first.
  if (first > last || first < 0) return nullptr;
  POINTS_GROUP g{static_cast<int16_t>(first), static_cast<int16_t>(last), {}};
  int16_t flags = kHfPartial;
  int16_t s = SpcElemFirstOccArr(low, &flags, &g, mark);
  return s == UNDEF ? nullptr : &low->specl[s];
}

// The crossed stroke of a stick element, or null when its number names no stroke.
const POINTS_GROUP* HfCrossedStroke(low_type* low, const SPEC_TYPE* stick) {
  if (stick->other >= low->n_groups) return nullptr;
  return &low->groups[stick->other];
}

int16_t HfLength(long x1, long y1, long x2, long y2) {
  long dx = x1 - x2, dy = y1 - y2;
  return HWRMathILSqrt(dx * dx + dy * dy);
}

struct HfMeasure {
  long point;
  int16_t distance;
  int16_t horizontal;
};

// The point of first..last closest to (tx, ty), its distance and its horizontal distance.
HfMeasure HfClosest(low_type* low, long first, long last, int16_t tx, int16_t ty) {
  long m = iClosestToXY(first, last, low->x, low->y, tx, ty);
  // Both distances belong to the same nearest point; the horizontal one is not minimised by
  // itself.
  HfMeasure result{m, HfLength(tx, ty, low->x[m], low->y[m]),
                   static_cast<int16_t>(std::labs(long{tx} - low->x[m]))};
  return result;
}

// The earliest point of the run of points just before `from` whose y stays on one side of y[from]
// (at or above it when `above`, at or below it otherwise).
long HfRunStart(const low_type* low, long from, bool above) {
  const int16_t* y = low->y;
  long i = from;
  // The comparison is with y[from], not with the neighbour, so small wobbles do not stop the walk;
  // a pen lift or the trace's start does. For y values 50, 30, 35, 40 with from at 40 and above
  // set, it stops at the point with 30.
  while (i - 1 >= 0 && y[i - 1] != kPenUp && (above ? y[i - 1] <= y[from] : y[i - 1] >= y[from]))
    --i;
  return i;
}

void HfSetR(SPEC_TYPE* r, int16_t kind, int16_t distance, int16_t point) {
  r->ibeg = kind;
  r->iend = distance;
  r->ipoint0 = point;
}

}  // namespace

bool WideBarContext(low_type* low) {
  return (RCGetH(low->rc, kHfFlagsOffset) & kHfWideBars) != 0;
}

// Finds the first low point of the rest, then up to two left extrema after the bar, and measures
// how near they come to the crossed stroke. Besides the returned distance, r carries the kind and
// horizontal distance for Oracle and RDFiltr and a point for LeFiltr.
int16_t RMinCalc(low_type* low, SPEC_TYPE* bar, SPEC_TYPE* stick, SPEC_TYPE* stroke, SPEC_TYPE* r) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const long end = stroke->iend;
  const POINTS_GROUP* crossed = HfCrossedStroke(low, stick);
  HfSetR(r, kRMinKindNone, kRMinNone, UNDEF);
  if (bar->iend + 1 >= end || crossed == nullptr) return kRMinNone;
  SPEC_TYPE* lower = HfFirstOf(low, bar->iend + 1, end, YMAX);
  if (lower == nullptr) return kRMinNone;
  SPEC_TYPE* upper = HfFirstOf(low, bar->ipoint1, lower->ipoint0, YMIN);
  // The left extremum is searched behind both the bar and its upper turn, so that the turn itself
  // is not measured.
  long u = upper != nullptr && upper->iend > bar->iend ? upper->iend : bar->iend;
  SPEC_TYPE* left = HfFirstOf(low, u + 1, end, XMIN);
  // A left extremum that starts too early, runs past the stroke, or comes after the low point and
  // to the right of it does not count as a return. The point left in r is then the crossed
  // stroke's first right extremum after the stick.
  if (left == nullptr || left->ibeg < u + 1 || left->iend > end ||
      (left->iend > lower->iend && x[left->ipoint0] > x[lower->iend])) {
    SPEC_TYPE* right = HfFirstOf(low, stick->iend, crossed->iend, XMAX);
    HfSetR(r, kRMinKindNone, kRMinNone, right != nullptr ? right->ipoint0 : UNDEF);
    return kRMinNone;
  }
  int16_t kind = kRMinKindOneMeasure;
  SPEC_TYPE* target = left;
  SPEC_TYPE* second = left->iend + 1 < end ? HfFirstOf(low, left->iend + 1, end, XMIN) : nullptr;
  if (second != nullptr) {
    kind = x[lower->ibeg] >= x[lower->iend] && x[second->ipoint0] <= x[lower->iend] ? kRMinKindTwoMeasures
                                                                                    : kRMinKindOneMeasure;
    target = second;
  }
  long lowest = iyMax(stick->ipoint0, crossed->iend, y);
  HfMeasure first;
  // If the crossed stroke goes lower than the target, the target is measured against its part
  // below the crossing. Otherwise the crossed stroke's lowest point is measured against the rest.
  if (lowest >= 0 && y[lowest] > y[target->ipoint0]) {
    bool upward = y[stick->iend] < y[stick->ibeg];
    long from = upward ? crossed->ibeg : stick->ipoint0;
    long to = upward ? stick->ipoint0 : crossed->iend;
    first = HfClosest(low, from, to, x[target->ipoint0], y[target->ipoint0]);
  } else {
    long l = lowest >= 0 ? lowest : stick->ipoint0;
    first = HfClosest(low, bar->iend + 1, end, x[l], y[l]);
  }
  int16_t result = first.distance;
  if (second != nullptr) {
    HfMeasure other = HfClosest(low, stick->ipoint0, crossed->iend, x[left->ipoint0], y[left->ipoint0]);
    // The horizontal distance goes with the smaller measure: with 40 for the second extremum and
    // 25 for the first one, 25 is returned and its horizontal distance stored.
    HfSetR(r, kind, first.distance > other.distance ? other.horizontal : first.horizontal,
           static_cast<int16_t>(other.point));
    if (other.distance < result) result = other.distance;
  } else {
    HfSetR(r, kind, first.horizontal, UNDEF);
  }
  // Stroke number 0 is the first group; a two-measure return to it gives 0, which Oracle refuses
  // for kinds 1 to 3.
  if (kind == kRMinKindTwoMeasures && stick->other == 0) return 0;
  return result;
}

int LeFiltr(low_type* low, SPEC_TYPE* stick, int16_t point) {
  const int16_t* y = low->y;
  // Only a stick drawn downward qualifies, as the right extremum is looked for where the stroke
  // goes on from its lower end.
  if (point == UNDEF || y[stick->iend] <= y[stick->ibeg]) return 0;
  const POINTS_GROUP* crossed = HfCrossedStroke(low, stick);
  if (crossed == nullptr) return 0;
  SPEC_TYPE* e = HfFirstOf(low, stick->iend - 1, crossed->iend, XMAX);
  return e != nullptr && e->ibeg <= point && point <= e->iend ? 1 : 0;
}

// Checks first that the stick itself comes down far enough, then widens it to the whole stem, from
// a run of points before it to the first extremum after it. Without that extremum the stick is
// accepted.
int LowStFiltr(low_type* low, int16_t* h, SPEC_TYPE* stick, SPEC_TYPE* z) {
  const int16_t* y = low->y;
  const POINTS_GROUP* crossed = HfCrossedStroke(low, stick);
  if (crossed == nullptr) return 0;
  int16_t zoneBottom, zoneTop;
  RelHigh(y, stick->ibeg, stick->iend, h, &zoneBottom, &zoneTop);
  if (zoneBottom > (stick->other == 1 ? 3 : 4)) return 0;
  long top, bottom;
  if (y[stick->iend] > y[stick->ibeg]) {
    SPEC_TYPE* e = HfFirstOf(low, stick->ibeg, crossed->iend, YMAX);
    if (e == nullptr) return 1;
    bottom = e->ipoint0;
    top = HfRunStart(low, stick->ibeg, true);
  } else if (y[stick->iend] < y[stick->ibeg]) {
    bottom = HfRunStart(low, stick->ibeg, false);
    SPEC_TYPE* e = HfFirstOf(low, stick->ibeg, crossed->iend, YMIN);
    if (e == nullptr) return 1;
    top = e->ipoint0;
  } else {
    return 0;
  }
  RelHigh(y, top, bottom, h, &zoneBottom, &zoneTop);
  if (zoneTop > 7) return 1;
  if (stick->other == 1 && zoneBottom < 2) return 0;
  long last = z->iend;
  // The point just after the bar part is included unless it is a pen lift, whose y is not a
  // height.
  if (last + 1 < low->ii && y[last + 1] != kPenUp) ++last;
  long q = z->ibeg <= last ? iyMin(z->ibeg, last, y) : -1;
  // One reason is enough: LeFiltr's flag, a stem top at least 20 above the bar's highest point, or
  // a bar reaching 30 or more from the crossing to its left end.
  if (z->attr != 0 || (q >= 0 && y[top] + 20 <= y[q]) || z->ipoint0 > 29) return 1;
  return 0;
}

int RDFiltr(low_type* low, PS_point_type* q, SPEC_TYPE* bar, PS_point_type* c) {
  // Two points past the bar's end are included, clipped to the trace.
  long last = bar->iend + 2 < low->ii ? bar->iend + 2 : low->ii - 1;
  long right = ixMax(bar->ibeg, last, low->x, low->y);
  if (right < 0) return 0;
  long d = HfLength(c->x, c->y, low->x[right], low->y[right]);
  // The rest must stay away by about two fifths of the bar's right part: d 50 needs a q.y of at
  // least 102 / 5 = 20.
  return q->y >= (2 * d + 2) / 5 ? 1 : 0;
}

int SCutFiltr(low_type* low, int16_t* h, SPEC_TYPE* bar, PS_point_type* c, int16_t* d) {
  long left = ixMin(bar->ibeg, bar->iend, low->x, low->y);
  *d = left < 0 ? 0 : HfLength(c->x, c->y, low->x[left], low->y[left]);
  int16_t zoneBottom, zoneTop;
  RelHigh(low->y, bar->ibeg, bar->iend, h, &zoneBottom, &zoneTop);
  // Only a bar that is both low and short to the left of the crossing gives 0; the distance is
  // stored in either case.
  return zoneTop > 3 || *d > 29 ? 1 : 0;
}

int InvTanDel(low_type* low, int16_t s1, int16_t s2) {
  constexpr int16_t kVertical = 32767;
  if (s2 == kVertical) return 0;
  if (s1 == kVertical) return 1;
  long t = (long{s1} * s2 + 10000) / 100;
  // t is 100 times (1 + product of the slopes), the tangent's denominator. Below 100 in size the
  // slopes count as different, which also keeps the division away from zero. Slopes -50 and 100
  // give t 50 and so 1.
  if (std::labs(t) < 100) return 1;
  long limit = WideBarContext(low) ? 40 : 60;
  // Slopes 100 and 150 give t 250 and 50 * 100 / 250 = 20, within the limit, so 0. Slopes 10 and
  // 200 give t 120 and 158, so 1.
  return std::labs((long{s1} - s2) * 100 / t) > limit ? 1 : 0;
}

int16_t OracleLimit(long k) {
  switch (k) {
    case 1:
      return 16;
    case 2:
      return 22;
    case 3:
      return 6;
    default:
      // No 16-bit value exceeds this limit, so an unlisted kind is refused.
      return 32767;
  }
}

int Oracle(low_type*, PS_point_type* q, long k) {
  int16_t limit = OracleLimit(k);
  // Both comparisons are strict: for kind 2 the pair 30 and 22 fails, while 30 and 23 passes.
  return q->x > limit && q->y > limit ? 1 : 0;
}
