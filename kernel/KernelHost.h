// The kernel services that the runtime base calls, as they behave on the desktop host when no kernel
// tasks run (the command-line program). The booted kernel replaces these with its task-aware forms;
// nothing here may throw, since the exception machinery itself calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"

// A task's globals block: kTaskGlobalsWords machine words. `gCurrentGlobals` points just past the
// running task's block. The last four words belong to the runtime base (counting back from the end:
// the exception chain head (word 20), the task's name, the memory manager's last error (18) and the
// current heap (17)); word 13 from the start names the task's default paged-memory area.
constexpr size_t kTaskGlobalsWords = 21;
constexpr size_t kGlobalsDefaultAreaWord = 13;
extern uintptr_t* gCurrentGlobals;

// The running task's id and monitor id, set at each task switch (kernel/Scheduler.cpp).
extern unsigned long gCurrentTaskId;     // 0 when no kernel task runs
extern unsigned long gCurrentMonitorId;  // 0 when the current task serves no monitor request

// Ends the current monitor request and rethrows in its caller; without a task context, -10039
// (kernel/SystemCalls.cpp).
long MonitorThrowSWI(const char* name, void* data, void (*destructor)(void*));

// Records the error in the record that survives a reboot (word 5) and reboots: the machine's `Reset`,
// which reports the request and calls the host's reset hook when one is installed (kernel/Reboot.cpp).
long Reboot(long error, unsigned long flags, bool protect);
long LastRebootError();

// Paged memory for heaps: areas taken from the host allocator, newest first (kernel/HostAreas.cpp).
using VAddr = uintptr_t;
long NewHeapArea(unsigned long areaId, unsigned long unused, size_t size, unsigned long flags, VAddr* start,
                 VAddr* end);
long SetHeapLimits(VAddr start, VAddr end);
long LockHeapRange(VAddr start, VAddr end, unsigned long flag);
long UnlockHeapRange(VAddr start, VAddr end);
void FreePagedMem(VAddr address);
long GetHeapAreaInfo(VAddr address, VAddr* start, VAddr* end);
long SetRemoveRoutine(void* heap, long (*procedure)(void* heap, VAddr* start, VAddr* end, bool commit),
                      void* refcon);

// Monitors: a kernel monitor runs its entry procedure for each request in a task of its own. Without a
// task context (the command-line program) no request is delivered: -10039 (kernel/Monitors.cpp).
using MonitorProcPtr = long (*)(void* refcon, long request, void* argumentBlock);

// Runs a request on a monitor and waits for it; 0 when the request was delivered, else the kernel's
// error.
long MonitorDispatchSWI(unsigned long monitorId, long request, void* argumentBlock);
