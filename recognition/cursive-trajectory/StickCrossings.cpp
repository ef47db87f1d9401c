// Stick crossings and loop interiors. A stick-crossing pair (S, the later passage, then N = S->next)
// gets a shape code from the extrema between its passages, or leaves the list; every surviving pair,
// stick or loop, becomes one element spanning both passages.
#include "recognition/cursive-trajectory/StickCrossings.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr uint8_t kCodeStickEndUp = 24;
constexpr uint8_t kCodeStickEndDown = 25;
// Elements found inside a loop are recoded to these two values by CheckInsideCrossing, which sets
// them apart from the wide-up and _UD_ extrema they were before.
constexpr uint8_t kCodeKeptUp = 33;
constexpr uint8_t kCodeKeptDown = 34;
constexpr uint8_t kCodeSlash = 39;
// Compared with squared distances, so no root is needed: two points 28 units apart (784) count as
// near, 29 units apart (841) do not.
constexpr long kNearSquared = 800;

uint8_t Opposite(uint8_t dir) {
  return dir == kForward ? kBackward : kForward;
}

// FinishStick uses this to pass over members of crossings while it deletes interior elements;
// deleting one of them would leave its partner alone in the list.
bool IsCrossingMark(uint8_t mark) {
  return mark == CLASH || mark == CROSS || mark == kMarkStickCross;
}

// The counts of a stick's interior.
struct StickCounts {
  // Upper extrema (YMIN) go to ua when their code is _IU_ and to uo otherwise; lower ones (YMAX)
  // go to da when their code is _ID_ and to dn otherwise.
  int ua = 0, uo = 0, da = 0, dn = 0;
  // The interior is walked backward and each hit overwrites the pointer, so with several extrema
  // of a kind this ends as the one standing earliest in the list.
  SPEC_TYPE* up = nullptr;
  SPEC_TYPE* down = nullptr;
  int total() const { return ua + uo + da + dn; }
};

// 100 x the cosine of the way from point i to point j against the slant.
long SlantCos(const low_type* low, long i, long j) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  // The reference direction is the vector (100, slope) laid at point i. Callers compare the
  // absolute value, so the sense of travel along that direction does not matter.
  return cos_pointvect(x[i], y[i], x[j], y[j], x[i], y[i], long{x[i]} + 100, long{y[i]} + low->slope);
}

// Removes the pair s, n and returns the element after it.
SPEC_TYPE* RemovePair(SPEC_TYPE* s) {
  return cross_little(s);
}

