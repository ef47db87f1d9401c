// S, Z and D arcs. Each upper element with a lower one after it in the same stroke is measured on
// the current points (the piece's bounds, its middle, the points farthest from the two half chords)
// and on the unfiltered ones (the curvature of the two halves).
#include "recognition/cursive-trajectory/ShapeArcs.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-trajectory/Arcs.h"
#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/ElementSequence.h"
#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/SideExtrema.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr uint8_t kNewZone = 7;

// The count is read as a signed 16-bit value, the width of the point indices it is compared with.
long Unfiltered(const SZD_FEATURES* f) {
  return static_cast<int16_t>(RCGetH(f->plow->rc, kRCPointCount));
}

// The bounds are tested before ybuf is read, so an index widened past either end is refused and
// not used.
bool UnfilteredPoint(const SZD_FEATURES* f, long i) {
  return i >= 0 && i < Unfiltered(f) && f->ybuf[i] != kPenUp;
}

long Abs(long v) {
  return v < 0 ? -v : v;
}

// ArrangeAnglesNearNew stops its walk at the first element whose code is not one of these four.
bool IsAngleCode(uint8_t c) {
  return c == 14 || c == 17 || c == 40 || c == 41;
}

// Links the element right after pel1, so it stands ahead of pel2, and covers i_start..i_end. pnew
// tells FindDArcs that this pair produced an element. Null means the array is full, and the list
// is then unchanged.
SPEC_TYPE* NewElement(SZD_FEATURES* f, uint8_t code, uint8_t other) {
  SPEC_TYPE* n = NewSPECLElem(f->plow);
  if (n == nullptr) return nullptr;
  n->mark = 0;
  n->code = code;
  n->attr = kNewZone;
  n->other = other;
  n->ibeg = f->i_start;
  n->iend = f->i_end;
  // NewSPECLElem fills the slot with zeros, and zero is a real point index, so absent points have
  // to be set explicitly.
  n->ipoint0 = n->ipoint1 = UNDEF;
  Insert2ndAfter1st(f->pel1, n);
  f->pnew = n;
  return n;
}

_RECT Box(const int16_t* x, const int16_t* y, long i1, long i2) {
  _RECT box{};
  GetTraceBox(x, y, i1, i2, &box);
  return box;
}

}  // namespace

// Both values must reach lim with opposite signs: at lim 8, 9 and -8 pass, while 9 and -7 do not.
bool CurvLikeSZ(short a, short b, short lim) {
  return (a >= lim && b <= -lim) || (a <= -lim && b >= lim);
}

// Splits the range at its middle index and compares the curvature of the halves. Fewer than five
// points are too few for that and give false.
bool LooksLikeSZ(const int16_t* x, const int16_t* y, long i1, long i2) {
  if (i2 - i1 < 4) return false;
  const long h = (i1 + i2) / 2;
  return CurvLikeSZ(static_cast<short>(CurvNonQuadr(x, y, i1, h)),
                    static_cast<short>(CurvNonQuadr(x, y, h, i2)), 5);
}

// True when the stretch, taken over to the unfiltered points, does not itself bend like an S or Z.
// If the middle maps onto an end, one half would have no length, so the answer is false.
bool CurvConsistent(const int16_t* x, const int16_t* y, long i1, long i2, const int16_t* map) {
  const long o1 = map[i1], oh = map[(i1 + i2) / 2], o2 = map[i2];
  if (oh == o1 || oh == o2) return false;
  return !CurvLikeSZ(static_cast<short>(CurvNonQuadr(x, y, o1, oh)),
                     static_cast<short>(CurvNonQuadr(x, y, oh, o2)), 8);
}

