// The neighbours of loops, loop by loop: the element before the loop (Pv) and the first one after it
// (Nx) are tested against the loop C by its code, direction and height zone. Elements kept inside a
// loop (other bit 64) stand between C and its real neighbours and are passed over.
#include "recognition/cursive-trajectory/LoopNeighbours.h"

#include <cstdlib>
#include <initializer_list>

#include "recognition/cursive-trajectory/Arcs.h"
#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr uint8_t kKeptInside = 64;
constexpr uint8_t kCodeKeptUp = 33;
constexpr uint8_t kCodeKeptDown = 34;
// Tips and tails that belong to a loop are recoded to this and stay in the list; the walk in
// del_before_after_circles passes over a mark CLASH element that carries it.
constexpr uint8_t kCodeLoopBegin = 22;

// Whether e closes its stroke: nothing follows it, or a break does.
bool ClosesStroke(const SPEC_TYPE* e) {
  return e->next == nullptr || IsBreakSpecl(e->next);
}

bool Overlap(const SPEC_TYPE* a, const SPEC_TYPE* b) {
  return a != nullptr && b != nullptr && RangesOverlap(a, b);
}

// The y axis grows downward, so the least y is the element's highest point.
int16_t LeastY(const low_type* low, const SPEC_TYPE* e) {
  int16_t top = 0, bottom = 0;
  yMinMax(e->ibeg, e->iend, low->y, &top, &bottom);
  return top;
}

_RECT BoxOf(const low_type* low, long ibeg, long iend) {
  _RECT box{};
  GetTraceBox(low->x, low->y, ibeg, iend, &box);
  return box;
}

// The predecessor is read before the unlinking, so the caller can go on from it.
SPEC_TYPE* Delete(SPEC_TYPE* e) {
  SPEC_TYPE* before = e->prev;
  DelFromSPECLList(e);
  return before;
}

}  // namespace

// Works by position in the array, not by list links, so the slot is found even after the passage
// has left the list. With 10 slots in use, index 8 gives slot 9 and index 9 gives null; slot 0,
// the list head, also gives null.
SPEC_TYPE* EarlierPassageOf(low_type* low, SPEC_TYPE* c) {
  const long index = c - low->specl;
  if (index < 1 || index + 1 >= low->len_specl) return nullptr;
  return &low->specl[index + 1];
}

// Two tests of different strictness: for `_O_` the middle point of w must lie in the area drawn by
// the trace, while for other codes the bounding box of the whole of w must lie in the loop's box.
bool check_inside_circle(SPEC_TYPE* c, SPEC_TYPE* w, low_type* low) {
  if (c == nullptr || w == nullptr || IsListHead(w)) return false;
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  if (c->code == _O_) {
    const SPEC_TYPE* p = EarlierPassageOf(low, c);
    if (p == nullptr || c->ipoint1 == UNDEF) return false;
    // The contour runs from the middle of the earlier passage to the middle of the stretch
    // ipoint1..iend. With a passage 10..14, ipoint1 40 and iend 44 it is points 12 to 42, 31 in
    // all.
    const long mP = (p->ibeg + p->iend) / 2, mE = (c->iend + c->ipoint1) / 2;
    // Fewer than three points enclose no area.
    if (mP < 0 || mE >= low->ii || mE - mP + 1 < 3) return false;
    const long mW = MidOf(w);
    int where = kAreaOutside;
    // A nonzero result means no usable answer, and w then counts as outside.
    if (IsPointInsideArea(x + mP, y + mP, mE - mP + 1, x[mW], y[mW], &where) != 0) return false;
    return where != kAreaOutside;
  }
  const _RECT bc = BoxOf(low, c->ibeg, c->iend), bw = BoxOf(low, w->ibeg, w->iend);
  return bc.left <= bw.left && bc.right >= bw.right && bc.top <= bw.top && bc.bottom > bw.bottom;
}

