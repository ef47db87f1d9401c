// The delayed-strokes stage's steps in their order. Each takes the work block and leaves the list
// well formed; the list head is never moved or deleted.
#include "recognition/cursive-trajectory/DelayedStrokes.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-trajectory/Accents.h"
#include "recognition/cursive-trajectory/Arcs.h"
#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Placement.h"
#include "recognition/cursive-trajectory/ShapeArcs.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeBreaks.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// SlantedX moves points along the writing slope to this one height, so that x values taken at
// different heights can be compared.
constexpr int16_t kSlantHeight = 10174;

// The end of the list counts as a break, so a last element passes the same tests as one followed
// by a break.
bool BreakOrMissing(const SPEC_TYPE* e) {
  return e == nullptr || IsBreakSpecl(e);
}

// Neither index nor pen lift is checked here: the caller must pass the index of an inked point.
long SlantedX(const low_type* low, long i) {
  return low->x[i] - SlopeShiftDx(static_cast<int16_t>(kSlantHeight - low->y[i]), low->slope);
}

// The greatest x of the points first..last (pen lifts skipped); -32768 when there is none.
long RightmostX(const low_type* low, long first, long last) {
  // An empty range gives -32768, which makes the callers' tests of the form "right edge + step <
  // result" fail, so a stroke with no earlier ink is left alone.
  long best = -32768;
  for (long i = std::max(first, 0L); i <= last && i < low->ii; ++i)
    if (low->y[i] != kPenUp && low->x[i] > best) best = low->x[i];
  return best;
}

long LeftmostX(const low_type* low, long first, long last) {
  // An empty range gives 32767, which any box would lie left of. FindMisplacedParentheses is still
  // held back then, because RightmostX over the same range makes its other condition fail.
  long best = 32767;
  for (long i = std::max(first, 0L); i <= last && i < low->ii; ++i)
    if (low->y[i] != kPenUp && low->x[i] < best) best = low->x[i];
  return best;
}

}  // namespace

// Turns a tiny stroke standing alone after an ordinary break into a point. It is either a single
// turn, or an upper and a lower turn side by side that merge into one element. Both turns must lie
// in zones 0 to 4.
int conv_top_elem_to_ST(low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    SPEC_TYPE* pv = e->prev;
    SPEC_TYPE* nx = e->next;
    if (pv == nullptr || pv->code != kBreakOrdinary) continue;
    const int h = CrossZone(e);
    if (((e->code == _IU_ && h <= 4) || (e->code == _ID_ && h < 5)) && BreakOrMissing(nx)) {
      e->mark = DOT;
      e->code = _ST_;
      e->attr = 2;
      e->other = 0;
      continue;
    }
    if (nx == nullptr || h > 4 || CrossZone(nx) > 4) continue;
    if (!((e->code == _IU_ && nx->code == _ID_) || (e->code == _ID_ && nx->code == _IU_))) continue;
    SPEC_TYPE* n2 = nx->next;
    if (!BreakOrMissing(n2)) continue;
    // The pair stays as it is when the element behind the following break is already a point in a
    // zone above 6.
    if (n2 != nullptr && n2->next != nullptr && n2->next->code == _ST_ && CrossZone(n2->next) > 6) continue;
    _RECT box;
    GetTraceBox(x, y, e->ibeg, nx->iend, &box);
    // The pair must be at least twice as high as wide: at height 20 a width of 10 still passes,
    // and 11 does not, since 20 < 22.
    if (long{box.bottom} - box.top < 2 * (long{box.right} - box.left)) continue;
    // The range is widened before MidPointHeight is called, so that the height is asked for the
    // merged element and not for its first turn alone.
    e->iend = nx->iend;
    e->mark = DOT;
    e->code = _ST_;
    e->attr = static_cast<uint8_t>(MidPointHeight(e, low));
    e->other = 0;
    // Once nx is unlinked, e is followed by n2, and the loop goes on from there.
    DelFromSPECLList(nx);
  }
  return 0;
}

