// The root view's other duties: idlers and the re-entrant idle pass, the pop-up and its chain, modal
// dialogs and the shows they hold back, clipboards and their icons, the keyboard registry, forgetting a
// view that goes, the root's own commands, the hilite stroke and sends to the root's scripts. Every
// list here that names views drops a view when it goes, so nothing is reached after it is freed.
#include <algorithm>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/core/ViewCommands.h"
#include "views/core/ViewInternal.h"

// Much of the work here travels in a loop: AddClipboard, RemoveClipboard and the pop-up code
// dispatch commands through gApplication, and RealDoCommand changes the clipboard lists when such
// a command reaches the root. Idle calls and commands can add or remove records and views on the
// way, so the code after them reads its list, index or view afresh. ForgetAboutView is where the
// shared state meets: it clears the root's pointers to a departing view and calls on the idler,
// pop-up and modal routines to do so. When gModalCount falls below 1, the shows held by
// ModalSafeShow are let go.
long gModalCount = 0;

namespace root_services {

// 10 ms of slack: an idler due that soon runs in this pass.
const TTime kIdleSlack = TTime(10, kMilliseconds);
constexpr long kKeyboardFlagRedraw = 1;
constexpr long kKeyboardFlagActive = 4;
constexpr long kFillPatternBehind = 0x10999999;
constexpr long kFillPatternFront = 0x10000000;
constexpr unsigned long kFirstModifierKey = 56;
constexpr unsigned long kLastModifierKey = 59;
constexpr long kBusyHide = 53;
constexpr long kBusyShow = 54;
constexpr long kHiliteSegmentSlop = 8;

// The views whose showing a modal dialog held back, the most recently held first.
std::vector<TView*>* gDelayedShowList = nullptr;

// A sentinel later than a real due time is expected to be: IdleViews starts its search for the
// earliest due time here and recognises the unchanged value as "no idler counted".
TTime GreatestTime() {
  TTime t;
  t.fHigh = 0x7FFFFFFF;
  t.fLow = 0;
  return t;
}

// The pointer leads into the array's own storage, so it must be fetched again after records may
// have been inserted or removed, as IdleViews does after calling a view.
IdlerRecord* RecordAt(CDynamicArray* idlers, long index) {
  return static_cast<IdlerRecord*>(idlers->SafeElementPtrAt(index));
}

// A node whose calledView is still null matches no real view, so a pass that has not called
// anything yet blocks nobody.
bool ListNames(IdlingNode* node, TView* view) {
  for (; node != nullptr; node = node->next)
    if (node->calledView == view) return true;
  return false;
}

// Compares node addresses, not views: a pass uses it to learn whether its own node is still linked
// after UnlinkIdleView may have taken it off.
bool ListContains(IdlingNode* list, const IdlingNode* node) {
  for (; list != nullptr; list = list->next)
    if (list == node) return true;
  return false;
}

// A null view or a missing application makes this do nothing, which is why callers can hand over a
// parent pointer without testing it first.
void DispatchToView(unsigned long id, TView* view, long parameter) {
  if (gApplication == nullptr || view == nullptr) return;
  RefVar command(MakeCommand(id, view, parameter));
  gApplication->DispatchCommand(command);
}

void PlayROMSound(const char* name) {
  RefVar sound(ROMObjectAt(ROMMagicPointerIndex(name)));
  if (NOTNIL(sound)) FPlaySound(sound);
}

// Compares references for identity, not contents. The answer -1, for a non-array or a missing
// value, can go straight to ViewAt, which turns it into nullptr.
long FindInArray(const RefVar& array, Ref value) {
  if (!IsArray(array)) return -1;
  for (long k = 0; k < Length(array); ++k)
    if (GetArraySlotRef(array.Get(), k) == value) return k;
  return -1;
}

TView* ViewAt(const RefVar& array, long index) {
  if (!IsArray(array) || index < 0 || index >= Length(array)) return nullptr;
  return GetView(RefVar(GetArraySlotRef(array.Get(), index)));
}

}  // namespace root_services

// ----- Idlers -----

long TRootView::AddIdler(TView* view, unsigned long period, long idlerId) {
  // A period of 0 means removal, and the answer is then the time that was left. Otherwise view and
  // idlerId together identify one record: adding the same pair again moves its due time instead of
  // making a second record.
  if (period == 0) return RemoveIdler(view, idlerId);
  TTime due = GetGlobalTime() + TTime(period, kMilliseconds);
  bool found = false;
  for (long k = 0; k < idlers->Count(); ++k) {
    IdlerRecord* record = root_services::RecordAt(idlers, k);
    if (record->idlerView == view && record->idlerId == idlerId) {
      record->due = due;
      found = true;
      break;
    }
  }
  if (!found) {
    IdlerRecord record{view, idlerId, due};
    idlers->InsertElementsBefore(idlers->Count(), &record, 1);
  }
  view->SetFlags(vHasIdlerHint);
  // The application is told at once, so a new idler can be taken into account without waiting for
  // the next IdleViews pass to report its time.
  if (gApplication != nullptr) gApplication->UpdateNextIdleTime(due);
  return 0;
}