// Moves the loop's start to the end of the element before it when that element reaches into the
// loop, then brings code, zone and *pheight into line with the shorter range. Later steps read the
// zone through pheight, so attr and *pheight must change together.
void change_circle_before(NxtPrvCircle_type* rec, uint8_t h) {
  SPEC_TYPE* c = rec->pcircle;
  SPEC_TYPE* pv = *rec->ppprev;
  low_type* low = rec->plow;
  if (pv == nullptr || IsListHead(pv)) return;
  if (!((pv->code == _GU_ && h <= 5 && rec->dir == kBackward) || (pv->code == kCodeLowerLoop && h >= 9)))
    return;
  // More than 20 points of the loop must remain after the cut. For a loop 100..160 an element
  // ending at 130 passes (140 > 130), one ending at 145 does not.
  if (!(pv->iend >= c->ibeg && c->iend - 20 > pv->iend)) return;
  int16_t ymin = 0, ymax = 0;
  // Measured over the part that would remain, not over the whole loop.
  yMinMax(pv->iend, c->iend, low->y, &ymin, &ymax);
  if (pv->code == _GU_ && ZoneAtY(low, ymax) >= 12) {
    c->ibeg = pv->iend;
    c->code = kCodeLowerLoop;
    c->attr = static_cast<uint8_t>(rec->dir + 12);
    *rec->pheight = 12;
  } else if (h < 4) {
    // The zone is taken anew at half height between the extremes of the remaining part; the
    // direction bits are kept.
    c->ibeg = pv->iend;
    const int16_t zone = ZoneAtY(low, (long{ymin} + ymax) / 2);
    c->attr = static_cast<uint8_t>(CrossDirection(c) | zone);
    *rec->pheight = static_cast<uint8_t>(zone);
  }
}

// Decides whether the element before the loop is an upper one that belongs to it. It is more than
// a test: it may set bit 4 on pv or recode it, so the caller should ask once per loop.
bool UpElemBeforeCircle(NxtPrvCircle_type* rec, uint8_t h) {
  SPEC_TYPE* c = rec->pcircle;
  SPEC_TYPE* pv = *rec->ppprev;
  low_type* low = rec->plow;
  const int16_t* y = low->y;
  SPEC_TYPE* pvNext = pv->next;
  const bool open = (c->code == kCodeLowerLoop && CrossDirection(c) == kForward) ||
                    (pvNext != nullptr && pvNext->code == kCodeKeptDown &&
                     CrossDirection(pvNext) == kForward && CrossZone(pvNext) > 12);
  bool base, nine, boxes = false;
  if (!open && pv->code == _IU_) {
    // An upper element that comes from a crossing counts just when its zone is above 4; one with
    // another mark counts at any zone this far.
    base = (pv->mark != CROSS && pv->mark != CLASH) || h > 4;
    nine = false;
  } else {
    base = false;
    nine = pv->code == kCodeTipUpForward && !open;
    // Bit 4 protects the element: del_before_after_circles does not delete a tip or tail that has
    // it.
    if (open && pv->code == kCodeTipUpForward) pv->other |= 4;
    const SPEC_TYPE* twoAfter = c->next != nullptr ? c->next->next : nullptr;
    if (pv->code == _O_ &&
        (CrossDirection(pv) == rec->dir || (twoAfter != nullptr && !IsBreakSpecl(twoAfter)))) {
      const _RECT a = BoxOf(low, pv->ibeg, pv->iend), b = BoxOf(low, c->ibeg, c->iend);
      boxes = HardOverlapRect(&a, &b, 0) != 0;
    }
  }
  bool near = false;
  // For an upper loop ending within c, compares its apex with the highest point of c after that
  // end. At zones above 4 a drop of 31 is enough: apex 10120 and top 10155 give 35. At zones 3 and
  // 4 the drop must stay below 21 and the apex must not lie above 10114.
  if (pv->code == _GU_ && pv->iend <= c->iend && pv->ipoint0 >= 0 && pv->ipoint0 < low->ii) {
    int16_t ymin = 0, ymax = 0;
    yMinMax(pv->iend, c->iend, y, &ymin, &ymax);
    const long apex = y[pv->ipoint0];
    if (h > 4)
      near = ZoneAtY(low, ymin) > 8 || ymin - apex >= 31;
    else if (h >= 3)
      near = apex >= 10114 && ymin - apex < 21;
  }
  if (h > 9) return false;
  // At these zones the box and small loop tests below are not reached; they apply to zones 3 to 7.
  if (h < 3 || h == 8 || h == 9) return pv->code == kCodeTipUpBackward ? true : base;
  if (near || boxes) return true;
  if (HasCode(pv, {30, 31, 32})) return true;
  if (pv->code == 29) {
    // Drops about a quarter at each end so that the joining strokes do not decide. For 100..120, q
    // is 5 and the points 105..115 are compared.
    const long q = (pv->iend - pv->ibeg + 2) / 4;
    const _RECT half = BoxOf(low, pv->ibeg + q, pv->iend - q), b = BoxOf(low, c->ibeg, c->iend);
    if (pv->ibeg + q <= pv->iend - q && yHardOverlapRect(&half, &b, 0) != 0) return true;
    // No overlap with a backward loop: the small loop becomes a kept upper turn. The function then
    // returns false, so the caller leaves it in the list.
    if (CrossDirection(c) == kBackward) {
      pv->code = kCodeKeptUp;
      SetDirectionOf(pv, kForward);
    }
  }
  if (pv->code == _DUR_ || pv->code == kCodeTipUpBackward || nine) return true;
  return base;
}

