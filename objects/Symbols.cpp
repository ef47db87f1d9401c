// Interning symbols: the ROM's table (the ROM's own symbol table, or the block of built-in symbols made
// here), then the heap's open-addressed table, probed from the hash's top bits with an odd step, with
// tombstones for symbols the collector dropped and rebuilding to keep it between a quarter and 85%
// full. Also symbol equality by name and the precedents list.
#include "objects/Symbols.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"

#define VELTOR_DEFINE_BUILTIN_SYMBOL(global, name) Ref global = NILREF;
VELTOR_BUILTIN_SYMBOLS(VELTOR_DEFINE_BUILTIN_SYMBOL)
#undef VELTOR_DEFINE_BUILTIN_SYMBOL

#define VELTOR_BUILTIN_SYMBOL_ENTRY(global, name) \
  {name, SymbolHashFunction(name), SymbolTableHashFunction(name), 0, &global},
const RSSymbolEntry gRSSymbolEntries[] = {VELTOR_BUILTIN_SYMBOLS(VELTOR_BUILTIN_SYMBOL_ENTRY)};
#undef VELTOR_BUILTIN_SYMBOL_ENTRY
const long gRSSymbolCount = sizeof gRSSymbolEntries / sizeof gRSSymbolEntries[0];

Ref* gROMSymbolTable = nullptr;
long gROMSymbolTableSize = 0;
unsigned long gROMSymbolTableHashShift = 0;
Ref gROMSymbolTableRef = NILREF;
bool gROMSymbolTableByStoredHash = false;
uintptr_t gROMSymbolSpaceStart = 0;
uintptr_t gROMSymbolSpaceEnd = 0;

Ref gSymbolTable = NILREF;
long gSymbolTableSize = 0;
unsigned long gSymbolTableHashShift = 0;
long gNumSymbols = 0;
long gNumSlotsTaken = 0;

