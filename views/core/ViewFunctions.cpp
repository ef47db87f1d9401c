// The view functions for scripts: their registration in its fixed order, the root view's methods frame,
// `SendViewCommand`, `TableLookup` and the small functions of bounds, arrays and characters, and the
// functions that hand a script's request straight to a view or to the root view.
#include "views/core/ViewFunctions.h"

#include <cstring>
#include <iterator>

#include "interpreter/Functions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "views/classes/Clipboard.h"
#include "views/classes/KeyCommands.h"
#include "views/classes/ListView.h"
#include "views/classes/MeetingView.h"
#include "views/classes/PickView.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/DataFunctions.h"
#include "views/core/DebugFunctions.h"
#include "views/core/DrawingFunctions.h"
#include "views/core/FontFunctions.h"
#include "views/core/KeyHelpSlip.h"
#include "views/core/LayoutFunctions.h"
#include "views/core/MeetingGrid.h"
#include "views/core/PenInput.h"
#include "views/core/Reflow.h"
#include "views/core/RootView.h"
#include "views/core/Splash.h"
#include "views/core/SyncScroll.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewInternal.h"

namespace {

// The low 30 bits of a flags word, as scripts see it.
constexpr uint64_t kScriptFlagsMask = 0x3FFFFFFF;
constexpr unsigned long kCmdInsertItemsId = 77;

// A value as a 16-bit rectangle coordinate: the integer's low 32 bits stored in 16.
int16_t Coordinate(const RefVar& value) {
  // The outer cast keeps the low 16 bits, so a value past the range wraps instead of being
  // clamped: 40000 becomes 40000 - 65536 = -25536.
  return static_cast<int16_t>(static_cast<int32_t>(IntegerArgument(value)));
}

// Functions that hand the request to a view or to the root view.

Ref FGetHiliteOffsets(const RefVar&) {
  // Both a missing root view and a root with no hilited selection answer NIL, so the call on the
  // next lines has a view to work on.
  if (gRootView == nullptr || gRootView->selectionHiliteView == nullptr) return NILREF;
  RefVar hilites(SymbolRef("hilites"));
  RefVar offset(SymbolRef("offset"));
  // This is the slot and kind pair that FGetValue passes on for scripts, here fixed to `hilites`
  // and `offset` and asked of the view that holds the selection.
  return gRootView->selectionHiliteView->GetValue(hilites, offset);
}

// Turns the stroke into a command instead of acting on the view here. The receiver and the unit
// are checked first, so a frame without a live view throws "nil view" and a dead unit throws "nil
// unit" even when there is no application to take the command. The result is NIL whether or not
// anything handled it.
Ref FHiliter(const RefVar& rcvr, const RefVar& unit) {
  TView* view = RequiredView(rcvr);
  PUnitPublic* live = UnitArgument(unit);
  // The unit travels as its bare address in the command's integer parameter, which is why it has
  // to pass the live check of UnitArgument first.
  RefVar command(MakeCommand(kCmdHiliteStroke, view, reinterpret_cast<long>(live)));
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
  return NILREF;
}

// Unlike FHiliter, this calls the view directly without a command and hands the script the view's
// own answer as a truth value.
Ref FHiliteViewChildren(const RefVar& rcvr, const RefVar& unit) {
  TView* view = RequiredView(rcvr);
  return MakeTruth(view->AddHiliter(UnitArgument(unit)));
}

// The modal state is a count, so with two levels open the answer stays true after one of them
// closes.
Ref FModalState(const RefVar&) {
  return MakeTruth(gModalCount > 0);
}

Ref FSetupIdleX(const RefVar& rcvr, const RefVar& milliseconds) {
  // The period is converted before the receiver is looked up, so the argument is examined even
  // when the receiver has no view and nothing gets scheduled.
  long period = IntegerArgument(milliseconds);
  // gRootView needs no test of its own: ReceiverView returns null when there is no root view, so a
  // non-null view implies a root.
  if (TView* view = ReceiverView(rcvr)) gRootView->AddIdler(view, static_cast<unsigned long>(period), 0);
  return NILREF;
}

Ref FSetPopupX(const RefVar& rcvr) {
  // As in FSetupIdleX, a view from ReceiverView implies that the root view exists. A receiver
  // without a live view is ignored.
  if (TView* view = ReceiverView(rcvr)) gRootView->SetPopup(view, true);
  return NILREF;
}

Ref FGetKeyView(const RefVar&) {
  // Two absences give the same NIL: no root view, and a root whose keyView is null, which
  // ContextOf turns into NIL.
  return gRootView != nullptr ? ContextOf(gRootView->keyView) : NILREF;
}

Ref FNextKeyView(const RefVar&, const RefVar& frame, const RefVar& direction, const RefVar& flags) {
  long dir = IntegerArgument(direction);
  long mode = IntegerArgument(flags);
  TView* view = FailGetView(frame);
  // The view is both the object asked and the starting point of the search. The found view goes
  // back to the script as its context frame, or NIL when the search returns null.
  return ContextOf(view->NextKeyView(view, dir, mode));
}

Ref FSetRemoteWriting(const RefVar&, const RefVar& on) {
  // Only NIL switches remote writing off; any other value, the integer 0 included, switches it on.
  if (gRootView != nullptr) gRootView->SetRemoteWriting(NOTNIL(on.Get()));
  return NILREF;
}

Ref FGetRemoteWriting(const RefVar&) {
  return MakeTruth(gRootView != nullptr && gRootView->GetRemoteWriting());
}

Ref FKeyboardConnected(const RefVar&) {
  return MakeTruth(gRootView != nullptr && gRootView->KeyboardConnected());
}

Ref FCommandKeyboardConnected(const RefVar&) {
  return MakeTruth(gRootView != nullptr && gRootView->CommandKeyboardConnected());
}

Ref FRestoreKeyView(const RefVar&, const RefVar& frame) {
  if (gRootView == nullptr) return NILREF;
  return MakeTruth(gRootView->RestoreKeyView(GetView(frame)) != 0);
}

Ref FGetSelectionStack(const RefVar&) {
  return gRootView != nullptr ? gRootView->GetSelectionStack() : NILREF;
}

Ref FRegisterOpenKeyboard(const RefVar& rcvr, const RefVar& flags) {
  long bits = IntegerArgument(flags);
  // The receiver frame itself is registered, not a view looked up from it, and
  // FUnregisterOpenKeyboard passes the receiver in the same form. The two calls must therefore
  // come from the same frame if the entry is to be matched by it.
  if (gRootView != nullptr) gRootView->RegisterKeyboard(rcvr, static_cast<unsigned long>(bits));
  return NILREF;
}

Ref FUnregisterOpenKeyboard(const RefVar& rcvr) {
  return MakeTruth(gRootView != nullptr && gRootView->UnregisterKeyboard(rcvr) != 0);
}

Ref FViewContainsCaretView(const RefVar&, const RefVar& frame) {
  // A NIL frame is a permitted question with the answer NIL, so it is settled before FailGetView
  // is asked to find a view.
  if (ISNIL(frame.Get())) return NILREF;
  TView* view = FailGetView(frame);
  return MakeTruth(gRootView->ViewContainsCaretView(view));
}

// Shares Select with FHiliteUniqueX and differs only in the second argument, false here and true
// there. The result is TRUE even when the receiver has no view and nothing was selected.
Ref FHiliteX(const RefVar& rcvr, const RefVar& on) {
  if (TView* view = ReceiverView(rcvr)) view->Select(NOTNIL(on.Get()), false);
  return TRUEREF;
}

Ref FHiliteUniqueX(const RefVar& rcvr, const RefVar& on) {
  if (TView* view = ReceiverView(rcvr)) view->Select(NOTNIL(on.Get()), true);
  return TRUEREF;
}

// This and the two functions below differ only in the command id. SendViewCommand decides how the
// argument travels, and a receiver without a live view gives a false answer, not an exception.
Ref FHandleInsertItems(const RefVar& rcvr, const RefVar& items) {
  return MakeTruth(SendViewCommand(rcvr, kCmdInsertItemsId, items) != 0);
}

Ref FHandleInkWord(const RefVar& rcvr, const RefVar& unit) {
  return MakeTruth(SendViewCommand(rcvr, kCmdInkWord, unit) != 0);
}

Ref FHandleRawInk(const RefVar& rcvr, const RefVar& unit) {
  return MakeTruth(SendViewCommand(rcvr, kCmdInk, unit) != 0);
}

// Scripts receive views as context frames, not addresses, so a designator that leads to no view
// comes back as NIL.
Ref FGetView(const RefVar& rcvr, const RefVar& designator) {
  return ContextOf(GetView(rcvr, designator));
}

Ref FGetRoot(const RefVar&) {
  return ContextOf(gRootView);
}

Ref FGetFlags(const RefVar& rcvr, const RefVar& designator) {
  TView* view = GetView(rcvr, designator);
  // Masking drops the bits above bit 29, so the word 0x40000001 reads as 1 in a script. A
  // designator without a view gives 0, which a script cannot tell apart from a view whose low 30
  // bits are clear.
  return MAKEINT(view != nullptr ? static_cast<long>(view->viewFlags & kScriptFlagsMask) : 0);
}

Ref FBuildContext(const RefVar&, const RefVar& viewTemplate) {
  if (gRootView == nullptr) return NILREF;
  return TView::BuildContext(viewTemplate, true);
}

// Works on open views and on plain frames alike. With a view, SetValue gets the change, so the
// view can respond to it; without one, the slot is written straight into the designator frame and
// no view is involved.
Ref FSetValue(const RefVar& rcvr, const RefVar& designator, const RefVar& slot, const RefVar& value) {
  if (TView* view = GetView(rcvr, designator))
    view->SetValue(slot, value);
  else
    SetFrameSlot(designator, slot, value);
  return NILREF;
}

Ref FGetValue(const RefVar& rcvr, const RefVar& designator, const RefVar& slot, const RefVar& kind) {
  // The kind matters only on this path; the lookup in a plain frame below ignores it.
  if (TView* view = GetView(rcvr, designator)) return view->GetValue(slot, kind);
  // NIL has no slots to search, so it is rejected here with the slot's symbol as error data, which
  // tells the script's writer which access failed.
  if (ISNIL(designator.Get())) ThrowExInterpreterWithSymbol(kInterpErrNilContext, slot);
  return GetProtoVariable(designator, slot, nullptr);
}

Ref FRefreshViews(const RefVar&) {
  if (gRootView != nullptr) gRootView->Update();
  return NILREF;
}

Ref FDirtyX(const RefVar& rcvr) {
  if (TView* view = ReceiverView(rcvr)) view->Dirty(nullptr);
  return NILREF;
}

Ref FDirtyBoxX(const RefVar& rcvr, const RefVar& bounds) {
  TView* view = ReceiverView(rcvr);
  Rect r;
  // The order of the tests matters: r is uninitialised until FromObject fills it, and FromObject
  // is tried only on a frame. A box that is no frame or cannot be converted leaves the view
  // untouched without an error.
  if (view != nullptr && IsFrame(bounds) && FromObject(bounds, r)) view->Dirty(&r);
  return NILREF;
}

Ref FGlobalOuterBoxX(const RefVar& rcvr) {
  // A query has no useful result without a view, so this uses RequiredView and throws "nil view",
  // where the Dirty functions quietly do nothing.
  TView* view = RequiredView(rcvr);
  Rect r;
  view->OuterBounds(&r);
  return ToObject(r);
}

// Reads the `_parent` slot from the frame and does not need an open view. The lookup follows the
// proto chain, so a `_parent` held by a proto is found too. A NIL receiver throws with `_parent`
// as the error data.
Ref FParentX(const RefVar& rcvr) {
  RefVar tag(SymbolRef("_parent"));
  if (ISNIL(rcvr.Get())) ThrowExInterpreterWithSymbol(kInterpErrNilContext, tag);
  return GetProtoVariable(rcvr, tag, nullptr);
}

Ref FChildViewFramesX(const RefVar& rcvr) {
  return RequiredView(rcvr)->ChildViewFrames();
}

Ref FSyncViewX(const RefVar& rcvr) {
  RequiredView(rcvr)->Sync();
  return NILREF;
}

Ref FSetOriginX(const RefVar& rcvr, const RefVar& x, const RefVar& y) {
  TView* view = RequiredView(rcvr);
  // Point holds the vertical coordinate first, while scripts pass x first, hence the swap: x = 10
  // and y = 20 give v = 20 and h = 10.
  Point origin{Coordinate(y), Coordinate(x)};
  view->SetOrigin(origin);
  return NILREF;
}

Ref FOffsetView(const RefVar& rcvr, const RefVar& dx, const RefVar& dy) {
  TView* view = RequiredView(rcvr);
  // The same swap as in FSetOriginX: dy fills the vertical field and dx the horizontal one.
  view->Offset(Point{Coordinate(dy), Coordinate(dx)});
  return TRUEREF;
}

Ref FShowCaret(const RefVar&) {
  if (gRootView != nullptr) gRootView->ShowCaret();
  return NILREF;
}

Ref FHideCaret(const RefVar&) {
  if (gRootView != nullptr) gRootView->HideCaret();
  return NILREF;
}

Ref FHiliteOwner(const RefVar&) {
  return gRootView != nullptr ? ContextOf(gRootView->selectionHiliteView) : NILREF;
}

Ref FConnectPassthruKeyboard(const RefVar&, const RefVar& on) {
  if (gRootView != nullptr) gRootView->ConnectPassthruKeyboard(NOTNIL(on.Get()));
  return NILREF;
}

// The registrations, in order.

// Table A, rows 1 to 49 (those built so far).
constexpr SNativeRegistration kViewNativesFirst[] = {
    {"FLayoutVerticallyX", FLayoutColumn, 2},
    {"FLayoutTableX", FLayoutTable, 3},
    {"FDrawMeetingGrid__FRC6RefVarT1", FDrawMeetingGrid, 1},
    {"FDrawDateLabels__FRC6RefVarN21", FDrawDateLabels, 2},
    {"FDragAndDropLtd", FDragAndDropLtd, 5},
    {"FPositionToTime__FRC6RefVarN21", FPositionToTime, 2},
    {"FTimeToPosition__FRC6RefVarN21", FTimeToPosition, 2},
    {"FGetHiliteOffsets__FRC6RefVar", FGetHiliteOffsets, 0},
    {"FHiliter", FHiliter, 1},
    {"FHiliteViewChildren", FHiliteViewChildren, 1},
    {"FMapCursor__FRC6RefVarN21", FMapCursor, 2},
    {"FExtractData__FRC6RefVarN31", FExtractData, 3},
    {"FCopyBits", FCopyBits, 4},
    {"FDrawXBitmap", FDrawXBitmap, 4},
    {"FDoDrawing", FDoDrawing, 2},
    {"FModalState", FModalState, 0},
    {"TableLookup", FTableLookup, 2},
    {"FSetupIdleX", FSetupIdleX, 1},
    {"FSetPopupX", FSetPopupX, 0},
    {"FDoPopup__FRC6RefVarN41", FDoPopup, 4},
    {"FSetKeyView__FRC6RefVarN21", FSetKeyView, 2},
    {"FGetKeyView", FGetKeyView, 0},
    {"FNextKeyView", FNextKeyView, 3},
    {"FGetCaretBox", FGetCaretBox, 0},
    {"FGetCaretInfo", FGetCaretInfo, 0},
    {"FSetRemoteWriting", FSetRemoteWriting, 1},
    {"FGetRemoteWriting", FGetRemoteWriting, 0},
    {"FKeyboardConnected", FKeyboardConnected, 0},
    {"FCommandKeyboardConnected", FCommandKeyboardConnected, 0},
    {"FRestoreKeyView", FRestoreKeyView, 1},
    {"FGetSelectionStack", FGetSelectionStack, 0},
    {"FRegisterOpenKeyboard", FRegisterOpenKeyboard, 1},
    {"FUnregisterOpenKeyboard", FUnregisterOpenKeyboard, 0},
    {"FViewContainsCaretView", FViewContainsCaretView, 1},
    {"FTrackHiliteX", FTrackHiliteX, 1},
    {"FPositionCaret", FPositionCaret, 3},
    {"FSetHiliteNoUpdateX", FSetHiliteNoUpdateX, 3},
    {"FSetHiliteX", FSetHiliteX, 3},
    {"FTrackButtonX", FTrackButtonX, 1},
    {"FHiliteX", FHiliteX, 1},
    {"FHandleInsertItems", FHandleInsertItems, 1},
    {"FHandleInkWord", FHandleInkWord, 1},
    {"FHandleRawInk", FHandleRawInk, 1},
    {"FVoteOnWordUnit", FVoteOnWordUnit, 1},
    {"FGetStyleAtOffset", FGetStyleAtOffset, 1},
    {"FDropHilites", FDropHilites, 0},
    {"FGetHilitedTextItems__FRC6RefVar", FGetHilitedTextItems, 0},
    {"FHiliteUniqueX", FHiliteUniqueX, 1},
};

// Table A, rows 50 to 109 (those built so far).
constexpr SNativeRegistration kViewNativesSecond[] = {
    {"FGetView__FRC6RefVarT1", FGetView, 1},
    {"FGetRoot", FGetRoot, 0},
    {"FGetFlags__FRC6RefVarT1", FGetFlags, 1},
    {"FBuildContext", FBuildContext, 1},
    {"FAddView__FRC6RefVarN21", FAddView, 2},
    {"FAddStepView__FRC6RefVarN21", FAddStepView, 2},
    {"FRemoveView__FRC6RefVarN21", FRemoveView, 2},
    {"FRemoveStepView__FRC6RefVarN21", FRemoveStepView, 2},
    {"FSetValue__FRC6RefVarN31", FSetValue, 3},
    {"FGetValue__FRC6RefVarN31", FGetValue, 3},
    {"FRelBounds__FRC6RefVarN41", FRelBounds, 4},
    {"FSetBounds__FRC6RefVarN41", FSetBounds, 4},
    {"FRefreshViews__FRC6RefVar", FRefreshViews, 0},
    {"FDirtyX", FDirtyX, 0},
    {"FDirtyBoxX", FDirtyBoxX, 1},
    {"FShowX", FShowX, 0},
    {"FHideX", FHideX, 0},
    {"FOpenX", FOpenX, 0},
    {"FCloseX", FCloseX, 0},
    {"FToggleX", FToggleX, 0},
    {"FParentX", FParentX, 0},
    {"FChildViewFramesX", FChildViewFramesX, 0},
    {"FSyncViewX", FSyncViewX, 0},
    {"FSyncChildrenX", FSyncChildrenX, 0},
    {"FRedoChildrenX", FRedoChildrenX, 0},
    {"FMoveBehindX", FMoveBehindX, 1},
    {"FGlobalBoxX", FGlobalBoxX, 0},
    {"FLocalBoxX", FLocalBoxX, 0},
    {"FGlobalOuterBoxX", FGlobalOuterBoxX, 0},
    {"FVisibleBox", FVisibleBox, 0},
    {"FGetDrawBoxX", FGetDrawBoxX, 0},
    {"FSetOriginX", FSetOriginX, 2},
    {"FDrawPolygons", FDrawPolygons, 1},
    {"FDragX", FDragX, 2},
    {"FDragAndDrop", FDragAndDrop, 5},
    {"FDeleteX", FDeleteX, 2},
    {"FEffectX", FEffectX, 5},
    {"FSlideEffectX", FSlideEffectX, 5},
    {"FRevealEffectX", FRevealEffectX, 5},
    {"FDoScrubEffect__FRC6RefVarT1", FDoScrubEffect, 1},
    {"FShowCaret", FShowCaret, 0},
    {"FHideCaret", FHideCaret, 0},
    {"FSetCaretInfo", FSetCaretInfo, 2},
    {"FHiliteOwner__FRC6RefVar", FHiliteOwner, 0},
    {"FUnionPoint", FUnionPoint, 3},
    {"FBubbleArraySlot", FBubbleArraySlot, 3},
    {"FMatchedChar", FMatchedChar, 2},
    {"FInvertRect", FInvertRect, 4},
    {"FTieViews__FRC6RefVarN31", FTieViews, 3},
    {"FOffsetView", FOffsetView, 2},
};

// Table C (those built so far).
constexpr SNativeRegistration kViewExtraNatives[] = {
    {"FSyncScrollX", FSyncScrollX, 3},
    {"FKeyboardInputX", FKeyboardInputX, 0},
    {"FConnectPassthruKeyboard", FConnectPassthruKeyboard, 1},
    {"FDisplaySplashGraphic", FDisplaySplashGraphic, 1},
    {"FormatVertical__FRC6RefVarN21", FFormatVertical, 2},
    {"FGrayShrink", FGrayShrink, 2},
    {"FDV", FDV, 1},
    {"FViewAutopsy", FViewAutopsy, 1},
};

// The root view's methods, in order: name, host name of the function and argument count. A method
// whose host function is not bound yet is left out of the frame.
struct ViewMethodRow {
  // The slot name under which scripts call the method on a view.
  const char* name;
  // Compared whole, by strcmp, with the host names of the ROM tables, so a suffix such as
  // `__FRC6RefVarN41` has to be spelled out where the table has it.
  const char* hostName;
  // Counts the script's arguments without the receiver: FDirtyBoxX takes a receiver and a box, and
  // its count is 1.
  long argCount;
};
// Two slots may share one host function, as `Hide` and `_Hide` or `close` and `_Close` do. Each
// then gets a function object of its own around the same native code.
const ViewMethodRow kMethods[] = {
    {"Dirty", "FDirtyX", 0},
    {"DirtyBox", "FDirtyBoxX", 1},
    {"show", "FShowX", 0},
    {"Hide", "FHideX", 0},
    {"_Hide", "FHideX", 0},
    {"_Open", "FOpenX", 0},
    {"close", "FCloseX", 0},
    {"_Close", "FCloseX", 0},
    {"_Toggle", "FToggleX", 0},
    {"Parent", "FParentX", 0},
    {"ChildViewFrames", "FChildViewFramesX", 0},
    {"SyncView", "FSyncViewX", 0},
    {"SyncChildren", "FSyncChildrenX", 0},
    {"RedoChildren", "FRedoChildrenX", 0},
    {"MoveBehind", "FMoveBehindX", 1},
    {"GlobalBox", "FGlobalBoxX", 0},
    {"LocalBox", "FLocalBoxX", 0},
    {"GlobalOuterBox", "FGlobalOuterBoxX", 0},
    {"VisibleBox", "FVisibleBox", 0},
    {"GetDrawBox", "FGetDrawBoxX", 0},
    {"SetOrigin", "FSetOriginX", 2},
    {"DrawPolygons", "FDrawPolygons", 1},
    {"Drag", "FDragX", 2},
    {"DragAndDrop", "FDragAndDrop", 5},
    {"DragAndDropLtd", "FDragAndDropLtd", 5},
    {"delete", "FDeleteX", 2},
    {"Effect", "FEffectX", 5},
    {"SlideEffect", "FSlideEffectX", 5},
    {"RevealEffect", "FRevealEffectX", 5},
    {"ChangeStylesOfRange", "FChangeStylesOfRange", 4},
    {"AddKeyCommands", "FAddKeyCommands", 1},
    {"OffsetView", "FOffsetView", 2},
    {"ViewIntoBitmap", "FViewIntoBitmap", 3},
    {"InvertRect", "FInvertRect", 4},
    {"PointToCharOffset", "FPointToCharOffset", 2},
    {"PointToWord", "FPointToWord", 2},
    {"GetStylesOfRange", "FGetStylesOfRange", 3},
    {"BlockKeyCommand", "FBlockKeyCommand", 1},
    {"ExtractTextRange", "FExtractTextRange", 2},
    {"DrawShape", "FDrawShape", 2},
    {"AddUndoAction", "FAddUndoAction__FRC6RefVarN21", 2},
    {"SetupIdle", "FSetupIdleX", 1},
    {"SetPopup", "FSetPopupX", 0},
    {"DoPopup", "FDoPopup__FRC6RefVarN41", 4},
    {"TrackHilite", "FTrackHiliteX", 1},
    {"TrackButton", "FTrackButtonX", 1},
    {"hilite", "FHiliteX", 1},
    {"HiliteUnique", "FHiliteUniqueX", 1},
    {"hiliter", "FHiliter", 1},
    {"HiliteViewChildren", "FHiliteViewChildren", 1},
    {"LayoutColumn", "FLayoutVerticallyX", 2},
    {"LayoutTable", "FLayoutTableX", 3},
    {"CopyBits", "FCopyBits", 4},
    {"DoDrawing", "FDoDrawing", 2},
    {"DrawXBitmap", "FDrawXBitmap", 4},
};

// The host function bound to the row with that host name, or null.
void* BoundHostFunction(const char* hostName, long* argCount) {
  // The table of native functions is searched before that of methods, so a host name in both
  // resolves through the first. The first match also ends the search: if its identifier resolves
  // to null, that null is returned and the second table is not tried.
  for (long k = 0; k < gROMNativeCount; ++k)
    if (std::strcmp(gROMNativeEntries[k].hostName, hostName) == 0)
      return ResolveNativeFunction(gROMNativeEntries[k].identifier, argCount);
  for (long k = 0; k < gROMMethodCount; ++k)
    if (std::strcmp(gROMMethodEntries[k].hostName, hostName) == 0)
      return ResolveNativeFunction(gROMMethodEntries[k].identifier, argCount);
  // An unknown name is no error; MakeViewMethods leaves the method out when it sees null.
  return nullptr;
}

}  // namespace

