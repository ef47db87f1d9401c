// The arc stage's steps in their order: narrow arcs kept when offset 146 asks for it, sharp turns
// merged into stroke-end arcs, stroke-end arcs turned into tips, the neighbours of loops, the loops
// themselves, the direction of small arcs, and the lower turn before a `_DDL_`.
#include "recognition/cursive-trajectory/Arcs.h"

#include <cstdlib>
#include <initializer_list>

#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/LoopNeighbours.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Base height difference for a merge; DyLimit may raise it, or forbid the merge with -1.
constexpr long kMergeLimit = 27;
constexpr uint8_t kCodeKeptUp = 33;
constexpr uint8_t kCodeKeptDown = 34;

bool IsStrokeEdge(const SPEC_TYPE* e) {
  return e->mark == BEG || e->mark == END;
}

// Distance between the end points only, not the full extent: an arc that bulges out and comes back
// has a width near 0.
long Width(const SPEC_TYPE* e, const int16_t* x) {
  return std::labs(long{x[e->iend]} - x[e->ibeg]);
}

// Sharp turn E merged into the stroke-end arc W, which takes E's place and becomes a tip.
void TakeTurn(SPEC_TYPE* e, SPEC_TYPE* w, bool before, uint8_t code) {
  // The stroke-end arc keeps its BEG or END mark and its `other` bits, so the stroke keeps its
  // edge; its range grows to cover the turn as well.
  DelFromSPECLList(e);
  w->attr = e->attr;
  if (before)
    w->iend = e->iend;
  else
    w->ibeg = e->ibeg;
  w->ipoint0 = e->ipoint0;
  w->code = code;
}

// Whether e and its stroke-end neighbour w pass the two merge tests (height within the limit, w
// narrower).
bool TurnFits(low_type* low, const SPEC_TYPE* e, const SPEC_TYPE* w, long limit) {
  // A limit of -1 is DyLimit's veto. With the base limit 27, middles at y 200 and 230 are too far
  // apart.
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  return limit != -1 && std::labs(long{y[MidOf(w)]} - y[MidOf(e)]) <= limit && Width(w, x) < Width(e, x);
}

// The start arc is tried before the end arc, and at most one merge is made. In both cases DyLimit
// searches on the side away from the arc to be merged.
void ProcessTurn(low_type* low, SPEC_TYPE* e) {
  const int16_t* x = low->x;
  SPEC_TYPE* pv = e->prev;
  SPEC_TYPE* nx = e->next;
  const uint8_t partner = e->code == kCodeWideUp ? _ID_ : _IU_;
  const bool up = e->code == kCodeWideUp;
  const uint8_t dir = CrossDirection(e);
  if (pv != nullptr && pv->mark == BEG && pv->code == partner &&
      TurnFits(low, e, pv, DyLimit(low, e, pv, nullptr, nx, kMergeLimit)) && (!up || IsTipOK(e, pv, x))) {
    // The same turn gives opposite tips at the two ends of a stroke: a forward wide up turn
    // becomes kCodeTipUpForward at the start but kCodeTipUpBackward at the end. Down turns are the
    // other way round.
    const uint8_t code = up ? (dir == kForward ? kCodeTipUpForward : kCodeTipUpBackward)
                            : (dir == kBackward ? kCodeTipDownForward : kCodeTipDownBackward);
    TakeTurn(e, pv, true, code);
    // The turn has left the list, so it must not be tried against the end arc too.
    return;
  }
  if (nx != nullptr && nx->mark == END && nx->code == partner &&
      TurnFits(low, e, nx, DyLimit(low, e, nx, pv, nullptr, kMergeLimit))) {
    const uint8_t code = up ? (dir == kBackward ? kCodeTipUpForward : kCodeTipUpBackward)
                            : (dir == kForward ? kCodeTipDownForward : kCodeTipDownBackward);
    TakeTurn(e, nx, false, code);
  }
}