// Refines i_mid between i_start and i_end, then measures each half on the unfiltered points. It
// needs i_start, i_mid and i_end in order, and reads ipoint0 of both elements.
bool FillCurvFeatures(SZD_FEATURES* f) {
  const int16_t* x = f->x;
  const int16_t* y = f->y;
  const long s = f->i_start, e = f->i_end;
  long m = f->i_mid;
  if (!(s <= m && m <= e)) return false;
  const long f1 = iMostFarFromChord(x, y, s, m), f2 = iMostFarFromChord(x, y, m, e);
  m = (f1 + f2) / 2;
  // The search for a right gulf reaches halfway from each end of the piece to that element's
  // ipoint0, where there is one. A gulf found replaces the midpoint of the two farthest points.
  const long g1 = f->pel1->ipoint0 != UNDEF ? (s + f->pel1->ipoint0) / 2 : s;
  const long g2 = f->pel2->ipoint0 != UNDEF ? (e + f->pel2->ipoint0) / 2 : e;
  long gulf = 0;
  if (g1 <= g2 && IsRightGulfLikeIn3(x, y, g1, g2, &gulf)) m = gulf;
  f->i_far1 = static_cast<int16_t>(f1);
  f->i_far2 = static_cast<int16_t>(f2);
  f->i_mid = static_cast<int16_t>(m);
  long a = f->map[s], mu = f->map[m], b = f->map[e];
  // Distinct current points can map to the same unfiltered one, so the strict order is checked
  // again after mapping; each half then has at least one step.
  if (!(a < mu && mu < b)) return false;
  // A half of a single step has no inner point to bend at, so it is widened outward by one point,
  // unless a pen lift or the end of the data is there.
  if (a >= 1 && mu - a < 2 && f->ybuf[a - 1] != kPenUp) --a;
  if (b - mu < 2 && b + 1 < Unfiltered(f) && f->ybuf[b + 1] != kPenUp) ++b;
  const long c1 = CurvNonQuadr(f->xbuf, f->ybuf, a, mu), c2 = CurvNonQuadr(f->xbuf, f->ybuf, mu, b);
  f->curv1 = static_cast<int16_t>(c1);
  f->curv2 = static_cast<int16_t>(c2);
  // Halves bending the same way are accepted at once, zero counting as positive. With opposite
  // signs, neither half may be S-like in itself, or the two signs would not describe the whole
  // piece.
  if ((c1 < 0 && c2 < 0) || (c1 >= 0 && c2 >= 0)) return true;
  return !LooksLikeSZ(x, y, s, m) && !LooksLikeSZ(x, y, m, e);
}

// Picks the part of the trace to measure by cutting off the outer portions of both elements, then
// hands it to FillCurvFeatures. False means the pair is dropped.
bool FillComplexFeatures(SZD_FEATURES* f) {
  const int16_t* x = f->x;
  const int16_t* y = f->y;
  SPEC_TYPE* e1 = f->pel1;
  SPEC_TYPE* e2 = f->pel2;
  const long m = (e1->ibeg + e2->iend) / 2;
  const long xc = (long{x[e1->ibeg]} + x[e2->iend]) / 2, yc = (long{y[e1->ibeg]} + y[e2->iend]) / 2;
  // Sideways offset of the middle point from the middle of the chord, corrected for slope by their
  // height difference. Its sign later decides between a right and a left D.
  f->dx_mid = static_cast<int16_t>(x[m] + SlopeShiftDx(static_cast<int16_t>(y[m] - yc), f->plow->slope) - xc);
  // At a stroke's beginning the piece starts a quarter of the way to m: ibeg 10 and m 30 give 10 +
  // 22 / 4 = 15. Otherwise it starts in the middle of the element.
  long s =
      (e1->mark == BEG && e1->code != _GU_) ? e1->ibeg + (m - e1->ibeg + 2) / 4 : (e1->ibeg + e1->iend) / 2;
  long e = (e2->mark == END && e2->code != kCodeLowerLoop) ? e2->iend - (e2->iend - m + 2) / 4
                                                           : (e2->ibeg + e2->iend) / 2;
  // A lower element that ends by running right would add its exit stroke to the bow, so the piece
  // is cut back to the ixMin point when that comes earlier.
  if (e2->code != kCodeLowerLoop && (e2->code == _DDL_ || x[e2->iend] > x[e2->ibeg])) {
    const long k = ixMin(e2->ibeg, e2->iend, x, y);
    if (e2->ibeg < k && k < e) e = k;
  }
  // ipoint0 may only narrow the piece, never widen it.
  if (e1->ipoint0 != UNDEF && e1->ipoint0 > s) s = e1->ipoint0;
  if (e2->ipoint0 != UNDEF && e2->ipoint0 < e) e = e2->ipoint0;
  if (s > e) return false;
  f->i_start = static_cast<int16_t>(s);
  f->i_end = static_cast<int16_t>(e);
  // The cuts above can leave m outside the piece. std::clamp needs s <= e, which the preceding
  // test ensures.
  f->i_mid = static_cast<int16_t>(std::clamp(m, s, e));
  return FillCurvFeatures(f);
}