// The counterpart for lower elements, accepted at zones 5 to 9. An `_ID_` is refused when the
// element before it shows that the two form a stroke of their own.
bool DnElemBeforeCircle(NxtPrvCircle_type* rec, uint8_t h) {
  SPEC_TYPE* c = rec->pcircle;
  SPEC_TYPE* pv = *rec->ppprev;
  low_type* low = rec->plow;
  const int16_t* y = low->y;
  bool result = false;
  if (pv->code == kCodeLowerLoop) {
    result = h >= 5 && h <= 9;
  } else if (pv->code == _ID_) {
    SPEC_TYPE* w = pv->prev;
    bool blocked = false;
    if (w != nullptr && !IsListHead(w)) {
      const int16_t ymin = LeastY(low, c);
      const SPEC_TYPE* before = w->prev;
      const bool opening = before == nullptr || IsListHead(before) ||
                           HasCode(before, {1, 13, 16, 18, 19, 20}) || before->mark == kMarkStickCross;
      const bool points =
          w->ipoint0 >= 0 && w->ipoint0 < low->ii && pv->ipoint0 >= 0 && pv->ipoint0 < low->ii;
      if (w->code == kCodeWideUp && CrossZone(w) < 4 && h >= 8) blocked = true;
      // A tip above the loop's top, at least 40 higher than the `_ID_` and opening its stroke,
      // keeps the `_ID_` apart from the loop.
      if (HasCode(w, {3, 9, 10}) && points && y[w->ipoint0] < ymin && y[pv->ipoint0] - y[w->ipoint0] >= 40 &&
          opening)
        blocked = true;
      if (w->code == _IU_ && w->mark == YMIN && CrossZone(w) < 4 && h >= 8) blocked = true;
    }
    result = h >= 5 && h <= 9 && !blocked;
  }
  // The loop takes over the points of the accepted element: 80..100 before a loop 95..150 makes it
  // 80..150.
  if (result && pv->ibeg < c->ibeg) c->ibeg = pv->ibeg;
  return result;
}