// The arc e swallows its neighbour w.
void Swallow(SPEC_TYPE* e, SPEC_TYPE* w, bool before) {
  DelFromSPECLList(w);
  e->mark = w->mark;
  // Bit 16 records the merge and later keeps conv_sticks_to_arcs away from this arc; bit 64 is
  // dropped. For example, 2 and 64 combine to 18.
  e->other = static_cast<uint8_t>(((e->other | w->other) & ~64) | 16);
  // The range is not extended over the neighbour but cut back to the arc's own extreme point, if
  // it has one.
  if (e->ipoint0 != UNDEF) {
    if (before)
      e->ibeg = e->ipoint0;
    else
      e->iend = e->ipoint0;
  }
}

// Signed: positive when e is the lower of two _ID_ arcs or the higher of two _IU_ arcs, so a
// negative result passes the callers' test against 40. For _ID_ arcs at y 300 and 270 it is 30,
// which passes; a point outside the trace gives 32767, which fails.
long DY(const low_type* low, const SPEC_TYPE* e, const SPEC_TYPE* w) {
  if (!PointInTrace(low, e->ipoint0) || !PointInTrace(low, w->ipoint0)) return 32767;
  const int16_t* y = low->y;
  return e->code == _ID_ ? long{y[e->ipoint0]} - y[w->ipoint0] : long{y[w->ipoint0]} - y[e->ipoint0];
}

// The start arc before e is tried first, and a merge with it ends the work. The end arc after e is
// tried only when that fails. A neighbour takes part only if it has e's own code, and e stays in
// the list throughout.
void ProcessArc(low_type* low, SPEC_TYPE* e) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  SPEC_TYPE* pv = e->prev;
  SPEC_TYPE* nx = e->next;
  const bool pvSame = pv != nullptr && pv->mark == BEG && pv->code == e->code;
  const bool nxSame = nx != nullptr && nx->mark == END && nx->code == e->code;
  auto lastRule = [&] {
    // With pv null DyLimit has nothing to search and returns the plain limit.
    const long limit = DyLimit(low, e, nx, pv, nullptr, kMergeLimit);
    if (limit != -1 && IsDx_Dy_in_tips_OK(e, nx, limit, x, y)) Swallow(e, nx, false);
  };
  if (pvSame) {
    if (e->mark == BEG && nxSame && DY(low, e, pv) < 40) {
      Swallow(e, pv, true);
      return;
    }
    if (e->mark != END) {
      const long limit = DyLimit(low, e, pv, nullptr, nx, kMergeLimit);
      if (limit != -1 && IsDx_Dy_in_tips_OK(e, pv, limit, x, y)) {
        Swallow(e, pv, true);
        return;
      }
    }
  }
  if (!nxSame) return;
  if (e->mark == BEG) {
    // A stroke made only of a start arc and an end arc of one code: the start takes the end.
    if (DY(low, e, nx) < 40) Swallow(e, nx, false);
    return;
  }
  if (e->mark == END) {
    if (DY(low, e, nx) < 40)
      Swallow(e, nx, false);
    else
      lastRule();
    return;
  }
  lastRule();
}

// The point of greatest (least) x of ib..ie, or -1.
long CutPoint(low_type* low, long ib, long ie, bool greatest) {
  return greatest ? ixMax(ib, ie, low->x, low->y) : ixMin(ib, ie, low->x, low->y);
}