// Looks for a right, left, right swing a, b, c on the way down. If it is found, the piece is
// narrowed to a..c and is_back is set, which lets CheckDArcs pass over its curvature sign tests.
bool CheckBackDArcs(SZD_FEATURES* f) {
  const int16_t* x = f->x;
  const int16_t* y = f->y;
  const long s = f->i_start, e = f->i_end;
  const long a = iXmax_right(x, y, s, 5);
  if (std::abs(f->h1 - f->h2) < 3) return false;
  const bool forwardTop = (f->pel1->code == kCodeTipUpForward || f->pel1->code == kCodeWideUp) &&
                          CrossDirection(f->pel1) == kForward;
  // The trace must first swing more than 5 to the right, unless the upper element is already a
  // forward tip or wide arc.
  if (x[a] <= x[s] + 5 && !forwardTop) return false;
  const long b = iXmin_right(x, y, a, 5), c = iXmax_right(x, y, b, 5);
  const long d1 = long{y[b]} - y[a], d2 = long{y[c]} - y[b];
  // Both descents must be real and neither much longer than the other: with d1 = 10, d2 may be 3
  // to 31.
  if (!(d1 >= 1 && d2 >= 1 && (d2 + 1) / 3 <= d1 && (d1 + 1) / 3 <= d2)) return false;
  if (iYdown_range(y, f->pel2->ibeg, f->pel2->iend) < c) return false;
  // One side of the hollow at b being 5 deep is enough; only two shallow sides refuse.
  if (long{x[a]} - x[b] < 5 && long{x[c]} - x[b] < 5) return false;
  // c must stay clear of the lower element's end by about an eighth of the piece: a length of 20
  // gives 24 / 8 = 3 points.
  if (c >= f->pel2->iend - (e - s + 4) / 8) return false;
  if (iXmin_right(x, y, c, 5) < e) return false;
  // The two arms must also be balanced in points: with b - a = 10, c - b may be 6 to 21.
  if (c - b <= (b - a) / 2 || b - a <= (c - b) / 2) return false;
  // The fields are overwritten only after every test has passed, because CheckSZArcs uses the old
  // ones when this returns false.
  f->i_start = static_cast<int16_t>(a);
  f->i_end = static_cast<int16_t>(c);
  f->i_mid = static_cast<int16_t>(b);
  f->dx_mid = static_cast<int16_t>(x[b] - (long{x[a]} + x[c]) / 2);
  FillCurvFeatures(f);
  f->is_back = 1;
  return true;
}

