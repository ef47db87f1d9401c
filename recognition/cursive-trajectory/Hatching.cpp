// Crossing bars. Three local elements carry the test: the bar (its range, its segment at the
// crossing, `other` 1 when the crossing was constructed), the stick (its range, its stroke's number
// in `other`, the constructed flag in `attr`, its segment at the crossing) and the bar part that the
// low-stroke filter inspects. The trace is changed only by a cut, and then the stroke list and the
// stick list are brought up to date before anything reads them again.
#include "recognition/cursive-trajectory/Hatching.h"

#include <cstdlib>
#include <cstring>

#include "recognition/cursive-trajectory/Dots.h"
#include "recognition/cursive-trajectory/HatchingFilters.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/RangeTests.h"
#include "recognition/cursive-trajectory/StraightStrokes.h"
#include "recognition/cursive-trajectory/StrokeDescriptors.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// This slope value marks a vertical piece and is not a measured ratio, so it must be tested for
// before slopes are multiplied.
constexpr int16_t kHtVertical = 32767;
constexpr int16_t kHtPartial = 2;
constexpr int16_t kHtBarBox = 26;
// DrawCross's extensions of the bar to the left and of the stick upward, plain and wide.
constexpr int16_t kHtExtendLeft = 5, kHtExtendUp = 20;
constexpr int16_t kHtWideLeft = 30, kHtWideUp = 50;
// The stick's line starts this far below its top, so a bar passing just under the top still meets
// it.
constexpr int16_t kHtBelowTop = 10;

int16_t HtLength(long x1, long y1, long x2, long y2) {
  long dx = x1 - x2, dy = y1 - y2;
  return HWRMathILSqrt(dx * dx + dy * dy);
}

bool HtIsEnd(const _SDS_TYPE& record) {
  return record.mark == 0 && record.kind == kSdsEnd;
}

// Describes first..last with its length into a zeroed record.
_SDS_TYPE HtDescribe(low_type* low, long first, long last) {
  _SDS_TYPE record;
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  record.ibeg = static_cast<int16_t>(first);
  record.iend = static_cast<int16_t>(last);
  int16_t px, py;
  // Slope, crook and chord come from this call; the coordinates it also hands back are dropped.
  iMostFarDoubleSide(low->x, low->y, &record, &px, &py, 1);
  return record;
}

// A one-piece descriptor set: header (extent of extentFirst..extentLast, longest piece 1), the piece
// first..last with a share of 100, and the end record.
void HtOnePieceSet(low_type* low, _SDS_TYPE* set, long extentFirst, long extentLast, long first, long last) {
  // The caller's array must hold three records. Clearing them also gives the end record the mark 0
  // that HtIsEnd requires.
  std::memset(static_cast<void*>(set), 0, sizeof(_SDS_TYPE) * 3);
  set[0].kind = kSdsHeader;
  // The extent may be wider than the piece: for a stroke that goes on after its bar, StrokeAnalyse
  // passes the whole stroke as extent and the bar alone as piece.
  set[0].ibeg = static_cast<int16_t>(extentFirst);
  set[0].iend = static_cast<int16_t>(extentLast);
  xMinMax(extentFirst, extentLast, low->x, low->y, &set[0].xmin, &set[0].xmax);
  yMinMax(extentFirst, extentLast, low->y, &set[0].ymin, &set[0].ymax);
  set[0].des.crook = 1;
  set[1] = HtDescribe(low, first, last);
  set[1].des.len_share = 100;
  set[2].kind = kSdsEnd;
  set[2].ibeg = set[2].iend = static_cast<int16_t>(last);
}

// The candidate end that an element of the mark gives the bar, or -1.
long HtDenCandidate(low_type* low, SPEC_TYPE* bar, uint8_t mark) {
  POINTS_GROUP range{bar->ipoint1, bar->iend, {}};
  int16_t flags = kHtPartial;
  int16_t s = SpcElemFirstOccArr(low, &flags, &range, mark);
  if (s == UNDEF) return -1;
  const SPEC_TYPE& e = low->specl[s];
  // The element must end more than 10 to the right of the bar's first point, otherwise shortening
  // the bar there would leave almost no bar.
  if (low->x[e.iend] <= low->x[bar->ibeg] + 10) return -1;
  // Partial overlap lets an element stick out of the range, so its three points are tried in order
  // and the first one inside is used.
  auto inside = [&](long i) { return range.ibeg <= i && i <= range.iend; };
  if (inside(e.ipoint0)) return e.ipoint0;
  if (inside(e.iend)) return e.iend;
  if (inside(e.ibeg)) return e.ibeg;
  return -1;
}

