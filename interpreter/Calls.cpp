// Every transfer of control between activations: calling and sending to the five function forms,
// running host functions with their arguments as views of the value stack, and leaving activations.
// A failure after a new state was pushed leaves it on the control stack; the exception handling of
// `Run` (or of the call interface) removes it.
#include <cstdio>
#include <cstdlib>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectAccess.h"
#include "interpreter/PackageNatives.h"
#include "interpreter/ScriptExceptions.h"
#include "interpreter/Trace.h"
#include "interpreter/VariableLookup.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"

namespace {

// VELTOR_TRACE_MISSING, read once: print the stack when a native has no host code behind it.
void TraceMissingNative() {
  static const bool traceMissing = std::getenv("VELTOR_TRACE_MISSING") != nullptr;
  if (traceMissing && gREPout != nullptr && gInterpreter != nullptr) gInterpreter->StackTrace();
}

// A template slot of 0 means the function does not use that part of its environment.
Ref EnvironmentValue(Ref templateSlot, Ref value) {
  // The test is on the template's slot, not the value: a slot holding the integer 0 gives NIL,
  // while any other content, NIL included, lets the value through.
  return templateSlot == MAKEINT(0) ? NILREF : value;
}

// A clone of a code block's argument frame: a frame with at least the three fixed slots.
Ref CloneArgFrame(const RefVar& argFrame, long slotsNeeded) {
  if (!ISREALPTR(argFrame.Get()) || !FastObjectPtr(argFrame.Get())->IsFrame())
    ThrowBadTypeWithFrameData(kFramesErrNotAFrame, argFrame);
  Ref clone = gHeap->Clone(argFrame);
  // A template too short for its arguments is reported as a wrong argument count. With three fixed
  // slots and two arguments, five slots are needed. The clone goes back as a bare Ref, so the
  // caller must store it before anything that could allocate.
  if (UnsafeArrayLength(FastObjectPtr(clone)) < slotsNeeded) ThrowInterpreterError(kInterpErrWrongArgCount);
  return clone;
}

// The form of a function, with the two common ones told by slot 0 straight away.
EFunctionForm FormOf(Ref f) {
  Ref functionClass = FastFirstSlot(f);
  if (functionClass == kPlainCodeBlockClass) return EFunctionForm::kCompactCodeBlock;
  if (functionClass == kPlainCFunctionClass) return EFunctionForm::kPlainNative;
  return FunctionForm(f);
}

// The slots of a function object that has at least count of them; else it is no function.
const Ref* FunctionSlots(const RefVar& f, long count) {
  ObjHeader* object = FastObjectPtr(f.Get());
  if (!object->IsSlotted() || UnsafeArrayLength(object) < count)
    ThrowBadTypeWithFrameData(kFramesErrNotAFunction, f);
  // This points into the object itself. Callers read what they need through it before they clone
  // an argument frame or run host code, since either may move the object.
  return object->Slots();
}

using HostFunction0 = Ref (*)(const RefVar&);
using HostFunction1 = Ref (*)(const RefVar&, const RefVar&);
using HostFunction2 = Ref (*)(const RefVar&, const RefVar&, const RefVar&);
using HostFunction3 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&);
using HostFunction4 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&);
using HostFunction5 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&,
                              const RefVar&);
using HostFunction6 = Ref (*)(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&,
                              const RefVar&, const RefVar&);

}  // namespace

// The code travels in the pointer argument itself: a handler turns the pointer back into a number
// and must not dereference it.
void ThrowInterpreterError(long code) {
  Throw(exInterpreter, reinterpret_cast<void*>(code), nullptr);
}

// Takes the caller from the current state, so it has to run while that state is the caller's:
// before the new state is pushed for a call or send, and after the callee's state is popped for a
// return. It calls the profiler without checking for one; its callers test `FramesProfilingActive`
// first.
void TInterpreter::ProfileHook(const RefVar& callee, FramesProfilingKind kind) {
  gFramesFunctionProfiler(state[kStateFunction], callee, ControlPosition(), gCurrentStackPos >> 16, kind,
                          gFramesFunctionProfilerData);
}