namespace {

constexpr long kInitialSymbolTableSize = 128;
constexpr unsigned long kInitialSymbolTableShift = 25;
constexpr long kSmallestSymbolTableSize = 32;
constexpr unsigned long kSmallestSymbolTableShift = 27;
constexpr Ref kTombstone = MAKEINT(0);
constexpr long kFullPercent = 85;
constexpr long kSymbolObjectOverhead = kObjHeaderSize + kSymbolHashSize + 1;  // 29 + name length

// The size `ReserveSymbols` asked for (0 without a reservation), and the table's size and symbol count
// before the outermost one; how many reservations are open, and whether the start's is one of them.
long sReservedTableSize = 0;
long sSizeBeforeReservation = 0;
long sSymbolsBeforeReservation = 0;
long sOpenReservations = 0;
bool sStartReservation = false;

// The block of built-in symbols and its table, made once per process.
Ref* sBuiltinTable = nullptr;
long sBuiltinTableSize = 0;
unsigned long sBuiltinTableShift = 0;
// Beside each entry of the block's table, its symbol's stored hash (0 for an empty entry): a name the
// block lacks, as most interned names are, is told apart without reading the symbols on its way.
uint32_t* sBuiltinHashes = nullptr;
// One bit for each value of a table hash's low ten bits, set where a built-in name's table hash has
// them: a name whose bit is clear is not in the block, known without its probe.
uint64_t sBuiltinTableHashBits[1024 / 64] = {};
constexpr uint32_t kBuiltinBitMask = 1023;
Ref sBuiltinSymbols[sizeof gRSSymbolEntries / sizeof gRSSymbolEntries[0]];

constexpr unsigned char FoldCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// `FoldCase` of every byte, for the hashing loops: one load a character instead of a compare and a
// choice.
struct SFoldTable {
  unsigned char folded[256];
};
constexpr SFoldTable MakeFoldTable() {
  SFoldTable table{};
  for (int c = 0; c < 256; ++c)
    table.folded[c] = FoldCase(static_cast<unsigned char>(c));
  return table;
}
constexpr SFoldTable kFoldTable = MakeFoldTable();

inline bool FullerThanLimit(long count, long size) {
  // count > size * 85 / 100 rounded down, without the division.
  return count * 100 > size * kFullPercent;
}

inline bool IsSymbolObject(const ObjHeader* object) {
  return object != nullptr && object->Kind() == kBinaryObject && object->objClass == kSymbolClass;
}

inline long WrapIndex(unsigned long index, long size) {
  return (size & (size - 1)) == 0 ? static_cast<long>(index & static_cast<unsigned long>(size - 1))
                                  : static_cast<long>(index % static_cast<unsigned long>(size));
}

// log2 of the smallest power of two that can index `count` entries (at least 1).
unsigned long IndexBits(long count) {
  unsigned long bits = 1;
  while ((1L << bits) < count)
    ++bits;
  return bits;
}

Ref* SymbolTableSlots() {
  return ObjectPtr(gSymbolTable)->Slots();
}

// Puts a symbol in the heap table at its probe place; nothing when an equal name is there. Counts
// nothing.
void InsertSymbolEntry(Ref symbol) {
  long index;
  if (FindSymbol(SymbolTableSlots(), gSymbolTableSize, gSymbolTableHashShift, SymbolName(symbol),
                 SymbolTableHash(SymbolName(symbol)), SymbolHash(symbol), &index)) {
    return;
  }
  SymbolTableSlots()[index] = symbol;
}

// Puts a symbol in a table being rebuilt: its names are distinct and it holds no tombstones, so the
// first empty entry of the probe sequence is the symbol's place and no name need be compared.
void PlaceSymbolEntry(Ref* table, long size, unsigned long shift, Ref symbol) {
  uint32_t hash = SymbolTableHash(SymbolName(symbol));
  long probe = WrapIndex(shift < 32 ? hash >> shift : 0, size);
  unsigned long step = 1 | ((static_cast<unsigned long>(probe) & 7) * 2);
  for (long visited = 0; visited < size && table[probe] != NILREF; ++visited)
    probe = WrapIndex(static_cast<unsigned long>(probe) + step, size);
  table[probe] = symbol;
}

void SetGlobalsFromBuiltinBlock() {
  gROMSymbolTable = sBuiltinTable;
  gROMSymbolTableSize = sBuiltinTableSize;
  gROMSymbolTableHashShift = sBuiltinTableShift;
  for (long k = 0; k < gRSSymbolCount; ++k)
    *gRSSymbolEntries[k].global = sBuiltinSymbols[k];
}

void MakeBuiltinBlock() {
  size_t total = 0;
  for (long k = 0; k < gRSSymbolCount; ++k)
    total += static_cast<size_t>(RoundToObjectAlignment(
        kSymbolObjectOverhead + static_cast<long>(std::strlen(gRSSymbolEntries[k].name))));
  long tableSize = kSmallestSymbolTableSize;
  while (tableSize < 2 * gRSSymbolCount)
    tableSize *= 2;
  // The block is aligned by hand: objects must be 8-aligned whatever the host allocator gives.
  char* block = NewPtr(static_cast<Size>(total + 8));
  Ref* table = reinterpret_cast<Ref*>(NewPtr(static_cast<Size>(tableSize) * sizeof(Ref)));
  auto* hashes = reinterpret_cast<uint32_t*>(NewPtr(static_cast<Size>(tableSize) * sizeof(uint32_t)));
  if (block == nullptr || table == nullptr || hashes == nullptr) {
    if (block != nullptr) DisposPtr(block);
    if (table != nullptr) DisposPtr(reinterpret_cast<Ptr>(table));
    if (hashes != nullptr) DisposPtr(reinterpret_cast<Ptr>(hashes));
    OutOfMemory();
  }
  // Every word of the block is written below: each symbol's header, its hash and name, and zeros in
  // its last word past the name.
  uintptr_t start = (reinterpret_cast<uintptr_t>(block) + 7) & ~uintptr_t{7};
  for (long k = 0; k < tableSize; ++k) {
    table[k] = NILREF;
    hashes[k] = 0;
  }
  unsigned long shift = 32 - IndexBits(tableSize);

  uintptr_t place = start;
  for (long k = 0; k < gRSSymbolCount; ++k) {
    const RSSymbolEntry& entry = gRSSymbolEntries[k];
    long length = static_cast<long>(std::strlen(entry.name));
    auto* object = reinterpret_cast<ObjHeader*>(place);
    long rounded = RoundToObjectAlignment(kSymbolObjectOverhead + length);
    object->sizeAndFlags = (static_cast<uint64_t>(kSymbolObjectOverhead + length) << 8) | kObjReadOnly;
    object->gc = 0;
    object->objClass = kSymbolClass;
    object->Words()[rounded / 8 - 1] = 0;
    std::memcpy(object->Data(), &entry.hash, sizeof entry.hash);
    std::memcpy(object->Data() + kSymbolHashSize, entry.name, static_cast<size_t>(length) + 1);
    Ref symbol = AddressPointerRef(object);
    long index;
    FindSymbol(table, tableSize, shift, entry.name, entry.tableHash, entry.hash, &index);
    table[index] = symbol;
    hashes[index] = entry.hash;
    sBuiltinTableHashBits[(entry.tableHash & kBuiltinBitMask) / 64] |= uint64_t{1} << (entry.tableHash % 64);
    sBuiltinSymbols[k] = symbol;
    place += static_cast<uintptr_t>(rounded);
  }
  gROMSymbolSpaceStart = start;
  gROMSymbolSpaceEnd = start + total;
  sBuiltinTable = table;
  sBuiltinTableSize = tableSize;
  sBuiltinTableShift = shift;
  sBuiltinHashes = hashes;
}

// A name that lies inside the object heap moves when an allocation collects; such names are copied
// out first.
const char* StableName(const char* name, std::string* copy) {
  if (gHeap == nullptr || !gHeap->Contains(name)) return name;
  *copy = name;
  return copy->c_str();
}

}  // namespace

