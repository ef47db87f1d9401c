// Colons and dot tests. New breaks take the list's free slots (`NewSPECLElem`); when none is free
// the colon stays where it was (or keeps the breaks it already has) and the answer is 0.
#include "recognition/cursive-trajectory/Colons.h"

#include <cstdlib>

#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr int kColonCandidatesMax = 8;
constexpr long kColonFarAway = 32767;
constexpr uint8_t kColonBreakCode = 18;
constexpr uint8_t kColonWideBreakCode = 20;
constexpr uint8_t kColonBreakZone = 7;

// A point (code 16) or a short mark (code 13) that is no part of a crossing bar (other bit 2).
bool ColonPointLike(const SPEC_TYPE* e) {
  return e->code == _ST_ || (e->code == _XT_ && (e->other & 4) == 0);
}

long ColonMiddle(const SPEC_TYPE* e) {
  return (long{e->ibeg} + e->iend) / 2;
}

uint8_t ColonZone(const SPEC_TYPE* e) {
  return e->attr & 15;
}

// The first element of the list: its predecessor is the head (or there is none).
bool ColonIsFirst(const SPEC_TYPE* e) {
  return e->prev == nullptr || e->prev->prev == nullptr;
}

// The highest (least y) of the ibeg, middle and iend points of e, the earlier on ties.
long ColonTopPoint(const SPEC_TYPE* e, const int16_t* y) {
  long points[3] = {e->ibeg, ColonMiddle(e), e->iend};
  long top = points[0];
  for (long p : points)
    if (y[p] < y[top]) top = p;
  return top;
}

// |x of e's middle - x of the middle of the next element that is neither point-like nor a break|;
// far away when a break or the end comes first.
long ColonDistance(const SPEC_TYPE* e, const int16_t* x) {
  for (const SPEC_TYPE* n = e->next; n != nullptr; n = n->next) {
    if (IsBreakSpecl(n)) return kColonFarAway;
    if (ColonPointLike(n)) continue;
    return std::labs(long{x[ColonMiddle(e)]} - x[ColonMiddle(n)]);
  }
  return kColonFarAway;
}

SPEC_TYPE* ColonNewBreak(low_type* low, int16_t ibeg, int16_t iend) {
  SPEC_TYPE* b = NewSPECLElem(low);
  if (b == nullptr) return nullptr;
  b->mark = kMarkDrop;
  b->code = kColonBreakCode;
  b->attr = kColonBreakZone;
  b->ibeg = ibeg;
  b->iend = iend;
  b->ipoint0 = b->ipoint1 = UNDEF;
  return b;
}

// Merges every run of adjacent breaks into its first: code 20 when either was 20, else 18.
void ColonMergeBreaks(SPEC_TYPE* head) {
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    while (IsBreakSpecl(e) && e->next != nullptr && IsBreakSpecl(e->next)) {
      SPEC_TYPE* n = e->next;
      e->code = e->code == kColonWideBreakCode || n->code == kColonWideBreakCode ? kColonWideBreakCode
                                                                                 : kColonBreakCode;
      if (n->ibeg < e->ibeg) e->ibeg = n->ibeg;
      if (n->iend > e->iend) e->iend = n->iend;
      DelFromSPECLList(n);
    }
  }
}

// Whether the colon a, b already stands as one piece between breaks (or the list's ends), one of
// which is t.
bool ColonAlreadyFramed(SPEC_TYPE* a, SPEC_TYPE* b, SPEC_TYPE* t) {
  SPEC_TYPE *first = nullptr, *second = nullptr;
  if (a->next == b) first = a, second = b;
  if (b->next == a) first = b, second = a;
  if (first == nullptr) return false;
  SPEC_TYPE* before = first->prev;
  SPEC_TYPE* after = second->next;
  bool leftFramed = before == nullptr || before->prev == nullptr || IsBreakSpecl(before);
  bool rightFramed = after == nullptr || IsBreakSpecl(after);
  return leftFramed && rightFramed && (before == t || after == t);
}

// The x by which an element is compared with the colon's x in the search for its gap.
struct ColonPlace {
  bool penUp;
  long x;
};

