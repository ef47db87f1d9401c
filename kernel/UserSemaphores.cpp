// Semaphore handles and the locks built on them. A lock's fast paths are one atomic swap of its owner
// word; only contention makes semaphore calls. The owner word is host memory, not heap memory,
// since the heaps themselves are guarded by these locks.
#include "kernel/UserSemaphores.h"

#include <atomic>
#include <cstdarg>
#include <new>

#include "kernel/GenericCalls.h"
#include "kernel/SystemCalls.h"
#include "kernel/host/KernelErrors.h"

TUSemaphoreOpList TULockingSemaphore::faquireOP;
TUSemaphoreOpList TULockingSemaphore::freleaseOP;
TUSemaphoreOpList TURdWrSemaphore::faquireWrOP;
TUSemaphoreOpList TURdWrSemaphore::freleaseWrOP;
TUSemaphoreOpList TURdWrSemaphore::faquireRdOP;
TUSemaphoreOpList TURdWrSemaphore::freleaseRdOP;

namespace {

constexpr int kOpListCountWord = 3;
constexpr int kOpListFirstOperationWord = 4;
constexpr int kGroupCountWord = 3;

// Operation words: counter number above bit 16, a signed 16-bit delta below.
constexpr unsigned long kWaitZero0 = 0x0;      // counter 0, delta 0
constexpr unsigned long kAdd0 = 0x1;           // counter 0, delta +1
constexpr unsigned long kSubtract0 = 0xFFFF;   // counter 0, delta -1
constexpr unsigned long kWaitZero1 = 0x10000;  // counter 1, delta 0
constexpr unsigned long kAdd1 = 0x10001;       // counter 1, delta +1
constexpr unsigned long kSubtract1 = 0x1FFFF;  // counter 1, delta -1

unsigned long SwapOwner(unsigned long* word, unsigned long value) {
  return std::atomic_ref<unsigned long>(*word).exchange(value);
}

// Runs the makers in order and answers the first error; a list made before is kept.
long MakeLists(std::initializer_list<long (*)()> makers) {
  long first = 0;
  for (long (*maker)() : makers) {
    long result = maker();
    if (first == 0 && result != 0 && result != kOSErrAlreadyOwnsObject) first = result;
  }
  return first;
}

}  // namespace

// ----- Operation lists and groups -----

long TUSemaphoreOpList::Init(unsigned long count, ...) {
  if (count == 0) return kOSErrBadParameter;
  // The operations travel in the request's own words, after the count.
  if (count > static_cast<unsigned long>(kObjectMessageWords - kOpListFirstOperationWord))
    return kOSErrBadParameter;
  auto* request = new (std::nothrow) ObjectMessage{};
  if (request == nullptr) return kOSErrNoKernelObjectMemory;
  request->words[kOpListCountWord] = count;
  va_list operations;
  va_start(operations, count);
  for (unsigned long i = 0; i < count; ++i)
    request->words[kOpListFirstOperationWord + i] = va_arg(operations, unsigned long);
  va_end(operations);
  long result = MakeObject(kObjectKindSemList, request,
                           kCreateSemListOperationLength * count + kCreateSemListBaseLength);
  delete request;
  return result;
}

long TUSemaphoreGroup::Init(unsigned long count) {
  ObjectMessage request{};
  request.words[kGroupCountWord] = count;
  return MakeObject(kObjectKindSemGroup, &request, kCreateSemGroupLength);
}

long TUSemaphoreGroup::SemOp(unsigned long opListId, SemFlags flags) {
  return SemaphoreOpGlue(fId, opListId, flags);
}

long TUSemaphoreGroup::SetRefCon(void* refCon) {
  return GenericSWI(kGenericSetSemGroupRefCon, fId, reinterpret_cast<uintptr_t>(refCon));
}

long TUSemaphoreGroup::GetRefCon(void** refCon) {
  unsigned long value = 0;
  long result = GenericWithReturnSWI(kGenericGetSemGroupRefCon, fId, 0, 0, &value, nullptr, nullptr);
  if (refCon != nullptr) *refCon = result == 0 ? reinterpret_cast<void*>(value) : nullptr;
  return result;
}