int symcmp(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    unsigned char c = kFoldTable.folded[*p];
    unsigned char d = kFoldTable.folded[*q];
    if (c != d) return c < d ? -1 : 1;
    if (c == 0) return 0;
  }
}

int SymbolCompare(Ref a, Ref b) {
  if (a == b) return 0;
  // Each symbol's object found once: nothing here allocates, so it stays where it is.
  const char* x = ObjectPtr(a)->Data();
  const char* y = ObjectPtr(b)->Data();
  uint32_t ha;
  uint32_t hb;
  std::memcpy(&ha, x, sizeof ha);
  std::memcpy(&hb, y, sizeof hb);
  if (ha != hb) return ha < hb ? -1 : 1;
  return symcmp(x + kSymbolHashSize, y + kSymbolHashSize);
}

int SymbolCompareLexRef(Ref a, Ref b) {
  if (!IsSymbol(a)) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, a);
  if (!IsSymbol(b)) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, b);
  return symcmp(SymbolName(a), SymbolName(b));
}

bool IsSymbol(Ref r) {
  return ISREALPTR(r) && IsSymbolObject(QuietObjectPtr(r));
}

bool IsSymbol(const RefVar& r) {
  return IsSymbol(r.Get());
}

bool InROMSymbolSpace(Ref r) {
  uintptr_t value = static_cast<uintptr_t>(r);
  if (value >= gROMSymbolSpaceStart && value < gROMSymbolSpaceEnd) return true;
  return InROMObjectArea(r);
}

bool UnsafeSymbolEqual1(Ref symbol, Ref other, uint32_t otherHash) {
  if (symbol == kDeclawedRef) ThrowFramesError(kFramesErrDeclawedRef);
  if (symbol == other) return true;
  if (SymbolHash(symbol) != otherHash) return false;
  if (InROMSymbolSpace(symbol) && InROMSymbolSpace(other)) return false;
  return symcmp(SymbolName(symbol), SymbolName(other)) == 0;
}

bool EQRef(Ref a, Ref b) {
  if (a == b) return true;
  if (!ISREALPTR(a) || !ISREALPTR(b)) return false;
  return EQRefResolved(a, b, QuietObjectPtr(b));
}

bool EQRefResolved(Ref a, Ref b, ObjHeader* y) {
  if (a == b) return true;
  if (!ISREALPTR(a) || !ISREALPTR(b)) return false;
  ObjHeader* x = QuietObjectPtr(a);
  if (x == nullptr || y == nullptr) return false;
  if (x == y) return true;
  if (!IsSymbolObject(x) || !IsSymbolObject(y)) return false;
  // Different hashes settle it first: most comparisons are of different names.
  uint32_t hx, hy;
  std::memcpy(&hx, x->Data(), sizeof hx);
  std::memcpy(&hy, y->Data(), sizeof hy);
  if (hx != hy) return false;
  if (InROMSymbolSpace(AddressPointerRef(x)) && InROMSymbolSpace(AddressPointerRef(y))) return false;
  return symcmp(x->Data() + kSymbolHashSize, y->Data() + kSymbolHashSize) == 0;
}

bool FindSymbol(Ref* table, long size, unsigned long shift, const char* name, uint32_t probeHash,
                long* index) {
  return FindSymbol(table, size, shift, name, probeHash, SymbolHashFunction(name), index);
}

