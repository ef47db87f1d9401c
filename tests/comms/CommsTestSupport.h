// Helpers shared by the comms tests: catching the exception a body throws, the natives a script
// endpoint client's world needs, and running script source.
#pragma once

#include <cstdint>
#include <string>

#include "base/Exceptions.h"
#include "comms/scripting/CommScriptingNatives.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/BinaryNatives.h"
#include "interpreter/ControlNatives.h"
#include "interpreter/Instructions.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/SortingNatives.h"
#include "interpreter/StringNativesRegistration.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace comms_test_support {

struct Thrown {
  std::string name;
  long code = 0;
};

// The code an exception carries in its data word.
inline long DataCode(const Exception* exception) {
  return static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
}

// Runs body; the exception it throws, if any (an empty name when none), with the code `code` reads
// from it.
template <typename Body>
Thrown Catch(Body body, long (*code)(const Exception*) = DataCode) {
  Thrown thrown;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run(body)) {
    thrown.name = caught->name;
    thrown.code = code(caught);
  }
  return thrown;
}

// Registers the natives the script endpoint clients' scripts call, the locale ones when asked, and
// readies the interpreter's frequent functions.
inline void RegisterClientNatives(bool withLocale) {
  RegisterArithmeticNatives();
  RegisterBuiltinNatives();
  RegisterArrayNatives();
  RegisterMungerNatives();
  RegisterObjectNatives();
  RegisterBinaryNatives();
  RegisterControlNatives();
  RegisterStringNatives();
  if (withLocale) RegisterLocaleNatives();
  RegisterCommTraceNatives();
  InstallHostNatives();
  InitFreqFuncs();
}

// Compiles and runs script source in the global context; answers its result.
inline Ref RunScript(const std::string& source) {
  RefVar text(MakeString(source.c_str()));
  RefVar block(ParseString(text));
  RefVar context(gVarFrame);
  return InterpretBlock(block, context);
}

// The global variable's value.
inline Ref GlobalValue(const char* name) {
  return GetFrameSlotRef(gVarFrame, Intern(name));
}

}  // namespace comms_test_support
