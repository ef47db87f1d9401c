/*
 * Carries arbitrated units from a winners list to the view that should act on them, and sends
 * expired strokes on as ink. HandleUnit wraps HandleUnitList in an exception handler, HandleOne
 * asks the unit's recognizer for a command, and PostAndDoCommand turns that command into a frame
 * for the application. The steps share gUnitBeingHandled and the click and last-unit flags in
 * gRecognition, so a nested call or an earlier unit can change how the current one ends.
 * InstallUnitHandling connects these functions to the controller and the stroke central hooks, and
 * RemoveUnitHandling clears the hooks.
 */
#include "recognition/framework/UnitHandling.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "interpreter/VariableLookup.h"
#include "objects/ObjectExceptions.h"
#include "objects/REPOutput.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/UnitPublic.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"

// Set by HandleOne and reset to null after each entry, so a handler that runs another winners list
// leaves a value HandleOne can notice.
TUnit* gUnitBeingHandled = nullptr;
// Cleared just before a recognizer's HandleUnit runs. Nonzero afterwards, with no command
// returned, means the unit was dealt with directly and nothing has to be dispatched.
uint8_t gHostUnitTyped = 0;

namespace unit_handling_cpp {
namespace {

constexpr long kTapAfterInkTicks = 30;  // ticks

// The environment is read on the first call only; later changes to the variable have no effect.
bool TraceExceptions() {
  static const bool sOn = std::getenv("VELTOR_TRACE_EXCEPTIONS") != nullptr;
  return sOn;
}

bool ReplayRunning() {
  return gController != nullptr && gController->fArbiter != nullptr &&
         gController->fArbiter->fWordReplay != 0;
}

TUnit* WinnerAt(TArray* winners, unsigned long index) {
  TUnit* unit = nullptr;
  if (const char* entry = winners->GetEntry(index))
    std::memcpy(&unit, entry, sizeof unit);  // a best match begins with its unit
  return unit;
}

// One entry of a winners list; true when the unit was used up.
bool HandleOne(TUnit* unit) {
  gUnitBeingHandled = unit;
  TRecognizer* recognizer =
      gRecognizerList != nullptr ? gRecognizerList->FindRecognizer(unit->fType) : nullptr;
  // Command 0 means that nothing is run, which is also the outcome for a unit type without a
  // recognizer.
  unsigned long command = recognizer != nullptr ? recognizer->Command() : 0;
  gRecognition.SetNextClick(unit->fStartTime);
  if (recognizer != nullptr && recognizer->TestFlags(0x02) && gRecognition.fLastUnit != 0) {
    TStroke* stroke = unit->GetStroke(0);
    // A tap too soon after ink is taken as part of the writing. With the previous stroke up at
    // tick 100, a down time of 129 drops the command, while 130 keeps it.
    if (stroke != nullptr && stroke->fDownTime < stroke->fPreviousUpTime + kTapAfterInkTicks) {
      command = 0;
      if (ClicksOnlyArea(unit)) gRecognition.fClickSwallowed = 1;
    }
  }
  TUnitPublic face(unit);
  unsigned long mask = face.RequiredMask();
  Rect bounds;
  face.Bounds(&bounds);
  // The modal test comes first, so the caret is offered a click only where recognition is allowed.
  // Both branches drop the command and mark the click swallowed, which ends the unit as used up
  // below.
  if (!gRecognition.ModalRecognitionOK(bounds)) {
    command = 0;
    gRecognition.fClickSwallowed = 1;
  } else if (command == 11 && gRootView != nullptr && gRootView->DoCaretClick(&face)) {
    command = 0;
    gRecognition.fClickSwallowed = 1;
  }
  unsigned long k = 0;
  bool handled = false;
  if (command != 0) {
    gHostUnitTyped = 0;
    k = recognizer->HandleUnit(&face);
    handled = gHostUnitTyped != 0 && k == 0;
    if (k != 0) {
      TExceptionHandler handler;
      // A failing command is reported here and counts as not handled, so the exception does not
      // end the loop over the remaining winners.
      if (Exception* exception = handler.Run([&] { handled = PostAndDoCommand(k, &face, mask) != 0; })) {
        SafeExceptionNotify(exception);
        handled = false;
      }
    }
  }
  // Handling may have run a nested winners list, which leaves the global null. The unit is then
  // not touched again.
  if (gUnitBeingHandled != unit) return false;
  bool following = gStrokeCentral.CurrentStroke() != nullptr;
  if (k == 11 && following && ClicksOnlyArea(unit)) gRecognition.fClickSwallowed = 1;
  // Command 11 with no stroke in progress returns true but skips cleanup, invalidation and
  // claiming, so the unit stays as it is.
  bool pending = k == 11 && !following;
  if (!handled && k != 49 && gRecognition.fClickSwallowed == 0) return false;
  // A nonzero k implies a recognizer, because the command stays 0 without one.
  if (k != 0) gRecognition.fLastUnit = recognizer->TestFlags(0x01) ? 1 : 0;
  if (!pending) {
    face.Cleanup();
    face.Invalidate();
    if (gController != nullptr) gController->MarkUnits(unit, kUnitClaimed);
  }
  if (gRecognition.fClickSwallowed != 0) {
    gRecognition.SaveClickView(nullptr);
    if (gController != nullptr) gController->TriggerRecognition();
  }
  return true;
}

// A click arbitrated outside the arbiter: handed to unit handling at once as the one entry of a
// winners list.
void HandOnClick(TUnit* unit) {
  TArray* winners = TArray::Make(sizeof(BestMatch), 0);
  if (winners == nullptr) return;
  if (char* entry = winners->AddEntry()) {
    // The unit must come first in the entry, since WinnerAt copies only the leading pointer.
    BestMatch match{unit, 0, 2, {}};
    std::memcpy(entry, &match, sizeof match);
    HandleUnit(winners);
  }
  winners->Dispose();
}

TView* ViewUnderStroke(TStrokeUnit* unit, unsigned long mask) {
  TUnitPublic face(unit);
  return face.FindView(mask);
}

// Whether expired ink becomes ink words: the configuration's variable, found along its `_proto` (the
// view's own configuration) and `_parent` (the user's), as the prepared frame keeps none of its own.
bool ViewWantsInkWords(TView* view) {
  RefVar config(BuildRecConfig(view, view->viewFlags & 0x1FFFF00));
  return IsFrame(config) &&
         NOTNIL(GetVariable(config, RefVar(Intern("doInkWordRecognition")), nullptr, false));
}

// The stroke bundle of a group of expired stroke units, made through their public views.
Ref BundleOfStrokeUnits(TStrokeUnit** units, Rect* bounds) {
  // The faces own the public views and the list only borrows them, so both have to live until
  // StrokeBundle returns. The input array ends with a null, and so does the list passed on.
  std::vector<std::unique_ptr<TUnitPublic>> faces;
  for (long i = 0; units[i] != nullptr; ++i)
    faces.push_back(std::make_unique<TUnitPublic>(units[i]));
  std::vector<TUnitPublic*> list;
  for (const auto& face : faces)
    list.push_back(face.get());
  list.push_back(nullptr);
  return StrokeBundle(list.data(), bounds);
}

}  // namespace
}  // namespace unit_handling_cpp