namespace {

// Whether the object is a symbol of that name, whose stored hash is given.
[[gnu::always_inline]] inline bool IsSymbolOfName(ObjHeader* object, const char* name, uint32_t storedHash) {
  if (!IsSymbolObject(object)) return false;
  uint32_t entryHash;
  std::memcpy(&entryHash, object->Data(), sizeof entryHash);
  if (entryHash != storedHash) return false;
  // Most names are looked up as they are spelled in the table, which the C library's compare settles a
  // word at a time; a name that differs only in case needs the folding compare.
  const char* entryName = object->Data() + kSymbolHashSize;
  return std::strcmp(entryName, name) == 0 || symcmp(entryName, name) == 0;
}

// `FindSymbol` over every kind of entry and table size.
[[gnu::noinline]] bool FindSymbolAnyEntries(Ref* table, long size, unsigned long shift, const char* name,
                                            uint32_t probeHash, uint32_t storedHash, long* index) {
  if (size <= 0 || table == nullptr) {
    *index = 0;
    return false;
  }
  long probe = WrapIndex(shift < 32 ? probeHash >> shift : 0, size);
  unsigned long step = 1 | ((static_cast<unsigned long>(probe) & 7) * 2);
  long tombstone = -1;
  for (long visited = 0; visited < size; ++visited) {
    Ref entry = table[probe];
    if (entry == NILREF) {
      *index = tombstone >= 0 ? tombstone : probe;
      return false;
    }
    if (ISINT(entry)) {
      tombstone = probe;
    } else if (ISREALPTR(entry)) {
      // Entries of a ROM table that are not symbols are passed over like tombstones, never read.
      if (IsSymbolOfName(QuietObjectPtr(entry), name, storedHash)) {
        *index = probe;
        return true;
      }
    }
    probe = WrapIndex(static_cast<unsigned long>(probe) + step, size);
  }
  // A table with no empty entry left (the heap table is rebuilt long before this): insert at a
  // tombstone.
  *index = tombstone >= 0 ? tombstone : 0;
  return false;
}

}  // namespace

namespace {

// The outcome of `ProbePlainEntries`.
enum class EProbe { kFound, kAbsent, kOtherEntry };

// `FindSymbol`'s common walk, inline: a table of a power of two entries (`mask` + 1) whose entries on
// the way are symbols where they lie (a forwarding object's class is its target, never the symbol
// class), up to the name's or an empty entry. Any other entry on the way (a tombstone, a magic pointer,
// a forwarded object, something not a symbol) answers `kOtherEntry`, and a full table that too: the
// whole walk then decides, from the start.
[[gnu::always_inline]] inline EProbe ProbePlainEntries(const Ref* table, unsigned long mask, unsigned long shift,
                                                       const char* name, uint32_t probeHash, uint32_t storedHash,
                                                       long* index) {
  unsigned long probe = (shift < 32 ? probeHash >> shift : 0) & mask;
  const unsigned long step = 1 | ((probe & 7) * 2);
  for (unsigned long visited = 0; visited <= mask; ++visited) {
    Ref entry = table[probe];
    if (entry == NILREF) {
      *index = static_cast<long>(probe);
      return EProbe::kAbsent;
    }
    if (!ISPTR(entry)) break;
    ObjHeader* object = PointerRefAddress(entry);
    if (!IsSymbolObject(object)) break;
    if (IsSymbolOfName(object, name, storedHash)) {
      *index = static_cast<long>(probe);
      return EProbe::kFound;
    }
    probe = (probe + step) & mask;
  }
  return EProbe::kOtherEntry;
}

// `FindSymbol` itself, inline where interning probes the ROM's table.
[[gnu::always_inline]] inline bool FindSymbolInline(Ref* table, long size, unsigned long shift, const char* name,
                                                    uint32_t probeHash, uint32_t storedHash, long* index) {
  if (size > 0 && table != nullptr && (size & (size - 1)) == 0) {
    switch (ProbePlainEntries(table, static_cast<unsigned long>(size - 1), shift, name, probeHash, storedHash,
                              index)) {
      case EProbe::kFound: return true;
      case EProbe::kAbsent: return false;
      case EProbe::kOtherEntry: break;
    }
  }
  return FindSymbolAnyEntries(table, size, shift, name, probeHash, storedHash, index);
}

}  // namespace

bool FindSymbol(Ref* table, long size, unsigned long shift, const char* name, uint32_t probeHash,
                uint32_t storedHash, long* index) {
  return FindSymbolInline(table, size, shift, name, probeHash, storedHash, index);
}

void (*gSymbolMadeHook)(Ref symbol) = nullptr;