// The answer is the low word of the time the removed record still had to run, or 0 when it was
// already due or no record matched.
long TRootView::RemoveIdler(TView* view, long idlerId) {
  TTime now = GetGlobalTime();
  long left = 0;
  for (long k = 0; k < idlers->Count();) {
    IdlerRecord* record = root_services::RecordAt(idlers, k);
    if (record->idlerView != view || record->idlerId != idlerId) {
      ++k;
      continue;
    }
    if (now < record->due) left = static_cast<long>((record->due - now).fLow);
    idlers->RemoveElementsAt(k, 1);
    // Taking the view off the idling list signals an IdleViews pass that is inside this view's
    // Idle call: on return it finds its node gone and does not touch the old record.
    UnlinkIdleView(view);
  }
  // One flag stands for all of the view's idlers, so it may be cleared only when no record with
  // another idlerId remains. ForgetAboutView trusts this flag to decide whether there are records
  // to remove.
  bool any = false;
  for (long k = 0; k < idlers->Count() && !any; ++k)
    any = root_services::RecordAt(idlers, k)->idlerView == view;
  if (!any) view->ClearFlags(vHasIdlerHint);
  return left;
}

void TRootView::RemoveAllIdlers(TView* view) {
  for (long k = 0; k < idlers->Count();) {
    // The index stays put after a removal because the next record slides into the same place.
    if (root_services::RecordAt(idlers, k)->idlerView != view) {
      ++k;
      continue;
    }
    idlers->RemoveElementsAt(k, 1);
    UnlinkIdleView(view);
  }
  view->ClearFlags(vHasIdlerHint);
}

// Passes link their nodes at the head, so with nested passes the node found is that of the
// innermost one naming the view.
void* TRootView::GetIdlingView(TView* view) {
  for (auto* node = static_cast<IdlingNode*>(idlingViews); node != nullptr; node = node->next)
    if (node->calledView == view) return node;
  return nullptr;
}

// Takes off the first node that names the view. Because link points at the pointer leading to the
// node, the head needs no special case. Nothing is freed, since the nodes are locals of running
// IdleViews calls.
void TRootView::UnlinkIdleView(TView* view) {
  auto** link = reinterpret_cast<IdlingNode**>(&idlingViews);
  for (IdlingNode* node = *link; node != nullptr; link = &node->next, node = node->next) {
    if (node->calledView == view) {
      *link = node->next;
      node->next = nullptr;
      return;
    }
  }
}

// Calls the idlers that are due and returns when the next pass is wanted. An Idle call may itself
// lead to another pass, so each pass links a node naming the view it is calling, and nested passes
// read that list.
TTime TRootView::IdleViews() {
  // 1. Storage shrunk to fit after the lists lost elements.
  // (The child list keeps no spare storage of its own to give back.)
  long childCount = children->Count();
  long idlerCount = idlers->Count();
  // Storage is trimmed only when there are fewer records than at the last pass and at least one is
  // left.
  if (idlerCount > 0 && idlerCount < lastIdlerCount) idlers->SetArraySize(idlerCount);
  lastChildCount = childCount;
  lastIdlerCount = idlerCount;
  // 2. This pass's node on the idling list.
  TTime now = GetGlobalTime();
  TTime next = root_services::GreatestTime();
  // The node lives on this stack frame and starts without a view. It has to be unlinked before the
  // function returns, or the list would point into dead stack.
  IdlingNode node{static_cast<IdlingNode*>(idlingViews), nullptr};
  idlingViews = &node;
  // 3. Each record, the count read again each time.
  for (long i = 0; i < idlers->Count();) {
    IdlerRecord* record = root_services::RecordAt(idlers, i);
    TView* view = record->idlerView;
    // A view already named on the list is passed over, which keeps a nested pass from entering an
    // Idle call that has not returned yet.
    if (root_services::ListNames(static_cast<IdlingNode*>(idlingViews), view)) {
      ++i;
      continue;
    }
    // With the 10 ms slack and now at 100, a record due at 105 runs (95 is not after 100), while
    // one due at 115 waits. The value of now is taken once, before the loop, so slow idlers do not
    // make later records due within the same pass.
    if (!(now < record->due - root_services::kIdleSlack)) {
      node.calledView = view;
      long idlerId = record->idlerId;
      long answer = 0;
      {
        TViewOperation operation(view);
        TExceptionHandler handler;
        // A failed call counts as the answer 0, so the idler is removed below instead of failing
        // again at the next pass.
        if (handler.Run([&] { answer = view->Idle(idlerId); })) answer = 0;
      }
      // The view lost its idlers meanwhile (its records and this pass's node are gone). The node goes
      // back on the list so that the pass still tells later views' calls apart.
      if (GetIdlingView(view) != &node) {
        if (!root_services::ListContains(static_cast<IdlingNode*>(idlingViews), &node)) {
          node.calledView = nullptr;
          node.next = static_cast<IdlingNode*>(idlingViews);
          idlingViews = &node;
        }
        // If the view added an idler again during the call, a record of its own may stand at i; it
        // is stepped over, as AddIdler has just given it a due time. Otherwise i now holds a
        // different record, which still needs its turn.
        if (i < idlers->Count() && root_services::RecordAt(idlers, i)->idlerView == view) ++i;
        continue;
      }
      // Idle may have added or removed records, so the earlier pointer can no longer be relied on.
      record = root_services::RecordAt(idlers, i);
      if (record == nullptr || record->idlerView != view) {
        // The records moved: find this one again.
        long found = -1;
        for (long k = 0; k < idlers->Count() && found < 0; ++k)
          if (root_services::RecordAt(idlers, k)->idlerView == view &&
              root_services::RecordAt(idlers, k)->idlerId == idlerId)
            found = k;
        // The record is gone, so i is not advanced: whatever stands there now has yet to be looked
        // at.
        if (found < 0) continue;
        i = found;
        record = root_services::RecordAt(idlers, i);
      }
      // An answer of 0 ends the idler; other answers are the milliseconds until its next call.
      if (answer == 0) {
        idlers->RemoveElementsAt(i, 1);
        bool any = false;
        for (long k = 0; k < idlers->Count() && !any; ++k)
          any = root_services::RecordAt(idlers, k)->idlerView == view;
        if (!any) view->ClearFlags(vHasIdlerHint);
        continue;
      }
      // Counting from the old due time keeps a steady rhythm despite small delays: due 1000,
      // answer 100 and now 1030 give 1100. If that is already past, the count restarts from now,
      // so at 1500 the next time is 1600 and missed turns are not made up one by one.
      record->due = record->due + TTime(static_cast<unsigned long>(answer), kMilliseconds);
      if (record->due < now) record->due = now + TTime(static_cast<unsigned long>(answer), kMilliseconds);
    }
    if (record->due < next) next = record->due;
    ++i;
  }
  // 4. This pass's own node.
  auto** link = reinterpret_cast<IdlingNode**>(&idlingViews);
  // The search is by address, so a node of an outer pass that names the same view stays linked.
  for (IdlingNode* n = *link; n != nullptr; link = &n->next, n = n->next) {
    if (n == &node) {
      *link = n->next;
      break;
    }
  }
  // 5.
  if (!CaretValid(nullptr)) return now;
  // With no record counted, the caller gets a default TTime in place of the sentinel, which has
  // meaning only inside this function.
  if (next == root_services::GreatestTime()) return TTime();
  return next;
}