// Turns a flat stroke-end arc into a tip cut at its outermost point. An arc that fails a test
// stays as it is, both in code and in range.
void ConvertStickEnd(low_type* low, SPEC_TYPE* e) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  const long ib = e->ibeg, ie = e->iend, mid = (ib + ie) / 2;
  const bool start = e->mark == BEG;
  const long r = (e->other & 2) != 0 ? mid : (start ? ib : ie);
  if (!PointInTrace(low, ib) || !PointInTrace(low, ie)) return;
  // Negative when the pen moves right across the arc, at either end of the stroke: a start arc
  // going from x 100 to 140 gives -40.
  const long dxs = start ? long{x[r]} - x[ie] : long{x[ib]} - x[r];
  // A start upper arc not moving right is settled here without the length and flatness tests: from
  // 15 units leftwards it becomes a backward tip, below that it stays an arc.
  if (start && e->code == _IU_ && dxs >= 0) {
    if (dxs < 15) return;
    const long i = CutPoint(low, ib, ie, true);
    if (i >= 0) {
      e->ibeg = static_cast<int16_t>(i);
      e->ipoint0 = static_cast<int16_t>(i);
    }
    e->code = kCodeTipUpBackward;
    e->attr = static_cast<uint8_t>(kBackward | MidPointHeight(e, low));
    return;
  }
  if (ie - ib < 5) return;
  // With so few points the flatness test alone is not enough, so the arc must also bend against
  // its neighbour. With no neighbour, other stays -1 and the arc is kept.
  if (ie - ib <= 9) {
    long other = -1;
    if (start) {
      const SPEC_TYPE* n = e->next;
      if (n != nullptr) other = n->ipoint0 == UNDEF || n->ipoint0 == 0 ? MidOf(n) : n->ipoint0;
    } else {
      const SPEC_TYPE* p = e->prev;
      if (p != nullptr && p->prev != nullptr)
        other = p->ipoint0 == UNDEF || p->ipoint0 == 0 ? MidOf(p) : p->ipoint0;
    }
    if (!PointInTrace(low, other)) return;
    // The two points go in trace order, the neighbour's coming second at a start and first at an
    // end.
    const long c = start ? CurvMeasure(x, y, r, other, -1) : CurvMeasure(x, y, other, r, -1);
    if (std::labs(c) < 21) return;
  }
  if (std::labs(cos_horizline(ib, ie, x, y)) < 85) return;
  uint8_t code, dir;
  bool greatest;
  // In all four cases an upper arc crossed to the right counts as forward and a lower one as
  // backward. The cut falls at the far end of the movement: an end arc with x 100, 120, 135, 130
  // moves right and is cut at 135.
  if (!start && e->code == _IU_) {
    code = dxs < 0 ? kCodeTipUpBackward : kCodeTipUpForward;
    dir = dxs < 0 ? kForward : kBackward;
    greatest = dxs < 0;
  } else if (!start) {
    code = dxs < 0 ? kCodeTipDownBackward : kCodeTipDownForward;
    dir = dxs < 0 ? kBackward : kForward;
    greatest = dxs < 0;
  } else if (e->code == _IU_) {
    // dxs is negative here, since start upper arcs with 0 or more have already returned, so one
    // outcome is enough.
    code = kCodeTipUpForward;
    dir = kForward;
    greatest = false;
  } else {
    code = dxs < 0 ? kCodeTipDownForward : kCodeTipDownBackward;
    dir = dxs < 0 ? kBackward : kForward;
    greatest = dxs >= 0;
  }
  const long i = CutPoint(low, ib, ie, greatest);
  if (i >= 0) {
    e->ipoint0 = static_cast<int16_t>(i);
    if (start)
      e->ibeg = static_cast<int16_t>(i);
    else
      e->iend = static_cast<int16_t>(i);
  }
  e->code = code;
  // Computed after the cut, so the height is that of the shortened range.
  e->attr = static_cast<uint8_t>(dir | MidPointHeight(e, low));
}

// The stroke's first (last) point within `reach` before (after) i.
long WithinStroke(const low_type* low, long i, long reach, int step) {
  // A pen lift or the edge of the trace stops the walk early: with a lift 4 points away and a
  // reach of 10 it moves 3 points. It may return i itself.
  long j = i;
  for (long k = 0; k < reach; ++k) {
    const long next = j + step;
    if (next < 0 || next >= low->ii || low->y[next] == kPenUp) break;
    j = next;
  }
  return j;
}

}  // namespace

