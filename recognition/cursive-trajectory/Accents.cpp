// Umlauts and rings. Both replace a small detached stroke's elements by its first element.
#include "recognition/cursive-trajectory/Accents.h"

#include <algorithm>

#include "recognition/cursive-trajectory/Colons.h"
#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LoopCrossings.h"
#include "recognition/cursive-trajectory/Specl.h"
#include "recognition/cursive-trajectory/StrokeBreaks.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"

namespace {

constexpr uint8_t kOtherUmlaut = 2;
constexpr uint8_t kOtherRing = 66;

// The x range of the points first..last; empty (least 32767, greatest 0) when there is none.
void XRange(const low_type* low, long first, long last, long* least, long* greatest) {
  *least = 32767;
  *greatest = 0;
  // Indices below 0 or from ii on are skipped, so a range such as 1..0 may be passed; least then
  // stays above greatest, by which the caller knows that no point was found.
  for (long i = std::max(first, 0L); i <= last && i < low->ii; ++i) {
    if (low->y[i] == kPenUp) continue;
    *least = std::min<long>(*least, low->x[i]);
    *greatest = std::max<long>(*greatest, low->x[i]);
  }
}

// The stroke's elements after s up to e leave the list.
void TakeStroke(SPEC_TYPE* s, SPEC_TYPE* e) {
  // Only links change: dropped elements keep their marks and array places, where find_CROSS, which
  // goes by storage index, still meets them. With s equal to e nothing is dropped.
  s->next = e->next;
  if (e->next != nullptr) e->next->prev = s;
}

}  // namespace

// For the range 40..60 a pair 45..50 and 80..85 gives true, a pair 45..50 and 52..58 does not.
// Entry 0 is the list head, so the scan starts at 1; *found is untouched on false.
bool find_CROSS(low_type* low, long first, long last, SPEC_TYPE** found) {
  for (long s = 1; s + 1 < low->len_specl; ++s) {
    SPEC_TYPE* a = &low->specl[s];
    if (a->mark != CLASH) continue;
    const SPEC_TYPE* partner = &low->specl[s + 1];
    ++s;
    if (a->ibeg >= first && a->iend <= last && (partner->iend < first || partner->ibeg > last)) {
      if (found != nullptr) *found = a;
      return true;
    }
  }
  return false;
}

bool IsPartOfTrajectoryInside(low_type* low, SPEC_TYPE* s, SPEC_TYPE* e) {
  _RECT b;
  GetTraceBox(low->x, low->y, s->ibeg, e->iend, &b);
  auto inside = [&](const SPEC_TYPE* w) {
    if (IsBreakOrPointCode(w)) return false;
    _RECT box;
    GetTraceBox(low->x, low->y, w->ibeg, w->iend, &box);
    // y grows downwards. The top is not compared, so an element rising above the stroke still
    // counts when its bottom is the higher one.
    return b.left <= box.left && b.right >= box.right && b.bottom > box.bottom;
  };
  for (SPEC_TYPE* w = s->prev; w != nullptr && w->prev != nullptr; w = w->prev)
    if (inside(w)) return true;
  for (SPEC_TYPE* w = e->next; w != nullptr; w = w->next)
    if (inside(w)) return true;
  return false;
}

bool IsExclamationOrQuestionSign(low_type* low, SPEC_TYPE* s, SPEC_TYPE* e) {
  const SPEC_TYPE* after = e->next;
  if (after != nullptr && IsBreakSpecl(after) && after->next != nullptr && after->next->next == nullptr &&
      (after->next->code == _ST_ || after->next->code == _XT_))
    return true;
  long least = 0, greatest = 0, beforeLeast = 0, beforeGreatest = 0;
  XRange(low, s->ibeg, e->iend, &least, &greatest);
  XRange(low, 1, s->ibeg - 1, &beforeLeast, &beforeGreatest);
  if (beforeLeast > beforeGreatest) return false;
  return greatest < beforeLeast || least > beforeGreatest;
}