// A two-element stroke that begins with _ID_ and ends with _IU_ gets the codes and zones of its
// ends exchanged, so that it reads as drawn the other way. The point indices stay in writing
// order; only the codes, the low four bits of attr and flag 32 change.
int redirect_sticks(low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    SPEC_TYPE* n = e->next;
    if (n == nullptr || e->mark != BEG || e->code != _ID_ || (e->other & (1 | 8)) != 0) continue;
    // Together with the test of n->next below, this keeps out elements that do not form a plain
    // begin and end pair.
    if (e->prev != nullptr && e->prev->mark == BEG) continue;
    if (n->mark != END || n->code != _IU_ || (n->other & 8) != 0) continue;
    if (n->next != nullptr && n->next->mark == END) continue;
    if (!PointInTrace(low, e->ipoint0) || !PointInTrace(low, n->ipoint0)) continue;
    // A stroke is passed over only when it is both curved and flat. Flat means a dx of at least a
    // third of the height: with a height of 29 the limit is (29 + 1) / 3 = 10. A straight stroke
    // is turned however flat it is.
    const bool curved = std::labs(long{CurvMeasure(x, y, e->ipoint0, n->ipoint0, -1)}) >= 3;
    const bool flat = curved && std::labs(long{x[n->ipoint0]} - x[e->ipoint0]) >=
                                    (std::labs(long{y[e->ipoint0]} - y[n->ipoint0]) + 1) / 3;
    if (curved && flat) continue;
    // Both zones are read before either attr is written, because each element receives the other's
    // zone.
    const uint8_t zoneE = CrossZone(e), zoneN = CrossZone(n);
    e->code = _IU_;
    e->attr = static_cast<uint8_t>((e->attr & 0xF0) | zoneN);
    n->code = _ID_;
    n->attr = static_cast<uint8_t>((n->attr & 0xF0) | zoneE);
    // Flag 32 marks a turned stick; the joins in del_close_MAX_MIN refuse such elements, so
    // redirect_sticks has to run before them.
    e->other |= 32;
    n->other |= 32;
  }
  return 0;
}

// Collapses a whole stroke into one bar (_XT_) when it consists of simple shapes only and ends
// well left of ink written before it. The walk from BEG to END must meet no break and no other
// code.
int FindDelayedStroke(low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  for (SPEC_TYPE* s = low->specl[0].next; s != nullptr; s = s->next) {
    // A stroke starting at point 0 or 1 has no earlier ink to be compared with.
    if (s->mark != BEG || s->ibeg <= 1) continue;
    SPEC_TYPE* end = nullptr;
    bool fails = false;
    for (SPEC_TYPE* w = s; w != nullptr; w = w->next) {
      const uint8_t c = w->code;
      const bool shape = HasCode(w, {14, 15, 17, 35, 36, 37, 38, 40, 41}) ||
                         (CrossZone(w) < 8 && (c == 2 || c == 3 || (c >= 7 && c <= 12)));
      if (IsBreakSpecl(w) || !shape) {
        fails = true;
        break;
      }
      if (w->mark == END) {
        end = w;
        break;
      }
    }
    if (fails || end == nullptr || end->iend >= low->ii) continue;
    _RECT stroke;
    GetTraceBox(x, y, s->ibeg, end->iend, &stroke);
    // The gap must exceed one writing step: with a step of 40 and a right edge of 100, earlier ink
    // must reach at least 141.
    if (!(stroke.right + low->writing_step < RightmostX(low, 1, s->ibeg - 1))) continue;
    s->code = _XT_;
    s->attr =
        static_cast<uint8_t>(HeightInLine(static_cast<int16_t>((long{stroke.top} + stroke.bottom) / 2), low));
    s->other = 0;
    s->iend = end->iend;
    // One relink takes every element after s up to and including end out of the list; s alone now
    // stands for the stroke's points.
    s->next = end->next;
    if (end->next != nullptr) end->next->prev = s;
    // A crossing pair from the bar to other ink is tied to the bar. Only a pair still standing as two
    // list elements can be moved as one.
    SPEC_TYPE* pair = nullptr;
    // The pair must also be neighbours in the array, s must not be its first element, and its
    // second element must lie outside the bar's range, on other ink.
    if (find_CROSS(low, s->ibeg, s->iend, &pair) && pair->next == pair + 1 && pair != s &&
        !RangesOverlap(pair->next, s)) {
      // These ties are temporary: del_ZZ_HATCH removes everything with this mark later in the
      // stage.
      pair->mark = kMarkStickCross;
      pair->next->mark = kMarkStickCross;
      DelCrossingFromSPECLList(pair);
      InsertCrossing2ndAfter1st(s, pair);
    }
  }
  return 0;
}