// Pops the native's state and takes up the one beneath. A saved pc that is no integer counts as
// -1, the mark of a native; the flags are set up again only when a function with a real pc is
// being resumed.
void TInterpreter::LeaveState() {
  state = control.PrevState();
  Ref savedPC = state[kStatePC].Get();
  pc = ISINT(savedPC) ? static_cast<long>(RINT(savedPC)) : -1;
  if (NOTNIL(state[kStateFunction].Get()) && pc != -1) SetFlags();
}

// Expects the n arguments on top of the value stack, the last one uppermost. True means a native
// ran to its end, its result is on the stack and the caller's state is current again; false means
// a code block was entered and its instructions are still to be run.
bool TInterpreter::Call(const RefVar& f, long n) {
  if (FramesProfilingActive()) ProfileHook(f, kProfileCall);
  // Saved in the caller's own state before another is pushed; `LeaveState` and `Return` read it
  // back from there.
  state[kStatePC] = MAKEINT(pc);
  switch (FormOf(f)) {
    case EFunctionForm::kPlainNative: {
      // Read before the push, because `state` names the new activation afterwards. A plain native
      // called without a receiver of its own runs with the caller's.
      Ref receiver = state[kStateReceiver].Get();
      state = control.NewState();
      state[kStateReceiver] = receiver;
      // The base is the index of the first argument: with ten values on the stack and two
      // arguments it is 8.
      state[kStateStackBase] = MakeStackBaseWord(values.Count() - n, 0);
      isSend = 0;
      CallPlainCFunction(f, n);
      return true;
    }
    case EFunctionForm::kCompactCodeBlock:
      state = control.NewState();
      CallPlainCodeBlock(f, n, 0);
      return false;
    case EFunctionForm::kPackageNativeArray:
    case EFunctionForm::kPackageNativeFrame: {
      isSend = 0;
      state = control.NewState();
      state[kStateStackBase] = MakeStackBaseWord(values.Count() - n, 0);
      // `CallCFunction` leaves its state on the control stack, unlike `CallPlainCFunction`, so the
      // state is popped here, and the return is reported only after that.
      CallCFunction(f, n, FunctionForm(f) == EFunctionForm::kPackageNativeFrame);
      LeaveState();
      if (FramesProfilingActive()) ProfileHook(f, kProfileReturn);
      return true;
    }
    case EFunctionForm::kFrameCodeBlock:
      state = control.NewState();
      CallCodeBlock(f, n, 0);
      return false;
    case EFunctionForm::kNotAFunction:
      break;
  }
  // Nothing was pushed on this path, so the caller's state is still the current one when the error
  // is thrown.
  ThrowBadTypeWithFrameData(kFramesErrNotAFunction, f);
}

// Answers as `Call` does. The new state is pushed and given its receiver and implementor before
// the function's form is known, so the code block and native paths below can rely on both being
// set.
bool TInterpreter::Send(const RefVar& receiver, const RefVar& implementor, const RefVar& f, long n) {
  if (FramesProfilingActive()) ProfileHook(f, kProfileSend);
  state[kStatePC] = MAKEINT(pc);
  state = control.NewState();
  state[kStateReceiver] = receiver;
  state[kStateImplementor] = implementor;
  switch (FormOf(f)) {
    case EFunctionForm::kPlainNative:
      state[kStateStackBase] = MakeStackBaseWord(values.Count() - n, 0);
      isSend = 1;
      CallPlainCFunction(f, n);
      return true;
    case EFunctionForm::kCompactCodeBlock:
      CallPlainCodeBlock(f, n, kCallFlagSend);
      return false;
    case EFunctionForm::kPackageNativeArray:
    case EFunctionForm::kPackageNativeFrame:
      // A package's native gets the receiver as its context too, which the plain native above does
      // not.
      state[kStateContext] = receiver;
      state[kStateStackBase] = MakeStackBaseWord(values.Count() - n, 0);
      isSend = 1;
      CallCFunction(f, n, FunctionForm(f) == EFunctionForm::kPackageNativeFrame);
      LeaveState();
      if (FramesProfilingActive()) ProfileHook(f, kProfileReturn);
      return true;
    case EFunctionForm::kFrameCodeBlock:
      CallCodeBlock(f, n, kCallFlagSend);
      return false;
    case EFunctionForm::kNotAFunction:
      break;
  }
  // Here the new state has already been pushed, so it is still on the control stack when the error
  // is thrown.
  ThrowBadTypeWithFrameData(kFramesErrNotAFunction, f);
}