ColonPlace ColonPlaceOf(low_type* low, SPEC_TYPE* e, SPEC_TYPE* a, SPEC_TYPE* b) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  if (y[e->ibeg] == kPenUp || y[e->iend] == kPenUp) return ColonPlace{true, 0};
  if (ColonIsFirst(e)) return ColonPlace{false, low->box.left};
  if (e->next == nullptr) return ColonPlace{false, low->box.right};
  long xb = x[e->ibeg], xe = x[e->iend];
  if (!IsBreakSpecl(e)) return ColonPlace{false, (xb + xe) / 2};
  // A break right before the colon's first dot, a break and the second dot: the gap runs on to the
  // element after the second dot.
  if (e->next == a && a->next != nullptr && IsBreakSpecl(a->next) && a->next->next == b &&
      b->next != nullptr) {
    SPEC_TYPE* after = b->next;
    long point = IsBreakSpecl(after) && after->next != nullptr ? after->iend : after->ibeg;
    return ColonPlace{false, (xb + x[point]) / 2};
  }
  return ColonPlace{false, xe > xb ? (xb + xe) / 2 : xb};
}

}  // namespace

bool IsBreakSpecl(const SPEC_TYPE* e) {
  return e != nullptr && (e->code == 1 || e->code == 18 || e->code == 19 || e->code == 20);
}

SPEC_TYPE* SkipRealAnglesAndPointsAfter(SPEC_TYPE* e) {
  if (e == nullptr) return e;
  for (SPEC_TYPE* n = e->next; n != nullptr; n = n->next)
    if (n->code != 13 && n->code != 14 && n->code != 16 && n->code != 17) return n;
  return nullptr;
}

SPEC_TYPE* SkipRealAnglesAndPointsBefore(SPEC_TYPE* e) {
  if (e == nullptr) return e;
  for (SPEC_TYPE* p = e->prev; p != nullptr; p = p->prev)
    if (p->code != 13 && p->code != 14 && p->code != 16 && p->code != 17) return p;
  return nullptr;
}

bool IsSmthRelevant_InBetween(SPEC_TYPE* a, SPEC_TYPE* b, long lo, long hi) {
  for (SPEC_TYPE* e = a->next; e != nullptr && e != b; e = e->next) {
    uint8_t c = e->code;
    if (c > 39) return true;
    if (c != 13 && c != 16 && c != 39 && c != 14 && c != 17) return true;
    if ((c == 14 || c == 17) && (e->ibeg > hi || e->iend < lo)) return true;
  }
  return false;
}

bool LooksLikeIAndPoint(SPEC_TYPE* e, long ipt, int16_t dxmax, const int16_t* x, const int16_t* y) {
  SPEC_TYPE* n = e->next;
  if (n == nullptr || !IsUpperElem(n)) return false;
  long top = ColonTopPoint(n, y);
  if (x[ipt] < x[top]) return true;
  return y[ipt] < y[top] && long{x[ipt]} - x[top] < dxmax;
}

void AdjustBegEndWithoutPoint(SPEC_TYPE* e) {
  SPEC_TYPE* before = e->prev;
  SPEC_TYPE* after = e->next;
  if (IsBreakSpecl(before) && before->iend == e->ibeg && after != nullptr) before->iend = after->ibeg;
  if (IsBreakSpecl(after) && after->ibeg == e->iend && before != nullptr && before->prev != nullptr)
    after->ibeg = before->iend;
}

