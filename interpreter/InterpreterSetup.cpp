// The interpreter's set-up and the per-call profiling switch. Set-up runs once, on the thread that
// boots the object system, before any script runs.
#include "interpreter/InterpreterSetup.h"

#include "interpreter/ArithmeticNatives.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/LookupCache.h"
#include "interpreter/NativeBinding.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"

Ref gConstantsFrame = NILREF;

void (*gVSProfilerInitHook)() = nullptr;

namespace {

// Registers a root variable once, however often set-up runs over the life of the process: a variable
// registered twice would be updated twice by each collection.
void RegisterRootOnce(Ref& variable) {
  RemoveGCRoot(variable);
  AddGCRoot(variable);
}

}  // namespace

void InitCFunctionPrototype() {
  RegisterRootOnce(gCFunctionPrototype);
  gCFunctionPrototype = NILREF;
  // The ROM's prototype has no documentation string: with them on, the prototype is built.
  if (NOTNIL(Rcfunctionprototype) && !gUseCFunctionDocStrings) {
    gCFunctionPrototype = Rcfunctionprototype;
    return;
  }
  const char* names[] = {"class", "funcPtr", "numArgs", "docString"};
  long count = gUseCFunctionDocStrings ? 4 : 3;
  RefVar tags(AllocateArray(gNoRef, count));
  for (long k = 0; k < count; ++k) {
    Ref symbol = Intern(names[k]);
    Slots(tags)[k] = symbol;
  }
  RefVar map(AllocateMapWithTags(gNoRef, tags));
  RefVar prototype(AllocateFrameWithMap(map));
  Ref className = Intern("CFunction");
  Slots(prototype)[0] = className;
  gCFunctionPrototype = prototype;
}

void InitFakeContext() {
  if (NOTNIL(Rcanonicalfakecontext)) return;
  RegisterRootOnce(Rcanonicalfakecontext);
  RefVar context(AllocateFrame());
  // The symbols are read through their roots: adding a slot may move them.
  for (Ref* tag : {&gSymNextArgFrame, &gSymParent, &gSymImplementor}) {
    RefVar name(*tag);
    SetFrameSlot(context, name, gNoRef);
  }
  Rcanonicalfakecontext = context;
}

void InitInterpreter() {
  // 1. The built-in natives, bound by host name to the native table.
  RegisterBuiltinNatives();
  // 2. The lookup caches (and the interpreter's well-known symbols).
  InitICache();
  // 3. The native-function prototype.
  InitCFunctionPrototype();
  // 4. `gFunctionFrame` and the code-block prototypes; the stand-in for the ROM's fake context.
  InitFunctionsWithSymbols();
  InitFakeContext();
  // 5. Without ROM objects, the bound global natives become global functions.
  InstallHostNatives();
  // 6. The frequent functions, read from `gFunctionFrame` now: one defined later is not seen.
  InitFreqFuncs();
  // 7. The named constants.
  RegisterRootOnce(gConstantsFrame);
  gConstantsFrame = AllocateFrame();
  // 8. The global interpreter, id 0.
  auto* interpreter = new TInterpreter;
  interpreter->id = 0;
  gInterpreter = interpreter;
  // 9. No breakpoints.
  gFramesBreakPointsEnabled = false;
  RegisterRootOnce(gFramesBreakPoints);
  gFramesBreakPoints = NILREF;
  // 10. The script profiler.
  if (gVSProfilerInitHook != nullptr) gVSProfilerInitHook();
}

bool EnableFramesFunctionProfiling(bool on) {
  bool wasOn = gFramesFunctionProfilingEnabled == kFramesProfilingOn;
  gFramesFunctionProfilingEnabled = on ? kFramesProfilingOn : 0;
  if (gInterpreter != nullptr) gInterpreter->SetFastLoopFlag();
  return wasOn;
}

FramesProfilerInstallation InstallFramesFunctionProfiler(FramesFunctionProfiler procedure, void* data) {
  FramesProfilerInstallation previous{gFramesFunctionProfiler, gFramesFunctionProfilerData};
  gFramesFunctionProfiler = procedure;
  gFramesFunctionProfilerData = data;
  // Installing a procedure while profiling is enabled makes profiling active: the fast loop, which
  // calls no hook, must stop; removing it lets the fast loop run again.
  if (gInterpreter != nullptr) gInterpreter->SetFastLoopFlag();
  return previous;
}
