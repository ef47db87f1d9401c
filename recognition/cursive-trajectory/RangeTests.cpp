// Range tests and crossing marks. Boxes skip pen lifts; the crossing search never steps onto a
// segment that has a pen lift at either end.
#include "recognition/cursive-trajectory/RangeTests.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// A stick below this height must be long against its stroke to count.
constexpr int kRangeShortStick = 60;
// A stick bends no more than this (|CurvMeasure| below it).
constexpr int kRangeStraightStick = 6;
// Both comparisons with this limit are strict, so a side of 26 passes and one of 27 fails.
constexpr int kRangeSmallBox = 27;

// Edges are inclusive point coordinates, with ymin the upper edge because y grows downward.
struct RangeBox {
  int16_t xmin, xmax, ymin, ymax;
};

RangeBox RangeBoxOf(const low_type* low, long ibeg, long iend) {
  RangeBox box;
  xMinMax(ibeg, iend, low->x, low->y, &box.xmin, &box.xmax);
  yMinMax(ibeg, iend, low->y, &box.ymin, &box.ymax);
  return box;
}

// Inclusive comparison: boxes that share only an edge, such as xmax 10 against xmin 10, still
// meet.
bool RangeBoxesMeet(const RangeBox& a, const RangeBox& b) {
  return !(a.xmax < b.xmin || b.xmax < a.xmin || a.ymax < b.ymin || b.ymax < a.ymin);
}

bool RangeInside(long i, const POINTS_GROUP* g) {
  return g->ibeg <= i && i <= g->iend;
}

// The sum of the octagonal lengths of the stroke's segments.
long RangeOctagonalLength(const low_type* low, const POINTS_GROUP& g) {
  long sum = 0;
  for (long i = g.ibeg + 1; i <= g.iend; ++i)
    sum += Distance8(low->x[i - 1], low->y[i - 1], low->x[i], low->y[i]);
  return sum;
}

// Measures the whole stroke, not the stick in it; an inverted result from yMinMax (top above
// bottom in value) counts as height 0.
long RangeHeight(const low_type* low, const POINTS_GROUP& g) {
  int16_t top, bottom;
  yMinMax(g.ibeg, g.iend, low->y, &top, &bottom);
  return top > bottom ? 0 : long{bottom} - top;
}

}  // namespace

int Close_To(low_type* low, POINTS_GROUP* g1, POINTS_GROUP* g2) {
  RangeBox target = RangeBoxOf(low, g2->ibeg, g2->iend);
  if (!RangeBoxesMeet(RangeBoxOf(low, g1->ibeg, g1->iend), target)) {
    g1->ibeg = g1->iend = UNDEF;
    return 0;
  }
  if (g1->iend - g1->ibeg < 3) return 1;
  long b = g1->ibeg, e = g1->iend;
  // Both halves keep point m, so no segment is lost at the split. For 0..8 with only the first
  // half meeting each time, the range shrinks to 0..4, then 0..2, and stops. Halving also stops
  // when both halves meet the target, or when neither does, which happens when the target lies in
  // an empty corner of the joint box.
  while (e - b > 2) {
    long m = (b + e) / 2;
    bool firstMeets = RangeBoxesMeet(RangeBoxOf(low, b, m), target);
    bool secondMeets = RangeBoxesMeet(RangeBoxOf(low, m, e), target);
    if (firstMeets == secondMeets) break;
    (firstMeets ? e : b) = m;
  }
  g1->ibeg = static_cast<int16_t>(b);
  g1->iend = static_cast<int16_t>(e);
  return 1;
}