// Gets from a script's frame to the C++ view through the address stored as an integer in
// `viewCObject`. Null covers a missing root view, a receiver that is no frame, a slot that holds
// no integer and an address that is not a live view. Callers that can ignore a missing view test
// for null; the others go through RequiredView.
TView* ReceiverView(const RefVar& receiver) {
  // The receiver's own view: a frame that has none does not borrow an enclosing view's through
  // `_parent`.
  if (gRootView == nullptr || !IsFrame(receiver.Get())) return nullptr;
  RefVar tag(SymbolRef("viewCObject"));
  Ref address = GetProtoVariable(receiver, tag, nullptr);
  if (!ISINT(address)) return nullptr;
  void* view = RefToAddress(address);
  // The address may outlive the view it named, so it stays an untyped pointer until IsLiveView has
  // confirmed it. Casting and using it before this test could touch freed memory.
  return IsLiveView(view) ? static_cast<TView*>(view) : nullptr;
}

// For callers that use the view at once: the result is not null, since a missing view leaves by
// the exception.
TView* RequiredView(const RefVar& receiver) {
  TView* view = ReceiverView(receiver);
  if (view == nullptr) ThrowMsg(kNilViewMessage);
  return view;
}

// Lets callers pass on a lookup's result without testing it, as a null view becomes NIL.
Ref ContextOf(TView* view) {
  return view != nullptr ? view->context.Get() : NILREF;
}

