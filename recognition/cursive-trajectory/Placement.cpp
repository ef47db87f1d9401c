// Placement of delayed strokes. A bar cut out of its stroke goes back to that stroke; a bar whose
// stroke element knows the two stems it crosses is doubled, one before each; a bar tied to other ink
// by crossings goes before the letter those crossings belong to; every other bar and every point goes
// before the upper element nearest to it in x.
#include "recognition/cursive-trajectory/Placement.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-trajectory/Accents.h"
#include "recognition/cursive-trajectory/Arcs.h"
#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/DelayedPunctuation.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeGroups.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Bit of `other` set when the main loop of placement_XT_ST takes an element, so that it is not
// taken twice. Bit 2 marks a bar cut out of its stroke.
constexpr uint8_t kPlaced = 1;
// Starting cost of the nearest-element search; a candidate that costs more than this is not taken.
constexpr long kNoCost = 32767;
constexpr int16_t kSlantHeight = 10174;

bool IsBar(const SPEC_TYPE* e) {
  return e != nullptr && e->code == _XT_;
}
long Slanted(const low_type* low, long x, long y) {
  // Both sides of a comparison are shifted from the same reference height. For y from 0 to 32767
  // the difference stays within -22593..10174, so the cast loses nothing.
  return x - SlopeShiftDx(static_cast<int16_t>(kSlantHeight - y), low->slope);
}

void MoveBefore(SPEC_TYPE* e, SPEC_TYPE* target) {
  // Nothing moves when the target has no predecessor, when `e` already stands right before it, or
  // when both are the same element. In the second case the move would link `e` after itself.
  if (target->prev == nullptr || target->prev == e || target == e) return;
  Move2ndAfter1st(target->prev, e);
}

// The mark-10 pairs right after e: removes those `drop` says, from e's next on.
template <typename Drop>
void PrunePairs(SPEC_TYPE* e, Drop drop) {
  SPEC_TYPE* p = e->next;
  while (p != nullptr && p->mark == kMarkStickCross && p->next != nullptr &&
         p->next->mark == kMarkStickCross) {
    // The successor is saved first, because the deletion may unlink both members of the pair.
    SPEC_TYPE* after = p->next->next;
    if (drop(p, p->next)) DelCrossingFromSPECLList(p);
    p = after;
  }
}

long GroupOf(low_type* low, long i, long* gb, long* ge) {
  const long g = PointInTrace(low, i) ? GetGroupNumber(low, i) : -1;
  if (g < 0) {
    *gb = *ge = 0;
    return -1;
  }
  *gb = low->groups[g].ibeg;
  *ge = low->groups[g].iend;
  return g;
}

}  // namespace

void GetStrokeWhichBelongsToRestricted(SPEC_TYPE* e, low_type* low, long* gbeg, long* gend) {
  *gbeg = *gend = 0;
  // The nearest preceding element that is neither a break nor a point tells the stroke. Without
  // one the range stays 0..0, which holds no ink because point 0 is the leading pen lift.
  SPEC_TYPE* w = e->prev;
  while (w != nullptr && !IsListHead(w) && IsBreakOrPointCode(w))
    w = w->prev;
  if (w == nullptr || IsListHead(w)) return;
  GroupOf(low, w->ibeg, gbeg, gend);
}

SPEC_TYPE* FindClosestUpperElement(SPEC_TYPE* from, long index) {
  // Delayed elements and crossings are stepped over whatever their index, since they need not
  // stand in trace order. The walk stops at the first other element that begins after `index`,
  // then turns back. With upper elements at 40, 100 and 150, index 120 stops at 150 and yields
  // 100.
  SPEC_TYPE* w = from->next;
  SPEC_TYPE* last = from;
  while (w != nullptr && (IsDelayedElement(w) || w->mark == kMarkStickCross || w->ibeg <= index)) {
    last = w;
    w = w->next;
  }
  SPEC_TYPE* back = w != nullptr ? w->prev : last;
  for (; back != nullptr && back != from; back = back->prev)
    if (IsUpperElem(back) && back->ibeg <= index) return back;
  return from;
}

void Put_XT_ST(low_type* low, SPEC_TYPE* t, SPEC_TYPE* e, bool found) {
  // The punctuation test comes first and may take the element for itself. Otherwise a missing
  // target, or one that is the list head, leaves the element where it stands.
  if (punctuation(low, t, e)) return;
  if (!found || t == nullptr || IsListHead(t)) return;
  MoveBefore(e, t);
}

