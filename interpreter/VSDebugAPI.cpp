// The debugger's view of an interpreter's stacks. Frame n is the activation state n + 1 of the control
// stack: state 0 is the interpreter's bottom state, which stands for no activation.
#include "interpreter/VSDebugAPI.h"

#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/StringBuilding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"

namespace {

// A compact code block's and a frame code block's first values follow the argument frame's three
// bookkeeping slots; the recorded base lies that far below.
constexpr long kStackStartOffset = kArgFrameFirstArgumentSlot;

[[noreturn]] void ThrowNotFound(const RefVar& name) {
  ThrowExInterpreterWithSymbol(kInterpErrUndefinedVariable, name);
}

}  // namespace

long FunctionStackSize(const RefVar& function) {
  switch (FunctionForm(function.Get())) {
    case EFunctionForm::kCompactCodeBlock: {
      long numArgs = static_cast<long>(RINT(GetArraySlotRef(function.Get(), kCodeBlockNumArgsSlot)));
      return (numArgs & kNumArgsArgumentMask) + (numArgs >> kNumArgsLocalsShift);
    }
    case EFunctionForm::kPlainNative:
    case EFunctionForm::kPackageNativeArray:
    case EFunctionForm::kPackageNativeFrame:
      return GetFunctionArgCount(function);
    default:
      return -1;
  }
}

bool TVSDebugAPI::AccurateStack() const {
  return gAccurateStackTrace;
}

long TVSDebugAPI::NumStackFrames() const {
  long states = fInterpreter->control.StateCount();
  return states > 0 ? states - 1 : 0;
}

RefVar* TVSDebugAPI::StackFrameAt(long n) const {
  if (n < 0 || n >= NumStackFrames()) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(n));
  return fInterpreter->control.StateAt(n + 1);
}

Ref TVSDebugAPI::Function(long n) const {
  return StackFrameAt(n)[kStateFunction].Get();
}

void TVSDebugAPI::SetFunction(long n, const RefVar& function) {
  StackFrameAt(n)[kStateFunction] = function;
}

long TVSDebugAPI::PC(long n) const {
  Ref pc = StackFrameAt(n)[kStatePC].Get();
  return ISINT(pc) ? static_cast<long>(RINT(pc)) : -1;
}

void TVSDebugAPI::SetPC(long n, long pc) {
  StackFrameAt(n)[kStatePC] = MAKEINT(pc);
}

Ref TVSDebugAPI::Receiver(long n) const {
  return StackFrameAt(n)[kStateReceiver].Get();
}

void TVSDebugAPI::SetReceiver(long n, const RefVar& receiver) {
  StackFrameAt(n)[kStateReceiver] = receiver;
}

Ref TVSDebugAPI::Implementor(long n) const {
  return StackFrameAt(n)[kStateImplementor].Get();
}

void TVSDebugAPI::SetImplementor(long n, const RefVar& implementor) {
  StackFrameAt(n)[kStateImplementor] = implementor;
}

long TVSDebugAPI::StackStart(long n) const {
  if (n == NumStackFrames()) return fInterpreter->ValuePosition();
  return StackBaseOf(StackFrameAt(n)[kStateStackBase].Get()) + kStackStartOffset;
}

void TVSDebugAPI::ValuePlace(long n, long* first, long* count, RefVar* context) const {
  RefVar function(Function(n));
  long size = FunctionStackSize(function);
  *context = NILREF;
  if (size >= 0) {
    bool native = FunctionForm(function.Get()) != EFunctionForm::kCompactCodeBlock;
    *first = StackStart(n) - (native ? kStackStartOffset : 0);
    *count = size;
    return;
  }
  *context = StackFrameAt(n)[kStateContext].Get();
  *first = kArgFrameFirstArgumentSlot;
  *count = IsFrame(*context) ? Length(*context) - kArgFrameFirstArgumentSlot : 0;
}

Ref TVSDebugAPI::GetVar(long n, long i) const {
  // A value handed out of an activation may be kept: the appends' string is no longer theirs alone.
  gOwnedAppend.string = 0;
  long first = 0;
  long count = 0;
  RefVar context;
  ValuePlace(n, &first, &count, &context);
  if (i < 0 || i >= count) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(i));
  if (NOTNIL(context.Get())) return GetArraySlotRef(context.Get(), first + i);
  return fInterpreter->values.base[first + i];
}

