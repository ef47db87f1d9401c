// The script call interface: thin layers over `Call`, `Send` and `Run` that push the arguments, run
// the call to its end under a handler of their own and answer the result.
#include "interpreter/ScriptCalls.h"

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/Trace.h"
#include "interpreter/VariableLookup.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"

namespace {

// Turns calls from host code into runs on the one global interpreter. A request goes through
// checks and, for sends, a search for the implementor; the arguments then go on the value stack,
// and `RunCall` consumes them and pops the result. The array forms of the sends meet in
// `MessageWithArgArray`, the list forms in `VSSendArguments`, and both continue in `DoSend`.
// Top-level blocks take a path of their own through `InterpretBlock`. The count handed down must
// equal the number of values just pushed, since it is all the callee is told about them.
void CheckFunction(const RefVar& f) {
  if (!IsFunction(f)) ThrowBadTypeWithFrameData(kFramesErrNotAFunction, f);
}

void CheckMessage(const RefVar& msg) {
  if (!IsSymbol(msg.Get())) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, msg);
}

// The first argument is pushed first, so the last one ends on top of the stack.
void PushArguments(std::initializer_list<const RefVar*> args) {
  for (const RefVar* arg : args)
    gInterpreter->PushValue(*arg);
}

// Pops the states above the remembered position and resumes the state there.
void RestoreControl(TInterpreter* in, long remembered) {
  // With nothing above the remembered position the current state and pc still hold, so they are
  // left alone.
  if (in->ControlPosition() <= remembered) return;
  in->control.Reset(remembered);
  in->SetCurrentState();
  // The pc is kept apart from the state, so it is reloaded from the resumed one. A saved value
  // that is not an integer becomes -1, and the flags are then not set from that state.
  Ref savedPC = in->state[kStatePC].Get();
  in->pc = ISINT(savedPC) ? static_cast<long>(RINT(savedPC)) : -1;
  if (NOTNIL(in->state[kStateFunction].Get()) && in->pc != -1) in->SetFlags();
}

// Runs a call of f with the n arguments on the value stack to its end and answers its result. On an
// exception the states that the call pushed are popped before it passes on.
Ref RunCall(const RefVar& f, long n, bool isSend, const RefVar& receiver, const RefVar& implementor) {
  TInterpreter* in = gInterpreter;
  // Taken before the call pushes a state: if this is 4 and the call fails at 6, `RestoreControl`
  // goes back to 4.
  long remembered = in->ControlPosition();
  TExceptionHandler handler;
  if (handler.Run([&] {
        // For a send, f is the method already found, not the message symbol.
        bool done = isSend ? in->Send(receiver, implementor, f, n) : in->Call(f, n);
        // A call that reports itself done needs no loop; otherwise `Run` executes the state just
        // entered. Either way the result is on the value stack for the pop below.
        if (!done) in->Run();
      })) {
    RestoreControl(in, remembered);
    handler.PassOn();
  }
  return in->PopValue();
}

Ref FindSendImplementor(const RefVar& receiver, const RefVar& msg, ESendLookup lookup) {
  return lookup == ESendLookup::kInheritance ? FindImplementor(receiver, msg)
                                             : FindProtoImplementor(receiver, msg);
}

Ref MessageWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args, ESendLookup lookup,
                        bool ifDefined, long* sent) {
  CheckMessage(msg);
  RefVar implementor(FindSendImplementor(receiver, msg, lookup));
  // Without `ifDefined` a NIL implementor goes on to `DoSend`, which raises the undefined method
  // error.
  if (ISNIL(implementor.Get()) && ifDefined) {
    if (sent != nullptr) *sent = 0;
    return NILREF;
  }
  // Set before the call, so it also reads 1 when the arguments are rejected or the method throws.
  // It lets a caller tell a method that answered NIL from one that was not found.
  if (sent != nullptr) *sent = 1;
  long n = PushArgArray(args);
  return DoSend(receiver, implementor, msg, n);
}

}  // namespace

// A block that cannot be entered leaves no state behind; one that ran and failed has been unwound
// by `Run`.
Ref InterpretBlock(const RefVar& codeBlock, const RefVar& context) {
  TInterpreter* in = gInterpreter;
  long remembered = in->ControlPosition();
  {
    // This handler covers only the entry into the block. It is closed before `Run`, which sets up
    // handlers of its own.
    TExceptionHandler handler;
    if (handler.Run([&] { in->TopLevelCall(codeBlock, context); })) {
      RestoreControl(in, remembered);
      handler.PassOn();
    }
  }
  in->Run();
  return in->PopValue();
}

long PushArgArray(const RefVar& args) {
  if (ISNIL(args.Get())) return 0;
  if (!IsArray(args)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, args);
  long count = Length(args);
  TInterpreter* in = gInterpreter;
  // Room for the whole array is checked before the first push, so a failure leaves no partial
  // arguments: 3 free places and 5 elements throw with nothing pushed.
  if (in->values.limit - in->values.top < count) Throw(exOutOfStack, nullptr, nullptr);
  for (long k = 0; k < count; ++k)
    in->PushValue(Slots(args)[k]);
  return count;
}

