// Interning symbols in the heap's open-addressed table: probing from the hash's top bits with an odd
// step, tombstones for symbols the collector dropped, and rebuilding to keep the table between a
// quarter and 85% full.
#include "objects/Symbols.h"

#include <cstring>

#include "objects/GarbageCollector.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectHeap.h"
#include "objects/RefHandles.h"

Ref gSymbolTable = NILREF;
long gSymbolTableSize = 0;
unsigned long gSymbolTableHashShift = 0;
long gNumSymbols = 0;
long gNumSlotsTaken = 0;

namespace {

constexpr uint32_t kSymbolHashMultiplier = 0x9E3779B9;
constexpr long kInitialSymbolTableSize = 128;
constexpr unsigned long kInitialSymbolTableShift = 25;
constexpr long kSmallestSymbolTableSize = 32;
constexpr unsigned long kSmallestSymbolTableShift = 27;
constexpr Ref kTombstone = MAKEINT(0);

inline unsigned char FoldCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

inline bool FullerThanLimit(long count, long size) {
  return count > (size * 85) / 100;
}

Ref* SymbolTableSlots() {
  return ObjectPtr(gSymbolTable)->Slots();
}

// Puts a symbol in the heap table without counting it; nothing when an equal name is there.
void InsertSymbolEntry(Ref symbol) {
  long index;
  if (FindSymbol(SymbolTableSlots(), gSymbolTableSize, gSymbolTableHashShift, SymbolName(symbol),
                 SymbolHash(symbol), &index)) {
    return;
  }
  SymbolTableSlots()[index] = symbol;
}

}  // namespace

uint32_t SymbolHashFunction(const char* name) {
  uint32_t sum = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    sum += FoldCase(*p);
  return sum * kSymbolHashMultiplier;
}

int symcmp(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    unsigned char c = FoldCase(*p);
    unsigned char d = FoldCase(*q);
    if (c != d) return c < d ? -1 : 1;
    if (c == 0) return 0;
  }
}

const char* SymbolName(Ref symbol) {
  return ObjectPtr(symbol)->Data() + kSymbolHashSize;
}

uint32_t SymbolHash(Ref symbol) {
  uint32_t hash;
  std::memcpy(&hash, ObjectPtr(symbol)->Data(), sizeof hash);
  return hash;
}

int SymbolCompare(Ref a, Ref b) {
  if (a == b) return 0;
  uint32_t ha = SymbolHash(a);
  uint32_t hb = SymbolHash(b);
  if (ha != hb) return ha < hb ? -1 : 1;
  return symcmp(SymbolName(a), SymbolName(b));
}

bool IsSymbol(Ref r) {
  if (!ISREALPTR(r)) return false;
  ObjHeader* object = FaultCheckObjectPtr(r);
  return object != nullptr && !object->IsSlotted() && object->objClass == kSymbolClass;
}

bool UnsafeSymbolEqual(Ref symbol, Ref other, uint32_t otherHash) {
  if (symbol == kDeclawedRef) ThrowFramesError(kFramesErrDeclawedRef);
  if (symbol == other) return true;
  if (SymbolHash(symbol) != otherHash) return false;
  return symcmp(SymbolName(symbol), SymbolName(other)) == 0;
}

bool FindSymbol(Ref* table, long size, unsigned long shift, const char* name, uint32_t hash, long* index) {
  if (size <= 0) {
    *index = 0;
    return false;
  }
  long probe = static_cast<long>(hash >> shift) & (size - 1);
  long step = 1 | ((probe & 7) * 2);
  long tombstone = -1;
  for (long visited = 0; visited < size; ++visited) {
    Ref entry = table[probe];
    if (entry == NILREF) {
      *index = tombstone >= 0 ? tombstone : probe;
      return false;
    }
    if (ISINT(entry)) {
      tombstone = probe;
    } else if (symcmp(SymbolName(entry), name) == 0) {
      *index = probe;
      return true;
    }
    probe = (probe + step) & (size - 1);
  }
  // A table with no empty entry left (it is rebuilt long before this): insert at a tombstone.
  *index = tombstone >= 0 ? tombstone : 0;
  return false;
}