// ----- Pop-ups -----

void TRootView::SetPopup(TView* view, bool open) {
  // Open pop-ups form a chain from the newest back through the "popup" slot of each context. If A
  // is open and B opens, B's slot holds A and popupView becomes B; closing B makes A the pop-up
  // again.
  if (open) {
    if (popupView != nullptr && popupView != view) {
      if (view == nullptr) {
        // Opening a null view is a request to close the current one. popupView is not changed
        // here; the parent gets the close command with the pop-up's address as its parameter.
        root_services::DispatchToView(kCmdClose, popupView->parent, reinterpret_cast<long>(popupView));
        gInhibitPopup = true;
      } else {
        SetFrameSlot(RefVar(view->context.Get()), RefVar(Intern("popup")), RefVar(popupView->context.Get()));
        popupView = view;
      }
    } else if (popupView == nullptr && view != nullptr) {
      popupView = view;
    }
    return;
  }
  // Only the newest pop-up can be taken off the chain; closing another view leaves popupView as it
  // is.
  if (view == nullptr || view != popupView) return;
  RefVar older(GetFrameSlotRef(view->context.Get(), Intern("popup")));
  popupView = NOTNIL(older) ? GetView(older) : nullptr;
}

// On entry r is the rectangle to place the pop-up against, and on return it is the pop-up's own
// place. The sides are tried first, right before left, then below or above. The result is 1 only
// when a pop-up at the side is lined up with the old bottom edge and extends upwards.
long AdjustPopupInRect(Rect& r, long width, long height, const Rect& bounds, short gap) {
  Rect old = r;
  // Touching the edge still counts as fitting: an old right of 60 with width 40 fits bounds that
  // end at 100, giving 60 to 100.
  if (old.right + width <= bounds.right) {
    r.left = old.right;
    r.right = static_cast<int16_t>(old.right + width);
  } else if (old.left - width >= bounds.left) {
    r.right = old.left;
    r.left = static_cast<int16_t>(old.left - width);
  } else {
    // Neither side has room, so the height is first cut to what the bounds leave beside the old
    // rectangle. With bounds 0 to 200, old 150 to 170 and height 60, room is 180 and h stays 60;
    // 170 + 60 passes 200, so the pop-up goes above, at 90 to 150.
    long room = (bounds.bottom - bounds.top) - (old.bottom - old.top);
    long h = std::min(room, height);
    if (old.bottom + h > bounds.bottom) {
      r.bottom = old.top;
      r.top = static_cast<int16_t>(old.top - h);
    } else {
      r.top = old.bottom;
      r.bottom = static_cast<int16_t>(old.bottom + h);
    }
    // In this case gap is a horizontal indent from the old left edge; beside the old rectangle it
    // is a vertical offset.
    r.left = static_cast<int16_t>(old.left + gap);
    r.right = static_cast<int16_t>(old.left + gap + width);
    return 0;
  }
  // Tops are lined up when the height fits below old.top, or when old.top is in the upper half,
  // where growing upwards would have even less room. With bounds 0 to 200, old 150 to 170, height
  // 80 and gap 4, neither holds, so the result is 86 to 166.
  if (old.top + height <= bounds.bottom || (old.top - bounds.top) <= (bounds.bottom - bounds.top) / 2) {
    r.top = static_cast<int16_t>(old.top + gap);
    r.bottom = static_cast<int16_t>(r.top + height);
    return 0;
  }
  r.bottom = static_cast<int16_t>(old.bottom - gap);
  r.top = static_cast<int16_t>(r.bottom - height);
  return 1;
}