void TVSDebugAPI::SetVar(long n, long i, const RefVar& value) {
  long first = 0;
  long count = 0;
  RefVar context;
  ValuePlace(n, &first, &count, &context);
  if (i < 0 || i >= count) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(i));
  if (NOTNIL(context.Get())) {
    SetArraySlotRef(context.Get(), first + i, value.Get());
  } else {
    fInterpreter->values.base[first + i] = value.Get();
  }
}

Ref TVSDebugAPI::Locals(long n) const {
  // A value handed out of an activation may be kept: the appends' string is no longer theirs alone.
  gOwnedAppend.string = 0;
  long first = 0;
  long count = 0;
  RefVar context;
  ValuePlace(n, &first, &count, &context);
  RefVar result(MakeArray(count));
  for (long i = 0; i < count; ++i) {
    Ref value = NOTNIL(context.Get()) ? GetArraySlotRef(context.Get(), first + i) : fInterpreter->values.base[first + i];
    SetArraySlotRef(result.Get(), i, value);
  }
  return result;
}

Ref TVSDebugAPI::FindVar(long n, const RefVar& name) const {
  // A value handed out of an activation may be kept: the appends' string is no longer theirs alone.
  gOwnedAppend.string = 0;
  RefVar context(StackFrameAt(n)[kStateContext].Get());
  if (ISNIL(context.Get())) ThrowNotFound(name);
  long found = 0;
  RefVar value(XGetVariable(context, name, &found, true));
  if (found == 0) ThrowNotFound(name);
  return value;
}

void TVSDebugAPI::SetFindVar(long n, const RefVar& name, const RefVar& value) {
  RefVar context(StackFrameAt(n)[kStateContext].Get());
  if (ISNIL(context.Get())) ThrowNotFound(name);
  if (SetVariableOrGlobal(context, name, value, kSetVarLexical | kSetVarExistingGlobal) == 0) ThrowNotFound(name);
}

long TVSDebugAPI::NumTemps(long n) const {
  long size = FunctionStackSize(RefVar(Function(n)));
  long next = n + 1 < NumStackFrames() ? StackStart(n + 1) : fInterpreter->ValuePosition();
  return next - (StackStart(n) + size);
}

long TVSDebugAPI::TempPosition(long n, long i) const {
  long size = FunctionStackSize(RefVar(Function(n)));
  long position = StackStart(n) + size + i;
  long next = n + 1 < NumStackFrames() ? StackStart(n + 1) : fInterpreter->ValuePosition();
  if (i < 0 || position >= next || position < 0) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(i));
  return position;
}

Ref TVSDebugAPI::TempValue(long n, long i) const {
  // A value handed out of an activation may be kept: the appends' string is no longer theirs alone.
  gOwnedAppend.string = 0;
  return fInterpreter->values.base[TempPosition(n, i)];
}

void TVSDebugAPI::SetTempValue(long n, long i, const RefVar& value) {
  fInterpreter->values.base[TempPosition(n, i)] = value.Get();
}

void TVSDebugAPI::Return(long, const RefVar&) {
  ThrowFramesError(kFramesErrUnsupported);
}

TVSDebugAPI* NewVSDebugAPI(TInterpreter* interpreter) {
  return new TVSDebugAPI(interpreter);
}

void DeleteVSDebugAPI(TVSDebugAPI* api) {
  delete api;
}

Ref GetLocalFromStack(TInterpreter* interpreter, const RefVar& frame, const RefVar& variable) {
  // A value handed out of an activation may be kept: the appends' string is no longer theirs alone.
  gOwnedAppend.string = 0;
  TVSDebugAPI api(interpreter);
  long n = IntegerArgument(frame);
  if (ISINT(variable.Get())) return api.GetVar(n, static_cast<long>(RINT(variable.Get())));
  return api.FindVar(n, variable);
}

void SetLocalOnStack(TInterpreter* interpreter, const RefVar& frame, const RefVar& variable, const RefVar& value) {
  TVSDebugAPI api(interpreter);
  long n = IntegerArgument(frame);
  if (ISINT(variable.Get())) {
    api.SetVar(n, static_cast<long>(RINT(variable.Get())), value);
    return;
  }
  api.SetFindVar(n, variable, value);
}

Ref GetSelfFromStack(TInterpreter* interpreter, const RefVar& frame) {
  TVSDebugAPI api(interpreter);
  return api.Receiver(IntegerArgument(frame));
}
