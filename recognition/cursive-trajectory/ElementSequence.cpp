// The element-sequence stage. Unlinking an element leaves its own links, so every walk here goes on
// from an element it has just unlinked. An element that a stroke begin or end absorbs keeps its array
// slot and fields: later stages read the crossing points of an absorbed bar or dot there.
#include "recognition/cursive-trajectory/ElementSequence.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/Angles.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/SpeclOrder.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/WritingStep.h"

namespace {

constexpr unsigned long kSeqContextJoinOff = 4;
constexpr unsigned long kSeqContextFlags = 144;
constexpr unsigned long kSeqContextWritingKind = 146;
// Bits 2 and 3 of the flags' high byte: put a break between strokes instead of joining them.
constexpr unsigned kSeqNoJoinFlags = 0x0C00;
constexpr int16_t kSeqNumbersKind = 2;

// A drop element's `attr`.
constexpr uint8_t kSeqDropAttr = 7;
// Closure pair elements.
constexpr uint8_t kSeqClosureLater = 99;
// Turns whose ends are seen from the turn within 60 degrees are narrow.
constexpr long kSeqNarrowCosine = 50;
// Limits of the bar-and-dot exchange.
constexpr int kSeqDotMaxWidth = 31;
constexpr int kSeqBarMinWidth = 30;
constexpr int kSeqBarMaxHeight = 6;

bool SeqPointValid(const low_type* low, long i) {
  return i >= 0 && i < low->ii;
}

// The zone of point i; 0 for an index outside the points.
uint8_t SeqZoneAt(low_type* low, long i) {
  if (!SeqPointValid(low, i)) return 0;
  return static_cast<uint8_t>(HeightInLine(low->y[i], low));
}

int16_t SeqMid(const SPEC_TYPE* e) {
  return static_cast<int16_t>((e->ibeg + e->iend) / 2);
}

bool SeqIsPair(const SPEC_TYPE* e) {
  return e != nullptr && IsPairMark(e->mark);
}

bool SeqPenLiftWithX(const low_type* low, long i) {
  return SeqPointValid(low, i) && low->y[i] == kPenUp && low->x[i] != 0;
}

// ----- Preparation -----

// Removes the closure pair E, E2 when it lies inside a crossing pair of its own stroke.
void SeqDropNestedClosure(SPEC_TYPE* head, SPEC_TYPE* e) {
  SPEC_TYPE* e2 = e->next;
  if (e2 == nullptr) return;
  SPEC_TYPE* q = FindMarkLeft(e, BEG);
  if (q == nullptr) q = head;
  while (q != nullptr && q->mark != END) {
    if (q == e) {
      q = e2->next;
      continue;
    }
    if (q->mark == CROSS || q->mark == CLASH) {
      SPEC_TYPE* partner = q->next;
      if (partner == nullptr) return;
      if (q->ibeg <= e->ibeg && e->iend <= q->iend && partner->ibeg <= e2->ibeg &&
          e2->iend <= partner->iend) {
        DelCrossingFromSPECLList(e);
        return;
      }
      q = partner->next;
      continue;
    }
    q = q->next;
  }
}

// Moves the stick crossings of bar E to right after it; a high narrow bar crossing nothing is a dot.
void SeqGatherBarCrossings(low_type* low, SPEC_TYPE* e) {
  SPEC_TYPE* q = FindMarkRight(e, BEG);
  while (q != nullptr) {
    SPEC_TYPE* r = q->next;
    if (q->mark == kMarkStickCross && r != nullptr && e->ibeg <= r->ibeg && r->iend <= e->iend) {
      SPEC_TYPE* after = r->next;
      MoveCrossing2ndAfter1st(e, q);
      q = after;
      continue;
    }
    q = r;
  }
  if (RCGetH(low->rc, kSeqContextWritingKind) == kSeqNumbersKind) return;
  if (e->next != nullptr && e->next->mark == kMarkStickCross) return;
  const long mid = SeqMid(e);
  if (!SeqPointValid(low, mid) || !SeqPointValid(low, e->ibeg) || !SeqPointValid(low, e->iend)) return;
  if (low->y[mid] < kLineTop && std::abs(low->x[e->iend] - low->x[e->ibeg]) < kSeqDotMaxWidth) e->mark = DOT;
}

void SeqDotToBar(low_type* low, SPEC_TYPE* e) {
  const long mid = SeqMid(e);
  if (!SeqPointValid(low, mid) || !SeqPointValid(low, e->ibeg) || !SeqPointValid(low, e->iend)) return;
  if (low->y[mid] >= low->hght[5] && std::abs(low->x[e->iend] - low->x[e->ibeg]) >= kSeqBarMinWidth &&
      std::abs(low->y[e->iend] - low->y[e->ibeg]) < kSeqBarMaxHeight) {
    e->mark = HATCH;
    e->ipoint0 = e->ipoint1 = UNDEF;
  }
}

bool SeqStandsBeforeEnd(uint8_t mark) {
  return mark == IN_STROKE || mark == CLASH || mark == CROSS || mark == ANGLE;
}

// ----- Stroke begins and ends -----

// Code of a stroke begin or end absorbing an element of `mark`, or 0 for a mark it cannot absorb.
uint8_t SeqAbsorbedCode(uint8_t mark, uint8_t ownOther) {
  switch (mark) {
    case YMIN:
      return _IU_;
    case YMAX:
      return _ID_;
    case IN_STROKE:
      return (ownOther & 1) != 0 ? kCodeSlashArc : kCodeInStroke;
    case HATCH:
      return _XT_;
    case DOT:
      return _ST_;
    default:
      return 0;
  }
}

bool SeqAbsorbable(uint8_t mark) {
  return mark == YMIN || mark == YMAX || mark == IN_STROKE || mark == HATCH || mark == DOT;
}

void SeqEndAbsorbs(low_type* low, SPEC_TYPE* e) {
  SPEC_TYPE* p = e->prev;
  if (p == nullptr || !SeqAbsorbable(p->mark)) {
    e->code = 0;
    DelFromSPECLList(e);
    return;
  }
  e->code = SeqAbsorbedCode(p->mark, e->other);
  e->ibeg = p->ibeg;
  e->ipoint0 = p->ipoint0;
  const long heightPoint = (p->mark == YMIN || p->mark == YMAX) ? p->ipoint0 : (e->ibeg + e->iend) / 2;
  e->attr = static_cast<uint8_t>((e->attr & 0xF0) | SeqZoneAt(low, heightPoint));
  DelFromSPECLList(p);
}

void SeqBeginAbsorbs(low_type* low, SPEC_TYPE* e, SPEC_TYPE* n) {
  e->code = SeqAbsorbedCode(n->mark, e->other);
  const long heightPoint = (n->mark == YMIN || n->mark == YMAX) ? n->ipoint0 : (e->ibeg + n->iend) / 2;
  e->iend = n->iend;
  e->ipoint0 = n->ipoint0;
  e->other = n->other;
  e->attr = SeqZoneAt(low, heightPoint);
  DelFromSPECLList(n);
}

bool SeqLinked(const low_type* low, const SPEC_TYPE* s) {
  if (s == &low->specl[0]) return true;
  return s->prev != nullptr && s->prev->next == s;
}

// The slot for a drop element after the END p: the slot before p's, which holds the element p
// absorbed; when that element is still linked (the list was not stored in stroke order there) a free
// slot is taken instead, so that no live element is overwritten. nullptr when none is left.
SPEC_TYPE* SeqDropSlot(low_type* low, SPEC_TYPE* p, bool* fresh) {
  const long index = p - low->specl;
  *fresh = false;
  if (index >= 2 && index < low->len_specl) {
    SPEC_TYPE* s = &low->specl[index - 1];
    if (!SeqLinked(low, s)) return s;
  }
  SPEC_TYPE* s = NewSPECLElem(low);
  if (s == nullptr) return nullptr;
  *fresh = true;
  s->ipoint0 = s->ipoint1 = UNDEF;
  return s;
}

int SeqInsertDrop(low_type* low, SPEC_TYPE* p, SPEC_TYPE* target, uint8_t code) {
  bool fresh = false;
  SPEC_TYPE* d = SeqDropSlot(low, p, &fresh);
  if (d == nullptr) return 1;
  d->mark = kMarkDrop;
  d->code = code;
  d->attr = kSeqDropAttr;
  if (code == kCodeCutBreak)
    d->other = kCutFlag;
  else if (fresh)
    d->other = 0;
  d->ibeg = p->iend;
  d->iend = target->ibeg;
  Insert2ndAfter1st(p, d);
  return 0;
}

// Joins the stroke ending in p with the stroke beginning with e (p directly before e): the crossing
// pairs of e's stroke reaching back before it go, and p and e leave the list.
void SeqJoin(SPEC_TYPE* p, SPEC_TYPE* e) {
  SPEC_TYPE* q = e->next;
  while (q != nullptr && q->mark != END) {
    if (q->mark == CLASH || q->mark == CROSS) {
      SPEC_TYPE* partner = q->next;
      if (partner == nullptr) break;
      if (q->ibeg >= e->ibeg && partner->iend < e->ibeg - 1) DelCrossingFromSPECLList(q);
      q = partner->next;
      continue;
    }
    q = q->next;
  }
  DelThisAndNextFromSPECLList(p);
}

bool SeqPassedBack(const SPEC_TYPE* e) {
  return e->code == _XT_ || e->code == _ST_ || e->mark == kMarkStickCross;
}

// Steps 2.3 to 2.8 for the stroke begin e: what stands between it and the stroke before.
int SeqBetweenStrokes(low_type* low, SPEC_TYPE* e) {
  if (SeqPenLiftWithX(low, e->ibeg - 1)) {
    e->other |= kCutFlag;
    if (e->prev != nullptr && (e->prev->code == _IU_ || e->prev->code == _ID_)) e->prev->other |= kCutFlag;
  }
  bool skipped = false;
  SPEC_TYPE* p = e->prev;
  while (p != nullptr && SeqPassedBack(p)) {
    p = p->prev;
    skipped = true;
  }
  if (p == nullptr || p->mark != END) return 0;
  SPEC_TYPE* target = e;
  if (e->code == _XT_ || e->code == _ST_) {
    SPEC_TYPE* q = e->next;
    while (q != nullptr &&
           (q->code == _XT_ || q->code == _ST_ || q->mark == kMarkStickCross || q->mark == END))
      q = q->next;
    if (q != nullptr && q->mark == BEG) target = q;
    skipped = true;
  }
  if (SeqPenLiftWithX(low, p->iend + 1)) return SeqInsertDrop(low, p, target, kCodeCutBreak);
  const long d2 = DistanceSquare(p->iend, target->ibeg, low->x, low->y);
  if (d2 > low->thr_length || (RCGetH(low->rc, kSeqContextFlags) & kSeqNoJoinFlags) != 0 || skipped ||
      RCGetH(low->rc, kSeqContextJoinOff) == 1)
    return SeqInsertDrop(low, p, target, kCodeBreak);
  const bool pTurn = p->code == _IU_ || p->code == _ID_;
  if (!pTurn) return 0;
  if (p->code == e->code) return SeqInsertDrop(low, p, target, kCodeBreak);
  if (e->code != _IU_ && e->code != _ID_) return 0;
  SeqJoin(p, e);
  return 0;
}

int SeqBegin(low_type* low, SPEC_TYPE* e) {
  SPEC_TYPE* n = e->next;
  if (n == nullptr) return 1;
  if (!SeqAbsorbable(n->mark)) {
    e->code = 0;
    while (n != nullptr && (SeqIsPair(n) || n->mark == ANGLE)) {
      DelFromSPECLList(n);
      n = n->next;
    }
    if (n == nullptr || n->mark == END) return 1;
  }
  if (SeqAbsorbable(n->mark)) SeqBeginAbsorbs(low, e, n);
  return SeqBetweenStrokes(low, e);
}

// ----- Angles -----

struct SeqAngleSides {
  SPEC_TYPE* before = nullptr;           // B
  SPEC_TYPE* firstOfCrossing = nullptr;  // L, when a crossing precedes
  SPEC_TYPE* next = nullptr;             // N
  SPEC_TYPE* after = nullptr;            // F
};

bool SeqAngleSidesOf(SPEC_TYPE* a, SeqAngleSides* s) {
  SPEC_TYPE* w = a->prev;
  while (w != nullptr && w->mark == CLASH && w->other != 0)
    w = w->prev;
  if (w == nullptr) return false;
  if (w->mark == CROSS || w->mark == kMarkStickCross || (w->mark == CLASH && w->other == 0)) {
    s->firstOfCrossing = w->prev;
    if (s->firstOfCrossing == nullptr) return false;
    SPEC_TYPE* b = s->firstOfCrossing;
    while (b != nullptr && SeqIsPair(b))
      b = b->prev;
    s->before = b;
  } else {
    s->before = w;
  }
  s->next = a->next;
  if (s->before == nullptr || s->next == nullptr) return false;
  SPEC_TYPE* f = s->next;
  while (f != nullptr && SeqIsPair(f))
    f = f->next;
  s->after = f;
  return f != nullptr;
}

// Whether the angle a with apex p stands far enough from g's middle for its neighbour G; *g gets the
// point the angle's side is judged by.
bool SeqAngleAgainst(const low_type* low, const SPEC_TYPE* gElem, int16_t p, long* g) {
  const int16_t* x = low->x;
  *g = SeqMid(gElem);
  const bool rightward = x[gElem->ibeg] < x[gElem->iend];
  switch (gElem->mark) {
    case YMIN: {
      if (!rightward) return false;
      const long e = p <= *g ? gElem->iend : gElem->ibeg;
      *g = (e + p) / 2;
      return std::labs(*g - p) > 6;
    }
    case YMAX:
    case IN_STROKE:
      return rightward && std::labs(*g - p) > 6;
    case BEG:
    case END:
      return std::labs(*g - p) > 2;
    default:
      return false;
  }
}

void SeqAngle(low_type* low, SPEC_TYPE* a) {
  const int16_t* x = low->x;
  const uint8_t direction = a->other;
  const int16_t d = a->attr == 1 ? 5 : 0;
  a->other |= 1;
  SeqAngleSides s;
  if (!SeqAngleSidesOf(a, &s) || !SeqPointValid(low, a->ipoint0)) {
    DelFromSPECLList(a);
    return;
  }
  SPEC_TYPE* b = s.before;
  SPEC_TYPE* f = s.after;
  SPEC_TYPE* n = s.next;
  const bool crossBefore = s.firstOfCrossing != nullptr;
  const bool crossAfter = SeqIsPair(n);
  const int16_t beforeEnd = crossBefore ? s.firstOfCrossing->iend : b->iend;
  if (a->iend < n->ibeg - d && a->ibeg > beforeEnd + d) {
    a->code = direction == kAngleInsideLeft ? kCodeSharpAngleRight : _AN_;
    a->attr = SeqZoneAt(low, SeqMid(a));
    a->other = direction;
    return;
  }
  const long fLimit = f->ibeg - d;
  const long bLimit = b->iend + d;
  const bool overlapsB = bLimit >= a->ibeg;
  const bool overlapsF = fLimit <= a->iend;
  if (!overlapsB && !overlapsF) {
    DelFromSPECLList(a);
    const bool crossingOfSticks =
        (crossAfter && n->mark == CROSS) || (crossBefore && s.firstOfCrossing->mark == CROSS);
    a->other |= crossingOfSticks ? 4 : 2;
    return;
  }
  if (a->attr == 1) {
    const bool onlyF = overlapsF && !overlapsB;
    const bool onlyB = overlapsB && !overlapsF;
    const bool keep =
        (onlyF && ((f->mark == END && f->code == _IU_ && x[f->iend] > x[f->ibeg]) || (f->other & 1) != 0)) ||
        (onlyB && (b->other & 1) != 0);
    if (!keep) {
      DelFromSPECLList(a);
      return;
    }
  }
  const int16_t p = a->ipoint0;
  SPEC_TYPE* g = nullptr;
  if (!overlapsB) {
    if (!(f->mark == END && p > SeqMid(f))) g = f;
  } else if (!overlapsF) {
    if (!(b->mark == BEG && SeqMid(b) > p)) g = b;
  } else if (b->mark != BEG && f->mark != END) {
    g = b;
  }
  long gPoint = 0;
  if (g == nullptr || !SeqAngleAgainst(low, g, p, &gPoint) || !SeqPointValid(low, gPoint)) {
    DelFromSPECLList(a);
    return;
  }
  a->other = direction;
  a->code = x[gPoint] <= x[p] ? kCodeSharpAngleRight : _AN_;
  a->attr = SeqZoneAt(low, p);
  if (g == b && b->mark != BEG && p < gPoint) Move2ndAfter1st(a, b);
}

// ----- Extrema -----

// The middle of the run of extreme y (greatest when lowest is set) that starts first in ibeg..iend.
long SeqTurnPoint(const int16_t* y, long ibeg, long iend, bool lowest) {
  long lo = -1;
  for (long i = ibeg; i <= iend; ++i) {
    if (y[i] == kPenUp) continue;
    if (lo < 0 || (lowest ? y[i] > y[lo] : y[i] < y[lo])) lo = i;
  }
  if (lo < 0) return (ibeg + iend) / 2;
  long hi = lo + 1;
  while (hi <= iend && y[hi] == y[lo])
    ++hi;
  return (lo + hi) / 2;
}

bool SeqRangeValid(const low_type* low, const SPEC_TYPE* e) {
  return SeqPointValid(low, e->ibeg) && SeqPointValid(low, e->iend) && e->ibeg <= e->iend;
}

void SeqCodeExtremum(low_type* low, SPEC_TYPE* e) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  if (!SeqRangeValid(low, e)) return;
  const bool lower = e->mark == YMAX;
  // A lower turn drawn leftward and an upper one drawn rightward run the usual way of the pen.
  const bool usual = lower ? x[e->iend] < x[e->ibeg] : x[e->ibeg] < x[e->iend];
  e->attr = static_cast<uint8_t>((usual ? kForward : kBackward) | SeqZoneAt(low, e->ipoint0));
  const long m = SeqTurnPoint(y, e->ibeg, e->iend, lower);
  const long c = cos_vect(m, e->ibeg, m, e->iend, x, y);
  if (lower)
    e->code = c >= kSeqNarrowCosine ? _ID_ : _UD_;
  else
    e->code = c >= kSeqNarrowCosine ? _IU_ : kCodeWideUpper;
}