// ----- Modal views -----

void SetModalView(TView* view) {
  // A view that is already modal has its recognition switched off first, so the call below starts
  // afresh with the current outer bounds.
  if ((view->viewJustify & kJustifyModal) != 0 && gPenInputServices.disableModalRecognition != nullptr)
    gPenInputServices.disableModalRecognition();
  view->viewJustify |= kJustifyModal;
  Rect outer;
  view->OuterBounds(&outer);
  if (gPenInputServices.enableModalRecognition != nullptr) gPenInputServices.enableModalRecognition(outer);
}

// The modal state is kept by the ancestor directly below the root, so a nested view loses its own
// flag and the rest is done on that ancestor. With the flag cleared, a repeated call for the same
// view stops at the first test and does not lower gModalCount twice.
void RealExitModalDialog(TView* view) {
  if ((view->viewJustify & kJustifyModal) == 0 || gRootView == nullptr) return;
  TView* top = view;
  if (!IsRootView(view->parent)) {
    view->viewJustify &= ~kJustifyModal;
    while (top->parent != nullptr && !IsRootView(top->parent))
      top = top->parent;
  }
  RefVar topContext(top->context.Get());
  RefVar state(GetVariable(topContext, RefVar(Intern("modalstate")), nullptr, false));
  // Without a modal state there is no dialog to end, and the count and the pen recognition stay
  // untouched.
  if (ISNIL(state)) return;
  top->viewJustify &= ~kJustifyModal;
  if (gPenInputServices.disableModalRecognition != nullptr) gPenInputServices.disableModalRecognition();
  gModalCount -= 1;
  // When the last dialog goes, the held shows are released; while others remain, pen recognition
  // moves to the bounds of the front one.
  if (gModalCount < 1) {
    ModalSafeShowRelease();
  } else if (TView* front = gRootView->GetFrontmostModalView()) {
    if (gPenInputServices.enableModalRecognition != nullptr)
      gPenInputServices.enableModalRecognition(front->viewBounds);
  }
  // The waiting state's address: used only when the modal-dialog code registered it as a live one.
  if (state.Get() != TRUEREF && ISINT(state.Get())) {
    void* waiting = RefToAddress(state.Get());
    if (gPenInputServices.isLiveWaitState != nullptr && gPenInputServices.isLiveWaitState(waiting) &&
        gPenInputServices.unblockWaitState != nullptr)
      gPenInputServices.unblockWaitState(waiting);
  }
  VSSend(topContext, RefVar(Intern("UnstuffModalCommandKeys")));
}

// Searches the children from the end of the list, passing over hidden ones, and returns nullptr
// when no visible child has a modal state.
TView* TRootView::GetFrontmostModalView() {
  TBackwardViewListLoop loop(children);
  RefVar stateTag(Intern("modalstate"));
  while (TView* child = loop.Next()) {
    if ((child->viewFlags & vVisible) == 0) continue;
    if (NOTNIL(GetVariable(RefVar(child->context.Get()), stateTag, nullptr, false))) return child;
  }
  return nullptr;
}

void ModalSafeShow(TView* view) {
  if (root_services::gDelayedShowList == nullptr) root_services::gDelayedShowList = new std::vector<TView*>;
  // Inserting at the front makes the release show the latest held view first.
  root_services::gDelayedShowList->insert(root_services::gDelayedShowList->begin(), view);
  TRootView* root = gRootView;
  if (root == nullptr || root->keyView == nullptr) return;
  // If the key view is the held view or lies inside it, it cannot stay the key view while hidden.
  // Its context and selection are stored before SetKeyView clears it, and ModalSafeShowRelease has
  // them activated again.
  for (TView* v = root->keyView; v != nullptr && !IsRootView(v); v = v->parent) {
    if (v == view) {
      TView* key = root->keyView;
      root->pendingKeyView = key->context.Get();
      root->pendingSelection = key->GetSelection();
      root->SetKeyView(nullptr, 0, 0, false);
      return;
    }
  }
}

void ModalSafeShowRelease() {
  std::vector<TView*>* held = root_services::gDelayedShowList;
  if (held != nullptr) {
    // The list is detached before anything is dispatched, so a show held again meanwhile starts a
    // new list and does not disturb this loop. RemoveModalSafeView cannot reach the detached list,
    // hence the IsLiveView test before each show.
    root_services::gDelayedShowList = nullptr;
    for (TView* view : *held)
      if (IsLiveView(view)) root_services::DispatchToView(kCmdShow, view, kNoParameter);
    delete held;
  }
  if (gRootView != nullptr) gRootView->ActivatePendingKeyView();
}

void RemoveModalSafeView(TView* view) {
  std::vector<TView*>* held = root_services::gDelayedShowList;
  if (held == nullptr) return;
  // Every entry: a view held twice must not be shown after it is freed.
  held->erase(std::remove(held->begin(), held->end(), view), held->end());
}

// ----- Clipboards -----

