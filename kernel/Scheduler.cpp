// The scheduler. Scheduler structures change only in atomic sections or in the task that holds the
// baton; interrupt-level code only adds tasks and sets flags, which the next switch point acts on.
#include "kernel/Scheduler.h"

#include <bit>

#include "base/Memory.h"
#include "kernel/Environment.h"
#include "kernel/KernelHost.h"
#include "kernel/Monitors.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"

// Decides which task runs next and charges memory and run time to the one that leaves. Waking,
// blocking and the time-slice alarm only move tasks between queues and set flags; SWIExitSchedule
// later acts on them, running deferred work first, then Scheduler, then the alarm. TScheduler
// keeps its buckets, a bit mask of the filled ones and the highest filled priority in step. The
// running task is in no bucket: Schedule puts it back before choosing, and Remove clears
// gCurrentTask so that a blocking task is not put back.
TScheduler* gKernelScheduler = nullptr;
std::atomic<TTask*> gCurrentTask{nullptr};
TTask* gIdleTask = nullptr;
unsigned long gTaskPriority = 0;
std::atomic<bool> gSchedule{false};
bool gScheduleRequested = false;
long gHoldScheduleLevel = 0;
bool gWantSchedulerToRun = false;
bool gSchedulerRunning = false;
std::atomic<bool> gWantDeferred{false};
unsigned long gMonitorTaskPriority = 20;
unsigned long gNumberOfTaskSwaps = 0;
bool gCountTaskTime = false;
Int64 gDeadTaskTime{0, 0};
void (*gPortDeferredSendNotify)() = nullptr;
void (*gDeferredNotify)() = nullptr;

namespace {

// Memory and run time are charged to these tasks at the next switch.
TTask* gMemoryTask = nullptr;
Size gLastPtrsUsed = 0;
Size gLastHandlesUsed = 0;
TTask* gTimedTask = nullptr;
bool gTimingStarted = false;
int64_t gTimingStart = 0;

// Charges the change in heap use since the last call. With 1000 bytes in use then and 1300 now,
// the leaving task's total grows by 300. The readings advance even without a leaving task, so its
// share is charged to nobody instead of to the next task.
void ChargeMemory(TTask* leaving) {
  Size pointers = gPtrsUsed;
  Size handles = gHandlesUsed;
  if (leaving != nullptr) {
    leaving->fPtrsUsed += static_cast<unsigned long>(pointers - gLastPtrsUsed);
    leaving->fHandlesUsed += static_cast<unsigned long>(handles - gLastHandlesUsed);
    unsigned long sum = leaving->fPtrsUsed + leaving->fHandlesUsed;
    // fMemUsed is a high-water mark, sampled only when a task leaves; a peak reached and freed
    // between two switches does not show.
    if (sum > leaving->fMemUsed) leaving->fMemUsed = sum;
  }
  gLastPtrsUsed = pointers;
  gLastHandlesUsed = handles;
}

// The first call only starts the clock; later ones add now minus gTimingStart to the leaving task.
void ChargeTime(TTask* leaving, TTask* chosen) {
  Int64 clock;
  GetClock(&clock);
  int64_t now = Int64Value(clock);
  // The host delivers interrupts at switch points, inside the charged task's own time, so there is
  // no interrupt overhead to take off.
  if (gTimingStarted && leaving != nullptr)
    leaving->fTaskTime = MakeInt64(Int64Value(leaving->fTaskTime) + now - gTimingStart);
  gTimingStarted = true;
  gTimedTask = chosen;
  gTimingStart = now;
}

}  // namespace

// A task's total grows only when another is chosen, so this supplies the part still open. It runs
// from gTimingStart, which stays put when the same task is chosen again.
int64_t CurrentSliceTime(const TTask* task) {
  if (!gTimingStarted || task == nullptr || task != gTimedTask) return 0;
  Int64 clock;
  GetClock(&clock);
  return Int64Value(clock) - gTimingStart;
}

// Must run before the task's memory goes: the next switch would otherwise write its charges
// through these pointers.
void SchedulerForgetTask(TTask* task) {
  if (gMemoryTask == task) gMemoryTask = nullptr;
  if (gTimedTask == task) gTimedTask = nullptr;
}

// ----- TScheduler -----

void TScheduler::Add(TTask* task) {
  unsigned long priority = task->fPriority;
  fPriorityMask |= uint64_t{1} << priority;
  if (priority > fHighestPriority) fHighestPriority = priority;
  fBuckets[priority].Add(task, kTaskStateReady, this);
  // Only an idle processor asks for a switch here. In other cases the caller must call
  // WantSchedule, or the new task waits for the next request.
  if (gCurrentTask.load() == gIdleTask) WantSchedule();
  // A task that can compete with the running one needs the time-slice alarm: with priority 10
  // running, adding a 10 asks for it and adding a 5 does not.
  if (priority >= gTaskPriority) gWantSchedulerToRun = true;
}

void TScheduler::AddWhenNotCurrent(TTask* task) {
  if (task != gCurrentTask.load()) Add(task);
}

