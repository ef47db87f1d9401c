// The class registry's table and requests. The server side runs only inside the registry's monitor, one
// request at a time; the client side only dispatches. Records are read under handlers, so that a record
// whose memory has gone answers "no match" (or -1) instead of ending the monitor.
#include "base/ClassRegistry.h"

#include <bit>
#include <cstring>
#include <new>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/Memory.h"

namespace {

constexpr uint32_t kHashMultiplier = 31161;
constexpr int kHashRotation = 7;
constexpr uint32_t kHighestVersion = 0xFFFFFFFF;
constexpr long kEntryChunk = 160;
constexpr long kEntryInitialCapacity = 104;
// A truth value sent through an argument or result word is judged by its low byte alone.
constexpr uintptr_t kByteMask = 0xFF;

// The monitor's arguments are plain words; this turns one back into the pointer that RegistryWord
// packed.
template <class T>
T* Pointer(intptr_t word) {
  return reinterpret_cast<T*>(word);
}

// Runs `body`; an exception under `prefix` answers `fallback`, any other passes on.
template <class Result, class Body>
Result Unless(const char* prefix, Result fallback, Body body) {
  // What the body changed before the exception is not undone, so bodies should do their reading
  // before they change anything.
  Result result = fallback;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { result = body(); })) {
    if (!Subexception(caught->name, prefix)) handler.PassOn();
    return fallback;
  }
  return result;
}

// A 4-character code as a string, most significant byte first.
struct CodeString {
  // 0x61626364 becomes "abcd". A zero byte inside the code ends the string early for strcmp.
  explicit CodeString(uint32_t code)
      : text{char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\0'} {}
  char text[5];
};

// The record and the counts stay zero, which is enough for a search key because CompareKeys looks
// only at the hashes and the version.
ClassInfoEntry KeyOf(const char* interfaceName, const char* implementationName, uint32_t version) {
  ClassInfoEntry key{};
  key.interfaceHash = ClassNameHash(interfaceName);
  key.implementationHash = ClassNameHash(implementationName);
  key.version = version;
  return key;
}

}  // namespace

// Different names can share a 16-bit hash, so a match here only narrows a search and the names
// themselves must still be compared. For "A" the loop leaves 65, and 65 * 31161 = 2025465 is cut
// to its low 16 bits, 59385.
uint16_t ClassNameHash(const char* name) {
  if (name == nullptr) return kNullNameHash;
  uint32_t h = 0;
  // Read as unsigned so that a byte above 127 is not sign-extended into the upper bits of the
  // hash.
  for (const auto* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c)
    h = *c ^ std::rotr(h, kHashRotation);
  return static_cast<uint16_t>(h * kHashMultiplier);
}

// The version is a minimum, not an exact match. The record's memory may be gone, in which case the
// bus error is answered as no match and a walk over the table can go on.
bool ClassInfoSatisfies(const TClassInfo* record, const char* interfaceName, const char* implementationName,
                        uint32_t version) {
  return Unless(exBusError, false, [&] {
    return RegistryNamesEqual(interfaceName, record->InterfaceName()) &&
           RegistryNamesEqual(implementationName, record->ImplementationName()) &&
           record->Version() >= version;
  });
}

// Sorts by interface hash, then implementation hash, then rising version. The lookups depend on
// this: entries for one pair of names lie together with the highest version last, so walking down
// meets the newest first. Comparing instead of subtracting keeps large unsigned versions in order.
int TClassInfoComparator::CompareKeys(const void* a, const void* b) const {
  const auto* left = static_cast<const ClassInfoEntry*>(a);
  const auto* right = static_cast<const ClassInfoEntry*>(b);
  if (left->interfaceHash != right->interfaceHash) return left->interfaceHash < right->interfaceHash ? -1 : 1;
  if (left->implementationHash != right->implementationHash)
    return left->implementationHash < right->implementationHash ? -1 : 1;
  if (left->version != right->version) return left->version < right->version ? -1 : 1;
  return 0;
}

// ----- The client side -----

