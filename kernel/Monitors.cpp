// Monitors. The caller count and the waiting queue serialise callers; the monitor's task is scheduled
// only while it serves a call, and each call starts it afresh at `MonitorEntryGlue`, which the host
// task threads run on a clean stack. Nothing on this path holds a lock or is noexcept: a throw into
// the caller unwinds the caller's own stack, and a redirect unwinds the monitor task's.
#include "kernel/Monitors.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/Exceptions.h"
#include "kernel/GenericCalls.h"
#include "kernel/Ports.h"
#include "kernel/Scheduler.h"
#include "kernel/SystemCalls.h"
#include "kernel/Task.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Runs procedure calls for client tasks one at a time, passing arguments and results through the
// saved registers of the two tasks. A dispatch takes the caller off the scheduler in Aquire, and
// SetUpEntry loads the monitor task's registers from it. Exit and throw both end in Release, which
// settles the caller and starts the next waiter. fCount covers the caller inside as well as those
// queued, so each path that takes a caller out must lower it once. A monitor must be registered
// before Init, because its task and its message are tied to its id.
static const unsigned long kMonitorLinkOffset = offsetof(TTask, fMonitorQItem);
#pragma GCC diagnostic pop

TTaskQueue gBlockedOnMemory;

namespace {

constexpr unsigned long kTaskStateBlockedOnMemory = 0x40000;
constexpr uintptr_t kAllOnes32 = 0xFFFFFFFF;
constexpr int kRegisterFrame = 11;

// The selector is tested in two forms because registers may be wider than 32 bits. With a 64-bit
// long, a -1 stored as a 32-bit word reads back as 4294967295, which the signed comparison alone
// would miss.
bool IsSuspendSelector(uintptr_t selector) {
  return static_cast<long>(selector) == kMonitorSuspendSelector || selector == kAllOnes32;
}

// A caller leaving the queue by deletion is no longer counted.
void WaiterDeleted(void* context, char*) {
  auto* monitor = static_cast<TMonitor*>(context);
  // The guard keeps the unsigned count from wrapping below 0, which would make the monitor look
  // busy to later callers.
  if (monitor->fCount > 0) --monitor->fCount;
}

// Resumes a caller that was blocked in its dispatch with `result` in register 0.
void Resume(TTask* caller, long result) {
  caller->fRegisters[0] = static_cast<uintptr_t>(result);
  ScheduleTask(caller);
}

// Where a caller resumes after its monitor threw: the exception is raised on the caller's own stack.
void ThrowInCaller(uintptr_t name, uintptr_t data, uintptr_t destructor, uintptr_t) {
  Throw(reinterpret_cast<const char*>(name), reinterpret_cast<void*>(data),
        reinterpret_cast<ExceptionDestructor>(destructor));
}

TMonitor* CurrentMonitor() {
  TMonitor* monitor = nullptr;
  ConvertIdToObj(kMonitorType, gCurrentMonitorId, &monitor);
  return monitor;
}

}  // namespace

TMonitor::TMonitor() : fWaiting(kMonitorLinkOffset, WaiterDeleted, this) {}

long TMonitor::Init(MonitorProcPtr procedure, unsigned long stackSize, void* context,
                    TEnvironment* environment, bool isFaultMonitor, unsigned long name, bool protectsReboot) {
  fIsFaultMonitor = isFaultMonitor;
  fProtectsReboot = protectsReboot;
  fProcedure = procedure;
  auto* task = new (std::nothrow) TTask;
  if (task == nullptr) return kOSErrNoKernelObjectMemory;
  unsigned long taskId = gObjectTable->Add(task, kTaskType, kOwnedBySelf);
  // The task gets its own id as its argument here, but SetUpEntry overwrites registers 0 to 3
  // before each call, so the procedure sees the monitor's context instead.
  if (task->Init(MonitorEntryGlue, stackSize, reinterpret_cast<void*>(taskId), 0, gMonitorTaskPriority, name,
                 environment) != 0) {
    gObjectTable->Remove(taskId);
    return kOSErrNoKernelObjectMemory;
  }
  task->fMonitorId = fId;
  fTask = task;
  fTaskId = taskId;
  fContext = context;
  if (NewSharedMem(true, fId, environment, &fMessageId) != 0) return kOSErrNoKernelObjectMemory;
  return 0;
}