// Absorbs the element before the loop, by deletion or by a new code, and moves *ppprev one element
// back, so the later tip test of the walk looks at what stood before it.
void change_and_del_before_circle(NxtPrvCircle_type* rec, uint8_t h) {
  SPEC_TYPE* c = rec->pcircle;
  SPEC_TYPE* pv = *rec->ppprev;
  low_type* low = rec->plow;
  // Read through the pointer because change_circle_before may just have changed the zone.
  const uint8_t hc = *rec->pheight;
  if (pv == nullptr || IsListHead(pv) || hc < 3 || hc > 9) return;
  if (!Overlap(pv, c) && !check_inside_circle(c, pv, low)) return;
  // The order matters: both tests can change elements, and the lower one runs just when the upper
  // one has failed.
  if (!(UpElemBeforeCircle(rec, h) || (DnElemBeforeCircle(rec, h) && rec->dir == kBackward))) return;
  SPEC_TYPE* after = pv->next;
  SPEC_TYPE* before = pv->prev;
  // A closed loop, or an element already followed by a kept upper turn, adds nothing and goes;
  // others remain as the loop's begin or end.
  if (pv->code == _O_ || (after != nullptr && after->code == kCodeKeptUp)) {
    DelFromSPECLList(pv);
  } else {
    pv->code = (after != nullptr && CrossDirection(after) != kForward) || pv->code == kCodeTipUpBackward
                   ? kCodeLoopBegin
                   : kCodeLoopEnd;
  }
  // A crossing `_ID_` further back that lies inside the loop is removed too, and Delete hands over
  // its predecessor.
  if (before != nullptr && !IsListHead(before) && before->code == _ID_ && before->mark == CROSS &&
      check_inside_circle(c, before, low))
    before = Delete(before);
  *rec->ppprev = before;
}

// First merges a following `_O_` of the same direction into c, then looks for an upper loop that
// retraces c. The second test sees the element that follows the merge.
void check_next_for_circle(NxtPrvCircle_type* rec) {
  SPEC_TYPE* c = rec->pcircle;
  low_type* low = rec->plow;
  SPEC_TYPE* nx = *rec->ppnext;
  if (nx == nullptr) return;
  const uint8_t startDir = CrossDirection(nx);
  if (nx->code == _O_) {
    if (CrossDirection(nx) != rec->dir || !Overlap(c, nx)) return;
    if (c->next != nx) {
      if (ElementYExtent(low, nx) < ElementYExtent(low, c) && nx->prev != nullptr &&
          nx->prev->code == kCodeKeptDown)
        DelFromSPECLList(nx->prev);
    } else if (rec->n_dn_inside == 2 && c->prev != nullptr && c->prev->code == kCodeKeptDown) {
      // With two kept lower turns before the loop, the nearer one is dropped as the loops merge.
      DelFromSPECLList(c->prev);
    }
    DelFromSPECLList(nx);
    // A loop 50..90 followed by one 85..130 becomes 50..130.
    c->iend = nx->iend;
    nx = c->next;
    *rec->ppnext = nx;
    if (nx == nullptr) return;
  }
  if (nx->code == _GU_ && CrossDirection(nx) == kBackward && startDir == rec->dir && nx->ipoint1 != UNDEF &&
      nx->ipoint1 >= nx->ibeg && nx->ipoint1 < low->ii) {
    const _RECT bc = BoxOf(low, c->ibeg, c->iend), bn = BoxOf(low, nx->ibeg, nx->ipoint1);
    const long cw = bc.right - bc.left, ch = bc.bottom - bc.top;
    const long nw = bn.right - bn.left, nh = bn.bottom - bn.top;
    // Both sides of nx must reach 81 percent of the loop's. For a loop 100 wide and 50 high that
    // is at least 81 by 41; the zero tests keep out loops without width or height.
    if (bc.right >= bn.right && bc.top <= bn.top && cw != 0 && ch != 0 && nw * 100 >= 81 * cw &&
        nh * 100 >= 81 * ch) {
      // A loop has room for one kept upper turn directly before it. The first such nx is moved
      // there, where check_next_for_special looks for it; a further one is deleted.
      if (c->prev == nullptr || c->prev->code != kCodeKeptUp) {
        nx->code = kCodeKeptUp;
        nx->other |= kKeptInside;
        if (c->next == nx)
          SwapThisAndNext(c);
        else
          Move2ndAfter1st(c->prev, nx);
      } else {
        DelFromSPECLList(nx);
      }
      *rec->ppnext = c->next;
    }
  }
}