intptr_t TClassInfoRegistry::Request(long request, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4) {
  // The leading 0 is the result slot, which MonitorEntry fills in. The block lives on this stack
  // frame, so the call has to be finished with it before returning.
  ProtocolMonitorArgs args{0, a1, a2, a3, a4};
  return MonitorCall(request, &args);
}

TClassInfoRegistry* TClassInfoRegistry::New(const char* implementationName) {
  return ProtocolCast<TClassInfoRegistry>(AllocInstanceByName("TClassInfoRegistry", implementationName));
}

void TClassInfoRegistry::Delete() {
  // The table is freed by a request, so this must come while the monitor still runs;
  // DestroyMonitor ends the object and is therefore last.
  Request(kRegistryDelete);
  if (gProtocolRegistry == this) gProtocolRegistry = nullptr;
  DestroyMonitor();
}

long TClassInfoRegistry::Register(const TClassInfo* record, intptr_t refcon) {
  return static_cast<long>(Request(kRegistryRegister, RegistryWord(record), refcon));
}

// With exact set, only this very record is looked for; otherwise an entry with the same names and
// at least its version will do.
long TClassInfoRegistry::DeRegister(const TClassInfo* record, bool exact) {
  return static_cast<long>(Request(kRegistryDeRegister, RegistryWord(record), exact));
}

bool TClassInfoRegistry::IsRegistered(const TClassInfo* record, bool exact) {
  return (Request(kRegistryIsRegistered, RegistryWord(record), exact) & kByteMask) != 0;
}

// The name pointers cross to the server as words and are read there, so the strings must stay
// valid until the call returns.
const TClassInfo* TClassInfoRegistry::Satisfy(const char* interfaceName, const char* implementationName,
                                              uint32_t version) {
  return Pointer<const TClassInfo>(
      Request(kRegistrySatisfy, RegistryWord(interfaceName), RegistryWord(implementationName), version));
}

const TClassInfo* TClassInfoRegistry::Satisfy(const char* interfaceName, const char* implementationName,
                                              const char* capability) {
  return Pointer<const TClassInfo>(Request(kRegistrySatisfyCapability, RegistryWord(interfaceName),
                                           RegistryWord(implementationName), RegistryWord(capability)));
}

const TClassInfo* TClassInfoRegistry::Satisfy(const char* interfaceName, const char* implementationName,
                                              const char* capability, const char* value) {
  return Pointer<const TClassInfo>(Request(kRegistrySatisfyCapabilityValue, RegistryWord(interfaceName),
                                           RegistryWord(implementationName), RegistryWord(capability),
                                           RegistryWord(value)));
}

// The codes travel as numbers and become strings on the server side; a 0 stands for one that is
// not given.
const TClassInfo* TClassInfoRegistry::Satisfy(const char* interfaceName, const char* implementationName,
                                              uint32_t capability, uint32_t value) {
  return Pointer<const TClassInfo>(Request(kRegistrySatisfyCapabilityCode, RegistryWord(interfaceName),
                                           RegistryWord(implementationName), capability, value));
}

// The value changes when an entry is added or removed. A caller takes it before a walk and hands
// it to Next, which then notices that the table has changed.
uintptr_t TClassInfoRegistry::Seed() {
  return static_cast<uintptr_t>(Request(kRegistrySeed));
}

const TClassInfo* TClassInfoRegistry::First(intptr_t* refcon) {
  // The first word is unused; the server reads the refcon pointer from the second, so the position
  // of each argument must match its case in MonitorEntry.
  return Pointer<const TClassInfo>(Request(kRegistryFirst, 0, RegistryWord(refcon)));
}

const TClassInfo* TClassInfoRegistry::Next(uintptr_t seed, const TClassInfo* record, intptr_t* refcon) {
  return Pointer<const TClassInfo>(
      Request(kRegistryNext, static_cast<intptr_t>(seed), RegistryWord(record), RegistryWord(refcon)));
}