// The code of a stick crossing by the rules in order; 0 removes the pair.
uint8_t DecideStick(low_type* low, SPEC_TYPE* s, SPEC_TYPE* n, const StickCounts& k) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  SPEC_TYPE* u = k.up;
  SPEC_TYPE* d = k.down;
  // The direction is taken over the first third of the earlier passage. For n from 40 to 69 that
  // is 40 + 30 / 3 = 50, so the way from point 40 to point 50 is measured.
  const long third = n->ibeg + (n->iend - n->ibeg + 1) / 3;
  const long c = SlantCos(low, n->ibeg, third);
  const long c2 = SlantCos(low, n->ibeg, n->iend);
  const uint8_t zoneStart = static_cast<uint8_t>(ZoneAtY(low, y[s->ibeg]));
  // With no extremum between the passages, the horizontal run of the later passage picks the side.
  // Equal x gives the left code here, whereas the similar test near the end of this function gives
  // the right code on a tie.
  if (k.total() == 0) {
    if (IsDUR(s, nullptr, nullptr, low)) return s->code;
    s->attr = zoneStart;
    return x[s->iend] < x[s->ibeg] ? kCodeSmallLoopRight : kCodeSmallLoopLeft;
  }
  if (k.ua + k.uo == 0) {
    // One of the two counts must be exactly 1, not their sum: da = 2 with dn = 1 goes on, while da
    // = 2 with dn = 0 removes the pair.
    if (k.da != 1 && k.dn != 1) return 0;
    if (IsDUR(s, nullptr, d, low)) return s->code;
    // A value below 70 means the first third leaves the reference direction by more than about 45
    // degrees, so the crossing is read as an arc, and its attribute carries the direction of the
    // lower extremum beside the zone.
    if (std::labs(c) < 70) {
      s->attr = static_cast<uint8_t>(CrossDirection(d) | zoneStart);
      return _ID_;
    }
    s->attr = zoneStart;
    return x[s->ibeg] <= x[n->ibeg] ? _DDL_ : kCodeStickEndDown;
  }
  if (k.da + k.dn == 0) {
    if (k.ua != 1 && k.uo != 1) return 0;
    if (is_DDL(s, u, low)) return s->code;
    const long e = extremum(YMIN, u->ibeg, u->iend, y);
    // The limit depends on the zone of the upper extremum: above zone 4 the way must turn off the
    // reference direction more clearly (below 75, about 41 degrees) than elsewhere (below 85,
    // about 32 degrees) to be called an arc.
    const long limit = CrossZone(u) > 4 ? 75 : 85;
    if (std::labs(c) < limit) {
      s->attr = static_cast<uint8_t>(CrossDirection(u) | zoneStart);
      return _IU_;
    }
    s->attr = zoneStart;
    if (k.uo == 1 && s->iend < u->iend) return kCodeStickEndUp;
    return x[n->ibeg] <= x[e] ? _DUR_ : kCodeStickEndUp;
  }
  if (k.uo == 1 && k.dn == 1) {
    // The wider of the two extrema selects which test is tried. With equal widths neither runs and
    // the pair is removed.
    const long wu = std::labs(long{x[u->ibeg]} - x[u->iend]);
    const long wd = std::labs(long{x[d->ibeg]} - x[d->iend]);
    if (wu > wd && IsDUR(s, u, d, low)) return s->code;
    if (wd > wu && is_DDL(s, u, low)) return s->code;
    return 0;
  }
  if (k.ua == 1 && k.da == 1 && k.uo == 0 && k.dn == 0) {
    if (IsDUR(s, u, d, low)) return s->code;
    // The pair is about to be removed, but its two arcs stay in the list, so they are given
    // opposite directions here before the 0 is returned.
    SetDirectionOf(u, kForward);
    SetDirectionOf(d, kBackward);
    return 0;
  }
  if ((k.uo == 1 && k.da == 1) || (k.uo == 2 && k.da + k.dn == 1) ||
      (k.ua == 1 && k.uo >= 2 && k.da == 1 && k.dn == 0)) {
    if (IsDUR(s, u, d, low)) return s->code;
    if (CrossDirection(u) == kForward) return 0;
    // The midpoints of the two extrema must differ by at least 61 units in height for the arc
    // reading below; anything flatter becomes a stick end.
    if (std::labs(long{y[MidOf(u)]} - y[MidOf(d)]) < 61) {
      s->attr = static_cast<uint8_t>(ZoneAtY(low, y[u->ipoint0]));
      return kCodeStickEndUp;
    }
    s->attr = static_cast<uint8_t>(CrossDirection(d) | ZoneAtY(low, y[d->ipoint0]));
    SPEC_TYPE* after = n->next;
    // The upper extremum is recoded as _IU_ when the element behind the pair is a wide-up of the
    // same direction. FinishStick keeps either code inside an _ID_ stick, so the recoded element
    // survives the cleaning.
    if (after != nullptr && after->code == kCodeWideUp && CrossDirection(after) == CrossDirection(u))
      u->code = _IU_;
    return _ID_;
  }
  if (k.ua == 1 && k.dn == 1) {
    if (is_DDL(s, u, low)) return s->code;
    if (std::labs(c2) > 70) {
      s->attr = CrossZone(u);
      return x[s->iend] <= x[s->ibeg] ? kCodeSmallLoopRight : kCodeSmallLoopLeft;
    }
    return 0;
  }
  return 0;
}