// Either absorbs a next element whose top is level with the loop's, or cuts the loop short where a
// high upper loop begins.
void check_next_for_common(NxtPrvCircle_type* rec) {
  SPEC_TYPE* c = rec->pcircle;
  low_type* low = rec->plow;
  SPEC_TYPE* nx = *rec->ppnext;
  if (nx == nullptr) return;
  const uint8_t hn = CrossZone(nx), dn = CrossDirection(nx);
  const int16_t nymin = LeastY(low, nx), cymin = LeastY(low, c);
  const int16_t he = ZoneAtY(low, low->y[nx->iend]);
  const bool small = nx->code >= 29 && nx->code <= 32 && he < 8 && hn >= 4;
  const bool upper =
      nx->code == _GU_ && he < 8 && dn == rec->dir && (hn >= 5 || ((hn == 3 || hn == 4) && nymin >= 10114));
  // Tops less than 18 apart count as level: 10130 against 10120 passes.
  if ((small || upper) && Overlap(nx, c) && std::abs(nymin - cymin) < 18) {
    // Saved before nx may be unlinked; it becomes the next neighbour for the later steps.
    SPEC_TYPE* following = nx->next;
    if (c->prev != nullptr && c->prev->code == kCodeKeptUp)
      DelFromSPECLList(nx);
    else
      nx->code = kCodeLoopEnd;
    *rec->ppnext = following;
    return;
  }
  // The high loop keeps its points and c ends where it begins, so c's zone is computed again from
  // what is left.
  if (nx->code == _GU_ && hn < 4 && *rec->pheight <= 6 && dn == rec->dir && Overlap(nx, c)) {
    c->iend = nx->ibeg;
    int16_t ymin = 0, ymax = 0;
    yMinMax(c->ibeg, c->iend, low->y, &ymin, &ymax);
    const int16_t zone = ZoneAtY(low, (long{ymin} + ymax) / 2);
    c->attr = static_cast<uint8_t>(dn | zone);
    *rec->pheight = static_cast<uint8_t>(zone);
  }
}

namespace {

// The `_CDL_` rule: after a forward loop with a kept upper turn before it, a lower tip or a
// stroke-end arc over the loop becomes the loop's closing element.
void MakeCDL(NxtPrvCircle_type* rec) {
  SPEC_TYPE* c = rec->pcircle;
  SPEC_TYPE* nx = *rec->ppnext;
  if (nx == nullptr || rec->dir != kForward || c->prev == nullptr || c->prev->code != kCodeKeptUp) return;
  // The lower tip needs no overlap with the loop, whereas an `_ID_` must both end the stroke and
  // overlap it.
  if (nx->code == kCodeTipDownForward || (nx->code == _ID_ && nx->mark == END && Overlap(nx, c)))
    nx->code = _CDL_;
}

}  // namespace

