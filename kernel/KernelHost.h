// The kernel services that the runtime base calls, as they behave on the desktop host when no kernel
// tasks run (the command-line program). The booted kernel replaces these with its task-aware forms;
// nothing here may throw, since the exception machinery itself calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/host/HostAreas.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/TaskGlobals.h"

// Ends the current monitor request and rethrows in its caller; without a task context, -10039
// (kernel/SystemCalls.cpp).
long MonitorThrowSWI(const char* name, void* data, void (*destructor)(void*));

// Records the error in the record that survives a reboot (word 5) and reboots: the machine's `Reset`,
// which reports the request and calls the host's reset hook when one is installed (kernel/Reboot.cpp).
long Reboot(long error, unsigned long flags, bool protect);
long LastRebootError();

// Monitors: a kernel monitor runs its entry procedure for each request in a task of its own. Without a
// task context (the command-line program) no request is delivered: -10039 (kernel/Monitors.cpp).
using MonitorProcPtr = long (*)(void* refcon, long request, void* argumentBlock);

// Runs a request on a monitor and waits for it; 0 when the request was delivered, else the kernel's
// error.
long MonitorDispatchSWI(unsigned long monitorId, long request, void* argumentBlock);
