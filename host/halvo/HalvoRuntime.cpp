/*
 * Gives the host functions access to the script runtime: literals, self, variables, global
 * functions, arithmetic, comparison and guarded calls. The env frame is read by slot position, and
 * during a send the interpreter's receiver and implementor take the place of the frame's own.
 * Arithmetic and comparison handle two integers directly and leave other operands to the general
 * functions.
 */
#include "host/halvo/HalvoRuntime.h"

#include <cstdint>

#include "base/Exceptions.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"

namespace halvo_runtime {

constexpr long kEnvParentSlot = 1;
constexpr long kEnvImplementorSlot = 2;
constexpr long kEnvLiteralsSlot = 3;

// The integer of a reference's low 32 bits, as the package's compiled code reads it.
int32_t Low(Ref r) {
  return static_cast<int32_t>(static_cast<uint32_t>(r)) >> 2;
}

// A 32-bit result multiplied by 4 and sign-extended: the integer wrapped to 30 bits.
Ref Wrapped(int32_t value) {
  // Shifting as unsigned avoids signed overflow. For example 536,870,911 + 1 gives 536,870,912,
  // which times 4 is 0x80000000; read as signed and shifted back, that is -536,870,912.
  const int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(value) << 2);
  return MAKEINT(static_cast<int64_t>(shifted) >> 2);
}

bool BothIntegers(const RefVar& a, const RefVar& b) {
  return ISINT(a.Get()) && ISINT(b.Get());
}

const char* const kEvtEx = "evt.ex";

// Runs the procedure under a handler; answers the caught "evt.ex" exception's record, or null.
template <typename OnCaught>
void Guarded(HalvoProcedure procedure, void* data, OnCaught onCaught) {
  // Saved before the stack position changes, so that an exception can be undone to this point.
  // Both ways out lower the position and dispose of the block once.
  StackState* state = GetStackStateBlock();
  IncrementCurrentStackPos();
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { procedure(data); })) {
    DecrementCurrentStackPos();
    ClearRefHandles();
    ResetStack(*state);
    DisposeStackStateBlock(state);
    // Handles and stack are restored before the exception's kind is examined, so an outer handler
    // or onCaught runs with the state from before the call.
    if (!Subexception(caught->name, kEvtEx)) handler.PassOn();
    onCaught(caught);
    return;
  }
  DecrementCurrentStackPos();
  DisposeStackStateBlock(state);
}

}  // namespace halvo_runtime

using namespace halvo_runtime;

Ref HalvoLiteral(const RefVar& env, long n) {
  RefVar literals(GetArraySlotRef(env.Get(), kEnvLiteralsSlot));
  return GetArraySlotRef(literals.Get(), n);
}

Ref HalvoEnvironment(const RefVar& env) {
  // A copy, so that writing the receiver, or a caller's own slots, leaves the function's env frame
  // unchanged.
  RefVar ctx(Clone(env));
  if (gInterpreter != nullptr && gInterpreter->IsSend()) {
    SetArraySlotRef(ctx.Get(), kEnvParentSlot, gInterpreter->GetReceiver());
    SetArraySlotRef(ctx.Get(), kEnvImplementorSlot, gInterpreter->GetImplementor());
  }
  return ctx.Get();
}

Ref HalvoSelf(const RefVar& env) {
  if (gInterpreter != nullptr && gInterpreter->IsSend()) return gInterpreter->GetReceiver();
  // Outside a send, self is whatever the frame holds in its parent slot.
  return GetArraySlotRef(env.Get(), kEnvParentSlot);
}

Ref HalvoFindVariable(const RefVar& ctx, const RefVar& symbol) {
  long found = 0;
  RefVar value(GetVariable(ctx, symbol, &found, true));
  if (found != 0) return value.Get();
  RefVar globals(gVarFrame);
  // The scope is searched before the globals, so a local hides a global of the same name. Presence
  // is tested, not value: a global that holds NIL is found.
  if (FrameHasSlotRef(globals.Get(), symbol.Get()) != 0) return GetFrameSlotRef(globals.Get(), symbol.Get());
  ThrowExInterpreterWithSymbol(kInterpErrUndefinedVariable, symbol);
}

Ref HalvoGlobalFunction(const RefVar& symbol) {
  RefVar functions(gFunctionFrame);
  Ref function = GetFrameSlotRef(functions.Get(), symbol.Get());
  // Unlike a global variable, a function slot that holds NIL counts as undefined.
  if (ISNIL(function)) ThrowExInterpreterWithSymbol(kInterpErrUndefinedFunction, symbol);
  return function;
}

Ref HalvoAref(const RefVar& object, const RefVar& index) {
  return FAref(gNoRef, object, index);
}

Ref HalvoAdd(const RefVar& a, const RefVar& b) {
  // The sum is formed in unsigned arithmetic, where overflow is defined, and Wrapped then brings
  // it into range.
  if (BothIntegers(a, b))
    return Wrapped(
        static_cast<int32_t>(static_cast<uint32_t>(Low(a.Get())) + static_cast<uint32_t>(Low(b.Get()))));
  return FAdd(gNoRef, a, b);
}

Ref HalvoSubtract(const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b))
    return Wrapped(
        static_cast<int32_t>(static_cast<uint32_t>(Low(a.Get())) - static_cast<uint32_t>(Low(b.Get()))));
  return FSubtract(gNoRef, a, b);
}

bool HalvoEqual(const RefVar& a, const RefVar& b) {
  // Compares the full integers, whereas HalvoAdd and HalvoSubtract first cut their operands to the
  // low 32 bits of the reference.
  if (BothIntegers(a, b)) return RINT(a.Get()) == RINT(b.Get());
  return NOTNIL(FEqual(gNoRef, a, b));
}

bool HalvoNotEqual(const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return RINT(a.Get()) != RINT(b.Get());
  return NOTNIL(FUnorderedLessOrGreater(gNoRef, a, b));
}

bool HalvoLessThan(const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return RINT(a.Get()) < RINT(b.Get());
  return NOTNIL(FLessThan(gNoRef, a, b));
}

bool HalvoGreaterThan(const RefVar& a, const RefVar& b) {
  if (BothIntegers(a, b)) return RINT(a.Get()) > RINT(b.Get());
  return NOTNIL(FGreaterThan(gNoRef, a, b));
}

void HalvoSetVariable(const RefVar& ctx, const RefVar& symbol, const RefVar& value) {
  SetVariableOrGlobal(ctx, symbol, value, kSetVarLexical);
}

void HalvoTryEvtEx(HalvoProcedure procedure, HalvoFailureProcedure failure, void* data) {
  Guarded(procedure, data, [&](Exception* caught) { failure(data, caught); });
}

// True means that an "evt.ex" exception was caught and false that the procedure ran to its end;
// other exceptions go on to an outer handler.
bool HalvoTryEvtEx(HalvoProcedure procedure, void* data) {
  bool caught = false;
  Guarded(procedure, data, [&](Exception*) { caught = true; });
  return caught;
}