void Placement_XT_CUTTED(SPEC_TYPE* e, low_type* low) {
  e->other |= 4;
  const SPEC_TYPE* stored = StoredAfterSlot(low, e);
  if (stored == nullptr) return;
  // The slot stored after the bar tells through `ipoint0` at which trace point the bar belongs,
  // and the group of that point is the stroke it goes back to.
  const long c = stored->ipoint0;
  long gb = 0, ge = 0;
  if (GroupOf(low, c, &gb, &ge) < 0) return;
  SPEC_TYPE* target = nullptr;
  // The first choice is an upper element of that stroke that begins at or before the point, the
  // first one met walking back from the bar. With stroke 50..120 and point 80, upper elements at
  // 60 and 75 give 75.
  for (SPEC_TYPE* w = e->prev; w != nullptr && !IsListHead(w); w = w->prev)
    if (IsUpperElem(w) && w->ibeg >= gb && w->ibeg <= std::min(c, ge)) {
      target = w;
      break;
    }
  // If the stroke has no upper element up to that point, one that begins after it is accepted.
  if (target == nullptr) {
    for (SPEC_TYPE* w = e->prev; w != nullptr && !IsListHead(w); w = w->prev)
      if (IsUpperElem(w) && w->ibeg >= std::max(gb, c) && w->ibeg <= ge) {
        target = w;
        break;
      }
  }
  if (target != nullptr) MoveBefore(e, target);
}

bool DoubleXT(SPEC_TYPE* e, low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  const SPEC_TYPE* stored = StoredAfterSlot(low, e);
  if (stored == nullptr) return false;
  // The two stems come from the stored stroke element, not from the bar, whose own `ipoint0` and
  // `ipoint1` were cleared beforehand. False leaves the bar unchanged for the next rule; true
  // means that it needs no other rule.
  const long a = stored->ipoint0, b = stored->ipoint1;
  if (a == UNDEF || b == UNDEF || !PointInTrace(low, a) || !PointInTrace(low, b)) return false;
  const int16_t* x = low->x;
  const long mid = MidOf(e);
  // The bar itself goes to the stem nearer to its middle in x and the copy to the farther one; on
  // a tie the bar takes `a`.
  const bool aNearer = std::labs(long{x[mid]} - x[a]) <= std::labs(long{x[mid]} - x[b]);
  const long near = aNearer ? a : b, far = aNearer ? b : a;
  SPEC_TYPE* t1 = FindClosestUpperElement(head, near);
  SPEC_TYPE* t2 = FindClosestUpperElement(head, far);
  if (t1 == head || t2 == head) return false;
  e->other |= 4;
  // The copy goes two slots after the bar when that slot is in use and free, else into a fresh
  // slot; with none the bar stays where it is.
  const long index = e - low->specl;
  SPEC_TYPE* copy = nullptr;
  if (index + 2 < low->len_specl && !IsLinkedSlot(low, &low->specl[index + 2])) copy = &low->specl[index + 2];
  if (copy == nullptr) copy = NewSPECLElem(low);
  if (copy == nullptr) return true;
  *copy = *e;
  // The copy has taken over the bar's links, so it must be linked in properly before either is
  // moved. It also carries kPlaced, which keeps the main loop from placing it again.
  Insert2ndAfter1st(e, copy);
  MoveBefore(e, t1);
  MoveBefore(copy, t2);
  // Bit 8 tells the copy from the bar: the bar's flags 1 and 4 make 5, the copy's 13.
  copy->other |= 8;
  return true;
}

