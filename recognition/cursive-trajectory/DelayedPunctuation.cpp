// Punctuation among the delayed strokes. The control block decides which rules run: byte 145 bit 0
// turns them off, byte 144 bit 7 (or the field at 148 being 32) turns on more than the apostrophe.
#include "recognition/cursive-trajectory/DelayedPunctuation.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-trajectory/Arcs.h"
#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LateGeometry.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeBreaks.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

// Decides whether a delayed stroke in the element list is punctuation rather than part of a
// letter, and rearranges the list to match. `punctuation` reads the control bytes, tries
// `RestoreApostroph` on eligible points, then judges points and bars by height zone and by how far
// they stand clear of the other ink. `RestoreApostroph` tests its stroke on the unchanged list and
// calls `PlaceApostrophe` a second time to move it. `FindQuotes` handles pairs at either end of
// the word. The rules share `low`, whose trace arrays are only read while its `specl` list is
// relinked, with wide breaks ("drops") setting punctuation apart from letters.
constexpr uint8_t kDropZone = 7;

// Null counts as no bar, so callers can pass `prev` and `next` links directly; `IsPoint` works the
// same way.
bool IsBar(const SPEC_TYPE* e) {
  return e != nullptr && e->code == _XT_;
}
bool IsPoint(const SPEC_TYPE* e) {
  return e != nullptr && e->code == _ST_;
}
// An offset that `RCByte` does not map reads as 0, so every rule bit in it counts as clear.
uint8_t ByteAt(low_type* low, unsigned long offset) {
  const uint8_t* b = RCByte(low->rc, offset);
  return b != nullptr ? *b : 0;
}

// The range is clipped to the trace and pen-up points are skipped. With no point left the answer
// is -32768 for the greatest and 32767 for the least, so a comparison against an empty side comes
// out as if nothing stood there.
long MostX(const low_type* low, long first, long last, bool greatest) {
  long best = greatest ? -32768 : 32767;
  for (long i = std::max(first, 0L); i <= last && i < low->ii; ++i) {
    if (low->y[i] == kPenUp) continue;
    best = greatest ? std::max<long>(best, low->x[i]) : std::min<long>(best, low->x[i]);
  }
  return best;
}

// Links and `ipoint0`/`ipoint1` are left as they are, so callers that take a fresh element set the
// two points to `UNDEF` themselves.
void MakeDrop(SPEC_TYPE* d, uint8_t other, int16_t ibeg, int16_t iend) {
  d->mark = kMarkDrop;
  d->code = kBreakWide;
  d->attr = kDropZone;
  d->other = other;
  d->ibeg = ibeg;
  d->iend = iend;
}

// A free element for a new drop after e: the slot stored after e when it is in use and unlinked,
// else a fresh one; null when the array is full.
SPEC_TYPE* DropSlot(low_type* low, SPEC_TYPE* e) {
  const long index = e - low->specl;
  if (index >= 1 && index + 1 < low->len_specl) {
    SPEC_TYPE* s = &low->specl[index + 1];
    // A `prev` pointer alone does not prove that the slot is in the list, since a removed element
    // may keep it; the predecessor must point back as well.
    const bool linked = s->prev != nullptr && s->prev->next == s;
    if (!linked) return s;
  }
  SPEC_TYPE* s = NewSPECLElem(low);
  if (s != nullptr) s->ipoint0 = s->ipoint1 = UNDEF;
  return s;
}

// A target of the apostrophe rule: an upper element not ending a stroke, or an upper stroke end or a
// small side loop low enough.
bool IsTarget(const SPEC_TYPE* e) {
  if (IsUpperElem(e) && e->mark != END) return true;
  return (IsUpperElem(e) && e->mark == END && CrossZone(e) < 7) ||
         ((e->code == kCodeSmallLoopLeft || e->code == kCodeSmallLoopRight) && CrossZone(e) < 7);
}

