// The built-in functions that call other code or change the flow of control: applying a function to
// an argument array, sending a message by name, mapping over slots, counted loops, throwing and
// rethrowing exceptions from scripts, and the making of the iterator behind `foreach`.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The name of the exception that `Throw` or `Rethrow` raised last: at most 127 characters and a zero
// byte, a longer name being cut. Every exception they raise names this buffer until the next one.
constexpr long kMaxFramesExceptionNameLength = 127;
extern char gFramesExceptionName[kMaxFramesExceptionNameLength + 1];

// Calls and sends. The receiver that the interpreter passes to natives is not used.
Ref FApply(const RefVar& receiver, const RefVar& function, const RefVar& args);
Ref FPerform(const RefVar& receiver, const RefVar& target, const RefVar& message, const RefVar& args);
Ref FPerformIfDefined(const RefVar& receiver, const RefVar& target, const RefVar& message,
                      const RefVar& args);
Ref FProtoPerform(const RefVar& receiver, const RefVar& target, const RefVar& message, const RefVar& args);
Ref FProtoPerformIfDefined(const RefVar& receiver, const RefVar& target, const RefVar& message,
                           const RefVar& args);

// Iteration. `map` and `collect` call function(tag, value) for every slot or element in order;
// `forLoop` calls function(k) for each integer from first to last.
Ref FMap(const RefVar& receiver, const RefVar& object, const RefVar& function);
Ref FCollect(const RefVar& receiver, const RefVar& object, const RefVar& function);
Ref FForLoop(const RefVar& receiver, const RefVar& first, const RefVar& last, const RefVar& function);
// A foreach iterator state (interpreter/ForEachLoop.h) positioned on the first slot or element; a deep
// walk of a frame goes on through its `_proto` chain.
Ref FNewIterator(const RefVar& receiver, const RefVar& object, const RefVar& deeply);

// Exceptions.
Ref FThrow(const RefVar& receiver, const RefVar& name, const RefVar& data);
Ref FRethrow(const RefVar& receiver);
Ref FCurrentException(const RefVar& receiver);
Ref FIsSubexception(const RefVar& receiver, const RefVar& name, const RefVar& prefix);

// The destructor of the text that an "evt.ex.msg" exception raised here carries (nothing for null).
void DeleteCharArray(void* text);

// Binds the control natives to the native table by their host names.
void RegisterControlNatives();
