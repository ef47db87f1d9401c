// Element list compaction, ordering and checking. The ordering counts every move and gives up after
// len x len of them, so that a list that cannot settle never loops.
#include "recognition/cursive-trajectory/SpeclOrder.h"

#include <cstring>

#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/Specl.h"

namespace {

// The last member of the unit that begins at e: e's partner for the first of a pair, else e.
SPEC_TYPE* OrderUnitLast(SPEC_TYPE* e) {
  return IsPairMark(e->mark) && e->next != nullptr ? e->next : e;
}

// The first member of the unit that ends at e, walking backward: a pair's second member leads to
// its first.
SPEC_TYPE* OrderUnitFirstBackward(SPEC_TYPE* e) {
  return IsPairMark(e->mark) && e->prev != nullptr && IsPairMark(e->prev->mark) ? e->prev : e;
}

// The unit after the one that begins at e.
SPEC_TYPE* OrderNextUnit(SPEC_TYPE* e) {
  return OrderUnitLast(e)->next;
}

// Moves the unit that begins at b right after a (a the last member of its own unit).
void OrderMoveUnitAfter(SPEC_TYPE* a, SPEC_TYPE* b) {
  if (IsPairMark(b->mark) && b->next != nullptr)
    MoveCrossing2ndAfter1st(a, b);
  else
    Move2ndAfter1st(a, b);
}

// The marks an element right after a BEG may have: extrema and the picture stage's strokes.
bool OrderFollowsBeg(uint8_t mark) {
  switch (mark) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 17:
    case 19:
    case 33:
    case 35:
    case 49:
    case 51:
      return true;
    default:
      return false;
  }
}

void OrderRelinkSlots(SPEC_TYPE* specl, int16_t count) {
  specl[0].prev = nullptr;
  for (int16_t s = 0; s < count; ++s) {
    specl[s].next = s + 1 < count ? &specl[s + 1] : nullptr;
    if (s > 0) specl[s].prev = &specl[s - 1];
  }
}

class MoveBudget {
 public:
  explicit MoveBudget(long allowed) : left_(allowed) {}
  // Spends one move; false when none was left.
  bool Spend() { return left_-- > 0; }

 private:
  long left_;
};

// One bubble pass by `ibeg`; false when the moves ran out.
bool OrderBubblePass(SPEC_TYPE* head, MoveBudget& budget) {
  SPEC_TYPE* e = head->next;
  while (e != nullptr) {
    SPEC_TYPE* successor = OrderNextUnit(e);
    if (successor == nullptr) break;
    if (e->ibeg < successor->ibeg) {
      e = successor;
      continue;
    }
    if (!budget.Spend()) return false;
    OrderMoveUnitAfter(OrderUnitLast(successor), e);
  }
  return true;
}

// Puts the BEG b before everything starting at its point and the shortest eligible element starting
// there right after it. 0 on success, 1 on failure.
int OrderPlaceBeg(SPEC_TYPE* b, MoveBudget& budget) {
  SPEC_TYPE* before = b->prev;
  while (before != nullptr) {
    SPEC_TYPE* unit = OrderUnitFirstBackward(before);
    if (unit->ibeg != b->ibeg) break;
    before = unit->prev;
  }
  if (before == nullptr) return 1;
  if (before->next != b) {
    if (!budget.Spend()) return 1;
    Move2ndAfter1st(before, b);
  }
  SPEC_TYPE* shortest = nullptr;
  for (SPEC_TYPE* e = b->next; e != nullptr && e->ibeg == b->ibeg; e = OrderNextUnit(e)) {
    if (!OrderFollowsBeg(e->mark)) continue;
    if (shortest == nullptr || e->iend - e->ibeg < shortest->iend - shortest->ibeg) shortest = e;
  }
  if (shortest == nullptr) return 1;
  if (b->next != shortest) {
    if (!budget.Spend()) return 1;
    Move2ndAfter1st(b, shortest);
  }
  return 0;
}

}  // namespace