// Cleans the interior of a decided stick, merges the pair and tidies its neighbours.
void FinishStick(low_type* low, SPEC_TYPE* s, SPEC_TYPE* n, const StickCounts& k) {
  SPEC_TYPE* head = &low->specl[0];
  SPEC_TYPE* w = s->prev;
  // The walk covers elements that begin at or after the earlier passage and stops at the head or
  // at a BEG. It leaves w on the element just before the interior, which the code-specific steps
  // below examine.
  while (w != nullptr && w != head && w->ibeg >= n->ibeg && w->mark != BEG) {
    SPEC_TYPE* before = w->prev;
    if (!IsCrossingMark(w->mark)) {
      bool keep = false;
      // An _ID_ stick keeps upper extrema and an _IU_ stick keeps lower ones, the kinds opposite
      // to the shape itself. With any other code the interior loses everything but its crossing
      // members.
      if (s->code == _ID_)
        keep = w->code == kCodeWideUp || w->code == _IU_;
      else if (s->code == _IU_)
        keep = w->code == _ID_ || w->code == _UD_;
      if (!keep) DelFromSPECLList(w);
    }
    w = before;
  }
  if (s->code == _DDL_) {
    // An _UD_ ending up to two points before the earlier passage still counts as touching it: with
    // n starting at 40, an end at 38 or later is removed.
    if (w != nullptr && w != head && w->code == _UD_ && w->iend >= n->ibeg - 2) DelFromSPECLList(w);
  } else if (s->code == _DUR_) {
    if (w != nullptr && w != head && w->code == kCodeWideUp && w->iend >= n->ibeg) {
      SPEC_TYPE* start = w->prev;
      DelFromSPECLList(w);
      if (start != nullptr && start != head && start->mark == BEG && start->code == _ID_ &&
          start->iend >= n->ibeg)
        DelFromSPECLList(start);
    }
    // This must come before n is unlinked, because Restore_AN inserts the angle behind the element
    // that follows s. Once n is gone, the angle stands directly after s.
    Restore_AN(low, s, 5);
  } else if (s->code == _IU_) {
    Restore_AN(low, s, 5);
  }
  // The start of the later passage is saved here because ibeg soon takes that of the earlier one.
  // With s at 80..95 and n at 40..55, the merged element is 40..95 with ipoint0 80, and for _DUR_,
  // _DDL_ or the stick-end-up code ipoint1 is 55.
  s->ipoint0 = s->ibeg;
  // A lone interior arc of the same kind supplies its own point instead. The cleaning above may
  // have unlinked that arc, but its slot is still in the array, so the pointer remains usable.
  if (s->code == _IU_ && k.ua == 1 && k.total() == 1) s->ipoint0 = k.up->ipoint0;
  if (s->code == _ID_ && k.da == 1 && k.total() == 1) s->ipoint0 = k.down->ipoint0;
  if (s->code == _DUR_ || s->code == kCodeStickEndUp || s->code == _DDL_) s->ipoint1 = n->iend;
  s->ibeg = n->ibeg;
  DelFromSPECLList(n);
  SPEC_TYPE* after = s->next;
  if (s->code == _DDL_) {
    // A closing arc that lies wholly within the merged span adds nothing and is dropped. The test
    // relies on s->ibeg already being the start of the earlier passage.
    if (after != nullptr && after->mark == END && (after->code == _IU_ || after->code == _ID_) &&
        after->ibeg >= s->ibeg && after->iend <= s->iend)
      DelFromSPECLList(after);
  } else if (s->code == _DUR_) {
    if (after != nullptr && after->code == kCodeWideUp && RangesOverlap(after, s)) DelFromSPECLList(after);
  } else if (s->code == _IU_ || s->code == _ID_) {
    check_IU_ID_in_crossing(&s, low->x, low->y);
  }
}

// Marks an element that explains a dropped stick crossing.
void Explain(SPEC_TYPE* e) {
  if (e != nullptr) e->other |= 2;
}

// Whether the element w reaches past the loop e and is to be moved after it.
bool IsOutsideOfCrossing(low_type* low, SPEC_TYPE* e, SPEC_TYPE* n, SPEC_TYPE* w) {
  const uint8_t c = e->code;
  long limit;
  switch (c) {
    case _IU_:
    case _GU_:
    case kCodeLowerLoop:
    case _ID_:
      limit = e->ibeg;
      break;
    case _O_:
      limit = CrossDirection(e) == kBackward ? e->ibeg : e->iend;
      break;
    case kCodeSmallLoopDown:
      limit = w->code == kCodeWideUp ? e->ibeg : e->iend;
      break;
    case kCodeSmallLoopUp:
      limit = w->code == _UD_ ? e->ibeg : e->iend;
      break;
    default:
      limit = e->iend;
      break;
  }
  // A slash is moved out of these loops however far it reaches, so this test has to precede the
  // comparison with the limit.
  if (w->code == kCodeSlash &&
      (c == kCodeSmallLoopLeft || c == kCodeSmallLoopUp || (c == _GU_ && CrossDirection(e) == kBackward)))
    return true;
  if (w->iend < limit) return false;
  const bool extremumLike = w->mark == YMIN || w->mark == YMAX || w->mark == IN_STROKE || w->mark == CROSS;
  switch (c) {
    case _IU_:
    case _GU_:
    case kCodeLowerLoop:
    case _ID_:
    case kCodeSmallLoopUp:
    case kCodeSmallLoopDown:
    case kCodeSmallLoopLeft:
    case kCodeSmallLoopRight:
      return extremumLike;
    // For this code a lower extremum stays inside. An upper one moves out when nothing follows the
    // pair, or when a lower element with a midpoint height above 7 follows it.
    case _O_: {
      if (w->mark == IN_STROKE || w->mark == CROSS) return true;
      if (w->mark != YMIN) return false;
      SPEC_TYPE* after = n->next;
      return after == nullptr ||
             ((after->code == _ID_ || after->code == _UD_) && MidPointHeight(after, low) > 7);
    }
    default:
      return false;
  }
}