// Whether first..last, once cut, is still a stick.
bool HtStillStick(low_type* low, long first, long last) {
  _SDS_TYPE record = HtDescribe(low, first, last);
  return std::labs(record.des.slope) > 90 && record.des.crook <= 11 && record.des.chord > 10;
}

}  // namespace

// Walks the descriptor records from the stroke's header and skips leading pieces until the trace
// leaves a small box. That piece or the one after it is then chosen as the bar.
int16_t ApprHorStroke(low_type* low) {
  _SDS_CONTROL_TYPE* control = low->sds_control;
  if (control == nullptr || control->sds == nullptr || control->ihead < 0 || control->ihead >= control->count)
    return UNDEF;
  _SDS_TYPE* head = &control->sds[control->ihead];
  if (head->mark != 0 || head->kind != kSdsHeader) return UNDEF;
  const long available = control->count - control->ihead;
  long j = 1;
  for (;; ++j) {
    if (j >= available || HtIsEnd(head[j])) return UNDEF;
    _RECT box;
    // The box runs from the stroke's start to the end of piece j, so short opening hooks add up.
    // With extents of 12 x 8 after piece 1 and 40 x 10 after piece 2, piece 2 is taken because 40
    // exceeds 26.
    GetTraceBox(low->x, low->y, head->ibeg, head[j].iend, &box);
    if (box.right - box.left > kHtBarBox || box.bottom - box.top > kHtBarBox) break;
  }
  const _SDS_TYPE& piece = head[j];
  const int16_t* x = low->x;
  // A usable bar runs left to right, is long enough and not too bent, and has a slope below 100.
  const bool good = piece.des.chord >= 25 && piece.des.crook <= 64 && x[piece.iend] > x[piece.ibeg] &&
                    std::labs(piece.des.slope) < 100;
  const int16_t self = static_cast<int16_t>(j), following = static_cast<int16_t>(j + 1);
  if (j + 1 >= available || HtIsEnd(head[j + 1])) return good ? self : UNDEF;
  const _SDS_TYPE& next = head[j + 1];
  if (next.des.chord > 24 && next.des.crook < 20 && x[next.iend] > x[next.ibeg]) {
    if (good) {
      // With both pieces usable, the second wins only if it starts near the first's left edge and
      // reaches clearly further. For a first piece over x 100..130, a second over 105..150 is
      // taken, while one over 105..138 is not, as 138 does not pass 140.
      if (std::labs(next.des.slope) > 99 || next.xmin > piece.xmin + 10 || next.xmax <= piece.xmax + 10)
        return self;
      return following;
    }
    if (std::labs(next.des.slope) > 99 || next.xmax <= piece.xmax) return UNDEF;
    return following;
  }
  return good ? self : UNDEF;
}