// Returns 0 to pass the pair on to CheckDArcs and 1 to end it, even when no element was added and
// no tip changed. good = false rules out a new element but still lets the end arcs become tips.
int CheckSZArcs(SZD_FEATURES* f) {
  const int16_t* x = f->x;
  const int16_t* y = f->y;
  const long s = f->i_start, m = f->i_mid, e = f->i_end;
  const long c1 = f->curv1, c2 = f->curv2;
  if (std::abs(f->h1 - f->h2) < 3 || y[e] <= y[s]) return 0;
  bool good = true;
  // A piece leaning right with a negative first half is limited by its lean. For dy = 40, dx over
  // 20 refuses, 14 to 20 allows no element, and 11 to 13 needs the middle not left of the start.
  if (c1 < 0 && x[e] > x[s]) {
    const long dx = long{x[e]} - x[s], dy = long{y[e]} - y[s];
    if (dx > dy / 2) return 0;
    if (dx > (dy + 1) / 3)
      good = false;
    else if (dx > (dy + 2) / 4)
      good = x[m] >= x[s];
  }
  // The cosine rises as the turn at m gets sharper. From -60 up, each half must be about two
  // thirds as tall as it is wide: a width of 30 needs a height of 20. A half too flat refuses
  // above -30 and otherwise only rules out the element.
  const long cs = cos_vect(m, s, m, e, x, y);
  if (cs >= -60 && ((2 * Abs(long{x[m]} - x[s]) + 1) / 3 > Abs(long{y[m]} - y[s]) ||
                    Abs(long{y[m]} - y[e]) < (2 * Abs(long{x[m]} - x[e]) + 1) / 3)) {
    if (cs > -30) return 0;
    good = false;
  }
  // Past this line the halves bend in opposite ways, so the sign of c1 alone tells S from Z.
  if (c1 == 0 || c2 == 0 || (c1 < 0) == (c2 < 0)) return 0;
  const bool sharp = good && CurvLikeSZ(static_cast<short>(c1), static_cast<short>(c2), 8) &&
                     CurvConsistent(f->xbuf, f->ybuf, s, m, f->map) &&
                     CurvConsistent(f->xbuf, f->ybuf, m, e, f->map);
  const long big = std::max(Abs(c1), Abs(c2)), small = std::min(Abs(c1), Abs(c2));
  // One half bending eight times as much as the other is a single bow with a nearly straight tail.
  if (big >= 8 * small) return 0;
  const bool sz = sharp && big >= 7;
  const long f1 = f->i_far1, f2 = f->i_far2;
  if (sz) {
    const long xm1 = (long{x[s]} + x[m]) / 2, ym1 = (long{y[s]} + y[m]) / 2;
    const long xm2 = (long{x[m]} + x[e]) / 2, ym2 = (long{y[m]} + y[e]) / 2;
    // Each bulge must lie mostly sideways of its half chord's middle: 10 across allows up to 15 in
    // height.
    const bool side1 = Abs(x[f1] - xm1) + Abs(x[f1] - xm1) / 2 >= Abs(y[f1] - ym1);
    const bool side2 = Abs(x[f2] - xm2) + Abs(x[f2] - xm2) / 2 >= Abs(y[f2] - ym2);
    const bool apart = Abs(long{x[f1]} - x[f2]) >= (Abs(f->dx_mid) + 1) / 3;
    bool refused = false;
    SPEC_TYPE* p = SkipAnglesBefore(f->pel1);
    // A Z candidate inside a stroke is compared with the trace rising to it from the preceding
    // lower element, at the heights of both bulges and of the middle. It is refused when the gap
    // at the first bulge is not clearly larger than at the second and the gap at the middle is
    // wider still.
    if (c1 >= 1 && f->pel1->mark != BEG && p != nullptr && !IsListHead(p) && IsLowerElem(p) && p->ibeg < s) {
      const long pm = MidOf(p);
      const long k1 = iClosestToY(y, pm, s, y[f1]);
      long k2 = iClosestToY(y, pm, s, y[f2]);
      const long km = iClosestToY(y, pm, s, y[m]);
      SPEC_TYPE* q = SkipAnglesBefore(p);
      // If a downstroke precedes that rise, whichever of the two lies further right at the second
      // bulge's height is used.
      if (q != nullptr && !IsListHead(q) && IsUpperElem(q) && q->ibeg < pm && k2 >= 0) {
        const long k = iClosestToY(y, MidOf(q), pm, y[f2]);
        if (k >= 0 && x[k] > x[k2]) k2 = k;
      }
      // Without a point to compare (the range ends at a pen lift) the guard does not refuse.
      if (k1 >= 0 && k2 >= 0 && km >= 0) {
        const long d2 = Abs(long{x[f2]} - x[k2]);
        refused = Abs(long{x[f1]} - x[k1]) < d2 + (d2 + 1) / 3 && long{x[m]} - x[km] > long{x[f1]} - x[k1];
      }
    }
    if (side1 && side2 && apart && !refused) {
      uint8_t other = 0;
      // other grades strong shapes by balance: 51 against 13 gives 4, 52 against 13 gives 2, and a
      // smaller half under 13 leaves 0.
      if (small >= 13) other = big / small < 4 ? 4 : 2;
      if (NewElement(f, c1 < 0 ? kCodeS : kCodeZ, other) == nullptr) return 0;
    }
  }
  // Each box runs on to the half's farthest point, so the width includes the bulge and not just
  // the element.
  const _RECT box1 = Box(f->xbuf, f->ybuf, f->i1b, std::max<long>(f->i1e, f->map[f1]));
  const _RECT box2 = Box(f->xbuf, f->ybuf, std::min<long>(f->i2b, f->map[f2]), f->i2e);
  const long w1 = long{box1.right} - box1.left, ht1 = long{box1.bottom} - box1.top;
  const long w2 = long{box2.right} - box2.left, ht2 = long{box2.bottom} - box2.top;
  // For a height of 20, a width over 10 is enough with an accepted shape or curvature of 9, and
  // over 30 with curvature above 3.
  const bool wide1 = (w1 > ht1 / 2 && (sz || Abs(c1) >= 9)) || (w1 > ht1 + ht1 / 2 && Abs(c1) > 3);
  const bool wide2 = (w2 > ht2 / 2 && (sz || Abs(c2) >= 9)) || (w2 > ht2 + ht2 / 2 && Abs(c2) > 3);
  SPEC_TYPE* e1 = f->pel1;
  SPEC_TYPE* e2 = f->pel2;
  const bool startArc = e1->code == _IU_ && e1->mark == BEG && wide1;
  const bool endArc = e2->code == _ID_ && e2->mark == END && wide2;
  // An arc becomes a tip only if it runs the way the bend asks: leftward at both ends for negative
  // c1, rightward for positive.
  if (c1 < 0) {
    if (startArc && x[e1->ibeg] >= x[e1->iend]) {
      e1->code = kCodeTipUpBackward;
      SetDirectionOf(e1, kBackward);
    }
    if (endArc && x[e2->ibeg] >= x[e2->iend]) {
      e2->code = kCodeTipDownForward;
      SetDirectionOf(e2, kForward);
    }
  } else if (c1 > 0) {
    if (startArc && x[e1->ibeg] < x[e1->iend]) {
      e1->code = kCodeTipUpForward;
      SetDirectionOf(e1, kForward);
    }
    if (endArc && x[e2->ibeg] < x[e2->iend]) {
      e2->code = kCodeTipDownBackward;
      SetDirectionOf(e2, kBackward);
    }
  }
  return 1;
}