void OperateSpeclArray(low_type* low) {
  SPEC_TYPE* specl = low->specl;
  int16_t count = low->len_specl;
  if (specl == nullptr || count < 2) return;
  bool removed = false;
  for (int16_t s = 1; s < count; ++s) {
    while (s + 1 < count && specl[s].mark == BEG && specl[s + 1].mark == END) {
      std::memmove(static_cast<void*>(&specl[s]), &specl[s + 2], sizeof(SPEC_TYPE) * (count - s - 2));
      count = static_cast<int16_t>(count - 2);
      removed = true;
    }
  }
  if (!removed) return;
  low->len_specl = count;
  low->last_specl = static_cast<int16_t>(count - 1);
  OrderRelinkSlots(specl, count);
}

int Sort_specl(SPEC_TYPE* specl, int16_t len) {
  if (specl == nullptr || len < 3) return 0;
  MoveBudget budget(long{len} * len);
  SPEC_TYPE* head = &specl[0];
  for (int16_t pass = 0; pass < len; ++pass)
    if (!OrderBubblePass(head, budget)) return 1;
  SPEC_TYPE* e = head->next;
  while (e != nullptr) {
    if (e->mark == BEG || e->mark == END) {
      if (e->next == nullptr) return 0;
      if (e->mark == BEG) {
        if (OrderPlaceBeg(e, budget) != 0) return 1;
      } else {
        SPEC_TYPE* last = nullptr;
        for (SPEC_TYPE* f = e->next; f != nullptr && f->iend == e->iend; f = OrderNextUnit(f))
          last = OrderUnitLast(f);
        if (last != nullptr) {
          if (!budget.Spend()) return 1;
          Move2ndAfter1st(last, e);
          // The walk resumes at the element before the END's new place (a BEG there is placed in
          // its turn); after a pair, whose members need nothing, at the END itself.
          if (!IsPairMark(last->mark)) e = last;
          continue;
        }
      }
    }
    e = OrderNextUnit(e);
  }
  return 0;
}

int Clear_specl(SPEC_TYPE* specl, int16_t len) {
  if (specl == nullptr || len < 4 || specl[0].next == nullptr) return 1;
  for (SPEC_TYPE* e = specl[0].next; e != nullptr;) {
    if (e->mark == BEG && e->next != nullptr && e->next->mark == END) {
      DelThisAndNextFromSPECLList(e);
      // e's next is the removed END, whose next is the rest of the list.
      e = e->next->next;
      continue;
    }
    e = e->next;
  }
  bool open = false;
  for (SPEC_TYPE* e = specl[0].next; e != nullptr; e = e->next) {
    if (e->mark == BEG) {
      if (open) return 1;
      open = true;
    } else if (e->mark == END) {
      if (!open) return 1;
      open = false;
    }
  }
  return open ? 1 : 0;
}

int Surgeon(low_type* low) {
  SPEC_TYPE* specl = low->specl;
  int16_t first = 0;
  for (int16_t s = 1; s < low->len_specl; ++s) {
    if (IsSpecialMark(specl[s].mark)) {
      first = s;
      break;
    }
  }
  if (first == 0) {
    InitSpecl(low, low->len_specl_max);
    return 0;
  }
  // A straight stroke or a dot keeps the BEG that the picture stage put before it.
  int16_t begin = specl[first].mark == IN_STROKE ? first : static_cast<int16_t>(first - 1);
  if (begin < 1) begin = 1;
  int16_t kept = static_cast<int16_t>(low->len_specl - begin);
  if (begin > 1) std::memmove(static_cast<void*>(&specl[1]), &specl[begin], sizeof(SPEC_TYPE) * kept);
  low->len_specl = static_cast<int16_t>(kept + 1);
  low->last_specl = kept;
  OrderRelinkSlots(specl, low->len_specl);
  if (low->len_specl < low->len_specl_max) InitSpeclElement(&specl[low->len_specl]);
  low->n_special = 0;
  for (int16_t s = 1; s < low->len_specl && low->n_special < low->n_special_max - 1; ++s)
    if (IsSpecialMark(specl[s].mark)) low->special[low->n_special++] = s;
  return 0;
}

int look_like_circle(SPEC_TYPE* a, SPEC_TYPE* b, SPEC_TYPE* c, const int16_t* y) {
  if (b->mark != YMIN || c->mark != YMIN) return 0;
  int v = y[a->ibeg];
  if (v < y[b->ibeg] || v < y[c->ibeg] || v < kLineTop) return 0;
  return v > kLineBottom || v - kLineTop >= kLineBottom - v ? 1 : 0;
}