// Counts matches from 0, so calling with n = 0, 1, 2 and so on until null lists every match.
const TClassInfo* TClassInfoRegistry::Find(const char* interfaceName, const char* implementationName,
                                           int32_t n, intptr_t* refcon) {
  return Pointer<const TClassInfo>(Request(kRegistryFind, RegistryWord(interfaceName),
                                           RegistryWord(implementationName), n, RegistryWord(refcon)));
}

long TClassInfoRegistry::UpdateInstanceCount(const TClassInfo* record, long delta) {
  return static_cast<long>(Request(kRegistryUpdateInstanceCount, RegistryWord(record), delta));
}

long TClassInfoRegistry::GetInstanceCount(const TClassInfo* record) {
  return static_cast<long>(Request(kRegistryGetInstanceCount, RegistryWord(record)));
}

// ----- The server side -----

constinit const TClassInfo TClassInfoRegistryImpl::kClassInfo =
    MakeClassInfo<TClassInfoRegistryImpl>("TClassInfoRegistryImpl", "TClassInfoRegistry", kNoCapabilities, 0,
                                          &TClassInfoRegistryImpl::MonitorEntry);

// Runs on the registry's side for each request. The returned code says only whether the request
// was acceptable; the method's own answer, including its error code, goes back in args->result.
long TClassInfoRegistryImpl::MonitorEntry(void* instance, long request, void* block) {
  if (request < kRegistryNew || request > kRegistryGetInstanceCount || instance == nullptr ||
      block == nullptr)
    return kRegistryErrRefused;
  auto* self = static_cast<TClassInfoRegistryImpl*>(static_cast<TProtocol*>(instance)->Self());
  auto* args = static_cast<ProtocolMonitorArgs*>(block);
  // The same words are read in several ways here, but nothing is dereferenced yet; each case uses
  // only the readings that fit its request.
  const auto* record = Pointer<const TClassInfo>(args->a1);
  const auto* interfaceName = Pointer<const char>(args->a1);
  const auto* implementationName = Pointer<const char>(args->a2);
  bool exact = (static_cast<uintptr_t>(args->a2) & kByteMask) != 0;
  intptr_t answer = 0;
  switch (request) {
    case kRegistryNew:
      answer = self->New();
      break;
    case kRegistryDelete:
      answer = self->Delete();
      break;
    case kRegistryRegister:
      answer = self->Register(record, args->a2);
      break;
    case kRegistryDeRegister:
      answer = self->DeRegister(record, exact);
      break;
    case kRegistryIsRegistered:
      answer = self->IsRegistered(record, exact) ? 1 : 0;
      break;
    case kRegistrySatisfy:
      answer =
          RegistryWord(self->Satisfy(interfaceName, implementationName, static_cast<uint32_t>(args->a3)));
      break;
    case kRegistrySeed:
      answer = static_cast<intptr_t>(self->Seed());
      break;
    case kRegistryFirst:
      answer = RegistryWord(self->First(Pointer<intptr_t>(args->a2)));
      break;
    case kRegistryNext:
      // This request carries the seed first and the record second, so the record decoded above
      // does not apply.
      answer = RegistryWord(self->Next(static_cast<uintptr_t>(args->a1), Pointer<const TClassInfo>(args->a2),
                                       Pointer<intptr_t>(args->a3)));
      break;
    case kRegistryFind:
      answer = RegistryWord(self->Find(interfaceName, implementationName, static_cast<int32_t>(args->a3),
                                       Pointer<intptr_t>(args->a4)));
      break;
    case kRegistrySatisfyCapability:
      // A null value asks for the capability with any value.
      answer = RegistryWord(
          self->Satisfy(interfaceName, implementationName, Pointer<const char>(args->a3), nullptr));
      break;
    case kRegistrySatisfyCapabilityValue:
      answer = RegistryWord(self->Satisfy(interfaceName, implementationName, Pointer<const char>(args->a3),
                                          Pointer<const char>(args->a4)));
      break;
    case kRegistrySatisfyCapabilityCode:
      answer = RegistryWord(self->Satisfy(interfaceName, implementationName, static_cast<uint32_t>(args->a3),
                                          static_cast<uint32_t>(args->a4)));
      break;
    case kRegistryUpdateInstanceCount:
      answer = self->UpdateInstanceCount(record, static_cast<long>(args->a2));
      break;
    case kRegistryGetInstanceCount:
      answer = self->GetInstanceCount(record);
      break;
    default:
      break;
  }
  args->result = answer;
  return noErr;
}

