// The hook variables that the interpreter fills.
#include "objects/InterpreterHooks.h"

// Holds the hook state, constant-initialized so that even cache clears made during static
// construction find null and do nothing.
void (*gLookupCacheClearHook)() = nullptr;
ProtoVariableProc gGetProtoVariableHook = nullptr;
void (*gLookupCacheClearSymbolHook)(Ref symbol, uint32_t hash) = nullptr;
void (*gLookupCacheClearFrameHook)(Ref frame) = nullptr;
// Profiling runs only when this equals 'ffpe' and the profiler is non-null; 1 leaves it off.
uint32_t gFramesFunctionProfilingEnabled = 0;
FramesFunctionProfiler gFramesFunctionProfiler = nullptr;
void* gFramesFunctionProfilerData = nullptr;
