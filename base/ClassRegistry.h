// The class registry: which registered class record satisfies a request by interface and implementation
// name, minimum version or capability, with counts of registrations and live instances per record. The
// registry is a protocol class served by a kernel monitor ('mprr'), so every request from any task runs
// in the monitor's task one at a time and the table needs no lock; client operations only fill an
// argument block and dispatch it. A record that cannot be read never brings the registry down.
//
// Clients reach the running registry through `GetProtocolRegistry()`; creating instances by name goes
// through Protocols.h (`NewByName`, `TClassInfo::Register`), which sends the same requests.
#pragma once

#include <cstdint>

#include "base/NArray.h"
#include "base/Protocols.h"

// The hash of a class or interface name: h = c XOR (h rotated right by 7) over the name's bytes taken
// unsigned, then (h x 31161) mod 65536. A null name hashes to 0xFFFF, the empty name to 0.
uint16_t ClassNameHash(const char* name);
constexpr uint16_t kNullNameHash = 0xFFFF;

// True when the record's interface and implementation names equal those given (null: any) and its
// version is at least `version`. A bus error while the record is read (its memory has gone) makes it
// false; other exceptions pass on.
bool ClassInfoSatisfies(const TClassInfo* record, const char* interfaceName, const char* implementationName,
                        uint32_t version);

// The interface: the client side of every request. Each fills a `ProtocolMonitorArgs` (words it does not
// use are 0), dispatches it to the registry's monitor and answers the result word; a failed dispatch
// throws "evt.ex.moncall" with data 0. The protocol part is at the start (no virtual operations).
class TClassInfoRegistry : public TProtocol {
 public:
  // An instance of the named implementation through the running registry, without its New glue.
  static TClassInfoRegistry* New(const char* implementationName);
  // Request 1, then destroys the monitor and releases the block.
  void Delete();

  long Register(const TClassInfo* record, intptr_t refcon);
  long DeRegister(const TClassInfo* record, bool exact);
  bool IsRegistered(const TClassInfo* record, bool exact);
  const TClassInfo* Satisfy(const char* interfaceName, const char* implementationName, uint32_t version);
  const TClassInfo* Satisfy(const char* interfaceName, const char* implementationName,
                            const char* capability);
  const TClassInfo* Satisfy(const char* interfaceName, const char* implementationName, const char* capability,
                            const char* value);
  // The capability and its value as 4-character codes; 0 means none.
  const TClassInfo* Satisfy(const char* interfaceName, const char* implementationName, uint32_t capability,
                            uint32_t value);
  uintptr_t Seed();
  const TClassInfo* First(intptr_t* refcon);
  // The record after `record` in table order; null at the end, when the record is not registered, or
  // when `seed` is neither 0 nor the table's seed (the table changed since the walk began).
  const TClassInfo* Next(uintptr_t seed, const TClassInfo* record, intptr_t* refcon);
  // The n-th (from 0) entry in table order whose record has the names, at any version.
  const TClassInfo* Find(const char* interfaceName, const char* implementationName, int32_t n,
                         intptr_t* refcon);
  long UpdateInstanceCount(const TClassInfo* record, long delta);
  long GetInstanceCount(const TClassInfo* record);

 private:
  intptr_t Request(long request, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0);
};

// One registered record. Entries are ordered by interface hash, implementation hash and version, each
// ascending and unsigned; a new entry goes after its equals.
struct ClassInfoEntry {
  const TClassInfo* record;
  intptr_t refcon;
  uint16_t registrationCount;  // 0 after the first registration, +1 for each further one
  uint16_t instanceCount;      // live instances (16-bit arithmetic)
  uint16_t interfaceHash;
  uint16_t implementationHash;
  uint32_t version;
};

class TClassInfoComparator : public NComparator {
 public:
  int CompareKeys(const void* a, const void* b) const override;
};

// The implementation: the table and the server side of the requests, run inside the monitor.
class TClassInfoRegistryImpl : public TClassInfoRegistry {
 public:
  static const TClassInfo kClassInfo;
  static constexpr uint32_t kMonitorName = 0x6D707272;  // 'mprr'
  static constexpr size_t kMonitorStackSize = 1024;
  static constexpr int kSatisfyCacheSize = 4;

  // The monitor procedure: runs `request` on the instance's self with `block` (a `ProtocolMonitorArgs`)
  // and stores the answer in its result word. Answers 0, or -1 for a request above 14 (whose result word
  // is left alone).
  static long MonitorEntry(void* instance, long request, void* block);

  // Request 0: an empty table with seed 1 and an empty satisfy cache; 0 or the memory error.
  long New();
  // Request 1: destroys the table; 0.
  long Delete();

  void InvalidateSatisfyCache();
  static uint16_t HashString(const char* name) { return ClassNameHash(name); }
  // The entry that holds this very record, or null.
  ClassInfoEntry* Find(const TClassInfo* record) const;
  long Register(const TClassInfo* record, intptr_t refcon);
  long DeRegister(const TClassInfo* record, bool exact);
  bool IsRegistered(const TClassInfo* record, bool exact) const;
  const TClassInfo* Satisfy(const char* interfaceName, const char* implementationName, uint32_t version);
  const TClassInfo* Satisfy(const char* interfaceName, const char* implementationName, const char* capability,
                            const char* value) const;
  const TClassInfo* Satisfy(const char* interfaceName, const char* implementationName, uint32_t capability,
                            uint32_t value) const;
  uintptr_t Seed() const { return fSeed; }
  const TClassInfo* First(intptr_t* refcon) const;
  const TClassInfo* Next(uintptr_t seed, const TClassInfo* record, intptr_t* refcon) const;
  const TClassInfo* Find(const char* interfaceName, const char* implementationName, int32_t n,
                         intptr_t* refcon) const;
  long UpdateInstanceCount(const TClassInfo* record, long delta);
  long GetInstanceCount(const TClassInfo* record) const;

  // For checkers: the entries in table order (null before New and after Delete).
  const NSortedArray* Entries() const { return fEntries; }

 private:
  ClassInfoEntry* EntryAt(long index) const;
  // The index of the entry before the insertion point of (the names' hashes, version 0xFFFFFFFF): the
  // highest version of that name pair comes first on a walk towards the start.
  long StartOfWalk(const char* interfaceName, const char* implementationName) const;
  // The index of the entry holding this very record, or -1.
  long IndexOf(const TClassInfo* record) const;
  // The index of the entry of the highest version at least the record's with the record's names, or -1.
  long IndexSatisfyingRecord(const TClassInfo* record) const;
  const TClassInfo* SatisfyUncached(const char* interfaceName, const char* implementationName,
                                    uint32_t version) const;
  const TClassInfo* CachedSatisfy(const char* interfaceName, const char* implementationName) const;
  void CacheSatisfy(const TClassInfo* record);

  NSortedArray* fEntries = nullptr;
  uintptr_t fSeed = 1;
  TClassInfoComparator fOrdering;
  const TClassInfo** fSatisfyCache = nullptr;  // most recent first; null words are free
};

// Makes the registry from `TClassInfoRegistryImpl`'s record, sets `gProtocolRegistry`, starts its 'mprr'
// monitor and registers the registry's own record. Throws "evt.ex.moncall" when the monitor cannot be
// started or a request fails (the registry is then gone again) and "evt.ex.outofmem" when its memory
// cannot be had.
void StartupProtocolRegistry();
// The running registry; null in a program that doesn't start one.
TClassInfoRegistry* GetProtocolRegistry();
