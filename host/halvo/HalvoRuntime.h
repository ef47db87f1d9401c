// What every host re-expression of the internet-enabler package's native functions uses in place of
// what its compiled code had: its literals and environment frame, self, variable and global-function
// lookup, arithmetic and comparisons with a fast path for integers, assignment, and a guard that
// catches script exceptions. Any call here may collect the heap; objects pass as `RefVar`.
//
// The environment frame (a re-expression's last argument) is shaped as a code block's argument frame:
//   slot 0  _nextArgFrame (the enclosing frame)
//   slot 1  _parent (the receiver)
//   slot 2  _implementor
//   slot 3  the function's literal array
//   slot 4… the function's own variables, by position
#pragma once

#include "objects/Ref.h"

class RefVar;
struct Exception;

// Literal n: element n of slot 3 of env.
Ref HalvoLiteral(const RefVar& env, long n);
// A shallow clone of env (an activation frame); when the current activation is a message send, its
// slots 1 and 2 are the activation's receiver and implementor.
Ref HalvoEnvironment(const RefVar& env);
// The current activation's receiver when it is a send, else slot 1 of env.
Ref HalvoSelf(const RefVar& env);
// The variable found from ctx, lexical chain first, then among the global variables; -48807 else.
Ref HalvoFindVariable(const RefVar& ctx, const RefVar& symbol);
// The global function of that name; -48808 when there is none.
Ref HalvoGlobalFunction(const RefVar& symbol);
Ref HalvoAref(const RefVar& object, const RefVar& index);
// Two integers wrapped to 30 bits; anything else through the general natives.
Ref HalvoAdd(const RefVar& a, const RefVar& b);
Ref HalvoSubtract(const RefVar& a, const RefVar& b);
// Host booleans.
bool HalvoEqual(const RefVar& a, const RefVar& b);
bool HalvoNotEqual(const RefVar& a, const RefVar& b);
bool HalvoLessThan(const RefVar& a, const RefVar& b);
bool HalvoGreaterThan(const RefVar& a, const RefVar& b);
// Assigns in place along ctx's lexical chain, else along its parents with their protos; nothing when
// no frame has the slot.
void HalvoSetVariable(const RefVar& ctx, const RefVar& symbol, const RefVar& value);

using HalvoProcedure = void (*)(void* data);
using HalvoFailureProcedure = void (*)(void* data, Exception* exception);
// Runs procedure(data); an exception under "evt.ex" is caught (the handles made since and the
// interpreter's stacks cut back) and given to failure(data, exception); any other passes on.
void HalvoTryEvtEx(HalvoProcedure procedure, HalvoFailureProcedure failure, void* data);
// The same without a failure procedure: true when an "evt.ex" exception was caught.
bool HalvoTryEvtEx(HalvoProcedure procedure, void* data);