// Scripts hold a unit as an integer made from its address. LiveUnit decides whether that address
// still names a unit, so an outdated integer ends in the same "nil unit" exception as a value that
// is no integer.
PUnitPublic* UnitArgument(const RefVar& unit) {
  PUnitPublic* live = ISINT(unit.Get()) ? LiveUnit(RefToAddress(unit.Get())) : nullptr;
  if (live == nullptr) ThrowMsg("nil unit");
  return live;
}

PStrokePublic* UnitStrokeArgument(const RefVar& unit) {
  // UnitArgument throws for a dead unit, so only the stroke itself can still be null here, and
  // that has its own message.
  PStrokePublic* stroke = UnitArgument(unit)->Stroke();
  if (stroke == nullptr) ThrowMsg("nil stroke");
  return stroke;
}

// Builds a command for the receiver's view and runs it there directly, not through the application
// as FHiliter does. The result is 1 when the view handled the command and 0 when it did not or
// when there is no live view, so callers cannot tell these two apart.
long SendViewCommand(const RefVar& frame, unsigned long id, const RefVar& parameter) {
  TView* view = ReceiverView(frame);
  if (view == nullptr) return 0;
  // A live unit travels as its address and other integers as they are; anything else is the command's
  // frame parameter.
  long value = kNoParameter;
  if (ISINT(parameter.Get())) {
    void* address = RefToAddress(parameter.Get());
    // An integer is first tried as a unit's address. If LiveUnit does not know it, the number
    // itself is sent, so 5 arrives as 5.
    value = LiveUnit(address) != nullptr ? reinterpret_cast<long>(address)
                                         : static_cast<long>(RINT(parameter.Get()));
  }
  RefVar command(MakeCommand(id, view, value));
  // The command frame must exist before the object can be put into it. Its integer parameter stays
  // kNoParameter in this case.
  if (!ISINT(parameter.Get())) CommandSetFrameParameter(command, parameter);
  return view->DoCommand(command) ? 1 : 0;
}