void TRootView::AddClipboard(const RefVar& a, const RefVar& b) {
  if (gApplication == nullptr) return;
  // One command frame serves for both items, with its frame parameter replaced between the two
  // dispatches.
  RefVar command(MakeCommand(kCmdAddData, this, kNoParameter));
  CommandSetFrameParameter(command, a);
  gApplication->DispatchCommand(command);
  CommandSetFrameParameter(command, b);
  gApplication->DispatchCommand(command);
}

// New entries go in at index 0, so this is the newest clipboard.
TView* TRootView::GetClipboard() {
  return root_services::ViewAt(RefVar(clipboards.Get()), 0);
}

TView* TRootView::GetClipboardIcon() {
  return root_services::ViewAt(RefVar(clipboardIcons.Get()), 0);
}

// An installed hook answers in place of the lists. Without it, icon and clipboard are paired by
// position: the icon at index 1 belongs to the clipboard at index 1, and an unknown icon gives
// nullptr.
TView* TRootView::GetClipboard(TView* icon) {
  if (gViewHooks.getClipboard != nullptr) return gViewHooks.getClipboard(icon);
  if (icon == nullptr) return nullptr;
  long index = root_services::FindInArray(RefVar(clipboardIcons.Get()), icon->context.Get());
  return root_services::ViewAt(RefVar(clipboards.Get()), index);
}

TView* TRootView::GetClipboardIcon(TView* clipboard) {
  if (clipboard == nullptr) return nullptr;
  long index = root_services::FindInArray(RefVar(clipboards.Get()), clipboard->context.Get());
  return root_services::ViewAt(RefVar(clipboardIcons.Get()), index);
}

void TRootView::RemoveClipboard() {
  // The commands carry view ids, not addresses, and RealDoCommand looks the child up again with
  // FindID.
  if (TView* clipboard = GetClipboard())
    root_services::DispatchToView(kCmdRemoveData, this, static_cast<long>(clipboard->id));
  if (TView* icon = GetClipboardIcon())
    root_services::DispatchToView(kCmdRemoveData, this, static_cast<long>(icon->id));
}

void TRootView::RemoveAllViews() {
  TView* last = nullptr;
  // Clipboards go through their own command first, so their lists and icons are dealt with before
  // the base class removes the remaining children.
  while (TView* clipboard = GetClipboard()) {
    if (clipboard == last) break;  // a clipboard that will not go
    last = clipboard;
    RemoveClipboard();
  }
  TView::RemoveAllViews();
}

// ----- Keyboards -----

void TRootView::RegisterKeyboard(const RefVar& frame, unsigned long flags) {
  // The registry is one flat array of pairs, the frame at an even index and its flags right after
  // it. With [A, 5, B, 1], registering B with 4 finds index 2 and changes only slot 3.
  RefVar list(keyboards.Get());
  if (!IsArray(list)) {
    list = MakeArray(0);
    keyboards = list.Get();
  }
  long index = GetKeyboardIndex(frame);
  if (index >= 0) {
    SetArraySlotRef(list, index + 1, RefVar(MAKEINT(static_cast<long>(flags))));
    return;
  }
  AddArraySlot(list, frame);
  AddArraySlot(list, RefVar(MAKEINT(static_cast<long>(flags))));
}

long TRootView::UnregisterKeyboard(const RefVar& frame) {
  long index = GetKeyboardIndex(frame);
  if (index < 0) return 0;
  // Frame and flags must leave together, or the later pairs would be read out of step. From here
  // on KeyboardActive no longer counts this keyboard, and the caret is checked after that.
  ArrayRemoveCount(RefVar(keyboards.Get()), index, 2);
  if (keyView != nullptr && keyView->DerivedFrom(kParagraphViewClass) &&
      gViewKeyHooks.flushWordAtCaret != nullptr)
    gViewKeyHooks.flushWordAtCaret(keyView);
  CheckForCaretRemoval();
  return 1;
}

// Steps by two so that flags are never compared with a frame, and returns the index of the frame,
// or -1.
long TRootView::GetKeyboardIndex(const RefVar& frame) {
  RefVar list(keyboards.Get());
  if (!IsArray(list)) return -1;
  for (long k = 0; k + 1 < Length(list); k += 2)
    if (GetArraySlotRef(list.Get(), k) == frame.Get()) return k;
  return -1;
}

// A pass-through keyboard counts here but not in CommandKeyboardConnected, which looks at the
// hardware flag alone.
bool TRootView::KeyboardConnected() const {
  return gKeyboardConnected || passthruKeyboard;
}

bool TRootView::CommandKeyboardConnected() const {
  return gKeyboardConnected;
}

bool TRootView::KeyboardActive() {
  if (KeyboardConnected()) return true;
  RefVar list(keyboards.Get());
  if (!IsArray(list)) return false;
  // Starts at 1 to read the flags halves of the pairs. Flags of 5, for example, have both bit 4,
  // tested here, and bit 1, which HandleKeyIn tests.
  for (long k = 1; k < Length(list); k += 2) {
    Ref flags = GetArraySlotRef(list.Get(), k);
    if (ISINT(flags) && (RINT(flags) & root_services::kKeyboardFlagActive) != 0) return true;
  }
  return false;
}

void TRootView::ConnectPassthruKeyboard(bool on) {
  passthruKeyboard = on;
  // Connecting cannot take a keyboard away, so the caret is checked only when disconnecting.
  if (!on) CheckForCaretRemoval();
}

