// The kernel's monitor system calls, which the runtime base reaches through its table of kernel calls
// (base/KernelHandles.h), and the host layer they rest on. Nothing here may throw, since the exception
// machinery itself calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/KernelHandles.h"
#include "kernel/host/HostAreas.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/Reboot.h"
#include "kernel/host/TaskGlobals.h"

// Ends the current monitor request and rethrows in its caller; without a task context, -10039
// (kernel/SystemCalls.cpp).
long MonitorThrowSWI(const char* name, void* data, void (*destructor)(void*));

// Runs a request on a monitor and waits for it; 0 when the request was delivered, else the kernel's
// error. Without a task context (the command-line program) no request is delivered: -10039.
long MonitorDispatchSWI(unsigned long monitorId, long request, void* argumentBlock);
