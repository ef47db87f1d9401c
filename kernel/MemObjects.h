// The static memory map (domain, data-area and environment tables) and the memory-object database that
// gives each domain, environment, heap and persistent heap of the map an id or a reference, with the
// start-up that creates the user domains and environments from the map. The database is plain memory
// the boot allocates; callers in user mode reach it through generic call 44 and their request block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Memory.h"
#include "kernel/KernelQueues.h"

// ----- The static memory map -----

// A domain row: name, base, size, heap size, a second heap word, flags. A row with a heap word not 0
// describes a heap, persistent when flags bit 0 is set. A 0 name ends the table.
struct DomainTableRow {
  unsigned long name;
  unsigned long base;
  unsigned long size;
  unsigned long heapSize;
  unsigned long heapWord2;
  unsigned long flags;
};
constexpr unsigned long kDomainRowPersistentHeap = 1;

// A data-area row: a name and four words of global-data information; a 0 name ends the table.
struct DataAreaRow {
  unsigned long name;
  unsigned long info[4];
  unsigned long spare;
};

// An environment row: name, heap name (0 none, 'krnl' the kernel heap, else a heap of the database),
// heap domain, stack domain, and the client and manager domain lists (names ended by 0, or none).
struct EnvTableRow {
  unsigned long name;
  unsigned long heapName;
  unsigned long heapDomainName;
  unsigned long stackDomainName;
  const unsigned long* clients;
  const unsigned long* managers;
};

extern const DomainTableRow g1MegDomainTable[];
extern const DomainTableRow g4MegDomainTable[];
extern const DataAreaRow DataAreaTable[];
extern const EnvTableRow gStandardEnvTable[];
// The tables in use: `SelectDomainTable` picks the domain table; tests may point `gEnvTable` at a
// variant before the database is built.
extern const DomainTableRow* gDomainTable;
extern const EnvTableRow* gEnvTable;
void SelectDomainTable(unsigned long ramSize);

// ----- Records handed out -----

struct DomainInfo {
  unsigned long name;
  unsigned long zero;
  unsigned long base;
  unsigned long size;
  unsigned long global[4];
  unsigned long heapSize;
  unsigned long heapWord2;
  unsigned long flags;

  void InitDomainInfo(const DomainTableRow& row);
  void InitGlobalInfo(unsigned long domainName);
  void InitHeapInfo(const DomainTableRow& row);
};
constexpr int kDomainInfoWords = 11;

struct EnvironmentInfo {
  unsigned long name;
  unsigned long zero;
  unsigned long heapName;
  unsigned long heapDomainName;
  unsigned long stackDomainName;

  void Init(const EnvTableRow& row);
  // The domain at `index` (clients first, then managers); true when found, the error 0 at the end.
  bool Domains(unsigned long index, unsigned long* domainName, unsigned char* manager, long* error) const;
};
constexpr int kEnvironmentInfoWords = 5;

// ----- The database -----

enum MemObjType : unsigned long {
  kMemObjDomain = 0,
  kMemObjEnvironment = 1,
  kMemObjHeap = 2,
  kMemObjPersistent = 3,
};
constexpr unsigned long kMemObjTypeCount = 4;

// Domain, environment and heap entries: a name and an id or a heap reference.
struct MemObjEntry {
  uintptr_t name;
  uintptr_t value;
};

// A persistent heap's entry, 72 bytes:
//   word 0  name ('emty' for a spare entry)
//   word 1  the heap
//   word 2  the start of the heap's area
//   word 3  the area's length
//   words 4-5  a single-link queue; word 6 spare
//   word 7  the persistent reference (for an entry of the map, its domain entry's id)
//   word 8  flags: bit 6 in use, bit 7 set, bits 8 to 15 the domain table row (0xFF none)
struct PersistentDBEntry {
  uintptr_t fName;
  void* fHeap;
  uintptr_t fStart;
  uintptr_t fLength;
  TSingleQContainer fQueue;
  uintptr_t fSpare;
  uintptr_t fPersistentRef;
  uintptr_t fFlags;