// Recognises an angle lying between the two passages of a forward loop, touching neither, where
// the upper point comes before the lower one and a right gulf is found between them. A true result
// keeps the angle from CheckInsideCrossing, which drops angles in these loops.
bool IsInnerAngle(low_type* low, SPEC_TYPE* n, SPEC_TYPE* e, SPEC_TYPE* w) {
  if (w->code != _AN_ || (w->other >> 4) != 4) return false;
  if ((e->code != _GU_ && e->code != _O_) || CrossDirection(e) != kForward) return false;
  if (RangesOverlap(w, e) || RangesOverlap(w, n)) return false;
  if (n->iend > e->ibeg) return false;
  const long i1 = iyMin(n->iend, e->ibeg, low->y);
  const long i2 = iyMax(n->iend, e->ibeg, low->y);
  if (i1 < 0 || i2 < 0 || i1 >= i2) return false;
  long gulf = 0;
  if (!IsRightGulfLikeIn3(low->x, low->y, i1, i2, &gulf)) return false;
  w->other |= 72;
  return true;
}

// Keeps, drops or leaves an element inside the loop e.
void CheckInsideCrossing(SPEC_TYPE* e, SPEC_TYPE* w, short* count) {
  const uint8_t c = e->code;
  const uint8_t code = w->code;
  const uint8_t dir = CrossDirection(e);
  auto keep = [&] { w->other |= 64; };
  auto drop = [&] { DelFromSPECLList(w); };
  if (c == _DUR_ || c == _DDL_ || c == kCodeSmallLoopLeft || c == kCodeSmallLoopRight) {
    drop();
    return;
  }
  if (c == _ID_ || c == kCodeSmallLoopDown || (c == kCodeLowerLoop && dir == kForward)) {
    (code == kCodeWideUp || code == _IU_ || code == kCodeKeptUp) ? keep() : drop();
    return;
  }
  if (c == _IU_ || (c == _GU_ && dir == kBackward) || c == kCodeSmallLoopUp) {
    (code == _ID_ || code == _UD_ || code == kCodeKeptDown) ? keep() : drop();
    return;
  }
  const bool special = code == _ID_ || code == _AN_ || code == 17 || code == 40 || code == 41;
  if (!special) {
    // Up to two extrema per loop are recoded as kept: they must be clear of the later passage and
    // run in the loop's direction. Further ones are still kept, but with their old code.
    if ((code == kCodeWideUp || code == _UD_) && *count <= 1 && !RangesOverlap(w, e) &&
        CrossDirection(w) == dir) {
      ++*count;
      w->code = code == kCodeWideUp ? kCodeKeptUp : kCodeKeptDown;
    }
    keep();
    return;
  }
  if (c == _GU_) {
    code == _ID_ ? keep() : drop();
    return;
  }
  if (c == _O_ && code == _ID_) {
    if (!RangesOverlap(w, e->next)) drop();
    return;
  }
  drop();
}

bool IsAngleOverlapping(const SPEC_TYPE* a, const SPEC_TYPE* e) {
  return a != nullptr && a->code == _AN_ && RangesOverlap(a, e);
}

}  // namespace

// The follower is read before unlinking so that callers can resume their walk from the result,
// which is null when the pair ended the list.
SPEC_TYPE* cross_little(SPEC_TYPE* e) {
  SPEC_TYPE* second = e->next;
  SPEC_TYPE* after = second != nullptr ? second->next : nullptr;
  DelCrossingFromSPECLList(e);
  return after;
}