// Finds the nearest break or element of the opposite side, going back from `back` or, when that is
// null, on from `forward`. The height distance to that element decides how far apart two merged
// arcs may lie.
long DyLimit(low_type* low, SPEC_TYPE* e, SPEC_TYPE* w, SPEC_TYPE* back, SPEC_TYPE* forward, long limit) {
  const int16_t* y = low->y;
  const bool upper = e->code == kCodeWideUp || e->code == _IU_;
  auto wanted = [&](const SPEC_TYPE* v) {
    return IsBreakSpecl(v) || (upper ? IsLowerElem(v) : IsUpperElem(v));
  };
  SPEC_TYPE* found = nullptr;
  if (back != nullptr) {
    for (SPEC_TYPE* v = back; v != nullptr && v->prev != nullptr; v = v->prev)
      if (wanted(v)) {
        found = v;
        break;
      }
  } else {
    for (SPEC_TYPE* v = forward; v != nullptr; v = v->next)
      if (wanted(v)) {
        found = v;
        break;
      }
  }
  // A break met first means the stroke has no opposite element on that side, so there is nothing
  // to scale by.
  if (found == nullptr || IsBreakSpecl(found)) return limit;
  if (!PointInTrace(low, e->ipoint0)) return limit;
  const long midX = MidOf(found);
  const int hX = CrossZone(found);
  const int dh = std::abs(CrossZone(e) - hX);
  if (dh < 4 && hX >= 3 && hX <= 11) {
    const int hE = CrossZone(e);
    // The veto: a forward upper arc between a backward lower turn and the end arc w, whose side
    // toward w is at least half as deep and half as long as the other. With drops of 60 and 35 and
    // lengths of 20 and 12 points, both tests hold and the end arc stays separate.
    if (upper && CrossDirection(e) == kForward && (found->code == kCodeKeptDown || found->code == _UD_) &&
        CrossDirection(found) == kBackward && w != nullptr && w->mark == END && hE >= 7 && hE <= 9 &&
        PointInTrace(low, w->ipoint0) &&
        long{y[midX]} - y[e->ipoint0] <= 2 * (long{y[w->ipoint0]} - y[e->ipoint0]))
      return e->ipoint0 - midX <= 2 * (long{w->ipoint0} - e->ipoint0) ? -1 : limit;
    return limit;
  }
  // A quarter of the distance, rounded: 200 gives 50, which replaces 27, while 100 gives 25 and
  // leaves 27.
  const long spread = (std::labs(long{y[e->ipoint0]} - y[midX]) + 2) / 4;
  return spread > limit ? spread : limit;
}

bool IsDx_Dy_in_tips_OK(const SPEC_TYPE* e, const SPEC_TYPE* w, long limit, const int16_t* x,
                        const int16_t* y) {
  const long mE = MidOf(e), mW = MidOf(w);
  long tolerance = 15;
  // In zones under 3 both limits widen: 27 becomes 40 and 15 becomes 22. Overlap or bit 2 then
  // adds 10 more to the horizontal one, giving 32.
  if (CrossZone(e) < 3 || CrossZone(w) < 3) {
    limit += limit / 2;
    tolerance = 22;
  }
  if (RangesOverlap(w, e) || (e->other & 2) != 0) tolerance += 10;
  return std::labs(long{y[mW]} - y[mE]) < limit && std::labs(long{x[mW]} - x[mE]) < tolerance &&
         Width(w, x) < 20;
}

bool IsDx_Dy_in_arcs_OK(const SPEC_TYPE* e, const SPEC_TYPE* w, long limit, const int16_t* x,
                        const int16_t* y) {
  return std::labs(long{y[MidOf(w)]} - y[MidOf(e)]) <= limit && Width(w, x) < Width(e, x);
}

// The start arc's width is signed here, so only a run of more than 19 to the right rules out a
// backward turn. A forward turn is refused when the arc has already swallowed another, which bit
// 16 shows.
bool IsTipOK(const SPEC_TYPE* e, const SPEC_TYPE* w, const int16_t* x) {
  if (CrossDirection(e) == kBackward && long{x[w->iend]} - x[w->ibeg] > 19) return false;
  return !(CrossDirection(e) == kForward && (w->other & 16) != 0);
}

int prevent_arcs(low_type* low) {
  if (RCGetH(low->rc, 146) != 2) return 0;
  const int16_t* x = low->x;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    const bool edgeArc = IsStrokeEdge(e) && (e->code == _IU_ || e->code == _ID_);
    if (!(edgeArc || (e->mark == YMAX && e->code == _UD_) || (e->mark == YMIN && e->code == kCodeWideUp)))
      continue;
    if (Width(e, x) >= 20) continue;
    // This replaces all earlier bits. Bit 1 later makes conv_sticks_to_arcs pass the arc over, and
    // the new code sends it to ProcessArc instead of ProcessTurn.
    e->other = 1;
    if (e->code == kCodeWideUp) e->code = _IU_;
    if (e->code == _UD_) e->code = _ID_;
  }
  return 0;
}

