// The memory map's tables, the memory-object database and its requests, and the start-up of the user
// domains and environments. Every request checks its type and index against the database's header, so
// a bad request answers -10008 and never reads past an array.
#include "kernel/MemObjects.h"

#include <cstdlib>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/HeapSetup.h"
#include "kernel/Environment.h"
#include "kernel/Events.h"
#include "kernel/GenericCalls.h"
#include "kernel/RealTimeClock.h"
#include "kernel/SystemCalls.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"

namespace {

// Four-character names, as event codes are made.
constexpr unsigned long kKernelName = AEventCode("krnl");
constexpr unsigned long kOneMegabyteRam = 1048576;
// The low 20 bits, which must be zero in a domain's base and size for it to cover whole megabytes.
constexpr unsigned long kRowMegabyteMask = 0xFFFFF;
// Stands in the `rams` rows, where a nonzero heap word is enough to make the row count as one with
// a heap.
constexpr unsigned long kRowAllOnes = 0xFFFFFFFF;
constexpr unsigned long kSpareFlags = 0xFF80;
// Marks a persistent entry tied to no domain; 0 would not do, as it is the value of a domain whose
// id is still unset.
constexpr uintptr_t kNoReference = static_cast<uintptr_t>(-1);
// Index walks run until this answer, and `ResultAtEnd` then turns it into a normal end.
constexpr long kOSErrNoSuchEntry = kOSErrBadObject;  // -10008

// The domain lists end with 0 because `ListLength` counts up to it. A domain's position in its
// list is the index by which callers ask for it, clients before managers.
constexpr unsigned long kKernelClients[] = {AEventCode("user"), AEventCode("krnl"), AEventCode("kstk"), 0};
constexpr unsigned long kUserClients[] = {AEventCode("user"), AEventCode("krnl"), AEventCode("kstk"),
                                          AEventCode("prot"), AEventCode("rams"), AEventCode("csk0"),
                                          AEventCode("ccl0"), AEventCode("romc"), 0};
constexpr unsigned long kProtClients[] = {AEventCode("user"),
                                          AEventCode("krnl"),
                                          AEventCode("kstk"),
                                          AEventCode("csk0"),
                                          AEventCode("ccl0"),
                                          AEventCode("romc"),
                                          0};
constexpr unsigned long kProtManagers[] = {AEventCode("prot"), 0};
constexpr unsigned long kRamsClients[] = {AEventCode("kstk"), 0};
constexpr unsigned long kRamsManagers[] = {AEventCode("rams"), 0};
constexpr unsigned long kRomcClients[] = {AEventCode("user"), AEventCode("prot"), AEventCode("rams"),
                                          AEventCode("ccl0"), AEventCode("kstk"), 0};
constexpr unsigned long kRomcManagers[] = {AEventCode("romc"), 0};

// Either word suffices, so a row with a heap size of 0 can still have a heap entry. Sizing and
// building the database both use this test and must agree.
bool IsHeapRow(const DomainTableRow& row) {
  return row.heapSize != 0 || row.heapWord2 != 0;
}

// The flag counts only on a row that has a heap; such a row gets a persistent entry in place of an
// ordinary heap entry, not both.
bool IsPersistentRow(const DomainTableRow& row) {
  return IsHeapRow(row) && (row.flags & kDomainRowPersistentHeap) != 0;
}

// The row with name 0 ends the table, so 0 can never be found as a name.
const EnvTableRow* EnvRowNamed(unsigned long name) {
  for (const EnvTableRow* row = gEnvTable; row->name != 0; ++row)
    if (row->name == name) return row;
  return nullptr;
}

// A null list counts as empty, which is how an environment without managers is written.
unsigned long ListLength(const unsigned long* list) {
  unsigned long count = 0;
  while (list != nullptr && list[count] != 0)
    ++count;
  return count;
}

// The domain of an environment row at `index`: clients first, then managers; false at the end.
bool EnvRowDomain(const EnvTableRow& row, unsigned long index, unsigned long* domainName,
                  unsigned char* manager) {
  // For `rams`, with one client and one manager, index 0 gives `kstk` as client, index 1 becomes 1
  // - 1 = 0 and gives `rams` as manager, and index 2 is past the end. At the end the outputs are
  // left untouched.
  unsigned long clients = ListLength(row.clients);
  if (index < clients) {
    *domainName = row.clients[index];
    *manager = 0;
    return true;
  }
  index -= clients;
  if (index < ListLength(row.managers)) {
    *domainName = row.managers[index];
    *manager = 1;
    return true;
  }
  return false;
}

// The type comes from the caller's block, so it is checked before it indexes `arrays`; without a
// database no type is valid.
bool ValidType(unsigned long type) {
  return gMemObjDatabase != nullptr && type < kMemObjTypeCount;
}

uint8_t* PrimEntryLocByIndex(unsigned long type, unsigned long index) {
  if (!ValidType(type)) return nullptr;
  const MemObjArray& array = gMemObjDatabase->arrays[type];
  // Indexes run from 0 to `count` - 1, and being unsigned, a negative one arrives as a huge value
  // and is refused here too.
  if (index >= array.count) return nullptr;
  return array.array + index * array.entrySize;
}

// Answers the first entry with the name. Free persistent entries all share one name, so looking
// that name up yields the first free slot.
uint8_t* PrimEntryLocByName(unsigned long type, unsigned long name) {
  if (!ValidType(type)) return nullptr;
  const MemObjArray& array = gMemObjDatabase->arrays[type];
  for (uintptr_t index = 0; index < array.count; ++index) {
    uint8_t* entry = array.array + index * array.entrySize;
    // Persistent entries are read through `MemObjEntry` as well, so both records must keep the
    // name at the same place.
    if (reinterpret_cast<const MemObjEntry*>(entry)->name == name) return entry;
  }
  return nullptr;
}

// Carries out a request from the caller's side: through the gate from a task in user mode (the
// block travels in the task's request block), else directly.
long Request(uintptr_t* block) {
  if (!ThroughGate()) return MemObjManagerDispatch(block);
  uintptr_t* requestBlock = RealTimeClockRequestBlock();
  // The whole block goes in and comes back because the answer is written over the request, and
  // entries travel inside the block rather than by pointer.
  std::memcpy(requestBlock, block, kMemObjRequestWords * sizeof(uintptr_t));
  long result = GenericSWI(kGenericMemObjects);
  std::memcpy(block, requestBlock, kMemObjRequestWords * sizeof(uintptr_t));
  return result;
}

// Word 0 holds the request, word 1 the type, word 2 the index or name, and the entry starts at
// word 3, so the block must have room for the largest entry after three words. A failed read
// leaves the caller's entry untouched.
long EntryRequest(uintptr_t request, MemObjType type, uintptr_t key, void* entry, bool write) {
  uintptr_t block[kMemObjRequestWords] = {request, type, key};
  if (write) std::memcpy(&block[3], entry, MemObjManager::EntrySize(type));
  long result = Request(block);
  if (result == 0 && !write) std::memcpy(entry, &block[3], MemObjManager::EntrySize(type));
  return result;
}

// Lets a caller loop until false and then look at the error: 0 means the list simply ended,
// anything else is a real failure.
bool ResultAtEnd(long result, long* error) {
  if (error != nullptr) *error = result == kOSErrNoSuchEntry ? 0 : result;
  return result == 0;
}

}  // namespace