namespace {

// Stands for "no distance known". It is large enough that a third of it exceeds the fixed limits
// below, so those limits alone decide; adding 1 to it still fits a 32-bit long.
constexpr long kNoLimit = 1L << 30;

long PointDistance8(const low_type* low, long i, long j) {
  if (!PointInTrace(low, i) || !PointInTrace(low, j)) return kNoLimit;
  return Distance8(low->x[i], low->y[i], low->x[j], low->y[j]);
}

// Two stroke ends of code 7 close together: the strokes are joined at a lower extremum.
bool JoinCloseLowerEnds(low_type* low, SPEC_TYPE* e) {
  // Elements carrying flag 8 or 32 are not joined, and e must close a stroke directly after its
  // BEG.
  if (e->code != _ID_ || e->mark != END || (e->other & (8 | 32)) != 0) return false;
  if (e->prev == nullptr || e->prev->mark != BEG) return false;
  SPEC_TYPE* second = e->next;
  // Breaks, points and the other listed codes between the two lower ends are stepped over.
  while (second != nullptr && HasCode(second, {1, 3, 18, 19, 20}))
    second = second->next;
  if (second == nullptr || second->code != _ID_ || second->mark != END || (second->other & 32) != 0)
    return false;
  const long d8 = PointDistance8(low, e->prev->ipoint0, second->prev->ipoint0);
  int failed = 0;
  const long d = CalcDistBetwXr(low->x, low->y, e->ibeg, e->iend, second->ibeg, second->iend, &failed);
  // The ends must be closer than 15 and also closer than a third of the distance between the
  // elements before them: for d8 = 29 the bound is 10, so d may be 9 at most.
  if (failed != 0 || !(d < 15 && (d8 + 1) / 3 > d)) return false;
  // The two strokes become one: BEG, END, break, BEG, END turns into BEG, YMAX, END. The second
  // stroke's begin becomes the common end, and e becomes the lower turn in the middle, provided
  // the break directly follows it.
  if (second->prev->mark == BEG) {
    second->prev->mark = END;
    DelFromSPECLList(second);
    if (e->next != nullptr && IsBreakSpecl(e->next)) {
      DelFromSPECLList(e->next);
      e->mark = YMAX;
      SetDirectionOf(e, kBackward);
    }
  } else {
    // The second lower end is not directly after a BEG, so it stays and stands for both.
    DelFromSPECLList(e);
  }
  return true;
}

// A stroke's upper arc close to the next upper turn: the arc is the same ink and leaves the list.
bool JoinCloseUpperArc(low_type* low, SPEC_TYPE* e) {
  const int16_t* x = low->x;
  if (e->code != _IU_ || (e->mark != BEG && e->mark != END) || (e->other & (8 | 32)) != 0) return false;
  SPEC_TYPE* n = e->next;
  if (n == nullptr) return false;
  // An upper arc at a stroke's end qualifies only directly after a BEG of one of these lower
  // codes.
  if (e->mark == END && !(e->prev != nullptr && e->prev->mark == BEG && HasCode(e->prev, {7, 11, 12})))
    return false;
  bool broke = false;
  SPEC_TYPE* w = n;
  // Looks for the next upper turn. Breaks may be crossed and are remembered in broke; otherwise
  // only the listed codes down to zone 9 may lie between.
  for (; w != nullptr && w->code != kCodeWideUp && w->code != _IU_; w = w->next) {
    if (IsBreakSpecl(w)) {
      broke = true;
      continue;
    }
    if (!(HasCode(w, {7, 13, 16}) && CrossZone(w) <= 9)) return false;
  }
  if (w == nullptr || !(w->mark == BEG || w->mark == YMIN) || (w->code == _IU_ && (w->other & 32) != 0))
    return false;
  SPEC_TYPE* after = w->next;
  if (after == nullptr || CrossZone(after) > 10) return false;
  const bool lowArc = n->code == _ID_ && CrossZone(n) < 8;
  long d2 = kNoLimit;
  bool test = false;
  // Refuses a turn that runs forward by more than 10 in x, and any turn reached across a break.
  auto widthRule = [&] {
    if ((CrossDirection(w) == kForward && long{x[w->iend]} - x[w->ibeg] > 10) || broke) return false;
    return true;
  };
  if (!broke) {
    if (w->code == _IU_)
      test = true;
    else if (!(CrossDirection(w) == kForward && lowArc))
      test = widthRule();
  } else if (lowArc) {
    return false;
  } else if (w->code == kCodeWideUp) {
    test = widthRule();
  } else {
    if (after->code != _ID_ && after->code != _UD_) return false;
    // Compares how far left the two stretches reach. If the second goes further left, its curve
    // must be nearly flat, with a measure of at most 5, for the join to be considered.
    const long k1 = ixMin(e->ibeg, w->ibeg - 1, x, low->y), k2 = ixMin(w->ibeg, after->iend, x, low->y);
    if (k1 < 0 || k2 < 0) return false;
    if (x[k2] < x[k1]) {
      long endOfCurve = after->iend;
      const SPEC_TYPE* further = after->next;
      if (after->mark != END && further != nullptr) {
        if (x[(w->ibeg + after->ibeg) / 2] < x[(e->ibeg + n->ibeg) / 2]) endOfCurve = further->iend;
      }
      if (std::labs(long{CurvMeasure(x, low->y, w->ibeg, endOfCurve, -1)}) > 5) return false;
    }
    // Only here is d2 measured. In the other cases it keeps kNoLimit and the fixed limit decides
    // alone.
    if (n->code == _ID_) d2 = PointDistance8(low, n->ipoint0, after->ipoint0);
    test = true;
  }
  if (!test) return false;
  // The closeness limit is 15 when both turns lie in zone 3 or below it on the page, and 25 as
  // soon as one of them is higher.
  const long limit = CrossZone(e) >= 3 && CrossZone(w) >= 3 ? 15 : 25;
  int failed = 0;
  // A wide turn is represented by its single point ipoint0, since its full range would bring
  // distant parts of the curve into the distance.
  const long wb = w->code == kCodeWideUp ? w->ipoint0 : w->ibeg,
             we = w->code == kCodeWideUp ? w->ipoint0 : w->iend;
  if (!PointInTrace(low, wb) || !PointInTrace(low, we)) return false;
  const long d = CalcDistBetwXr(x, low->y, e->ibeg, e->iend, wb, we, &failed);
  if (failed != 0 || !(d < limit && d < (d2 + 1) / 3)) return false;
  // Points standing right before the arc move after the element that followed it, in their order.
  SPEC_TYPE* follower = e->next;
  SPEC_TYPE* firstPoint = e;
  // Testing prev->prev keeps the walk from taking the list head for a point.
  while (firstPoint->prev != nullptr && firstPoint->prev->prev != nullptr &&
         IsDelayedElement(firstPoint->prev))
    firstPoint = firstPoint->prev;
  DelFromSPECLList(e);
  if (firstPoint != e && follower != nullptr) {
    SPEC_TYPE* at = follower;
    for (SPEC_TYPE* pnt = firstPoint; pnt != nullptr && pnt != follower && IsDelayedElement(pnt);) {
      // The successor is saved before the move relinks pnt; advancing at keeps the points in their
      // order.
      SPEC_TYPE* next = pnt->next;
      Move2ndAfter1st(at, pnt);
      at = pnt;
      pnt = next;
    }
  }
  SPEC_TYPE* before = w->prev;
  while (before != nullptr && before->prev != nullptr && IsDelayedElement(before))
    before = before->prev;
  if (before != nullptr && before->prev != nullptr && IsBreakSpecl(before)) {
    // With the break gone the strokes are continuous. Since e has left the list, an END that
    // followed it takes over as BEG, and w becomes an inner upper turn.
    DelFromSPECLList(before);
    if (follower != nullptr && follower->mark == END) follower->mark = BEG;
    w->mark = YMIN;
    SetDirectionOf(w, kForward);
  }
  return true;
}

}  // namespace

