// Script exception handlers. Every exception, thrown by script code or by host code under it, is a
// host exception that unwinds the C++ stack to the handler block of the `Run` that is running; there
// the interpreter's own stacks are unwound to the activation whose handler record names a prefix of
// the exception, and the loops resume at the handler. When no record takes it, `Run` restores the
// stacks to where it began and passes the exception on.
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptExceptions.h"
#include "interpreter/Trace.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"

DeveloperNotified* gDeveloperNotified = nullptr;

namespace {

bool AlreadyNotified(const char* name) {
  for (DeveloperNotified* entry = gDeveloperNotified; entry != nullptr; entry = entry->next) {
    if (entry->name == name) return true;
  }
  return false;
}

// The global variable's value, NIL when it is not defined.
Ref GlobalVariable(const char* name) {
  if (ISNIL(gVarFrame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(gVarFrame, tag);
}

// Announces the exception and enters the break loop when the developer asked for it, once per
// exception however many runs it passes: afterwards its name is a copy that the list knows.
void NotifyDeveloper(Exception* e) {
  if (AlreadyNotified(e->name)) return;
  if (ISNIL(GlobalVariable("breakOnThrows"))) return;
  // The name is copied before the break loop runs: a name that `Throw` raised lies in a buffer that
  // the next `Throw` overwrites, and one inside the break loop must not change the name being matched.
  // The exception is counted as announced only once the break loop has returned.
  size_t length = std::strlen(e->name);
  char* copy = reinterpret_cast<char*>(NewPtr(static_cast<Size>(length + 1)));
  auto* entry = reinterpret_cast<DeveloperNotified*>(NewPtr(sizeof(DeveloperNotified)));
  auto release = [&] {
    if (copy != nullptr) DisposPtr(reinterpret_cast<Ptr>(copy));
    if (entry != nullptr) DisposPtr(reinterpret_cast<Ptr>(entry));
  };
  if (copy == nullptr || entry == nullptr) {
    release();
    OutOfMemory();
  }
  std::memcpy(copy, e->name, length + 1);
  {
    TExceptionHandler handler;
    if (handler.Run([&] {
          if (gREPout != nullptr) gREPout->ExceptionNotify(e);
          RefVar name(Intern("BreakLoop"));
          RefVar breakLoop(NOTNIL(gFunctionFrame) ? GetFrameSlotRef(gFunctionFrame, name) : NILREF);
          VSCall(breakLoop);
        }) != nullptr) {
      release();
      handler.PassOn();
    }
  }
  e->name = copy;
  entry->name = copy;
  entry->next = gDeveloperNotified;
  gDeveloperNotified = entry;
}

// The pc of the first pair of a record that names a prefix of the exception, or -1.
long MatchingHandler(Ref record, const char* name) {
  Ref pairs = Slots(record)[kHandlerPairsSlot];
  if (!IsArray(pairs)) return -1;
  long count = Length(pairs) / 2;
  for (long k = 0; k < count; ++k) {
    const Ref* pair = Slots(pairs) + 2 * k;
    if (!IsSymbol(pair[0]) || !ISINT(pair[1])) continue;
    if (Subexception(name, SymbolName(pair[0]))) return static_cast<long>(RINT(pair[1]));
  }
  return -1;
}

long RecordInteger(Ref record, long slot) {
  Ref value = Slots(record)[slot];
  return ISINT(value) ? static_cast<long>(RINT(value)) : -1;
}

// The stacks as `Run` found them, captured on its own stack and released however it ends.
class TStackStateBlock {
 public:
  TStackStateBlock() { CaptureStackState(&fState); }
  ~TStackStateBlock() { ReleaseStackState(&fState); }
  TStackStateBlock(const TStackStateBlock&) = delete;
  TStackStateBlock& operator=(const TStackStateBlock&) = delete;
  StackState& operator*() { return fState; }

 private:
  StackState fState{};
};

}  // namespace

void NewHandlers(TInterpreter* in, long count) {
  RefVar arrayClass(gSymArray);
  RefVar record(AllocateArray(arrayClass, kHandlerRecordSlots));
  RefVar pairs(AllocateArray(arrayClass, 2 * count));
  Ref* pairSlots = Slots(pairs);
  const Ref* values = in->values.top - 2 * count;
  for (long k = 0; k < 2 * count; ++k)
    pairSlots[k] = values[k];
  in->values.top -= 2 * count;
  Ref* slots = Slots(record);
  slots[kHandlerNextSlot] = in->handlers->ref;
  slots[kHandlerValuePositionSlot] = MAKEINT(in->ValuePosition());
  slots[kHandlerControlPositionSlot] = MAKEINT(in->ControlPosition());
  slots[kHandlerFunctionSlot] = in->state[kStateFunction].Get();
  slots[kHandlerReceiverSlot] = in->state[kStateReceiver].Get();
  slots[kHandlerImplementorSlot] = in->state[kStateImplementor].Get();
  slots[kHandlerPairsSlot] = pairs.Get();
  slots[kHandlerExceptionSlot] = NILREF;
  slots[kHandlerContextSlot] = in->state[kStateContext].Get();
  in->handlers->ref = record;
  in->handlersControlPosition = in->ControlPosition();
}

void ForgetDeveloperNotified(char* name) {
  for (DeveloperNotified** link = &gDeveloperNotified; *link != nullptr; link = &(*link)->next) {
    DeveloperNotified* entry = *link;
    if (entry->name != name) continue;
    *link = entry->next;
    DisposPtr(reinterpret_cast<Ptr>(entry->name));
    DisposPtr(reinterpret_cast<Ptr>(entry));
    return;
  }
}

void TInterpreter::Run() {
  TraceSetOptions();
  TStackStateBlock entry;
  long stopPosition = ControlPosition();
  while (ControlPosition() >= stopPosition) {
    TExceptionHandler handler;
    bool deeper = false;
    Exception* e = handler.Run([&] {
      IncrementCurrentStackPos();
      deeper = true;
      AlternatingLoops(stopPosition);
      DecrementCurrentStackPos();
      deeper = false;
    });
    if (e == nullptr) continue;
    // The stack position goes back down whatever the exception, so that it stays balanced.
    if (deeper) DecrementCurrentStackPos();
    if (!Subexception(e->name, exRootException)) handler.PassOn();
    ClearRefHandles();
    if (!HandleException(e, stopPosition, *entry)) handler.PassOn();
  }
}

bool TInterpreter::HandleException(Exception* e, long stopPosition, StackState& entry) {
  // An exception of the announcement itself (an undefined `BreakLoop`) takes the place of the one
  // being handled; the stacks are restored first, as for an exception that no handler takes.
  {
    TExceptionHandler handler;
    if (handler.Run([&] { NotifyDeveloper(e); }) != nullptr) {
      ResetStack(entry);
      if (ControlPosition() >= stopPosition) LeaveState();
      if (handlersControlPosition >= control.Count() && NOTNIL(handlers->ref)) PopHandlers();
      handler.PassOn();
    }
  }

  for (Ref record = handlers->ref; NOTNIL(record); record = Slots(record)[kHandlerNextSlot]) {
    long recordPosition = RecordInteger(record, kHandlerControlPositionSlot);
    if (recordPosition < stopPosition) break;
    if (NOTNIL(Slots(record)[kHandlerExceptionSlot])) continue;
    long handlerPC = MatchingHandler(record, e->name);
    if (handlerPC < 0) continue;

    RefVar taken(record);
    values.Reset(RecordInteger(record, kHandlerValuePositionSlot));
    if (FramesProfilingActive()) {
      while (ControlPosition() > recordPosition) {
        RefVar callee(state[kStateFunction].Get());
        state = control.PrevState();
        ProfileHook(callee, kProfileUnwind);
      }
    }
    control.Reset(recordPosition);
    SetCurrentState();
    const Ref* slots = Slots(taken);
    state[kStateFunction] = slots[kHandlerFunctionSlot];
    state[kStateReceiver] = slots[kHandlerReceiverSlot];
    state[kStateImplementor] = slots[kHandlerImplementorSlot];
    state[kStateContext] = slots[kHandlerContextSlot];
    pc = handlerPC;
    SetFlags();
    Ref exceptionFrame = TranslateException(e);
    Slots(taken)[kHandlerExceptionSlot] = exceptionFrame;
    handlers->ref = taken;
    return true;
  }

  long entryPosition = entry.controlPosition;
  bool profiling = FramesProfilingActive();
  if (profiling) {
    while (ControlPosition() >= entryPosition && control.StateCount() > 1) {
      RefVar callee(state[kStateFunction].Get());
      state = control.PrevState();
      ProfileHook(callee, kProfileUnwind);
    }
  }
  ResetStack(entry);
  if (!profiling) {
    state = control.PrevState();
  } else {
    SetCurrentState();
  }
  Ref savedPC = state[kStatePC].Get();
  pc = ISINT(savedPC) ? static_cast<long>(RINT(savedPC)) : -1;
  if (handlersControlPosition >= control.Count() && NOTNIL(handlers->ref)) PopHandlers();
  if (NOTNIL(state[kStateFunction].Get()) && pc != -1) SetFlags();
  return false;
}

Ref TInterpreter::TranslateException(Exception* e) {
  RefVar frame(AllocateFrame());
  RefVar tag(Intern("name"));
  RefVar value(Intern(e->name));
  SetFrameSlot(frame, tag, value);
  // A "type.ref" exception always carries a `RefStruct`, even when its name is also under "evt.ex.msg"
  // (as `Throw` raises one), and its data must never be read as text.
  EExceptionData kind = ExceptionDataKind(e->name);
  if (kind == EExceptionData::kRefStruct) {
    tag = Intern("data");
    auto* data = static_cast<RefStruct*>(e->data);
    value = data != nullptr ? data->Get() : NILREF;
  } else if (kind == EExceptionData::kMessage) {
    tag = Intern("message");
    value = MakeString(ExceptionMessage(e));
  } else {
    tag = Intern("error");
    value = MAKEINT(static_cast<int32_t>(reinterpret_cast<intptr_t>(e->data)));
  }
  SetFrameSlot(frame, tag, value);
  return frame;
}

Ref TInterpreter::ExceptionBeingHandled() {
  for (Ref record = handlers->ref; NOTNIL(record); record = Slots(record)[kHandlerNextSlot]) {
    Ref exception = Slots(record)[kHandlerExceptionSlot];
    if (NOTNIL(exception)) return exception;
  }
  return NILREF;
}
