// TEMPORARY: the neighbours that the tool calls and that are not built yet (the registration of every
// subsystem's natives and the profiler's report), declared as their own headers will declare them.
// Pending.cpp holds stand-ins; each goes when the real one lands.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

// The system world: every subsystem's script functions, in one fixed order.
void RegisterAllNatives();
// The interpreter's profiler: its report at the end of a run.
void VSProfilerFinish();