long TClassInfoRegistryImpl::New() {
  // Starts at 1 because Next takes a seed of 0 to mean that no check is wanted.
  fSeed = 1;
  if (fEntries == nullptr) {
    void* memory = NewPtr(sizeof(NSortedArray));
    if (memory == nullptr) return MemError();
    // Built in place in a block from NewPtr, which is why Delete calls the destructor itself and
    // then DisposPtr instead of using delete.
    fEntries = new (memory) NSortedArray;
    long error =
        fEntries->Init(&fOrdering, sizeof(ClassInfoEntry), kEntryChunk, kEntryInitialCapacity, false);
    if (error != noErr) {
      Delete();
      return error;
    }
  }
  // A missing cache is not an error: its users test for null, and lookups then walk the table each
  // time.
  if (fSatisfyCache == nullptr)
    fSatisfyCache = reinterpret_cast<const TClassInfo**>(NewPtr(kSatisfyCacheSize * sizeof(TClassInfo*)));
  // Needed for a fresh block too, since CachedSatisfy would follow any word that is not null.
  InvalidateSatisfyCache();
  return noErr;
}

// Also cleans up after a failed Init in New, and may be called again, because each pointer is
// tested and then set to null.
long TClassInfoRegistryImpl::Delete() {
  if (fEntries != nullptr) {
    fEntries->~NSortedArray();
    DisposPtr(reinterpret_cast<Ptr>(fEntries));
    fEntries = nullptr;
  }
  if (fSatisfyCache != nullptr) DisposPtr(reinterpret_cast<Ptr>(fSatisfyCache));
  fSatisfyCache = nullptr;
  return noErr;
}

// Called for each entry added or removed: a new record may be a better answer than the cached one,
// and a removed record must not be handed out again.
void TClassInfoRegistryImpl::InvalidateSatisfyCache() {
  if (fSatisfyCache == nullptr) return;
  for (int i = 0; i < kSatisfyCacheSize; ++i)
    fSatisfyCache[i] = nullptr;
}

// The pointer is for immediate use; an insertion or removal shifts entries, after which it may
// stand for another one. The caller must make sure that fEntries is not null.
ClassInfoEntry* TClassInfoRegistryImpl::EntryAt(long index) const {
  return static_cast<ClassInfoEntry*>(fEntries->At(index));
}

long TClassInfoRegistryImpl::IndexOf(const TClassInfo* record) const {
  // Compares the words only: the record itself is never read here.
  if (fEntries == nullptr || record == nullptr) return -1;
  // Every entry is tried in turn because a search by hash would need the record's names, and its
  // memory may no longer be there.
  for (long index = 0; index < fEntries->Count(); ++index)
    if (EntryAt(index)->record == record) return index;
  return -1;
}

ClassInfoEntry* TClassInfoRegistryImpl::Find(const TClassInfo* record) const {
  long index = IndexOf(record);
  return index < 0 ? nullptr : EntryAt(index);
}

// Gives the index of the last entry at or below this pair of names, the start of a downward walk.
// If versions 1, 2 and 5 of a pair are at indices 3, 4 and 5, the key sorts in at 6 and the walk
// begins at 5. The answer is -1 when no entry comes before the key.
long TClassInfoRegistryImpl::StartOfWalk(const char* interfaceName, const char* implementationName) const {
  ClassInfoEntry key = KeyOf(interfaceName, implementationName, kHighestVersion);
  return fEntries->Where(&key) - 1;
}

