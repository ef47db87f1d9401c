// The hook variables that the interpreter fills.
#include "objects/InterpreterHooks.h"

void (*gLookupCacheClearHook)() = nullptr;
uint32_t gFramesFunctionProfilingEnabled = 0;
FramesFunctionProfiler gFramesFunctionProfiler = nullptr;
void* gFramesFunctionProfilerData = nullptr;
