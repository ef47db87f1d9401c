// Word tails and word lists. Chains are walked with loops, not recursion, so a chain of thousands of
// tails costs no stack; released tails still reach the free list from the earliest character
// forwards, so the latest released tail ends at the head.
#include "recognition/shapes-print/PrintWordTails.h"

#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"

// Stores strings as chains of counted characters, each tail holding one character and the id of
// the tail before it, so strings with the same beginning can share it. An id names either a tail
// in a table or a word list, and a string that reaches a list goes on through the list's first
// entry. Unused tails are linked through prev and unused lists through refs. Tail tables are added
// on demand, but WordListFreeAll must have built the list pool before WordListTake can give one
// out. A count that reaches kWordTailSaturated is frozen, and that entry stays until its pool is
// reset or freed.
WordTail** wordTails = nullptr;
long wordTailTables = 0;
unsigned short wordTailFrees = kWordTailNone;
WordList* wordLists = nullptr;
WordList* freeWordLists = nullptr;

namespace {

// Every tail and every list can be passed once by a string.
constexpr long kWordTailWalkLimit = kWordTailMaxTables * kWordTailTableSize + kWordListCount + 1;

void* WordTailAllocate(long size) {
  Ptr block = NewNamedPtr(static_cast<Size>(size), kWordTailBlockTag);
  // Callers use the block unchecked, because failure leaves by exception.
  if (block == nullptr) Throw(exOutOfStack, const_cast<char*>(""), nullptr);
  return block;
}

[[noreturn]] void WordTailThrow(intptr_t data) {
  Throw("evt.ex.Tessaly", reinterpret_cast<void*>(data), nullptr);
}

// The string of id backwards into rev (at most kWordTailWalkLimit characters); stopAtList ends the
// walk at the first word list. Answers the length.
long WordTailCollect(unsigned short id, bool stopAtList, unsigned char* rev) {
  long n = 0;
  // Each step writes at most one character, so the limit also bounds rev, and a chain that loops
  // back on itself still ends.
  for (long steps = 0; steps < kWordTailWalkLimit && id != kWordTailNone; ++steps) {
    if (WordTailIsList(id)) {
      if (stopAtList) break;
      const WordList* list = WordListAt(id);
      if (list == nullptr || list->count == 0) break;
      // A list reads as a break character followed, backwards, by its first entry. If that entry
      // spells "to" and the tails after the list spell "be", rev holds "eb", the break, "ot".
      rev[n++] = kWordBreakChar;
      id = list->tails[0];
      continue;
    }
    const WordTail* tail = WordTailAt(id);
    if (tail == nullptr) break;
    rev[n++] = tail->ch;
    id = tail->prev;
  }
  return n;
}

// Writes the first characters of the reversed string rev[0..n) into buf as WordTailSprint does.
long WordTailEmit(const unsigned char* rev, long n, unsigned char* buf, long size) {
  long written = n;
  // One place is kept for the closing zero. Size 4 turns "hello" into "hel" and answers 3; the
  // start of the string survives, not its end.
  if (written > size - 1) written = size - 1;
  if (written < 0) written = 0;
  if (buf != nullptr && size > 0) {
    for (long i = 0; i < written; ++i)
      buf[i] = rev[n - 1 - i];
    buf[written] = 0;
  }
  return written;
}

long WordTailSprintWalk(unsigned short id, bool stopAtList, unsigned char* buf, long size) {
  // Static because of its size; the content matters only within one call.
  static unsigned char rev[kWordTailWalkLimit];
  long n = WordTailCollect(id, stopAtList, rev);
  return WordTailEmit(rev, n, buf, size);
}

void WordTailPushFree(unsigned short id) {
  WordTail* tail = WordTailAt(id);
  // A zero count marks the tail as free, which WordTailDeleteRef relies on to ignore it.
  tail->refs = 0;
  tail->prev = wordTailFrees;
  wordTailFrees = id;
}

}  // namespace

WordTail* WordTailAt(unsigned short id) {
  if (WordTailIsList(id) || id == kWordTailNone || wordTails == nullptr) return nullptr;
  // The shift by 5 fits tables of 32 tails: id 70 is table 2, slot 6. It has to change together
  // with kWordTailTableSize.
  long table = (id >> 5) & (kWordTailMaxTables - 1);
  if (table >= wordTailTables) return nullptr;
  return &wordTails[table][id & (kWordTailTableSize - 1)];
}