// The zone limits are those of `IsTarget`, with the apostrophe itself and the list head ruled out:
// an upper stroke end passes in zone 6 and fails in zone 7.
bool IsCandidate(const SPEC_TYPE* e, const SPEC_TYPE* a) {
  if (e == a || IsListHead(e)) return false;
  if (IsUpperElem(e) && !(e->mark == END && CrossZone(e) > 6)) return true;
  return (e->code == kCodeSmallLoopLeft || e->code == kCodeSmallLoopRight) && CrossZone(e) < 7;
}

long MidX(const low_type* low, const SPEC_TYPE* e) {
  return low->x[MidOf(e)];
}

}  // namespace

// Puts a drop between e and its successor. An existing break is widened instead of doubled, and
// nothing happens when e is last or no element is free.
void insert_drop(SPEC_TYPE* e, low_type* low) {
  SPEC_TYPE* next = e->next;
  if (next == nullptr) return;
  if (IsBreakSpecl(next)) {
    next->code = kBreakWide;
    next->other = 1;
    return;
  }
  SPEC_TYPE* d = DropSlot(low, e);
  if (d == nullptr) return;
  // The drop reaches two points past e unless that would leave the trace: with `iend` 50 it ends
  // at 52 when `ii` is 100, but at 50 when `ii` is 52.
  const int16_t end = e->iend + 2 >= low->ii ? e->iend : static_cast<int16_t>(e->iend + 2);
  MakeDrop(d, 1, e->iend, end);
  Insert2ndAfter1st(e, d);
}

// An i-like stroke has one of two upward starts and, once angle elements are skipped, a lower end
// that closes the stroke. `RestoreApostroph` uses this to tell an apostrophe from a possible dot.
bool IsNearI(const SPEC_TYPE* e) {
  const bool start = (e->code == kCodeTipUpForward && e->prev != nullptr && e->prev->code == kBreakHigher) ||
                     (e->code == _IU_ && (e->mark == YMIN || e->mark == CROSS || e->mark == BEG));
  if (!start) return false;
  const SPEC_TYPE* n = SkipAnglesAfter(const_cast<SPEC_TYPE*>(e));
  return n != nullptr && n->mark == END && (n->code == _ID_ || n->code == kCodeTipDownBackward);
}

// True means the bar crosses letter ink and is not punctuation. It measures how far earlier ink
// reaches right past the bar's left end and how far later ink reaches left past its right end.
// `drop` is set when the next element is not a bar, telling `punctuation` to separate the bar if
// the answer is false.
bool is_X_crossing_XT(SPEC_TYPE* e, low_type* low, uint8_t* drop) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  *drop = 0;
  if ((ByteAt(low, 144) & 4) != 0 && RCGetH(low->rc, 148) != 32 && CrossZone(e) < 3) return true;
  const long lo = std::min(x[e->ibeg], x[e->iend]), hi = std::max(x[e->ibeg], x[e->iend]);
  SPEC_TYPE* first = e;
  // A bar directly before this one is left out of the earlier ink, so two stacked bars do not
  // count as crossing each other.
  if (IsBar(e->prev)) first = e->prev;
  bool hasLeft = false;
  long ovL = 0;
  if (first->prev != nullptr && !IsListHead(first->prev)) {
    ovL = MostX(low, 1, first->ibeg - 1, true) - lo;
    hasLeft = ovL > 0;
  }
  SPEC_TYPE* n = e->next;
  if (n == nullptr) return hasLeft;
  // -1 means that there is no later ink to compare: the next element is a bar and also the last
  // element.
  long after = -1;
  if (!IsBar(n)) {
    *drop = 1;
    after = e->iend;
  } else if (n->next != nullptr && n->next->mark == kMarkStickCross) {
    return true;
  } else if (n->next != nullptr) {
    after = n->iend;
  }
  bool hasRight = false;
  long ovR = 0;
  if (after >= 0) {
    ovR = hi - MostX(low, after + 1, low->ii - 1, false);
    hasRight = ovR > 0;
  }
  if (!hasLeft && !hasRight) return false;
  int16_t top = 0, bottom = 0;
  yMinMax(e->ibeg, e->iend, y, &top, &bottom);
  if (top < kLineTop) return true;
  // A quarter of the bar's width, rounded, is tolerated as overlap: for x from 100 to 140, q is 42
  // / 4 = 10, so an overlap of 10 is still no crossing and 11 is one.
  const long q = (hi - lo + 2) / 4;
  if (hasLeft && hasRight) return ovL > q || ovR > q;
  return hasRight ? ovR > q : ovL > q;
}

