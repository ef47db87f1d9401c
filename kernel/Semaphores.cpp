// Semaphores. Counters and their queues change only in the task holding the baton; a blocked task is
// out of the scheduler and in exactly one of a counter's two queues.
#include "kernel/Semaphores.h"

#include <new>

#include "kernel/GenericCalls.h"
#include "kernel/Scheduler.h"
#include "kernel/Task.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"

namespace {

// Carries out lists of counter changes on a semaphore group so that a list takes effect as a whole
// or leaves the counters as they were. SemOp applies the changes in order; at the first that
// cannot be made it queues the task on that counter, if it may wait, and undoes the earlier ones.
// Waking hands nothing over: woken tasks become ready and SemaphoreOpGlue runs their whole list
// again. Destroying a counter ends the wait instead, through a changed return marker and an error
// in register 0.
constexpr unsigned long kSemChangeMask = 0xFFFF;

unsigned long CounterOf(unsigned long operation) {
  return operation >> kSemCounterShift;
}

// The cast to int16_t restores the sign: operation 0x2FFFF is counter 2 with change -1, not 65535.
long ChangeOf(unsigned long operation) {
  return static_cast<int16_t>(operation & kSemChangeMask);
}

// Empties the queue, though perhaps only one task can go on; the others find the counter taken on
// their retry and block again.
void WakeAll(TTaskQueue& queue) {
  bool woke = false;
  while (TTask* task = queue.Remove(kTaskStateBlockedOnSemaphore)) {
    task->fContainer = nullptr;
    ScheduleTask(task);
    woke = true;
  }
  if (woke) WantSchedule();
}

// A destroyed counter sends its waiters away with the marker plus 4: the operation is over.
void SendAway(TTaskQueue& queue) {
  while (TTask* task = queue.Remove(kTaskStateBlockedOnSemaphore)) {
    task->fContainer = nullptr;
    // SemaphoreOpGlue looks for exactly this value after its switch and then returns register 0
    // instead of retrying.
    task->fRegisters[kRegisterProgramCounter] = kSystemCallMarker + 4;
    MarkMessageDone(task, kOSErrSemaphoreDestroyed);
    ScheduleTask(task);
  }
}

bool Holds(const TTaskQueue& queue, const TTask* task) {
  for (const TTask* each = queue.Peek(); each != nullptr; each = each->fTaskQNext)
    if (each == task) return true;
  return false;
}

void Block(TTaskQueue& queue, TSemaphore* semaphore, TTask* task, SemFlags flags) {
  // Without queueing, SemOp still undoes the list and answers kOSErrSemaphoreWouldBlock, so the
  // caller simply gets the error.
  if ((flags & kSemNoWait) != 0 || task == nullptr) return;
  // For the running task this clears gCurrentTask and asks for a switch; SemaphoreOpGlue
  // recognises a blocked call by that. It comes before the Add so that the task is in no scheduler
  // bucket when it joins the queue.
  UnScheduleTask(task);
  queue.Add(task, kTaskStateBlockedOnSemaphore, semaphore);
}

}  // namespace

void MarkMessageDone(TTask* task, long result) {
  task->fRegisters[0] = static_cast<uintptr_t>(result);
}

// ----- Counters -----

TSemaphore::~TSemaphore() {
  SendAway(fZeroTasks);
  SendAway(fIncTasks);
}

void TSemaphore::Remove(TTask* task) {
  // The task's container is the semaphore, not the queue, so both queues are searched; a task in
  // neither is left as it is.
  for (TTaskQueue* queue : {&fZeroTasks, &fIncTasks}) {
    if (Holds(*queue, task)) {
      queue->RemoveFromQueue(task, kTaskStateBlockedOnSemaphore);
      task->fContainer = nullptr;
      return;
    }
  }
}

void TSemaphore::BlockOnZero(TTask* task, SemFlags flags) {
  Block(fZeroTasks, this, task, flags);
}

void TSemaphore::BlockOnInc(TTask* task, SemFlags flags) {
  Block(fIncTasks, this, task, flags);
}

void TSemaphore::WakeTasksOnZero() {
  WakeAll(fZeroTasks);
}

void TSemaphore::WakeTasksOnInc() {
  WakeAll(fIncTasks);
}

// ----- Lists and groups -----

TSemaphoreOpList::~TSemaphoreOpList() {
  delete[] fOperations;
}

long TSemaphoreOpList::Init(unsigned long count, const unsigned long* operations) {
  // An empty list still gets one element, but fCount stays 0, so no loop reads it.
  fOperations = new (std::nothrow) unsigned long[count == 0 ? 1 : count];
  if (fOperations == nullptr) return kOSErrNoKernelObjectMemory;
  // The words are copied, so the caller's array is not needed after this call.
  for (unsigned long i = 0; i < count; ++i)
    fOperations[i] = operations[i];
  fCount = count;
  return 0;
}