// Call only once the highest bucket is empty, since only lower bits are searched. With bits 3 and
// 10 set and 10 the highest, the masked value is 8, which has 60 leading zeros, and 63 - 60 gives
// 3. A result of 0 can also mean that nothing is ready; fPriorityMask tells the two apart.
void TScheduler::UpdateCurrentBucket() {
  uint64_t below = fHighestPriority == 0 ? 0 : fPriorityMask & ((uint64_t{1} << fHighestPriority) - 1);
  fHighestPriority = below == 0 ? 0 : static_cast<unsigned long>(63 - std::countl_zero(below));
}

void TScheduler::Remove(TTask* task) {
  if (task == nullptr) return;
  if (task == gCurrentTask.load()) {
    // A running task is in no bucket.
    gCurrentTask = nullptr;
    WantSchedule();
    gWantSchedulerToRun = true;
    return;
  }
  unsigned long priority = task->fPriority;
  // A task that waits elsewhere, such as on a semaphore, has another container and is left alone.
  if (task->fContainer != this || !fBuckets[priority].RemoveFromQueue(task, kTaskStateReady)) return;
  if (fBuckets[priority].Peek() != nullptr) return;
  fPriorityMask &= ~(uint64_t{1} << priority);
  if (priority == fHighestPriority) UpdateCurrentBucket();
}

TTask* TScheduler::RemoveHighestPriority() {
  TTask* task = nullptr;
  // The preference is used up by one choice, and counts only for a ready task of the highest
  // priority; it cannot put a task ahead of a more urgent one.
  if (fPreferred != nullptr) {
    TTask* preferred = fPreferred;
    fPreferred = nullptr;
    if (preferred->fPriority == fHighestPriority && preferred->fContainer == this &&
        (preferred->fState & kTaskStateReady) != 0) {
      // Other tasks of this priority may be waiting, so the alarm is wanted; StopScheduler below
      // withdraws that if the bucket is now empty.
      gWantSchedulerToRun = true;
      fBuckets[fHighestPriority].RemoveFromQueue(preferred, kTaskStateReady);
      task = preferred;
    }
  }
  if (task == nullptr) {
    if (fPriorityMask == 0) return nullptr;
    task = fBuckets[fHighestPriority].Remove(kTaskStateReady);
    if (task == nullptr) return nullptr;
  }
  unsigned long priority = task->fPriority;
  if (fBuckets[priority].Peek() == nullptr) {
    // No other task of this priority competes: no time slice is needed.
    fPriorityMask &= ~(uint64_t{1} << priority);
    UpdateCurrentBucket();
    StopScheduler();
  }
  return task;
}

TTask* TScheduler::Schedule() {
  TTask* current = gCurrentTask.load();
  if (current != nullptr && current != gIdleTask) Add(current);
  // The request counts as served from here; one raised later stays set for the next switch point.
  gSchedule = false;
  TTask* chosen = RemoveHighestPriority();
  if (chosen == nullptr) {
    StopScheduler();
    chosen = gIdleTask;
  }
  // Add compares new tasks with this value.
  if (chosen != nullptr) gTaskPriority = chosen->fPriority;
  return chosen;
}

// ----- Requests and the time slice -----

void ScheduleTask(TTask* task) {
  // Makes the task ready but, unless the idle task runs, asks for no switch; WakeAll, for example,
  // calls WantSchedule itself after its loop.
  gKernelScheduler->AddWhenNotCurrent(task);
}

void UnScheduleTask(TTask* task) {
  gKernelScheduler->Remove(task);
}

void WantSchedule() {
  if (gHoldScheduleLevel > 0)
    gScheduleRequested = true;
  else
    gSchedule = true;
}

void HoldSchedule() {
  // Holds nest: requests made meanwhile collect in gScheduleRequested until the last matching
  // AllowSchedule passes them on as one.
  ++gHoldScheduleLevel;
}

void AllowSchedule() {
  EnterAtomic();
  if (--gHoldScheduleLevel == 0 && gScheduleRequested) {
    gScheduleRequested = false;
    gSchedule = true;
  }
  ExitAtomic();
}

void StartScheduler() {
  // A slice already under way is not restarted, so repeated requests cannot lengthen it.
  if (!gSchedulerRunning) {
    DisableInterrupt(nullptr);
    SetTimeSliceAlarm(kTimeSliceUnits);
    gSchedulerRunning = true;
    QuickEnableInterrupt(nullptr);
  }
  gWantSchedulerToRun = false;
}

void StopScheduler() {
  if (gSchedulerRunning) DisableInterrupt(nullptr);
  gSchedulerRunning = false;
  gWantSchedulerToRun = false;
}

void PreEmptiveTimerInterruptHandler() {
  WantSchedule();
  // With the preference dropped, the expired slice gives the other tasks of that priority their
  // turn.
  if (gKernelScheduler != nullptr) gKernelScheduler->SetPreferredTask(nullptr);
  SetTimeSliceAlarm(kTimeSliceUnits);
}

