/*
 * Keeps a fixed table of serial chips and publishes each chip's location in the name server, so
 * that a chip can be found by ID, pointer, location or required features. An ID is a table index
 * plus a fixed base, and lookups return 0 or null when nothing fits. The name server also holds a
 * default location per service and the claims on chips. One registry is reachable through a global
 * pointer that is set when the object is made, but Init has to run before chips are registered,
 * since it creates the name server client and the lock.
 */
#include "comms/serial/SerialChipRegistry.h"

#include <cstring>

#include "kernel/NameServer.h"
#include "kernel/UserSemaphores.h"

constinit const TClassInfo PTheSerChipRegistry::kClassInfo = MakeClassInfo<PTheSerChipRegistry>(
    "PTheSerChipRegistry", "PSerialChipRegistry", kNoCapabilities, kClassVersion1);

namespace {

PSerialChipRegistry* gSerialChipRegistry = nullptr;

// Holds the registry's lock for a scope.
class TRegistryLock {
 public:
  // The constructor takes the lock and the destructor releases it on every return path. Copying is
  // disabled because a copy would release the lock a second time.
  explicit TRegistryLock(PTheSerChipRegistry* registry) : fRegistry(registry) { fRegistry->GetMutex(); }
  ~TRegistryLock() { fRegistry->RelMutex(); }
  TRegistryLock(const TRegistryLock&) = delete;
  TRegistryLock& operator=(const TRegistryLock&) = delete;

 private:
  PTheSerChipRegistry* fRegistry;
};

}  // namespace

// A null chip or a chip without a class record counts as not version 2.
bool SerialChipIsVersion2(TSerialChip* chip) {
  const TClassInfo* record = chip != nullptr ? chip->ClassInfo() : nullptr;
  return record != nullptr && record->GetCapability("v2.0") != nullptr;
}

void PTheSerChipRegistry::New() {
  for (Entry& entry : fEntries)
    entry = {nullptr, 0};
  fLastIndex = 0;
  fNameServer = nullptr;
  fLock = nullptr;
  // The registry is visible from here on, though its lock and name server client stay null until
  // Init.
  gSerialChipRegistry = this;
}

void PTheSerChipRegistry::Delete() {
  if (fNameServer != nullptr) {
    // The name is withdrawn while the client still exists, as it is the means of doing so.
    fNameServer->UnRegisterName(kSerChipRegistryName, "");
    delete fNameServer;
    fNameServer = nullptr;
  }
  delete fLock;
  fLock = nullptr;
  // Only the registry that is currently published may clear the pointer.
  if (gSerialChipRegistry == this) gSerialChipRegistry = nullptr;
}

// The registry's own address is the value registered under its name. When a step fails, the
// objects made so far stay in their fields for Delete to release.
long PTheSerChipRegistry::Init() {
  fNameServer = new TUConfigServer;
  fLock = new TULockingSemaphore;
  long result = fLock->Init();
  if (result != 0) return result;
  return fNameServer->RegisterName(kSerChipRegistryName, "", reinterpret_cast<unsigned long>(this), 0);
}

// The mask accepts eight consecutive IDs: base + 5 gives index 5, while base + 8 is refused. The
// index is written even on refusal, so it may be used only when the result is true.
bool PTheSerChipRegistry::IDToIndex(unsigned long id, unsigned long* index) {
  *index = id - kSerialChipFirstID;
  return (id & ~7UL) == kSerialChipFirstID;
}

void PTheSerChipRegistry::SetChipData(unsigned long index, TSerialChip* chip, unsigned long location) {
  fEntries[index] = {chip, location};
}

void PTheSerChipRegistry::ClearEntry(unsigned long index) {
  fEntries[index] = {nullptr, 0};
}

// The search starts behind the slot handed out last, so a slot just freed is normally not reused
// at once. With fLastIndex at 2 it tries 3 first and 2 last. After New, slot 0 is therefore the
// last candidate.
long PTheSerChipRegistry::FindNextFreeIndex(unsigned long* index) {
  long slot = fLastIndex;
  for (unsigned long i = 0; i < kSerialChipSlots; ++i) {
    slot = (slot + 1) % long(kSerialChipSlots);
    if (fEntries[slot].fChip == nullptr) {
      fLastIndex = slot;
      *index = static_cast<unsigned long>(slot);
      return 0;
    }
  }
  fLastIndex = slot;
  return kSerChipErrRegistryFull;
}

// Before Init there is no lock, and both calls then do nothing and return 0.
long PTheSerChipRegistry::GetMutex() {
  return fLock != nullptr ? fLock->Acquire(0) : 0;
}

long PTheSerChipRegistry::RelMutex() {
  return fLock != nullptr ? fLock->Release() : 0;
}

long PTheSerChipRegistry::Register(TSerialChip* chip, unsigned long location) {
  TRegistryLock lock(this);
  unsigned long index = 0;
  long result = FindNextFreeIndex(&index);
  if (result != 0) return result;
  SetChipData(index, chip, location);
  result = fNameServer->RegisterULongName(location, kSerialChipType, IndexToID(index), 0);
  // If the name cannot be registered, the slot is freed again, so no chip stays in the table
  // without its name.
  if (result != 0) ClearEntry(index);
  return result;
}