int del_close_MAX_MIN(low_type* low) {
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr;) {
    // The successor is read first because a join may unlink e. It may also unlink the break after
    // e; the walk then continues through that break's own links, which unlinking leaves in place.
    SPEC_TYPE* next = e->next;
    if (!JoinCloseLowerEnds(low, e)) JoinCloseUpperArc(low, e);
    e = next;
  }
  return 0;
}

// Within each run of neighbouring bars and points, puts the points first and then the bars by
// ascending zone. For example bar a, point p, bar b, point q becomes p, q, a, b when a's zone is
// not above b's.
int SortXT_ST(low_type* low) {
  for (SPEC_TYPE* start = low->specl[0].next; start != nullptr; start = start->next) {
    if (start->code != _XT_) continue;
    SPEC_TYPE* end = start;
    int count = 1, bars = 1;
    while (end->next != nullptr && IsDelayedElement(end->next)) {
      end = end->next;
      ++count;
      if (end->code == _XT_) ++bars;
    }
    if (count < 2) continue;
    SPEC_TYPE* after = end->next;
    // The points of the run go before its first bar, in their order.
    SPEC_TYPE* firstBar = start;
    SPEC_TYPE* before = start->prev;
    for (SPEC_TYPE* w = start; w != after;) {
      SPEC_TYPE* next = w->next;
      if (w->code == _ST_) {
        Move2ndAfter1st(before, w);
        before = w;
      }
      w = next;
    }
    if (bars >= 2) {
      for (bool swapped = true; swapped;) {
        swapped = false;
        for (SPEC_TYPE* w = firstBar; w != nullptr && w->next != nullptr && w->next != after; w = w->next) {
          SPEC_TYPE* n = w->next;
          // The comparison is strict, so bars of equal zone keep their order and the passes come
          // to an end.
          if (w->code == _XT_ && n->code == _XT_ && CrossZone(w) > CrossZone(n)) {
            if (w == firstBar) firstBar = n;
            SwapThisAndNext(w);
            swapped = true;
            // After the swap n stands before w; stepping back to n lets the loop advance to the
            // same bar again and compare it with its next neighbour.
            w = n;
          }
        }
      }
    }
    // Resumes at the last element of the rearranged run, so that the loop's step leads to the
    // element behind it.
    start = after != nullptr ? after->prev : nullptr;
    if (start == nullptr) break;
  }
  return 0;
}

