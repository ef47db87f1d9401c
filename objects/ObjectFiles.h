// Loading the ROM's objects: from a built-objects file ("VeltObjs"), a raw image of the handheld's ROM
// or a baked image ("VeltBake"), into the ROM object area with the ROM's constants, built blocks and
// moved addresses, and the queries that map between the handheld ROM's addresses and host objects.
// The importers treat every file as outside input: they return -10006 or -10007, never throw, and never
// read past the data they were given.
#pragma once

#include <cstdint>

#include "objects/ImportedAreas.h"
#include "objects/Ref.h"

// A built block: raw bytes placed at a ROM address.
struct BuiltBlockRecord {
  uint64_t address;
  uint64_t length;
  const unsigned char* data;
};
static_assert(sizeof(BuiltBlockRecord) == 24);

// The ROM state: empty at program start, filled by the first successful import.
extern TImportedObjectArea gROMObjectArea;
extern const unsigned char* gMoved;  // pairs of big-endian 32-bit {from, to}, ascending by from
extern long gMovedCount;
extern const unsigned char* gROMImageBase;  // a raw image after its prefix; null without one
extern unsigned long gROMImageSize;
extern BuiltBlockRecord* gBuiltBlocks;
extern long gBuiltBlockCount;
extern unsigned long gImportedFileBytes;

// The importers: 0 on success (also when the ROM area was already filled), -10006 for unreadable or
// malformed data, -10007 when memory or a mapping cannot be had. A failed import leaves the ROM state
// empty.
long ImportROMObjectsFromFile(const char* path);
long ImportBuiltObjectsFromFile(const char* path);
// The data must stay allocated for the program's life: the ROM state points into it.
long ImportBuiltObjects(const void* data, unsigned long size);
long ImportROMObjects(const void* image, unsigned long size);

// The build stamp of a built-objects file of version 4 or later; null (length 0) when absent or cut
// short.
const void* BuiltObjectsStamp(const void* data, unsigned long size, unsigned long* length);
// The same read through the descriptor of a built-objects file of size bytes whose first headLength
// bytes (any number, none too) the caller has read into head: only the headers that lead to the stamp
// are read, a few reads however large the file is, and nothing is mapped. Copies the stamp to stamp
// and its length to *length; false (length 0) when the file has none, is cut short or cannot be read,
// or when the stamp is longer than capacity.
bool ReadBuiltObjectsStamp(int descriptor, uint64_t size, const void* head, unsigned long headLength,
                           void* stamp, unsigned long capacity, unsigned long* length);

bool ROMObjectsImported();
long ROMObjectCount();
void ROMObjectAreaBounds(char** start, char** end);
bool InROMObjectArea(Ref r);
// Makes [start, end) count as ROM object area too (both 0: nothing extra); for tests that stand heap
// objects in for the ROM's.
void SetROMObjectAreaBounds(uintptr_t start, uintptr_t end);
void ROMObjectsMemory(unsigned long* fileBytes, unsigned long* areaBytes, unsigned long* mappedBytes);

// The host `Ref` for a handheld ROM `Ref`: non-pointers sign-extended, pointers (after the moved
// addresses) the ROM area's object, NIL when it has none there.
Ref TranslateROMRef(uint32_t ref);
// The handheld ROM's `Ref` for a host object of the ROM area (through the moved pairs); 0 otherwise.
uint32_t ROMSourceRef(Ref r);
uint32_t ROMMovedAddress(uint32_t address);
// Host bytes for length bytes of ROM addresses from address: in the raw image, else inside one built
// block; null when no region holds the whole run.
void* ROMBytesAt(unsigned long address, unsigned long length);
long ROMRegionCount();
void* ROMRegion(long i, unsigned long* address, unsigned long* length);
bool ROMAddressOf(const void* p, unsigned long* address, const void** regionBase);
void* ROMImageBase(unsigned long* size);

// A ROM value as host code holds it: through the moved pairs, then the ROM area's translation.
Ref TranslateROMConstant(uint32_t value);

// Reads a whole file into a block from `std::malloc`: -10006 when it cannot be opened or read, -10007
// without memory.
long ReadWholeObjectFile(const char* path, unsigned char** data, uint64_t* size);
// Maps a whole regular file, privately (writes stay in this process): nothing is read until it is
// touched, so a reader that checks the header and the sizes first never reads what they do not name.
// 0, or `kImportErrMalformed` (cannot be opened, not a regular file, empty) or `kImportErrNoMemory`.
long MapObjectFile(const char* path, unsigned char** data, uint64_t* size);
void UnmapObjectFile(unsigned char* data, uint64_t size);

// Empties the ROM state and frees what the imports allocated (a mapped baked image stays mapped). For
// tests, fuzzing and an embedding host that stops; the program itself keeps its ROM for its life.
void DisposeROMObjects();