int arcs_processing(low_type* low) {
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr;) {
    // Saved beforehand, because ProcessTurn may take e out of the list.
    SPEC_TYPE* after = e->next;
    switch (e->code) {
      case _DUR_:
        // The start moves to ipoint1 only while that does not pass the end, so the range cannot
        // turn over; the next case does the same for the end.
        if (e->ipoint1 != UNDEF && e->ipoint1 <= e->iend) e->ibeg = e->ipoint1;
        break;
      case 24:
      case _DDL_:
        if (e->ipoint1 != UNDEF && e->ipoint1 >= e->ibeg) e->iend = e->ipoint1;
        break;
      case kCodeWideUp:
      case _UD_:
        ProcessTurn(low, e);
        break;
      case _IU_:
      case _ID_:
        ProcessArc(low, e);
        // ProcessArc keeps e but may have removed the element saved in after, so the link is read
        // again.
        after = e->next;
        break;
      default:
        break;
    }
    e = after;
  }
  return 0;
}

// The mask 0x11 covers bit 1 from prevent_arcs and bit 16 from Swallow: an arc with `other` 18 is
// passed over, one with 2 is converted.
int conv_sticks_to_arcs(low_type* low) {
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next)
    if (IsStrokeEdge(e) && (e->code == _IU_ || e->code == _ID_) && (e->other & 0x11) == 0)
      ConvertStickEnd(low, e);
  return 0;
}

// On success the loop shrinks to an element of its last two points. On false nothing has been
// changed, and delete_CROSS_elements removes the loop.
bool ins_third_elem_in_circle(SPEC_TYPE* e, low_type* low) {
  if (ElementYExtent(low, e) < 61) return false;
  const int16_t* y = low->y;
  // The list head does not count as a neighbour, and a missing neighbour blocks nothing.
  SPEC_TYPE* pv = e->prev != nullptr && e->prev->prev != nullptr ? e->prev : nullptr;
  SPEC_TYPE* nx = e->next;
  if (e->code == _GU_) {
    if (nx != nullptr && nx->code == _GU_) nx = nx->next;
    for (SPEC_TYPE* w : {pv, nx}) {
      if (w == nullptr) continue;
      if (HasCode(w, {11, 14, 27, 28, 29, 30, 31, 34}) || (w->mark == END && w->code == _ID_) ||
          (w->code == _UD_ && CrossDirection(w) == kForward))
        return false;
    }
    e->code = _CDL_;
    // The upper four bits stay and the zone is taken anew at the end point, because the loop's
    // former height no longer describes so short an element.
    e->attr = static_cast<uint8_t>((e->attr & 0xF0) | ZoneAtY(low, y[e->iend]));
    e->ibeg = static_cast<int16_t>(e->iend - 1);
    e->ipoint0 = UNDEF;
    return true;
  }
  if (e->code == _O_ && (CrossDirection(e) != kBackward || (e->other & 3) != 0)) return false;
  if (e->code != _O_ && e->code != kCodeLowerLoop) return false;
  for (SPEC_TYPE* w : {pv, nx}) {
    if (w == nullptr) continue;
    if (CrossZone(w) < 5 || HasCode(w, {3, 4, 9, 14, 23, 24, 29, 31, 33}) ||
        (w->code == kCodeWideUp && CrossDirection(w) == kBackward))
      return false;
  }
  int16_t h = ZoneAtY(low, y[e->iend]);
  if (h == 8 || h == 9) h = 7;
  e->code = kCodeLoopEnd;
  e->attr = static_cast<uint8_t>((e->attr & kDirectionMask) | h);
  e->ibeg = static_cast<int16_t>(e->iend - 1);
  e->ipoint0 = UNDEF;
  // The loop's end is placed before the upper arc that preceded it, so e->next differs afterwards.
  if (pv != nullptr && (pv->code == kCodeWideUp || pv->code == _IU_)) SwapThisAndNext(pv);
  return true;
}