void TRootView::HandleKeyIn(unsigned long key, bool, TView* view) {
  // Keys outside 56 to 59 change nothing here. For those inside, the first registered keyboard
  // that has the redraw bit and a view is redrawn, leaving out the view passed in.
  if (key < root_services::kFirstModifierKey || key > root_services::kLastModifierKey) return;
  RefVar list(keyboards.Get());
  if (!IsArray(list)) return;
  Ref own = view != nullptr ? view->context.Get() : NILREF;
  for (long k = 0; k + 1 < Length(list); k += 2) {
    Ref flags = GetArraySlotRef(list.Get(), k + 1);
    if (!ISINT(flags) || (RINT(flags) & root_services::kKeyboardFlagRedraw) == 0) continue;
    Ref frame = GetArraySlotRef(list.Get(), k);
    if (frame == own) continue;
    if (TView* keyboard = GetView(RefVar(frame))) {
      keyboard->Dirty(nullptr);
      return;
    }
  }
}

// ----- Forgetting a view -----

void TRootView::ForgetAboutView(TView* view) {
  // 1-2.
  if (selectionHiliteView == view) selectionHiliteView = nullptr;
  // This may run scripts, so the pointers are tested again afterwards instead of being assumed
  // clear.
  if (keyView == view) CaretViewGone();
  if (keyView == view) keyView = nullptr;  // a script made it the key view again meanwhile
  if (caretView == view) caretView = nullptr;
  // 3-4.
  if (popupView == view) SetPopup(view, false);
  // SetPopup takes the older pop-up from the view's slot; should that lead back to this view, the
  // pointer is still cleared.
  if (popupView == view) popupView = nullptr;
  if (caretSlip == view) caretSlip = nullptr;
  if (defaultButton == view) defaultButton = nullptr;
  // 5. Its keyboard registration.
  if (view != this && IsFrame(view->context.Get())) {
    // Just the pair is removed here; the word flush and caret check of UnregisterKeyboard are not
    // part of forgetting a view.
    long index = GetKeyboardIndex(RefVar(view->context.Get()));
    if (index >= 0) ArrayRemoveCount(RefVar(keyboards.Get()), index, 2);
  }
  // 6.
  if ((view->viewFlags & vHasIdlerHint) != 0) RemoveAllIdlers(view);
  // 7. A dirty area of a view that goes is redrawn on its parent's behalf.
  if (dirtyAreas != nullptr) {
    for (long k = 0; k < kDirtyAreaCount; ++k)
      if (dirtyAreas[k].owner == view) dirtyAreas[k].owner = view->parent != nullptr ? view->parent : this;
  }
  // 8.
  if ((view->viewJustify & kJustifyModal) != 0) RealExitModalDialog(view);
  // Every held show of the view goes, whatever the count says.
  RemoveModalSafeView(view);
  // 9.
  if (gPenInputServices.forgetClickView != nullptr) gPenInputServices.forgetClickView(view);
  if (gViewHooks.forgetAboutView != nullptr) gViewHooks.forgetAboutView(view);
}

// ----- The root's own commands -----

