// The SPECL list operations. The array never grows: `Mark` refuses once more than 398 slots are in
// use and `NewSPECLElem` once every slot is, and slots of unlinked elements are reused only after the
// array is compacted.
#include "recognition/cursive-trajectory/Specl.h"

#include <cstring>

namespace {

// The trace index that working point `index` stands for; an index outside the map stays as it is.
int16_t TraceIndexOf(low_type* low, int16_t index) {
  const low_buffer& map = low->buffers[2];
  if (index == UNDEF || map.buf == nullptr || index < 0 || index >= map.size) return index;
  return map.buf[index];
}

// Copies everything but the links, which the caller has to set.
void FillFromTemplate(low_type* low, SPEC_TYPE* e, const SPEC_TYPE* templ) {
  e->mark = templ->mark;
  e->code = templ->code;
  e->attr = templ->attr;
  e->other = templ->other;
  e->ibeg = templ->ibeg;
  e->iend = templ->iend;
  e->ipoint0 = templ->ipoint0;
  e->ipoint1 = templ->ipoint1;
  // Only these marks have their points translated into trace indices; other elements keep working
  // indices, so code reading the list must check the mark first.
  if (IsSpecialMark(e->mark)) {
    e->ibeg = TraceIndexOf(low, e->ibeg);
    e->iend = TraceIndexOf(low, e->iend);
    e->ipoint0 = TraceIndexOf(low, e->ipoint0);
    e->ipoint1 = TraceIndexOf(low, e->ipoint1);
  }
}

}  // namespace

bool IsSpecialMark(uint8_t mark) {
  return mark == IN_STROKE || mark == HATCH || mark == DOT;
}
bool IsPairMark(uint8_t mark) {
  return mark == CLASH || mark == CROSS || mark == kMarkStickCross;
}

// Appends a copy after last_specl without walking the list. Returning 1 at the first test leaves
// the list untouched, but the later one comes when the element is already linked and only its
// entry in special is missing.
int MarkSpecl(low_type* low, SPEC_TYPE* templ) {
  if (low->len_specl > kSpeclAppendLimit || low->len_specl >= low->len_specl_max) return 1;
  int16_t slot = low->len_specl;
  SPEC_TYPE* e = &low->specl[slot];
  FillFromTemplate(low, e, templ);
  low->len_specl += 1;
  SPEC_TYPE* last = &low->specl[low->last_specl];
  e->next = nullptr;
  e->prev = last;
  last->next = e;
  low->last_specl = slot;
  if (IsSpecialMark(e->mark)) {
    // The last place of special is never filled.
    if (low->n_special >= low->n_special_max - 1) return 1;
    low->special[low->n_special++] = slot;
  }
  return 0;
}

int Mark(low_type* low, uint8_t mark, uint8_t code, uint8_t attr, uint8_t other, int16_t ibeg, int16_t iend,
         int16_t ipoint0, int16_t ipoint1) {
  SPEC_TYPE templ{mark, code, attr, other, ibeg, iend, ipoint0, ipoint1, nullptr, nullptr};
  return MarkSpecl(low, &templ);
}

// Writes to a separate array and links nothing. The result is the reverse of MarkSpecl's: 1 when
// stored and 0 when there is no room, with the last slot kept free.
int NoteSpecl(low_type* low, SPEC_TYPE* templ, SPEC_TYPE* array, int16_t* pcount, int16_t max) {
  if (*pcount >= max - 1 || *pcount < 0) return 0;
  SPEC_TYPE* e = &array[*pcount];
  FillFromTemplate(low, e, templ);
  *pcount += 1;
  return 1;
}

// Slot 0 becomes the list head and carries no element, so counting starts at 1. n limits only how
// many slots are cleared and is cut to the array's size.
int InitSpecl(low_type* low, int16_t n) {
  if (n > low->len_specl_max) n = low->len_specl_max;
  if (n > 0) std::memset(static_cast<void*>(low->specl), 0, sizeof(SPEC_TYPE) * n);
  if (low->special != nullptr && low->n_special_max > 0)
    std::memset(low->special, 0, sizeof(int16_t) * low->n_special_max);
  low->len_specl = 1;
  low->last_specl = 0;
  low->n_special = 0;
  SPEC_TYPE* head = &low->specl[0];
  head->mark = EMPTY;
  head->ipoint0 = head->ipoint1 = UNDEF;
  head->prev = nullptr;
  // Slot 1 is where the first MarkSpecl call puts its element.
  head->next = low->len_specl_max > 1 ? &low->specl[1] : nullptr;
  return 0;
}

// Zero is a valid point index, so the two optional points are set to UNDEF after clearing.
int InitSpeclElement(SPEC_TYPE* e) {
  if (e == nullptr) return 1;
  std::memset(static_cast<void*>(e), 0, sizeof(SPEC_TYPE));
  e->ipoint0 = e->ipoint1 = UNDEF;
  return 0;
}

