// Symbols: binaries of class 0x55552 holding a 32-bit hash and a name, interned so that there is one
// symbol per name ignoring the case of ASCII letters. Two open-addressed tables hold them: the ROM's
// (the ROM's own symbol table, or the block of built-in symbols when no ROM objects are loaded) and the
// heap's, whose dead entries the collector turns into tombstones (`GCTWA`). Symbols that live elsewhere
// (packages' frames parts) are not interned, so equality falls back on names (`EQRef`).
//
// Symbol object data:   offset 0  4 bytes, host order   the hash
//                       offset 4  length + 1 bytes      the name (encoding 1), ending with a 0 byte
#pragma once

#include <cstdint>
#include <cstring>

#include "base/UnicodeText.h"
#include "objects/BuiltinSymbols.h"
#include "objects/Ref.h"
#include "objects/RefHandles.h"

constexpr long kSymbolHashSize = 4;
constexpr uint32_t kSymbolHashMultiplier = 0x9E3779B9;

// The sum of the name's bytes (a-z taken as A-Z) times 0x9E3779B9, low 32 bits; 0 for the empty name.
constexpr uint32_t SymbolHashFunction(const char* name) {
  uint32_t sum = 0;
  for (const char* p = name; *p != 0; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    sum += c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
  }
  return sum * kSymbolHashMultiplier;
}

// The table hash's FNV-1a basis and prime, and its finalizer, which spreads the low bits into the top
// ones that pick the table entry.
constexpr uint32_t kSymbolTableHashBasis = 2166136261u;
constexpr uint32_t kSymbolTableHashPrime = 16777619u;
constexpr uint32_t FinishSymbolTableHash(uint32_t hash) {
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  hash *= 0xC2B2AE35u;
  hash ^= hash >> 16;
  return hash;
}

// `SymbolTableHash` of the name, for names known when the program is compiled: FNV-1a over the bytes
// (a-z taken as A-Z), then the finalizer.
constexpr uint32_t SymbolTableHashFunction(const char* name) {
  uint32_t hash = kSymbolTableHashBasis;
  for (const char* p = name; *p != 0; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    hash ^= c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
    hash *= kSymbolTableHashPrime;
  }
  return FinishSymbolTableHash(hash);
}

// The ROM's table: its entries (symbols, NIL when empty), size (a power of two) and hash shift.
extern Ref* gROMSymbolTable;
extern long gROMSymbolTableSize;
extern unsigned long gROMSymbolTableHashShift;
// The ROM's symbol table array, set by the importer of the ROM's objects; NIL without them.
extern Ref gROMSymbolTableRef;
// True while the ROM's table is a raw ROM image's, laid out by the stored hash (`SymbolHashFunction`)
// as the handheld probes it; the ROM builder's table and the built-in block are laid out by
// `SymbolTableHash`. Set by the importer after `SetROMConstants`, cleared by it and at every clearing.
extern bool gROMSymbolTableByStoredHash;
// The bounds of the block of built-in symbols (0 until it is made).
extern uintptr_t gROMSymbolSpaceStart;
extern uintptr_t gROMSymbolSpaceEnd;

// The heap's table (registered as a collector root by `InitSymbols`; the collector drops its dead
// symbols before marking it).
extern Ref gSymbolTable;
extern long gSymbolTableSize;
extern unsigned long gSymbolTableHashShift;
extern long gNumSymbols;     // symbols in the table
extern long gNumSlotsTaken;  // entries that are not NIL: symbols and tombstones

// One record of the built-in symbols: the name, its hash, its table hash, the symbol's address in the handheld's ROM
// (0: this system does not know it; the globals are then found by name, see `InitSymbols`) and the
// global that names the symbol in host code.
struct RSSymbolEntry {
  const char* name;
  uint32_t hash;
  uint32_t tableHash;  // `SymbolTableHash` of the name
  uint32_t romRef;
  Ref* global;
};
extern const RSSymbolEntry gRSSymbolEntries[];
extern const long gRSSymbolCount;

