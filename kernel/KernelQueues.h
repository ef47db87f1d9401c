// Queues that link kernel objects through link fields inside the objects: a doubly linked queue of any
// element, a singly linked stack, and the task queue of the scheduler's buckets and semaphores. Nothing
// here allocates, locks or fails; callers serialise (one task runs at a time, interrupt-level users
// enter atomic sections).
#pragma once

#include <cstddef>

class TTask;

// The link embedded in an element of a `TDoubleQContainer`; all null while the element is in no queue.
class TDoubleQContainer;
struct TDoubleQItem {
  TDoubleQItem* fNext = nullptr;
  TDoubleQItem* fPrev = nullptr;
  TDoubleQContainer* fContainer = nullptr;
};

using DeleteProcPtr = void (*)(void* context, char* element);

// Invariant: an element is in at most one queue through a given link, and its item names that queue.
class TDoubleQContainer {
 public:
  TDoubleQContainer() = default;
  explicit TDoubleQContainer(unsigned long offset) : fOffset(offset) {}
  TDoubleQContainer(unsigned long offset, DeleteProcPtr deleteProc, void* deleteContext)
      : fOffset(offset), fDeleteProc(deleteProc), fDeleteContext(deleteContext) {}

  void Init(unsigned long offset) { fOffset = offset; }
  void Add(void* element);
  void AddToFront(void* element);
  void AddBefore(void* existing, void* element);
  void* Remove();
  bool RemoveFromQueue(void* element);
  bool DeleteFromQueue(void* element);
  void* Peek() const;
  void* GetNext(void* element) const;
  void CheckBeforeAdd(void*) {}

 private:
  TDoubleQItem* ItemOf(void* element) const {
    return reinterpret_cast<TDoubleQItem*>(static_cast<char*>(element) + fOffset);
  }
  void* ElementOf(TDoubleQItem* item) const {
    return item != nullptr ? reinterpret_cast<char*>(item) - fOffset : nullptr;
  }
  void Unlink(TDoubleQItem* item);

  TDoubleQItem* fHead = nullptr;
  TDoubleQItem* fTail = nullptr;
  unsigned long fOffset = 0;
  DeleteProcPtr fDeleteProc = nullptr;
  void* fDeleteContext = nullptr;
};

// A stack linked through one pointer inside each element.
class TSingleQContainer {
 public:
  void Init(unsigned long offset) {
    fHead = nullptr;
    fOffset = offset;
  }
  void Add(void* element);
  void* Remove();
  void* Peek() const { return ElementOf(fHead); }
  void* GetNext(void* element) const;

 private:
  void** LinkOf(void* element) const {
    return reinterpret_cast<void**>(static_cast<char*>(element) + fOffset);
  }
  void* ElementOf(void** link) const {
    return link != nullptr ? reinterpret_cast<char*>(link) - fOffset : nullptr;
  }

  void** fHead = nullptr;
  unsigned long fOffset = 0;
};

// The two link fields inside a task.
struct TTaskQItem {
  TTask* fNext = nullptr;
  TTask* fPrev = nullptr;
};

// The owner of task queues: takes a task out of whichever of its queues holds it.
class TTaskContainer {
 public:
  virtual ~TTaskContainer() = default;
  virtual void Remove(TTask*) {}
};

// Kernel object states a queued task carries in its state word.
constexpr unsigned long kTaskStateReady = 0x20000;
constexpr unsigned long kTaskStateBlockedOnSemaphore = 0x100000;

class TTaskQueue {
 public:
  void Add(TTask* task, unsigned long state, TTaskContainer* owner);
  TTask* Remove(unsigned long state);
  bool RemoveFromQueue(TTask* task, unsigned long state);
  TTask* FindAndRemove(unsigned long id, unsigned long state);
  TTask* Peek() const { return fHead; }
  void CheckBeforeAdd(TTask*) {}

 private:
  void Unlink(TTask* task, unsigned long state);

  TTask* fHead = nullptr;
  TTask* fTail = nullptr;
};