// Enters a code block with no arguments and leaves it for the loop to run; natives are refused.
// The top-level flag ends up in the new state's stack base word.
void TInterpreter::TopLevelCall(const RefVar& codeBlock, const RefVar&) {
  if (FramesProfilingActive()) ProfileHook(codeBlock, kProfileCall);
  switch (FunctionForm(codeBlock)) {
    case EFunctionForm::kCompactCodeBlock:
      state = control.NewState();
      CallPlainCodeBlock(codeBlock, 0, kCallFlagTopLevel);
      return;
    case EFunctionForm::kFrameCodeBlock:
      state = control.NewState();
      CallCodeBlock(codeBlock, 0, kCallFlagTopLevel);
      return;
    default:
      ThrowBadTypeWithFrameData(kFramesErrNotAFunction, codeBlock);
  }
}

// The arguments stay where they are on the value stack and the locals are pushed above them. An
// argument frame is cloned only when the code block has one; otherwise the context is left
// untouched here.
void TInterpreter::CallPlainCodeBlock(const RefVar& f, long n, long flags) {
  state[kStateFunction] = f;
  pc = 0;
  const Ref* slots = FunctionSlots(f, kCodeBlockSlotCount);
  long numArgs = IntegerValueOf(slots[kCodeBlockNumArgsSlot]);
  // The slot packs two numbers: the argument count in the masked low bits and the number of locals
  // above `kNumArgsLocalsShift`.
  if (n != (numArgs & kNumArgsArgumentMask)) ThrowInterpreterError(kInterpErrWrongArgCount);
  // The base is lowered by the frame's fixed slots, so that a variable has the same number on the
  // stack as in an argument frame. With ten values, two arguments and three fixed slots the base
  // is 5, and the first argument lies at 5 + 3 = 8. It must be worked out before the locals are
  // pushed.
  long base = values.Count() - n - kArgFrameFirstArgumentSlot;
  state[kStateStackBase] = MakeStackBaseWord(
      base, kStackBaseLocalsOnStack | ((flags & kCallFlagTopLevel) ? kStackBaseTopLevel : 0));
  Ref argFrameTemplate = slots[kCodeBlockArgFrameSlot];
  if (NOTNIL(argFrameTemplate)) {
    RefVar argFrame(argFrameTemplate);
    Ref clone = CloneArgFrame(argFrame, kArgFrameFirstArgumentSlot);
    Ref* cloneSlots = FastObjectPtr(clone)->Slots();
    // A send puts its receiver and implementor into the clone, except where the template holds the
    // integer 0. A plain call goes the other way: the state takes both from what the function's
    // own frame holds.
    if (flags & kCallFlagSend) {
      cloneSlots[kArgFrameParentSlot] =
          EnvironmentValue(cloneSlots[kArgFrameParentSlot], state[kStateReceiver].Get());
      cloneSlots[kArgFrameImplementorSlot] =
          EnvironmentValue(cloneSlots[kArgFrameImplementorSlot], state[kStateImplementor].Get());
    } else {
      state[kStateReceiver] = cloneSlots[kArgFrameParentSlot];
      state[kStateImplementor] = cloneSlots[kArgFrameImplementorSlot];
    }
    state[kStateContext] = clone;
  }
  // The locals start as NIL, directly above the arguments, which continues the numbering that the
  // base set up.
  values.PushNILs(numArgs >> kNumArgsLocalsShift);
  SetFlags();
}