// -1, 0 or 1, comparing bytes with a-z folded to A-Z; a shorter name sorts before a longer one that
// it begins.
int symcmp(const char* a, const char* b);

// The name and the stored hash of a symbol. No checks.
inline char* SymbolName(Ref symbol) {
  return ObjectPtr(symbol)->Data() + kSymbolHashSize;
}
inline uint32_t SymbolHash(Ref symbol) {
  uint32_t hash;
  std::memcpy(&hash, ObjectPtr(symbol)->Data(), sizeof hash);
  return hash;
}
// The stored hash of a symbol that is a plain heap pointer (not forwarded, not of the fault-block
// class), read straight without calling anything; false for any other `Ref`, for which `SymbolHash`
// answers.
inline bool PlainSymbolHash(Ref symbol, uint32_t* hash) {
  if (!ISPTR(symbol)) return false;
  ObjHeader* object = PointerRefAddress(symbol);
  if (object->Is(kObjForward) || object->objClass == kFaultBlockClass) return false;
  std::memcpy(hash, object->Data(), sizeof *hash);
  return true;
}
// 0 for the same `Ref`; otherwise orders by hash (unsigned), then by name. No checks.
int SymbolCompare(Ref a, Ref b);
// Orders by name only; a `Ref` that is not a symbol throws the bad-type exception -48410 with it.
int SymbolCompareLexRef(Ref a, Ref b);

// True for a value with bit 0 set whose object (fault blocks not read in) has the symbol class. Never
// throws. Out of line on purpose: the interpreter's loop calls it and must stay small.
bool IsSymbol(Ref r);
bool IsSymbol(const RefVar& r);
// True when the value lies in the block of built-in symbols or in the ROM's object area: symbols there
// are unique by name.
bool InROMSymbolSpace(Ref r);
// Symbol equality for lookups: the declawed ref as symbol throws "evt.ex.fr" -48221; the same `Ref`
// is equal; a different stored hash is not; two symbols of the ROM symbol space are not; else the
// names decide. No class checks. The same `Ref` is answered inline: lookups nearly always compare a
// symbol with itself. `UnsafeSymbolEqual1` is the whole test.
bool UnsafeSymbolEqual1(Ref symbol, Ref other, uint32_t otherHash);
inline bool UnsafeSymbolEqual(Ref symbol, Ref other, uint32_t otherHash) {
  if (symbol == other && symbol != kDeclawedRef) return true;
  return UnsafeSymbolEqual1(symbol, other, otherHash);
}
// Identity, with equal-named symbols counted as identical. Never throws.
bool EQRef(Ref a, Ref b);
// The same, b's object (`QuietObjectPtr(b)`) resolved by the caller: for a loop that compares many
// values with the same few symbols and allocates nothing between, so that the object stays b's.
bool EQRefResolved(Ref a, Ref b, ObjHeader* bObject);

// Probes a table for a name from its place by `probeHash` (`SymbolTableHash` of the name): true with
// *index the entry found, false with *index the entry where the name would be inserted (the last
// tombstone passed, else the NIL entry that ended the probe). An entry's name is compared only where
// its stored hash is `storedHash` (`SymbolHashFunction` of the name): most entries of a probe sequence
// are told apart by that one word. The first form works out the stored hash itself.
bool FindSymbol(Ref* table, long size, unsigned long shift, const char* name, uint32_t probeHash,
                long* index);
bool FindSymbol(Ref* table, long size, unsigned long shift, const char* name, uint32_t probeHash,
                uint32_t storedHash, long* index);

