// Global functions written in VeltorScript and compiled from their source text at start-up: the
// helpers that compile such a function and define a table of them, and the system's own small table,
// which stands in for the ROM's compiled versions when the system runs without the ROM's objects.
#pragma once

#include "objects/Ref.h"

class RefVar;

// One global function: its name and the source of an expression whose value is the function. A table
// ends with an entry whose name is null.
struct ScriptFunctionEntry {
  const char* name;
  const char* source;
};

// GlobalFnExists, GlobalVarExists, GetGlobalFn and UnDefGlobalFn, over the script globals `functions`
// and `vars`.
extern const ScriptFunctionEntry gScriptBuiltins[];

// The compiler's `ParseString`: the source text in a string object compiled into a code block of no
// arguments. The compiler lies above this library, so the program installs it before start-up; while
// it is null nothing can be compiled.
using ParseStringProc = Ref (*)(const RefVar& source);
extern ParseStringProc gParseStringHook;

// Compiles the source and runs the code block; answers what it evaluates to (for "func(...) ...", the
// function). Compile errors and exceptions of the run pass to the caller unchanged; without a compiler
// it throws the message `kNoCompilerMessage`.
Ref CompileScriptFunction(const char* source);
inline constexpr const char* kNoCompilerMessage = "no compiler is installed to compile script source";

// Compiles each entry in table order and defines it in the global functions frame under its name,
// replacing any function of that name. A failure passes on with the earlier entries defined.
void InstallScriptFunctions(const ScriptFunctionEntry* table);

// Without the ROM's built-in functions (`gROMBuiltinFunctions` NIL), defines `gScriptBuiltins`; with
// them, nothing. Start-up calls it once, after the natives are installed. Without a compiler it does
// nothing either: there is nothing to compile with.
void InstallHostScriptBuiltins();