void Placement_XT_With_HATCH(SPEC_TYPE* e, SPEC_TYPE* first_crossing, low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  e->other |= 4;
  SPEC_TYPE* best = nullptr;
  const SPEC_TYPE* bestC = nullptr;
  bool seen = false;
  int pairs = 0;
  for (SPEC_TYPE* p = first_crossing; p != nullptr && p->mark == kMarkStickCross && p->next != nullptr;
       p = p->next->next) {
    // Picks the pair's member on the other ink. For a bar over 200..220, a first member at 300 is
    // taken itself, while one at 205 lies on the bar and its partner is used.
    SPEC_TYPE* c = p->ibeg > e->iend ? p : p->next;
    ++pairs;
    // The crossing points are kept only for up to two pairs. A third pair clears both fields, as
    // two fields cannot name three stems.
    if (pairs == 1) {
      e->ipoint0 = static_cast<int16_t>(MidOf(c));
    } else if (pairs == 2) {
      e->ipoint1 = static_cast<int16_t>(MidOf(c));
    } else {
      e->ipoint0 = e->ipoint1 = 0;
    }
    if (!PointInTrace(low, c->ibeg)) break;
    // Only elements of the stroke around the crossing are considered. `a` becomes the nearest that
    // begins at or before the crossing and `b` the nearest after it; on ties the later one in the
    // list wins.
    const long s = brk_left(y, c->ibeg, 0), en = brk_right(y, c->ibeg, low->ii - 1);
    SPEC_TYPE* a = nullptr;
    SPEC_TYPE* b = nullptr;
    for (SPEC_TYPE* w = head->next; w != nullptr; w = w->next) {
      if (IsBreakOrPointCode(w) || w->mark == IN_STROKE || w->mark == kMarkStickCross || w->mark == ANGLE)
        continue;
      if (w->ibeg > s && w->ibeg <= c->ibeg && (a == nullptr || c->ibeg - w->ibeg <= c->ibeg - a->ibeg))
        a = w;
      if (w->ibeg > c->ibeg && w->ibeg < en && (b == nullptr || w->ibeg - c->ibeg <= b->ibeg - c->ibeg))
        b = w;
    }
    if (a != nullptr || b != nullptr) seen = true;
    auto side = [](const SPEC_TYPE* w) { return w != nullptr && (w->code == 31 || w->code == 32); };
    // The bar should go before an upper element. An upper `a` wins, then an upper `b`; where only
    // lower elements are near, a list neighbour of one is used. Codes 31 and 32 can stand in, and
    // if both neighbours have them the smaller zone wins, with `b` on a tie.
    SPEC_TYPE* t = head;
    if (a != nullptr && IsUpperElem(a)) {
      t = a;
    } else if (a == nullptr || IsLowerElem(a)) {
      if (b != nullptr && IsUpperElem(b))
        t = b;
      else if (b == nullptr)
        t = a != nullptr && a->prev != nullptr ? a->prev : head;
      else if (IsLowerElem(b))
        t = b->next != nullptr ? b->next : (side(b) ? b : head);
      else
        t = side(b) ? b : head;
    } else if (side(a)) {
      if (b != nullptr && IsUpperElem(b))
        t = b;
      else if (b == nullptr || IsLowerElem(b))
        t = a;
      if (side(b)) t = CrossZone(a) < CrossZone(b) ? a : b;
    }
    // A crossing without a target ends the scan, and the best target so far is kept.
    if (t == nullptr || IsListHead(t)) break;
    if (best == nullptr) {
      best = t;
      bestC = c;
      continue;
    }
    const int hk = CrossZone(best), ht = CrossZone(t);
    const long me = MidOf(e);
    const bool closer = std::labs(long{x[MidOf(bestC)]} - x[me]) >= std::labs(long{x[MidOf(c)]} - x[me]);
    // A target in a zone below 3 replaces one in zone 4 or more at any distance. Within the same
    // band the crossing nearer to the bar's middle wins, the later on a tie. So zone 2 replaces 5,
    // but 5 does not replace 2.
    const bool higher = hk >= 4 && ht < 3;
    const bool alike = (hk >= 3 && hk <= 7 && ht >= 3 && ht <= 7) || (hk <= 3 && ht <= 3);
    if (higher || (alike && closer)) {
      best = t;
      bestC = c;
    }
  }
  Put_XT_ST(low, best != nullptr ? best : head, e, seen);
}

