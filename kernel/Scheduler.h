// The scheduler: ready tasks in 32 priority buckets, the highest-priority ready task runs, round-robin
// within a priority under a 20 ms time slice. Decisions are only requested here (flags) and carried out
// at switch points, where deferred work runs first and memory and run time are charged to the task
// that leaves.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/KernelObjects.h"
#include "kernel/KernelQueues.h"
#include "kernel/Task.h"

constexpr unsigned long kTimeSliceUnits = 73728;  // 20 ms of time units

class TScheduler : public TKernelObject, public TTaskContainer {
 public:
  void Add(TTask* task);
  void AddWhenNotCurrent(TTask* task);
  void Remove(TTask* task) override;
  TTask* Schedule();
  TTask* RemoveHighestPriority();
  void UpdateCurrentBucket();

  TTask* PreferredTask() const { return fPreferred; }
  void SetPreferredTask(TTask* task) { fPreferred = task; }
  unsigned long HighestPriority() const { return fHighestPriority; }
  uint64_t PriorityMask() const { return fPriorityMask; }
  TTask* BucketHead(unsigned long priority) const { return fBuckets[priority].Peek(); }

 private:
  TTaskQueue fBuckets[kTaskPriorityCount];
  unsigned long fHighestPriority = 0;
  uint64_t fPriorityMask = 0;
  TTask* fPreferred = nullptr;
};

extern TScheduler* gKernelScheduler;
// The running task; atomic because the watchdog's thread reads it for its report.
extern std::atomic<TTask*> gCurrentTask;
extern TTask* gIdleTask;
extern unsigned long gTaskPriority;
extern std::atomic<bool> gSchedule;
extern bool gScheduleRequested;
extern long gHoldScheduleLevel;
extern bool gWantSchedulerToRun;
extern bool gSchedulerRunning;
extern std::atomic<bool> gWantDeferred;
extern unsigned long gMonitorTaskPriority;
extern unsigned long gNumberOfTaskSwaps;
extern bool gCountTaskTime;
extern Int64 gDeadTaskTime;

// The deferred work of ports and messages, installed by them; run at switch points before scheduling.
extern void (*gPortDeferredSendNotify)();
extern void (*gDeferredNotify)();

void ScheduleTask(TTask* task);
void UnScheduleTask(TTask* task);
void WantSchedule();
void HoldSchedule();
void AllowSchedule();
void StartScheduler();
void StopScheduler();
void PreEmptiveTimerInterruptHandler();
TTask* Scheduler();
TTask* SWIExitSchedule();
void DoDeferrals();
void SwapInGlobals(TTask* task);
unsigned long DomainAccessFor(TTask* task);
long ResetAccountTimeKernelGlue();
// The time charged so far in the current slice to the task being timed, not yet in its total; 0 for
// any other task.
int64_t CurrentSliceTime(const TTask* task);
long GetNextTaskIdKernelGlue(unsigned long afterId, unsigned long* nextId);
// A deleted task is charged nothing more.
void SchedulerForgetTask(TTask* task);

// Connects the host's task threads to this scheduler (gHostKernel, gTaskDeletedHook).
void InstallHostKernelHooks();
