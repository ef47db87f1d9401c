// Modal and filter dialogs, forked scripts, yielding and frame inspection. A modal dialog blocks only
// the fork that opened it: its wait state forks the world, so a new fork serves events while this one
// waits, and the dialog's exit wakes it through the address kept in `modalstate`. The set of live wait
// states below is what makes that address safe: a script may write any integer into the slot, and only
// an address found in the set is ever woken.
#include "system/world/ModalDialogs.h"

#include <algorithm>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/AppWorld.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "recognition/framework/RecognitionManager.h"
#include "system/world/VeltEventHandler.h"
#include "system/world/WorldErrors.h"
#include "views/core/Application.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewFunctions.h"
#include "views/core/Views.h"

namespace {

// The wait states of the modal dialogs blocked now (one per blocked fork; only one fork runs at a time).
std::vector<TPseudoSyncState*> gLiveModalWaitStates;

void WakeModalWaitState(void* address) {
  if (!IsLiveModalWaitState(address)) return;
  static_cast<TPseudoSyncState*>(address)->Unblock();
}

// A map whose flags carry this bit is not shown to scripts.
constexpr long kHiddenMapFlag = 64;
constexpr long kFrameStuffMap = 0;
constexpr long kFrameStuffFaultBlock = 1;
constexpr long kFrameStuffUndoStack = 2;
constexpr long kFrameStuffRedoStack = 3;
// The word of a fault block that selector 1 answers: the first after the header.
constexpr long kFaultBlockAnsweredWord = 3;

void SetModalState(TView* view, Ref value) {
  RefVar context(view->context.Get());
  RefVar tag(Intern("modalstate"));
  SetFrameSlot(context, tag, RefVar(value));
}

// One more dialog open; with others open already, recognition is no longer limited to one of them.
void CountModalDialog() {
  if (gModalCount++ > 0) gRecognition.DisableModalRecognition();
}

void UpdateAndRearm() {
  if (gRootView != nullptr) gRootView->Update();
  if (TVeltEventHandler* handler = RunningVeltEventHandler()) handler->SetWakeupTime(0);
}

}  // namespace

bool IsLiveModalWaitState(const void* address) {
  return address != nullptr &&
         std::find(gLiveModalWaitStates.begin(), gLiveModalWaitStates.end(),
                   static_cast<const TPseudoSyncState*>(address)) != gLiveModalWaitStates.end();
}

Ref FModalDialog(const RefVar& viewFrame) {
  // 1. 2.
  VSSendIfDefined(viewFrame, RefVar(Intern("StuffModalCommandKeys")));
  if (ISNIL(RealOpenX(viewFrame, true))) return TRUEREF;
  TView* view = FailGetView(viewFrame);
  // 3. 4.
  UpdateAndRearm();
  TPseudoSyncState waiting;
  if (waiting.Init() != 0) return NILREF;
  // 5. 6. A dialog inside another view is marked, and its top-level ancestor is the modal view.
  CountModalDialog();
  TView* modal = view;
  if (modal->parent != nullptr && modal->parent != gRootView) {
    view->viewJustify |= kJustifyModal;
    while (modal->parent != nullptr && modal->parent != gRootView)
      modal = modal->parent;
  }
  SetModalView(modal);
  // 7. 8.
  SetModalState(modal, AddressToRef(&waiting));
  unsigned char failed = 0;
  RecognitionState* saved = gRecognition.SaveRecognitionState(&failed);
  if (failed == 0) {
    gLiveModalWaitStates.push_back(&waiting);
    waiting.Block(0);
    std::erase(gLiveModalWaitStates, &waiting);
  }
  gRecognition.RestoreRecognitionState(saved);
  // 9. The view may have gone while the dialog waited; only a live one is written to.
  if (TView* still = GetView(viewFrame)) {
    TView* top = still;
    while (top->parent != nullptr && top->parent != gRootView)
      top = top->parent;
    SetModalState(top, NILREF);
  }
  return TRUEREF;
}

Ref FFilterDialog(const RefVar& viewFrame) {
  VSSendIfDefined(viewFrame, RefVar(Intern("StuffModalCommandKeys")));
  if (ISNIL(RealOpenX(viewFrame, true))) return TRUEREF;
  TView* view = FailGetView(viewFrame);
  CountModalDialog();
  SetModalView(view);
  UpdateAndRearm();
  SetModalState(view, TRUEREF);
  return TRUEREF;
}

Ref FExitModalDialog(const RefVar& viewFrame) {
  RealExitModalDialog(FailGetView(viewFrame));
  return TRUEREF;
}

Ref FForkScript(const RefVar&, const RefVar& function, const RefVar& args) {
  TForkWorld* world = GetForkWorld();
  if (world == nullptr || world->Fork(nullptr) != 0) ThrowMsg(kCannotForkMessage);
  unsigned char failed = 0;
  RecognitionState* saved = gRecognition.SaveRecognitionState(&failed);
  RefVar result(NILREF);
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    if (failed == 0) result = DoBlock(function, IsArray(args) ? args : RefVar(AllocateArray(NILREF, 0)));
  });
  gRecognition.RestoreRecognitionState(saved);
  if (caught != nullptr) handler.PassOn();
  return result.Get();
}

Ref FYieldToFork(const RefVar&) {
  if (TForkWorld* world = GetForkWorld()) world->Yield();
  return NILREF;
}

Ref FGetFrameStuff(const RefVar&, const RefVar& object, const RefVar& selector) {
  long which = IntegerArgument(selector);
  switch (which) {
    case kFrameStuffMap:
    case kFrameStuffFaultBlock: {
      // Only a frame has a map and only a fault block the answered word: any other value, of any
      // layout, answers NIL rather than a word of its header.
      Ref r = object.Get();
      if (!ISREALPTR(r)) return NILREF;
      // A magic pointer names a ROM object, never a fault block.
      ObjHeader* header = ISPTR(r) ? NoFaultObjectPtr(r) : ObjectPtr(r);
      if (header == nullptr) return NILREF;
      if (which == kFrameStuffFaultBlock)
        return IsFaultBlockObject(header) ? header->Words()[kFaultBlockAnsweredWord] : NILREF;
      if (!header->IsFrame() || IsFaultBlockObject(header)) return NILREF;
      Ref map = header->objClass;
      ObjHeader* mapHeader = ISPTR(map) ? NoFaultObjectPtr(map) : ISREALPTR(map) ? ObjectPtr(map) : nullptr;
      if (mapHeader == nullptr) return NILREF;
      if (ISINT(mapHeader->objClass) && (RINT(mapHeader->objClass) & kHiddenMapFlag) != 0) return NILREF;
      return map;
    }
    case kFrameStuffUndoStack:
    case kFrameStuffRedoStack:
      return gApplication != nullptr ? gApplication->GetUndoStack(which - kFrameStuffUndoStack) : NILREF;
    default:
      return NILREF;
  }
}

void RegisterModalDialogNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FModalDialog", FModalDialog, 0},
      {"FFilterDialog", FFilterDialog, 0},
      {"FExitModalDialog", FExitModalDialog, 0},
      {"FForkScript", FForkScript, 2},
      {"FYieldToFork", FYieldToFork, 0},
  };
  RegisterNativeFunctions<kNatives>();
  gPenInputServices.isLiveWaitState = IsLiveModalWaitState;
  gPenInputServices.unblockWaitState = WakeModalWaitState;
}

void RegisterAppDebugNatives() {
  RegisterNativeFunction("FGetFrameStuff", FGetFrameStuff, 2);
}