// The cases run in order and may replace *ppnext, so each one judges the neighbour left by the one
// before.
void check_next_for_special(NxtPrvCircle_type* rec) {
  SPEC_TYPE* c = rec->pcircle;
  low_type* low = rec->plow;
  const int16_t* x = low->x;
  SPEC_TYPE* nx = *rec->ppnext;
  if (nx == nullptr) return;
  const uint8_t hc = *rec->pheight;
  const uint8_t hn = CrossZone(nx);
  SPEC_TYPE* before = c->prev != nullptr && !IsListHead(c->prev) ? c->prev : nullptr;
  if (hc >= 5 && rec->dir == kBackward) {
    bool recoded = false;
    if (Overlap(nx, c)) {
      if (nx->code == kCodeWideUp && CrossDirection(nx) == kBackward) {
        const SPEC_TYPE* f = nx->next;
        // The wide turn keeps its code when nothing follows, or when a backward lower tip or a
        // `_UD_` of a greater zone number does.
        if (!(f == nullptr || f->code == kCodeTipDownBackward || (f->code == _UD_ && CrossZone(f) > hn))) {
          nx->code = kCodeLoopEnd;
          recoded = true;
        }
      } else if (nx->code == _DDL_ || nx->code == kCodeTipDownForward) {
        if (before != nullptr &&
            (before->code == kCodeWideUp || before->code == kCodeKeptUp || before->code == kCodeLoopEnd)) {
          // The upper element before the loop is stretched to the end of nx, which can then leave
          // the list without its points being lost.
          before->iend = nx->iend;
          if (before->code == kCodeWideUp) before->code = kCodeKeptUp;
          SPEC_TYPE* following = nx->next;
          DelFromSPECLList(nx);
          nx = following;
          *rec->ppnext = nx;
        } else {
          nx->code = kCodeLoopEnd;
          recoded = true;
        }
      }
    } else if (nx->code == _IU_ && nx->ibeg - 5 <= c->iend && hn >= 5) {
      // A gap of up to 5 points still counts as touching: with the loop ending at 100, a start at
      // 105 passes and 106 does not.
      const SPEC_TYPE* f = nx->next;
      if (f != nullptr && (f->code == _ID_ || f->code == _UD_) && MidPointHeight(f, low) <= 8) {
        nx->code = kCodeLoopEnd;
        recoded = true;
      }
    }
    if (recoded) {
      nx = nx->next;
      *rec->ppnext = nx;
    }
    if (nx == nullptr) return;
  }
  if (HasCode(nx, {9, 3}) && CrossDirection(c) == kBackward && before != nullptr &&
      before->code == kCodeKeptDown && ClosesStroke(nx)) {
    // Without bits 2 and 8 the tail joins the loop if the loop's top zone exceeds its own by less
    // than 2 (6 against 5, not 7 against 5). With either bit set it is protected by bit 4 instead.
    if ((c->other & (2 | 8)) == 0) {
      if (ZoneAtY(low, LeastY(low, c)) - CrossZone(nx) < 2) nx->code = kCodeLoopEnd;
    } else {
      nx->other |= 4;
    }
  }
  if (HasCode(nx, {3, 9, 10}) && CrossDirection(c) == kForward && before != nullptr &&
      before->code == kCodeKeptDown && ClosesStroke(nx)) {
    const SPEC_TYPE* stored = EarlierPassageOf(low, c);
    const uint8_t n6 = CrossZone(nx);
    if (stored != nullptr && stored->other == 100) {
      nx->code = kCodeLoopBegin;
    } else if (n6 >= 6) {
      if (n6 <= 7 && x[nx->iend] > x[before->iend]) nx->other |= 4;
    } else if ((c->other & 8) == 0) {
      // A tail is protected if its middle lies far enough past the loop, a quarter of the distance
      // from the kept turn's middle to the loop's end. With 60 and 100 that is 10, so a middle at
      // 110 qualifies.
      if (!Overlap(nx, c) && MidOf(nx) - c->iend >= (c->iend - MidOf(before) + 2) / 4)
        nx->other |= 4;
      else
        nx->code = kCodeLoopBegin;
    }
  }
  MakeCDL(rec);
}

// Handles forward `_GU_` loops: next to a suitable neighbour either c or nx turns into a small
// left loop; if c does, the rest is skipped.
void check_before_after_GU(NxtPrvCircle_type* rec) {
  SPEC_TYPE* c = rec->pcircle;
  SPEC_TYPE* pv = *rec->ppprev;
  SPEC_TYPE* nx = *rec->ppnext;
  if (rec->dir != kForward) return;
  const uint8_t hc = *rec->pheight;
  if (hc >= 7 && hc <= 9 && pv != nullptr && !IsListHead(pv) && (IsUpperElem(pv) || pv->code == _O_)) {
    if (c->prev != nullptr && c->prev->code == kCodeKeptUp && CrossDirection(c->prev) == kForward)
      DelFromSPECLList(c->prev);
    c->code = kCodeSmallLoopLeft;
    // Writes zone 9 and clears the direction bits along with the others.
    c->attr = 9;
    *rec->pheight = 9;
    return;
  }
  if (nx != nullptr && (nx->code == _O_ || nx->code == kCodeLowerLoop) && CrossDirection(nx) == kForward &&
      (CrossZone(nx) == 8 || CrossZone(nx) == 9) && Overlap(nx, c)) {
    // Whatever stands between the two loops is removed, which makes nx the direct successor of c.
    for (SPEC_TYPE* w = c->next; w != nullptr && w != nx;) {
      SPEC_TYPE* following = w->next;
      DelFromSPECLList(w);
      w = following;
    }
    nx->code = kCodeSmallLoopLeft;
  }
  MakeCDL(rec);
}