int find_umlaut(low_type* low) {
  for (SPEC_TYPE* s = low->specl[0].next; s != nullptr; s = s->next) {
    // The search for a lift below starts at ibeg - 2, which must not be negative.
    if (s->mark != BEG || s->ibeg <= 1) continue;
    SPEC_TYPE* end = nullptr;
    int n = 0, hi = 0;
    bool fails = false;
    for (SPEC_TYPE* w = s; w != nullptr; w = w->next) {
      if (!HasCode(w, {14, 17, 35, 36, 39, 40, 41})) {
        const uint8_t c = w->code;
        if (IsBreakSpecl(w) || CrossZone(w) >= 6 || !(c == 2 || c == 3 || (c >= 7 && c <= 12))) {
          fails = true;
          break;
        }
        ++n;
        if (CrossZone(w) < 4) ++hi;
      }
      if (w->mark == END) {
        end = w;
        break;
      }
    }
    if (fails || end == nullptr) continue;
    // At most five counted elements, and about half of them in zones under 4: five need two such
    // elements, while a single one needs none.
    if (!(n < 6 && n / 2 <= hi)) continue;
    if (find_CROSS(low, s->ibeg, end->iend, nullptr) || IsPartOfTrajectoryInside(low, s, end) ||
        IsExclamationOrQuestionSign(low, s, end))
      continue;
    // With no lift further left, a single stroke precedes this one and the two are compared. The
    // guards make sure that p->prev is an element and not the list head.
    if (brk_left(low->y, s->ibeg - 2, 0) <= 0) {
      SPEC_TYPE* p = s->prev;
      if (p == nullptr || p->code > 20 || !IsBreakSpecl(p) || p->prev == nullptr || p->prev->prev == nullptr)
        continue;
      if (SecondHigherFirst(low, p, p->prev, s, 1, p->ibeg, s->ibeg, end->iend)) continue;
    }
    int16_t ymin = 0, ymax = 0;
    yMinMax(s->ibeg, end->iend, low->y, &ymin, &ymax);
    s->attr = static_cast<uint8_t>(HeightInLine(static_cast<int16_t>((long{ymin} + ymax) / 2), low));
    s->code = _ST_;
    s->other = kOtherUmlaut;
    s->iend = end->iend;
    TakeStroke(s, end);
  }
  return 0;
}

int find_angstrem(low_type* low) {
  SPEC_TYPE* head = &low->specl[0];
  const int16_t* y = low->y;
  const long step = low->writing_step;
  // Two thirds of the writing step, rounded: a step of 31 gives 21.
  const long w = (2 * step + 1) / 3;
  for (SPEC_TYPE* e = head->next; e != nullptr; e = e->next) {
    if (e->code == _ST_) continue;
    if (!(e->mark == BEG || (e->prev != nullptr && e->prev->mark == kMarkDrop))) continue;
    SPEC_TYPE* f = e;
    while (f != nullptr && (f->code == _XT_ || f->mark == kMarkDrop || f->mark == kMarkStickCross))
      f = f->next;
    // Nothing but skipped elements remains from e on, so no later start could succeed either.
    if (f == nullptr) return 0;
    SPEC_TYPE* l = f;
    while (l->next != nullptr && l->mark != END && l->next->mark != kMarkDrop)
      l = l->next;
    if (f->ibeg < 0 || l->iend >= low->ii) continue;
    // The range is widened to the pen lifts on both sides, so the box covers all the ink of the
    // stroke.
    const long first = brk_left(y, f->ibeg, 0) + 1, last = brk_right(y, l->iend, low->ii - 1) - 1;
    if (first > last) continue;
    SPEC_TYPE* q = e->prev;
    while (q != nullptr && q != head && (q->code == _XT_ || q->code == _ST_ || q->mark == kMarkDrop))
      q = q->prev;
    if (q == nullptr || q == head || q->ibeg - 2 < 0) continue;
    const long lift = brk_left(y, q->ibeg - 2, 0);
    if (lift < 0) continue;
    _RECT ring, previous;
    GetTraceBox(low->x, y, first, last, &ring);
    GetTraceBox(low->x, y, lift + 1, q->ibeg - 2, &previous);
    const long top = ring.top, bottom = ring.bottom;
    // The ring's middle must be above the top of the earlier ink: a ring at y 100..140 has its
    // middle at 120 and passes against a top of 130.
    if (!(bottom <= 10160 && top + bottom <= 20267 && (top + bottom) / 2 < previous.top)) continue;
    if (!((long{ring.left} + ring.right) / 2 < previous.right + w)) continue;
    if (!((long{ring.right} - ring.left) + (bottom - top) < 3 * step)) continue;
    if (IsExclamationOrQuestionSign(low, f, l) || find_CROSS(low, f->ibeg, l->iend, nullptr)) continue;
    f->code = _ST_;
    f->attr = static_cast<uint8_t>(HeightInLine(static_cast<int16_t>((top + bottom) / 2), low));
    f->other = kOtherRing;
    f->mark = BEG;
    f->ibeg = static_cast<int16_t>(first);
    f->iend = static_cast<int16_t>(last);
    TakeStroke(f, l);
    // This follows TakeStroke, because only then is f->next the element after the ring. The drops
    // keep their mark and change only their code.
    if (e->prev != nullptr && e->prev->mark == kMarkDrop) e->prev->code = kBreakOrdinary;
    if (f->next != nullptr && f->next->mark == kMarkDrop) f->next->code = kBreakOrdinary;
    e = f;
  }
  return 0;
}