// Finds the highest registered version with the record's names that is not older than the record:
// asked with version 2 when 1, 2 and 5 are present, it answers the entry for 5. A record that
// cannot be read answers -1.
long TClassInfoRegistryImpl::IndexSatisfyingRecord(const TClassInfo* record) const {
  if (fEntries == nullptr || record == nullptr) return -1;
  return Unless(exBusError, -1L, [&] {
    const char* interfaceName = record->InterfaceName();
    const char* implementationName = record->ImplementationName();
    uint32_t version = record->Version();
    uint16_t interfaceHash = ClassNameHash(interfaceName);
    uint16_t implementationHash = ClassNameHash(implementationName);
    for (long index = StartOfWalk(interfaceName, implementationName); index >= 0; --index) {
      const ClassInfoEntry* entry = EntryAt(index);
      // The order of the table allows stopping here: everything further down has lower hashes or
      // an older version.
      if (entry->interfaceHash != interfaceHash || entry->implementationHash != implementationHash ||
          entry->version < version)
        break;
      // Another name with the same hashes fails this test, and the walk goes on past it.
      if (ClassInfoSatisfies(entry->record, interfaceName, implementationName, version)) return index;
    }
    return -1L;
  });
}

long TClassInfoRegistryImpl::Register(const TClassInfo* record, intptr_t refcon) {
  if (record == nullptr || fEntries == nullptr) return kRegistryErrRefused;
  ClassInfoEntry entry{};
  // All reading of the caller's record happens here, before the table is touched, so an unreadable
  // record is refused without a trace.
  bool readable = Unless(exAbort, false, [&] {
    entry.interfaceHash = ClassNameHash(record->InterfaceName());
    entry.implementationHash = ClassNameHash(record->ImplementationName());
    entry.version = record->Version();
    // Read only to prove that it can be read; volatile keeps the compiler from dropping the unused
    // value.
    [[maybe_unused]] const char* volatile signature = record->Signature();
    return true;
  });
  if (!readable) return kRegistryErrRefused;
  // The same record address again adds no second entry. Only the count rises, and the refcon of
  // the first registration is kept.
  if (ClassInfoEntry* existing = Find(record)) {
    ++existing->registrationCount;
    ++fSeed;
    return noErr;
  }
  InvalidateSatisfyCache();
  entry.record = record;
  entry.refcon = refcon;
  // Where gives the position that keeps the table sorted, which the walks rely on.
  long result = fEntries->InsertElements(fEntries->Where(&entry), 1, &entry);
  ++fSeed;
  return result;
}

long TClassInfoRegistryImpl::DeRegister(const TClassInfo* record, bool exact) {
  return Unless(exAbort, kRegistryErrRefused, [&] {
    // The exact search compares addresses and so works for a record whose memory has gone. The
    // other one reads the names, and it may pick a different record with the same names and a
    // higher version.
    long index = exact ? IndexOf(record) : IndexSatisfyingRecord(record);
    if (index < 0) return kRegistryErrRefused;
    ClassInfoEntry* entry = EntryAt(index);
    // A repeated registration is taken back first; the count reaching 0 removes the entry.
    if (entry->registrationCount != 0) {
      --entry->registrationCount;
      if (entry->registrationCount != 0) return noErr;
    }
    InvalidateSatisfyCache();
    long result = fEntries->RemoveElements(index, 1);
    ++fSeed;
    return result;
  });
}

bool TClassInfoRegistryImpl::IsRegistered(const TClassInfo* record, bool exact) const {
  return (exact ? IndexOf(record) : IndexSatisfyingRecord(record)) >= 0;
}

// Walks down from the newest candidate, so for a given pair of names the highest sufficient
// version wins.
const TClassInfo* TClassInfoRegistryImpl::SatisfyUncached(const char* interfaceName,
                                                          const char* implementationName,
                                                          uint32_t version) const {
  if (fEntries == nullptr) return nullptr;
  long index = StartOfWalk(interfaceName, implementationName);
  uint16_t interfaceHash = ClassNameHash(interfaceName);
  uint16_t implementationHash = ClassNameHash(implementationName);
  for (; index >= 0; --index) {
    const ClassInfoEntry* entry = EntryAt(index);
    // Each name that is given narrows the range in which the walk may stop. Without an interface
    // name it runs down to index 0.
    if (interfaceName != nullptr) {
      if (entry->interfaceHash != interfaceHash) break;
      // Versions fall steadily only within one implementation; across several, an older version
      // may be followed by a newer one, so without an implementation name a low version must not
      // end the walk.
      if (implementationName != nullptr &&
          (entry->implementationHash != implementationHash || entry->version < version))
        break;
    }
    if (ClassInfoSatisfies(entry->record, interfaceName, implementationName, version)) return entry->record;
  }
  return nullptr;
}