// True means e was taken as punctuation; by then the list may have gained a drop, e may have been
// recoded as a point, or the apostrophe may have been moved. The order of the rules matters,
// because each one returns as soon as it matches.
bool punctuation(low_type* low, SPEC_TYPE* target, SPEC_TYPE* e) {
  const int16_t* x = low->x;
  SPEC_TYPE* head = &low->specl[0];
  const uint8_t b144 = ByteAt(low, 144), b145 = ByteAt(low, 145), b7 = ByteAt(low, 7);
  const bool wide = RCGetH(low->rc, 148) == 32;
  if ((IsPoint(e) && (e->other & 2) != 0) || (b145 & 1) != 0) return false;
  const bool apostropheCandidate = IsPoint(e) && (b7 & 2) == 0 && e->ipoint1 == 0;
  // Without the wider rules only the apostrophe can match, and bars are always refused here.
  if ((b144 & 0x80) == 0 && !wide) return apostropheCandidate ? RestoreApostroph(low, e) : false;
  if (!wide) {
    if (apostropheCandidate && RestoreApostroph(low, e)) return true;
  } else {
    // With the field at 148 equal to 32 the apostrophe rule is not tried, and the list needs the
    // head plus at least three elements. Counting stops at four.
    int count = 0;
    for (SPEC_TYPE* w = head; w != nullptr && count < 4; w = w->next)
      ++count;
    if (count < 4) return false;
  }
  const long xmin = MostX(low, 0, low->ii - 1, false), xmax = MostX(low, 0, low->ii - 1, true);
  SPEC_TYPE* n = e->next;
  const bool first = e->prev == head;
  // A mark at the very start of the word: first in the list and touching the leftmost x of the
  // whole trace.
  if (first && (x[e->ibeg] == xmin || x[e->iend] == xmin) && n != nullptr) {
    if (IsBar(e)) {
      // The probe lies two thirds of the way along the bar, so its far end may overhang the first
      // letter a little. For indices 10 to 40 it is point 30.
      const long probe = x[(e->ibeg + 2L * e->iend) / 3];
      if (n->mark != kMarkStickCross && CrossZone(e) == 6 &&
          probe <= MostX(low, e->iend + 1, low->ii - 1, false)) {
        insert_drop(e, low);
        return true;
      }
    } else {
      // A second leading mark follows, either a point or a bar that ends left of all later ink. No
      // drop is inserted, so the two stay together.
      if ((IsBar(n) && (n->next == nullptr || x[n->iend] <= MostX(low, n->iend + 1, low->ii - 1, false))) ||
          IsPoint(n))
        return true;
      insert_drop(e, low);
      return true;
    }
  }
  if (IsBar(e)) {
    if (n == nullptr && (x[e->ibeg] == xmax || x[e->iend] == xmax)) {
      // A low bar at the right edge that spans less than 31 in x is short enough to become a
      // point.
      if (CrossZone(e) >= 6 && std::labs(long{x[e->ibeg]} - x[e->iend]) < 31) {
        e->code = _ST_;
        return true;
      }
      const int zone = CrossZone(e);
      if (zone >= 6 && zone <= 9) {
        _RECT box;
        GetTraceBox(x, low->y, e->ibeg, e->iend, &box);
        // A wider bar must have its centre more than 10 to the right of all earlier ink. When the
        // bar is first or starts at point 1 there is no earlier ink to measure.
        if (first || e->ibeg == 1 || (long{box.left} + box.right) / 2 - 10 > MostX(low, 1, e->ibeg - 1, true))
          return true;
      }
    }
    if (n != nullptr && n->mark == kMarkStickCross) return false;
    uint8_t drop = 0;
    if (!is_X_crossing_XT(e, low, &drop)) {
      if (drop != 0) insert_drop(e, low);
      return true;
    }
    if (e->next != nullptr && e->next->mark == kMarkStickCross) return false;
  } else if (IsPoint(e)) {
    // A low point is punctuation wherever it stands; the drop is needed only when something
    // follows it.
    if (CrossZone(e) >= 7) {
      if (n == nullptr) return true;
      insert_drop(e, low);
      return true;
    }
    // A high point counts only at the end of the list, alone or followed by one last point, and
    // both its ends must lie right of all earlier ink.
    if (CrossZone(e) < 5 && (n == nullptr || (IsPoint(n) && n->next == nullptr))) {
      if (first || e->ibeg == 1) return true;
      const long earlier = MostX(low, 1, e->ibeg - 1, true);
      if (x[e->ibeg] > earlier && x[e->iend] > earlier) return true;
    }
  }
  // When no rule has decided, the answer rests on the target alone: e is accepted only if the
  // caller passed the list head.
  return target == head;
}