// Meets a vertical line through the stick's upper end with the bar's chord, lengthened to the
// left. The elements are written only on success, so a failed try leaves the bar usable for the
// next stick.
int DrawCross(low_type* low, int16_t* h, PS_point_type* pt, SPEC_TYPE* stick, SPEC_TYPE* bar) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  long p;
  // Smaller y is higher, so p is the stick's top whichever way it was drawn; a level stick has no
  // top and is refused.
  if (y[stick->ibeg] < y[stick->iend])
    p = stick->ibeg;
  else if (y[stick->iend] < y[stick->ibeg])
    p = stick->iend;
  else
    return 0;
  if (SdsHeightZone(y[p], h) <= 4) return 0;
  const bool wide = WideBarContext(low);
  const long left = wide ? kHtWideLeft : kHtExtendLeft, up = wide ? kHtWideUp : kHtExtendUp;
  long l = ixMin(bar->ibeg, bar->iend, x, y), r = ixMax(bar->ibeg, bar->iend, x, y);
  if (l < 0 || r < 0) return 0;
  // The extension stops at x 0, so the line handed to FindCrossPoint does not start at a negative
  // x.
  long xl = x[l] - left;
  if (xl < 0) xl = 0;
  int16_t xc, yc;
  if (FindCrossPoint(x[p], static_cast<int16_t>(y[p] + kHtBelowTop), x[p], static_cast<int16_t>(y[p] - up),
                     static_cast<int16_t>(xl), y[l], x[r], y[r], &xc, &yc) == 0)
    return 0;
  pt->x = xc;
  pt->y = yc;
  // The crossing lies on no real segment of the stick, so both of its crossing points become the
  // top point.
  stick->ipoint0 = stick->ipoint1 = static_cast<int16_t>(p);
  long closest = iClosestToXY(bar->ibeg, bar->iend, x, y, xc, yc);
  bar->ipoint0 = static_cast<int16_t>(closest);
  // At the bar's last point there is no following point inside the bar, so both ends of the
  // segment coincide.
  bar->ipoint1 = static_cast<int16_t>(closest < bar->iend ? closest + 1 : closest);
  return 1;
}

int ShiftsAnalyse(low_type* low, SPEC_TYPE* stick, SPEC_TYPE* bar, SPEC_TYPE* stroke) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  long ia = ixMin(bar->ibeg, bar->ipoint1, x, y), ib = ixMin(bar->iend, stroke->iend, x, y);
  if (ia < 0 || ib < 0) return 0;
  const int16_t b = x[ib];
  // The part after the bar comes back at least as far left as the bar's own beginning. With the
  // beginning at x 40, a later leftmost x of 38 gives 1.
  if (x[ia] >= b) return 1;
  if (stick->other >= low->n_groups) return 0;
  const POINTS_GROUP& crossed = low->groups[stick->other];
  // For a stick drawn upward the lower part of the crossed stroke comes before the crossing,
  // otherwise after it.
  const bool upward = y[stick->iend] < y[stick->ibeg];
  POINTS_GROUP below = upward ? POINTS_GROUP{crossed.ibeg, stick->ipoint0, {}}
                              : POINTS_GROUP{stick->ipoint1, crossed.iend, {}};
  int16_t flags = kHtPartial;
  int16_t s = SpcElemFirstOccArr(low, &flags, &below, YMAX);
  // The reference is the first lowest point below the crossing, or the stick's lower end if there
  // is none. With it at x 65, a return to x 60 gives 1 and a return to x 70 gives 0.
  long p = s != UNDEF ? low->specl[s].ipoint0 : (upward ? stick->ibeg : stick->iend);
  return x[p] >= b ? 1 : 0;
}

int HatDenAnal(low_type* low, SPEC_TYPE* bar) {
  long a = HtDenCandidate(low, bar, D2MAX), b = HtDenCandidate(low, bar, D1MAX);
  if (a < 0 && b < 0) return 1;
  // With two candidates the earlier one wins, so the bar stops at the first upper extremum. The
  // result 1 or 2 later serves as the kind k for Oracle.
  long end = a < 0 ? b : (b < 0 ? a : (a < b ? a : b));
  bar->iend = static_cast<int16_t>(end);
  return 2;
}