// A two-element stroke from high (zone 6 or less) to low (zone 8 or more), written late but
// reaching left of all earlier ink, is moved with its break to the front of the list. At most one
// stroke is moved per call.
int FindMisplacedParentheses(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  const long step = low->writing_step;
  for (SPEC_TYPE* s = head->next; s != nullptr; s = s->next) {
    if (s->mark != BEG || CrossZone(s) > 6 || (s->code != kCodeTipUpBackward && s->code != _IU_)) continue;
    SPEC_TYPE* p = s->prev;
    if (p == nullptr || p == head) continue;
    if (!(HasCode(p, {1, 13, 16, 18, 19, 20}) || p->mark == kMarkStickCross)) continue;
    SPEC_TYPE* n = s->next;
    if (n == nullptr || n->mark != END || !BreakOrMissing(n->next)) continue;
    if ((n->code != 12 && n->code != _ID_) || CrossZone(n) < 8) continue;
    _RECT box;
    GetTraceBox(low->x, low->y, s->ibeg, n->iend, &box);
    const long earlierRight = RightmostX(low, 1, s->ibeg - 1);
    const long earlierLeft = LeftmostX(low, 1, s->ibeg - 1);
    // With a step of 30 and earlier ink from x = 50 to 300, the box must end before 240 and begin
    // before 50.
    if (!(box.right + 2 * step < earlierRight && box.left < earlierLeft)) continue;
    SPEC_TYPE* gap = p;
    while (gap != nullptr && gap != head && !IsBreakSpecl(gap))
      gap = gap->prev;
    if (gap == nullptr || gap == head) continue;
    gap->code = kBreakWide;
    // Each move inserts directly behind its first argument, so the order matters: gap goes behind
    // the head, s goes before gap, and n goes behind s, giving head, s, n, gap and then the rest.
    Move2ndAfter1st(head, gap);
    Move2ndAfter1st(head, s);
    Move2ndAfter1st(s, n);
    return 0;
  }
  return 0;
}