bool Restore_AN(low_type* low, SPEC_TYPE* e, uint8_t mask) {
  SPEC_TYPE* n = e->next;
  if (n == nullptr) return false;
  // The array is searched by slot because an angle that was taken out can no longer be reached
  // through the links. IsLinkedSlot then rules out one that is still in the list, which would
  // otherwise be linked twice.
  for (int16_t s = 1; s < low->len_specl; ++s) {
    SPEC_TYPE* a = &low->specl[s];
    if (a->mark != ANGLE || (a->other & mask) != mask || (a->other >> 4) != 4 || !RangesOverlap(a, e))
      continue;
    if (IsLinkedSlot(low, a) || a == e || a == n) continue;
    a->code = _AN_;
    a->attr =
        static_cast<uint8_t>(a->ipoint0 >= 0 && a->ipoint0 < low->ii ? ZoneAtY(low, low->y[a->ipoint0]) : 0);
    // Both masks in use here, 3 and 5, contain bit 1, so the toggle clears it and the same angle
    // will not match a second search with either mask.
    a->other ^= 1;
    if (e->code != 0) a->other |= 64;
    Insert2ndAfter1st(n, a);
    return true;
  }
  return false;
}

bool EndIUIDNearStick(SPEC_TYPE* b, SPEC_TYPE* n, const int16_t* x, const int16_t* y) {
  if (b == nullptr || n == nullptr || n->mark != CROSS) return false;
  SPEC_TYPE* s = n->prev;
  if (s == nullptr || s->prev == nullptr) return false;
  // The arc must begin no earlier than the earlier passage, and its middle must lie before the end
  // of the later one.
  if (b->ibeg < n->ibeg || (b->ibeg + b->iend) / 2 >= s->iend) return false;
  // The later passage must be flat: over a width of 40 units a height change of 19 passes and 20
  // does not.
  if (!(std::labs(long{y[s->iend]} - y[s->ibeg]) < std::labs(long{x[s->iend]} - x[s->ibeg]) / 2))
    return false;
  SPEC_TYPE* w = s->prev;
  auto passed = [&](const SPEC_TYPE* v) {
    return v->mark == CLASH || v->mark == CROSS || v->mark == kMarkStickCross ||
           ((v->code == _AN_ || v->code == 17) && std::labs(long{y[v->iend]} - y[n->ibeg]) <= 10);
  };
  while (w != nullptr && w->prev != nullptr && (passed(w) || w->ibeg >= n->ibeg))
    w = w->prev;
  if (w == nullptr || w->prev == nullptr) return false;
  // When the element found still overlaps the earlier passage, one that ends by its start is
  // sought further back. If that search reaches the head, the first find is kept.
  if (w->iend > n->ibeg) {
    SPEC_TYPE* w2 = w->prev;
    while (w2 != nullptr && w2->prev != nullptr && w2->iend > n->ibeg)
      w2 = w2->prev;
    if (w2 != nullptr && w2->prev != nullptr) w = w2;
  }
  // m lies halfway between the start of n and the middle of w: with n starting at 40 and w at
  // 20..30, (40 + 25) / 2 gives 32. The bulge of the trace from m to the start of s then shows the
  // side.
  const long m = (n->ibeg + (w->ibeg + w->iend) / 2) / 2;
  if (m >= s->ibeg) return false;
  const long f = iMostFarFromChord(x, y, m, s->ibeg);
  if (f < 0) return false;
  const long xs = x[s->ibeg];
  // If the farthest point has the same x as the start of s, it tells no side, so a point halfway
  // back towards m is used.
  const long xf = x[f] == xs ? x[(m + f) / 2] : x[f];
  // y grows downward, so the first branch is for a trace that rises from m to the stick, the
  // second for one that falls or stays level.
  if (y[m] > y[s->ibeg])
    s->code = xf < xs ? _DUR_ : kCodeStickEndUp;
  else
    s->code = xf < xs ? kCodeStickEndDown : _DDL_;
  return true;
}