// The table is a flat list of key and value pairs with a default in the last slot. With [a, 1, b,
// 2, 9], key b matches at k = 2 and gives 2, and an unlisted key gives 9. A table of one element
// holds just the default, which is returned for any key.
Ref FTableLookup(const RefVar&, const RefVar& table, const RefVar& key) {
  long n = Length(table);
  if (n == 0) return GetArraySlotRef(table.Get(), 0);  // the array index error
  // The bound keeps the value slot k + 1 below the default's index n - 1. For n = 5 the loop tests
  // k = 0 and 2 and stops at 4, so the default is not compared as a key.
  for (long k = 0; k + 1 < n - 1; k += 2) {
    if (EQRef(GetArraySlotRef(table.Get(), k), key.Get())) {
      Ref value = GetArraySlotRef(table.Get(), k + 1);
      if (NOTNIL(value)) return value;
      // A matching key with a NIL value means the default. The search stops here, so a later
      // duplicate of the key is not considered.
      break;
    }
  }
  return GetArraySlotRef(table.Get(), n - 1);
}

Ref FRelBounds(const RefVar&, const RefVar& left, const RefVar& top, const RefVar& width,
               const RefVar& height) {
  long l = IntegerArgument(left);
  long t = IntegerArgument(top);
  long w = IntegerArgument(width);
  long h = IntegerArgument(height);
  Rect r;
  r.left = static_cast<int16_t>(l);
  r.top = static_cast<int16_t>(t);
  // The sum is formed in long and narrowed afterwards, so left 10 and width 20 give right 30, and
  // a sum beyond 16 bits wraps as in Coordinate.
  r.right = static_cast<int16_t>(l + w);
  r.bottom = static_cast<int16_t>(t + h);
  return ToObject(r);
}

