/*
 * Stores values in frames under slot names given as C strings: each name is interned to a symbol,
 * and native functions are wrapped before entering gFunctionFrame.
 */
#include "host/HostFunctionFrames.h"

#include "interpreter/Functions.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

void HostDefineFunction(const char* name, void* function, long numArgs) {
  RefVar native(MakeCFunction(function, numArgs, nullptr));
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, RefVar(Intern(name)), native);
}

void HostSetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(name)), value);
}