// Neighbours are taken beyond any CLASH elements, and nothing changes when one is missing or the
// left one is the head. A pen lift beside the element makes it a stroke start or end if the
// neighbour is no extremum or arc; otherwise its direction is set opposite to the neighbour's.
void check_IU_ID_in_crossing(SPEC_TYPE** pe, const int16_t* x, const int16_t* y) {
  SPEC_TYPE* e = *pe;
  SPEC_TYPE* nx = e->next;
  while (nx != nullptr && nx->mark == CLASH)
    nx = nx->next;
  SPEC_TYPE* pv = e->prev;
  while (pv != nullptr && pv->mark == CLASH)
    pv = pv->prev;
  if (nx == nullptr || pv == nullptr || pv->prev == nullptr) return;
  auto weak = [](const SPEC_TYPE* v) {
    return v->code != kCodeWideUp && v->code != _UD_ && v->code != kCodeKeptUp && v->code != kCodeKeptDown;
  };
  if (e->ibeg > 0 && y[e->ibeg - 1] == kPenUp) {
    if (weak(nx) && (nx->mark == END || (nx->code != _IU_ && nx->code != _ID_))) {
      e->mark = BEG;
      e->other |= 1;
    } else {
      SetDirectionOf(e, Opposite(CrossDirection(nx)));
    }
  }
  if (y[e->iend + 1] != kPenUp) {
    // Without a lift behind it, the direction follows from the horizontal run, with the two shapes
    // mirrored: going from x 10 to x 30, an _IU_ is forward and an _ID_ backward. A nonzero flag
    // byte, such as that of an element just made a BEG, skips this.
    if (e->other == 0)
      SetDirectionOf(e, ((x[e->ibeg] < x[e->iend]) != (e->code != _IU_)) ? kForward : kBackward);
  } else if (weak(pv) && (pv->mark == BEG || (pv->code != _IU_ && pv->code != _ID_))) {
    e->mark = END;
    e->other |= 1;
  } else {
    SetDirectionOf(e, Opposite(CrossDirection(pv)));
  }
}

// For every CROSS pair, the stroke's end is tried first, then the extrema between the passages are
// counted and DecideStick picks the code. A code of 0 removes the pair; any other goes to
// FinishStick, which merges it.
int analize_sticks(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  SPEC_TYPE* s = head->next;
  while (s != nullptr) {
    SPEC_TYPE* n = s->next;
    if (s->mark != CROSS || n == nullptr || n->mark != CROSS) {
      s = s->next;
      continue;
    }
    StickCounts k;
    bool decided = false;
    SPEC_TYPE* b = FindMarkRight(s, END);
    if (b != nullptr) {
      if ((b->code == _IU_ || b->code == _ID_) && EndIUIDNearStick(b, n, x, y)) {
        // EndIUIDNearStick has set only the code, so the zone is added here. The counts stay zero
        // on this path, and FinishStick therefore takes no point from an interior arc.
        s->attr = static_cast<uint8_t>(ZoneAtY(low, y[s->ibeg]));
        decided = true;
      } else if (b->iend == s->iend && DistanceSquare(s->ibeg, b->iend, x, y) < kNearSquared) {
        // The stroke ends where the later passage ends, and that passage is short, so the end
        // element explains the crossing and the pair goes.
        b->other |= 2;
        s = RemovePair(s);
        continue;
      }
    }
    bool removedHere = false;
    if (!decided) {
      for (SPEC_TYPE* w = s->prev; w != nullptr && w != head && w->ibeg >= n->ibeg;) {
        if (w->mark == YMIN) {
          (w->code == _IU_ ? k.ua : k.uo)++;
          k.up = w;
        } else if (w->mark == YMAX) {
          (w->code == _ID_ ? k.da : k.dn)++;
          k.down = w;
        } else if (w->mark == BEG) {
          // The stroke begins with the earlier passage, and that passage spans less than about 28
          // units. The crossing is then put down to the stroke's start, and the extremum or
          // starting arc that explains it is flagged before removal.
          if (w->ibeg == n->ibeg && DistanceSquare(n->iend, n->ibeg, x, y) < kNearSquared) {
            if (k.da == 1 || k.dn == 1) Explain(k.down);
            if (k.ua == 1 || k.uo == 1) Explain(k.up);
            if (k.total() == 0 && (w->code == _IU_ || w->code == _ID_)) Explain(w);
            removedHere = true;
          }
          break;
        }
        w = w->prev;
        if (w != nullptr && w != head && w->mark == CLASH) w = w->prev;
      }
      if (removedHere) {
        s = RemovePair(s);
        continue;
      }
      s->code = DecideStick(low, s, n, k);
    }
    if (s->code == 0) {
      s = RemovePair(s);
      continue;
    }
    FinishStick(low, s, n, k);
    s = s->next;
  }
  return 0;
}