// Rewrites a backward loop between an opening and a closing tip as separate arcs: pv becomes
// `_CDL_`, the closing element kCodeLoopBeginArc, and c a kept upper turn, or nothing if it was
// `_O_`. Every refusal comes before the first change to a listed element, so on false the list is
// as it was.
bool O_GU_To3Elements(NxtPrvCircle_type* rec) {
  SPEC_TYPE* c = rec->pcircle;
  SPEC_TYPE* pv = *rec->ppprev;
  SPEC_TYPE* nx = *rec->ppnext;
  low_type* low = rec->plow;
  if (rec->dir != kBackward) return false;
  // Loops other than `_GU_` qualify just with exactly one kept turn inside, upper or lower.
  if (c->code != _GU_ && rec->n_up_inside + rec->n_dn_inside != 1) return false;
  auto tipCode = [](const SPEC_TYPE* e) { return e->code >= 9 && e->code <= 12; };
  if (pv == nullptr || IsListHead(pv) || !Overlap(pv, c)) return false;
  if (!((pv->mark == BEG && (pv->code == _IU_ || pv->code == _ID_)) || tipCode(pv))) return false;
  SPEC_TYPE* added = nullptr;
  if (nx != nullptr) {
    // The closing element must end at the same point as the loop.
    if (nx->iend != c->iend) return false;
    if (!((nx->mark == END && (nx->code == _IU_ || nx->code == _ID_)) || tipCode(nx))) return false;
  } else {
    // The loop's earlier passage, stored after it, is unlinked since the merge and takes the end
    // element; when its slot is not in use or holds a live element a free slot is taken, and with
    // none the loop stays as it is.
    added = EarlierPassageOf(low, c);
    if (added == nullptr || IsLinkedSlot(low, added)) {
      added = NewSPECLElem(low);
      if (added == nullptr) return false;
      added->mark = CLASH;
      added->ipoint0 = added->ipoint1 = UNDEF;
    }
  }
  pv->code = _CDL_;
  if (pv->next != nullptr && pv->next != c && pv->next->code == _UD_) DelFromSPECLList(pv->next);
  const bool closed = c->code == _O_;
  if (nx != nullptr) {
    nx->code = kCodeLoopBeginArc;
    if (closed && nx->prev != nullptr && nx->prev != c && nx->prev->code == _UD_) DelFromSPECLList(nx->prev);
  } else {
    // The added arc is a single point: a loop ending at 140 gives 140..140, with that point's zone
    // and no direction bits.
    added->ibeg = added->iend = c->iend;
    added->code = kCodeLoopBeginArc;
    added->attr = static_cast<uint8_t>(ZoneAtY(low, low->y[c->iend]));
    Insert2ndAfter1st(c, added);
  }
  if (closed)
    DelFromSPECLList(c);
  else
    c->code = kCodeKeptUp;
  return true;
}

