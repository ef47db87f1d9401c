// Making and destroying interpreters, the register load, and the captured stack states.
#include "interpreter/Interpreter.h"

#include <climits>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "interpreter/Functions.h"
#include "interpreter/ObjectAccess.h"
#include "kernel/AppWorld.h"
#include "objects/InterpreterHooks.h"
#include "objects/Objects.h"

// An interpreter is built in three stages: six host handles, a link at the head of the global
// list, then a bottom activation state for the registers to point at. Entering or resuming a
// function loads its instructions and literals from the current state through `SetFlags`, which
// finishes by choosing the loop. The stack-state functions work on `gInterpreter` alone: a capture
// records both depths, the handler chain and the trace indent, a reset puts them back any number
// of times, and the capture must still be released afterwards.
TInterpreter* gInterpreter = nullptr;
TInterpreter* gInterpreterList = nullptr;
bool gAccurateStackTrace = false;
Ref gFramesBreakPoints = NILREF;
bool gFramesBreakPointsEnabled = false;

namespace {

RefHandle* NewHostHandle() {
  return AllocateRefHandle(NILREF, kHostHandleOwner);
}

// A world's tasks share the global interpreter: a task that waited takes the world back once the
// activations pushed above its own since it started waiting have returned.
long InterpreterResumeMark() {
  // Without an interpreter the mark is LONG_MAX, which any later count satisfies. Otherwise, a
  // mark of 3 holds the task back at 4 states and lets it go on at 3 or fewer.
  return gInterpreter != nullptr ? gInterpreter->control.StateCount() : LONG_MAX;
}

bool InterpreterResumeClear(long mark) {
  return gInterpreter == nullptr || gInterpreter->control.StateCount() <= mark;
}

const SForkResumeCheck kInterpreterResumeCheck{InterpreterResumeMark, InterpreterResumeClear};

// The constant exists for its initializer, which installs the check during static initialization.
const bool kResumeCheckInstalled = [] {
  gForkResumeCheck = &kInterpreterResumeCheck;
  return true;
}();

}  // namespace

TInterpreter::TInterpreter() {
  RefHandle** fields[] = {&handlers,        &literals,        &instructions,
                          &traceSlotFilter, &traceNameFilter, &traceContextFilter};
  TExceptionHandler handler;
  // A constructor that throws gets no destructor call, so the handles already made are released
  // here. The rest are still null, and the list has not been touched yet.
  if (handler.Run([&] {
        for (RefHandle** field : fields)
          *field = NewHostHandle();
      })) {
    DisposeHandles();
    handler.PassOn();
  }
  next = gInterpreterList;
  gInterpreterList = this;
  RefVar* bottom = control.NewState();
  bottom[kStatePC] = MAKEINT(0);
  state = bottom;
  SetFastLoopFlag();
}

TInterpreter::~TInterpreter() {
  // Walking the addresses of the links lets the head and a later entry be removed by the same
  // assignment.
  for (TInterpreter** link = &gInterpreterList; *link != nullptr; link = &(*link)->next) {
    if (*link == this) {
      *link = next;
      break;
    }
  }
  if (gInterpreter == this) gInterpreter = nullptr;
  DisposeHandles();
}

void TInterpreter::DisposeHandles() {
  RefHandle** fields[] = {&handlers,        &literals,        &instructions,
                          &traceSlotFilter, &traceNameFilter, &traceContextFilter};
  for (RefHandle** field : fields) {
    if (*field != nullptr) DisposeRefHandle(*field);
    *field = nullptr;
  }
}

void TInterpreter::ThrowStackFull() {
  Throw(exOutOfStack, nullptr, nullptr);
}

// Writes into the top state, so the callee's state must already be pushed.
void TInterpreter::SetSendEnv(const RefVar& receiver, const RefVar& implementor) {
  state[kStateReceiver] = receiver.Get();
  state[kStateImplementor] = implementor.Get();
  isSend = 1;
}

