// Semaphores as tasks use them: operation lists and groups of counters, the mutual-exclusion lock
// built on a group of one counter and an owner word, the readers-writer lock, and a scoped holder of
// a lock. Nothing here throws; each call answers 0 or a kernel error.
#pragma once

#include "kernel/Semaphores.h"
#include "kernel/UserObjects.h"

// A kernel list of operations, each word a counter number (bits 31..16) and a signed 16-bit delta.
class TUSemaphoreOpList : public TUObject {
 public:
  TUSemaphoreOpList() = default;
  explicit TUSemaphoreOpList(unsigned long id) : TUObject(id) {}

  // Builds a list of `count` operation words given as further arguments; -10006 for none.
  long Init(unsigned long count, ...);
};

// A group of counters, all 0 when made, with a reference constant the kernel keeps.
class TUSemaphoreGroup : public TUObject {
 public:
  TUSemaphoreGroup() = default;
  explicit TUSemaphoreGroup(unsigned long id) : TUObject(id) {}

  long Init(unsigned long count);
  // Applies a list to the group at once; flag 1 answers -10025 instead of waiting.
  long SemOp(unsigned long opListId, SemFlags flags);
  long SemOp(TUSemaphoreOpList* list, SemFlags flags) { return SemOp(list->GetId(), flags); }
  long SetRefCon(void* refCon);
  long GetRefCon(void** refCon);
};

// A mutual-exclusion lock: a group of one counter plus an owner word (host memory, its address the
// group's reference constant) that an atomic swap sets to the id of the last task that tried to take
// the lock. Not recursive: a task that acquires a lock it holds waits for good.
class TULockingSemaphore : public TUSemaphoreGroup {
 public:
  TULockingSemaphore() = default;
  ~TULockingSemaphore();

  // Makes the lists `faquireOP` and `freleaseOP` once, before any lock is taken.
  static long StaticInit();
  long Init();
  // Frees the owner word of a lock this handle made, then lets go of the group.
  void DestroyObject();
  // Wraps another lock's group and finds its owner word.
  void CopyObject(unsigned long id);
  // Both answer -10006 and touch nothing on a lock without its owner word.
  long Acquire(SemFlags flags);
  long Release();

  static TUSemaphoreOpList faquireOP;   // wait for counter 0 to be 0, then add 1
  static TUSemaphoreOpList freleaseOP;  // subtract 1 from counter 0, waiting while it is 0

 private:
  void FreeOwnerWord();

  unsigned long* fOwnerWord = nullptr;
};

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