// Finds the element after which a belongs by x position. With `place` false the list stays
// unchanged and that element is returned; with `place` true a is moved there between drops marked
// 2, and the drop before it is returned. `inside` ends as 1 when no break separates the place from
// the letter elements around it, and as 0 at a break or the list head.
SPEC_TYPE* PlaceApostrophe(low_type* low, SPEC_TYPE* a, bool place, short* inside) {
  SPEC_TYPE* head = &low->specl[0];
  const int16_t* x = low->x;
  const long xa = MidX(low, a);
  SPEC_TYPE* nearest = nullptr;
  long nearestDistance = 0;
  SPEC_TYPE* lastElement = nullptr;
  for (SPEC_TYPE* w = head->next; w != nullptr; w = w->next)
    lastElement = w;
  for (SPEC_TYPE* w = head->next; w != nullptr; w = w->next) {
    if (!IsCandidate(w, a)) continue;
    long i = MidOf(w);
    if (w == lastElement) i = w->ibeg;
    // The outer elements are measured at their inner ends, the last at its start and the first at
    // its end. A single element is both, and this later assignment wins.
    if (w == head->next) i = w->iend;
    if (!PointInTrace(low, i)) return nullptr;
    const long d = std::labs(long{x[i]} - xa);
    if (nearest == nullptr || d < nearestDistance) {
      nearest = w;
      nearestDistance = d;
    }
  }
  if (nearest == nullptr) return nullptr;
  SPEC_TYPE* c = nearest;
  // The nearest candidate may lie right of the apostrophe; stepping back once lets the walk below
  // search leftwards for one on its left.
  if (MidX(low, c) > xa && c->prev != nullptr) c = c->prev;
  *inside = 1;
  SPEC_TYPE* from = c;
  while (true) {
    if (from == head || IsBreakSpecl(from)) {
      *inside = 0;
      break;
    }
    if (IsCandidate(from, a) && MidX(low, from) < xa) break;
    from = from->prev;
  }
  SPEC_TYPE* answer = from;
  // With a candidate found on the left and no break yet, the walk goes right to the first break or
  // the first candidate beyond the apostrophe, and the place is just before it. If neither turns
  // up, the place is the end of the list.
  if (*inside != 0) {
    answer = lastElement;
    for (SPEC_TYPE* w = from->next; w != nullptr; w = w->next) {
      if (IsBreakSpecl(w)) {
        *inside = 0;
        answer = w->prev;
        break;
      }
      if (w != a && IsCandidate(w, a) && MidX(low, w) > xa) {
        answer = w->prev;
        break;
      }
    }
  }
  if (!place || answer == nullptr) return answer;
  // An element cannot be moved after itself, so its predecessor stands in.
  if (answer == a) answer = a->prev;
  SPEC_TYPE* before = answer;
  if (!IsBreakSpecl(before)) {
    SPEC_TYPE* d = NewSPECLElem(low);
    if (d == nullptr) return nullptr;
    d->ipoint0 = d->ipoint1 = UNDEF;
    MakeDrop(d, 2, answer->iend, answer->iend);
    Insert2ndAfter1st(answer, d);
    before = d;
  } else {
    MakeDrop(before, 2, before->ibeg, before->iend);
  }
  // The breaks around the apostrophe's old place close over the gap it leaves.
  SPEC_TYPE* oldPrev = a->prev;
  // Both neighbours are read after the insertion above, because the new drop may itself have
  // become the apostrophe's predecessor.
  SPEC_TYPE* oldNext = a->next;
  if (oldPrev != nullptr && IsBreakSpecl(oldPrev) && oldPrev->iend == a->ibeg && oldNext != nullptr)
    oldPrev->iend = oldNext->ibeg;
  if (oldNext != nullptr && IsBreakSpecl(oldNext) && oldNext->ibeg == a->iend && oldPrev != nullptr &&
      !IsListHead(oldPrev))
    oldNext->ibeg = oldPrev->iend;
  Move2ndAfter1st(before, a);
  // The drop is only ever lengthened to meet the apostrophe; one that already ends later keeps its
  // end.
  if (a->ibeg > before->iend) before->iend = a->ibeg;
  SPEC_TYPE* after = a->next;
  if (after != nullptr && IsBreakSpecl(after)) {
    MakeDrop(after, 2, a->iend, a->iend);
  } else if (after != nullptr) {
    SPEC_TYPE* d = NewSPECLElem(low);
    if (d == nullptr) return nullptr;
    d->ipoint0 = d->ipoint1 = UNDEF;
    MakeDrop(d, 2, a->iend, a->iend);
    Insert2ndAfter1st(a, d);
  }
  return before;
}