// Handles a piece that bows to one side: it may insert a D element, and then separately decides
// whether the stroke's outer arcs are tips. FindDArcs does not use the result.
int CheckDArcs(SZD_FEATURES* f) {
  low_type* low = f->plow;
  const int16_t* x = f->x;
  const int16_t* y = f->y;
  SPEC_TYPE* e1 = f->pel1;
  SPEC_TYPE* e2 = f->pel2;
  const long s = f->i_start, m = f->i_mid, e = f->i_end;
  const long c1 = f->curv1, c2 = f->curv2;
  const bool back = f->is_back != 0;
  if (!back && ((c1 < 0 && c2 > 0) || (c1 > 0 && c2 < 0))) return 1;
  const long adx = Abs(f->dx_mid), dh = long{f->h2} - f->h1;
  const long big = std::max(Abs(c1), Abs(c2)), small = std::min(Abs(c1), Abs(c2));
  // Arcs are measured from their outer ends, so DX and DY describe the whole bow and not only the
  // trimmed piece.
  const long p = (e1->code == kCodeWideUp || e1->code == _IU_) ? e1->ibeg : s;
  const long q = (e2->code == _ID_ || e2->code == _UD_) ? e2->iend : e;
  const long DX = Abs(long{x[p]} - x[q]), DY = Abs(long{y[p]} - y[q]);
  const long q4 = (DY + 2) / 4, q8 = (DY + 2) / 8;
  const bool field148 = RCGetH(low->rc, 148) == 32;
  // The offset must exceed a quarter of the height while the ends stay nearly above each other:
  // for DY = 40, adx over 10 and DX under 13, or DX under 40 with one of the extra conditions.
  bool wide = q4 < adx && (DX < (DY + 1) / 3 || (DX < DY && (x[e2->iend] < x[e1->ibeg] || small > 3)));
  if (!wide) {
    const bool closed = dh < 6 && (c1 < 1 || c2 < 1) && !field148;
    // The second chance takes a smaller offset: for DY = 40, adx of 6 to 10 passes if the bow goes
    // right or the lower element ends at a y above 10214.
    wide = !closed && q4 < 2 * adx &&
           (q4 < adx || (q8 < adx && y[e2->iend] > 10214) || ((q4 + 1) / 3 < adx && f->dx_mid > 0));
  }
  if (!wide && !back) return 1;
  // A bow with one nearly straight half counts only when the pair makes up the whole stroke.
  if (wide && !back && small < 3 && !(e1->mark == BEG && e2->mark == END)) return 0;
  const bool bothArcs = (e1->code == _IU_ || e1->code == _ID_) && (e2->code == _IU_ || e2->code == _ID_);
  if ((dh >= 6 && small > (big + 1) / 3) || back || (small >= 1 && !bothArcs)) {
    const long ms = f->map[s], me = f->map[e];
    int16_t err = 0;
    // ClosedSquare is called just for err; a piece it reports an error for gets no D element.
    if (ms != me && (ClosedSquare(f->xbuf, f->ybuf, ms, me, &err), err == 0)) {
      const long cd = CurvNonQuadr(f->xbuf, f->ybuf, ms, me);
      const long dyA = long{y[m]} - y[s], dyB = long{y[e]} - y[m];
      bool needed = cd != 0 && Abs(cd) >= small / 2 && dyA >= 1 && dyB >= 1;
      // Outside the back case the descents on either side of m must be balanced too: with dyA =
      // 10, dyB may be 6 to 19.
      if (needed && !back)
        needed = (cd >= 0) == (c1 < 0) && (cd >= 0) == (c2 < 0) && dyB / 2 < dyA && dyA / 2 < dyB;
      if (needed && NewElement(f, f->dx_mid >= 1 ? kCodeDRight : kCodeDLeft, 0) == nullptr) return 0;
    }
  }
  if (back) return 1;
  // Only a stroke's first and last arcs can become tips, so a pair in the middle is finished here.
  if (e1->mark != BEG && e2->mark != END) return 1;
  uint8_t prev = 0;
  // Finds the nearest earlier element that is not a break; prev stays 0 if there is none. A point
  // just before makes the box tests below stricter.
  for (SPEC_TYPE* w = e1->prev; w != nullptr && !IsListHead(w); w = w->prev)
    if (!IsBreakSpecl(w)) {
      prev = w->code;
      break;
    }
  const bool pointBefore = prev == _XT_ || prev == _ST_;
  const bool kind2 = RCGetH(low->rc, 146) == 2;
  bool ok1 = false, ok2 = false;
  // A tall bow that is the whole stroke needs no box tests, unless a point comes before it.
  const bool steep =
      dh > 5 && !kind2 && f->h1 < 5 && f->h2 > 9 && e1->mark == BEG && e2->mark == END && adx >= q8;
  if (steep && !pointBefore) {
    ok1 = ok2 = true;
  } else {
    // Compares the descents above and below the farthest point. The smaller the share taken, the
    // more uneven they may be: a descent of 30 asks for 15 by halves but only 10 by thirds.
    const long far = iMostFarFromChord(x, y, s, e);
    const long u = Abs(long{y[far]} - y[s]), v = Abs(long{y[e]} - y[far]);
    const bool thirds = dh < 6 && !kind2;
    const long tu = thirds ? (u + 1) / 3 : u / 2, tv = thirds ? (v + 1) / 3 : v / 2;
    const _RECT box1 = Box(x, y, e1->ibeg, std::max<long>(e1->iend, s));
    const _RECT box2 = Box(x, y, std::min<long>(e2->ibeg, e), e2->iend);
    const long w1 = long{box1.right} - box1.left, ht1 = long{box1.bottom} - box1.top;
    const long w2 = long{box2.right} - box2.left, ht2 = long{box2.bottom} - box2.top;
    if ((w2 / 2 <= w1 || e2->mark == END) && tu <= v) {
      // After a point the box must be wider than tall. Otherwise, for a width of 20, a height up
      // to 30 passes and 31 to 40 needs dh over 3.
      if (pointBefore)
        ok1 = ht1 < w1;
      else if (3 * w1 < 2 * ht1)
        ok1 = dh > 3 && ht1 <= 2 * w1;
      else
        ok1 = true;
    }
    bool refused;
    if (e1->mark == BEG)
      refused = tv > u;
    else
      refused = w2 < (w1 + 1) / 3 || u < tv;
    if (!refused) {
      if (pointBefore)
        ok2 = ht2 < w2;
      else if (ht2 <= w2 + w2 / 2)
        ok2 = true;
      else
        ok2 = f->h2 > 9 && ht2 <= 2 * w2;
    }
  }
  // With the first half almost straight, a sharp side corner in the second half would explain the
  // offset, so the upper arc then stays as it is.
  if (c1 >= -3 && c1 <= 0 && c2 <= 0) {
    SPEC_TYPE* t = e2;
    if (e2->mark != END) {
      // When the stroke goes on past pel2, the corner is searched for as far as the next real
      // element.
      SPEC_TYPE* after = SkipRealAnglesAndPointsAfter(e2);
      if (after != nullptr && !IsBreakSpecl(after)) t = after;
    }
    const long k = iyMax(t->ibeg, t->iend, y);
    if (k < 0) return 0;
    long out = 0;
    const int side = SideExtr(x, y, s, (k + t->iend) / 2, 0, f->xbuf, f->ybuf, f->map, &out, 0);
    if (side == kSideSecondStrong || side == kSideSecondWeak) ok1 = false;
  }
  const uint8_t* flags = RCByte(low->rc, 144);
  const bool flag = flags != nullptr && (*flags & 8) != 0;
  // A left bow needs negative curvature with the top running left and the bottom running right; a
  // right bow is the mirror case. The flag bit holds back only the upper arc.
  if (f->dx_mid < 1) {
    if (e1->code == _IU_ && e1->mark == BEG && ok1 && x[e1->iend] <= x[e1->ibeg] && c1 < 0 && !flag) {
      e1->code = kCodeTipUpBackward;
      SetDirectionOf(e1, kBackward);
    }
    if (e2->code == _ID_ && e2->mark == END && ok2 && x[e2->iend] > x[e2->ibeg] && c2 < 0) {
      e2->code = kCodeTipDownBackward;
      SetDirectionOf(e2, kBackward);
    }
  } else {
    if (e1->code == _IU_ && e1->mark == BEG && ok1 && x[e1->ibeg] < x[e1->iend] && c1 > 0 && !flag) {
      e1->code = kCodeTipUpForward;
      SetDirectionOf(e1, kForward);
    }
    if (e2->code == _ID_ && e2->mark == END && ok2 && x[e2->ibeg] >= x[e2->iend] && c2 > 0) {
      e2->code = kCodeTipDownForward;
      SetDirectionOf(e2, kForward);
    }
  }
  return 1;
}