// Each CLASH pair ends in one of two ways: without a code it is removed, with one its interior is
// sorted and the pair becomes a single element. Pairs are handled in list order, so an earlier
// loop met inside a later one is already merged.
int del_inside_circles(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  const int16_t* x = low->x;
  SPEC_TYPE* e = head->next;
  while (e != nullptr) {
    SPEC_TYPE* n = e->next;
    if (e->mark != CLASH) {
      e = e->next;
      continue;
    }
    if (n == nullptr || n->mark != CLASH) {
      // A crossing element left without its partner is no crossing.
      SPEC_TYPE* after = e->next;
      DelFromSPECLList(e);
      e = after;
      continue;
    }
    if (e->code == 0) {
      SPEC_TYPE* start = FindMarkLeft(e->prev, BEG);
      if (start != nullptr) {
        SPEC_TYPE* v = start->prev;
        while (v != nullptr && v != head &&
               (v->code == _XT_ || v->code == _ST_ || v->mark == kMarkStickCross))
          v = v->prev;
        if (v != nullptr && v != head && (v->code == 1 || v->code == 18 || v->code == 19) &&
            v->ibeg >= n->ibeg) {
          if (v->code == 18) v->code = x[e->ibeg] < x[start->ibeg] ? 1 : 19;
          // The angle goes in behind the pair, so this has to precede the removal. cross_little
          // then returns that angle as the next element of the walk.
          Restore_AN(low, e, 3);
        }
      }
      e = cross_little(e);
      continue;
    }
    SPEC_TYPE* lastMoved = nullptr;
    short count = 0;
    SPEC_TYPE* w = e->prev;
    if (w != nullptr && w != head && w->mark == CLASH) w = w->prev;
    // The walk ends at the stroke's BEG or at another loop that has a code, so elements beyond
    // such a loop are not judged against this one.
    while (w != nullptr && w != head && w->ibeg >= n->ibeg && w->mark != BEG &&
           !(w->mark == CLASH && w->code != 0)) {
      // Saved first because moving w behind n changes its links, and the walk could not go on
      // backward from there.
      SPEC_TYPE* before = w->prev;
      if (IsOutsideOfCrossing(low, e, n, w)) {
        w->other |= 128;
        // Going backward and inserting directly behind n preserves the order: with A and B before
        // the pair, B moves first and A then lands between n and B. lastMoved therefore ends as
        // the element right after n.
        Move2ndAfter1st(n, w);
        lastMoved = w;
      } else if (!IsInnerAngle(low, n, e, w)) {
        CheckInsideCrossing(e, w, &count);
      }
      w = before;
    }
    SPEC_TYPE* before = e->prev;
    SPEC_TYPE* after = n->next;
    // An angle that already overlaps the loop on either side makes a restored one needless. The
    // neighbours are read anew because the loop above may have moved or dropped the former ones.
    if (!IsAngleOverlapping(before, e) && !IsAngleOverlapping(after, e)) {
      const uint8_t dir = CrossDirection(e);
      const uint8_t bc = before != nullptr ? before->code : 0;
      const bool beforeLowForward = before != nullptr && (bc == _ID_ || bc == _UD_ || bc == kCodeKeptDown) &&
                                    CrossDirection(before) == kForward;
      bool restore = false;
      if (e->code == _IU_) {
        const SPEC_TYPE* other = lastMoved != nullptr ? lastMoved : n;
        restore = dir == kForward && CrossDirection(other) == kForward;
      } else if (e->code == _GU_) {
        restore = dir == kForward && !beforeLowForward;
      } else if (e->code == kCodeSmallLoopUp) {
        restore = (e->other & 4) != 0 && dir == kForward && !beforeLowForward;
      } else if (e->code == _O_) {
        const bool beforeUpBackward = before != nullptr &&
                                      (bc == kCodeWideUp || bc == _IU_ || bc == kCodeKeptUp) &&
                                      CrossDirection(before) == kBackward;
        restore = dir == kBackward && !beforeUpBackward;
      }
      if (restore) Restore_AN(low, e, 3);
    }
    // The start of the later passage is stored before ibeg is overwritten: e at 80..95 with n at
    // 40..50 becomes 40..95 with ipoint1 80. _DUR_ and _DDL_ keep the ipoint1 they already have.
    if (e->code != _DUR_ && e->code != _DDL_) e->ipoint1 = e->ibeg;
    e->ibeg = n->ibeg;
    DelFromSPECLList(n);
    if (e->code == _IU_ || e->code == _ID_) check_IU_ID_in_crossing(&e, low->x, low->y);
    e = e->next;
  }
  return 0;
}
