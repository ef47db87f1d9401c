// The interpreter's set-up, run once while the object system starts: the built-in natives, the lookup
// caches, the function prototypes, the global function frame, the frequent functions, the constants
// frame and the global interpreter. Also the switch and the procedure of the per-call profiling hook
// through which a profiler watches every call, send, return and unwind.
#pragma once

#include "objects/InterpreterHooks.h"
#include "objects/Ref.h"

// The named constants: a new empty frame (a collector root) made at set-up.
extern Ref gConstantsFrame;

// In this order: the built-in natives are registered; the lookup caches made; the native-function
// prototype built; `gFunctionFrame` made with the code-block prototypes (and the fake context, when
// the ROM has none); the bound natives installed as global functions when no ROM objects are loaded;
// the frequent functions taken from `gFunctionFrame`; `gConstantsFrame` made; the global interpreter
// (id 0) made; breakpoints cleared; the script profiler set up.
void InitInterpreter();

// Sets `gCFunctionPrototype` (a root): the ROM's `cfunctionprototype` when the ROM has one and
// documentation strings are off; else a built frame of class `CFunction` over a map of `class`,
// `funcPtr`, `numArgs` and, with documentation strings on, `docString`.
void InitCFunctionPrototype();

// When the ROM has no `canonicalfakecontext`, builds the least frame that stands for it: the three
// slots of an argument frame, `_nextArgFrame`, `_parent` and `_implementor`, all NIL (a root). An
// assignment to an undefined variable from a function without a context clones it.
void InitFakeContext();

// Sets the enabled word to 'ffpe' (on) or 0 and answers whether it held 'ffpe' before; the global
// interpreter's fast loop is allowed again only while profiling is inactive.
bool EnableFramesFunctionProfiling(bool on);

// The profiling procedure and the word handed to each of its calls.
struct FramesProfilerInstallation {
  FramesFunctionProfiler procedure;
  void* data;
};
// Installs both and answers the previous pair. A null procedure makes profiling inactive even while
// it is enabled.
FramesProfilerInstallation InstallFramesFunctionProfiler(FramesFunctionProfiler procedure, void* data);

// The script profiler's set-up, which is not part of this library yet: set-up calls it when it is
// installed and skips the step otherwise.
extern void (*gVSProfilerInitHook)();