Ref DoCall(const RefVar& f, long n) {
  CheckFunction(f);
  if (gInterpreter->traceLevel > 0) TraceApply(f, n);
  return RunCall(f, n, false, gNoRef, gNoRef);
}

Ref DoBlock(const RefVar& f, const RefVar& args) {
  CheckFunction(f);
  long n = PushArgArray(args);
  if (gInterpreter->traceLevel > 0) TraceApply(f, n);
  return RunCall(f, n, false, gNoRef, gNoRef);
}

Ref DoSend(const RefVar& receiver, const RefVar& implementor, const RefVar& msg, long n) {
  // Tracing comes before the NIL check, so a send that fails for want of a method is traced too.
  if (gInterpreter->traceLevel > 0) {
    const char* name = IsSymbol(msg.Get()) ? SymbolName(msg) : "---";
    TraceMethod(receiver, msg, name, n, 0);
  }
  if (ISNIL(implementor.Get())) ThrowExInterpreterWithSymbol(kInterpErrUndefinedMethod, msg);
  // The method is read from the implementor, while the receiver is passed on unchanged: a method
  // found in a prototype still runs with the original frame as its receiver.
  RefVar method(GetFrameSlotRef(implementor, msg));
  return RunCall(method, n, true, receiver, implementor);
}

// No lookup takes place: f need not be in any slot of the receiver, and the trace shows "---" for
// want of a message name.
Ref DoScript(const RefVar& receiver, const RefVar& f, const RefVar& args) {
  CheckFunction(f);
  long n = PushArgArray(args);
  if (gInterpreter->traceLevel > 0) TraceMethod(receiver, f, "---", n, 0);
  return RunCall(f, n, true, receiver, receiver);
}

Ref DoMessage(const RefVar& receiver, const RefVar& msg, const RefVar& args) {
  return MessageWithArgArray(receiver, msg, args, ESendLookup::kInheritance, false, nullptr);
}

Ref DoMessageIfDefined(const RefVar& receiver, const RefVar& msg, const RefVar& args, long* sent) {
  return MessageWithArgArray(receiver, msg, args, ESendLookup::kInheritance, true, sent);
}

Ref DoProtoMessage(const RefVar& receiver, const RefVar& msg, const RefVar& args) {
  return MessageWithArgArray(receiver, msg, args, ESendLookup::kProto, false, nullptr);
}

Ref DoProtoMessageIfDefined(const RefVar& receiver, const RefVar& msg, const RefVar& args, long* sent) {
  return MessageWithArgArray(receiver, msg, args, ESendLookup::kProto, true, sent);
}

Ref GetGFunctionFrame() {
  return gFunctionFrame;
}

Ref VSGetGlobalFn(const RefVar& name) {
  Ref function = NILREF;
  // A name that is not a symbol skips the lookup and ends in the same undefined function error as
  // an unknown one.
  if (IsSymbol(name.Get())) function = GlobalFunctionLookup(name);
  if (ISNIL(function)) ThrowExInterpreterWithSymbol(kInterpErrUndefinedFunction, name);
  return function;
}

Ref VSCallArguments(const RefVar& f, std::initializer_list<const RefVar*> args) {
  CheckFunction(f);
  PushArguments(args);
  long n = static_cast<long>(args.size());
  if (gInterpreter->traceLevel > 0) TraceApply(f, n);
  return RunCall(f, n, false, gNoRef, gNoRef);
}

Ref VSCallWithArgArray(const RefVar& f, const RefVar& args) {
  return DoBlock(f, args);
}

Ref VSSendArguments(const RefVar& receiver, const RefVar& msg, ESendLookup lookup, bool ifDefined,
                    std::initializer_list<const RefVar*> args) {
  CheckMessage(msg);
  RefVar implementor(FindSendImplementor(receiver, msg, lookup));
  // Decided before the arguments are pushed, so both the NIL answer and the error leave the value
  // stack as it was.
  if (ISNIL(implementor.Get())) {
    if (ifDefined) return NILREF;
    ThrowExInterpreterWithSymbol(kInterpErrUndefinedMethod, msg);
  }
  PushArguments(args);
  return DoSend(receiver, implementor, msg, static_cast<long>(args.size()));
}

Ref VSSendWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args) {
  return MessageWithArgArray(receiver, msg, args, ESendLookup::kInheritance, false, nullptr);
}

Ref VSSendIfDefinedWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args) {
  return MessageWithArgArray(receiver, msg, args, ESendLookup::kInheritance, true, nullptr);
}

Ref VSSendProtoWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args) {
  return MessageWithArgArray(receiver, msg, args, ESendLookup::kProto, false, nullptr);
}

Ref VSSendProtoIfDefinedWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args) {
  return MessageWithArgArray(receiver, msg, args, ESendLookup::kProto, true, nullptr);
}

Ref VSCallGlobalFnArguments(const RefVar& name, std::initializer_list<const RefVar*> args) {
  // The name is resolved before the arguments are pushed; `VSCallArguments` then checks that the
  // value found really is a function.
  RefVar function(VSGetGlobalFn(name));
  return VSCallArguments(function, args);
}

Ref VSCallGlobalFnWithArgArray(const RefVar& name, const RefVar& args) {
  RefVar function(VSGetGlobalFn(name));
  return VSCallWithArgArray(function, args);
}