TMonitor::~TMonitor() {
  fFlags |= kMonitorDestroyed;
  if (fCaller != nullptr) SendWaitersAway(kOSErrMonitorSuspended);
  if (fMessageId != 0) gObjectTable->Remove(fMessageId);
  // The table is asked again because the task may already be gone, and its id must still lead to
  // the same object before fTask is touched.
  if (fTaskId != 0 && gObjectTable->Get(fTaskId) == fTask) {
    fTask->fMonitorId = 0;
    gObjectTable->Remove(fTaskId);
  }
}

// Empties the queue, resuming each waiter with `result`. The caller being served is not in the
// queue and stays counted: with one inside and two waiting, fCount goes from 3 to 1.
void TMonitor::SendWaitersAway(long result) {
  while (auto* waiter = static_cast<TTask*>(fWaiting.Remove())) {
    if (fCount > 0) --fCount;
    Resume(waiter, result);
  }
}

long TMonitor::Aquire() {
  TTask* caller = gCurrentTask.load();
  if ((fFlags & (kMonitorDestroyed | kMonitorSuspended)) != 0) return kOSErrMonitorSuspended;
  bool faultCall = (caller->fState & kTaskStateFaultMonitorCall) != 0;
  // A fault call is exempt because register 1 then holds whatever the faulting code had in it, and
  // a chance -1 there must not suspend the monitor.
  if (!faultCall && IsSuspendSelector(caller->fRegisters[1])) {
    if (caller->fOwner != fOwner) return kOSErrNotOwner;
    fFlags |= kMonitorSuspended;
    // This must come before the suspending caller is queued below, or it would be sent away with
    // the others. If a call is running, the suspender then waits for it to finish: fCount goes
    // from 1 to 2, and Release later answers it with 0.
    if (fCaller != nullptr) SendWaitersAway(kOSErrMonitorSuspended);
  }
  UnScheduleTask(caller);
  // Busy is read before this caller is counted, so a count of 0 means it can be set up at once.
  bool busy = fCount != 0;
  ++fCount;
  if (busy)
    fWaiting.Add(caller);
  else if (!SetUpEntry(caller))
    ScheduleTask(caller);
  return 0;
}

// Prepares the monitor's task to serve `caller`, which is already counted and off the scheduler.
// False means the request was completed here and the caller must be scheduled again; true means
// the caller stays blocked.
bool TMonitor::SetUpEntry(TTask* caller) {
  long selector;
  if ((caller->fState & kTaskStateFaultMonitorCall) != 0) {
    TSharedMem* message = nullptr;
    if (ConvertIdToObj(kSharedMemMsgType, fMessageId, &message) == 0) {
      // The message exposes the faulting task's saved registers in place, so the fault monitor
      // works on the registers themselves and not on a snapshot.
      message->fBuffer = caller->fRegisters;
      message->fSize = sizeof caller->fRegisters;
      message->fValidLength = sizeof caller->fRegisters;
      message->fPermissions = kSMemOthersReadOnly;
    }
    selector = kMonitorFaultSelector;
  } else {
    selector = static_cast<long>(caller->fRegisters[1]);
    if (IsSuspendSelector(caller->fRegisters[1])) {
      caller->fRegisters[0] = 0;
      // A suspend request never reaches the procedure or Release, so its count is given back here.
      --fCount;
      return false;
    }
  }
  EnterAtomic();
  // Testing for a wanted reboot and raising the protect count form one atomic step, so a reboot
  // cannot be requested between them. When one is already wanted, no new call starts and the
  // caller is left blocked.
  if (gWantReboot) {
    ExitAtomic();
    return true;
  }
  if (fProtectsReboot) ++gRebootProtectCount;
  ExitAtomic();
  caller->fCallingMonitorId = fId;
  fInCopy = caller->fTaskItem.fContainer == &gCopyTasks;
  fCaller = caller;
  TTask* task = fTask;
  // Registers 0 to 3 match the parameters of MonitorEntryGlue in order: context, selector, request
  // and procedure. Resetting the program counter and stack pointer drops whatever the previous
  // call left on the stack.
  task->fRegisters[kRegisterProgramCounter] = reinterpret_cast<uintptr_t>(MonitorEntryGlue);
  task->fRegisters[0] = reinterpret_cast<uintptr_t>(fContext);
  task->fRegisters[1] = static_cast<uintptr_t>(selector);
  task->fRegisters[2] = caller->fRegisters[2];
  task->fRegisters[3] = reinterpret_cast<uintptr_t>(fProcedure);
  task->fRegisters[kRegisterFrame] = caller->fRegisters[kRegisterFrame];
  task->fRegisters[kRegisterStackPointer] = reinterpret_cast<uintptr_t>(task->fTaskGlobals);
  // A call starts with no handlers of an earlier call.
  if (task->fTaskGlobals != nullptr) task->fTaskGlobals[kGlobalsExceptionWord] = 0;
  task->fCurrentTask = caller;
  ScheduleTask(task);
  return true;
}