// Where both tables (the ROM's, as the ROM builder lays it out, and the heap's) probe for a name: a
// hash of the name's bytes (a-z taken as A-Z) that mixes every byte into every bit. The stored hash
// (`SymbolHashFunction`) sums the bytes, so names that differ only in the order of their characters,
// or in digits of the same sum ("s19" and "s28"), share it: the ROM's 1,871 names have only 998 stored
// hashes, and probing by it piled such names into long clusters (a name the ROM lacks passed up to 19
// entries) and made interning many of them into the heap table quadratic.
uint32_t SymbolTableHash(const char* name);

// The unique symbol for a name, made in the heap table if neither table has it.
Ref Intern(const char* name);
// Called with each symbol `Intern` makes in the heap table, when set: for a build tool that records the
// spellings some work interns, in their order.
extern void (*gSymbolMadeHook)(Ref symbol);
// The same for a name whose stored hash (`SymbolHashFunction`) is known, and that does not lie in the
// object heap (where making the symbol could move it).
Ref InternHashed(const char* name, uint32_t hash);
// The same for a name whose table hash (`SymbolTableHash`) is known too.
Ref InternHashed(const char* name, uint32_t hash, uint32_t tableHash);
// The symbol that `Intern` finds for a name in the ROM's symbol table array (`gROMSymbolTableRef`), or
// NIL where that table lacks the name or there is none. Makes nothing and needs no heap, so that work
// on the ROM's objects alone (a baked image's record) can name its symbols.
Ref ROMTableSymbol(const char* name);
Ref Intern(const UniChar* name);
// A built-in symbol's global once `InitSymbols` has set it (it then holds what `Intern` of its name
// gives, and is kept alive), else the name interned: names the object system has interned already are
// not hashed and looked up again.
inline Ref BuiltinSymbolOr(const Ref& builtin, const char* name) {
  return NOTNIL(builtin) ? builtin : Intern(name);
}
Ref MakeSymbol(const char* name);
// Inserts an existing symbol object into the heap table (by `SymbolTableHash` of its name), unless an
// equal name is already there.
void InternExistingSymbol(const RefVar& symbol);

void RebuildSymbolTable(long size, unsigned long shift);
void EnlargeSymbolTable();
void RehashSymbolTable();
void AdjustSymbolTableSize();
// Grows the heap table once, so that `more` symbols beyond those it holds go in without rebuilding it
// at each doubling; until `EndSymbolReservation` it is not made smaller than that. For a batch of
// names interned at once (start-up's native functions). Reservations nest: one made inside another
// grows the table only where it needs more room, and the outermost one's end leaves the table at the
// size that interning every name since its start one at a time gives.
void ReserveSymbols(long more);
void EndSymbolReservation();
// How many symbols a start-up is about to make in the heap table, when its caller knows (0 otherwise):
// `InitSymbols` then makes the table at the size they take it to and holds it there, as a reservation
// of them all, through the start's own batches, until `EndStartSymbolReservation`. A wrong count costs
// a rebuild, nothing else.
extern long gStartSymbolCount;
// Ends the reservation `InitSymbols` made for `gStartSymbolCount`; nothing when it made none.
void EndStartSymbolReservation();

// Drops the heap table's symbols that the running collection did not mark.
void GCTWA();

// Makes the heap table (128 entries, or room for `gStartSymbolCount`), registers it as a root, and
// sets up the ROM's table: the ROM's symbol table array when `gROMSymbolTableRef` is set, else the
// built-in block. Sets every `RSSYM` global.
void InitSymbols();
// Builds the block of built-in symbols and its table (once per process) and points the ROM's table
// and the `RSSYM` globals at them.
void InitROMSymbols();

// A list of objects with symbol-aware lookup, kept in an array of class `array` that grows by 16
// slots. For use on the stack only (it holds a `RefVar`).
class TPrecedentsVar {
 public:
  TPrecedentsVar();
  void Append(const RefVar& value);
  // The first index whose element is value, the same object, or (for symbols) an equal symbol; -1
  // when none.
  long Find(const RefVar& value) const;
  Ref Get(long index) const;
  long Count() const { return fCount; }

 private:
  RefVar fArray;
  long fCount;
};
