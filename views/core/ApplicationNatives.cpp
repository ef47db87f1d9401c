// The application's script functions: posting commands, delayed and deferred actions, undo actions and
// the undo state, and the global functions `Undo` and `RunDelayedActions`. They are registered in every
// run, but the application exists only once the views start: until then each does nothing and answers
// NIL.
#include <cstdint>
#include <cstring>

#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/PenInput.h"

namespace {

// The command id of a string: its first eight bytes of character data as one host-order number. A
// shorter string's bytes are padded with zeros, never read past their end.
unsigned long StringCommandID(const RefVar& text) {
  uint8_t bytes[8] = {};
  long length = Length(text);
  std::memcpy(bytes, BinaryData(text.Get()), static_cast<size_t>(length < 8 ? length : 8));
  // The copy avoids reading through a misaligned pointer. MakeCommand later keeps only the low 30
  // bits, so on a little-endian host two strings with equal first four bytes name the same
  // command.
  uint64_t id;
  std::memcpy(&id, bytes, sizeof id);
  return static_cast<unsigned long>(id);
}

// Delivers a recognition unit to the view found from self, with the unit's address as the
// command's parameter. A non-integer id raises an error first, then a missing view throws; an
// unusable unit merely answers NIL.
Ref FHandleUnit(const RefVar& self, const RefVar& id, const RefVar& unit) {
  if (gApplication == nullptr) return NILREF;
  if (!ISINT(id.Get())) _RINTError(id.Get());
  TResponder* view = FailGetResponder(self, RefVar());
  // Only a live unit of the recognition framework is delivered; any other integer names nothing.
  if (!ISINT(unit.Get())) return NILREF;
  // This only turns the number into a pointer value. LiveUnit must find it among the live units
  // before it goes into a command.
  void* address = RefToAddress(unit.Get());
  if (LiveUnit(address) == nullptr) return NILREF;
  RefVar command(
      MakeCommand(static_cast<unsigned long>(RINT(id.Get())), view, reinterpret_cast<long>(address)));
  long result = gApplication->DispatchCommand(command);
  // The dispatch results 0 and 2 both answer NIL; every other value answers TRUE.
  return result != 0 && result != 2 ? TRUEREF : NILREF;
}

// Finds the responder from self and dispatches a command without a parameter, dropping the result.
// An id that is neither an integer nor a string is not dispatched and answers TRUE, while an id of
// 0 answers NIL.
Ref FPostCommand(const RefVar& self, const RefVar& responderSpec, const RefVar& id) {
  if (gApplication == nullptr) return NILREF;
  TResponder* responder = FailGetResponder(self, responderSpec);
  unsigned long commandID;
  if (ISINT(id.Get()))
    commandID = static_cast<unsigned long>(RINT(id.Get()));
  else if (IsString(id))
    commandID = StringCommandID(id);
  else
    return TRUEREF;
  if (commandID == 0) return NILREF;
  RefVar command(MakeCommand(commandID, responder, kNoParameter));
  gApplication->DispatchCommand(command);
  return NILREF;
}

// An integer travels in the command's parameter slot. Anything else goes into frameparameter while
// the parameter slot holds kNoParameter, so that a receiver can tell which to read. Unlike
// FPostCommand, this takes no string as an id.
Ref FPostCommandParam(const RefVar& self, const RefVar& responderSpec, const RefVar& id,
                      const RefVar& parameter) {
  if (gApplication == nullptr) return NILREF;
  TResponder* responder = FailGetResponder(self, responderSpec);
  if (!ISINT(id.Get()) || RINT(id.Get()) == 0) return NILREF;
  auto commandID = static_cast<unsigned long>(RINT(id.Get()));
  RefVar command;
  if (ISINT(parameter.Get())) {
    command = MakeCommand(commandID, responder, static_cast<long>(RINT(parameter.Get())));
  } else {
    command = MakeCommand(commandID, responder, kNoParameter);
    CommandSetFrameParameter(command, parameter);
  }
  gApplication->DispatchCommand(command);
  return NILREF;
}

Ref FPostAndDo(const RefVar&, const RefVar& command) {
  if (gApplication == nullptr) return NILREF;
  gApplication->DispatchCommand(command);
  return NILREF;
}

// Self becomes the receiver of the action. FAddDelayedCall passes NIL in that place, and
// FAddDelayedSend passes the given receiver, with the message where the others have the function.
Ref FAddDelayedActionNative(const RefVar& self, const RefVar& function, const RefVar& args,
                            const RefVar& delay) {
  if (gApplication != nullptr) gApplication->AddDelayedAction(self, function, args, delay);
  return NILREF;
}

Ref FAddDelayedCall(const RefVar&, const RefVar& function, const RefVar& args, const RefVar& delay) {
  if (gApplication != nullptr) gApplication->AddDelayedAction(RefVar(), function, args, delay);
  return NILREF;
}

Ref FAddDelayedSend(const RefVar&, const RefVar& receiver, const RefVar& message, const RefVar& args,
                    const RefVar& delay) {
  if (gApplication != nullptr) gApplication->AddDelayedAction(receiver, message, args, delay);
  return NILREF;
}

// A deferred action is a delayed one whose delay is NIL.
Ref FAddDeferredAction(const RefVar& self, const RefVar& function, const RefVar& args) {
  return FAddDelayedActionNative(self, function, args, RefVar());
}

Ref FAddDeferredCall(const RefVar& self, const RefVar& function, const RefVar& args) {
  return FAddDelayedCall(self, function, args, RefVar());
}

Ref FAddDeferredSend(const RefVar& self, const RefVar& receiver, const RefVar& message, const RefVar& args) {
  return FAddDelayedSend(self, receiver, message, args, RefVar());
}

// The command holds the function, its arguments and a NIL target; FAddUndoSend puts its receiver
// in the target's place.
Ref FAddUndoCall(const RefVar&, const RefVar& function, const RefVar& args) {
  if (gApplication == nullptr) return NILREF;
  RefVar command(MakeUndoCommand(RefVar(), function, args));
  gApplication->PostUndoCommand(command);
  return NILREF;
}

Ref FAddUndoSend(const RefVar&, const RefVar& receiver, const RefVar& message, const RefVar& args) {
  if (gApplication == nullptr) return NILREF;
  RefVar command(MakeUndoCommand(receiver, message, args));
  gApplication->PostUndoCommand(command);
  return NILREF;
}

Ref FClearUndoStacks(const RefVar&) {
  if (gApplication != nullptr) gApplication->ClearUndo();
  return NILREF;
}

Ref FGetUndoState(const RefVar&) {
  if (gApplication == nullptr) return NILREF;
  return gApplication->GetUndoState();
}

Ref FUndo(const RefVar&) {
  if (gApplication != nullptr) gApplication->Undo();
  return NILREF;
}

// The work is done by the loop's condition, so the body is empty; it goes on until
// RunNextDelayedAction answers 0.
Ref FRunDelayedActions(const RefVar&) {
  if (gApplication != nullptr)
    while (gApplication->RunNextDelayedAction() != 0) {
    }
  return NILREF;
}

// Wraps a native as a function object and stores it in gFunctionFrame under the interned name. The
// natives defined this way take nothing but the receiver.
void DefineGlobalFunction(const char* name, void* function) {
  RefVar native(MakeCFunction(function, 0, nullptr));
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, RefVar(Intern(name)), native);
}

}  // namespace