int PutColonAtItsPlace(low_type* low, SPEC_TYPE* a, SPEC_TYPE* b) {
  SPEC_TYPE* head = &low->specl[0];
  const int16_t* x = low->x;
  SPEC_TYPE *first = nullptr, *last = nullptr;
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    if (e->code == _XT_ || e->code == _ST_) continue;
    if (first == nullptr) first = e;
    last = e;
  }
  if (first == nullptr || first == last) return 1;
  long cx = (long{x[ColonMiddle(a)]} + x[ColonMiddle(b)]) / 2;

  SPEC_TYPE* nearest = nullptr;
  long nearestDistance = 0;
  bool anyLeft = false, anyRight = false;
  for (SPEC_TYPE* e = first; e != nullptr; e = e->next) {
    bool candidate = e == first || e == last || IsBreakSpecl(e);
    bool betweenDots = (e->prev == a && e->next == b) || (e->prev == b && e->next == a);
    if (candidate && !(betweenDots && IsBreakSpecl(e))) {
      ColonPlace place = ColonPlaceOf(low, e, a, b);
      if (place.penUp) return 0;
      (place.x < cx ? anyLeft : anyRight) = true;
      long distance = std::labs(place.x - cx);
      if (nearest == nullptr || distance < nearestDistance) nearest = e, nearestDistance = distance;
    }
    if (e == last) break;
  }
  SPEC_TYPE* target = anyLeft && anyRight ? nearest : (anyLeft ? last : first);

  if (!IsBreakSpecl(target)) {
    bool atEnd = target == last;
    int16_t point = atEnd ? target->iend : target->ibeg;
    SPEC_TYPE* brk = ColonNewBreak(low, point, point);
    if (brk == nullptr) return 0;
    Insert2ndAfter1st(atEnd ? target : target->prev, brk);
    target = brk;
  } else if (ColonAlreadyFramed(a, b, target)) {
    return 1;
  }

  AdjustBegEndWithoutPoint(a);
  DelFromSPECLList(a);
  AdjustBegEndWithoutPoint(b);
  DelFromSPECLList(b);
  SPEC_TYPE* upper = ColonZone(a) > ColonZone(b) ? b : a;
  SPEC_TYPE* lower = upper == a ? b : a;
  Insert2ndAfter1st(target, upper);
  Insert2ndAfter1st(upper, lower);

  int result = 1;
  if (upper->ibeg > target->ibeg) target->iend = upper->ibeg;
  SPEC_TYPE* follower = lower->next;
  if (follower != nullptr) {
    if (IsBreakSpecl(follower)) {
      if (lower->iend < follower->iend) follower->ibeg = lower->iend;
    } else {
      bool endsBefore = lower->iend < follower->ibeg;
      SPEC_TYPE* brk = endsBefore ? ColonNewBreak(low, lower->iend, follower->ibeg)
                                  : ColonNewBreak(low, follower->iend, lower->ibeg);
      if (brk != nullptr)
        Insert2ndAfter1st(lower, brk);
      else
        result = 0;
    }
  }
  ColonMergeBreaks(head);
  return result;
}

int RestoreColons(low_type* low) {
  const int16_t* x = low->x;
  const int16_t* y = low->y;
  SPEC_TYPE* candidates[kColonCandidatesMax];
  long distances[kColonCandidatesMax];
  bool used[kColonCandidatesMax] = {};
  int n = 0;
  for (SPEC_TYPE* e = low->specl[0].next; e != nullptr && n < kColonCandidatesMax; e = e->next) {
    if (!ColonPointLike(e)) continue;
    long distance = ColonDistance(e, x);
    if (e->code == _XT_) {
      int16_t xmin, xmax;
      xMinMax(e->ibeg, e->iend, x, y, &xmin, &xmax);
      if (distance < 40 || distance < long{xmax} - xmin) continue;
    }
    candidates[n] = e;
    distances[n++] = distance;
  }
  if (n < 2) return 0;

  for (int i = 0; i < n; ++i) {
    if (used[i]) continue;
    SPEC_TYPE* e = candidates[i];
    for (int j = i + 1; j < n; ++j) {
      if (used[j]) continue;
      SPEC_TYPE* f = candidates[j];
      if ((e->attr & 8) == 0 && (f->attr & 8) == 0) continue;
      if (e->ibeg - 2 != f->iend && f->ibeg - 2 != e->iend) continue;
      long me = ColonMiddle(e), mf = ColonMiddle(f);
      long dx = std::labs(long{x[me]} - x[mf]);
      long dy = std::labs(long{y[me]} - y[mf]);
      if (dx > 80 || dy < 20 || dy > 160) continue;
      if (dx + dx / 2 > dy && (dy <= dx || distances[i] <= dx || distances[j] <= dx)) continue;
      bool nearRightEdge = !(low->box.right - 40 >= x[me] && low->box.right - 40 >= x[mf]);
      if (nearRightEdge && (LooksLikeIAndPoint(e, me, static_cast<int16_t>(dx), x, y) ||
                            LooksLikeIAndPoint(f, mf, static_cast<int16_t>(dx), x, y)))
        continue;
      int16_t eTop, eBottom, fTop, fBottom;
      yMinMax(e->ibeg, e->iend, y, &eTop, &eBottom);
      yMinMax(f->ibeg, f->iend, y, &fTop, &fBottom);
      if (!(eTop >= fBottom || fTop >= eBottom)) continue;
      used[i] = used[j] = true;
      PutColonAtItsPlace(low, e, f);
      break;
    }
  }
  return 0;
}