long ApostropheSquaredLength(const low_type* low, const SPEC_TYPE* a) {
  // In 32 bits: a long stroke must not wrap to a short (or negative) length.
  const int32_t dx = low->x[a->iend] - low->x[a->ibeg], dy = low->y[a->iend] - low->y[a->ibeg];
  return long{dx} * dx + long{dy} * dy;
}

// Each test that fails returns before the list is touched, so false leaves everything as it was.
// The tests cover height, targets on both sides, free space, length, steepness and the chance that
// the stroke is the dot of a neighbouring letter.
bool RestoreApostroph(low_type* low, SPEC_TYPE* a) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  if (!IsPoint(a) || !PointInTrace(low, a->ibeg) || !PointInTrace(low, a->iend)) return false;
  if (y[MidOf(a)] > 10161) return false;
  const long xa = MidX(low, a);
  const long yb = std::max(y[a->ibeg], y[a->iend]);
  short inside = 0;
  SPEC_TYPE* t = PlaceApostrophe(low, a, false, &inside);
  if (t == nullptr) return false;
  auto nextTarget = [&](SPEC_TYPE* w) {
    for (; w != nullptr; w = w->next)
      if (w != a && !IsListHead(w) && IsTarget(w)) return w;
    return static_cast<SPEC_TYPE*>(nullptr);
  };
  auto prevTarget = [&](SPEC_TYPE* w) {
    for (; w != nullptr && !IsListHead(w); w = w->prev)
      if (w != a && IsTarget(w)) return w;
    return static_cast<SPEC_TYPE*>(nullptr);
  };
  SPEC_TYPE* r = nextTarget(t->next);
  SPEC_TYPE* l = prevTarget(t);
  // The list order and the x order of the two targets can disagree. The one nearer the apostrophe
  // shows which to replace: with `xa` 100, l at 120 and r at 90, r is nearer but on the left, so r
  // moves on; with l at 110 and r at 60, l moves back. Ten rounds at most are tried.
  for (int k = 0; k < 10 && l != nullptr && r != nullptr && MidX(low, l) > MidX(low, r); ++k) {
    const long dl = std::labs(MidX(low, l) - xa), dr = std::labs(MidX(low, r) - xa);
    SPEC_TYPE* nearer = dl < dr ? l : r;
    if (MidX(low, nearer) >= xa)
      l = prevTarget(l->prev);
    else
      r = nextTarget(r->next);
  }
  if (l == nullptr || r == nullptr) return false;
  _RECT box;
  GetTraceBox(x, y, a->ibeg, a->iend, &box);
  bool clearRight = true, clearLeft = true;
  const long c = box.left + (long{box.right} - box.left) / 2;
  // The free band is half the stroke's width plus 5 on each side: a box from 100 to 110 gives 95
  // to 115. A point exactly on the centre counts against the left side.
  const long half = (long{box.right} - box.left) / 2 + 5;
  for (long k = l->ibeg; k < r->iend && k < low->ii; ++k) {
    if ((k >= a->ibeg && k <= a->iend) || y[k] == kPenUp) continue;
    if (x[k] >= c - half && x[k] <= c + half) {
      if (x[k] > c)
        clearRight = false;
      else
        clearLeft = false;
    }
  }
  SPEC_TYPE* l1 = l->prev;
  SPEC_TYPE* l2 = l1 != nullptr ? l1->prev : nullptr;
  auto outside68 = [](const SPEC_TYPE* b) { return CrossZone(b) < 6 || CrossZone(b) > 8; };
  // Exactly two bars before l, both outside zones 6 to 8. `IsBar` refuses null, so the order of
  // the tests keeps `outside68` and `l2->prev` from reading through a null pointer.
  const bool twoXT = IsBar(l1) && IsBar(l2) && outside68(l1) && outside68(l2) && !IsBar(l2->prev);
  _RECT lbox, rbox;
  GetTraceBox(x, y, l->ibeg, l->iend, &lbox);
  GetTraceBox(x, y, r->ibeg, r->iend, &rbox);
  // "Low" means that the stroke's lower end reaches below the top of that neighbour, y growing
  // downwards. A double bar makes the left side count as low regardless.
  const bool lowL = yb > lbox.top || twoXT;
  const bool lowR = yb > rbox.top;
  const bool both = lowL && lowR;
  if (!lowL && !lowR && !clearLeft && !clearRight) return false;
  // Between elements with no break, the stroke must reach below the tops of both neighbours.
  if (!both && inside != 0) return false;
  const long dx = std::labs(long{x[a->ibeg]} - x[a->iend]);
  const long dy = std::labs(long{y[a->ibeg]} - y[a->iend]);
  const long len2 = ApostropheSquaredLength(low, a);
  const int16_t* map = low->buffers[2].buf;
  const int16_t* xbuf = low->xbuf;
  const bool firstAbove = y[a->ibeg] < y[a->iend];
  const long xFirst = xbuf[map[a->ibeg]], xLast = xbuf[map[a->iend]];
  const bool slantOK = firstAbove ? xFirst < xLast : xFirst > xLast;
  const bool bothClear = clearLeft && clearRight;
  bool steepnessTwo = false;
  if (bothClear || both) {
    // The higher the stroke ends, the longer it must be: `yb` 10142 gives 80 >> 4 = 5, so the
    // squared length must be at least 25.
    const long lim = ((yb > 10222 ? 10237 : 10222) - yb) >> 4;
    if (lim * lim > len2) return false;
    if (both) steepnessTwo = true;
  } else {
    // The stricter limit for a less certain place: `yb` 10157 gives 60 / 6 = 10, a squared length
    // of 100, while a double bar eases it to 62 / 10 = 6, or 36.
    const long lim = ((twoXT ? 5 : 3) + 10214 - yb) / (twoXT ? 10 : 6);
    if (lim * lim > len2) return false;
  }
  if (!steepnessTwo) {
    const long lim2 = ((yb > 10216 ? 10219 : 10216) - yb) >> 2;
    if (len2 <= lim2 * lim2 && !bothClear) {
      // Short strokes must be steep. For `dx` 30, `dy` must reach 20, or 33 when the left side is
      // clear, against only 10 under the looser test below.
      if (dy < (10 * dx + 7) / 15) return false;
      if (clearLeft && (slantOK || !both) && dy < (11 * dx + 5) / 10) return false;
    } else {
      steepnessTwo = true;
    }
  }
  if (steepnessTwo && dy < (10 * dx + 15) / 30) return false;
  if (!both) {
    // A stroke above an i-like neighbour could be its dot. It is accepted as an apostrophe only if
    // a bar next to that letter or another point nearby can explain the missing dot.
    const bool rIsI = yb <= rbox.top && IsNearI(r);
    const bool lIsI = IsNearI(l);
    bool passes = (lowL && !rIsI) || (!lowL && !lIsI && !rIsI);
    if (!passes) {
      bool need;
      auto notBar = [](const SPEC_TYPE* w) { return w == nullptr || !IsBar(w); };
      if (lowL) {
        need = notBar(r->prev);
      } else if (lIsI && l->prev != nullptr && !IsListHead(l->prev)) {
        if (notBar(l->prev) && yb <= rbox.top)
          need = IsNearI(r) ? notBar(r->prev) : true;
        else
          need = notBar(l->prev);
      } else if (yb <= rbox.top) {
        need = IsNearI(r) ? notBar(r->prev) : true;
      } else {
        need = true;
      }
      long lo, hi;
      if (!lowL && lIsI) {
        // The search range mirrors the apostrophe about the letter's start: with l starting at x
        // 110 and `xa` 120 it runs from 100 to 120. The bounds themselves are excluded.
        lo = 2L * x[l->ibeg] - xa;
        hi = xa;
      } else {
        lo = xa;
        hi = 2L * x[r->ibeg] - xa;
      }
      if (lo > hi) std::swap(lo, hi);
      for (SPEC_TYPE* w = low->specl[0].next; w != nullptr && need; w = w->next)
        if (IsPoint(w) && w != a && MidX(low, w) > lo && MidX(low, w) < hi) need = false;
      if (need) return false;
    }
  }
  for (long k = l->ibeg; k < r->iend && k < low->ii; ++k) {
    if ((k >= a->ibeg && k <= a->iend) || y[k] == kPenUp) continue;
    // Other ink between the two targets that lies within 2 of the stroke's sides and above its
    // bottom rules the apostrophe out.
    if (x[k] >= box.left - 2 && x[k] <= box.right + 2 && y[k] < box.bottom) return false;
  }
  PlaceApostrophe(low, a, true, &inside);
  return true;
}