long PTheSerChipRegistry::UnRegister(TSerialChip* chip) {
  unsigned long id = FindByChip(chip);
  if (id == 0) return kSerChipErrNotRegistered;
  unsigned long location = GetChipLocation(id);
  // Location 0 marks an empty slot or an invalid ID, so it cannot serve as a real location.
  if (location == 0) return kSerChipErrNotRegistered;
  long result;
  {
    TRegistryLock lock(this);
    result = fNameServer->UnRegisterULongName(location, kSerialChipType);
  }
  unsigned long index = 0;
  IDToIndex(id, &index);
  // The slot is cleared even if the name server reported an error; the caller still gets that
  // error.
  ClearEntry(index);
  return result;
}

// A location of 0 removes the service's default. Otherwise the given one replaces it, unless
// keepExisting is set and a default exists; the call then fails and location holds the default
// that was found.
long PTheSerChipRegistry::SetDefaultChip(unsigned long serviceId, unsigned long* location,
                                         unsigned char keepExisting) {
  TRegistryLock lock(this);
  unsigned long wanted = *location;
  if (wanted != 0) {
    unsigned long spec = 0;
    long found = fNameServer->LookupULongName(serviceId, kDefaultHWLocType, location, &spec);
    if (found == 0 && keepExisting) return kSerChipErrDefaultExists;
    *location = wanted;
  }
  // The old entry goes first. When a new one follows, this result is overwritten, since having had
  // no default is no error.
  long result = fNameServer->UnRegisterULongName(serviceId, kDefaultHWLocType);
  if (wanted != 0) result = fNameServer->RegisterULongName(serviceId, kDefaultHWLocType, wanted, 0);
  return result;
}

long PTheSerChipRegistry::GetDefaultChip(unsigned long serviceId, unsigned long* location) {
  TRegistryLock lock(this);
  unsigned long spec = 0;
  return fNameServer->LookupULongName(serviceId, kDefaultHWLocType, location, &spec);
}

TSerialChip* PTheSerChipRegistry::GetChipPtr(unsigned long id) {
  unsigned long index = 0;
  return IDToIndex(id, &index) ? fEntries[index].fChip : nullptr;
}

unsigned long PTheSerChipRegistry::GetChipLocation(unsigned long id) {
  unsigned long index = 0;
  return IDToIndex(id, &index) ? fEntries[index].fLocation : 0;
}

unsigned long PTheSerChipRegistry::FindByChip(TSerialChip* chip) {
  if (chip == nullptr) return 0;
  for (unsigned long i = 0; i < kSerialChipSlots; ++i)
    if (fEntries[i].fChip == chip) return IndexToID(i);
  return 0;
}

unsigned long PTheSerChipRegistry::FindByLocation(unsigned long location) {
  for (unsigned long i = 0; i < kSerialChipSlots; ++i)
    if (fEntries[i].fChip != nullptr && fEntries[i].fLocation == location) return IndexToID(i);
  return 0;
}

// Asks each chip to describe itself and returns the first, in slot order, that meets the request.
// Zero fields in the request match anything, and a chip that fails the query is passed over.
unsigned long PTheSerChipRegistry::FindByOption(TCMOSerialChipSpec* spec) {
  for (unsigned long i = 0; i < kSerialChipSlots; ++i) {
    TSerialChip* chip = fEntries[i].fChip;
    if (chip == nullptr) continue;
    TCMOSerialChipSpec have;
    have.SetOpCode(0x400);
    if (chip->ProcessOption(&have) != 0) continue;
    if (spec->fWhichFields != 0 && spec->fWhichFields != have.fWhichFields) continue;
    // Every requested bit must be offered: asking for 0x1100 from a chip with 0x1000 leaves 0x100,
    // and the chip is skipped.
    if ((spec->fFeatures & ~have.fFeatures) != 0) continue;
    bool capable = true;
    for (int b = 0; b < 4; ++b)
      if ((spec->fCapabilityMasks[b] & ~have.fCapabilityMasks[b]) != 0) capable = false;
    if (!capable) continue;
    if (spec->fMustBeFree != 0 && have.fMustBeFree == 0) continue;
    if (spec->fFirstHalf != 0 && spec->fFirstHalf != have.fFirstHalf) continue;
    if (spec->fSecondHalf != 0 && spec->fSecondHalf != have.fSecondHalf) continue;
    return IndexToID(i);
  }
  return 0;
}

// A nonzero ownerPort claims the chip and 0 gives it up. The passive flag must be the same for
// both, as it selects a separate pair of name server calls.
long PTheSerChipRegistry::ClaimSerialChip(unsigned long id, unsigned char passive, unsigned long ownerPort) {
  unsigned long location = GetChipLocation(id);
  if (location == 0) return kSerChipErrNotRegistered;
  TRegistryLock lock(this);
  // Room for the four characters of a location code and the terminator.
  char name[5];
  ULongStrToCStr(location, name);
  if (ownerPort != 0)
    return passive ? fNameServer->ResourcePassiveClaim(name, kSerialChipType, ownerPort, 0)
                   : fNameServer->ResourceClaim(name, kSerialChipType, ownerPort, 0);
  return passive ? fNameServer->ResourcePassiveUnclaim(name, kSerialChipType)
                 : fNameServer->ResourceUnclaim(name, kSerialChipType);
}

// Null before a registry has been made and after the published one is deleted.
PSerialChipRegistry* GetSerialChipRegistry() {
  return gSerialChipRegistry;
}

long InitSerialChipRegistry() {
  // The pointer is set by New, so a further call finds it and does not build a second registry.
  if (gSerialChipRegistry != nullptr) return 0;
  PSerialChipRegistry* registry = NewProtocolFrom<PSerialChipRegistry>(PTheSerChipRegistry::kClassInfo);
  if (registry == nullptr) return -10007;
  return registry->Init();
}