void Placement_XT_WO_HATCH_AND_ST(SPEC_TYPE* e, low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  if (!PointInTrace(low, MidOf(e))) return;
  const long m = MidOf(e);
  const unsigned field6 = RCGetH(low->rc, 6);
  const bool pairOfDots = (field6 & (2 | 8)) != 0;
  const bool point = e->code == _ST_;
  long xr = x[m];
  if (point) {
    SPEC_TYPE* second = e->next;
    if (pairOfDots && second != nullptr && second->code == _ST_ && (second->other & kPlaced) == 0 &&
        PointInTrace(low, MidOf(second))) {
      // Two neighbouring points are drawn together so that both look for their place near the same
      // x. With a writing step of 20, a distance of 8 shifts the first by -4 and the second by 4,
      // to a common middle. At 18 the shift is 4 again, and from 30 on it is 0.
      const long d = long{x[m]} - x[MidOf(second)];
      const long step = low->writing_step;
      const long ad = std::labs(d), sign = d < 0 ? -1 : 1;
      long sh = 0;
      if (ad <= step / 2)
        sh = -(d >> 1);
      else if (ad < step / 2 + step)
        sh = ad > step - (step + 2) / 4 ? sign * ((ad + 1) / 3 - step / 2) : -sign * (step / 2);
      e->ipoint1 = static_cast<int16_t>(e->ipoint1 + sh);
      // The second point's shift is stored here and used when its own turn comes; by then the
      // first is marked placed and does not pair with it again.
      second->ipoint1 = static_cast<int16_t>(-sh);
    }
    xr = pairOfDots ? x[m] + e->ipoint1 : x[m];
    xr = Slanted(low, xr, y[m]);
  }
  long gb = 0, ge = 32767;
  const bool limited = RCGetH(low->rc, 4) == 1;
  if (limited) GetStrokeWhichBelongsToRestricted(e, low, &gb, &ge);
  // Counting to two is enough: with fewer, `e` is alone in the list and only the punctuation test
  // makes sense.
  int following = 0;
  for (SPEC_TYPE* w = head->next; w != nullptr && following < 2; w = w->next)
    ++following;
  if (following < 2) {
    punctuation(low, head, e);
    return;
  }
  SPEC_TYPE* best = head;
  long bestCost = kNoCost;
  bool found = false;
  const uint8_t ze = CrossZone(e);
  for (SPEC_TYPE* w = head->next; w != nullptr && w->next != nullptr; w = w->next) {
    if (w == e || IsBreakOrPointCode(w) || w->mark == kMarkStickCross) continue;
    const int h = CrossZone(w);
    // An element right before a break is refused when it lies low, from zone 6 on for a bar and
    // from zone 5 on for a point.
    const bool closes = IsBreakSpecl(w->next);
    if (closes && (h > 5 || (h == 5 && point))) continue;
    if (limited && (w->ibeg < gb || w->ibeg > ge)) continue;
    // For this flagged _IU_ the distance is measured at the following element, while the target
    // remains `w`.
    SPEC_TYPE* wp = (w->code == _IU_ && (w->other & 32) != 0 && w->next != nullptr) ? w->next : w;
    if (!PointInTrace(low, MidOf(wp))) continue;
    long xw = x[MidOf(wp)];
    if (point) xw = Slanted(low, xw, y[MidOf(wp)]);
    const uint8_t c = w->code;
    bool eligible = false;
    SPEC_TYPE* named = w;
    const bool above = y[m] < y[MidOf(wp)];
    if (!point) {
      eligible = (h < 7 && HasCode(w, {2, 3, 4, 9, 10, 29, 31, 33})) ||
                 (c >= 21 && c <= 24 && (field6 & 0x0E) != 0) || ((c == 21 || c == 32) && h < ze);
    } else if (above) {
      eligible =
          (HasCode(w, {2, 3, 4, 9, 10, 21, 22, 29, 33}) || ((c == 23 || c == 24) && (field6 & 0x0E) != 0)) &&
          h <= 9;
    } else {
      // A point level with the element or below it may only go before something to its right that
      // starts high enough.
      const bool upStart = c == _IU_ && (w->mark == BEG || w->mark == CROSS) && CrossDirection(w) == kForward;
      eligible = h <= 5 && w != head->next && xw > xr && (c == _GU_ || upStart);
      // If the point already stands right before the predecessor of `w`, that predecessor becomes
      // the target, and MoveBefore then leaves the point in place.
      if (eligible && w->prev != nullptr && HasCode(w->prev, {7, 11}) && e->next == w->prev) named = w->prev;
    }
    // With one of these flag bits set, only elements that end before `e` begins are candidates, so
    // the element must have been written earlier.
    if (eligible && !(field6 != 1 && (field6 & 0x0E) != 0 && !(w->iend < e->ibeg))) {
      long cost = 2 * std::labs(xw - xr);
      // For a wide bar the height counts as well: the gap by which the element's top lies under
      // the bar's bottom is added. An x distance of 12 and a gap of 10 cost 24 + 10 = 34.
      if (!point && std::labs(long{x[e->ibeg]} - x[e->iend]) >= 81) {
        int16_t wTop = 0, wBottom = 0, eTop = 0, eBottom = 0;
        yMinMax(w->ibeg, w->iend, y, &wTop, &wBottom);
        yMinMax(e->ibeg, e->iend, y, &eTop, &eBottom);
        cost += std::max<long>(0, long{wTop} - eBottom);
      }
      // Equal costs go to the later element in the list.
      if (cost <= bestCost) {
        best = named;
        bestCost = cost;
        found = true;
      }
    }
    if (point && !above && IsUpperElem(w)) {
      // The stick test: a stem below the point that lies to its right ends the scan.
      SPEC_TYPE* s1 = nullptr;
      SPEC_TYPE* s2 = nullptr;
      SPEC_TYPE* after = w->next;
      SPEC_TYPE* before = w->prev;
      if (after != nullptr && IsLowerElem(after) && CrossZone(after) > 6) {
        s1 = w;
        s2 = after;
      } else if (before != nullptr && !IsListHead(before) && IsLowerElem(before) && CrossZone(before) >= 7) {
        s1 = before;
        s2 = w;
      }
      if (s1 != nullptr) {
        long a = MidOf(s1), b = MidOf(s2);
        if (a > b) std::swap(a, b);
        if (PointInTrace(low, a) && PointInTrace(low, b)) {
          long k = a;
          for (long i = a; i <= b; ++i)
            if (y[i] != kPenUp && std::labs(long{y[i]} - y[m]) < std::labs(long{y[k]} - y[m])) k = i;
          // The stem is measured at its point nearest in height to the pen point. A stem level in
          // x or to the right keeps the best target found so far; one to the left discards it, so
          // the search starts afresh behind that stem.
          if (x[k] >= x[m]) break;
          best = head;
          bestCost = kNoCost;
        }
      }
    }
  }
  Put_XT_ST(low, best, e, found);
}