Ref FSetBounds(const RefVar&, const RefVar& left, const RefVar& top, const RefVar& right,
               const RefVar& bottom) {
  Rect r;
  r.left = Coordinate(left);
  r.top = Coordinate(top);
  r.right = Coordinate(right);
  r.bottom = Coordinate(bottom);
  return ToObject(r);
}

Ref FUnionPoint(const RefVar&, const RefVar& bounds, const RefVar& x, const RefVar& y) {
  Point p{Coordinate(y), Coordinate(x)};
  Rect r;
  if (ISNIL(bounds.Get())) {
    // NIL starts a new union as an empty rectangle at the point, in the order top, left, bottom,
    // right: x = 5 and y = 7 give {7, 5, 7, 5}. A script can thus begin with NIL and feed each
    // result back in with the next point.
    r = Rect{p.v, p.h, p.v, p.h};
  } else {
    // Anything but a bounds frame (an integer, a string, a frame without the four integers) is no
    // rectangle: NIL, not the frame error of reading it.
    if (!IsFrame(bounds) || !FromObject(bounds, r)) return NILREF;
    UnionPt(&r, p);
  }
  return ToObject(r);
}

// Moves one element to another index by shifting those between by one place, in the array itself,
// and returns that same array. For [a, b, c, d] from 0 to 2, a is kept, b and c move down, and a
// lands in slot 2: [b, c, a, d]. The last index is the fallback for both positions.
Ref FBubbleArraySlot(const RefVar&, const RefVar& array, const RefVar& from, const RefVar& to) {
  long last = Length(array) - 1;
  long f = IntegerOr(from.Get(), last);
  long t = IntegerOr(to.Get(), last);
  // The element has to be saved first, because the first pass of the loop overwrites its slot.
  RefVar kept(GetArraySlotRef(array.Get(), f));
  while (f != t) {
    // The step follows the direction of the move, so each slot is read before it is overwritten,
    // whether the element travels up or down. Equal positions skip the loop and the element is
    // written back where it was.
    long next = f < t ? f + 1 : f - 1;
    SetArraySlotRef(array.Get(), f, GetArraySlotRef(array.Get(), next));
    f = next;
  }
  SetArraySlotRef(array.Get(), t, kept.Get());
  return array.Get();
}

