// Global functions written in VeltorScript and compiled from their source text: the helpers that
// compile such a function and define a table of them, and the ROM source tree's objects of script
// functions, compiled from the tree's sources when the system runs without the ROM's objects.
#pragma once

#include "objects/Ref.h"

class RefVar;

// One global function: its name and the source of an expression whose value is the function. A table
// ends with an entry whose name is null.
struct ScriptFunctionEntry {
  const char* name;
  const char* source;
};

// The sources of the ROM source tree's objects that start-up compiles when it runs without ROM objects,
// by object name: `gfunky` (the ROM's global functions by name) and `unionsoupmethods` (the union
// soups' script methods). Each is the tree's own source with every object it reaches written out in
// place; the build writes the table from the tree.
extern const ScriptFunctionEntry gROMTreeSources[];
// The slots of the tree's `gfunky` in the frame's order, each slot's value as its own source (the
// objects it reaches written out in place as above). Start-up compiles these one by one: one compile
// of the whole frame keeps every function's compiler state alive at once, whose handles outgrow the
// handle block and cost collections; each value compiled alone is the same function.
extern const ScriptFunctionEntry gROMTreeSlotSources[];
// The source of the tree's object of that name (ignoring case), or null.
const char* ROMTreeSource(const char* name);
// The tree's object of that name: the ROM's (its global `rom`) when the ROM's objects hold it, else its
// source compiled and run (or the build's objects of it, through `gBuiltROMTreeObjectHook`); NIL without
// either (no ROM object and no compiler).
Ref ROMTreeObject(Ref rom, const char* name);

// The compiler's `ParseString`: the source text in a string object compiled into a code block of no
// arguments. The compiler lies above this library, so the program installs it before start-up; while
// it is null nothing can be compiled.
using ParseStringHookProc = Ref (*)(const RefVar& source);
extern ParseStringHookProc gParseStringHook;

// Compiles the source and runs the code block; answers what it evaluates to (for "func(...) ...", the
// function). Compile errors and exceptions of the run pass to the caller unchanged; without a compiler
// it throws the message `kNoCompilerMessage`.
Ref CompileScriptFunction(const char* source);
inline constexpr const char* kNoCompilerMessage = "no compiler is installed to compile script source";

// The frame of `gROMTreeSlotSources`' values, each compiled and set in table order.
Ref CompileROMTreeSlots();

// Compiles each entry in table order and defines it in the global functions frame under its name,
// replacing any function of that name. A failure passes on with the earlier entries defined.
void InstallScriptFunctions(const ScriptFunctionEntry* table);

// Without the ROM's built-in functions (`gROMBuiltinFunctions` NIL), defines every function of the
// tree's `gfunky` under its name: the ROM's compiled ones when the ROM's objects hold `gfunky`, else
// each compiled from its slot's source (`gROMTreeSlotSources`, or the same functions as the build
// compiled them, through `gBuiltROMTreeObjectHook`); with the built-in functions, nothing.
// Start-up calls it once.
// Without ROM objects and without a compiler it does nothing: there is nothing to compile with.
void InstallHostScriptBuiltins();