using namespace unit_handling_cpp;

bool HandleUnitList(TArray* winners) {
  // Cleared once per list and not per entry, so a click swallowed by one unit still counts for
  // those after it.
  gRecognition.fClickSwallowed = 0;
  bool result = false;
  for (unsigned long i = 0; winners != nullptr && i < winners->Count(); ++i) {
    TUnit* unit = WinnerAt(winners, i);
    if (unit == nullptr) continue;
    if (HandleOne(unit)) result = true;
    gUnitBeingHandled = nullptr;
  }
  gInhibitPopup = false;
  return result;
}

long HandleUnit(TArray* winners) {
  bool result = false;
  TExceptionHandler handler;
  if (Exception* exception = handler.Run([&] { result = HandleUnitList(winners); })) {
    // The exception skipped the reset in the loop. The result is 0 even if earlier entries were
    // used up.
    gUnitBeingHandled = nullptr;
    SafeExceptionNotify(exception);
    return 0;
  }
  return result ? 1 : 0;
}

long PostAndDoCommand(unsigned long command, TUnitPublic* unit, unsigned long mask) {
  TView* view = unit->FindView(mask);
  if (view == nullptr) {
    gInhibitPopup = false;
    return 0;
  }
  if (command == 11 && gRootView != nullptr && gRootView->popupView != nullptr &&
      view != gRootView->popupView) {
    // Climbs the parents from the target view. A view inside the popup reaches popupView and its
    // command goes on; one outside ends at the root or at null, and then the popup is closed and 1
    // is returned without a dispatch.
    TView* walk = view;
    while (walk != nullptr && walk != gRootView->popupView && walk != gRootView)
      walk = walk->parent;
    if (walk != gRootView->popupView) {
      gRootView->SetPopup(nullptr, true);
      gRecognition.SaveClickView(nullptr);
      gInhibitPopup = false;
      return 1;
    }
  }
  // The frame carries the unit's address as a number, cast to PUnitPublic first so that a reader
  // can cast back to that same type. It does not keep the unit alive.
  RefVar frame(MakeCommand(command, view, reinterpret_cast<long>(static_cast<PUnitPublic*>(unit))));
  // Both commands carry the strokes as their frame parameter, but only 24 adds the start and end
  // times, and only when the strokes are a frame.
  if (command == 24 || command == 21) {
    RefVar strokes(unit->Strokes());
    if (command == 24 && IsFrame(strokes)) {
      SetFrameSlot(strokes, RefVar(Intern("startTime")),
                   RefVar(MAKEINT(static_cast<long>(unit->StartTime()))));
      SetFrameSlot(strokes, RefVar(Intern("endTime")), RefVar(MAKEINT(static_cast<long>(unit->EndTime()))));
    }
    CommandSetFrameParameter(frame, strokes);
  }
  long result = gApplication != nullptr ? gApplication->DispatchCommand(frame) : 0;
  gInhibitPopup = false;
  return result;
}