namespace {

Ref InternWithHashes(const char* name, uint32_t hash, uint32_t probeHash);

}  // namespace

// FNV-1a over the folded bytes, then the finalizer. The ROM builder computes the same.
uint32_t SymbolTableHash(const char* name) {
  uint32_t hash = kSymbolTableHashBasis;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    hash ^= kFoldTable.folded[*p];
    hash *= kSymbolTableHashPrime;
  }
  return FinishSymbolTableHash(hash);
}

Ref Intern(const char* name) {
  std::string copy;
  name = StableName(name, &copy);
  // Both hashes in one pass over the name: the sum stored in the symbol and the table hash.
  uint32_t sum = 0;
  uint32_t probeHash = kSymbolTableHashBasis;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    unsigned char c = kFoldTable.folded[*p];
    sum += c;
    probeHash ^= c;
    probeHash *= kSymbolTableHashPrime;
  }
  return InternWithHashes(name, sum * kSymbolHashMultiplier, FinishSymbolTableHash(probeHash));
}

Ref InternHashed(const char* name, uint32_t hash) {
  return InternWithHashes(name, hash, SymbolTableHash(name));
}

Ref InternHashed(const char* name, uint32_t hash, uint32_t tableHash) {
  return InternWithHashes(name, hash, tableHash);
}

Ref ROMTableSymbol(const char* name) {
  // The ROM's objects lie outside the heap, where nothing forwards them.
  if (!ISREALPTR(gROMSymbolTableRef)) return NILREF;
  ObjHeader* table = PointerRefAddress(gROMSymbolTableRef);
  if (!table->IsArray()) return NILREF;
  long size = UnsafeArrayLength(table);
  if (size <= 0) return NILREF;
  uint32_t hash = SymbolHashFunction(name);
  long index;
  if (!FindSymbol(table->Slots(), size, 32 - IndexBits(size), name,
                  gROMSymbolTableByStoredHash ? hash : SymbolTableHash(name), hash, &index)) {
    return NILREF;
  }
  return table->Slots()[index];
}