// Removing the ties first lets a drop and a break that they separated become neighbours; the
// second pass then keeps just one of such two.
int del_ZZ_HATCH(SPEC_TYPE* head) {
  for (SPEC_TYPE* e = head->next; e != nullptr;) {
    SPEC_TYPE* next = e->next;
    if (e->mark == kMarkStickCross) DelFromSPECLList(e);
    e = next;
  }
  for (SPEC_TYPE* e = head->next; e != nullptr;) {
    SPEC_TYPE* b = e->next;
    if (e->mark != kMarkDrop || b == nullptr || !IsBreakSpecl(b)) {
      e = e->next;
      continue;
    }
    // The drop goes if its code is kBreakHigher, or if the break is wide and the drop is not.
    // Otherwise the break goes, and e stays in place so that a further break behind it is checked
    // too.
    if (e->code == kBreakHigher || (e->code != kBreakWide && b->code == kBreakWide)) {
      DelFromSPECLList(e);
      e = b;
    } else {
      DelFromSPECLList(b);
    }
  }
  return 0;
}

// Removes the elements of the last stroke group from the end of the list when their ink ends far
// left of what precedes them. It needs at least two groups and a writing step whose kind is not 1.
int CheckStrokesForDxTimeMatch(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  if (low->n_groups <= 1 || low->writing_step_kind == 1 || head->next == nullptr) return 0;
  SPEC_TYPE* last = nullptr;
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next)
    if (!IsBreakSpecl(e)) last = e;
  if (last == nullptr || !PointInTrace(low, last->ibeg)) return 0;
  const long group = GetGroupNumber(low, last->ibeg);
  if (group < 0) return 0;
  const long gb = low->groups[group].ibeg, ge = low->groups[group].iend;
  SPEC_TYPE* first = last;
  // Extends the run backwards as long as the elements begin within the group's points and no break
  // intervenes.
  while (first->prev != nullptr && first->prev != head && first->prev->ibeg >= gb &&
         first->prev->ibeg <= ge && !IsBreakSpecl(first->prev))
    first = first->prev;
  const bool single = first == last;
  if (single && last->code == _ST_ && (last->other & (4 | 8)) != 0) return 0;
  SPEC_TYPE* real = first->prev;
  // Breaks, points and bars are skipped, since the comparison needs the last letter element before
  // the run.
  while (real != nullptr && real != head && (IsBreakSpecl(real) || IsDelayedElement(real)))
    real = real->prev;
  if (real == nullptr || real == head || real->iend < 1) return 0;
  const long right = ixMax(gb, ge, low->x, low->y);
  const long earlier = ixMax(1, real->iend, low->x, low->y);
  if (right < 0 || earlier < 0) return 0;
  const long xr = SlantedX(low, right), xp = SlantedX(low, earlier);
  const long step = low->writing_step;
  long reach = 2 * step;
  // A lone point or bar low down, in zone 7 or more, is given a wider margin: with a step of 30
  // the earlier ink must lead by more than 90 instead of 60.
  if (single && IsDelayedElement(last) && CrossZone(last) >= 7) reach = 3 * step;
  if (!(xr + reach < xp)) return 0;
  SPEC_TYPE* before = first->prev;
  for (SPEC_TYPE* e = first; e != nullptr;) {
    // The successor is saved before unlinking, and the loop ends at last, so a break behind it
    // survives.
    SPEC_TYPE* next = e->next;
    DelFromSPECLList(e);
    if (e == last) break;
    e = next;
  }
  // A break that now ends the list or stands next to another break separates nothing and goes as
  // well.
  if (before != nullptr && before != head && IsBreakSpecl(before) && BreakOrMissing(before->next))
    DelFromSPECLList(before);
  return 0;
}

// In a list of at least 11 elements, breaks included, a final upper turn in zones 0 to 4 is set to
// zone 5 if it follows a backward _UD_ and neither of its ends lies left of earlier ink.
int change_last_IU_height(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  int count = 0;
  SPEC_TYPE* last = nullptr;
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    ++count;
    last = e;
  }
  if (count < 11 || last == nullptr) return 0;
  if (last->mark == kMarkDrop && last->prev != head) last = last->prev;
  if (last->mark != END || last->code != _IU_ || CrossDirection(last) != 0 || CrossZone(last) >= 5) return 0;
  const SPEC_TYPE* p = last->prev;
  if (p == nullptr || p->code != _UD_ || CrossDirection(p) != kBackward) return 0;
  if (!PointInTrace(low, last->ibeg) || !PointInTrace(low, last->iend)) return 0;
  const long earlier = RightmostX(low, 1, last->ibeg - 1);
  if (low->x[last->ibeg] < earlier || low->x[last->iend] < earlier) return 0;
  // Only the low four bits hold the zone; the upper bits are kept.
  last->attr = static_cast<uint8_t>((last->attr & 0xF0) | 5);
  return 0;
}

