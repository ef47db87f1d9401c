// Symbols: binaries of class 0x55552 holding a 32-bit hash and a name, interned so that there is one
// symbol per name ignoring the case of ASCII letters. Run-time symbols live in the heap's table, an
// open-addressed array whose dead entries the collector turns into tombstones (`GCTWA`).
//
// Symbol object data:   offset 0  4 bytes, host order   the hash
//                       offset 4  length + 1 bytes      the name, ending with a 0 byte
#pragma once

#include <cstdint>

#include "objects/Ref.h"

class RefVar;

// The heap's symbol table (registered as a collector root by `InitSymbols`; the collector drops its
// dead symbols before marking it).
extern Ref gSymbolTable;
extern long gSymbolTableSize;
extern unsigned long gSymbolTableHashShift;
extern long gNumSymbols;     // symbols in the table
extern long gNumSlotsTaken;  // entries that are not NIL: symbols and tombstones

constexpr long kSymbolHashSize = 4;

// The sum of the name's bytes (a-z taken as A-Z) times 0x9E3779B9, low 32 bits.
uint32_t SymbolHashFunction(const char* name);
// -1, 0 or 1, comparing bytes with a-z folded to A-Z.
int symcmp(const char* a, const char* b);

const char* SymbolName(Ref symbol);
uint32_t SymbolHash(Ref symbol);
// 0 for the same `Ref`; otherwise orders by hash (unsigned), then by name. No checks.
int SymbolCompare(Ref a, Ref b);
// True for a `Ref` to an object of the symbol class (fault blocks are not read in).
bool IsSymbol(Ref r);
// Symbol equality for lookups: the stored hash rejects first, then the names decide.
bool UnsafeSymbolEqual(Ref symbol, Ref other, uint32_t otherHash);

// Probes a table for a name: true with *index the entry found, false with *index where it would go.
bool FindSymbol(Ref* table, long size, unsigned long shift, const char* name, uint32_t hash, long* index);

// The unique symbol for a name, made if needed.
Ref Intern(const char* name);
Ref MakeSymbol(const char* name);
// Inserts an existing symbol object into the heap table unless an equal name is already there.
void InternExistingSymbol(const RefVar& symbol);

void RebuildSymbolTable(long size, unsigned long shift);
void EnlargeSymbolTable();
void RehashSymbolTable();
void AdjustSymbolTableSize();

// Drops the heap table's symbols that the running collection did not mark.
void GCTWA();

// Makes the heap table (128 entries) and registers it as a root.
void InitSymbols();