namespace {

// The built-in block's symbol of that name, or NIL. Its table is a power of two entries, twice its
// symbols at least, holding only its own symbols: the probe goes as `FindSymbol`'s, comparing the
// stored hashes kept beside the entries before any name.
Ref FindBuiltinSymbol(const char* name, uint32_t hash, uint32_t probeHash) {
  if ((sBuiltinTableHashBits[(probeHash & kBuiltinBitMask) / 64] >> (probeHash % 64) & 1) == 0) return NILREF;
  const unsigned long mask = static_cast<unsigned long>(sBuiltinTableSize - 1);
  unsigned long probe = (sBuiltinTableShift < 32 ? probeHash >> sBuiltinTableShift : 0) & mask;
  const unsigned long step = 1 | ((probe & 7) * 2);
  for (long visited = 0; visited < sBuiltinTableSize; ++visited) {
    Ref entry = sBuiltinTable[probe];
    if (entry == NILREF) return NILREF;
    if (sBuiltinHashes[probe] == hash && IsSymbolOfName(PointerRefAddress(entry), name, hash)) return entry;
    probe = (probe + step) & mask;
  }
  return NILREF;
}

// For a table size, the most symbols or entries taken that it holds without being fuller than the
// limit, and a quarter of it (below which it is made smaller): worked out again when the size changes.
struct SQuietLimits {
  long size;
  long full;
  long quarter;
};
SQuietLimits QuietLimitsFor(long size) {
  return {size, (size * kFullPercent) / 100, size / 4};
}
SQuietLimits sQuietLimits = {-1, 0, 0};

Ref InternWithHashes(const char* name, uint32_t hash, uint32_t probeHash) {
  long index;
  if (gROMSymbolTable == sBuiltinTable && sBuiltinTable != nullptr && gROMSymbolTableSize == sBuiltinTableSize &&
      gROMSymbolTableHashShift == sBuiltinTableShift) {
    Ref builtin = FindBuiltinSymbol(name, hash, probeHash);
    if (builtin != NILREF) return builtin;
  } else if (gROMSymbolTableSize > 0 &&
             FindSymbolInline(gROMSymbolTable, gROMSymbolTableSize, gROMSymbolTableHashShift, name,
                              gROMSymbolTableByStoredHash ? hash : probeHash, hash, &index)) {
    return gROMSymbolTable[index];
  }
  // The heap's table is an array of a power of two entries that a collection never forwards: its
  // common walk is made here without a call.
  ObjHeader* heapTable = PointerRefAddress(gSymbolTable);
  EProbe found = EProbe::kOtherEntry;
  if (ISPTR(gSymbolTable) && heapTable->Kind() == kArrayObject && !heapTable->Is(kObjForward) &&
      gSymbolTableSize > 0 && (gSymbolTableSize & (gSymbolTableSize - 1)) == 0 &&
      UnsafeArrayLength(heapTable) >= gSymbolTableSize) {
    found = ProbePlainEntries(heapTable->Slots(), static_cast<unsigned long>(gSymbolTableSize - 1),
                              gSymbolTableHashShift, name, probeHash, hash, &index);
    if (found == EProbe::kFound) return heapTable->Slots()[index];
  }
  if (found == EProbe::kOtherEntry &&
      FindSymbolAnyEntries(SymbolTableSlots(), gSymbolTableSize, gSymbolTableHashShift, name, probeHash, hash,
                           &index)) {
    return SymbolTableSlots()[index];
  }

  long length = static_cast<long>(std::strlen(name));
  // The class is an immediate and the name lies outside the heap: nothing needs holding through the
  // allocation, and every byte of the symbol is written before anything else allocates. The usual
  // allocation, from the free block at the heap's rover, is made here; its padding after the name's
  // last byte is the object's last word, cleared before the name is written over its start.
  long size = kSymbolObjectOverhead + length;
  ObjHeader* object = size - kObjHeaderSize < kMaxBinaryLength ? gHeap->TakeRoverBlock(size, kBinaryObject) : nullptr;
  if (object != nullptr) {
    object->objClass = kSymbolClass;
    uint64_t zero = 0;
    std::memcpy(reinterpret_cast<char*>(object) + RoundToObjectAlignment(size) - 8, &zero, sizeof zero);
  } else {
    object = PointerRefAddress(gHeap->AllocateImmediateClassBinaryToFill(kSymbolClass, size - kObjHeaderSize));
    // That allocation may have collected and so moved the table.
    found = EProbe::kOtherEntry;
  }
  Ref made = AddressPointerRef(object);
  char* data = object->Data();
  std::memcpy(data, &hash, sizeof hash);
  std::memcpy(data + kSymbolHashSize, name, static_cast<size_t>(length) + 1);

  // The usual insertion, into the empty entry the probe found where the table lies, where the table
  // needs no change for the symbol: not too full before it, nor with it too full of entries taken,
  // and not to be made smaller (a quarter full, or held at its size by a reservation). No hook is set.
  // The general path below decides the same in this case.
  if (found == EProbe::kAbsent && gSymbolMadeHook == nullptr) {
    if (sQuietLimits.size != gSymbolTableSize) sQuietLimits = QuietLimitsFor(gSymbolTableSize);
    long count = gNumSymbols + 1;
    if (gNumSymbols <= sQuietLimits.full && gNumSlotsTaken < sQuietLimits.full &&
        (count >= sQuietLimits.quarter || (sReservedTableSize != 0 && sReservedTableSize == gSymbolTableSize))) {
      heapTable->Slots()[index] = made;
      gNumSymbols = count;
      ++gNumSlotsTaken;
      return made;
    }
  }

  // Only a rebuild of the table allocates from here on; the symbol is held by a handle through each
  // (a collection would drop a symbol that only the table reaches).
  if (FullerThanLimit(gNumSymbols, gSymbolTableSize)) {
    RefVar symbol(made);
    RebuildSymbolTable(gSymbolTableSize * 2, gSymbolTableHashShift - 1);
    InternExistingSymbol(symbol);
    made = symbol.Get();
    ++gNumSlotsTaken;
  } else {
    // A collection during the allocation only turns entries into tombstones, so the entry found for
    // the name is still free; without one the table is where the probe found it, and the entry an
    // empty one. A tombstone reused was counted as taken already.
    if (found == EProbe::kAbsent) {
      heapTable->Slots()[index] = made;
      ++gNumSlotsTaken;
    } else {
      Ref* slots = SymbolTableSlots();
      if (slots[index] != kTombstone) ++gNumSlotsTaken;
      slots[index] = made;
    }
  }
  ++gNumSymbols;

  if (gNumSymbols >= gSymbolTableSize / 4) {
    // Rebuilding at the same size only drops tombstones: without any it would hold the same symbols
    // (the next symbol doubles the table).
    if (gNumSlotsTaken > gNumSymbols && FullerThanLimit(gNumSlotsTaken, gSymbolTableSize)) {
      RefVar symbol(made);
      RehashSymbolTable();
      made = symbol.Get();
    }
  } else if (sReservedTableSize == 0 || sReservedTableSize != gSymbolTableSize) {
    RefVar symbol(made);
    AdjustSymbolTableSize();
    made = symbol.Get();
  }
  if (gSymbolMadeHook != nullptr) {
    RefVar symbol(made);
    gSymbolMadeHook(made);
    made = symbol.Get();
  }
  return made;
}

}  // namespace

