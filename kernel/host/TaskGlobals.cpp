// The running task's globals and ids. Until a task runs, `gCurrentGlobals` points past a block of its
// own, so that handlers and the memory manager's words always have a home.
#include "kernel/host/TaskGlobals.h"

namespace {
uintptr_t gBootGlobals[kTaskGlobalsWords];
}  // namespace

uintptr_t* gCurrentGlobals = gBootGlobals + kTaskGlobalsWords;
unsigned long gCurrentTaskId = 0;
unsigned long gCurrentMonitorId = 0;
