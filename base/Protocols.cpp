// Class records and protocol parts: making, gluing and destroying instances, capability lookup, hunk
// search, and the client side of the registry requests that count instances and find records by name.
// A failed allocation answers null; only failed kernel calls throw.
#include "base/Protocols.h"

#include <cstring>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "kernel/host/KernelErrors.h"

// Turns class records into live instances and takes them down again. NewByName and TClassInfo::New
// share MakeInstance, which takes memory, lets MakeAt construct and stamp the part, runs the New
// glue and raises the record's instance count. FreeInstance and GlueDelete reverse this by
// releasing the block and lowering the count. Requests to the registry travel through MonitorCall
// on the shared gProtocolRegistry; while that is null, counting is skipped and lookups by name
// answer null.
TProtocol* gProtocolRegistry = nullptr;
// Either hook may be null: StartMonitor then answers an error, and DestroyMonitor skips the
// monitor and still releases the block.
ProtocolMonitorHooks gProtocolMonitorHooks;

namespace {

constexpr intptr_t kOneMoreInstance = 1;
constexpr intptr_t kOneInstanceLess = -1;
constexpr intptr_t kExactRecord = 1;

bool RegistryRuns() {
  return gProtocolRegistry != nullptr;
}

void CountInstances(const TClassInfo* record, intptr_t delta) {
  if (RegistryRuns()) ProtocolRegistryRequest(kRegistryUpdateInstanceCount, RegistryWord(record), delta);
}

// Releases an instance's block through the record's free procedure, else `DisposPtr`.
void ReleaseBlock(const TClassInfo* record, void* block, TProtocol* object) {
  // The object is null when no live instance stands in the block, so a free procedure must accept
  // that. A record with its own allocator also needs a free procedure unless DisposPtr can take
  // its blocks.
  if (ClassInfoFreeProc free = record->FreeProc())
    free(block, object);
  else
    DisposPtr(static_cast<Ptr>(block));
}

// Makes an instance from a record as every creating path does; runs the New glue when asked.
TProtocol* MakeInstance(const TClassInfo* record, bool runNewGlue) {
  // Accepting null here lets the callers pass on a failed registry lookup unchecked.
  if (record == nullptr) return nullptr;
  void* memory = nullptr;
  if (ClassInfoAllocProc allocate = record->AllocProc())
    memory = allocate(record);
  else
    memory = NewPtr(record->Size());
  if (memory == nullptr) return nullptr;
  TProtocol* part = record->MakeAt(memory);
  if (part == nullptr) {
    // Nothing was constructed, so only the memory goes back, and the instance count has not been
    // touched yet.
    ReleaseBlock(record, memory, nullptr);
    return nullptr;
  }
  // The glue can run only after MakeAt, because GlueNew finds its procedure through the fields set
  // there.
  if (runNewGlue) part->GlueNew();
  CountInstances(record, kOneMoreInstance);
  return part;
}

}  // namespace

// Class records.

uintptr_t TClassInfo::Selector() const {
  return RomBugFixed() ? fSelector : reinterpret_cast<uintptr_t>(fFreeProc);
}

size_t TClassInfo::Size() const {
  return fSizeof != nullptr ? fSizeof() : 0;
}

TProtocol* TClassInfo::New() const {
  return MakeInstance(this, true);
}

TProtocol* TClassInfo::MakeAt(void* memory) const {
  if (fMakeAt == nullptr || memory == nullptr) return nullptr;
  TProtocol* part = fMakeAt(memory);
  // These fields are set after construction, on the part that fMakeAt returned. fBlock keeps the
  // address that was allocated, which is the one to release even if the part lies elsewhere in the
  // block. A monitor id of 0 means no monitor.
  part->fBlock = memory;
  part->fSelf = part;
  part->fClassInfo = this;
  part->fMonitorId = 0;
  return part;
}

// Does not call the delete glue; GlueDelete is the path that does. After the release only the
// record is used, since the part is gone.
void TClassInfo::Destroy(TProtocol* part) const {
  if (part == nullptr) return;
  ReleaseBlock(this, part->fBlock, part);
  CountInstances(this, kOneInstanceLess);
}

