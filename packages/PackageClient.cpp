// The package manager's client calls (see PackageClient.h).
#include "packages/PackageClient.h"

#include <cstring>
#include <vector>

#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "kernel/UserSemaphores.h"
#include "packages/PackageErrors.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "stores/Store.h"

// Each request is an event record that SendToPackageManager sends and then overwrites with the
// reply, so callers read the answers from the record they filled in. A failed send and a refusal
// by the manager are separate results: the first is the send's return value, the second is fResult
// in the record. Where a call needs both the world's mutex released and the package semaphore
// held, the mutex is given up first and taken back last. TPMIterator builds its walk from repeated
// cGetPackageBackupInfo calls under that semaphore.
TULockingSemaphore* gPackageSemaphore = nullptr;

namespace package_client {

// The caller's world, when it is one, around a wait: the mutex is given up while the caller waits.
class TWorldWait {
 public:
  // The world is remembered so that the destructor takes back the same mutex; outside a fork world
  // both steps do nothing.
  TWorldWait() : fWorld(GetForkWorld()) {
    if (fWorld != nullptr) fWorld->ReleaseMutex();
  }
  ~TWorldWait() {
    if (fWorld != nullptr) fWorld->AcquireMutex();
  }
  TWorldWait(const TWorldWait&) = delete;
  TWorldWait& operator=(const TWorldWait&) = delete;

 private:
  TForkWorld* fWorld;
};

// Answers 0 when the caller is not a fork world. Callers return any other value at once, before
// they have taken a lock.
long MakeCallerFork() {
  TForkWorld* world = GetForkWorld();
  return world != nullptr ? world->Fork() : 0;
}

unsigned long CallerPort() {
  TAEventWorld* world = GetEventWorld();
  TUPort* port = world != nullptr ? world->GetMyPort() : nullptr;
  return port != nullptr ? port->GetId() : 0;
}

void AcquirePackageSemaphore() {
  // Until the manager has made the semaphore there is nothing to hold, and calls go on without it.
  if (gPackageSemaphore != nullptr) gPackageSemaphore->Acquire(0);
}

void ReleasePackageSemaphore() {
  if (gPackageSemaphore != nullptr) gPackageSemaphore->Release();
}

}  // namespace package_client

unsigned long PackageManagerPortId() {
  TUNameServer nameServer;
  unsigned long port = 0;
  unsigned long spec = 0;
  if (nameServer.Lookup("pckm", "TUPort", &port, &spec) != 0) return 0;
  return port;
}

long SendToPackageManager(TPkEvent* event, unsigned long size, unsigned long timeout) {
  TUPort port(PackageManagerPortId());
  // The reply lands in its own block, so a failed send leaves the event as it was. The block
  // starts as a copy of the request, so bytes that a shorter reply does not reach keep their
  // request values. The size must be that of the whole derived event, or its reply fields are cut
  // off.
  std::vector<unsigned char> reply(size);
  std::memcpy(reply.data(), event, size);
  unsigned long replySize = 0;
  long result = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, event, size, 0, 0, 0,
                                reply.data(), size, timeout);
  if (result == 0) std::memcpy(static_cast<void*>(event), reply.data(), size);
  return result;
}

long InstallPackage(char* source, SourceType type, unsigned long* packageId, unsigned char* dispatchOnly,
                    unsigned char* restart, TStore* store, unsigned long objectId) {
  if (long result = package_client::MakeCallerFork()) return result;
  TPkBeginLoadEvent event;
  event.fSourceType = type;
  event.fSource.location = reinterpret_cast<uintptr_t>(source);
  event.fRequesterPort = package_client::CallerPort();
  event.fRequesterSecondPort = event.fRequesterPort;
  event.fFlag = 1;
  long result = 0;
  {
    // Waiting for the semaphore with the mutex still held could block a semaphore holder that
    // needs this world. The semaphore is released before this object's destructor asks for the
    // mutex again.
    package_client::TWorldWait wait;
    package_client::AcquirePackageSemaphore();
    result = SendToPackageManager(&event, sizeof event);
    if (result == 0) result = event.fResult;
    // A dispatch-only package has no id to record with the store's object.
    if (store != nullptr && result == 0 && event.fDispatchOnly == 0) {
      RDMParams params;
      params.store = store;
      params.objectId = objectId;
      params.packageId = event.fPackageId;
      result = ROMDomainUserRequest(kRDMSetPackageId, &params);
    }
    package_client::ReleasePackageSemaphore();
  }
  // The outputs are written on failure too; if no reply came they hold the event's initial zeros.
  if (packageId != nullptr) *packageId = event.fDispatchOnly != 0 ? 0 : event.fPackageId;
  if (dispatchOnly != nullptr) *dispatchOnly = event.fDispatchOnly;
  if (restart != nullptr) *restart = event.fRestart;
  return result;
}