bool TMonitor::Release(long result) {
  EnterAtomic();
  bool restart = false;
  // The decrement sits inside the condition, so it happens only for a protecting monitor with a
  // count above 0. With two such calls running, the first release takes the count from 2 to 1, and
  // the second reaches 0 and restarts if a reboot is wanted.
  if (fProtectsReboot && gRebootProtectCount > 0 && --gRebootProtectCount == 0 && gWantReboot) restart = true;
  ExitAtomic();
  if (restart) Restart();
  TTask* caller = fCaller;
  if (caller != nullptr) {
    bool faultCall = (caller->fState & kTaskStateFaultMonitorCall) != 0;
    if ((caller->fState & (kTaskStateKillRequested | kTaskStateDeletePending)) != 0 ||
        (faultCall && result == kFaultResultKill)) {
      caller->fRegisters[kRegisterProgramCounter] = reinterpret_cast<uintptr_t>(TaskKillSelf);
    } else if (faultCall && result == kFaultResultWaitForMemory) {
      // The caller is parked instead of scheduled and its register 0 is left alone, so it stays
      // blocked until something takes it off this queue.
      gBlockedOnMemory.Add(caller, kTaskStateBlockedOnMemory, nullptr);
    } else {
      SetResult(caller, result);
      gKernelScheduler->SetPreferredTask(caller);
      ScheduleTask(caller);
    }
    caller->fCallingMonitorId = 0;
  }
  if (fCount > 0) --fCount;
  // The task is stopped and fCaller cleared before the next waiter is set up, since SetUpEntry
  // fills in both again. Doing it afterwards would cancel the new call.
  UnScheduleTask(fTask);
  fTask->fCurrentTask = nullptr;
  fCaller = nullptr;
  if ((fFlags & kMonitorDestroyed) != 0) return true;
  // The loop goes on past queued suspend requests, which finish without using the monitor's task,
  // and stops at the first waiter that SetUpEntry keeps.
  while (auto* next = static_cast<TTask*>(fWaiting.Remove())) {
    if (SetUpEntry(next)) break;
    ScheduleTask(next);
  }
  return false;
}

// Returns true when no call is running, and false when one is still to finish through Release.
bool TMonitor::Suspend(unsigned long flags) {
  fFlags |= flags;
  if (fCaller == nullptr) return true;
  SendWaitersAway(kOSErrMonitorSuspended);
  return false;
}

void TMonitor::FlushTasksOnMonitor() {
  SendWaitersAway(0);
}

void TMonitor::SetCallerRegister(int number, uintptr_t value) {
  if (fCaller != nullptr && number >= 0 && number < kTaskRegisterCount) fCaller->fRegisters[number] = value;
}

void TMonitor::SetResult(TTask* caller, long result) {
  // A fault handled with 0 must leave register 0 as it was, because the faulting code continues
  // with its own register contents.
  if (result == 0 && (caller->fState & kTaskStateFaultMonitorCall) != 0) return;
  caller->fRegisters[0] = static_cast<uintptr_t>(result);
}