const char* TClassInfo::GetCapability(const char* key) const {
  if (fSignature == nullptr || fSignature[0] == '\0') return nullptr;
  // The signature is a run of key and value strings, each ended by a zero byte, with an empty key
  // closing the list. Given a, 1, b, 2, a search for b steps from offset 0 to 4 and returns the
  // value at 6. A null key takes the first value. The result points into the signature and is not
  // a copy.
  for (const char* pairKey = fSignature; pairKey[0] != '\0';) {
    const char* value = pairKey + std::strlen(pairKey) + 1;
    if (key == nullptr || std::strcmp(pairKey, key) == 0) return value;
    pairKey = value + std::strlen(value) + 1;
  }
  return nullptr;
}

const char* TClassInfo::GetCapability(uint32_t code) const {
  // The high byte comes first: 0x61626364 looks up "abcd". A zero byte ends the key early, so
  // 0x61620000 looks up "ab".
  const char key[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), '\0'};
  return GetCapability(key);
}

bool TClassInfo::HasInstances(unsigned long* count) const {
  *count = 0;
  if (!RegistryRuns()) return false;
  *count = static_cast<unsigned long>(ProtocolRegistryRequest(kRegistryGetInstanceCount, RegistryWord(this)));
  return *count != 0;
}

long TClassInfo::Register() const {
  // Having no registry is an ordinary error answer here, whereas a failed kernel call throws from
  // MonitorCall.
  if (!RegistryRuns()) return kRegistryErrRefused;
  return static_cast<long>(ProtocolRegistryRequest(kRegistryRegister, RegistryWord(this), 0));
}

long TClassInfo::DeRegister() const {
  if (!RegistryRuns()) return kRegistryErrRefused;
  return static_cast<long>(ProtocolRegistryRequest(kRegistryDeRegister, RegistryWord(this), kExactRecord));
}

const char* PrivateClassInfoImplementationName(const TClassInfo* record) {
  return record->ImplementationName();
}

const char* PrivateClassInfoInterfaceName(const TClassInfo* record) {
  return record->InterfaceName();
}

size_t PrivateClassInfoSize(const TClassInfo* record) {
  return record->Size();
}

TProtocol* PrivateClassInfoMakeAt(const TClassInfo* record, void* memory) {
  return record->MakeAt(memory);
}

// Protocol parts.

const TClassInfo* TProtocol::ClassInfo() const {
  // The record is read from the object fSelf points to; this part's own field serves only while
  // fSelf is null.
  return fSelf != nullptr ? fSelf->fClassInfo : fClassInfo;
}

long TProtocol::StartMonitor(size_t stackSize, unsigned long environment, uint32_t name, bool flag) {
  const TClassInfo* record = ClassInfo();
  if (record == nullptr || record->EntryProc() == nullptr) return kOSErrBadParameter;
  if (gProtocolMonitorHooks.start == nullptr) return kOSErrNotATask;
  unsigned long monitorId = 0;
  long error =
      gProtocolMonitorHooks.start(record->EntryProc(), stackSize, this, environment, name, flag, &monitorId);
  // The id is stored only on success, so a failed start leaves the previous one in place.
  if (error == noErr) fMonitorId = monitorId;
  return error;
}

long TProtocol::DestroyMonitor() {
  if (fMonitorId != 0 && gProtocolMonitorHooks.destroy != nullptr) gProtocolMonitorHooks.destroy(fMonitorId);
  // Cleared before the release, because the field lies in the block being freed. The monitor is
  // destroyed earlier still, as it was started on this object. The caller must not touch the part
  // afterwards.
  fMonitorId = 0;
  DisposPtr(static_cast<Ptr>(fBlock));
  return noErr;
}

intptr_t TProtocol::MonitorCall(long request, ProtocolMonitorArgs* args) {
  // The kernel's status and the monitor's answer are separate: a bad status throws without data,
  // while the answer comes back in the args, which must not be null.
  if (gKernelCalls.monitorDispatch(fMonitorId, request, args) != noErr)
    Throw(exMonitorCall, nullptr, nullptr);
  return args->result;
}

void* TProtocol::GlueNew() {
  TProtocol* self = Self();
  const TClassInfo* record = self->fClassInfo;
  if (record == nullptr || record->fNewGlue == nullptr) return nullptr;
  return record->fNewGlue(self);
}