long TRootView::RealDoCommand(const RefVar& command) {
  // The answer 1 means the command was handled, even when its target turned out to be missing; a
  // non-frame gives 0, and ids not listed here go to TView.
  if (!IsFrame(command)) return 0;
  switch (CommandID(command)) {
    case kCmdKeyboardConnected: {
      gKeyboardConnected = CommandParameter(command) != 0;
      if (gKeyboardConnected) {
        if (gViewKeyHooks.clearHardKeymap != nullptr) gViewKeyHooks.clearHardKeymap();
      } else {
        // Only a lost keyboard can leave the caret without one, so the check belongs to this
        // branch.
        CheckForCaretRemoval();
      }
      if (popupView != nullptr) popupView->Sync();
      Dirty(nullptr);
      return 1;
    }
    case kCmdHiliteStroke: {
      // The parameter is an address that may have outlived its unit, so LiveUnit checks it before
      // use and a null result skips the drawing.
      auto* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
      TView* view =
          CommandReceiver(command) != nullptr ? static_cast<TView*>(CommandReceiver(command)) : this;
      if (unit != nullptr) Hiliter(unit, view);
      CommandSetResult(command, 1);
      return 1;
    }
    case kCmdAddData: {
      RefVar viewTemplate(CommandFrameParameter(command));
      TViewOperation operation(this);
      TView* added = AddView(viewTemplate);
      // The view may fail to be made, or may already be gone again once AddView returns; then the
      // lists are left alone.
      if (added == nullptr || !IsLiveView(added)) return 1;
      Ref depthValue = GetPreference(RefVar(Intern("clipboardDepth")));
      // A preference that is missing, not an integer or below 1 counts as a depth of 1.
      long depth = ISINT(depthValue) && RINT(depthValue) > 0 ? static_cast<long>(RINT(depthValue)) : 1;
      bool isClipboard = added->DerivedFrom(kClipboardViewClass);
      // A reference to the root's own field, so that a newly made array is stored in the matching
      // list.
      RefStruct& listField = isClipboard ? clipboards : clipboardIcons;
      RefVar list(listField.Get());
      if (!IsArray(list)) {
        list = MakeArray(0);
        listField = list.Get();
      }
      // Position 0 is what makes GetClipboard and GetClipboardIcon return the latest entry.
      ArrayInsert(list, RefVar(added->context.Get()), 0);
      // The oldest entry leaves through the remove command, not by a direct cut, so its view and
      // list entry go together. With depth 1, adding to [old] gives [new, old], and the id of old
      // is sent.
      if (Length(list) > depth) {
        if (TView* last = root_services::ViewAt(list, Length(list) - 1))
          root_services::DispatchToView(kCmdRemoveData, this, static_cast<long>(last->id));
      }
      // Read again because the remove command may have changed the list or set the field to NIL.
      list = listField.Get();
      if (IsArray(list) && Length(list) >= 2) {
        // The entry pushed to second place is marked as no longer in front: an icon gets another
        // fill pattern, while a clipboard drops its "bits".
        if (!isClipboard) {
          if (TView* previous = root_services::ViewAt(list, 1))
            previous->SetValue(RefVar(Intern("viewFillPattern")),
                               RefVar(MAKEINT(root_services::kFillPatternBehind)));
        } else {
          RefVar previous(GetArraySlotRef(list.Get(), 1));
          if (IsFrame(previous)) SetFrameSlot(previous, RefVar(Intern("bits")), RefVar());
        }
      }
      // SetValue and the commands above may have removed the new view, and its id is still needed
      // for the undo command.
      if (!IsLiveView(added)) return 1;
      if (isClipboard)
        root_services::PlayROMSound("addsound");
      else
        added->Dirty(nullptr);
      if (gApplication != nullptr)
        gApplication->PostUndoCommand(kCmdRemoveData, this, static_cast<long>(added->id));
      return 1;
    }
    case kCmdRemoveData: {
      long removedID = CommandParameter(command);
      TView* child = FindID(removedID);
      // The id comes from a command, so a child that is neither of the clipboard class nor flagged
      // as a clipboard is left in place.
      if (child == nullptr ||
          (!child->DerivedFrom(kClipboardViewClass) && (child->viewFlags & vClipboard) == 0))
        return 1;
      // Taken before the view is removed, because the undo command below needs this frame to add
      // the view again.
      RefVar data(child->DataFrame());
      if (IsFrame(data)) SetFrameSlot(data, RefVar(Intern("bits")), RefVar());
      bool isClipboard = child->DerivedFrom(kClipboardViewClass);
      RefStruct& listField = isClipboard ? clipboards : clipboardIcons;
      RefVar list(listField.Get());
      if (IsArray(list)) {
        ArrayRemove(list, RefVar(child->context.Get()));
        // An empty list becomes NIL, and the add command makes a new array when it meets that.
        if (Length(list) == 0) listField = NILREF;
      }
      // With the front icon gone, the next one moves up and gets the front pattern back.
      if (!isClipboard) {
        if (TView* front = GetClipboardIcon())
          front->SetValue(RefVar(Intern("viewFillPattern")),
                          RefVar(MAKEINT(root_services::kFillPatternFront)));
      }
      // Earlier steps may already have removed the child, so it must still be alive and belong to
      // the root.
      if (IsLiveView(child) && child->parent == this) RemoveChildView(child);
      RefVar undo(MakeCommand(kCmdAddData, this, removedID));
      CommandSetFrameParameter(undo, data);
      if (gApplication != nullptr) gApplication->PostUndoCommand(undo);
      return 1;
    }
    default:
      return TView::RealDoCommand(command);
  }
}

// ----- The hilite stroke -----

