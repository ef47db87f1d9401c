// Watching a script run: trace lines for calls, returns and slot reads and writes, printed through the
// read-eval-print output with the indentation of the call depth, and breakpoints that stop the slow
// loop before an instruction and enter the break loop. The settings come from the global variable
// `trace` each time `Run` starts; the fast loop never runs while any of this is on.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Reads the trace settings from the global variable `trace` into the global interpreter.
void TraceSetOptions();

// The call line: receiver (NIL for none), the function or message, the name printed and the count of
// arguments, which lie below the top skip values of the value stack. Indents what follows.
void TraceMethod(const RefVar& receiver, const RefVar& fnOrMsg, const char* name, long argCount, long skip);
// A call of a global function by name; a call of a function value ("[call with]"); a message send
// ("---" for a NIL message); a frequent function by its table index.
void TraceCall(const RefVar& fnName, long argCount);
void TraceApply(const RefVar& function, long argCount);
void TraceSend(const RefVar& receiver, const RefVar& msg, long argCount, long skip);
void TraceFreqCall(long index);
// The return line, with the top value of the value stack when printValue; undoes one indentation.
void TraceReturn(bool printValue = true);
// The argCount values below the top skip values, deepest first, separated by ", ".
void TraceArgs(long argCount, long skip);

// A read of slotOrPath of object, found in holder; an assignment of value to it. Printed only while
// slot tracing is on (trace level 2 or more) and the filters let them through.
void TraceGet(const RefVar& object, const RefVar& holder, const RefVar& slotOrPath);
void TraceSet(const RefVar& object, const RefVar& holder, const RefVar& slotOrPath, const RefVar& value);
// True when the global interpreter traces slot reads and writes.
bool TracingSlots();

// Prints one object as trace lines do: heap objects other than symbols and reals as "#" and their
// reference in hexadecimal unless the trace level is 3 (full).
void TaciturnPrintObject(const RefVar& object, long depth);

// Breakpoints: `gFramesBreakPoints` is NIL or a frame whose slot `programCounter` holds an array of
// breakpoint frames {programCounter, instructions, disabled, temporary}.
Ref SetBreakPoints(const RefVar& frame);  // answers the previous value
bool EnableBreakPoints(bool on);          // answers the previous state; recomputes fastLoop
// The slow loop's check before each instruction: temporary breakpoints that hit are removed, and
// any hit calls the global function `BreakLoop`.
void HandleBreakPoints();

// Asks the read-eval-print output to print the global interpreter's activations.
void StackTrace();