Ref Intern(const char* name) {
  uint32_t hash = SymbolHashFunction(name);
  long index;
  if (FindSymbol(SymbolTableSlots(), gSymbolTableSize, gSymbolTableHashShift, name, hash, &index)) {
    return SymbolTableSlots()[index];
  }

  long length = static_cast<long>(std::strlen(name));
  RefVar symbol(gHeap->AllocateBinary(kSymbolClass, length + kSymbolHashSize + 1));
  char* data = ObjectPtr(symbol)->Data();
  std::memcpy(data, &hash, sizeof hash);
  std::memcpy(data + kSymbolHashSize, name, static_cast<size_t>(length) + 1);

  if (FullerThanLimit(gNumSymbols, gSymbolTableSize)) {
    RebuildSymbolTable(gSymbolTableSize * 2, gSymbolTableHashShift - 1);
    InsertSymbolEntry(symbol);
  } else {
    // The collection the allocation may have run only turned entries into tombstones, so the entry
    // found for the name is still free.
    SymbolTableSlots()[index] = symbol;
  }
  ++gNumSymbols;
  ++gNumSlotsTaken;

  if (gNumSymbols >= gSymbolTableSize / 4) {
    if (FullerThanLimit(gNumSlotsTaken, gSymbolTableSize)) RehashSymbolTable();
  } else {
    AdjustSymbolTableSize();
  }
  return symbol;
}

Ref MakeSymbol(const char* name) {
  return Intern(name);
}

void InternExistingSymbol(const RefVar& symbol) {
  long index;
  if (FindSymbol(SymbolTableSlots(), gSymbolTableSize, gSymbolTableHashShift, SymbolName(symbol),
                 SymbolHash(symbol), &index)) {
    return;
  }
  if (SymbolTableSlots()[index] == NILREF) ++gNumSlotsTaken;
  SymbolTableSlots()[index] = symbol;
  ++gNumSymbols;
}

void RebuildSymbolTable(long size, unsigned long shift) {
  RefVar old(gSymbolTable);
  Ref fresh = gHeap->AllocateArray(NILREF, size);
  gSymbolTable = fresh;
  gSymbolTableSize = size;
  gSymbolTableHashShift = shift;
  ObjHeader* oldTable = ObjectPtr(old);
  long oldSize = UnsafeArrayLength(oldTable);
  for (long k = 0; k < oldSize; ++k) {
    Ref entry = ObjectPtr(old)->Slots()[k];
    if (ISREALPTR(entry)) InsertSymbolEntry(entry);
  }
  gNumSlotsTaken = gNumSymbols;
}

void EnlargeSymbolTable() {
  RebuildSymbolTable(gSymbolTableSize * 2, gSymbolTableHashShift - 1);
}

void RehashSymbolTable() {
  RebuildSymbolTable(gSymbolTableSize, gSymbolTableHashShift);
}

void AdjustSymbolTableSize() {
  long size = kSmallestSymbolTableSize;
  unsigned long shift = kSmallestSymbolTableShift;
  while (size < 2 * gNumSymbols) {
    size *= 2;
    --shift;
  }
  if (size != gSymbolTableSize) RebuildSymbolTable(size, shift);
}

void GCTWA() {
  if (!gHeap->ContainsRef(gSymbolTable)) return;
  ObjHeader* table = PointerRefAddress(gSymbolTable);
  Ref* slots = table->Slots();
  long size = UnsafeArrayLength(table);
  for (long k = 0; k < size; ++k) {
    Ref entry = slots[k];
    if (gHeap->ContainsRef(entry) && !PointerRefAddress(entry)->Is(kObjMarked)) {
      slots[k] = kTombstone;
      --gNumSymbols;
    }
  }
}

void InitSymbols() {
  gSymbolTable = gHeap->AllocateArray(NILREF, kInitialSymbolTableSize);
  gSymbolTableSize = kInitialSymbolTableSize;
  gSymbolTableHashShift = kInitialSymbolTableShift;
  gNumSymbols = 0;
  gNumSlotsTaken = 0;
  AddGCRoot(gSymbolTable);
}
