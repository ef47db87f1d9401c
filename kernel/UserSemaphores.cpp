// The readers-writer lock and the scoped holder of a lock. The operation lists, groups and the
// mutual-exclusion lock are the runtime base's handles (base/KernelHandles.cpp).
#include "kernel/UserSemaphores.h"

#include "kernel/host/KernelErrors.h"

TUSemaphoreOpList TURdWrSemaphore::faquireWrOP;
TUSemaphoreOpList TURdWrSemaphore::freleaseWrOP;
TUSemaphoreOpList TURdWrSemaphore::faquireRdOP;
TUSemaphoreOpList TURdWrSemaphore::freleaseRdOP;

namespace {

// Operation words: counter number above bit 16, a signed 16-bit delta below.
constexpr unsigned long kWaitZero0 = 0x0;      // counter 0, delta 0
constexpr unsigned long kAdd0 = 0x1;           // counter 0, delta +1
constexpr unsigned long kSubtract0 = 0xFFFF;   // counter 0, delta -1
constexpr unsigned long kWaitZero1 = 0x10000;  // counter 1, delta 0
constexpr unsigned long kAdd1 = 0x10001;       // counter 1, delta +1
constexpr unsigned long kSubtract1 = 0x1FFFF;  // counter 1, delta -1

}  // namespace

// ----- Readers-writer locks -----

long TURdWrSemaphore::StaticInit() {
  return MakeOperationLists({[] { return faquireWrOP.Init(3, kWaitZero0, kAdd0, kWaitZero1); },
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