// The frame form keeps its variables in the heap: the arguments are moved off the value stack into
// a clone of the argument frame. Its argument count slot is a plain number, with no locals packed
// into it.
void TInterpreter::CallCodeBlock(const RefVar& f, long n, long flags) {
  state[kStateFunction] = f;
  pc = 0;
  const Ref* functionSlots = FunctionSlots(f, kCodeBlockSlotCount);
  if (IntegerValueOf(functionSlots[kCodeBlockNumArgsSlot]) != n)
    ThrowInterpreterError(kInterpErrWrongArgCount);
  RefVar argFrame(functionSlots[kCodeBlockArgFrameSlot]);
  // Cloned before any argument is popped. From here until the clone is stored in the state, it and
  // `slots` are held bare, so nothing in between may allocate.
  Ref clone = CloneArgFrame(argFrame, kArgFrameFirstArgumentSlot + n);
  Ref* slots = Slots(clone);
  // The last argument is on top of the stack, so the slots are filled from the highest down: with
  // two arguments, number 1 first and then number 0.
  for (long k = n - 1; k >= 0; --k)
    slots[kArgFrameFirstArgumentSlot + k] = PopValue();
  // The arguments are already popped, so the count needs no correction for them. Without
  // `kStackBaseLocalsOnStack`, `Return` leaves the value stack as it finds it.
  state[kStateStackBase] = MakeStackBaseWord(values.Count() - kArgFrameFirstArgumentSlot,
                                             (flags & kCallFlagTopLevel) ? kStackBaseTopLevel : 0);
  if (flags & kCallFlagSend) {
    slots[kArgFrameParentSlot] = state[kStateReceiver].Get();
    slots[kArgFrameImplementorSlot] = state[kStateImplementor].Get();
  } else {
    state[kStateReceiver] = slots[kArgFrameParentSlot];
    state[kStateImplementor] = slots[kArgFrameImplementorSlot];
  }
  state[kStateContext] = clone;
  SetFlags();
}

// Runs the native to its end and pops the state that `Call` or `Send` pushed for it, so they must
// not pop it again.
void TInterpreter::CallPlainCFunction(const RefVar& f, long n) {
  state[kStateFunction] = f;
  pc = -1;
  // Marks the state as a native's. When script that the native called returns to it, `Return`
  // reads this -1 and leaves the flags alone.
  state[kStatePC] = MAKEINT(-1);
  const Ref* slots = FunctionSlots(f, kCFunctionNumArgsSlot + 1);
  if (IntegerValueOf(slots[kCFunctionNumArgsSlot]) != n) ThrowInterpreterError(kInterpErrWrongArgCount);
  Ref result = CallCFuncPtr(HostFunctionAddress(slots[kCFunctionPtrSlot]), n);
  // The arguments stay on the stack while the host function runs, since it sees them as views, and
  // are dropped only now. Ten values and two arguments leave nine values with the result.
  values.top -= n;
  PushValue(result);
  if (traceLevel > 0) TraceReturn(true);
  LeaveState();
  if (FramesProfilingActive()) ProfileHook(f, kProfileReturn);
}

// Reads the function's parts by slot name from a frame or by position from an array, then runs it.
// The state stays pushed for the caller to leave.
void TInterpreter::CallCFunction(const RefVar& f, long n, bool isFrame) {
  state[kStateFunction] = f;
  pc = -1;
  state[kStatePC] = MAKEINT(-1);
  RefVar numArgs;
  RefVar closure;
  RefVar code;
  RefVar offset;
  if (isFrame) {
    RefVar tag(gSymNumArgs);
    numArgs = GetFrameSlotRef(f, tag);
    tag = gSymClosure;
    closure = GetFrameSlotRef(f, tag);
    tag = gSymCode;
    code = GetFrameSlotRef(f, tag);
    tag = gSymOffset;
    offset = GetFrameSlotRef(f, tag);
  } else {
    if (Length(f) < kBinCFunctionSlotCount) ThrowBadTypeWithFrameData(kFramesErrNotAFunction, f);
    const Ref* slots = Slots(f);
    numArgs = slots[kBinCFunctionNumArgsSlot];
    closure = slots[kBinCFunctionClosureSlot];
    code = slots[kBinCFunctionCodeSlot];
    offset = slots[kBinCFunctionOffsetSlot];
  }
  if (IntegerValueOf(numArgs) != n) ThrowInterpreterError(kInterpErrWrongArgCount);
  long count = n;
  if (NOTNIL(closure.Get())) {
    // The closure goes on the stack as one more, last argument, after the count was checked
    // without it. A function of two arguments with a closure is therefore run with three, and
    // three values are dropped afterwards.
    PushValue(closure);
    ++count;
  }
  Ref result = CallPackageNative(code, static_cast<unsigned long>(IntegerValueOf(offset)), count);
  values.top -= count;
  PushValue(result);
  if (traceLevel > 0) TraceReturn(true);
}