// Gives 1 when the points from `first` to `last` lie wholly left of all other ink, 2 when wholly
// right of it and 0 otherwise. Touching at equal x gives 0.
int QuoteSide(low_type* low, long first, long last) {
  const long least = MostX(low, first, last, false), greatest = MostX(low, first, last, true);
  long beforeLeast = MostX(low, 1, first - 1, false), beforeGreatest = MostX(low, 1, first - 1, true);
  long afterLeast = MostX(low, last + 1, low->ii - 1, false),
       afterGreatest = MostX(low, last + 1, low->ii - 1, true);
  // With no ink on a side the greatest is -32768; raising it to 0 means that a right-hand pair
  // must still have a positive x.
  if (beforeGreatest < 0) beforeGreatest = 0;
  if (afterGreatest < 0) afterGreatest = 0;
  if (greatest < beforeLeast && greatest < afterLeast) return 1;
  if (least > beforeGreatest && least > afterGreatest) return 2;
  return 0;
}

// A stroke made of just two elements, a beginning directly followed by an end, which `FindQuotes`
// can merge into one quote mark.
bool IsStick(const SPEC_TYPE* s, const SPEC_TYPE* n) {
  auto arcOrTip = [](const SPEC_TYPE* e) { return HasCode(e, {3, 7, 9, 10, 11, 12}); };
  return s != nullptr && n != nullptr && s->mark == BEG && arcOrTip(s) && n->mark == END && arcOrTip(n);
}