// Gives each break between two elements a point range from the stroke before it to the stroke
// after it. Points and bars are passed over, because they may have been moved here from elsewhere
// in the trace.
int AdjustZZ_BegEnd(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  for (SPEC_TYPE* b = head->next; b != nullptr; b = b->next) {
    if (!IsBreakSpecl(b) || b->prev == head || b->next == nullptr) continue;
    SPEC_TYPE* before = b->prev;
    while (before != nullptr && before != head && IsDelayedElement(before))
      before = before->prev;
    SPEC_TYPE* after = b->next;
    while (after != nullptr && IsDelayedElement(after))
      after = after->next;
    if (before != nullptr && before != head && PointInTrace(low, before->iend))
      b->ibeg = static_cast<int16_t>(brk_right(low->y, before->iend, low->ii - 1) - 1);
    if (after != nullptr && IsBreakSpecl(after)) {
      // Only points up to the next break: the point next to that break.
      if (after->ibeg >= 0) b->iend = after->ibeg;
    } else if (after != nullptr && PointInTrace(low, after->ibeg)) {
      b->iend = static_cast<int16_t>(brk_left(low->y, after->ibeg, 0) + 1);
    }
    // List order can differ from writing order, for instance after a stroke written last was moved
    // to the front. A start of 400 and an end of 20 then collapse to 400..400 instead of a
    // reversed range.
    if (b->iend < b->ibeg) b->iend = b->ibeg;
  }
  return 0;
}

// Removes one of two neighbouring elements that describe the same ink or may not follow each
// other; several of the rules also require that their point ranges overlap.
int CheckSequenceOfElements(low_type* low) {
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr && e->next != nullptr;) {
    SPEC_TYPE* n = e->next;
    const bool overlap = RangesOverlap(e, n);
    SPEC_TYPE* drop = nullptr;
    if (HasCode(e, {2, 33}) && HasCode(n, {4, 23}) && overlap)
      drop = e;
    else if (HasCode(e, {3, 7}) && e->mark == CLASH && n->code == e->code)
      drop = (e->iend - e->ibeg) > (n->iend - n->ibeg) ? e : n;
    else if ((e->code == _GU_ && n->code == _GU_ && overlap) ||
             (e->code == kCodeLowerLoop && n->code == kCodeLowerLoop && overlap) ||
             (e->code == 23 && n->code == 23))
      drop = n;
    else if (e->code == 22 && n->code == 22)
      drop = e;
    else if (e->code == 34 && CrossDirection(e) == kForward && HasCode(n, {27, 28}) && overlap)
      drop = n;
    if (drop == nullptr) {
      e = n;
      continue;
    }
    SPEC_TYPE* after = drop->next;
    DelFromSPECLList(drop);
    e = after;
  }
  return 0;
}

// Runs the steps in a fixed order, since they build on each other: sticks are turned before the
// joins test flag 32, bars are made before they are placed and sorted, and
// FindMisplacedParentheses still reads the tie marks that del_ZZ_HATCH removes. The break ranges
// are set after the moves.
int xt_st_zz(low_type* low) {
  if (low->specl == nullptr) return 0;
  rc_type* rc = low->rc;
  conv_top_elem_to_ST(low);
  const unsigned accents = RCGetH(rc, 6);
  // Any of three bits asks for the umlaut search, while the angstrem search depends on one of them
  // alone.
  if ((accents & 0x0E) != 0) find_umlaut(low);
  if ((accents & 0x08) != 0) find_angstrem(low);
  if (RCGetH(rc, 4) != 1) redirect_sticks(low);
  FindDelayedStroke(low);
  placement_XT_ST(low);
  FindDArcs(low);
  if (RCGetH(rc, 148) == 16 && RCGetH(rc, 4) != 1) del_close_MAX_MIN(low);
  SortXT_ST(low);
  placement_X(low);
  FindMisplacedParentheses(low);
  del_ZZ_HATCH(&low->specl[0]);
  CheckStrokesForDxTimeMatch(low);
  change_last_IU_height(low);
  make_different_breaks(low);
  AdjustZZ_BegEnd(low);
  CheckSequenceOfElements(low);
  return 0;
}