void* TProtocol::GlueDelete() {
  // Everything the release needs is read before the glue ends the instance's life.
  TProtocol* self = Self();
  const TClassInfo* record = self->fClassInfo;
  void* block = self->fBlock;
  // Without a record there is no way to know how to release the block, so nothing is freed.
  if (record == nullptr) return nullptr;
  void* result = record->fDeleteGlue != nullptr ? record->fDeleteGlue(self) : nullptr;
  // The object is passed as null because the glue has already ended it; Destroy passes the part
  // instead.
  ReleaseBlock(record, block, nullptr);
  CountInstances(record, kOneInstanceLess);
  return result;
}

void FreeInstance(TProtocol* part) {
  if (part == nullptr) return;
  const TClassInfo* record = part->ClassInfo();
  if (record == nullptr) return;
  record->Destroy(part);
}

// The registry's client side.

intptr_t ProtocolRegistryRequest(long request, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4) {
  // The leading 0 is the result slot. Pointers and counts alike travel as plain words, and callers
  // must check RegistryRuns first, since the registry pointer is used untested.
  ProtocolMonitorArgs args{0, a1, a2, a3, a4};
  return gProtocolRegistry->MonitorCall(request, &args);
}

namespace {

const TClassInfo* Satisfy(const char* interfaceName, const char* implementationName, uint32_t version) {
  return reinterpret_cast<const TClassInfo*>(ProtocolRegistryRequest(
      kRegistrySatisfy, RegistryWord(interfaceName), RegistryWord(implementationName), version));
}

}  // namespace

TProtocol* NewByName(const char* interfaceName, const char* implementationName) {
  // The typed zero picks the version overload; a bare 0 could equally be a null capability string
  // and would not compile.
  return NewByName(interfaceName, implementationName, uint32_t{0});
}

TProtocol* NewByName(const char* interfaceName, const char* implementationName, uint32_t minimumVersion) {
  if (!RegistryRuns()) return nullptr;
  return MakeInstance(Satisfy(interfaceName, implementationName, minimumVersion), true);
}

TProtocol* NewByName(const char* interfaceName, const char* implementationName, const char* capability) {
  if (!RegistryRuns()) return nullptr;
  auto* record = reinterpret_cast<const TClassInfo*>(
      ProtocolRegistryRequest(kRegistrySatisfyCapability, RegistryWord(interfaceName),
                              RegistryWord(implementationName), RegistryWord(capability)));
  return MakeInstance(record, true);
}

TProtocol* AllocInstanceByName(const char* interfaceName, const char* implementationName) {
  if (!RegistryRuns()) return nullptr;
  // Leaves out the New glue, so the caller has to run GlueNew if the instance needs it. The
  // instance is counted all the same.
  return MakeInstance(Satisfy(interfaceName, implementationName, 0), false);
}

const TClassInfo* ClassInfoByName(const char* interfaceName, const char* implementationName,
                                  uint32_t minimumVersion) {
  if (!RegistryRuns()) return nullptr;
  return Satisfy(interfaceName, implementationName, minimumVersion);
}

// Hunks.

const TClassInfo* ClassInfoFromHunkByName(ClassInfoHunkEntry hunk, const char* interfaceName,
                                          const char* implementationName) {
  if (hunk == nullptr) return nullptr;
  // As a signed number, a negative count makes the loop run zero times. Null records are skipped,
  // and the first match in index order wins.
  auto count = static_cast<int32_t>(hunk(kHunkSelectorCount, 0));
  for (int32_t index = 0; index < count; ++index) {
    auto* record = reinterpret_cast<const TClassInfo*>(hunk(kHunkSelectorRecord, index));
    if (record == nullptr) continue;
    if (RegistryNamesEqual(interfaceName, record->InterfaceName()) &&
        RegistryNamesEqual(implementationName, record->ImplementationName()))
      return record;
  }
  return nullptr;
}

TProtocol* NewFromHunkByName(ClassInfoHunkEntry hunk, const char* interfaceName,
                             const char* implementationName) {
  const TClassInfo* record = ClassInfoFromHunkByName(hunk, interfaceName, implementationName);
  if (record == nullptr) return nullptr;
  // Memory comes straight from NewPtr, and the work stops after MakeAt: the record's allocator,
  // the New glue and the instance count are not involved, so no registry is needed.
  void* memory = NewPtr(record->Size());
  if (memory == nullptr) return nullptr;
  TProtocol* part = record->MakeAt(memory);
  if (part == nullptr) DisposPtr(static_cast<Ptr>(memory));
  return part;
}