// The list becomes head, `q1`, `q2`, drop, then the word. Bit 0 set in `other` keeps `FindQuotes`
// from taking the mark again as the second of a pair.
void PutLeadingQuotes(low_type* low, SPEC_TYPE* q1, SPEC_TYPE* q2) {
  SPEC_TYPE* head = &low->specl[0];
  for (SPEC_TYPE* q : {q1, q2}) {
    q->code = _ST_;
    q->other |= 1 | 8;
  }
  Move2ndAfter1st(head, q1);
  Move2ndAfter1st(q1, q2);
  insert_drop(q2, low);
}

// The second quote is whatever follows `q1`, so callers must make the two adjacent first. The list
// ends as word, drop, `q1`, `q2`.
void PutTrailingQuotes(low_type* low, SPEC_TYPE* q1) {
  SPEC_TYPE* q2 = q1->next;
  if (q2 == nullptr) return;
  for (SPEC_TYPE* q : {q1, q2}) {
    q->code = _ST_;
    q->other |= 1 | 8;
  }
  SPEC_TYPE* oldLast = q1->prev;
  if (q2->next != nullptr) {
    SPEC_TYPE* last = q2->next;
    while (last->next != nullptr)
      last = last->next;
    oldLast = last;
    Move2ndAfter1st(oldLast, q1);
    Move2ndAfter1st(q1, q2);
  }
  // The drop made after the first quote goes between the word and its quotes.
  insert_drop(q1, low);
  SPEC_TYPE* drop = q1->next;
  // If no element was free, `q1` is still followed by `q2`, and moving that would break up the
  // pair.
  if (drop == nullptr || drop == q2 || oldLast == nullptr || IsListHead(oldLast)) return;
  Move2ndAfter1st(oldLast, drop);
  // A break that already ended the word is replaced by the new drop, so two breaks do not stand in
  // a row.
  if (IsBreakSpecl(oldLast) && oldLast != drop) DelFromSPECLList(oldLast);
}

