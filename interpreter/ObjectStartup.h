// Bringing the object system up: the object heap, the global frames, the symbol tables, the object
// printer, the interpreter and the built-in functions, in one fixed order; and, when the system world
// starts, the script globals built from the ROM's templates and the ROM's start-up scripts. It lives
// with the interpreter because every step after the heap's needs it; the object printer, which lives
// above, is reached through a hook.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The object printer's set-up (`InitPrinter`), which `InitObjects` calls after the symbols and before
// the interpreter. The printer's library lies above this one, so the program installs it before it
// calls `InitObjects`; while it is null the step is skipped.
extern void (*gInitPrinterHook)();

// The start-up sequence; the ROM's objects, if any, are imported before it. In this order: stack
// position 1; a new object heap of `gObjectHeapSize` bytes; the roots `gFunctionFrame` and `gVarFrame`
// (a new empty frame); the magic pointer tables; a new generation of the map offset cache; the symbol
// tables; the object printer; `gInheritanceFrame` (a new empty frame); the interpreter, which makes
// `gFunctionFrame`, then stored in the global variable `functions`; the script-source built-ins; the
// store and package arrays and `gUnionSoups` as roots; the text tables. Once a heap exists, a second
// call does nothing.
void InitObjects();

// Builds the script globals from the ROM's templates: `gVarFrame` becomes a clone of `varsmapstarter`
// holding its slots (every reference to the old frame reaches the new one), `classes` a clone of
// `initialinheritanceframe`, `functions` the global functions frame with the slots of `gfunky`; then
// the ROM's `bootinitvsglobals` runs. A template the ROM lacks leaves that part as it is.
void InitScriptGlobals();
// Runs the ROM's `bootruninitscripts`; nothing without one.
void RunInitScripts();
// Copies every slot of the frame source into the frame destination, in the order the object iterator
// walks them (the ROM's frames of functions into the host's frames).
void CopySlots(const RefVar& source, const RefVar& destination);

// Both report a start-up script that throws under "evt.ex" on standard error with this message (the
// step's name and the exception's) and go on; other exceptions pass to the caller.
inline constexpr const char* kBootGaveUpMessage = "[boot] %s gave up on %s\n";

// The script function `RunInitScripts` (0 arguments): `RunInitScripts()`, then NIL.
Ref FRunInitScripts(const RefVar& receiver);
// Binds `FRunInitScripts` to its row of the native table ("FRunInitScripts__FRC6RefVar").
void RegisterScriptBootNatives();