// ----- The tables -----

const DomainTableRow g1MegDomainTable[] = {
    {AEventCode("krnl"), 0xC100000, 0x100000, 0, 0, 0},
    {AEventCode("kstk"), 0xC200000, 0x200000, 0x80000, 0, 4},
    {AEventCode("user"), 0xC400000, 0x600000, 0x80000, 0x60000, 4},
    {AEventCode("prot"), 0xCA00000, 0x200000, 0x80000, 0, 7},
    {AEventCode("rams"), 0xCC00000, 0x800000, 0, kRowAllOnes, 0x27},
    {AEventCode("romc"), 0x60000000, 0x8000000, 0, 0, 6},
    {AEventCode("ccl0"), 0x70000000, 0x20000000, 0, 0, 0},
    {AEventCode("csk0"), 0x90000000, 0x40000000, 0, 0, 0},
    {AEventCode("LicD"), 0xE0000000, 0x8000000, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

// Up to `rams` each row starts where the one before ends: 0xC200000 + 0x400000 = 0xC600000 for
// `user`. Keep that when resizing a row, and keep bases and sizes whole megabytes, or start-up
// refuses the table. Row order matters too, since it gives the domain indexes and the row numbers
// kept in persistent entries.
const DomainTableRow g4MegDomainTable[] = {
    {AEventCode("krnl"), 0xC100000, 0x100000, 0, 0, 0},
    {AEventCode("kstk"), 0xC200000, 0x400000, 0x100000, 0, 4},
    {AEventCode("user"), 0xC600000, 0x1000000, 0x380000, 0x200000, 4},
    {AEventCode("prot"), 0xD600000, 0x800000, 0x100000, 0, 7},
    {AEventCode("rams"), 0xDE00000, 0x800000, 0, kRowAllOnes, 0x27},
    {AEventCode("romc"), 0x60000000, 0x8000000, 0, 0, 6},
    {AEventCode("ccl0"), 0x70000000, 0x20000000, 0, 0, 0},
    {AEventCode("csk0"), 0x90000000, 0x40000000, 0, 0, 0},
    {AEventCode("LicD"), 0xE0000000, 0x8000000, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

// The one named row matches no domain in either domain table, so `InitGlobalInfo` leaves their
// global words at zero.
const DataAreaRow DataAreaTable[] = {
    {AEventCode("data"), {0, 0, 0, 0}, 0},
    {0, {0, 0, 0, 0}, 0},
};

// The domains named for an environment's heap and stack must also stand in its client or manager
// list, because start-up adds only listed domains and marks the heap and stack among them.
const EnvTableRow gStandardEnvTable[] = {
    {AEventCode("krnl"), AEventCode("krnl"), AEventCode("kstk"), AEventCode("kstk"), kKernelClients, nullptr},
    {AEventCode("ksrv"), AEventCode("kstk"), AEventCode("kstk"), AEventCode("kstk"), kKernelClients, nullptr},
    {AEventCode("cdfm"), AEventCode("kstk"), AEventCode("kstk"), AEventCode("kstk"), kKernelClients, nullptr},
    {AEventCode("user"), AEventCode("user"), AEventCode("user"), AEventCode("user"), kUserClients, nullptr},
    {AEventCode("prot"), AEventCode("user"), AEventCode("user"), AEventCode("user"), kProtClients,
     kProtManagers},
    {AEventCode("rams"), AEventCode("rams"), AEventCode("kstk"), AEventCode("kstk"), kRamsClients,
     kRamsManagers},
    {AEventCode("romc"), AEventCode("kstk"), AEventCode("user"), AEventCode("user"), kRomcClients,
     kRomcManagers},
    {0, 0, 0, 0, nullptr, nullptr},
};

// The larger table applies until `SelectDomainTable` has run. Sizing, building and the info
// requests read the table through this pointer, so it must not change between them.
const DomainTableRow* gDomainTable = g4MegDomainTable;
const EnvTableRow* gEnvTable = gStandardEnvTable;
MemObjDatabase* gMemObjDatabase = nullptr;

void SelectDomainTable(unsigned long ramSize) {
  // Exactly 1048576 bytes still selects the small table; one byte more selects the large one.
  gDomainTable = ramSize <= kOneMegabyteRam ? g1MegDomainTable : g4MegDomainTable;
}

// ----- Records -----

void DomainInfo::InitDomainInfo(const DomainTableRow& row) {
  name = row.name;
  zero = 0;
  base = row.base;
  size = row.size;
  InitGlobalInfo(row.name);
  InitHeapInfo(row);
}

void DomainInfo::InitGlobalInfo(unsigned long domainName) {
  for (unsigned long& word : global)
    word = 0;
  // The words were cleared above, so a domain without a row in the data-area table reports zeros.
  for (const DataAreaRow* row = DataAreaTable; row->name != 0; ++row)
    if (row->name == domainName) std::memcpy(global, row->info, sizeof global);
}

void DomainInfo::InitHeapInfo(const DomainTableRow& row) {
  heapSize = row.heapSize;
  heapWord2 = row.heapWord2;
  flags = row.flags;
}

// The client and manager lists are not copied into the record; `Domains` fetches them one at a
// time by the environment's name.
void EnvironmentInfo::Init(const EnvTableRow& row) {
  name = row.name;
  zero = 0;
  heapName = row.heapName;
  heapDomainName = row.heapDomainName;
  stackDomainName = row.stackDomainName;
}

bool EnvironmentInfo::Domains(unsigned long index, unsigned long* domainName, unsigned char* manager,
                              long* error) const {
  return MemObjManager::GetEnvDomainName(name, index, domainName, manager, error);
}

// Makes an entry for a new heap when `fromTable` is 0, or for a row of the domain table. Only the
// second kind records its row and takes its reference from the domain entry at the same index.
void PersistentDBEntry::Init(unsigned long name, unsigned char fromTable, unsigned long row) {
  fName = name;
  fHeap = nullptr;
  fStart = 0;
  fLength = 0;
  fQueue.Init(0);
  fSpare = 0;
  fPersistentRef = kNoReference;
  // The shift binds tighter than the `|`, so only the row number moves up above the flag bits; the
  // all-ones row value stands for no row.
  fFlags = kPersistentInUse | kPersistentSet | kPersistentNoRow << kPersistentRowShift;
  if (fromTable == 0) return;
  // The mask keeps a row number from spilling beyond its field in the flags.
  fFlags = kPersistentInUse | kPersistentSet | (row & kPersistentNoRow) << kPersistentRowShift;
  // While the database is being built the domain's value is still 0, so a table entry starts with
  // reference 0. The lookup needs `gMemObjDatabase` to be set already.
  if (const auto* domain = reinterpret_cast<const MemObjEntry*>(PrimEntryLocByIndex(kMemObjDomain, row)))
    fPersistentRef = domain->value;
}

// ----- The database -----

void ComputeMemObjDatabaseSize(unsigned long* size) {
  // Must count exactly what `BuildMemObjDatabase` lays out, as that writes without a bound. The 9
  // domain rows and 7 environment rows of the standard tables take 16 `MemObjEntry` records, to
  // which come the header, the heap entries and the spare persistent ones.
  unsigned long total = sizeof(MemObjDatabase);
  for (const DomainTableRow* row = gDomainTable; row->name != 0; ++row) {
    total += sizeof(MemObjEntry);
    if (IsPersistentRow(*row))
      total += sizeof(PersistentDBEntry);
    else if (IsHeapRow(*row))
      total += sizeof(MemObjEntry);
  }
  total += kSparePersistentEntries * sizeof(PersistentDBEntry);
  for (const EnvTableRow* row = gEnvTable; row->name != 0; ++row)
    total += sizeof(MemObjEntry);
  *size = total;
}

// `memory` must hold at least the size computed from the same tables. The first pass counts
// entries per type, then the arrays are placed one after another, and the second pass fills them
// in the same row order.
void BuildMemObjDatabase(void* memory) {
  auto* database = static_cast<MemObjDatabase*>(memory);
  unsigned long counts[kMemObjTypeCount] = {};
  for (const DomainTableRow* row = gDomainTable; row->name != 0; ++row) {
    ++counts[kMemObjDomain];
    if (IsPersistentRow(*row))
      ++counts[kMemObjPersistent];
    else if (IsHeapRow(*row))
      ++counts[kMemObjHeap];
  }
  // Spares lie behind the entries made from rows and are what later persistent heaps are
  // registered in.
  counts[kMemObjPersistent] += kSparePersistentEntries;
  for (const EnvTableRow* row = gEnvTable; row->name != 0; ++row)
    ++counts[kMemObjEnvironment];
  // The arrays follow the header in the order domains, heaps, persistent heaps, environments.
  const MemObjType order[] = {kMemObjDomain, kMemObjHeap, kMemObjPersistent, kMemObjEnvironment};
  // The first array begins directly behind the header, and each further one where the previous
  // ends; a type with no entries takes no room.
  uint8_t* next = reinterpret_cast<uint8_t*>(database + 1);
  for (MemObjType type : order) {
    size_t entrySize = type == kMemObjPersistent ? sizeof(PersistentDBEntry) : sizeof(MemObjEntry);
    database->arrays[type] = MemObjArray{next, counts[type], entrySize};
    std::memset(next, 0, counts[type] * entrySize);
    next += counts[type] * entrySize;
  }
  // Published before the entries are filled, because `PersistentDBEntry::Init` looks up domain
  // entries through this pointer.
  gMemObjDatabase = database;

  auto* domains = reinterpret_cast<MemObjEntry*>(database->arrays[kMemObjDomain].array);
  auto* heaps = reinterpret_cast<MemObjEntry*>(database->arrays[kMemObjHeap].array);
  auto* persistent = reinterpret_cast<PersistentDBEntry*>(database->arrays[kMemObjPersistent].array);
  unsigned long rowIndex = 0;
  for (const DomainTableRow* row = gDomainTable; row->name != 0; ++row, ++rowIndex) {
    *domains++ = MemObjEntry{row->name, 0};
    // The row's domain entry has been written just above, so `Init` finds it at `rowIndex`.
    if (IsPersistentRow(*row))
      (persistent++)->Init(row->name, 1, rowIndex);
    else if (IsHeapRow(*row))
      *heaps++ = MemObjEntry{row->name, 0};
  }
  // `persistent` already points past the entries made from rows, so the spares continue from
  // there.
  for (int spare = 0; spare < kSparePersistentEntries; ++spare, ++persistent) {
    persistent->Init(kEmptyPersistentName, 0, 0);
    // Written after `Init`, which sets flags of its own and would overwrite these.
    persistent->fFlags = kSpareFlags;
  }
  auto* environments = reinterpret_cast<MemObjEntry*>(database->arrays[kMemObjEnvironment].array);
  for (const EnvTableRow* row = gEnvTable; row->name != 0; ++row)
    *environments++ = MemObjEntry{row->name, 0};
}

bool InitMemObjDatabase(unsigned long ramSize) {
  // The table must be chosen before its size is computed, and the build below reads the same
  // choice.
  SelectDomainTable(ramSize);
  unsigned long size = 0;
  ComputeMemObjDatabaseSize(&size);
  void* memory = std::calloc(1, size);
  if (memory == nullptr) return false;
  // The old database goes only once the new memory is in hand, so a failed allocation leaves it in
  // place. On the first call the pointer is null, which `free` accepts.
  std::free(gMemObjDatabase);
  BuildMemObjDatabase(memory);
  return true;
}

// The block carries the request in and the answer out. Word 0 selects the request, and info
// answers are laid over the block from its first word, so the request words are gone afterwards
// and every input must be read before the answer is written.
long MemObjManagerDispatch(uintptr_t* block) {
  switch (block[0]) {
    case kMemObjDomainInfoByIndex: {
      unsigned long index = block[2];
      const DomainTableRow* row = gDomainTable;
      // Counts the index down while stepping through the rows: index 2 takes two steps and stops
      // at `user`. An index past the table stops at the row with name 0 and is refused.
      for (; row->name != 0 && index > 0; ++row, --index) {
      }
      // The rows are constant data, but domains are reported only once a database exists, as with
      // the other requests.
      if (gMemObjDatabase == nullptr || row->name == 0) return kOSErrNoSuchEntry;
      reinterpret_cast<DomainInfo*>(block)->InitDomainInfo(*row);
      return 0;
    }
    case kMemObjDomainInfoByName:
      for (const DomainTableRow* row = gDomainTable; gMemObjDatabase != nullptr && row->name != 0; ++row) {
        // The name is compared before `InitDomainInfo` overwrites the block, and the return right
        // after keeps the loop from reading the overwritten word.
        if (row->name == block[1]) {
          reinterpret_cast<DomainInfo*>(block)->InitDomainInfo(*row);
          return 0;
        }
      }
      return kOSErrNoSuchEntry;
    case kMemObjEnvironmentInfoByIndex: {
      unsigned long index = block[2];
      const EnvTableRow* row = gEnvTable;
      for (; row->name != 0 && index > 0; ++row, --index) {
      }
      if (gMemObjDatabase == nullptr || row->name == 0) return kOSErrNoSuchEntry;
      reinterpret_cast<EnvironmentInfo*>(block)->Init(*row);
      return 0;
    }
    case kMemObjEnvDomainByIndex: {
      const EnvTableRow* row = gMemObjDatabase != nullptr ? EnvRowNamed(block[1]) : nullptr;
      // Only an unknown environment is an error. Running past its last domain still answers 0,
      // with the found byte clear.
      if (row == nullptr) return kOSErrNoSuchEntry;
      unsigned long domainName = 0;
      unsigned char manager = 0;
      bool found = EnvRowDomain(*row, block[2], &domainName, &manager);
      block[1] = domainName;
      // The word is cleared first because only its first two bytes are set: the manager mark and
      // whether a domain was found.
      block[3] = 0;
      auto* bytes = reinterpret_cast<unsigned char*>(&block[3]);
      bytes[0] = manager;
      bytes[1] = found ? 1 : 0;
      return 0;
    }
    case kMemObjEntryByIndex:
    case kMemObjEntryByName:
    case kMemObjSetEntryByIndex:
    case kMemObjSetEntryByName: {
      bool byIndex = block[0] == kMemObjEntryByIndex || block[0] == kMemObjSetEntryByIndex;
      uint8_t* entry =
          byIndex ? PrimEntryLocByIndex(block[1], block[2]) : PrimEntryLocByName(block[1], block[2]);
      // A null entry covers a bad type, an index past the end and an unknown name alike. Past this
      // point the type is known to be valid, so the cast below is sound.
      if (entry == nullptr) return kOSErrNoSuchEntry;
      auto type = static_cast<MemObjType>(block[1]);
      // Reading copies the entry to word 3 onward, setting copies from there. A set replaces the
      // whole entry, its name included, which is how persistent slots are claimed and given back.
      if (block[0] == kMemObjEntryByIndex || block[0] == kMemObjEntryByName)
        MemObjManager::CopyObject(type, &block[3], entry);
      else
        MemObjManager::CopyObject(type, entry, &block[3]);
      return 0;
    }
    default:
      return kOSErrBadParameter;
  }
}

// ----- The callers' side -----

size_t MemObjManager::EntrySize(MemObjType type) {
  // Must match the entry sizes `BuildMemObjDatabase` uses, since these lengths are copied into and
  // out of its arrays.
  return type == kMemObjPersistent ? sizeof(PersistentDBEntry) : sizeof(MemObjEntry);
}

void MemObjManager::CopyObject(MemObjType type, void* to, const void* from) {
  std::memcpy(to, from, EntrySize(type));
}

// Gives the address inside the database itself, not a copy, so writes through it take effect at
// once; null for a bad type or index.
void* MemObjManager::EntryLocByIndex(MemObjType type, unsigned long index) {
  return PrimEntryLocByIndex(type, index);
}

void* MemObjManager::EntryLocByName(MemObjType type, unsigned long name) {
  return PrimEntryLocByName(type, name);
}

// Made for a loop with rising index: false with error 0 is the end of the table. `info` is written
// only on success.
bool MemObjManager::GetDomainInfo(unsigned long index, DomainInfo* info, long* error) {
  uintptr_t block[kMemObjRequestWords] = {kMemObjDomainInfoByIndex, 0, index};
  long result = Request(block);
  // The answer lies over the block from word 0, so the block must be at least as large as the
  // record.
  if (result == 0) std::memcpy(info, block, sizeof *info);
  return ResultAtEnd(result, error);
}

long MemObjManager::GetDomainInfoByName(unsigned long name, DomainInfo* info) {
  uintptr_t block[kMemObjRequestWords] = {kMemObjDomainInfoByName, name};
  long result = Request(block);
  if (result == 0) std::memcpy(info, block, sizeof *info);
  return result;
}

bool MemObjManager::GetEnvironmentInfo(unsigned long index, EnvironmentInfo* info, long* error) {
  uintptr_t block[kMemObjRequestWords] = {kMemObjEnvironmentInfoByIndex, 0, index};
  long result = Request(block);
  if (result == 0) std::memcpy(info, block, sizeof *info);
  return ResultAtEnd(result, error);
}

bool MemObjManager::GetEnvDomainName(unsigned long envName, unsigned long index, unsigned long* domainName,
                                     unsigned char* manager, long* error) {
  uintptr_t block[kMemObjRequestWords] = {kMemObjEnvDomainByIndex, envName, index};
  long result = Request(block);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&block[3]);
  // The request succeeds even past the last domain, so the second byte of word 3 has to be checked
  // as well.
  bool found = result == 0 && bytes[1] != 0;
  if (found) {
    *domainName = block[1];
    *manager = bytes[0];
  }
  // Passed on as it is, unlike in `ResultAtEnd`: here -10008 means that the environment is
  // unknown, and the end of the list gives 0.
  if (error != nullptr) *error = result;
  return found;
}

bool MemObjManager::FindEntryByIndex(MemObjType type, unsigned long index, void* entry, long* error) {
  return ResultAtEnd(EntryRequest(kMemObjEntryByIndex, type, index, entry, false), error);
}

long MemObjManager::FindEntryByName(MemObjType type, unsigned long name, void* entry) {
  return EntryRequest(kMemObjEntryByName, type, name, entry, false);
}

long MemObjManager::RegisterEntryByName(MemObjType type, unsigned long name, const void* entry) {
  // Dropping `const` is harmless here because a write request only copies from the entry.
  return EntryRequest(kMemObjSetEntryByName, type, name, const_cast<void*>(entry), true);
}

long MemObjManager::RegisterEntryByIndex(MemObjType type, unsigned long index, const void* entry) {
  return EntryRequest(kMemObjSetEntryByIndex, type, index, const_cast<void*>(entry), true);
}

// Success with an id of 0 means that the domain is in the table but has no id registered yet.
long MemObjManager::FindDomainId(unsigned long name, unsigned long* id) {
  MemObjEntry entry{};
  long result = FindEntryByName(kMemObjDomain, name, &entry);
  if (result == 0) *id = entry.value;
  return result;
}

long MemObjManager::FindEnvironmentId(unsigned long name, unsigned long* id) {
  MemObjEntry entry{};
  long result = FindEntryByName(kMemObjEnvironment, name, &entry);
  if (result == 0) *id = entry.value;
  return result;
}

void MemObjManager::RegisterDomainId(unsigned long name, unsigned long id) {
  // The name is given twice, as the key and inside the entry, because the entry is replaced whole
  // and must keep its name to be found again.
  MemObjEntry entry{name, id};
  RegisterEntryByName(kMemObjDomain, name, &entry);
}

void MemObjManager::RegisterEnvironmentId(unsigned long name, unsigned long id) {
  MemObjEntry entry{name, id};
  RegisterEntryByName(kMemObjEnvironment, name, &entry);
}

// Ordinary heaps are searched first, then persistent ones, so callers need not know which kind a
// name is. `heap` is left untouched when neither has it, and the second search's error is the one
// returned.
long MemObjManager::FindHeapRef(unsigned long name, void** heap) {
  MemObjEntry entry{};
  if (FindEntryByName(kMemObjHeap, name, &entry) == 0) {
    *heap = reinterpret_cast<void*>(entry.value);
    return 0;
  }
  PersistentDBEntry persistent{};
  long result = FindEntryByName(kMemObjPersistent, name, &persistent);
  if (result == 0) *heap = persistent.fHeap;
  return result;
}

void MemObjManager::RegisterHeapRef(unsigned long name, void* heap) {
  // Only ordinary heap entries are reached this way; the heap of a persistent entry is stored
  // along with the rest of that entry.
  MemObjEntry entry{name, reinterpret_cast<uintptr_t>(heap)};
  RegisterEntryByName(kMemObjHeap, name, &entry);
}

// Hands out the entry in place, so changes to it need no register call. The end of the array is a
// null entry and false, with the error still 0.
bool MemObjManager::GetPersistentRef(unsigned long index, PersistentDBEntry** entry, long* error) {
  *entry = static_cast<PersistentDBEntry*>(EntryLocByIndex(kMemObjPersistent, index));
  if (error != nullptr) *error = 0;
  return *entry != nullptr;
}

long MemObjManager::RegisterPersistentNewEntry(unsigned long name, const PersistentDBEntry* entry) {
  PersistentDBEntry existing{};
  // Names must be unique, since a lookup stops at the first match and a second heap of the same
  // name could not be reached.
  if (FindEntryByName(kMemObjPersistent, name, &existing) == 0) return kOSErrPersistentNameTaken;
  PersistentDBEntry added = *entry;
  added.fName = name;
  // Looking for the free name finds the first spare slot, and writing the entry with its real name
  // takes it out of the free ones. When no slot is left the lookup fails, hence the memory error.
  if (RegisterEntryByName(kMemObjPersistent, kEmptyPersistentName, &added) != 0)
    return kOSErrNoKernelObjectMemory;
  return 0;
}

// The entry gets the free name back, so its slot serves a later registration. The heap itself is
// not touched.
long MemObjManager::DeregisterPersistentEntry(unsigned long name) {
  PersistentDBEntry entry{};
  if (FindEntryByName(kMemObjPersistent, name, &entry) != 0 || (entry.fFlags & kPersistentInUse) == 0)
    return kOSErrNoSuchEntry;
  PersistentDBEntry empty{};
  empty.Init(kEmptyPersistentName, 0, 0);
  empty.fFlags = kSpareFlags;
  return RegisterEntryByName(kMemObjPersistent, name, &empty);
}

// ----- Start-up -----

namespace {

// Restarts with the domain boot error whatever went wrong; the original error is returned in case
// control comes back.
long RebootForDomains(long error) {
  if (ThroughGate())
    GenericSWI(kGenericReboot, static_cast<unsigned long>(kOSErrBootDomains), kRebootStamp, 0);
  else
    Reboot(kOSErrBootDomains, kRebootStamp, false);
  return error;
}

long BuildDomainsAndHeaps() {
  long error = 0;
  for (const DomainTableRow* row = gDomainTable; row->name != 0 && error == 0; ++row) {
    // The `krnl` row is left out because no domain is created for it in this loop.
    if (row->name == kKernelName) continue;
    // A base of 0xC200000 leaves 0 under the mask and passes, while 0xC280000 would leave 0x80000
    // and stop start-up with a bad parameter.
    if ((row->base & kRowMegabyteMask) != 0 || (row->size & kRowMegabyteMask) != 0) {
      error = kOSErrBadParameter;
      break;
    }
    TUDomain domain;
    error = domain.Init(0, row->base, row->size);
    // The database keeps the id after the local wrapper is gone, so the id is detached from it.
    // `BuildEnvironments` then finds the domain by name.
    if (error == 0) MemObjManager::RegisterDomainId(row->name, domain.DetachId());
  }
  if (error != 0) return RebootForDomains(error);
  return 0;
}

// Needs the domain ids registered by `BuildDomainsAndHeaps`. The first failure ends the loop,
// leaving the environments already registered in place.
long BuildEnvironments(unsigned long kernelEnvironmentId) {
  for (const EnvTableRow* row = gEnvTable; row->name != 0; ++row) {
    TUEnvironment environment;
    // The kernel's environment exists already, so its id is adopted rather than a new environment
    // created; its domains are still added below.
    if (row->name == kKernelName) {
      environment.CopyObject(kernelEnvironmentId);
    } else {
      void* heap = nullptr;
      // The kernel's heap comes from its global, not from the database. A row with no heap name
      // passes null, and any other name must be in the database or start-up stops.
      if (row->heapName == kKernelName)
        heap = gKernelHeap;
      else if (row->heapName != 0)
        if (long error = MemObjManager::FindHeapRef(row->heapName, &heap); error != 0) return error;
      if (long error = environment.Init(heap); error != 0) return error;
    }
    unsigned long domainName = 0;
    unsigned char manager = 0;
    long error = 0;
    for (unsigned long index = 0;
         MemObjManager::GetEnvDomainName(row->name, index, &domainName, &manager, &error); ++index) {
      unsigned long domainId = 0;
      if (long found = MemObjManager::FindDomainId(domainName, &domainId); found != 0) return found;
      // The last two arguments mark the domain that holds the environment's stack and the one that
      // holds its heap; one domain may be both.
      environment.Add(domainId, manager, domainName == row->stackDomainName,
                      domainName == row->heapDomainName);
    }
    // The loop also ends when a request fails, and only the error tells that from the normal end
    // of the list.
    if (error != 0) return error;
    MemObjManager::RegisterEnvironmentId(row->name, environment.GetId());
    environment.DetachId();
  }
  return 0;
}

}  // namespace

// Call it after `InitMemObjDatabase` and once the kernel's environment id is registered. Without a
// database the lookup fails with -10008 before anything is created.
long InitDomainsAndEnvironments() {
  unsigned long kernelEnvironmentId = 0;
  if (long error = MemObjManager::FindEnvironmentId(kKernelName, &kernelEnvironmentId); error != 0)
    return error;
  // Domains come first because each environment is put together from their ids.
  if (long error = BuildDomainsAndHeaps(); error != 0) return error;
  return BuildEnvironments(kernelEnvironmentId);
}

// ----- Persistent heaps -----

long NewPersistentVMHeap(unsigned long areaId, size_t size, Heap* heap, unsigned long flags,
                         unsigned long name) {
  *heap = nullptr;
  if (areaId == 0) areaId = DefaultHeapArea();
  // The areas are the kernel's domains: their ids are what a task's default-area word holds. A 0 id
  // names none, not a domain whose id is still unset.
  if (areaId == 0) return kMemErrAreaNotFound;
  MemObjEntry area{};
  long error = 0;
  // `area.value` starts at 0 and `areaId` is not 0 here, so at least one domain is read. A match
  // on the third domain reads indexes 0, 1 and 2 and stops; running out of domains means that the
  // id names none of them.
  for (unsigned long index = 0; area.value != areaId; ++index)
    if (!MemObjManager::FindEntryByIndex(kMemObjDomain, index, &area, &error)) return kMemErrAreaNotFound;
  Heap made = nullptr;
  if (long result = NewVMHeap(areaId, size, &made, flags | kVMHeapPageAligned); result != 0) return result;
  auto* dave = static_cast<DaveHeap*>(made);
  VAddr start = 0;
  VAddr end = 0;
  // The entry records the bounds of the area around the heap, so `fLength` covers the whole area
  // and may differ from the requested size.
  GetHeapAreaInfo(dave->start, &start, &end);
  PersistentDBEntry entry;
  entry.Init(name, 0, 0);
  entry.fHeap = made;
  entry.fStart = start;
  entry.fLength = end - start;
  // `Init` with no table row leaves the reference at none, so the domain's id is filled in
  // afterwards.
  entry.fPersistentRef = areaId;
  if (long registered = MemObjManager::RegisterPersistentNewEntry(name, &entry); registered != 0) {
    // A taken name or a full table undoes the new heap, and `*heap` is still null from the start,
    // so the caller has nothing to release.
    DestroyVMHeap(made);
    return registered;
  }
  *heap = made;
  return noErr;
}

long DeletePersistentVMHeap(unsigned long name) {
  // The copy is taken before deregistering because that overwrites the slot, and with it the only
  // heap pointer at hand.
  PersistentDBEntry entry;
  if (long error = MemObjManager::FindEntryByName(kMemObjPersistent, name, &entry); error != 0) return error;
  // The name is withdrawn before the heap is destroyed, so a lookup cannot return a heap that is
  // already gone.
  if (long error = MemObjManager::DeregisterPersistentEntry(name); error != 0) return error;
  return DestroyVMHeap(entry.fHeap);
}
