/*
 * Makes the comm trace functions and `FTranslate` callable from scripts by registering them as
 * natives.
 */
#include "comms/scripting/CommScriptingNatives.h"

#include "comms/scripting/FlattenTranslators.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "interpreter/NativeBinding.h"

void RegisterCommTraceNatives() {
  // The 4 counts the script's arguments; the receiver that `FTranslate` takes first is not among
  // them.
  RegisterNativeFunction("FTranslate", FTranslate, 4);
  RegisterCommTraceCollectorNatives();
}