Ref FMatchedChar(const RefVar&, const RefVar& character, const RefVar& code) {
  if (!ISCHAR(character.Get())) ThrowBadTypeWithFrameData(kFramesErrNotACharacter, character);
  long value = IntegerArgument(code);
  // Both sides are compared as unsigned 16-bit values, so bits of the code above the low 16 do not
  // count: 0x10041 matches the character 0x41.
  return MakeTruth(static_cast<uint16_t>(RCHAR(character.Get())) == static_cast<uint16_t>(value & 0xFFFF));
}

// Runs the idlers that are due and tells the caller how long it may wait. NIL means there is no
// root view or no next time, 0 means the next idler is already due, and any other result is the
// wait in milliseconds.
Ref FIdleViews(const RefVar&) {
  if (gRootView == nullptr) return NILREF;
  TTime next = gRootView->IdleViews();
  if (next.Value() == 0) return NILREF;
  TTime now = GetGlobalTime();
  if (!(now < next)) return MAKEINT(0);
  // The clock is read after the idlers have run, so the time they took is already deducted. The
  // division truncates: 1.9 milliseconds left give 1, and less than one gives 0.
  return MAKEINT(static_cast<long>((next - now).Value() / static_cast<int64_t>(kMilliseconds)));
}

// Builds a fresh frame on each call, native methods first. Since the scripted ones are stored
// afterwards, one with the same name as a native method replaces it. Host functions are resolved
// at the moment of the call, so a function bound later does not appear in a frame already made.
Ref MakeViewMethods() {
  RefVar methods(AllocateFrame());
  for (const ViewMethodRow& row : kMethods) {
    long argCount = row.argCount;
    void* function = BoundHostFunction(row.hostName, &argCount);
    if (function == nullptr) continue;
    // The count comes from the row and not from the local argCount, which BoundHostFunction
    // receives by pointer and may change.
    RefVar native(MakeCFunction(function, row.argCount, nullptr));
    RefVar tag(Intern(row.name));
    SetFrameSlot(methods, tag, native);
  }
  // Then the methods written in script (`Open`, `Toggle`): the ROM's own functions, in the ROM's order.
  // Without the ROM's objects there are none.
  RefVar scripted(ROMObjectAt(kROMIndex_rootviewscriptmethods));
  if (IsFrame(scripted.Get())) {
    for (TObjectIterator it(scripted); !it.Done(); it.Next()) {
      RefVar tag(it.Tag());
      RefVar method(it.Value());
      SetFrameSlot(methods, tag, method);
    }
  }
  return methods.Get();
}