void TInterpreter::SetFlags() {
  Ref function = state[kStateFunction].Get();
  if (!ISREALPTR(function)) return;
  // These are raw pointers into an object that a collection may move, so nothing may allocate
  // while they are in use.
  ObjHeader* functionObject = FastObjectPtr(function);
  if (!functionObject->IsSlotted() || UnsafeArrayLength(functionObject) <= kCodeBlockLiteralsSlot) return;
  const Ref* slots = functionObject->Slots();
  Ref code = slots[kCodeBlockInstructionsSlot];
  instructions->ref = code;
  literals->ref = slots[kCodeBlockLiteralsSlot];
  // Slot 1 of a plain native function is an integer word with no object header, so its flags count
  // as 0 and the code as movable.
  instructionsStable = InstructionsCannotMove(code, ISREALPTR(code) ? FastObjectPtr(code)->Flags() : 0);
  Ref stackBaseWord = state[kStateStackBase].Get();
  localsOnStack = (StackBaseFlags(stackBaseWord) & kStackBaseLocalsOnStack) != 0;
  // When the flag is clear, `stackBase` keeps its earlier value.
  if (localsOnStack) stackBase = StackBaseOf(stackBaseWord);
  // Must come last, since it reads the `instructionsStable` just computed.
  SetFastLoopFlag();
}

void WatchersChanged() {
  for (TInterpreter* interpreter = gInterpreterList; interpreter != nullptr; interpreter = interpreter->next)
    interpreter->SetFastLoopFlag();
}

bool InstructionsCannotMove(Ref code, uint64_t flags) {
  // A read-only object that lives in the object heap is still moved by the collector's compaction:
  // only a locked one, or a read-only one outside the heap (the ROM's), stays where it is.
  return (flags & kObjLocked) != 0 || ((flags & kObjReadOnly) != 0 && !gHeap->ContainsRef(code));
}

TInterpreter* GetGInterpreter() {
  return gInterpreter;
}

long GetCurrentInterpreterID() {
  return gInterpreter->id;
}

// New interpreters are linked at the head, so of two with the same id the later one is found.
TInterpreter* GetTInterpreter(long id) {
  for (TInterpreter* interpreter = gInterpreterList; interpreter != nullptr;
       interpreter = interpreter->next) {
    if (interpreter->id == id) return interpreter;
  }
  return nullptr;
}

void CaptureStackState(StackState* captured) {
  TInterpreter* interpreter = gInterpreter;
  captured->controlPosition = interpreter->ControlPosition();
  captured->valuePosition = interpreter->ValuePosition();
  captured->traceIndent = interpreter->traceIndent;
  // Cleared first so that the field is valid to release if the allocation throws.
  captured->handlers = nullptr;
  captured->handlers = AllocateRefHandle(interpreter->handlers->ref, kHostHandleOwner);
}

void ReleaseStackState(StackState* captured) {
  if (captured->handlers != nullptr) DisposeRefHandle(captured->handlers);
  captured->handlers = nullptr;
}

StackState* GetStackStateBlock() {
  auto* captured = reinterpret_cast<StackState*>(NewPtr(sizeof(StackState)));
  if (captured == nullptr) OutOfMemory();
  TExceptionHandler handler;
  if (handler.Run([&] { CaptureStackState(captured); })) {
    DisposPtr(reinterpret_cast<Ptr>(captured));
    handler.PassOn();
  }
  return captured;
}

void ResetStack(const StackState& captured) {
  TInterpreter* interpreter = gInterpreter;
  interpreter->control.Reset(captured.controlPosition);
  interpreter->values.Reset(captured.valuePosition);
  interpreter->handlers->ref = captured.handlers->ref;
  interpreter->traceIndent = captured.traceIndent;
  // Only the state register is repointed, and only if a state remains; `pc`, `literals` and
  // `instructions` keep their values until they are loaded again.
  if (interpreter->control.StateCount() > 0) interpreter->SetCurrentState();
}

void DisposeStackStateBlock(StackState* captured) {
  if (captured == nullptr) return;
  // The handle goes first, because the block holds the only pointer to it.
  ReleaseStackState(captured);
  DisposPtr(reinterpret_cast<Ptr>(captured));
}