  // An entry named `name`, in use; when `fromTable`, marked with the domain table row and referring
  // to that row's domain entry.
  void Init(unsigned long name, unsigned char fromTable, unsigned long row);
};
constexpr unsigned long kPersistentInUse = 0x40;
constexpr unsigned long kPersistentSet = 0x80;
constexpr unsigned long kPersistentRowShift = 8;
constexpr unsigned long kPersistentNoRow = 0xFF;
constexpr unsigned long kEmptyPersistentName = 0x656D7479;  // 'emty'
constexpr int kSparePersistentEntries = 10;

// The database's header: one (array, count, entry size) triple per type; the arrays follow it.
struct MemObjArray {
  uint8_t* array;
  uintptr_t count;
  uintptr_t entrySize;
};
struct MemObjDatabase {
  MemObjArray arrays[kMemObjTypeCount];
};
extern MemObjDatabase* gMemObjDatabase;

void ComputeMemObjDatabaseSize(unsigned long* size);
// Lays the database out in `memory` (of the computed size) from the tables in use.
void BuildMemObjDatabase(void* memory);
// Selects the domain table, allocates the database from the host and builds it; false without memory.
bool InitMemObjDatabase(unsigned long ramSize);

// The database's requests (generic call 44): word 0 the request, then its arguments; results come
// back in the same block (at least 12 words).
enum MemObjRequest : uintptr_t {
  kMemObjDomainInfoByIndex = 0,
  kMemObjDomainInfoByName = 1,
  kMemObjEnvironmentInfoByIndex = 2,
  kMemObjEnvDomainByIndex = 3,
  kMemObjEntryByIndex = 4,
  kMemObjEntryByName = 5,
  kMemObjSetEntryByIndex = 6,
  kMemObjSetEntryByName = 7,
};
constexpr int kMemObjRequestWords = 12;
// The kernel's side of a request in `block`.
long MemObjManagerDispatch(uintptr_t* block);

constexpr long kOSErrPersistentNameTaken = -10062;
constexpr long kOSErrBootDomains = -10076;

namespace MemObjManager {
bool GetDomainInfo(unsigned long index, DomainInfo* info, long* error);
long GetDomainInfoByName(unsigned long name, DomainInfo* info);
bool GetEnvironmentInfo(unsigned long index, EnvironmentInfo* info, long* error);
bool GetEnvDomainName(unsigned long envName, unsigned long index, unsigned long* domainName,
                      unsigned char* manager, long* error);
bool FindEntryByIndex(MemObjType type, unsigned long index, void* entry, long* error);
long FindEntryByName(MemObjType type, unsigned long name, void* entry);
long RegisterEntryByName(MemObjType type, unsigned long name, const void* entry);
long RegisterEntryByIndex(MemObjType type, unsigned long index, const void* entry);
// The entry's place in the database, or null.
void* EntryLocByIndex(MemObjType type, unsigned long index);
void* EntryLocByName(MemObjType type, unsigned long name);
void CopyObject(MemObjType type, void* to, const void* from);
size_t EntrySize(MemObjType type);

long FindDomainId(unsigned long name, unsigned long* id);
long FindEnvironmentId(unsigned long name, unsigned long* id);
void RegisterDomainId(unsigned long name, unsigned long id);
void RegisterEnvironmentId(unsigned long name, unsigned long id);
long FindHeapRef(unsigned long name, void** heap);
void RegisterHeapRef(unsigned long name, void* heap);
bool GetPersistentRef(unsigned long index, PersistentDBEntry** entry, long* error);
long RegisterPersistentNewEntry(unsigned long name, const PersistentDBEntry* entry);
long DeregisterPersistentEntry(unsigned long name);
}  // namespace MemObjManager

// Creates the user domains and environments of the map (at user start-up); a domain that cannot be
// made reboots with -10076.
long InitDomainsAndEnvironments();

// Heaps in the kernel's paged memory registered by name in the persistent entries, which outlive the
// task that made them: a new one in a domain (areaId 0: the task's default area; none: -10206), and
// the end of one, found by its name.
long NewPersistentVMHeap(unsigned long areaId, size_t size, Heap* heap, unsigned long flags,
                         unsigned long name);
long DeletePersistentVMHeap(unsigned long name);