TSemaphoreGroup::~TSemaphoreGroup() {
  // Last counter first, each waking its waiters with the destruction code.
  for (unsigned long i = fCount; i > 0; --i) {
    TSemaphore& semaphore = fSemaphores[i - 1];
    SendAway(semaphore.fZeroTasks);
    SendAway(semaphore.fIncTasks);
  }
  // The element destructors run here and find their queues already empty.
  delete[] fSemaphores;
}

long TSemaphoreGroup::Init(unsigned long count) {
  fSemaphores = new (std::nothrow) TSemaphore[count == 0 ? 1 : count];
  if (fSemaphores == nullptr) return kOSErrNoKernelObjectMemory;
  fCount = count;
  return 0;
}

// Takes back the first count operations, skipping the same out-of-range counters that SemOp
// skipped, so that only changes really made are reversed.
void TSemaphoreGroup::UnWindOp(TSemaphoreOpList* list, unsigned long count) {
  for (unsigned long i = count; i > 0; --i) {
    unsigned long operation = list->fOperations[i - 1];
    if (CounterOf(operation) < fCount) fSemaphores[CounterOf(operation)].fValue -= ChangeOf(operation);
  }
}

long TSemaphoreGroup::SemOp(TSemaphoreOpList* list, SemFlags flags, TTask* task) {
  for (unsigned long i = 0; i < list->fCount; ++i) {
    unsigned long operation = list->fOperations[i];
    unsigned long counter = CounterOf(operation);
    if (counter >= fCount) continue;
    TSemaphore& semaphore = fSemaphores[counter];
    long change = ChangeOf(operation);
    // With value 1, a change of -2 would give -1 and blocks, while -1 gives 0 and passes. A change
    // of 0 blocks unless the value is 0, and a raise never blocks. Earlier changes of the same
    // list already count: +1 then -1 on a counter at 0 passes.
    bool blocks = change == 0 ? semaphore.fValue != 0 : change <= 0 && semaphore.fValue + change < 0;
    if (blocks) {
      if (change == 0)
        semaphore.BlockOnZero(task, flags);
      else
        semaphore.BlockOnInc(task, flags);
      // Operation i was not applied, so exactly the i before it are undone.
      UnWindOp(list, i);
      return kOSErrSemaphoreWouldBlock;
    }
    if (change != 0) semaphore.fValue += change;
  }
  // Waking waits for this second pass because an earlier change could still have been undone. The
  // tests therefore see the final values: a counter lowered to 0 and raised again in the same list
  // wakes no zero waiters.
  for (unsigned long i = 0; i < list->fCount; ++i) {
    unsigned long operation = list->fOperations[i];
    unsigned long counter = CounterOf(operation);
    if (counter >= fCount) continue;
    TSemaphore& semaphore = fSemaphores[counter];
    long change = ChangeOf(operation);
    if (change < 0 && semaphore.fValue == 0) semaphore.WakeTasksOnZero();
    if (change > 0) semaphore.WakeTasksOnInc();
  }
  return 0;
}

long DoSemaphoreOp(unsigned long groupId, unsigned long listId, SemFlags flags, TTask* task) {
  TSemaphoreGroup* group = nullptr;
  TSemaphoreOpList* list = nullptr;
  // The ids are looked up on each attempt, so a retry after a wait does not rely on pointers from
  // before it.
  if (ConvertIdToObj(kSemGroupType, groupId, &group) != 0) return kOSErrBadSemaphoreGroupId;
  if (ConvertIdToObj(kSemListType, listId, &list) != 0) return kOSErrBadSemaphoreOpListId;
  return group->SemOp(list, flags, task);
}

long SemGroupSetRefCon(unsigned long groupId, unsigned long value) {
  TSemaphoreGroup* group = nullptr;
  if (ConvertIdToObj(kSemGroupType, groupId, &group) != 0) return kOSErrBadSemaphoreGroupId;
  group->fRefCon = value;
  return 0;
}

long SemGroupGetRefCon(unsigned long groupId, unsigned long* value) {
  TSemaphoreGroup* group = nullptr;
  if (ConvertIdToObj(kSemGroupType, groupId, &group) != 0) return kOSErrBadSemaphoreGroupId;
  *value = group->fRefCon;
  return 0;
}

namespace {

// Registers a freshly made object whose own set-up answered `made`; frees it when that failed.
template <typename T>
long RegisterMade(T* object, long made, KernelTypes kind, unsigned long owner, unsigned long* id) {
  // A failed allocation arrives as null with made 0, hence both tests; deleting null does nothing.
  if (object == nullptr || made != 0) {
    delete object;
    return kOSErrNoKernelObjectMemory;
  }
  return RegisterObject(object, kind, owner, id);
}

}  // namespace

long NewSemGroup(unsigned long count, unsigned long owner, unsigned long* id) {
  auto* group = new (std::nothrow) TSemaphoreGroup;
  return RegisterMade(group, group != nullptr ? group->Init(count) : 0, kSemGroupType, owner, id);
}

long NewSemList(unsigned long count, const unsigned long* operations, unsigned long owner,
                unsigned long* id) {
  auto* list = new (std::nothrow) TSemaphoreOpList;
  return RegisterMade(list, list != nullptr ? list->Init(count, operations) : 0, kSemListType, owner, id);
}