// ----- Entry and glue -----

void MonitorEntryGlue(uintptr_t context, uintptr_t selector, uintptr_t request, uintptr_t procedure) {
  long result = reinterpret_cast<MonitorProcPtr>(procedure)(
      reinterpret_cast<void*>(context), static_cast<long>(selector), reinterpret_cast<void*>(request));
  MonitorExitSWI(result);
  std::fputs("MonitorExitSWI returned to MonitorEntryGlue\n", stderr);
  std::abort();
}

long MonitorDispatchKernelGlue() {
  TTask* caller = gCurrentTask.load();
  TMonitor* monitor = nullptr;
  long result = ConvertIdToObj(kMonitorType, caller->fRegisters[0], &monitor);
  if (result != 0) return result;
  // A flag left from an earlier fault would make Aquire and SetUpEntry ignore the selector in
  // register 1 and treat this dispatch as a fault call.
  caller->fState &= ~kTaskStateFaultMonitorCall;
  return monitor->Aquire();
}

long MonitorExitKernelGlue(long result) {
  TMonitor* monitor = CurrentMonitor();
  if (monitor == nullptr) return kOSErrBadObjectId;
  // A monitor destroyed while serving stays in the table, owned by itself: its own task runs this.
  monitor->Release(result);
  return 0;
}

long MonitorThrowKernelGlue(const char* name, void* data, void (*destructor)(void*)) {
  TMonitor* monitor = CurrentMonitor();
  if (monitor == nullptr || monitor->fCaller == nullptr) return kOSErrBadObjectId;
  TTask* caller = monitor->fCaller;
  // A caller in the middle of a copy cannot be redirected to ThrowInCaller, so its copy is ended
  // with an error and the monitor released with the same one.
  if (monitor->fInCopy) {
    LowLevelCopyDoneFromKernelGlue(kOSErrThrowInCopy, caller, kSystemCallMarker);
    monitor->Release(kOSErrThrowInCopy);
    return 0;
  }
  if ((caller->fPSR & kMonitorStatusModeMask) != kTaskUserModeStatus) return CantThrowInUndefinedModeReboot();
  caller->fRegisters[1] = reinterpret_cast<uintptr_t>(data);
  caller->fRegisters[2] = reinterpret_cast<uintptr_t>(destructor);
  caller->fRegisters[kRegisterProgramCounter] = reinterpret_cast<uintptr_t>(ThrowInCaller);
  // The exception name travels as the result: Release stores it in register 0, which completes the
  // arguments of ThrowInCaller beside the data and destructor set above.
  monitor->Release(reinterpret_cast<long>(name));
  return 0;
}

long MonitorFlushKernelGlue(unsigned long monitorId) {
  TMonitor* monitor = nullptr;
  long result = ConvertIdToObj(kMonitorType, monitorId, &monitor);
  if (result != 0) return result;
  monitor->FlushTasksOnMonitor();
  return 0;
}

long NewMonitor(MonitorProcPtr procedure, unsigned long stackSize, void* context, TEnvironment* environment,
                bool isFaultMonitor, unsigned long name, bool protectsReboot, unsigned long owner,
                unsigned long* id) {
  auto* monitor = new (std::nothrow) TMonitor;
  if (monitor == nullptr) return kOSErrNoKernelObjectMemory;
  unsigned long monitorId = 0;
  // Registration comes first because Init uses fId for the task's link and as the owner of the
  // message. A failed Init is undone by removing the id.
  long result = RegisterObject(monitor, kMonitorType, owner, &monitorId);
  if (result != 0) return result;
  if (monitor->Init(procedure, stackSize, context, environment, isFaultMonitor, name, protectsReboot) != 0) {
    gObjectTable->Remove(monitorId);
    return kOSErrNoKernelObjectMemory;
  }
  *id = monitorId;
  return 0;
}

void DeleteMonitor(TKernelObject* monitor) {
  delete monitor;
}
