// Monitors: a procedure that runs in a task of its own on behalf of one caller at a time. A caller
// dispatches a request and blocks; the monitor's task runs the procedure on a fresh stack and exits
// with a result, which resumes the caller; further callers queue. A monitor may throw into its caller
// and may hold off reboots while it runs.
#pragma once

#include <cstdint>

#include "kernel/KernelHost.h"
#include "kernel/KernelObjects.h"
#include "kernel/KernelQueues.h"

class TEnvironment;
class TTask;

// Monitor flags.
constexpr unsigned long kMonitorDestroyed = 0x1;
constexpr unsigned long kMonitorSuspended = 0x2;

// Selectors with a meaning of their own: a suspend request, and a fault call.
constexpr long kMonitorSuspendSelector = -1;
constexpr long kMonitorFaultSelector = -2;
// Results of a fault monitor: kill the faulting task, or leave it waiting for memory.
constexpr long kFaultResultKill = 4;
constexpr long kFaultResultWaitForMemory = 5;

constexpr unsigned long kMonitorStatusModeMask = 0x1F;

class TMonitor : public TKernelObject {
 public:
  TMonitor();
  ~TMonitor() override;
  TMonitor(const TMonitor&) = delete;
  TMonitor& operator=(const TMonitor&) = delete;

  long Init(MonitorProcPtr procedure, unsigned long stackSize, void* context, TEnvironment* environment,
            bool isFaultMonitor, unsigned long name, bool protectsReboot);
  long Aquire();
  bool SetUpEntry(TTask* caller);
  bool Release(long result);
  bool Suspend(unsigned long flags);
  void FlushTasksOnMonitor();
  void SetCallerRegister(int number, uintptr_t value);
  void SetResult(TTask* caller, long result);

  unsigned long fCount = 0;  // callers inside or waiting
  unsigned long fFlags = 0;
  void* fContext = nullptr;
  unsigned long fMessageId = 0;
  TTask* fCaller = nullptr;
  TDoubleQContainer fWaiting;
  MonitorProcPtr fProcedure = nullptr;
  TTask* fTask = nullptr;
  unsigned long fTaskId = 0;
  bool fIsFaultMonitor = false;
  bool fProtectsReboot = false;
  bool fInCopy = false;

 private:
  void SendWaitersAway(long result);
};

// Tasks whose fault monitor left them waiting for memory.
extern TTaskQueue gBlockedOnMemory;

// The monitor task's entry: calls the procedure in register 3 with registers 0 to 2 and exits with
// its result; aborts if the exit ever returns.
void MonitorEntryGlue(uintptr_t context, uintptr_t selector, uintptr_t request, uintptr_t procedure);

long MonitorDispatchKernelGlue();
long MonitorExitKernelGlue(long result);
long MonitorThrowKernelGlue(const char* name, void* data, void (*destructor)(void*));
long MonitorFlushKernelGlue(unsigned long monitor);

// Makes a monitor owned by `owner`; 0 or a kernel error.
long NewMonitor(MonitorProcPtr procedure, unsigned long stackSize, void* context, TEnvironment* environment,
                bool isFaultMonitor, unsigned long name, bool protectsReboot, unsigned long owner,
                unsigned long* id);
void DeleteMonitor(TKernelObject* monitor);