// Tries three shapes: e with a following point or bar, e with a following two-element stick, and a
// stick and a break before e. The side is measured before anything is merged, so a pair within the
// word leaves the list unchanged.
bool FindQuotes(SPEC_TYPE* e, low_type* low) {
  if (CrossZone(e) > 6) return false;
  SPEC_TYPE* n = e->next;
  if (n != nullptr && (IsPoint(n) || IsBar(n)) && (n->other & 1) == 0 && CrossZone(n) < 7 &&
      !(n->next != nullptr && n->next->mark == kMarkStickCross)) {
    const int side = QuoteSide(low, e->ibeg, n->iend);
    if (side == 2) {
      PutTrailingQuotes(low, e);
      return true;
    }
    if (side == 1) {
      PutLeadingQuotes(low, e, n);
      return true;
    }
  }
  SPEC_TYPE* m = n != nullptr ? n->next : nullptr;
  if (IsStick(n, m) && CrossZone(n) < 7 && CrossZone(m) < 7) {
    const int side = QuoteSide(low, e->ibeg, m->iend);
    if (side != 0) {
      // The first half of the stick takes over the whole stroke, and the second half is removed so
      // that the quote is one element next to e.
      n->iend = m->iend;
      n->other = 0;
      DelFromSPECLList(m);
      if (side == 2)
        PutTrailingQuotes(low, e);
      else
        PutLeadingQuotes(low, e, n);
      return true;
    }
  }
  SPEC_TYPE* b = e->prev;
  SPEC_TYPE* p = b != nullptr ? b->prev : nullptr;
  SPEC_TYPE* pp = p != nullptr ? p->prev : nullptr;
  if (b != nullptr && IsBreakSpecl(b) && IsStick(pp, p) && CrossZone(pp) <= 6 && CrossZone(p) <= 6) {
    const int side = QuoteSide(low, pp->ibeg, e->iend);
    if (side != 0) {
      pp->iend = p->iend;
      pp->other = 0;
      DelFromSPECLList(p);
      // The break has to go as well, since `PutTrailingQuotes` expects its two quotes side by
      // side.
      DelFromSPECLList(b);
      if (side == 2) {
        // After the swap e comes first and the merged stick is its successor, which is the order
        // the next call relies on.
        SwapThisAndNext(pp);
        PutTrailingQuotes(low, e);
      } else {
        PutLeadingQuotes(low, e, pp);
      }
      return true;
    }
  }
  return false;
}