// Examines first what follows the bar, if more than two points remain, then the bar itself. Both
// are wrapped in a one-piece descriptor set so that SPDClass can judge them like a described
// stroke.
int StrokeAnalyse(low_type* low, int16_t* h, SPEC_TYPE* bar, SPEC_TYPE* stroke, SPEC_TYPE* stick,
                  unsigned long constructed) {
  const int16_t* y = low->y;
  const bool rest = bar->iend + 2 < stroke->iend;
  int16_t mode = 1;
  _SDS_TYPE set[3];
  if (rest) {
    const long first = bar->iend + 2, last = stroke->iend;
    int16_t restBottom, restTop;
    RelHigh(y, first, last, h, &restBottom, &restTop);
    // The rest has to come down to zone 4 or lower and also below the zone of the bar's end.
    if (restBottom > 4 || restBottom >= SdsHeightZone(y[bar->iend], h)) return 2;
    _SDS_TYPE lead = HtDescribe(low, stroke->ibeg, first);
    if (std::labs(lead.des.slope) > 100 || lead.des.crook > 43) return 2;
    HtOnePieceSet(low, set, first, last, first, last);
    SPEC_TYPE element{EMPTY,
                      static_cast<uint8_t>(restTop),
                      static_cast<uint8_t>(restBottom),
                      0,
                      static_cast<int16_t>(first),
                      static_cast<int16_t>(last),
                      UNDEF,
                      UNDEF,
                      nullptr,
                      nullptr};
    if (Dot(low, &element, set) == DOT) return 2;
    // The same element is judged twice, so its mark is reset before SPDClass sees it.
    element.mark = EMPTY;
    if (SPDClass(low, 0, &element, set) == HATCH) return 2;
    mode = 0;
  }
  const long partEnd = rest ? bar->iend : stroke->iend;
  HtOnePieceSet(low, set, stroke->ibeg, stroke->iend, bar->ibeg, partEnd);
  _SDS_TYPE stickRecord = HtDescribe(low, stick->ibeg, stick->iend);
  const long sP = set[1].des.slope, sS = stickRecord.des.slope;
  bool alike = false;
  if (sP != kHtVertical && sS != kHtVertical && set[1].des.chord > 0 && stickRecord.des.chord > 0) {
    // With slopes in hundredths, t is 100 times (1 + product), the denominator of the tangent of
    // the angle between them. Slopes 20 and 300 give t 160 and a tangent of 175, so they differ;
    // 150 and 250 give 475 and 21, so they are alike and the bar is refused.
    long t = (sP * sS + 10000) / 100;
    long limit = WideBarContext(low) ? 40 : 60;
    alike = std::labs(t) >= 100 && std::labs((sS - sP) * 100 / t) <= limit;
  }
  int answer;
  if (sP == kHtVertical || alike) {
    answer = 2;
  } else {
    int16_t zoneBottom, zoneTop;
    RelHigh(y, stroke->ibeg, partEnd, h, &zoneBottom, &zoneTop);
    SPEC_TYPE element{EMPTY,
                      static_cast<uint8_t>(zoneTop),
                      static_cast<uint8_t>(zoneBottom),
                      0,
                      stroke->ibeg,
                      static_cast<int16_t>(partEnd),
                      UNDEF,
                      UNDEF,
                      nullptr,
                      nullptr};
    int r = SPDClass(low, mode, &element, set);
    // A bar steeper than 65 in the positive direction needs a clear HATCH from SPDClass.
    answer = sP > 65 && r != HATCH ? 2 : r;
  }
  // A crossing that was only constructed is weaker evidence, so there anything but HATCH becomes
  // 2. With a real crossing SPDClass's answer passes through, and 0 then leads to a cut without a
  // mark.
  if (rest) return answer == HATCH || constructed != 1 ? answer : 2;
  return answer == HATCH ? HATCH : 2;
}

int InsertBreakAfter(low_type* low, int16_t marker_x, int16_t i, PS_point_type* pt) {
  int16_t* x = low->x;
  int16_t* y = low->y;
  if (i < 0 || i >= low->ii || y[i] == kPenUp) return 0;
  // Three ordinary points must follow i, one to become the lift and two to keep a stroke behind
  // it. Otherwise the trace stays untouched and the call still succeeds.
  for (long k = 1; k <= 3; ++k)
    if (i + k >= low->ii - 1 || y[i + k] == kPenUp) return 1;
  const long moved = i + 2;
  // The target is read before point i + 1 is overwritten by the lift. With a target x of 100 and
  // an old x of 50 the new x is 100 - 20 + 10 = 90.
  const long ax = pt->x == UNDEF ? x[i + 1] : pt->x;
  const long ay = pt->x == UNDEF ? y[i + 1] : pt->y;
  x[moved] = static_cast<int16_t>(ax - (ax + 2) / 5 + (x[moved] + 2) / 5);
  y[moved] = static_cast<int16_t>(ay - (ay + 2) / 5 + (y[moved] + 2) / 5);
  x[i + 1] = marker_x;
  y[i + 1] = kPenUp;
  // The groups must be rebuilt as soon as the lift is in place, because their old borders still
  // span it.
  if (InitGroupsBorder(low, 1) != 0) return 0;
  if (low->p_sdb == nullptr) return 1;
  const long lift = i + 1;
  for (int16_t s = 0; s < low->n_sdb;) {
    POINTS_GROUP& stick = low->p_sdb[s];
    if (stick.ibeg > lift || lift > stick.iend) {
      ++s;
      continue;
    }
    // Only the part behind the lift can survive as a stick, and only if it is still steep and
    // straight enough; the part before it is given up.
    if (stick.iend > moved && HtStillStick(low, moved, stick.iend)) {
      stick.ibeg = static_cast<int16_t>(moved);
      break;
    }
    // The next stick slides into slot s, so s is not advanced.
    std::memmove(static_cast<void*>(&low->p_sdb[s]), &low->p_sdb[s + 1],
                 sizeof(POINTS_GROUP) * static_cast<size_t>(low->n_sdb - s - 1));
    low->n_sdb -= 1;
  }
  return 1;
}

