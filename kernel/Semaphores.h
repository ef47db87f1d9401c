// Semaphore groups and operation lists: an operation list changes several counters of a group at
// once or not at all. A change that cannot be made undoes the earlier ones (last first) and either
// fails (the caller would not wait) or queues the caller on that counter to retry the whole list.
#pragma once

#include <cstdint>

#include "base/KernelHandles.h"
#include "kernel/KernelObjects.h"
#include "kernel/KernelQueues.h"

class TTask;

// An operation word: the counter number in bits 16 and up, the change as a signed 16-bit number in
// bits 15..0; a change of 0 waits for the counter to be zero.
constexpr unsigned kSemCounterShift = 16;
inline unsigned long SemOperation(unsigned long counter, long change) {
  return counter << kSemCounterShift | (static_cast<unsigned long>(change) & 0xFFFF);
}

class TSemaphore : public TKernelObject, public TTaskContainer {
 public:
  ~TSemaphore() override;
  void Remove(TTask* task) override;
  void BlockOnZero(TTask* task, SemFlags flags);
  void BlockOnInc(TTask* task, SemFlags flags);
  void WakeTasksOnZero();
  void WakeTasksOnInc();

  long fValue = 0;
  TTaskQueue fZeroTasks;
  TTaskQueue fIncTasks;
};

class TSemaphoreOpList : public TKernelObject {
 public:
  ~TSemaphoreOpList() override;
  long Init(unsigned long count, const unsigned long* operations);

  unsigned long* fOperations = nullptr;
  unsigned long fCount = 0;
};

class TSemaphoreGroup : public TKernelObject {
 public:
  ~TSemaphoreGroup() override;
  long Init(unsigned long count);
  long SemOp(TSemaphoreOpList* list, SemFlags flags, TTask* task);
  void UnWindOp(TSemaphoreOpList* list, unsigned long count);

  TSemaphore* fSemaphores = nullptr;
  unsigned long fCount = 0;
  unsigned long fRefCon = 0;
};

long DoSemaphoreOp(unsigned long group, unsigned long list, SemFlags flags, TTask* task);
long SemGroupSetRefCon(unsigned long group, unsigned long value);
long SemGroupGetRefCon(unsigned long group, unsigned long* value);
void MarkMessageDone(TTask* task, long result);
long NewSemGroup(unsigned long count, unsigned long owner, unsigned long* id);
long NewSemList(unsigned long count, const unsigned long* operations, unsigned long owner, unsigned long* id);
