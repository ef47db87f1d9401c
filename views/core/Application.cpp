// The application responder: command dispatch, the application's own commands, the undo groups, the
// delayed and deferred actions, idle time, error reports and the application area. Nothing here
// catches an exception of a handler except `Undo`, which empties the group it was undoing first.
#include "views/core/Application.h"

#include <cstring>

#include "interpreter/ArrayNatives.h"
#include "interpreter/Functions.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"

// Commands come in through DispatchCommand, which hands them to the application's own DoCommand or
// to a view and gives back the result left in the command. Undo sends the commands of the current
// group down the same path and judges by those results whether anything was undone. Idle only
// marks that the next posted undo command opens a new group. Delayed actions wait in one flat
// array, which RunNextDelayedAction works off one action at a time. Constructor has to run before
// undo commands are posted, since it makes the arrays that hold them.
TApplication* gApplication = nullptr;
void (*gArmDelayedActionIdleProc)() = nullptr;

namespace {

constexpr long kDelayedActionSize = 4;  // receiver, function, arguments, due time
constexpr long kTimeBinarySize = 16;
constexpr uint64_t kApplicationFlagBit = 0x80000000;

// The user configuration's `undoRedo`: NIL when there is no configuration to ask.
bool UndoRedoOn() {
  RefVar name(Intern("GetUserConfig"));
  if (ISNIL(GlobalFunctionLookup(name.Get()))) return false;
  RefVar key(Intern("undoRedo"));
  return NOTNIL(VSCallGlobalFn(name, key));
}

// A due time kept in a binary of class `Time`: the `TTime` in host order.
Ref MakeTimeBinary(const TTime& time) {
  static_assert(sizeof(TTime) <= kTimeBinarySize);
  RefVar binary(AllocateBinary(RefVar(Intern("Time")), kTimeBinarySize));
  std::memcpy(BinaryData(binary.Get()), &time, sizeof(TTime));
  return binary.Get();
}

// The class of the binary is not checked, only its length. On false `time` is left as it was; the
// NIL due time of a deferred action ends here too.
bool ReadTimeBinary(Ref value, TTime* time) {
  if (!IsBinary(value) || Length(value) < static_cast<long>(sizeof(TTime))) return false;
  std::memcpy(time, BinaryData(value), sizeof(TTime));
  return true;
}

bool IsZeroTime(const TTime& time) {
  return time.fHigh == 0 && time.fLow == 0;
}

}  // namespace

TApplication::TApplication() = default;

TApplication::~TApplication() {
  // Another handler may have been installed since, and that one has to stay.
  if (gErrorNotify == ViewErrorNotify) gErrorNotify = nullptr;
}

void TApplication::Constructor() {
  gErrorNotify = ViewErrorNotify;
  InitToolbox();
  undoStack = MakeArray(0);
  previousUndoStack = MakeArray(0);
  newUndoGroup = false;
  redoNext = false;
  // One unit and not zero, because UpdateNextIdleTime reads zero as no time set and would replace
  // it with whatever time comes first.
  nextIdleTime = TTime(1, kClockUnits);
}

void TApplication::Idle() {
  // Everything posted between two calls falls into one group. The group is changed only at the
  // next post, so idling without new commands leaves the history alone.
  newUndoGroup = true;
}

long TApplication::DispatchCommand(const RefVar& command) {
  TResponder* responder = CommandReceiver(command);
  if (responder == nullptr) {
    ErrorNotify(kErrNoResponder, kErrorNotifyLevel);
    return CommandResult(command);
  }
  if (responder == this) {
    DoCommand(command);
  } else {
    // A handler may close the view meanwhile: it stays allocated until the command is through.
    auto* view = static_cast<TView*>(responder);
    TViewOperation operation(view);
    view->DoCommand(command);
  }
  return CommandResult(command);
}

bool TApplication::DoCommand(const RefVar& command) {
  switch (CommandID(command)) {
    case kCmdUndo:
      Undo();
      break;
    case kCmdRunAction: {
      RefVar action(CommandFrameParameter(command));
      // The result is set before the action runs, since Undo takes 0 as success. Only a target
      // without a view replaces it below.
      CommandSetResult(command, 0);
      if (!IsArray(action) || Length(action) < 3) break;
      RefVar first(GetArraySlotRef(action.Get(), 0));
      RefVar args(GetArraySlotRef(action.Get(), 1));
      RefVar target(GetArraySlotRef(action.Get(), 2));
      RefVar cls(ClassOf(action));
      // In an array of class `undo` the first element is either a function, called with the
      // arguments alone, or a message sent straight to the target, which needs no view. For other
      // arrays the target has to lead to a view.
      if (IsSymbol(cls) && EQRef(cls.Get(), Intern("undo"))) {
        if (IsFunction(first))
          DoBlock(first, args);
        else
          DoMessage(target, first, args);
      } else if (TView* view = GetView(target, RefVar())) {
        view->RunScript(first, args, true);
      } else {
        CommandSetResult(command, kErrNoResponder);
      }
      break;
    }
    case kCmdApplicationFlag:
      applicationFlags |= kApplicationFlagBit;
      break;
    default:
      break;
  }
  return true;
}