// Walks the list once. For each crossing loop it finds the real neighbours, tries the rewrite into
// arcs, else adjusts the loop and its neighbours, and finally deletes a tip or tail that the loop
// already covers.
int del_before_after_circles(low_type* low) {
  for (SPEC_TYPE* c = low->specl[0].next; c != nullptr;) {
    if (c->mark != CLASH || HasCode(c, {3, 7, 22, 23})) {
      c = c->next;
      continue;
    }
    uint8_t nUp = 0, nDn = 0;
    SPEC_TYPE* pv = c->prev;
    if (pv != nullptr && (pv->other & kKeptInside) != 0) {
      // Counts the kept turns while stepping back; O_GU_To3Elements and check_next_for_circle use
      // the counts.
      while (pv != nullptr && !IsListHead(pv) && (pv->other & kKeptInside) != 0) {
        if (pv->code == kCodeKeptUp) ++nUp;
        if (pv->code == kCodeKeptDown) ++nDn;
        pv = pv->prev;
      }
    }
    const uint8_t dir = CrossDirection(c);
    // For a backward loop a code 2 or 3 right after pv is a neighbour after all, even though it is
    // kept inside.
    if ((c->code == _O_ || c->code == kCodeLowerLoop) && dir == kBackward && pv != nullptr &&
        pv->next != nullptr && pv->next != c && HasCode(pv->next, {2, 3}))
      pv = pv->next;
    SPEC_TYPE* nx = c->next;
    // A kept element that begins at or past the loop's end is not passed over.
    while (nx != nullptr && (nx->other & kKeptInside) != 0 && nx->ibeg < c->iend)
      nx = nx->next;
    uint8_t hc = CrossZone(c);
    // The record holds the addresses of nx, pv and hc, so what a helper changes through it is seen
    // here and by the next helper.
    NxtPrvCircle_type rec{c, &nx, &pv, low, &hc, dir, nUp, nDn};
    bool done = false;
    if (c->code == _GU_) {
      done = O_GU_To3Elements(&rec);
      if (!done) check_before_after_GU(&rec);
    } else if (c->code == _O_ || c->code == kCodeLowerLoop) {
      done = (c->other & 1) != 0 && O_GU_To3Elements(&rec);
      if (!done) {
        // Taken once, before the helpers run; 0 stands for no element before the loop.
        const uint8_t h = pv != nullptr && !IsListHead(pv) ? CrossZone(pv) : 0;
        change_circle_before(&rec, h);
        change_and_del_before_circle(&rec, h);
        // Tested after change_circle_before, so hc may already be the new zone.
        if (!(hc < 3 || dir != kBackward || (c->other & 8) != 0)) {
          check_next_for_circle(&rec);
          check_next_for_common(&rec);
        }
        check_next_for_special(&rec);
      }
    }
    if (!done) {
      // A tip before the loop that opens its stroke and lies within the loop describes the loop's ink.
      if (pv != nullptr && !IsListHead(pv)) {
        const uint8_t code = pv->code;
        const bool candidate = HasCode(pv, {9, 10, 11}) ||
                               (code == _IU_ && !((c->code == kCodeLowerLoop && hc >= 9 && dir == kForward) ||
                                                  c->code == _ID_)) ||
                               (HasCode(pv, {7, 12}) && !(c->code == _GU_ && dir == kForward));
        const SPEC_TYPE* before = pv->prev;
        const bool opens =
            before != nullptr && (IsListHead(before) || HasCode(before, {0, 1, 13, 16, 18, 19, 20}));
        // The middle of pv at or past the loop's start is enough; otherwise its place on the page
        // decides.
        if (candidate && opens && (pv->other & 4) == 0 &&
            (MidOf(pv) >= c->ibeg || check_inside_circle(c, pv, low)))
          DelFromSPECLList(pv);
      }
      // A tail after the loop that closes its stroke inside the loop.
      if (nx != nullptr && HasCode(nx, {3, 7, 9, 10, 11, 12}) && (nx->other & 4) == 0 && ClosesStroke(nx) &&
          c->code != _GU_ && c->code != kCodeLowerLoop) {
        // Small loops use a point three quarters along the tail, which makes deletion harder: a
        // tail 100..120 gives 115 instead of 110, so with a loop ending at 112 it goes just if it
        // lies inside.
        const long m = (c->code == _GU_ || (c->code >= 29 && c->code <= 32)) ? (nx->ibeg + 3L * nx->iend) / 4
                                                                             : MidOf(nx);
        if (m <= c->iend || check_inside_circle(c, nx, low)) DelFromSPECLList(nx);
      }
    }
    // The walk goes on after the loop (or after the element that took its place).
    c = c->next;
  }
  return 0;
}