// Both names must be non-null because strcmp reads them; Satisfy sees to that. If a cached record
// has gone, the bus error gives null and the caller falls back to the full walk.
const TClassInfo* TClassInfoRegistryImpl::CachedSatisfy(const char* interfaceName,
                                                        const char* implementationName) const {
  if (fSatisfyCache == nullptr) return nullptr;
  return Unless(exBusError, static_cast<const TClassInfo*>(nullptr), [&]() -> const TClassInfo* {
    for (int i = 0; i < kSatisfyCacheSize; ++i) {
      const TClassInfo* record = fSatisfyCache[i];
      // Free words hold null. Only records found are ever cached, and they matched both names, so
      // their names are not null.
      if (record == nullptr) continue;
      if (std::strcmp(record->InterfaceName(), interfaceName) == 0 &&
          std::strcmp(record->ImplementationName(), implementationName) == 0)
        return record;
    }
    return nullptr;
  });
}

void TClassInfoRegistryImpl::CacheSatisfy(const TClassInfo* record) {
  if (fSatisfyCache == nullptr || record == nullptr) return;
  // The newest record goes to the front and the last one drops out. The ranges overlap, hence
  // memmove. A hit does not move a record forward, so the order is that of insertion, not of use.
  std::memmove(fSatisfyCache + 1, fSatisfyCache, (kSatisfyCacheSize - 1) * sizeof(TClassInfo*));
  fSatisfyCache[0] = record;
}

const TClassInfo* TClassInfoRegistryImpl::Satisfy(const char* interfaceName, const char* implementationName,
                                                  uint32_t version) {
  // The cache is searched by names alone, so it can serve only requests that accept any version;
  // otherwise it might answer with a record that is too old.
  bool cached = interfaceName != nullptr && implementationName != nullptr && version == 0;
  if (cached) {
    if (const TClassInfo* record = CachedSatisfy(interfaceName, implementationName)) return record;
  }
  const TClassInfo* record = SatisfyUncached(interfaceName, implementationName, version);
  // A null answer is never cached: a later lookup reads the names of every cached record.
  if (cached && record != nullptr) CacheSatisfy(record);
  return record;
}

// Like the plain lookup, but an entry without the wanted capability is passed over and the walk
// goes on, so an older version that has it can be the answer.
const TClassInfo* TClassInfoRegistryImpl::Satisfy(const char* interfaceName, const char* implementationName,
                                                  const char* capability, const char* value) const {
  if (capability == nullptr) return SatisfyUncached(interfaceName, implementationName, 0);
  if (fEntries == nullptr) return nullptr;
  uint16_t interfaceHash = ClassNameHash(interfaceName);
  uint16_t implementationHash = ClassNameHash(implementationName);
  for (long index = StartOfWalk(interfaceName, implementationName); index >= 0; --index) {
    const ClassInfoEntry* entry = EntryAt(index);
    if (interfaceName != nullptr) {
      if (entry->interfaceHash != interfaceHash) break;
      if (implementationName != nullptr && entry->implementationHash != implementationHash) break;
    }
    if (!ClassInfoSatisfies(entry->record, interfaceName, implementationName, 0)) continue;
    // GetCapability reads more of the record than the name test did, so it needs a handler of its
    // own.
    bool matches = Unless(exBusError, false, [&] {
      const char* found = entry->record->GetCapability(capability);
      return found != nullptr && (value == nullptr || std::strcmp(found, value) == 0);
    });
    if (matches) return entry->record;
  }
  return nullptr;
}