TTask* Scheduler() {
  TTask* chosen = gKernelScheduler->Schedule();
  // Compared with the task last charged, not with gCurrentTask, which is null after the running
  // task blocked. Choosing the same task again is no swap.
  if (chosen != gMemoryTask) {
    ChargeMemory(gMemoryTask);
    gMemoryTask = chosen;
    ++gNumberOfTaskSwaps;
  }
  if (gCountTaskTime && chosen != gTimedTask) ChargeTime(gTimedTask, chosen);
  return chosen;
}

void DoDeferrals() {
  EnterAtomic();
  while (gWantDeferred.load()) {
    // Cleared before the handlers run, so that work they or others raise meanwhile brings another
    // pass. The handlers themselves run outside the atomic section.
    gWantDeferred = false;
    ExitAtomic();
    if (gPortDeferredSendNotify != nullptr) gPortDeferredSendNotify();
    if (gDeferredNotify != nullptr) gDeferredNotify();
    EnterAtomic();
  }
  ExitAtomic();
}

TTask* SWIExitSchedule() {
  if (!InAtomicSection()) {
    // Deferred work comes first because it may make tasks ready or ask for a switch, which the
    // test below then sees.
    if (gWantDeferred.load()) DoDeferrals();
    if (gSchedule.load()) {
      TTask* chosen = Scheduler();
      if (gWantSchedulerToRun) StartScheduler();
      gCurrentTask = chosen;
    }
  }
  // Catches alarm requests when no switch was made, such as a task of equal priority added while
  // the current one goes on. It also applies inside an atomic section, where deferrals and
  // switching are put off.
  if (gWantSchedulerToRun) StartScheduler();
  return gCurrentTask.load();
}

void SwapInGlobals(TTask* task) {
  gCurrentTaskId = task->fId;
  gCurrentGlobals = static_cast<uintptr_t*>(task->fGlobals);
  gCurrentMonitorId = task->fMonitorId;
}

unsigned long DomainAccessFor(TTask* task) {
  unsigned long bits = 0;
  if (task->fEnvironment != nullptr) bits |= task->fEnvironment->fDomainAccess;
  if (task->fSMemEnvironment != nullptr) bits |= task->fSMemEnvironment->fDomainAccess;
  // The walk along fCurrentTask stops at the first task without an environment; tasks behind it
  // add no bits.
  for (TTask* each = task->fCurrentTask; each != nullptr && each->fEnvironment != nullptr;
       each = each->fCurrentTask)
    bits |= each->fEnvironment->fDomainAccess;
  return bits;
}

long ResetAccountTimeKernelGlue() {
  EnterAtomic();
  TObjectTableIterator iterator(gObjectTable, 0);
  while (TKernelObject* each = iterator.GetNextTypedObject(kTaskType))
    static_cast<TTask*>(each)->fTaskTime = {0, 0};
  Int64 now;
  GetClock(&now);
  // The open slice restarts too; otherwise the time before the reset would be charged at the next
  // switch.
  gTimingStart = Int64Value(now);
  ExitAtomic();
  return 0;
}

long GetNextTaskIdKernelGlue(unsigned long afterId, unsigned long* nextId) {
  TObjectTableIterator iterator(gObjectTable, 0);
  // An id the table cannot position on ends the walk like the last task does, and *nextId stays
  // untouched.
  if (!iterator.SetCurrentPosition(afterId)) return kOSErrNoMoreTasks;
  unsigned long next = iterator.GetNextTypedId(kTaskType);
  if (next == 0) return kOSErrNoMoreTasks;
  *nextId = next;
  return 0;
}

// ----- The host's task threads -----

namespace {

uintptr_t* HostRegisters(TTask* task) {
  return task->fRegisters;
}

void HostDescribe(TTask* task, unsigned long* name, unsigned long* state, unsigned long* priority) {
  *name = task->fName;
  *state = task->fState;
  *priority = task->fPriority;
}

void HostSwapIn(TTask* task) {
  SwapInGlobals(task);
  SetDomainAccessControl(DomainAccessFor(task));
}

}  // namespace

void InstallHostKernelHooks() {
  gHostKernel.registers = HostRegisters;
  gHostKernel.describe = HostDescribe;
  gHostKernel.currentTask = [] { return gCurrentTask.load(); };
  gHostKernel.setCurrentTask = [](TTask* task) { gCurrentTask = task; };
  // This one hook is the whole switch point: deferrals, choice and alarm. The two flag hooks below
  // only read; the flags are cleared in Schedule and DoDeferrals.
  gHostKernel.schedule = SWIExitSchedule;
  gHostKernel.swapIn = HostSwapIn;
  gHostKernel.scheduleWanted = [] { return gSchedule.load(); };
  gHostKernel.deferredWanted = [] { return gWantDeferred.load(); };
  gHostKernel.timeSliceInterrupt = PreEmptiveTimerInterruptHandler;
  gHostKernel.badExit = reinterpret_cast<uintptr_t>(BadExit);
  gHostKernel.monitorEntryGlue = reinterpret_cast<uintptr_t>(MonitorEntryGlue);
  gTaskDeletedHook = HostTaskDeleted;
}