int placement_XT_ST(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  // For the walks the head stands as an element of zone 6 far to the right.
  head->attr = 6;
  // This value and the head's zone are temporary and must be put back before the return.
  low->x[0] = 32767;
  const bool limited = RCGetH(low->rc, 4) == 1;
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    if (!IsDelayedElement(e) || (e->other & kPlaced) != 0) continue;
    if (e->code == _ST_) {
      // Stale flags, kPlaced among them, are dropped: only bit 2 survives, or bit 64 when 2 is not
      // set. The shift in `ipoint1` starts from 0 because the pair step adds to it.
      e->other = (e->other & 2) != 0 ? 2 : static_cast<uint8_t>(e->other & 64);
      e->ipoint1 = 0;
      continue;
    }
    if (limited) {
      long gb = 0, ge = 0;
      GetStrokeWhichBelongsToRestricted(e, low, &gb, &ge);
      PrunePairs(e, [&](const SPEC_TYPE* first, const SPEC_TYPE* second) {
        // In this mode a bar keeps only crossings whose second member lies in its preceding stroke
        // and whose first does not begin after the bar.
        return first->ibeg > e->iend || second->ibeg < gb || second->iend > ge;
      });
    }
    if ((e->other & 2) != 0) {
      e->other = 2;
      PrunePairs(e, [&](const SPEC_TYPE* first, const SPEC_TYPE*) { return first->ibeg > e->iend; });
    } else {
      e->other = 0;
    }
    e->ipoint0 = e->ipoint1 = 0;
  }
  // Each delayed element once, in list order as it stands; a move never brings one back.
  for (int guard = 0; guard < kSpeclMax; ++guard) {
    SPEC_TYPE* e = head->next;
    while (e != nullptr && !(IsDelayedElement(e) && (e->other & kPlaced) == 0))
      e = e->next;
    if (e == nullptr) break;
    // Set before any rule runs, since DoubleXT copies the flags and the search restarts from the
    // head after each move.
    e->other |= kPlaced;
    // The rules go from the surest knowledge to the weakest: the bar's own stroke, two known
    // stems, recorded crossings, quotes, and at last the nearest element in x.
    if (IsBar(e) && (e->other & 2) != 0) {
      Placement_XT_CUTTED(e, low);
    } else if (IsBar(e) && DoubleXT(e, low)) {
      continue;
    } else if (IsBar(e) && e->next != nullptr && e->next->mark == kMarkStickCross) {
      Placement_XT_With_HATCH(e, e->next, low);
    } else if (!FindQuotes(e, low)) {
      Placement_XT_WO_HATCH_AND_ST(e, low);
    }
  }
  head->attr = 0;
  low->x[0] = 0;
  return 0;
}