// Hands out a slot that is not yet linked; the caller inserts it and sets ipoint0 and ipoint1,
// which are zero here. It may use the slots past MarkSpecl's append limit.
SPEC_TYPE* NewSPECLElem(low_type* low) {
  if (low->len_specl >= low->len_specl_max) return nullptr;
  SPEC_TYPE* e = &low->specl[low->len_specl++];
  std::memset(static_cast<void*>(e), 0, sizeof(SPEC_TYPE));
  return e;
}

void RefreshElem(SPEC_TYPE* e, uint8_t mark, uint8_t code, uint8_t attr) {
  e->mark = mark;
  e->code = code;
  e->attr = attr;
}

// The removed element keeps its own links, so a walk standing on it can still go on. Its slot is
// not given back.
SPEC_TYPE* DelFromSPECLList(SPEC_TYPE* e) {
  if (e->prev != nullptr) e->prev->next = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  return e;
}

// The second member goes first, so that removing e joins the neighbours on both sides of the pair.
// Restoring e->next also keeps the pair together for MoveCrossing2ndAfter1st to insert again.
SPEC_TYPE* DelThisAndNextFromSPECLList(SPEC_TYPE* e) {
  SPEC_TYPE* second = e->next;
  if (second != nullptr) DelFromSPECLList(second);
  DelFromSPECLList(e);
  // The walk from e passes over the removed second member into the rest of the list.
  e->next = second;
  return e;
}

SPEC_TYPE* DelCrossingFromSPECLList(SPEC_TYPE* e) {
  return DelThisAndNextFromSPECLList(e);
}

// b must not be linked elsewhere, since its old links are overwritten without repairing its former
// neighbours.
SPEC_TYPE* Insert2ndAfter1st(SPEC_TYPE* a, SPEC_TYPE* b) {
  b->next = a->next;
  b->prev = a;
  if (a->next != nullptr) a->next->prev = b;
  a->next = b;
  return a;
}

// Whatever b->next points to is taken as the second member, so b must come here already unlinked
// together with its partner.
SPEC_TYPE* InsertCrossing2ndAfter1st(SPEC_TYPE* a, SPEC_TYPE* b) {
  SPEC_TYPE* second = b->next;
  if (second == nullptr) return Insert2ndAfter1st(a, b);
  second->prev = b;
  second->next = a->next;
  if (a->next != nullptr) a->next->prev = second;
  b->prev = a;
  a->next = b;
  return a;
}

void Move2ndAfter1st(SPEC_TYPE* a, SPEC_TYPE* b) {
  // Inserting an element after itself would make it its own neighbour and close the list into a
  // loop.
  if (a == b) return;
  DelFromSPECLList(b);
  Insert2ndAfter1st(a, b);
}

void MoveCrossing2ndAfter1st(SPEC_TYPE* a, SPEC_TYPE* b) {
  SPEC_TYPE* second = b->next;
  if (second == nullptr) {
    Move2ndAfter1st(a, b);
    return;
  }
  // Nothing can be placed after a member of the pair being moved, because that member leaves the
  // list first.
  if (a == b || a == second) return;
  DelThisAndNextFromSPECLList(b);
  InsertCrossing2ndAfter1st(a, b);
}

// Turns p, e, n, after into p, n, e, after. Both outer neighbours are read before any link
// changes, and either may be null.
void SwapThisAndNext(SPEC_TYPE* e) {
  SPEC_TYPE* n = e->next;
  if (n == nullptr) return;
  SPEC_TYPE* p = e->prev;
  SPEC_TYPE* after = n->next;
  if (p != nullptr) p->next = n;
  n->prev = p;
  n->next = e;
  e->prev = n;
  e->next = after;
  if (after != nullptr) after->prev = e;
}

// The search includes e itself, so to find the next match a caller must start from e->next.
SPEC_TYPE* FindMarkRight(SPEC_TYPE* e, uint8_t mark) {
  for (; e != nullptr; e = e->next)
    if (e->mark == mark) return e;
  return nullptr;
}

SPEC_TYPE* FindMarkLeft(SPEC_TYPE* e, uint8_t mark) {
  for (; e != nullptr; e = e->prev)
    if (e->mark == mark) return e;
  return nullptr;
}

// The codes are a fixed list shared with no entry of IsLowerElem, so an element can be neither;
// the S, Z and D codes 35 to 38 are in neither list.
bool IsUpperElem(const SPEC_TYPE* e) {
  switch (e->code) {
    case 2:
    case 3:
    case 4:
    case 9:
    case 10:
    case 21:
    case 22:
    case 23:
    case 24:
    case 29:
    case 33:
      return true;
    default:
      return false;
  }
}

bool IsLowerElem(const SPEC_TYPE* e) {
  switch (e->code) {
    case 6:
    case 7:
    case 8:
    case 11:
    case 12:
    case 25:
    case 26:
    case 27:
    case 28:
    case 30:
    case 34:
      return true;
    default:
      return false;
  }
}