// Binds the natives before it sets the hook for MakeViewMethods, because that function omits
// methods whose host function cannot be resolved. The hook stores only a function pointer; no
// methods frame is built here.
void RegisterViewNatives() {
  // 1. Table A's first rows.
  RegisterNativeFunctions<kViewNativesFirst>();
  // 2. `IdleViews` in the global functions frame.
  if (IsFrame(gFunctionFrame)) {
    // This one becomes a function object in a frame that scripts search by name, unlike the rows
    // of the tables. If the global frame does not exist yet, the step is skipped and the other
    // registrations still run.
    RefVar native(MakeCFunction(FIdleViews, 0, nullptr));
    RefVar functions(gFunctionFrame);
    RefVar tag(Intern("IdleViews"));
    SetFrameSlot(functions, tag, native);
  }
  // 3. The application's functions (the other groups join as they are built).
  RegisterApplicationNatives();
  RegisterKeyboardNatives();
  RegisterPickNatives();
  RegisterClipboardNatives();
  RegisterMeetingViewNatives();
  RegisterListViewNatives();
  // 4. Table A's other rows.
  RegisterNativeFunctions<kViewNativesSecond>();
  // 5. The font functions (the global function `Visible` is the ROM's, in its global functions frame).
  RegisterFontNatives();
  // The root view's template takes its methods from here, and views show and hide with effects.
  gViewHooks.makeViewMethods = MakeViewMethods;
  InstallViewEffectHooks();
}

// A separate entry point that RegisterViewNatives does not call, so the start-up code has to call
// both. FDrawExpando is registered on its own, ahead of the reflow and key help groups, and the
// table comes last.
void RegisterViewExtraNatives() {
  RegisterNativeFunction("FDrawExpando", FDrawExpando, 0);
  RegisterReflowNatives();
  RegisterKeyHelpSlipNatives();
  RegisterNativeFunctions<kViewExtraNatives>();
}