// Tries a host function registered for this code and offset first, then the fallback if one is
// installed, and throws when there is neither. Here n counts the closure, so a registered function
// must have been entered with that larger count.
Ref TInterpreter::CallPackageNative(const RefVar& code, unsigned long offset, long n) {
  long count = 0;
  PackageNativeKey key = {0, 0, offset};
  if (void* entry = FindPackageNative(code, offset, &count, &key)) {
    if (n != count) ThrowInterpreterError(kInterpErrWrongArgCount);
    return CallCFuncPtr(entry, n);
  }
  if (PackageNativeFallback fallback = GetPackageNativeFallback()) {
    if (n > kMaxFallbackArguments) ThrowInterpreterError(kInterpErrTooManyArguments);
    values.Fill();
    const RefVar* arguments[kMaxFallbackArguments];
    for (long k = 0; k < n; ++k)
      arguments[k] = &values.View(values.Count() - n + k);
    return fallback(code, offset, state[kStateReceiver], n, arguments);
  }
  std::fprintf(
      stderr,
      "[frames] a package's native (ARM) function: code of %lu bytes, hash 0x%08lx, offset 0x%lx - no "
      "host re-expression and no fallback\n",
      key.length, key.hash, offset);
  TraceMissingNative();
  ThrowInterpreterError(kInterpErrNoHostFunction);
}

// Calls a host function with the receiver and the top n values. The arguments are passed as views
// of the stack, so they must stay on it until the function returns; removing them is the caller's
// task.
Ref TInterpreter::CallCFuncPtr(void* funcPtr, long n) {
  values.Fill();
  void* entry = funcPtr;
  uintptr_t word = reinterpret_cast<uintptr_t>(funcPtr);
  // A word below this limit is no address but the number of a native, which has to be looked up
  // among the bound functions; anything else is called as it stands.
  if (word < kROMNativeReferenceLimit) {
    long registeredCount = 0;
    entry = BoundNativeFunction(static_cast<uint32_t>(word), &registeredCount);
    if (entry == nullptr) {
      if (const ROMNativeEntry* row = ROMNativeAt(static_cast<uint32_t>(word))) {
        std::fprintf(stderr, "[frames] native not reconstructed: %s (ROM 0x%08x %s)\n",
                     static_cast<const char*>(row->name), static_cast<unsigned>(row->romAddress),
                     static_cast<const char*>(row->hostName));
      } else {
        std::fprintf(stderr, "[frames] native not reconstructed: funcPtr 0x%08lx\n",
                     static_cast<unsigned long>(word));
      }
      TraceMissingNative();
      ThrowInterpreterError(kInterpErrNoHostFunction);
    }
  }
  // The switch below takes everything past five as six arguments, so this limit and its cases have
  // to be changed together.
  if (n < 0 || n > kMaxHostFunctionArguments) ThrowInterpreterError(kInterpErrTooManyArguments);
  const RefVar& receiver = state[kStateReceiver];
  RefVar* a = values.ViewsAt(values.Count() - n);
  switch (n) {
    case 0:
      return reinterpret_cast<HostFunction0>(entry)(receiver);
    case 1:
      return reinterpret_cast<HostFunction1>(entry)(receiver, a[0]);
    case 2:
      return reinterpret_cast<HostFunction2>(entry)(receiver, a[0], a[1]);
    case 3:
      return reinterpret_cast<HostFunction3>(entry)(receiver, a[0], a[1], a[2]);
    case 4:
      return reinterpret_cast<HostFunction4>(entry)(receiver, a[0], a[1], a[2], a[3]);
    case 5:
      return reinterpret_cast<HostFunction5>(entry)(receiver, a[0], a[1], a[2], a[3], a[4]);
    default:
      return reinterpret_cast<HostFunction6>(entry)(receiver, a[0], a[1], a[2], a[3], a[4], a[5]);
  }
}