int Find_Cross(low_type* low, PS_point_type* pt, POINTS_GROUP* g1, POINTS_GROUP* g2) {
  // g2 is narrowed against the already narrowed g1. Both ranges are changed even when the answer
  // is 0, so a caller that still needs them must pass copies.
  if (Close_To(low, g1, g2) == 0 || Close_To(low, g2, g1) == 0) return 0;
  if (g1->ibeg > g1->iend || g2->ibeg > g2->iend || g1->ibeg < 0 || g2->ibeg < 0) return 0;
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  // Index i names the segment i..i+1, hence the strict bound. The first hit in g1's order wins,
  // then in g2's.
  for (long i = g1->ibeg; i < g1->iend; ++i) {
    if (y[i] == kPenUp || y[i + 1] == kPenUp) continue;
    for (long j = g2->ibeg; j < g2->iend; ++j) {
      if (y[j] == kPenUp || y[j + 1] == kPenUp) continue;
      int16_t xc, yc;
      if (FindCrossPoint(x[i], y[i], x[i + 1], y[i + 1], x[j], y[j], x[j + 1], y[j + 1], &xc, &yc) == 0)
        continue;
      pt->x = xc;
      pt->y = yc;
      g1->ibeg = static_cast<int16_t>(i);
      g1->iend = static_cast<int16_t>(i + 1);
      g2->ibeg = static_cast<int16_t>(j);
      g2->iend = static_cast<int16_t>(j + 1);
      return 1;
    }
  }
  return 0;
}

int Box_Cover(low_type* low, POINTS_GROUP* g1, POINTS_GROUP* g2) {
  RangeBox a = RangeBoxOf(low, g1->ibeg, g1->iend);
  RangeBox b = RangeBoxOf(low, g2->ibeg, g2->iend);
  return a.xmin <= b.xmin && b.xmax <= a.xmax && b.ymax <= a.ymax && a.ymin <= b.ymin ? 1 : 0;
}

int16_t SpcElemFirstOccArr(low_type* low, int16_t* flags, POINTS_GROUP* g, uint8_t mark) {
  if (g->ibeg > g->iend || low->len_specl < 2) return UNDEF;
  for (int16_t s = 1; s < low->len_specl; ++s) {
    const SPEC_TYPE& e = low->specl[s];
    // An element without positive point indices ends the whole search, even if later elements
    // would match.
    if (e.ibeg <= 0 || e.iend <= 0) return UNDEF;
    if (e.mark == mark) {
      // Tested before the inside case, so an element with exactly g's range reports 0x40 and not
      // 0x20.
      if (e.ibeg <= g->ibeg && g->iend <= e.iend) {
        *flags |= 0x40;
        if (RangeInside(e.ipoint0, g)) *flags |= 0x08;
        return s;
      }
      bool startsInside = RangeInside(e.ibeg, g), endsInside = RangeInside(e.iend, g);
      if (startsInside || endsInside) {
        if (startsInside && endsInside) {
          *flags |= 0x20;
          return s;
        }
        if ((*flags & 2) != 0) {
          if (startsInside) {
            *flags |= 0x10;
            // One bound is enough as long as ipoint0 lies within its element, which already starts
            // inside g.
            if (e.ipoint0 <= g->iend) *flags |= 0x08;
          } else {
            *flags |= 0x04;
            if (e.ipoint0 >= g->ibeg) *flags |= 0x08;
          }
          return s;
        }
      }
    }
    if (e.mark == END && RangeInside(e.ibeg, g) && RangeInside(e.iend, g) && (*flags & 1) != 0) return UNDEF;
  }
  return UNDEF;
}

// With side1 1 and side2 0, the answer is 0 only when g2 lies wholly to the right of g1.
int IsAnythingShift(low_type* low, POINTS_GROUP* g1, POINTS_GROUP* g2, int16_t side1, int16_t side2) {
  if ((side1 != 0 && side1 != 1) || (side2 != 0 && side2 != 1)) return 1;
  RangeBox a = RangeBoxOf(low, g1->ibeg, g1->iend);
  RangeBox b = RangeBoxOf(low, g2->ibeg, g2->iend);
  int16_t edge1 = side1 == 0 ? a.xmin : a.xmax;
  int16_t edge2 = side2 == 0 ? b.xmin : b.xmax;
  return edge2 <= edge1 ? 1 : 0;
}