Ref Intern(const UniChar* name) {
  long length = Ustrlen(name);
  std::string bytes(static_cast<size_t>(length) + 1, '\0');
  ConvertFromUnicode(name, bytes.data(), 1, length);
  return Intern(bytes.c_str());
}

Ref MakeSymbol(const char* name) {
  return Intern(name);
}

void InternExistingSymbol(const RefVar& symbol) {
  InsertSymbolEntry(symbol);
}

void RebuildSymbolTable(long size, unsigned long shift) {
  RefVar old(gSymbolTable);
  Ref fresh = gHeap->AllocateArray(NILREF, size);
  gSymbolTable = fresh;
  gSymbolTableSize = size;
  gSymbolTableHashShift = shift;
  if (ISREALPTR(old.Get())) {
    ObjHeader* oldTable = ObjectPtr(old);
    long oldSize = UnsafeArrayLength(oldTable);
    Ref* slots = SymbolTableSlots();
    for (long k = 0; k < oldSize; ++k) {
      Ref entry = oldTable->Slots()[k];
      if (ISREALPTR(entry)) PlaceSymbolEntry(slots, size, shift, entry);
    }
  }
  gNumSlotsTaken = gNumSymbols;
}

void EnlargeSymbolTable() {
  RebuildSymbolTable(gSymbolTableSize * 2, gSymbolTableHashShift - 1);
}

void RehashSymbolTable() {
  RebuildSymbolTable(gSymbolTableSize, gSymbolTableHashShift);
}

namespace {

// The size and shift the heap table takes for count symbols: the smallest power of two at least twice
// the count, and at least floor.
long TableSizeFor(long count, long floor, unsigned long* shift) {
  long size = kSmallestSymbolTableSize;
  *shift = kSmallestSymbolTableShift;
  while (size < 2 * count || size < floor) {
    size *= 2;
    --*shift;
  }
  return size;
}

}  // namespace

long gStartSymbolCount = 0;

void AdjustSymbolTableSize() {
  // A reserved table keeps its size while the batch it was grown for goes in.
  if (sReservedTableSize != 0 && sReservedTableSize == gSymbolTableSize) return;
  unsigned long shift;
  long size = TableSizeFor(gNumSymbols, sReservedTableSize, &shift);
  if (size != gSymbolTableSize) RebuildSymbolTable(size, shift);
}

namespace {

// The size the table reaches when interning takes its symbol count from `from` to `to` one symbol at a
// time, starting at `size`: doubled whenever it is fuller than the limit, made smaller when sparse.
// Between two such changes the counts are passed over together: a count that is neither fuller than the
// limit nor sparse is followed by more of the same up to the next count fuller than the limit.
long GrownSize(long size, long from, long to) {
  long count = from;
  while (count < to) {
    if (FullerThanLimit(count, size)) size *= 2;
    if (count + 1 < size / 4) {
      unsigned long ignored;
      size = TableSizeFor(count + 1, 0, &ignored);
      ++count;
      continue;
    }
    long fuller = (size * kFullPercent) / 100 + 1;  // the first count fuller than the limit
    count = std::max(count + 1, std::min(to, fuller));
  }
  return size;
}

unsigned long ShiftFor(long size) {
  unsigned long shift = kSmallestSymbolTableShift;
  for (long s = kSmallestSymbolTableSize; s < size; s *= 2)
    --shift;
  return shift;
}

}  // namespace

void ReserveSymbols(long more) {
  // Inside another reservation the table only grows where this one needs more room; the outermost
  // settles the size at its end.
  if (sOpenReservations++ == 0) {
    sSizeBeforeReservation = gSymbolTableSize;
    sSymbolsBeforeReservation = gNumSymbols;
  }
  // The size interning them one at a time would end at, had every name been new.
  long size = GrownSize(gSymbolTableSize, gNumSymbols, gNumSymbols + more);
  if (size > gSymbolTableSize) RebuildSymbolTable(size, ShiftFor(size));
  sReservedTableSize = gSymbolTableSize;
}