void TApplication::PostUndoCommand(const RefVar& command) {
  if (newUndoGroup) {
    newUndoGroup = false;
    if (!UndoRedoOn()) previousUndoStack = undoStack.Get();
    // A new array is made instead of emptying the old one, which `previousUndoStack` may now hold.
    // With `undoRedo` off, posting A and B, idling and posting C leaves A, B as the previous group
    // and C as the current one.
    undoStack = MakeArray(0);
    redoNext = false;
  }
  MarkUndoCommand(command);
  AddArraySlot(undoStack, command);
}

void TApplication::PostUndoCommand(unsigned long id, TResponder* responder, long parameter) {
  RefVar command(MakeCommand(id, responder != nullptr ? responder : this, parameter));
  PostUndoCommand(command);
}

// With `undoRedo` off the previous group moves up afterwards: from A, B and then C, the first call
// undoes C and the second undoes B, then A. With it on, the commands that handlers post meanwhile
// stay in `undoStack`, and the next call runs them as the redo.
void TApplication::Undo() {
  RefVar group(undoStack.Get());
  RefVar previous(previousUndoStack.Get());
  bool undoRedo = UndoRedoOn();
  if (!undoRedo) previousUndoStack = MakeArray(0);
  // The field gets a fresh array before anything is dispatched, so that commands posted by the
  // handlers do not land in the group being emptied.
  undoStack = MakeArray(0);
  // This is read before the loop because a handler that posts a command can make PostUndoCommand
  // clear `redoNext`.
  bool wasRedo = redoNext;
  bool succeeded = false;
  TExceptionHandler handler;
  if (handler.Run([&] {
        while (Length(group) > 0) {
          RefVar command(ArrayPop(group));
          if (DispatchCommand(command) == 0) succeeded = true;
        }
      })) {
    SetLength(group, 0);
    handler.PassOn();
  }
  SetLength(group, 0);
  if (!undoRedo) undoStack = previous.Get();
  redoNext = !wasRedo;
  if (!succeeded) ErrorNotify(kErrNoResponder, kErrorNotifyLevel);
}

void TApplication::ClearUndo() {
  // New arrays leave the old ones untouched, so a group that Undo is working through is not cut
  // short when a handler calls this.
  undoStack = MakeArray(0);
  previousUndoStack = MakeArray(0);
  redoNext = false;
}

Ref TApplication::GetUndoState() {
  if (UndoRedoOn() && redoNext) return Intern("undoRedo");
  return Intern("undo");
}

Ref TApplication::GetUndoStack(long which) {
  // The caller gets the array itself and not a copy, so changing it changes the history.
  return which == 0 ? undoStack.Get() : previousUndoStack.Get();
}

void TApplication::AddDelayedAction(const RefVar& receiver, const RefVar& function, const RefVar& args,
                                    const RefVar& delay) {
  long start;
  if (ISNIL(delayedActions)) {
    delayedActions = MakeArray(kDelayedActionSize);
    start = 0;
  } else {
    start = Length(delayedActions);
    // Each action takes four slots in a row: the second one added begins at 4 and fills 4 to 7.
    SetLength(delayedActions, start + kDelayedActionSize);
  }
  SetArraySlotRef(delayedActions, start, receiver);
  SetArraySlotRef(delayedActions, start + 1, function);
  SetArraySlotRef(delayedActions, start + 2, args);
  RefVar due;
  // A delay that is not an integer leaves the due time NIL, and such an action is ready at the
  // next run. A delay of 0 is due now, but it waits until the clock has moved on, because the test
  // there is `due < now`.
  if (ISINT(delay.Get())) {
    long milliseconds = static_cast<long>(RINT(delay.Get()));
    TTime when = GetGlobalTime() + TTime::FromValue(static_cast<int64_t>(milliseconds) * kMilliseconds);
    due = MakeTimeBinary(when);
  }
  SetArraySlotRef(delayedActions, start + 3, due);
  if (gArmDelayedActionIdleProc != nullptr) gArmDelayedActionIdleProc();
}