long InstallPackage(char* source, SourceType type, unsigned long* packageId, unsigned char* dispatchOnly,
                    unsigned char* restart) {
  return InstallPackage(source, type, packageId, dispatchOnly, restart, nullptr, 0);
}

long LoadPackage(char* source, SourceType type, unsigned long* packageId) {
  // Formats 1 and 3 have the memory bit set and pass; format 2, a pipe, is refused.
  if (!IsMemorySource(type)) return kPackageErrBadSource;
  return InstallPackage(source, type, packageId, nullptr, nullptr);
}

long DeinstallPackageFromManager(unsigned long packageId, long* answer) {
  if (long result = package_client::MakeCallerFork()) return result;
  TPkRemoveEvent event(packageId, package_client::CallerPort(), package_client::CallerPort());
  package_client::TWorldWait wait;
  // The manager's own answer is not the caller's: the call succeeded once it was answered.
  const long result = SendToPackageManager(&event, sizeof event);
  // A 0 here also stands for a failed send, so the return value has to be looked at first.
  if (answer != nullptr) *answer = result == 0 ? event.fResult : 0;
  return result;
}

long RemovePackage(unsigned long packageId) {
  TStore* store = nullptr;
  unsigned long rootId = 0;
  if (IdToStore(packageId, &store, &rootId) == 0 && store != nullptr) {
    store->LockStore();
    DeallocatePackage(store, rootId);
    return store->UnlockStore();
  }
  return DeinstallPackageFromManager(packageId);
}

long SafeToDeactivatePackage(unsigned long packageId, unsigned char* safe) {
  TPkSafeToDeactivate event(packageId);
  long result = SendToPackageManager(&event, sizeof event);
  // On a failed send *safe is left untouched.
  if (result == 0) *safe = event.fSafe;
  return result;
}

long cGetPackageBackupInfo(unsigned long packageId, UniChar* name, unsigned long* size, unsigned long* id,
                           unsigned long* version, SourceType* type, long* index, unsigned long* flags,
                           unsigned long* modifyDate) {
  TPkBackupEvent event;
  event.fIndex = *index;
  event.fAskedId = packageId;
  event.fRequesterPort = package_client::CallerPort();
  event.fRequesterSecondPort = event.fRequesterPort;
  long result = 0;
  {
    package_client::TWorldWait wait;
    result = SendToPackageManager(&event, sizeof event);
  }
  if (result == 0) result = event.fResult;
  // On an error none of the outputs is written, *index included.
  if (result != 0) return result;
  std::memcpy(name, event.fName, sizeof event.fName);
  // The event's name field has no room for a terminator after a full-length name, so the caller's
  // array must hold kPackageNameCharacters + 1 characters.
  name[kPackageNameCharacters] = 0;
  *size = event.fSize;
  *id = event.fPackageId;
  *version = event.fVersion;
  *type = event.fSourceType;
  *index = event.fIndex;
  *flags = event.fFlags;
  *modifyDate = event.fModifyDate;
  return 0;
}

long TPMIterator::Init() {
  {
    package_client::TWorldWait wait;
    package_client::AcquirePackageSemaphore();
  }
  // Set before the first fetch: even when that fails the semaphore is held, and Done must still be
  // called.
  fHolding = true;
  fIndex = 0;
  return Fetch();
}

long TPMIterator::Fetch() {
  long result = cGetPackageBackupInfo(kEveryPackageId, fName, &fSize, &fPackageId, &fVersion, &fSourceType,
                                      &fIndex, &fFlags, &fModifyDate);
  if (result != 0) {
    // These values make More answer false, so an error ends the walk as well.
    fIndex = -1;
    fSize = 0;
  }
  return result;
}

long TPMIterator::NextPackage() {
  if (!More()) return 0;
  // Counts on from the index in the last reply, not the one asked for: if 2 was asked and the
  // reply said 4, the next request asks for 5.
  ++fIndex;
  return Fetch();
}

void TPMIterator::Done() {
  // A second Done, or one without Init, releases nothing.
  if (fHolding) package_client::ReleasePackageSemaphore();
  fHolding = false;
}