int BoxSmallOK(int16_t i1, int16_t i2, const int16_t* x, const int16_t* y) {
  _RECT box;
  GetTraceBox(x, y, i1, i2, &box);
  return box.right - box.left < kRangeSmallBox && box.bottom - box.top < kRangeSmallBox ? 1 : 0;
}

void FillCross(low_type* low, SPEC_TYPE* stroke) {
  if (stroke->mark != HATCH || stroke->other == 2) return;
  // Cleared before any further exit, so marks from an earlier call never survive.
  stroke->ipoint0 = stroke->ipoint1 = UNDEF;
  if (low->p_sdb == nullptr) return;
  int accepted = 0;
  long previousGroup = -1;
  POINTS_GROUP previousStick{0, 0, {}};
  for (int16_t s = 0; s < low->n_sdb; ++s) {
    const POINTS_GROUP stick = low->p_sdb[s];
    // Skips sticks that are part of the stroke itself.
    if (stick.ibeg >= stroke->ibeg && stick.iend <= stroke->iend) continue;
    long group = GetGroupNumber(low, stick.ibeg);
    if (group < 0) continue;
    const POINTS_GROUP& g = low->groups[group];
    long stickPoints = long{stick.iend} - stick.ibeg + 1;
    // The stick needs about a third of its group's points: in a group of 30 the limit is 31 / 3 =
    // 10, so 9 points fail and 10 pass.
    if ((long{g.iend} - g.ibeg + 2) / 3 > stickPoints) continue;
    const int16_t* x = low->x;
    const int16_t* y = low->y;
    // A stick 60 or more tall skips the length test; a lower one must span at least half of its
    // group's path length.
    if (std::labs(long{y[stick.iend]} - y[stick.ibeg]) < kRangeShortStick &&
        Distance8(x[stick.ibeg], y[stick.ibeg], x[stick.iend], y[stick.iend]) <
            RangeOctagonalLength(low, g) / 2)
      continue;
    if (std::abs(CurvMeasure(x, y, stick.ibeg, stick.iend, 0)) >= kRangeStraightStick) continue;
    // Find_Cross narrows its arguments, so it gets copies and the element and the stick list stay
    // intact.
    POINTS_GROUP strokeRange{stroke->ibeg, stroke->iend, {}};
    POINTS_GROUP stickRange{stick.ibeg, stick.iend, {}};
    PS_point_type crossing;
    if (Find_Cross(low, &crossing, &strokeRange, &stickRange) == 0) continue;
    // Replaces the mark in the slot filled last without raising the count; on equal length the
    // later stick wins.
    if (accepted > 0 && group == previousGroup) {
      // Two sticks of one stroke: the longer one stands for it.
      if (stickPoints >= long{previousStick.iend} - previousStick.ibeg + 1) {
        (accepted == 1 ? stroke->ipoint0 : stroke->ipoint1) = stickRange.ibeg;
        previousStick = stick;
      }
      continue;
    }
    if (accepted > 0) {
      long h1 = RangeHeight(low, g), h2 = RangeHeight(low, low->groups[previousGroup]);
      // Crossed strokes must be within a factor of two in height: 50 and 100 pass, while 40 and
      // 100 drop both marks and end the search.
      if (2 * h1 < h2 || 2 * h2 < h1) {
        stroke->ipoint0 = stroke->ipoint1 = UNDEF;
        return;
      }
    }
    // A third crossed group voids the result instead of keeping the first two.
    if (accepted == 2) {
      stroke->ipoint0 = stroke->ipoint1 = UNDEF;
      return;
    }
    (accepted == 0 ? stroke->ipoint0 : stroke->ipoint1) = stickRange.ibeg;
    ++accepted;
    previousGroup = group;
    previousStick = stick;
  }
}