int placement_X(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  const int16_t* x = low->x;
  SPEC_TYPE* last = head;
  while (last->next != nullptr)
    last = last->next;
  SPEC_TYPE* e = FindMarkLeft(last, END);
  if (e == nullptr || IsListHead(e)) return 0;
  SPEC_TYPE* s = e->prev;
  // Only a last stroke made of just a BEG and an END element qualifies, which begins above zone 8
  // and ends in zone 7 or lower.
  if (s == nullptr || IsListHead(s) || s->mark != BEG || CrossZone(s) >= 8) return 0;
  const uint8_t sd = CrossDirection(s), ed = CrossDirection(e);
  if (!(s->code == _IU_ || (s->code == kCodeTipUpBackward && sd == kBackward) ||
        (s->code == kCodeTipUpForward && sd == kForward)))
    return 0;
  if (!((e->code == kCodeTipDownBackward && ed == kBackward) ||
        (e->code == kCodeTipDownForward && ed == kForward) || e->code == _ID_) ||
      CrossZone(e) < 7)
    return 0;
  SPEC_TYPE* p = s->prev;
  while (p != nullptr && !IsListHead(p) && (IsBreakOrPointCode(p) || p->mark == kMarkStickCross))
    p = p->prev;
  if (p == nullptr || IsListHead(p) || !PointInTrace(low, s->ibeg) || !PointInTrace(low, e->iend)) return 0;
  long right = -32768;
  for (long i = 1; i <= p->iend && i < low->ii; ++i)
    if (low->y[i] != kPenUp) right = std::max<long>(right, x[i]);
  // The beginning, end and middle of the stroke must all lie more than 50 left of the rightmost
  // earlier ink: with 400 the limit is 350 and x may be at most 349. So the pen went back over
  // what was written.
  const long limit = right - 50;
  if (!(x[s->ibeg] < limit && x[e->iend] < limit && x[(s->ibeg + e->iend) / 2] < limit)) return 0;
  SPEC_TYPE* crossing = nullptr;
  if (!find_CROSS(low, s->ibeg, e->iend, &crossing) || crossing->next == nullptr) return 0;
  const long c = crossing->next->iend;
  const long lo = p->prev != nullptr ? p->prev->ibeg : 0;
  // A crossing with the ink just before the stroke needs no move, as the stroke already follows it
  // in the list.
  if (c >= lo && c <= p->iend) return 0;
  SPEC_TYPE* target = nullptr;
  for (SPEC_TYPE* w = p; w != nullptr && !IsListHead(w); w = w->prev) {
    if (w->code != _UD_ || CrossZone(w) <= 6 || CrossDirection(w) != kBackward) continue;
    // Among the backward _UD_ elements in low zones, the one beginning nearest to the crossing is
    // taken; on a tie the one later in the list stays.
    if (target == nullptr || std::labs(w->ibeg - c) < std::labs(target->ibeg - c)) target = w;
  }
  if (target == nullptr) return 0;
  SPEC_TYPE* gap = p->next;
  if (gap == nullptr || gap == s) return 0;
  // The slot is obtained before anything is moved, so a full list leaves the order untouched.
  SPEC_TYPE* drop = NewSPECLElem(low);
  if (drop == nullptr) return 0;
  gap->code = 19;
  // Each move hangs on the one before, giving target, gap, `s`, `e` and then the new element,
  // which separates the moved stroke from what followed the target.
  Move2ndAfter1st(target, gap);
  Move2ndAfter1st(gap, s);
  Move2ndAfter1st(s, e);
  drop->mark = kMarkDrop;
  drop->code = 20;
  drop->attr = 7;
  drop->other = 1;
  drop->ibeg = drop->iend = e->iend;
  drop->ipoint0 = drop->ipoint1 = UNDEF;
  Insert2ndAfter1st(e, drop);
  return 0;
}