bool SeqSameSign(long a, long b) {
  return (a >= 0) == (b >= 0);
}

bool SeqUpperCode(uint8_t code) {
  return code == 2 || code == 3 || code == 9 || code == 10;
}

bool SeqLowerCode(uint8_t code) {
  return code == 7 || code == 8 || code == 11 || code == 12;
}

}  // namespace

int init_proc_XT_ST_CROSS(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    switch (e->mark) {
      case CLASH:
        if (e->other == kSeqClosureLater) SeqDropNestedClosure(head, e);
        // A pair is passed as one.
        if (e->next != nullptr) e = e->next;
        break;
      case HATCH:
        SeqGatherBarCrossings(low, e);
        break;
      case DOT:
        SeqDotToBar(low, e);
        break;
      case END: {
        SPEC_TYPE* p = e->prev;
        if (p == nullptr || !SeqStandsBeforeEnd(p->mark)) break;
        SPEC_TYPE* q = p->prev;
        while (q != nullptr && q != head && (SeqStandsBeforeEnd(q->mark) || q->mark == kMarkStickCross))
          q = q->prev;
        if (q == nullptr || q == head) return 1;
        Move2ndAfter1st(p, q);
        break;
      }
      default:
        break;
    }
  }
  return 0;
}

int process_ZZ(low_type* low) {
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark == END) {
      SeqEndAbsorbs(low, e);
    } else if (e->mark == BEG) {
      if (SeqBegin(low, e) != 0) return 1;
    }
  }
  return 0;
}

