// The script-source built-ins and the helpers that compile and define functions from source text. The
// compiled block runs as any top-level code does, so the source may define or call anything.
#include "interpreter/ScriptSourceBuiltins.h"

#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"

ParseStringProc gParseStringHook = nullptr;

const ScriptFunctionEntry gScriptBuiltins[] = {
    {"GlobalFnExists", "func(name) HasSlot(functions, name)"},
    {"GlobalVarExists", "func(name) HasSlot(vars, name)"},
    {"GetGlobalFn", "func(name) functions.(name)"},
    {"UnDefGlobalFn", "func(name) begin RemoveSlot(functions, name); nil end"},
    {nullptr, nullptr},
};

Ref CompileScriptFunction(const char* source) {
  if (gParseStringHook == nullptr) ThrowMsg(kNoCompilerMessage);
  RefVar text(MakeString(source));
  RefVar codeBlock(gParseStringHook(text));
  RefVar vars(gVarFrame);
  return InterpretBlock(codeBlock, vars);
}

void InstallScriptFunctions(const ScriptFunctionEntry* table) {
  for (const ScriptFunctionEntry* entry = table; entry->name != nullptr; ++entry) {
    RefVar function(CompileScriptFunction(entry->source));
    RefVar name(Intern(entry->name));
    RefVar functions(gFunctionFrame);
    SetFrameSlot(functions, name, function);
  }
}

void InstallHostScriptBuiltins() {
  if (NOTNIL(gROMBuiltinFunctions) || gParseStringHook == nullptr) return;
  InstallScriptFunctions(gScriptBuiltins);
}