// Picks the bar piece, looks backward for a stick it crosses, runs the filters on what follows the
// bar, lets StrokeAnalyse decide, and cuts last. On entry the stroke's ipoint0 is a group number;
// for a crossing bar it leaves as a trace index, so the number must be used before that.
int HatchureS(low_type* low, SPEC_TYPE* stroke, int16_t* h) {
  int16_t* x = low->x;
  int16_t* y = low->y;
  if (stroke->ibeg < 3 || stroke->ipoint0 < 0 || stroke->ipoint0 >= low->n_groups) return 0;
  const int16_t j = ApprHorStroke(low);
  if (j == UNDEF || low->n_sdb <= 0 || low->p_sdb == nullptr) return 0;
  const _SDS_TYPE piece = low->sds_control->sds[low->sds_control->ihead + j];
  SPEC_TYPE bar{EMPTY, 0, 0, 0, piece.ibeg, piece.iend, UNDEF, UNDEF, nullptr, nullptr};
  SPEC_TYPE stick{EMPTY, 0, 0, 0, UNDEF, UNDEF, UNDEF, UNDEF, nullptr, nullptr};
  const long current = GetGroupNumber(low, stroke->ibeg);
  const POINTS_GROUP previous = low->groups[stroke->ipoint0];
  PS_point_type c{0, 0}, c2{UNDEF, UNDEF};
  long k = 0;
  unsigned long constructed = 0;
  bool reached = false;
  for (int16_t s = static_cast<int16_t>(low->n_sdb - 1); s >= 0 && !reached; --s) {
    const POINTS_GROUP candidate = low->p_sdb[s];
    // The stick must be finished before the bar begins and must span more than one point.
    if (candidate.iend >= piece.ibeg || candidate.ibeg >= candidate.iend) continue;
    const long g = GetGroupNumber(low, candidate.ibeg);
    if (g < 0 || g < current - 3 || g > current - 1) continue;
    stick = SPEC_TYPE{EMPTY, 0,       0,      static_cast<uint8_t>(g), candidate.ibeg, candidate.iend, UNDEF,
                      UNDEF, nullptr, nullptr};
    POINTS_GROUP barRange{bar.ibeg, bar.iend, {}};
    POINTS_GROUP stickRange{candidate.ibeg, candidate.iend, {}};
    // Find_Cross narrows both ranges to the crossing segments, so copies are passed. DrawCross is
    // tried only when there is no real crossing.
    if (Find_Cross(low, &c, &barRange, &stickRange) != 0) {
      stick.ipoint0 = stickRange.ibeg;
      stick.ipoint1 = stickRange.iend;
      bar.ipoint0 = barRange.ibeg;
      bar.ipoint1 = barRange.iend;
      constructed = 0;
    } else if (DrawCross(low, h, &c, &stick, &bar) != 0) {
      constructed = 1;
    } else {
      continue;
    }
    stick.attr = static_cast<uint8_t>(constructed);
    bar.other = static_cast<uint8_t>(constructed);
    int16_t barBottom, barTop;
    RelHigh(y, bar.ibeg, bar.iend, h, &barBottom, &barTop);
    long left = ixMin(bar.ibeg, bar.iend, x, y);
    const int16_t dL = left < 0 ? 0 : HtLength(c.x, c.y, x[left], y[left]);
    if (ShiftsAnalyse(low, &stick, &bar, stroke) == 1) return 0;
    POINTS_GROUP strokeRange{stroke->ibeg, stroke->iend, {}};
    POINTS_GROUP previousRange{previous.ibeg, previous.iend, {}};
    if (g < stroke->ipoint0 && Box_Cover(low, &strokeRange, &previousRange) != 0) {
      k = 1;
      continue;
    }
    k = HatDenAnal(low, &bar);
    reached = true;
    // The old end is kept because the loop handling below may shorten the bar, while the rest is
    // still counted from here.
    const long end = bar.iend;
    if (end >= stroke->iend - 2) break;
    // The stroke may loop back over its own bar: the bar then ends where it is crossed again.
    POINTS_GROUP first{static_cast<int16_t>(bar.ipoint1 - 1), static_cast<int16_t>(end), {}};
    POINTS_GROUP second{static_cast<int16_t>(end + 1), stroke->iend, {}};
    if (first.ibeg <= first.iend && Find_Cross(low, &c2, &first, &second) != 0) {
      if (bar.ibeg >= bar.iend) return 0;
      if (bar.iend - bar.ibeg > 1) {
        // The loop closes on the very segment that crosses the stick. Its start point moves midway
        // between both crossings, x 100 and 110 giving 105, and the bar ends there.
        if (first.iend == bar.ipoint1) {
          x[first.ibeg] = static_cast<int16_t>((long{c.x} + c2.x) / 2);
          y[first.ibeg] = static_cast<int16_t>((long{c.y} + c2.y) / 2);
          bar.iend = first.ibeg;
        } else {
          bar.iend = static_cast<int16_t>(first.iend - 1);
        }
      }
      k = 3;
    } else {
      // An undefined x tells InsertBreakAfter to pull toward the neighbouring point instead of a
      // loop crossing.
      c2 = PS_point_type{UNDEF, UNDEF};
    }
    POINTS_GROUP rest{static_cast<int16_t>(end + 1), stroke->iend, {}};
    PS_point_type touch;
    if (Find_Cross(low, &touch, &rest, &previousRange) != 0) return 0;
    SPEC_TYPE r{};
    const int16_t rmin = RMinCalc(low, &bar, &stick, stroke, &r);
    const int f = LeFiltr(low, &stick, r.ipoint0);
    SPEC_TYPE part{EMPTY, 0, static_cast<uint8_t>(f), 0, bar.ibeg, bar.iend, dL, UNDEF, nullptr, nullptr};
    if (LowStFiltr(low, h, &stick, &part) == 0) return 0;
    // A low bar that also reaches less than 30 to the left of the crossing is refused, unless
    // LeFiltr gave 1.
    if (f == 0 && barTop < 4 && dL < 30) return 0;
    PS_point_type q{r.iend, rmin};
    if (r.ibeg == kRMinKindOneMeasure && f == 0 && k != 3 && RDFiltr(low, &q, &bar, &c) == 0) return 0;
    // A distance of 0 from RMinCalc fails here for kinds 1 to 3, while its 32767 for no
    // measurement passes.
    if (Oracle(low, &q, k) == 0) return 0;
  }
  if (!reached) return 0;
  const int d = StrokeAnalyse(low, h, &bar, stroke, &stick, constructed);
  if (d == 1) return 1;
  if (d == 2) return 0;
  if (d == HATCH) {
    stroke->mark = HATCH;
    stroke->ipoint0 = stick.ipoint0;
    stroke->ipoint1 = stick.ipoint1;
  }
  const int16_t cut = bar.iend;
  // The cut comes after the decisions, since it rewrites trace points and rebuilds the groups they
  // index.
  if (cut != stroke->iend && InsertBreakAfter(low, kCutMarkerX, cut, &c2) == 0) return 1;
  stroke->other = 2;
  stroke->iend = cut;
  return d;
}