// Sorts the angles after the new element by position: early ones go before it, late ones stay, and
// those in the middle are moved, dropped or left by shape and mark.
void ArrangeAnglesNearNew(SZD_FEATURES* f) {
  SPEC_TYPE* n = f->pnew;
  if (n == nullptr) return;
  const long nb = n->ibeg, ne = n->iend;
  // Rounded quarter points of the element: 100..140 gives 110 and 130.
  const long q1 = (ne + 3 * nb + 2) / 4, q3 = (nb + 3 * ne + 2) / 4;
  const long m = f->i_mid;
  const bool d = n->code == kCodeDRight || n->code == kCodeDLeft;
  for (SPEC_TYPE* w = n->next; w != nullptr && IsAngleCode(w->code);) {
    // Saved first, because moving w rewrites its next link.
    SPEC_TYPE* following = w->next;
    if (w->iend > q3) {
      w = following;
      continue;
    }
    if (w->ibeg <= q1) {
      // n->prev is read afresh for each move, so the moved angles keep their order.
      Move2ndAfter1st(n->prev, w);
    } else if (d) {
      if (w->mark == ANGLE) DelFromSPECLList(w);
    } else if (w->ibeg > m && w->mark == ANGLE) {
      const long r = w->ipoint0 <= m ? nb : ne;
      // An open angle at this point belongs to the bend of the S or Z itself and is dropped; a
      // sharp one stays.
      if (PointInTrace(f->plow, w->ipoint0) && cos_vect(w->ipoint0, m, w->ipoint0, r, f->x, f->y) < 60)
        DelFromSPECLList(w);
    } else {
      Move2ndAfter1st(n->prev, w);
    }
    w = following;
  }
}