// _O_ is taken in both directions, but a loop of that code not running backward is refused by
// ins_third_elem_in_circle and so is deleted.
int delete_CROSS_elements(low_type* low) {
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr;) {
    SPEC_TYPE* after = e->next;
    const uint8_t dir = CrossDirection(e);
    if (e->code == _O_ || (e->code == _GU_ && dir == kForward) ||
        (e->code == kCodeLowerLoop && dir == kBackward)) {
      if (!ins_third_elem_in_circle(e, low)) {
        DelFromSPECLList(e);
      } else {
        // A swap with the element before puts that element after e: the walk goes on after both.
        after = e->next;
      }
    }
    e = after;
  }
  return 0;
}

// Reverses small arcs whose direction disagrees with their surroundings: backward upper arcs and
// forward lower ones. The list's first element is never changed, only used as a neighbour.
int check_IUb_IDf_small(low_type* low) {
  const int16_t* x = low->x;
  SPEC_TYPE* first = low->specl[0].next;
  if (first == nullptr) return 0;
  auto hasLower = [](const SPEC_TYPE* v) {
    return v != nullptr && HasCode(v, {8, 11, 12, 34}) && CrossDirection(v) == kBackward;
  };
  auto hasUpper = [](const SPEC_TYPE* v) {
    return v != nullptr && HasCode(v, {2, 9, 10, 33}) && CrossDirection(v) == kForward;
  };
  for (SPEC_TYPE* e = first->next; e != nullptr; e = e->next) {
    const bool iub = e->code == _IU_ && CrossDirection(e) == kBackward;
    const bool idf = e->code == _ID_ && CrossDirection(e) == kForward;
    if (!iub && !idf) continue;
    SPEC_TYPE* pv = e->prev;
    // A loop end is looked past, so that the element before the loop is the one judged; the list
    // head counts as no neighbour.
    if (pv != nullptr && pv->code == kCodeLoopEnd) pv = pv->prev;
    if (pv != nullptr && pv->prev == nullptr) pv = nullptr;
    SPEC_TYPE* n = e->next;
    // A YMIN arc needs lower neighbours on both sides, a CROSS arc on one side only.
    if (iub && ((e->mark == YMIN && hasLower(pv) && hasLower(n)) ||
                (e->mark == CROSS && (hasLower(pv) || hasLower(n))))) {
      SetDirectionOf(e, kForward);
      continue;
    }
    if (idf && e->mark == CROSS && (hasUpper(pv) || hasUpper(n))) {
      SetDirectionOf(e, kBackward);
      continue;
    }
    if (!PointInTrace(low, e->ibeg) || !PointInTrace(low, e->iend)) continue;
    const long l = WithinStroke(low, e->ibeg, 10, -1);
    const long r = WithinStroke(low, e->iend, 10, 1);
    // Up to 10 points beyond each end are included, so that the wider movement decides. If x goes
    // from 100 to 130, a backward upper arc becomes forward; an equal or leftward movement changes
    // nothing.
    if (x[l] < x[r]) SetDirectionOf(e, iub ? kForward : kBackward);
  }
  return 0;
}

int delete_UD_before_DDL(low_type* low) {
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr;) {
    SPEC_TYPE* after = e->next;
    if (e->code == _UD_ && CrossDirection(e) == kForward && after != nullptr && after->code == _DDL_)
      DelFromSPECLList(e);
    e = after;
  }
  return 0;
}

// The order matters. prevent_arcs sets codes and bits that the next two steps read, merging comes
// before tips so that swallowed arcs are spared, and check_IUb_IDf_small looks past loop ends that
// delete_CROSS_elements makes. A null element list is left alone.
int lk_duga(low_type* low) {
  if (low->specl == nullptr) return 0;
  prevent_arcs(low);
  arcs_processing(low);
  conv_sticks_to_arcs(low);
  del_before_after_circles(low);
  delete_CROSS_elements(low);
  check_IUb_IDf_small(low);
  delete_UD_before_DDL(low);
  return 0;
}