WordList* WordListAt(unsigned short id) {
  if (!WordTailIsList(id) || wordLists == nullptr) return nullptr;
  long index = id - kWordListBase;
  if (index >= kWordListCount) return nullptr;
  return &wordLists[index];
}

unsigned short WordListId(const WordList* list) {
  if (list == nullptr || wordLists == nullptr) return kWordTailNone;
  // The id is the distance from the start of the pool, so the list must be an element of
  // wordLists.
  return static_cast<unsigned short>(kWordListBase + (list - wordLists));
}

unsigned short WordTailBlockAllocate() {
  if (wordTailTables >= kWordTailMaxTables) WordTailThrow(0);
  if (wordTails == nullptr) {
    wordTails = static_cast<WordTail**>(WordTailAllocate(kWordTailMaxTables * sizeof(WordTail*)));
    std::memset(wordTails, 0, kWordTailMaxTables * sizeof(WordTail*));
  }
  auto* table = static_cast<WordTail*>(WordTailAllocate(kWordTailTableSize * sizeof(WordTail)));
  long index = wordTailTables;
  wordTails[index] = table;
  // Raised only once the table exists, so a failed allocation leaves the count correct.
  wordTailTables = index + 1;
  auto base = static_cast<unsigned short>(index * kWordTailTableSize);
  for (long slot = 0; slot < kWordTailTableSize; ++slot) {
    table[slot].ch = 0;
    table[slot].refs = 0;
    table[slot].prev = kWordTailNone;
  }
  // The last slot is left out and handed to the caller. With 32 slots the caller gets 31, and the
  // free list then gives 30, 29 and so on down.
  for (long slot = 0; slot < kWordTailTableSize - 1; ++slot) {
    table[slot].prev = wordTailFrees;
    wordTailFrees = static_cast<unsigned short>(base + slot);
  }
  return static_cast<unsigned short>(base + kWordTailTableSize - 1);
}

unsigned short WordTailTake(unsigned char ch, unsigned short prev) {
  unsigned short id;
  if (wordTailFrees != kWordTailNone) {
    id = wordTailFrees;
    // The link must be read before prev is overwritten with the new string's predecessor.
    wordTailFrees = WordTailAt(id)->prev;
  } else {
    id = WordTailBlockAllocate();
  }
  WordTail* tail = WordTailAt(id);
  tail->ch = ch;
  tail->refs = 1;
  tail->prev = prev;
  // The new tail holds its own reference to prev; the caller keeps the one it had and must still
  // release it.
  WordTailAddRef(prev);
  return id;
}

WordList* WordListTake() {
  WordList* list = freeWordLists;
  if (list == nullptr) WordTailThrow(1);
  // In a free list refs is the id of the next free one, so it is read before the block is zeroed.
  freeWordLists = WordListAt(list->refs);
  std::memset(list, 0, sizeof(WordList));
  list->refs = 1;
  return list;
}

void WordTailAddRef(unsigned short id) {
  if (WordTailIsList(id)) {
    WordList* list = WordListAt(id);
    // Stopping at the saturated value keeps the count from wrapping to zero, which would release
    // an entry still in use.
    if (list != nullptr && list->refs != kWordTailSaturated) ++list->refs;
    return;
  }
  WordTail* tail = WordTailAt(id);
  if (tail != nullptr && tail->refs != kWordTailSaturated) ++tail->refs;
}