// Tries every upper element with its next element past angles and horizontal moves. One
// SZD_FEATURES serves all pairs, so the indices, zones and is_back are set again before any check
// runs.
int FindDArcs(low_type* low) {
  SZD_FEATURES f{};
  f.plow = low;
  f.x = low->x;
  f.y = low->y;
  f.xbuf = low->xbuf;
  f.ybuf = low->ybuf;
  f.map = low->buffers[2].buf;
  // An element inserted for e1 is visited next, but its code is not among the upper ones, so it
  // starts no pair of its own.
  for (SPEC_TYPE* e1 = low->specl[0].next; e1 != nullptr; e1 = e1->next) {
    f.pnew = nullptr;
    SPEC_TYPE* e2 = SkipAnglesAndHMoves(e1);
    if (e2 == nullptr) continue;
    if (e1->iend >= e2->ibeg && e2->iend >= e1->ibeg) continue;
    // These tests must come before the four indices are used in map.
    if (!PointInTrace(low, e1->ibeg) || !PointInTrace(low, e1->iend) || !PointInTrace(low, e2->ibeg) ||
        !PointInTrace(low, e2->iend))
      continue;
    f.pel1 = e1;
    f.pel2 = e2;
    f.h1 = CrossZone(e1);
    f.h2 = CrossZone(e2);
    long i1b = f.map[e1->ibeg], i1e = f.map[e1->iend], i2b = f.map[e2->ibeg], i2e = f.map[e2->iend];
    // An element that maps to a single unfiltered point is widened by one toward the other
    // element: 57..57 becomes 57..58.
    if (i1e <= i1b) {
      ++i1e;
      if (!UnfilteredPoint(&f, i1e)) continue;
    }
    if (i2b >= i2e) {
      --i2b;
      if (!UnfilteredPoint(&f, i2b)) continue;
    }
    if (!(i1e < i2b) || !UnfilteredPoint(&f, i1b) || !UnfilteredPoint(&f, i2e)) continue;
    f.i1b = static_cast<int16_t>(i1b);
    f.i1e = static_cast<int16_t>(i1e);
    f.i2b = static_cast<int16_t>(i2b);
    f.i2e = static_cast<int16_t>(i2e);
    f.is_back = 0;
    // The pair must run downward on the unfiltered points with no pen lift from the first
    // element's start to the second's end.
    if (!(IsUpperElem(e1) && f.h1 <= 7 && IsLowerElem(e2) && f.ybuf[i1e] < f.ybuf[i2b] &&
          brk_right(f.ybuf, i1b, i2e) > i2e))
      continue;
    if (FillComplexFeatures(&f)) {
      // The back swing is tried first and goes straight to CheckDArcs; other pairs get there only
      // when CheckSZArcs returns 0.
      const bool back = CheckBackDArcs(&f);
      int sz = 1;
      if (!back) sz = CheckSZArcs(&f);
      if (back || sz == 0) CheckDArcs(&f);
    }
    if (f.pnew != nullptr) {
      SPEC_TYPE* after = SkipAnglesAfter(f.pnew);
      if (after != nullptr && after->code == kCodeSlashArc) DelFromSPECLList(after);
      ArrangeAnglesNearNew(&f);
    }
  }
  return 0;
}