const TClassInfo* TClassInfoRegistryImpl::Satisfy(const char* interfaceName, const char* implementationName,
                                                  uint32_t capability, uint32_t value) const {
  CodeString key(capability);
  CodeString wanted(value);
  // The strings live in the two locals above, which last until the call returns. A capability code
  // of 0 becomes null, and the lookup then goes by names only and ignores the value.
  return Satisfy(interfaceName, implementationName, capability != 0 ? key.text : nullptr,
                 value != 0 ? wanted.text : nullptr);
}

// First means lowest in the table's hash order, not earliest registered. With an empty table the
// refcon is left unwritten.
const TClassInfo* TClassInfoRegistryImpl::First(intptr_t* refcon) const {
  if (fEntries == nullptr || fEntries->Count() == 0) return nullptr;
  const ClassInfoEntry* entry = EntryAt(0);
  if (refcon != nullptr) *refcon = entry->refcon;
  return entry->record;
}

// Finds the given record again by its address and answers the one after it. Null can mean the end
// of the table, a stale seed or a record that is no longer registered.
const TClassInfo* TClassInfoRegistryImpl::Next(uintptr_t seed, const TClassInfo* record,
                                               intptr_t* refcon) const {
  if (seed != 0 && seed != fSeed) return nullptr;
  long index = IndexOf(record);
  // IndexOf answers -1 when there is no table, so testing the index first also protects the call
  // to Count.
  if (index < 0 || index + 1 >= fEntries->Count()) return nullptr;
  const ClassInfoEntry* entry = EntryAt(index + 1);
  if (refcon != nullptr) *refcon = entry->refcon;
  return entry->record;
}

const TClassInfo* TClassInfoRegistryImpl::Find(const char* interfaceName, const char* implementationName,
                                               int32_t n, intptr_t* refcon) const {
  if (fEntries == nullptr || n < 0) return nullptr;
  for (long index = 0; index < fEntries->Count(); ++index) {
    const ClassInfoEntry* entry = EntryAt(index);
    if (!ClassInfoSatisfies(entry->record, interfaceName, implementationName, 0)) continue;
    // Only matching entries count down: with n = 1 the first match is passed over and the second
    // is answered.
    if (n-- == 0) {
      if (refcon != nullptr) *refcon = entry->refcon;
      return entry->record;
    }
  }
  return nullptr;
}

long TClassInfoRegistryImpl::UpdateInstanceCount(const TClassInfo* record, long delta) {
  if (ClassInfoEntry* entry = Find(record))
    entry->instanceCount = static_cast<uint16_t>(entry->instanceCount + delta);
  return noErr;
}

// An unknown record also answers 0, so this cannot tell it from a registered one without
// instances.
long TClassInfoRegistryImpl::GetInstanceCount(const TClassInfo* record) const {
  const ClassInfoEntry* entry = Find(record);
  return entry != nullptr ? entry->instanceCount : 0;
}

// ----- Start-up -----

void StartupProtocolRegistry() {
  // Made straight from its own class record, since there is no registry yet in which to look it up
  // by name.
  TProtocol* part = TClassInfoRegistryImpl::kClassInfo.New();
  if (part == nullptr) OutOfMemory();
  auto* registry = static_cast<TClassInfoRegistryImpl*>(part);
  // Without its table the registry could serve no request, so the object is given back before the
  // failure is reported.
  if (registry->Entries() == nullptr) {
    part->GlueDelete();
    OutOfMemory();
  }
  gProtocolRegistry = part;
  if (part->StartMonitor(TClassInfoRegistryImpl::kMonitorStackSize, 0, TClassInfoRegistryImpl::kMonitorName,
                         false) != noErr) {
    // Without its monitor no request can reach the table: the registry is taken down again.
    gProtocolRegistry = nullptr;
    part->GlueDelete();
    Throw(exMonitorCall, nullptr, nullptr);
  }
  // The registry enters its own class through the ordinary client call, which needs both the
  // global and the running monitor, so this has to come last.
  GetProtocolRegistry()->Register(&TClassInfoRegistryImpl::kClassInfo, 0);
}

TClassInfoRegistry* GetProtocolRegistry() {
  return ProtocolCast<TClassInfoRegistry>(gProtocolRegistry);
}
