/*
 * Fills three global profiler hooks by plain assignment, replacing earlier values; no hooked
 * function runs here.
 */
#include "tool/ProfilerHooks.h"

#include "interpreter/InterpreterSetup.h"
#include "interpreter/VSProfiler.h"
#include "tool/StackTrace.h"

void InstallProfilerHooks() {
  gVSProfilerInitHook = VSProfilerInit;
  gProfilerObjectNameHook = SearchForObjectName;
  gProfilerDebugNameHook = FunctionDebugName;
}