// The first ready action in the array runs, not the one due earliest: if X is due at 500 and Y at
// 200 and both times are past, X goes first when it was added first. The answer is 1 when an
// action was run, 0 when none was ready.
long TApplication::RunNextDelayedAction() {
  if (ISNIL(delayedActions) || Length(delayedActions) == 0) return 0;
  TTime now = GetGlobalTime();
  long count = Length(delayedActions);
  long found = -1;
  for (long k = 0; k + kDelayedActionSize <= count; k += kDelayedActionSize) {
    Ref dueValue = GetArraySlotRef(delayedActions.Get(), k + 3);
    TTime due;
    if (ISNIL(dueValue) || (ReadTimeBinary(dueValue, &due) && due < now)) {
      found = k;
      break;
    }
  }
  if (found < 0) return 0;
  RefVar receiver(GetArraySlotRef(delayedActions.Get(), found));
  RefVar function(GetArraySlotRef(delayedActions.Get(), found + 1));
  RefVar args(GetArraySlotRef(delayedActions.Get(), found + 2));
  // The action is taken out before it runs, so it cannot run a second time if it fails or calls
  // back in here. Its parts were copied first, as the later slots move down.
  ArrayRemoveCount(delayedActions, found, kDelayedActionSize);
  if (Length(delayedActions) == 0) delayedActions = NILREF;
  if (ISNIL(receiver))
    DoBlock(function, args);
  else if (IsSymbol(function))
    DoMessage(receiver, function, args);
  else
    DoScript(receiver, function, args);
  return 1;
}

// A zero `start` stands for no time, so the first due time replaces it. Actions with a NIL due
// time are passed over, so getting `start` back does not mean that the list is empty.
TTime TApplication::NextDelayedActionTime(TTime start) {
  if (!gVeltIsAliveAndWell || ISNIL(delayedActions) || Length(delayedActions) < kDelayedActionSize)
    return start;
  TTime result = start;
  long count = Length(delayedActions);
  for (long k = 0; k + kDelayedActionSize <= count; k += kDelayedActionSize) {
    TTime due;
    if (!ReadTimeBinary(GetArraySlotRef(delayedActions.Get(), k + 3), &due)) continue;
    if (IsZeroTime(result) || due < result) result = due;
  }
  return result;
}

void TApplication::UpdateNextIdleTime(TTime t) {
  if (IsZeroTime(t)) return;
  // The time only ever moves earlier: with 500 kept, 300 replaces it and 700 is ignored.
  if (IsZeroTime(nextIdleTime) || t < nextIdleTime) nextIdleTime = t;
}

void ViewErrorNotify(long error, long level) {
  // Before there is a root view the error is dropped without a word.
  if (gRootView == nullptr) return;
  RefVar args(MakeArray(3));
  // The script gets the level first and the error second, the reverse of this function's
  // parameters.
  SetArraySlotRef(args, 0, RefVar(MAKEINT(level)));
  SetArraySlotRef(args, 1, RefVar(MAKEINT(error)));
  RefVar context(gRootView->context.Get());
  RefVar message(Intern("Notify"));
  DoMessageIfDefined(context, message, args, nullptr);
}

void GetAppAreaBounds(Rect* bounds) {
  RefVar vars(gVarFrame);
  RefVar params(GetVariable(vars, RefVar(Intern("displayParams")), nullptr, false));
  auto read = [&](const char* name) {
    Ref value = GetVariable(params, RefVar(Intern(name)), nullptr, false);
    if (!ISINT(value)) _RINTError(value);
    return static_cast<long>(RINT(value));
  };
  // All four values are read before `bounds` is written, so a value that is not an integer fails
  // with the rectangle unchanged. Left 0, top 10, width 320 and height 460 give right 320 and
  // bottom 470.
  long left = read("appAreaGlobalLeft");
  long top = read("appAreaGlobalTop");
  long width = read("appAreaWidth");
  long height = read("appAreaHeight");
  bounds->left = static_cast<int16_t>(left);
  bounds->top = static_cast<int16_t>(top);
  bounds->right = static_cast<int16_t>(left + width);
  bounds->bottom = static_cast<int16_t>(top + height);
}

Ref FAddUndoAction(const RefVar& receiver, const RefVar& selector, const RefVar& args) {
  if (gApplication == nullptr) return NILREF;
  RefVar command(MakeRunScriptCommand(receiver, selector, args));
  // The command goes through the normal posting, so it can be the one that opens a new undo group.
  gApplication->PostUndoCommand(command);
  return NILREF;
}