void EndSymbolReservation() {
  if (sOpenReservations == 0) return;
  if (--sOpenReservations > 0) {
    sReservedTableSize = gSymbolTableSize;
    return;
  }
  sReservedTableSize = 0;
  // Where fewer names were new, the table ends at the size they would have given it: a larger one
  // would cost every later collection its walk.
  long size = GrownSize(sSizeBeforeReservation, sSymbolsBeforeReservation, gNumSymbols);
  if (size < gSymbolTableSize && size >= kSmallestSymbolTableSize) RebuildSymbolTable(size, ShiftFor(size));
}

void EndStartSymbolReservation() {
  if (!sStartReservation) return;
  sStartReservation = false;
  EndSymbolReservation();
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
  // A new heap's table: no reservation of an earlier heap's holds it.
  sReservedTableSize = 0;
  sOpenReservations = 0;
  sStartReservation = false;
  // For a start-up that tells how many symbols it will make, the table is made at once at the size
  // they take it to, as `ReserveSymbols` would grow it, and held there until the start ends.
  long size = kInitialSymbolTableSize;
  unsigned long shift = kInitialSymbolTableShift;
  if (gStartSymbolCount > 0) {
    size = std::max(kInitialSymbolTableSize, GrownSize(kInitialSymbolTableSize, 0, gStartSymbolCount));
    shift = ShiftFor(size);
  }
  gSymbolTable = gHeap->AllocateArray(NILREF, size);
  gSymbolTableSize = size;
  gSymbolTableHashShift = shift;
  gNumSymbols = 0;
  gNumSlotsTaken = 0;
  AddGCRoot(gSymbolTable);
  if (gStartSymbolCount > 0) {
    sOpenReservations = 1;
    sStartReservation = true;
    sSizeBeforeReservation = kInitialSymbolTableSize;
    sSymbolsBeforeReservation = 0;
    sReservedTableSize = size;
  }

  if (NOTNIL(gROMSymbolTableRef) && IsArray(gROMSymbolTableRef)) {
    ObjHeader* table = ObjectPtr(gROMSymbolTableRef);
    gROMSymbolTable = table->Slots();
    gROMSymbolTableSize = UnsafeArrayLength(table);
    gROMSymbolTableHashShift = 32 - IndexBits(gROMSymbolTableSize);
    // The records carry no ROM addresses here, so each global is found by name; a name the ROM lacks
    // is made in the heap, and its global then keeps it alive. Until the globals become roots, all
    // together, an array holds the symbols: the heap's table alone would not keep them through a
    // collection while a later name is made.
    RefVar held(gHeap->AllocateArray(NILREF, gRSSymbolCount));
    // The names are the program's own constants, never in the heap, and their hashes were worked out
    // when it was compiled.
    for (long k = 0; k < gRSSymbolCount; ++k) {
      const RSSymbolEntry& entry = gRSSymbolEntries[k];
      Ref symbol = InternWithHashes(entry.name, entry.hash, entry.tableHash);
      *gRSSymbolEntries[k].global = symbol;
      PointerRefAddress(held.Get())->Slots()[k] = symbol;
    }
    Ref* roots[sizeof gRSSymbolEntries / sizeof gRSSymbolEntries[0]];
    long rooted = 0;
    for (long k = 0; k < gRSSymbolCount; ++k) {
      Ref* global = gRSSymbolEntries[k].global;
      *global = PointerRefAddress(held.Get())->Slots()[k];
      if (gHeap->ContainsRef(*global)) roots[rooted++] = global;
    }
    AddGCRoots(roots, rooted);
  } else {
    InitROMSymbols();
  }
}

void InitROMSymbols() {
  if (sBuiltinTable == nullptr) MakeBuiltinBlock();
  SetGlobalsFromBuiltinBlock();
}

TPrecedentsVar::TPrecedentsVar() : fArray(AllocateArray(RSSYMarray, 16)), fCount(0) {}

void TPrecedentsVar::Append(const RefVar& value) {
  long length = Length(fArray);
  if (fCount == length) SetLength(fArray, length + 16);
  ObjectPtr(fArray)->Slots()[fCount] = value.Get();
  ++fCount;
}

long TPrecedentsVar::Find(const RefVar& value) const {
  Ref v = value.Get();
  for (long k = 0; k < fCount; ++k) {
    if (EQRef(ObjectPtr(fArray)->Slots()[k], v)) return k;
  }
  return -1;
}

Ref TPrecedentsVar::Get(long index) const {
  return ObjectPtr(fArray)->Slots()[index];
}