// Ends a code block's activation: moves its result down, pops its state, resumes the caller's pc,
// and drops the handlers that belonged to states now gone.
void TInterpreter::Return(FramesProfilingKind kind) {
  if (traceLevel > 0) TraceReturn(true);
  // Nothing from here to the hook allocates, so the returning function may be held bare.
  Ref returning = state[kStateFunction].Get();
  // Read before the state is popped, as the word belongs to the returning activation.
  Ref stackBaseWord = state[kStateStackBase].Get();
  if (StackBaseFlags(stackBaseWord) & kStackBaseLocalsOnStack) {
    // The result takes the place of the activation's first argument; arguments, locals and
    // temporaries go. Code that left nothing above that place has its gap filled with NIL rather
    // than exposing dead slots to the collector.
    Ref* resultSlot = values.base + StackBaseOf(stackBaseWord) + kArgFrameFirstArgumentSlot;
    // Adding the fixed slots undoes the lowered base: base 5 gives slot 8, where the first
    // argument was. An empty stack has no result to return and is refused as well.
    if (resultSlot < values.base || values.top == values.base)
      ThrowInterpreterError(kInterpErrBadInstruction);
    // Taken before the gap is filled, because filling moves the top. With six values and a result
    // slot of 8, places 6 and 7 become NIL, the result goes to 8 and nine values remain.
    Ref result = values.top[-1];
    while (values.top < resultSlot)
      *values.top++ = NILREF;
    *resultSlot = result;
    values.top = resultSlot + 1;
  }
  state = control.PrevState();
  Ref savedPC = state[kStatePC].Get();
  pc = ISINT(savedPC) ? static_cast<long>(RINT(savedPC)) : -1;
  if (FramesProfilingActive()) {
    // The hook may allocate, so the function that was held bare until now needs a RefVar.
    RefVar callee(returning);
    ProfileHook(callee, kind);
  }
  // A quick test that spares the walk through the handler list on most returns.
  if (handlersControlPosition >= control.Count() && NOTNIL(handlers->ref)) PopHandlers();
  if (NOTNIL(state[kStateFunction].Get()) && pc != -1) SetFlags();
}

// Drops handlers from the head of the list while their recorded position lies at or past the
// control stack's present end. With 12 words left, records at 18 and 12 go and one at 6 stops the
// walk. A record whose position is no integer is dropped too.
void TInterpreter::PopHandlers() {
  long words = control.Count();
  while (NOTNIL(handlers->ref)) {
    const Ref* record = Slots(handlers->ref);
    Ref position = record[kHandlerControlPositionSlot];
    if (ISINT(position) && RINT(position) < words) break;
    handlers->ref = record[kHandlerNextSlot];
  }
}

// Answers the function and, through `implementor`, the frame it was found in. With `ifDefined` a
// missing method gives NIL in both; a NIL implementor tells that apart from a slot that merely
// holds NIL.
Ref TInterpreter::SetupSend(const RefVar& receiver, const RefVar& msg, bool ifDefined, RefVar& implementor) {
  implementor = FindImplementor(receiver, msg);
  if (ISNIL(implementor.Get())) {
    if (ifDefined) return NILREF;
    ThrowExInterpreterWithSymbol(kInterpErrUndefinedMethod, msg);
  }
  return GetFrameSlotRef(implementor, msg);
}

// `implementor` comes in as the frame where the running method was found and goes out as the one
// where the next is found. The search starts at its proto, so the same method is not found again
// there. An implementor that is no frame counts as having no proto.
Ref TInterpreter::SetupResend(const RefVar& msg, bool ifDefined, RefVar& implementor) {
  RefVar proto(IsFrame(implementor) ? GetFrameSlotRef(implementor, gSymProto) : NILREF);
  implementor = proto;
  if (ISNIL(implementor.Get())) {
    if (ifDefined) return NILREF;
    ThrowExInterpreterWithSymbol(kInterpErrNoProtoForResend, msg);
  }
  implementor = FindProtoImplementor(implementor, msg);
  if (ISNIL(implementor.Get())) {
    if (ifDefined) return NILREF;
    ThrowExInterpreterWithSymbol(kInterpErrUndefinedMethod, msg);
  }
  return GetFrameSlotRef(implementor, msg);
}
