// Kernel tasks on host threads: every task has a thread of its own, but a single baton lets exactly one
// of them run task code at a time. Tasks switch only at the end of a system call and at preemption
// points; the simulated interrupts are delivered there. The kernel proper reaches down here directly
// and installs `gHostKernel` so that this layer can reach back up.
#pragma once

#include <atomic>
#include <cstdint>

class TTask;

// What the host task threads need of the kernel proper, installed by it before a run.
struct HostKernelHooks {
  uintptr_t* (*registers)(TTask* task) = nullptr;  // the task's 16 saved registers
  void (*describe)(TTask* task, unsigned long* name, unsigned long* state, unsigned long* priority) = nullptr;
  TTask* (*currentTask)() = nullptr;
  void (*setCurrentTask)(TTask* task) = nullptr;
  TTask* (*schedule)() = nullptr;         // runs deferred work and answers the task to run
  void (*swapIn)(TTask* task) = nullptr;  // the task's globals and domain access
  bool (*scheduleWanted)() = nullptr;
  bool (*deferredWanted)() = nullptr;
  void (*timerInterrupt)() = nullptr;      // the timer alarm's handler
  void (*rtcAlarm)() = nullptr;            // the real-time clock alarm's handler
  void (*timeSliceInterrupt)() = nullptr;  // the scheduler's time slice
  uintptr_t badExit = 0;                   // where a task whose entry returned goes
  uintptr_t monitorEntryGlue = 0;          // a redirect into a monitor unwinds to the trampoline first
  // Whether the armed timer alarm only serves the kernel's own housekeeping, which alone gives the
  // idle task nothing to wait for.
  bool (*alarmIsHousekeeping)() = nullptr;
};
extern HostKernelHooks gHostKernel;

// Thrown to unwind a task's thread to its trampoline, which then calls `fProgramCounter` on a clean
// stack.
class TTaskRedirect {
 public:
  explicit TTaskRedirect(uintptr_t programCounter) : fProgramCounter(programCounter) {}
  uintptr_t fProgramCounter;
};

extern unsigned long gTaskStackSize;
extern std::atomic<bool> gHostTasksStopping;
extern void (*gHostStallReportHook)();
extern unsigned long gHostPreemptionPoints;  // every call of HostPreemptionPoint is counted

// The register-15 value of a system call in progress.
constexpr uintptr_t kSystemCallMarker = 256;

void HostSetTaskStackSize(unsigned long bytes);
void HostRunTasks(TTask* idleTask);
long HostSWIExit(TTask* task, uintptr_t returnMarker);
void HostPreemptionPoint();
void HostDeliverInterrupts();
void HostIdleTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t);
[[noreturn]] void HostStopTasks();
void ResetEndsTheRun();
void HostTaskDeleted(TTask* task);
void HostTaskBusy();
void HostAlienThread();
bool HostIsAlienThread();
void HostWatchdogStart(long seconds);