// ----- Locks -----

long TULockingSemaphore::StaticInit() {
  return MakeLists(
      {[] { return faquireOP.Init(2, kWaitZero0, kAdd0); }, [] { return freleaseOP.Init(1, kSubtract0); }});
}

TULockingSemaphore::~TULockingSemaphore() {
  FreeOwnerWord();
}

void TULockingSemaphore::FreeOwnerWord() {
  if (fOwner) delete fOwnerWord;
  fOwnerWord = nullptr;
}

long TULockingSemaphore::Init() {
  auto* word = new (std::nothrow) unsigned long(0);
  if (word == nullptr) return kOSErrNoMemory;
  long result = TUSemaphoreGroup::Init(1);
  if (result != 0) {
    delete word;
    return result;
  }
  result = SetRefCon(word);
  if (result != 0) {
    delete word;
    TUObject::DestroyObject();
    return result;
  }
  fOwnerWord = word;
  return 0;
}

void TULockingSemaphore::DestroyObject() {
  FreeOwnerWord();
  TUObject::DestroyObject();
}

void TULockingSemaphore::CopyObject(unsigned long id) {
  if (id == fId) return;
  FreeOwnerWord();
  TUSemaphoreGroup::CopyObject(id);
  void* word = nullptr;
  if (id != 0 && GetRefCon(&word) == 0) fOwnerWord = static_cast<unsigned long*>(word);
}

long TULockingSemaphore::Acquire(SemFlags flags) {
  if (fOwnerWord == nullptr) return kOSErrBadParameter;
  unsigned long self = gCurrentTaskId;
  if (SwapOwner(fOwnerWord, self) == 0) return 0;
  long result;
  do {
    result = SemOp(&freleaseOP, flags);
  } while (result == 0 && SwapOwner(fOwnerWord, self) != 0);
  // Wakes the next waiter, if any, to look at the owner word again.
  SemOp(&faquireOP, kSemNoWait);
  return result;
}

long TULockingSemaphore::Release() {
  if (fOwnerWord == nullptr) return kOSErrBadParameter;
  if (SwapOwner(fOwnerWord, 0) == gCurrentTaskId) return 0;
  return SemOp(&faquireOP, kSemNoWait);
}

// ----- Readers-writer locks -----

long TURdWrSemaphore::StaticInit() {
  return MakeLists({[] { return faquireWrOP.Init(3, kWaitZero0, kAdd0, kWaitZero1); },
                    [] { return freleaseWrOP.Init(1, kSubtract0); },
                    [] { return faquireRdOP.Init(2, kWaitZero0, kAdd1); },
                    [] { return freleaseRdOP.Init(1, kSubtract1); }});
}

long TURdWrSemaphore::Init() {
  return TUSemaphoreGroup::Init(2);
}

long TURdWrSemaphore::AcquireWr(SemFlags flags) {
  return SemOp(&faquireWrOP, flags);
}

long TURdWrSemaphore::ReleaseWr() {
  return SemOp(&freleaseWrOP, 0);
}

long TURdWrSemaphore::AcquireRd(SemFlags flags) {
  return SemOp(&faquireRdOP, flags);
}

long TURdWrSemaphore::ReleaseRd() {
  return SemOp(&freleaseRdOP, 0);
}

// ----- The grabber -----

TULockingSemaphoreGrabber::TULockingSemaphoreGrabber(TULockingSemaphore* lock) {
  if (lock != nullptr) DoAquire(lock);
}

TULockingSemaphoreGrabber::TULockingSemaphoreGrabber(TULockingSemaphore* lock, eNonBlockOption) {
  if (lock != nullptr && lock->Acquire(kSemNoWait) == 0) fLock = lock;
}

TULockingSemaphoreGrabber::~TULockingSemaphoreGrabber() {
  if (fLock != nullptr) fLock->Release();
}

long TULockingSemaphoreGrabber::DoAquire(TULockingSemaphore* lock) {
  if (fLock != nullptr) fLock->Release();
  fLock = lock;
  return lock != nullptr ? lock->Acquire(0) : 0;
}