int process_AN(low_type* low) {
  for (SPEC_TYPE* a = low->specl[0].next; a != nullptr; a = a->next)
    if (a->mark == ANGLE) SeqAngle(low, a);
  return 0;
}

int process_curves(low_type* low) {
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr; e = e->next) {
    if (e->mark == IN_STROKE) {
      const int16_t mid = SeqMid(e);
      if ((e->other & 1) != 0) {
        e->ipoint0 = mid;
        e->code = kCodeSlashArc;
      } else {
        e->code = kCodeInStroke;
      }
      e->attr = SeqZoneAt(low, mid);
    } else if (e->mark == YMIN || e->mark == YMAX) {
      SeqCodeExtremum(low, e);
    }
  }
  return 0;
}

int lk_begin(low_type* low) {
  DefLineThresholds(low);
  if (Sort_specl(low->specl, low->len_specl) != 0) return 1;
  if (init_proc_XT_ST_CROSS(low) != 0) return 1;
  if (process_ZZ(low) != 0) return 1;
  process_AN(low);
  process_curves(low);
  low->writing_step_kind = DefineWritingStep(low, &low->writing_step, 1);
  return 0;
}

void Adjust_I_U(low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr && e->next != nullptr; e = e->next) {
    SPEC_TYPE* p = e->prev;
    SPEC_TYPE* n = e->next;
    if (p == nullptr || p->code == 0 || e->mark == BEG || e->mark == END) continue;
    if (!(p->iend < e->ibeg && e->iend < n->ibeg)) continue;
    if (!SeqLowerCode(e->code) || !SeqUpperCode(p->code) || !SeqUpperCode(n->code)) continue;
    if (!SeqRangeValid(low, p) || !SeqRangeValid(low, e) || !SeqRangeValid(low, n)) continue;
    const long w = std::labs(long{x[e->iend]} - x[e->ibeg]);
    const long midP = SeqMid(p), midN = SeqMid(n), m = SeqMid(e);
    const long across = std::labs(long{x[midN]} - x[midP]);
    if (w >= 21 || (w >= 16 && w > (across + 2) / 4)) continue;
    const uint8_t zone = e->attr & 0x0F;
    if (zone == (p->attr & 0x0F) || zone == (n->attr & 0x0F)) continue;
    if (brk_right(y, p->iend, e->ibeg) <= e->ibeg && brk_right(y, e->iend, n->ibeg) <= n->ibeg) continue;
    const long c1 = CurvMeasure(x, y, midP, m, (2 * midP + m + 1) / 3);
    const long c2 = CurvMeasure(x, y, m, midN, (2 * midN + m + 1) / 3);
    const long c3 = CurvMeasure(x, y, p->iend, n->ibeg, m);
    if (c1 != 0 && c2 != 0) {
      if (!SeqSameSign(c1, c2)) continue;
      if (SeqSameSign(c3, c1)) {
        e->code = _UD_;
        continue;
      }
    } else if (c1 != 0 || c2 != 0) {
      if (SeqSameSign(c3, c1 != 0 ? c1 : c2)) continue;
    } else if (std::labs(long{CurvMeasure(x, y, e->ibeg, e->iend, -1)}) < 17) {
      continue;
    }
    const long b = (p->iend + 2 * e->ibeg + 1) / 3;
    const long en = (n->ibeg + 2 * e->iend + 1) / 3;
    const long h = std::labs(long{y[m]} - (long{y[b]} + y[en]) / 2);
    const long w2 = std::labs(long{x[en]} - x[b]);
    if (w2 <= 2 * h) e->code = _ID_;
  }
}
