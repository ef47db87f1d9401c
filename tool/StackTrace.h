// Names for functions and frames (from their debug information or from where they are stored
// globally), the description of one stack frame that the remote-debugging nub sends, and the
// read-eval-print loop's stack trace.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TVSDebugAPI;

// NIL for NIL; the global function `DebugHashToName` of the hash when one is defined; else an integer
// hash as its decimal text, anything else NIL.
Ref GetNameFromDebugHash(const RefVar& hash);
// A function's `DebuggerInfo` integer, else the name of its `debug` hash, else NIL.
Ref FunctionDebugName(const RefVar& function);
// A frame's `DebuggerInfo` or `debug` slot, else its global name; an integer becomes a name.
Ref FrameDebugName(const RefVar& frame);
// The prefix when object is the frame; prefix "." slot when a slot of the frame (or of its prototypes)
// holds it; else NIL.
Ref CheckForObjectName(const RefVar& frame, const char* prefix, const RefVar& object);
// The object's name among the global variables ("vars"), the global functions and the ROM's built-in
// functions ("functions"), or NIL.
Ref SearchForObjectName(const RefVar& object);
// The description frame of frame n: `CodeBlock`, `programCounter`, `receiver` and `implementor`.
Ref KivoStackFrameInfo(TVSDebugAPI* api, long n);

// An aggregate by its global name "(vars.x)", else "(#address) " and the object; anything else as the
// printer shows it.
void PrintWellKnownObject(const RefVar& object, long indent);
// Prints the interpreter's activations, innermost first, with their receivers and values. A frame that
// cannot be printed is reported and the trace goes on.
void REPStackTrace(void* interpreter);