void RegisterApplicationNatives() {
  // An entry's number leaves out the receiver: FPostCommand takes self, responderSpec and id, and
  // is listed with 2. The table is static because a template argument must refer to an object with
  // static storage.
  static constexpr SNativeRegistration kNatives[] = {
      {"FHandleUnit", FHandleUnit, 2},
      {"FPostCommand__FRC6RefVarN21", FPostCommand, 2},
      {"FPostCommandParam__FRC6RefVarN31", FPostCommandParam, 3},
      {"FPostAndDo__FRC6RefVarT1", FPostAndDo, 1},
      {"FAddDelayedAction__FRC6RefVarN31", FAddDelayedActionNative, 3},
      {"FAddDelayedCall", FAddDelayedCall, 3},
      {"FAddDelayedSend", FAddDelayedSend, 4},
      {"FAddDeferredAction__FRC6RefVarN21", FAddDeferredAction, 2},
      {"FAddDeferredCall", FAddDeferredCall, 2},
      {"FAddDeferredSend", FAddDeferredSend, 3},
      {"FAddUndoAction__FRC6RefVarN21", FAddUndoAction, 2},
      {"FAddUndoCall", FAddUndoCall, 2},
      {"FAddUndoSend", FAddUndoSend, 3},
      {"FClearUndoStacks", FClearUndoStacks, 0},
      {"FGetUndoState", FGetUndoState, 0},
  };
  RegisterNativeFunctions<kNatives>();
  DefineGlobalFunction("Undo", reinterpret_cast<void*>(FUndo));
  DefineGlobalFunction("RunDelayedActions", reinterpret_cast<void*>(FRunDelayedActions));
}