void TRootView::Hiliter(PUnitPublic* unit, TView* view) {
  PStrokePublic* stroke = unit->Stroke();
  if (stroke == nullptr) return;
  stroke->InkOff(false);
  BusyBoxSend(root_services::kBusyHide);
  // Old hilites are dropped once, before the first stroke after dropHilitesFirst was set; later
  // strokes add to what is hilited until it is set again.
  if (dropHilitesFirst) {
    root_services::DispatchToView(kCmdDropHilites, view, kNoParameter);
    RefVar vars(gVarFrame);
    SetFrameSlot(vars, RefVar(Intern("lastTextChanged")), RefVar());
  }
  dropHilitesFirst = false;
  root_services::PlayROMSound("hilitesound");
  Rect changed;
  SetEmptyRect(&changed);
  GrafPort* port = GetCurrentPort();
  // The line is drawn into an off-screen copy of the port and shown over the saved screen, so that
  // each refresh puts back what was under it; straight on the screen when there is no memory for them.
  TSaveScreenBits offscreen;
  TSaveScreenBits saveUnder;
  bool drawOffscreen = false;
  if (port != nullptr) {
    Rect portRect = port->portRect;
    // Both buffers are needed, one for the line so far and one for the screen beneath it; if
    // either fails, the direct way is used.
    drawOffscreen = offscreen.AllocateBuffers(&portRect) && saveUnder.AllocateBuffers(&portRect);
    if (drawOffscreen) saveUnder.SaveScreenBits();
  }
  Point previous = stroke->FirstPoint();
  // Moving the start one pixel aside makes the first comparison differ, so a stroke that never
  // moves still draws. A tap at h 50 gives a previous point of 51 and a latest point of 50.
  previous.h = static_cast<int16_t>(previous.h + 1);
  bool first = true;
  while (!stroke->Done()) {
    Point latest = stroke->FinalPoint();
    // No new point yet, so wait briefly instead of drawing the same segment again.
    if (latest.h == previous.h && latest.v == previous.v) {
      Wait(1);
      continue;
    }
    Rect segment;
    Pt2Rect(previous, latest, &segment);
    // A negative inset enlarges the rectangle by 8 on each side: from (100, 40) to (120, 50) it
    // covers 92 to 128 across and 32 to 58 down.
    InsetRect(&segment, -root_services::kHiliteSegmentSlop, -root_services::kHiliteSegmentSlop);
    if (port != nullptr) SectRect(&segment, &port->portRect, &segment);
    if (drawOffscreen) {
      if (gViewHooks.drawHiliteLine != nullptr) {
        // The port is pointed at the off-screen bits only while the hook draws; the copy puts the
        // screen back before anything is shown.
        const PixelMap screenBits = port->portBits;
        SetPortBits(offscreen.Bits());
        gViewHooks.drawHiliteLine(previous, latest, first);
        SetPortBits(&screenBits);
      }
      StartDrawing(nullptr, nullptr);
      Rect restored = segment;
      // The saved screen must be put back before the xor copy. The off-screen buffer holds the
      // whole line so far, and neighbouring segments overlap, so a second xor over pixels already
      // shown would turn them back.
      saveUnder.RestoreScreenBits(&restored, nullptr);
      CopyBits(offscreen.Bits(), &port->portBits, &restored, &restored, kModeXor, nullptr);
      StopDrawing(nullptr, &segment);
    } else if (gViewHooks.drawHiliteLine != nullptr) {
      StartDrawing(nullptr, nullptr);
      gViewHooks.drawHiliteLine(previous, latest, first);
      StopDrawing(nullptr, &segment);
    }
    if (EmptyRect(&changed))
      changed = segment;
    else
      UnionRect(&changed, &segment, &changed);
    previous = latest;
    first = false;
  }
  // The view may have gone while the stroke was followed, so it is tested before being told that
  // the stroke is done.
  if (IsLiveView(view)) root_services::DispatchToView(kCmdHiliteDone, view, reinterpret_cast<long>(unit));
  // The area touched by the whole stroke is invalidated, so the temporary line gives way to what
  // the views draw themselves.
  if (!EmptyRect(&changed)) SmartInvalidate(changed);
  BusyBoxSend(root_services::kBusyShow);
}

// ----- Sends to the root's scripts -----

Ref VSSendRootMessage(const RefVar& message) {
  // A message that is not a symbol throws before the send. gRootView must exist, since its context
  // is the receiver.
  if (!IsSymbol(message)) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, message);
  return VSSend(RefVar(gRootView->context.Get()), message);
}

Ref VSSendRootMessage(const RefVar& message, const RefVar& a1) {
  if (!IsSymbol(message)) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, message);
  return VSSend(RefVar(gRootView->context.Get()), message, a1);
}

Ref VSSendRootMessage(const RefVar& message, const RefVar& a1, const RefVar& a2) {
  return VSSend(RefVar(gRootView->context.Get()), message, a1, a2);
}

// For callers that have their arguments in an array already; the array is handed on as it is.
Ref VSSendRootMessageWithArgArray(const RefVar& message, const RefVar& args) {
  return DoMessage(RefVar(gRootView->context.Get()), message, args);
}

// ----- Hooks of the view base -----

void InstallRootServiceHooks() {
  // Hooks are filled only where they are null, so one installed earlier stays and a second call
  // changes nothing. The functions read gRootView when they run, not now; this one allows for a
  // missing root by answering true, while the others need the root to exist.
  if (gViewHooks.caretValid == nullptr)
    gViewHooks.caretValid = [](Point* point) { return gRootView == nullptr || gRootView->CaretValid(point); };
  if (gViewHooks.findDefaultButtonAndCaretSlip == nullptr)
    gViewHooks.findDefaultButtonAndCaretSlip = [](TView** button, TView** slip) {
      gRootView->FindDefaultButtonAndCaretSlip(gRootView->keyView, button, slip);
    };
  if (gViewHooks.caretMeets == nullptr)
    gViewHooks.caretMeets = [](RgnHandle area) {
      Rect caret;
      gRootView->GetCaretRect(&caret);
      // An unset or empty caret rectangle meets no area, so it is ruled out before the region
      // test.
      return caret.top != kUnsetRectTop && !EmptyRect(&caret) && RectInRgn(&caret, area);
    };
  if (gViewHooks.restoreCaretBits == nullptr)
    gViewHooks.restoreCaretBits = [] { gRootView->RestoreBitsUnderCaret(); };
  if (gViewHooks.drawCaret == nullptr)
    gViewHooks.drawCaret = [](const Point& point) {
      if (gRootView->CaretEnabled()) gRootView->DrawCaret(point);
    };
  if (gViewHooks.caretViewGone == nullptr)
    gViewHooks.caretViewGone = [](TView*) { gRootView->CaretViewGone(); };
  if (gViewHooks.setPopup == nullptr)
    gViewHooks.setPopup = [](TView* view, bool open) { gRootView->SetPopup(view, open); };
  if (gViewHooks.findRestorableKeyView == nullptr)
    gViewHooks.findRestorableKeyView = [](TView* view) {
      return gRootView->FindRestorableKeyView(view, nullptr);
    };
}