// Asks the view under the unit through command 20, with n as parameter 0. The answer is 0 without
// a view or an application, or after an "evt.ex" exception; other exceptions are passed on.
unsigned long HandleGetContextUnits(TUnit* unit, long n) {
  unsigned long result = 0;
  TExceptionHandler handler;
  if (Exception* exception = handler.Run([&] {
        TUnitPublic face(unit);
        TView* view = face.FindView(vAnythingAllowed);
        if (view == nullptr) return;
        RefVar frame(MakeCommand(20, view, reinterpret_cast<long>(static_cast<PUnitPublic*>(&face))));
        CommandSetIndexParameter(frame, 0, n);
        result =
            static_cast<unsigned long>(gApplication != nullptr ? gApplication->DispatchCommand(frame) : 0);
      })) {
    if (!Subexception(exception->name, "evt.ex")) handler.PassOn();
    return 0;
  }
  return result;
}

void UpdateStroke(TUnit* unit) {
  if (TStroke* stroke = unit->GetStroke(0)) {
    TStrokePublic face(stroke, false);
    face.InkOff(1);
  }
  if (gRootView != nullptr) gRootView->Update(nullptr);
}

void HandleExpiredStroke(TUnit* unit) {
  TExceptionHandler handler;
  if (Exception* exception = handler.Run([&] {
        // Set before anything else, so that HandleOne can drop a tap that follows this ink too
        // closely. During a replay the stroke is only taken off the screen and not added as ink.
        gRecognition.fLastUnit = 1;
        if (ReplayRunning()) {
          UpdateStroke(unit);
        } else if (unit->fType == kStrokeUnitType) {
          gStrokeCentral.AddExpiredStroke(static_cast<TStrokeUnit*>(unit));
        }
      })) {
    if (!Subexception(exception->name, "evt.ex")) handler.PassOn();
    SafeExceptionNotify(exception);
  }
}

void SafeExceptionNotify(Exception* exception) {
  const char* name = exception != nullptr && exception->name != nullptr ? exception->name : "";
  std::fprintf(stderr, "exception in a unit handler: %s", name);
  if (Subexception(name, "type.ref")) {
    std::fputc('\n', stderr);
    if (gREPout != nullptr && exception->data != nullptr && gTracePrintObjectHook != nullptr) {
      // Flushed first so that the text written so far comes out before whatever the hook prints.
      std::fflush(stderr);
      gTracePrintObjectHook(*static_cast<RefStruct*>(exception->data), 0);
      std::fputc('\n', stderr);
    }
  } else if (Subexception(name, "evt.ex.msg") && exception->data != nullptr) {
    std::fprintf(stderr, ": %s\n", ExceptionMessage(exception));
  } else {
    // The data has no known type here, so only its value is printed as a number.
    std::fprintf(stderr, " (%ld)\n", static_cast<long>(reinterpret_cast<intptr_t>(exception->data)));
  }
  if (TraceExceptions() && gREPout != nullptr && gTraceStackHook != nullptr) gTraceStackHook();
  std::fflush(stderr);
}

void InstallUnitHandling() {
  gHandleUnitRoutine = HandleUnit;
  ChooseUnitHandler();
  gSafeExceptionNotifyHook = SafeExceptionNotify;
  // The expire and hit test routines are set only if the controller already exists at this point.
  if (gController != nullptr) {
    gController->SetExpireStrokeRoutine(HandleExpiredStroke);
    gController->SetHitTestRoutine(GetAreasHit);
  }
  InstallUnitPublicHooks();
  gStrokeCentralHooks.handleUnit = HandOnClick;
  gStrokeCentralHooks.wordReplaying = ReplayRunning;
  gStrokeCentralHooks.findView = ViewUnderStroke;
  gStrokeCentralHooks.inkWordRecognition = ViewWantsInkWords;
  gStrokeCentralHooks.strokeBundle = unit_handling_cpp::BundleOfStrokeUnits;
  gStrokeCentralHooks.lastUnitBecameInk = [] { gRecognition.fLastUnit = 1; };
}

void RemoveUnitHandling() {
  gHandleUnitRoutine = nullptr;
  gUnitHandler = nullptr;
  // Cleared only while it is still this function, so a notifier installed later by other code is
  // kept.
  if (gSafeExceptionNotifyHook == SafeExceptionNotify) gSafeExceptionNotifyHook = nullptr;
  gStrokeCentralHooks.handleUnit = nullptr;
  gStrokeCentralHooks.wordReplaying = nullptr;
  gStrokeCentralHooks.findView = nullptr;
  gStrokeCentralHooks.inkWordRecognition = nullptr;
  gStrokeCentralHooks.strokeBundle = nullptr;
  gStrokeCentralHooks.lastUnitBecameInk = nullptr;
  RemoveUnitPublicHooks();
}