void WordTailDeleteRef(unsigned short id) {
  // The tails whose last reference goes are linked from the earliest to the latest through their
  // prev fields while the walk runs, then reach the free list earliest first.
  unsigned short later = kWordTailNone;
  while (id != kWordTailNone) {
    if (WordTailIsList(id)) {
      // The list releases its own entries, so the walk ends here. Recursion deepens only with each
      // list, not with each tail.
      WordListDeleteRef(WordListAt(id));
      break;
    }
    WordTail* tail = WordTailAt(id);
    // A free tail (count 0) holds no reference to give back.
    if (tail == nullptr || tail->refs == kWordTailSaturated || tail->refs == 0) break;
    // Someone else still uses this tail, and it keeps its reference to everything before it.
    if (--tail->refs != 0) break;
    unsigned short prev = tail->prev;
    // For "cat" the walk goes t, a, c and relinks them as c, a, t; they are then freed in that
    // order, so t is the next tail taken.
    tail->prev = later;
    later = id;
    id = prev;
  }
  while (later != kWordTailNone) {
    // WordTailPushFree overwrites prev, so the next tail is fetched first.
    unsigned short next = WordTailAt(later)->prev;
    WordTailPushFree(later);
    later = next;
  }
}

void WordListDeleteRef(WordList* list) {
  if (list == nullptr || list->refs == kWordTailSaturated || list->refs == 0) return;
  if (--list->refs != 0) return;
  long count = list->count < kWordListMaxWords ? list->count : kWordListMaxWords;
  for (long i = 0; i < count; ++i)
    WordTailDeleteRef(list->tails[i]);
  // Linked only after the entries are released, since that may put other lists on the free list
  // and change its head.
  list->refs = WordListId(freeWordLists);
  freeWordLists = list;
}

void WordListFreeAll() {
  if (wordLists == nullptr)
    wordLists = static_cast<WordList*>(WordTailAllocate(kWordListCount * sizeof(WordList)));
  // Makes every list free without giving back the tails the lists referred to; list pointers taken
  // earlier are no longer valid.
  std::memset(wordLists, 0, kWordListCount * sizeof(WordList));
  wordLists[0].refs = kWordTailNone;
  // Each list links to the one below it, so lists are taken from the highest index downwards.
  for (long i = 1; i < kWordListCount; ++i)
    wordLists[i].refs = static_cast<uint16_t>(kWordListBase + i - 1);
  freeWordLists = &wordLists[kWordListCount - 1];
}

// Frees tails and lists whatever their counts; ids and pointers held elsewhere become invalid. The
// reset values let the tables be built anew.
void WordTailDeallocateGlobals() {
  if (wordTails != nullptr) {
    for (long i = 0; i < wordTailTables; ++i)
      DisposPtr(reinterpret_cast<Ptr>(wordTails[i]));
    DisposPtr(reinterpret_cast<Ptr>(wordTails));
  }
  wordTails = nullptr;
  wordTailTables = 0;
  wordTailFrees = kWordTailNone;
  if (wordLists != nullptr) DisposPtr(reinterpret_cast<Ptr>(wordLists));
  wordLists = nullptr;
  freeWordLists = nullptr;
}

long WordTailSprint(unsigned short id, unsigned char* buf, long size) {
  return WordTailSprintWalk(id, false, buf, size);
}

long WordTailSprint2(unsigned short id, unsigned char* buf, long size) {
  return WordTailSprintWalk(id, true, buf, size);
}

long WordListSprint(const WordList* list, unsigned char* buf, long size) {
  if (list == nullptr || list->count == 0) return WordTailEmit(nullptr, 0, buf, size);
  // Starts from the list itself, so the text ends with a break character: a first entry "to" gives
  // "to" and the break.
  return WordTailSprint(WordListId(list), buf, size);
}

// Compares from the last character backwards, so this is not alphabetical order: "ab" comes after
// "ba" because b is above a. Equal ids end the walk early, since a shared beginning cannot differ.
long WordTailCompare(unsigned short a, unsigned short b) {
  for (long steps = 0; a != b && steps < kWordTailWalkLimit; ++steps) {
    // Lists are ordered by id alone; two lists with the same text do not compare equal.
    if (WordTailIsList(a) || WordTailIsList(b)) return a > b ? 1 : -1;
    if (a == kWordTailNone) return -1;
    if (b == kWordTailNone) return 1;
    const WordTail* ta = WordTailAt(a);
    const WordTail* tb = WordTailAt(b);
    if (ta == nullptr || tb == nullptr) return a > b ? 1 : -1;
    if (ta->ch != tb->ch) return ta->ch < tb->ch ? -1 : 1;
    a = ta->prev;
    b = tb->prev;
  }
  return a == b ? 0 : (a > b ? 1 : -1);
}
