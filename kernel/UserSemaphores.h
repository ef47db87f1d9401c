// Semaphores as tasks use them: operation lists, groups of counters and the mutual-exclusion lock (the
// runtime base's handles, base/KernelHandles.h), the readers-writer lock and a scoped holder of a
// lock. Nothing here throws; each call answers 0 or a kernel error.
#pragma once

#include "base/KernelHandles.h"
#include "kernel/Semaphores.h"
#include "kernel/UserObjects.h"

// A readers-writer lock on a group of two counters: writers (0) and readers (1).
class TURdWrSemaphore : public TUSemaphoreGroup {
 public:
  static long StaticInit();
  long Init();
  long AcquireWr(SemFlags flags);
  long ReleaseWr();
  long AcquireRd(SemFlags flags);
  long ReleaseRd();

  static TUSemaphoreOpList faquireWrOP;
  static TUSemaphoreOpList freleaseWrOP;
  static TUSemaphoreOpList faquireRdOP;
  static TUSemaphoreOpList freleaseRdOP;
};

// Holds a lock for a scope: acquires it when made (blocking, or trying once with the non-blocking
// option) and releases what it holds when destroyed.
class TULockingSemaphoreGrabber {
 public:
  enum eNonBlockOption { kNonBlocking };

  explicit TULockingSemaphoreGrabber(TULockingSemaphore* lock = nullptr);
  TULockingSemaphoreGrabber(TULockingSemaphore* lock, eNonBlockOption option);
  ~TULockingSemaphoreGrabber();
  TULockingSemaphoreGrabber(const TULockingSemaphoreGrabber&) = delete;
  TULockingSemaphoreGrabber& operator=(const TULockingSemaphoreGrabber&) = delete;

  // Releases the lock held, then holds `lock` and acquires it blocking; answers that result.
  long DoAquire(TULockingSemaphore* lock);
  TULockingSemaphore* GetLock() const { return fLock; }

 private:
  TULockingSemaphore* fLock = nullptr;
};
