// The root view's key view, its selection stack and the caret: which view takes typed keys with which
// selection, the earlier key views that a closing view gives the keys back to, the pending key view of a
// modal dialog, and the caret glyph drawn with the screen bits under it saved. A stack entry is trusted
// only while its frame still names a live view.
#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewCommands.h"
#include "views/core/ViewInternal.h"

namespace key_view {

// The stack is a flat array of pairs, a view's context frame at an even index and its selection
// right after it, so elements must be added and removed two at a time.
constexpr long kSelectionStackLimit = 20;  // elements: 10 pairs
constexpr long kSelectionStackTrim = 10;   // elements dropped when full: the 5 oldest pairs
constexpr long kCaretLeftOffset = 5;
constexpr long kCaretClickSlop = 2;
constexpr long kKeyboardFlagActive = 4;
constexpr long kKeyboardFlagCaretChanges = 2;
constexpr uint64_t kCaretSlipFormatBits = 0xD0;
constexpr long kCopyMode = 0;
constexpr long kOrMode = 1;
constexpr long kBicMode = 3;

// Null is allowed and gives false, so callers can pass a key view that may be missing.
bool IsParagraph(TView* view) {
  return view != nullptr && view->DerivedFrom(kParagraphViewClass);
}

// Null also when the hook is not installed, so a caller that compares two results must rule out
// null first.
TView* EnclosingEditView(TView* view) {
  if (view == nullptr || gViewKeyHooks.getEnclosingEditView == nullptr) return nullptr;
  return gViewKeyHooks.getEnclosingEditView(view);
}

// Whether view is within, or within itself, below the root view.
bool Within(TView* view, TView* within) {
  // Equality is tested before the root test, so passing the root view as `within` gives true for a
  // view below it.
  for (TView* v = view; v != nullptr; v = v->parent) {
    if (v == within) return true;
    if (IsRootView(v)) return false;
  }
  return false;
}

// The caret rectangle of a caret point: 11 wide, 12 high, the point 5 from its left.
Rect CaretRect(Point point) {
  // Fields go top, left, bottom, right: a point at v 100, h 50 gives top 100, left 45, bottom 112,
  // right 56.
  return Rect{point.v, static_cast<int16_t>(point.h - key_view::kCaretLeftOffset),
              static_cast<int16_t>(point.v + kCaretBitsHeight),
              static_cast<int16_t>(point.h - key_view::kCaretLeftOffset + kCaretBitsWidth)};
}

// The keyboards array holds pairs of a frame and its flags, hence the start at 1 and the step of
// 2. Flags that are not an integer count as none set.
bool AnyKeyboardWithFlag(TRootView* root, long flag) {
  RefVar keyboards(root->keyboards.Get());
  if (!IsArray(keyboards)) return false;
  for (long k = 1; k < Length(keyboards); k += 2) {
    Ref flags = GetArraySlotRef(keyboards.Get(), k);
    if (ISINT(flags) && (RINT(flags) & flag) != 0) return true;
  }
  return false;
}

}  // namespace key_view

// The order matters: the old view's selection is pushed first, then its pending word is flushed,
// then the new view may adjust the range, and only then does CommonSetKeyView change the root's
// state.
void TRootView::SetKeyView(TView* view, long start, long length, bool flush) {
  TView* old = keyView;
  bool pushed = false;
  // A closing view is not pushed, since it could not take the keys back later.
  if (old != nullptr && old != view && !old->IsClosing()) {
    RefVar selection(old->GetSelection());
    PushSelection(old, selection);
    pushed = true;
  }
  if (view == nullptr) {
    CommonSetKeyView(nullptr, start, length);
    return;
  }
  // The flush runs when the old view was just pushed, or when the same view stays key view and is
  // not closing. A null new view has returned above, so it never flushes.
  if (flush && old != nullptr && (pushed || (old == view && (old->viewFlags & vClosing) == 0)) &&
      key_view::IsParagraph(old) && gViewKeyHooks.flushWordAtCaret != nullptr)
    gViewKeyHooks.flushWordAtCaret(old);
  // Both values go by address, so the range stored below is the one the view settled on, not the
  // one asked for.
  view->SetCaretOffset(&start, &length);
  CommonSetKeyView(view, start, length);
}

// Like SetKeyView, but the range comes from a selection object the view interprets itself, and no
// word is flushed. With push false the stack stays as it is.
void TRootView::SetKeyViewSelection(TView* view, const RefVar& selection, bool push) {
  TView* old = keyView;
  if (push && old != nullptr && old != view && !old->IsClosing()) {
    RefVar oldSelection(old->GetSelection());
    PushSelection(old, oldSelection);
  }
  if (view == nullptr) {
    CommonSetKeyView(nullptr, 0, 0);
    return;
  }
  long start = 0;
  long length = 0;
  view->SetSelection(selection, &start, &length);
  CommonSetKeyView(view, start, length);
}

// The common end of every key view change. It does no pushing, so callers that want the old view
// remembered must push before calling.
void TRootView::CommonSetKeyView(TView* view, long start, long length) {
  TView* old = keyView;
  // The three fields change before any activation call, so code run by activation already sees the
  // new key view, and the later test can tell whether it was changed again.
  keyView = view;
  selStart = start;
  selLength = length;
  // 2. Activation.
  if (old != view) {
    bool done = false;
    if (old != nullptr && !preserveHilites && !old->IsClosing()) {
      TView* viewEdit = key_view::EnclosingEditView(view);
      TView* oldEdit = key_view::EnclosingEditView(old);
      bool sameEdit = key_view::IsParagraph(view) && key_view::IsParagraph(old) && viewEdit != nullptr &&
                      viewEdit == oldEdit;
      // Focus moving between two paragraphs of one edit view, or between a paragraph and its edit
      // view, activates the new view without deactivating the old one. Each of the three cases
      // implies a view that is not null.
      if (sameEdit || (viewEdit != nullptr && viewEdit == old) ||
          (key_view::IsParagraph(old) && oldEdit != nullptr && oldEdit == view)) {
        view->ActivateSelection(true);
        done = true;
      } else {
        old->ActivateSelection(false);
      }
    }
    // Liveness is tested here because deactivating the old view may have run code that closed the
    // new one.
    if (!done && view != nullptr && IsLiveView(view)) view->ActivateSelection(true);
  }
  if (keyView != view) return;  // a script changed the key view meanwhile
  // 3. The view whose selection is hilited.
  if (view == nullptr || length == 0) {
    selectionHiliteView = nullptr;
  } else {
    // A paragraph may hand its hilite to another view through the hook; without the hook, or when
    // it gives null, the view itself is used.
    TView* hiliteView = key_view::IsParagraph(view) && gViewKeyHooks.getHiliteView != nullptr
                            ? gViewKeyHooks.getHiliteView(view)
                            : nullptr;
    selectionHiliteView = hiliteView != nullptr ? hiliteView : view;
  }
  // 4. The soft shift key, only without a hardware keyboard.
  if (view != nullptr && !gKeyboardConnected && length == 0 && !passthruKeyboard &&
      gViewKeyHooks.keyIn != nullptr && gViewKeyHooks.keyDown != nullptr) {
    bool shiftDown = gViewKeyHooks.keyIn(kShiftKeyCode);
    // A view that does not require capitals only has shift released, and only if it is a
    // paragraph; other views leave the key alone.
    if ((view->viewFlags & vCapsRequired) == 0) {
      if (key_view::IsParagraph(view) && shiftDown) gViewKeyHooks.keyDown(kShiftKeyCode, false);
    } else if (view->DerivedFrom(kEditViewClass)) {
      if (!shiftDown) gViewKeyHooks.keyDown(kShiftKeyCode, true);
    } else if (key_view::IsParagraph(view)) {
      // Capitals are wanted at the start of the text or after white space. With start 5 the range
      // 4 to 5 is read; a space there presses shift, a letter releases it.
      bool wanted = start == 0;
      if (!wanted) {
        RefVar before(view->GetRangeText(start - 1, start));
        // At least two bytes are needed for one UniChar to be read.
        if (IsString(before) && Length(before) >= 2) {
          UniChar c = reinterpret_cast<const UniChar*>(BinaryData(before.Get()))[0];
          wanted = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        }
      }
      if (wanted != shiftDown) gViewKeyHooks.keyDown(kShiftKeyCode, wanted);
    }
  }
  // 5. The keyboards that follow the caret.
  RefVar keyboardList(keyboards.Get());
  if (!IsArray(keyboardList)) return;
  // The arguments come from the root's fields and are shared by all the calls. Without a key view
  // the three slots are not filled in.
  RefVar args(MakeArray(3));
  if (keyView != nullptr) {
    SetArraySlotRef(args, 0, RefVar(keyView->context.Get()));
    SetArraySlotRef(args, 1, RefVar(MAKEINT(selStart)));
    SetArraySlotRef(args, 2, RefVar(MAKEINT(selLength)));
  }
  RefVar message(Intern("ViewCaretChangedScript"));
  RefVar frames(Clone(keyboardList));  // a script may register or unregister meanwhile
  for (long k = 0; k + 1 < Length(frames); k += 2) {
    Ref flags = GetArraySlotRef(frames.Get(), k + 1);
    if (!ISINT(flags) || (RINT(flags) & key_view::kKeyboardFlagCaretChanges) == 0) continue;
    RefVar frame(GetArraySlotRef(frames.Get(), k));
    DoProtoMessageIfDefined(frame, message, args, nullptr);
  }
}

// Drops the pairs whose view is gone and, when a view is given, that view's own pairs, so a view
// pushed afterwards appears once, at the top.
void TRootView::CleanSelectionStack(TView* view, bool trim) {
  RefVar stack(selectionStack.Get());
  if (!IsArray(stack)) return;
  RefVar objectTag(Intern("viewCObject"));
  Ref own = view != nullptr ? view->context.Get() : NILREF;
  for (long k = 0; k + 1 < Length(stack);) {
    RefVar frame(GetArraySlotRef(stack.Get(), k));
    bool gone =
        !IsFrame(frame) || ISNIL(GetVariable(frame, objectTag, nullptr, false)) || GetView(frame) == nullptr;
    // After a removal the next pair slides down to k, so k advances only when the pair is kept.
    if (gone || (view != nullptr && frame.Get() == own))
      ArrayRemoveCount(stack, k, 2);
    else
      k += 2;
  }
  // Trimming follows the cleaning, so dead entries make room first. With 20 elements left, the 10
  // at the front, which are the oldest, go and 10 remain.
  if (trim && Length(stack) >= key_view::kSelectionStackLimit)
    ArrayRemoveCount(stack, 0, key_view::kSelectionStackTrim);
}

// The cleaning must come before the adding, or it would remove the new entry too. Trimming
// beforehand leaves room for the pair within the limit.
void TRootView::PushSelection(TView* view, const RefVar& selection) {
  CleanSelectionStack(view, true);
  RefVar stack(selectionStack.Get());
  AddArraySlot(stack, RefVar(view->context.Get()));
  AddArraySlot(stack, selection);
}

// Removes the newest live pair and returns it as a frame with the slots `view` and `info`, or NIL
// when no live pair is left.
Ref TRootView::PopSelection() {
  RefVar stack(selectionStack.Get());
  if (!IsArray(stack) || Length(stack) == 0) return NILREF;
  CleanSelectionStack(nullptr, false);
  long count = Length(stack);
  if (count < 2) return NILREF;
  // The ROM's frame is cloned because its slots are set below; an empty frame stands in when the
  // ROM gives none.
  RefVar info(Clone(RefVar(ROMObjectAt(kROMIndex_canonicalcaretinfo))));
  if (!IsFrame(info)) info = AllocateFrame();
  SetFrameSlot(info, RefVar(Intern("view")), RefVar(GetArraySlotRef(stack.Get(), count - 2)));
  SetFrameSlot(info, RefVar(Intern("info")), RefVar(GetArraySlotRef(stack.Get(), count - 1)));
  // The array is shortened only after both elements have been copied into the frame.
  SetLength(stack, count - 2);
  return info.Get();
}

// Gives the keys to the newest view on the stack, using up its entry. It calls CommonSetKeyView
// directly, so the view that is going away is not pushed again.
void TRootView::CaretViewGone() {
  RefVar popped(PopSelection());
  if (ISNIL(popped)) {
    CommonSetKeyView(nullptr, 0, 0);
    return;
  }
  RefVar frame(GetFrameSlotRef(popped.Get(), Intern("view")));
  TView* view = GetView(frame, RefVar());
  if (view == nullptr) {
    CommonSetKeyView(nullptr, 0, 0);
    return;
  }
  long start = 0;
  long length = 0;
  RefVar selection(GetFrameSlotRef(popped.Get(), Intern("info")));
  view->SetSelection(selection, &start, &length);
  CommonSetKeyView(view, start, length);
}

// Searches from the newest pair down, without removing anything: with 6 elements it looks at 4, 2
// and 0. The index is that of the frame, the selection being one further, and is not written when
// nothing is found.
TView* TRootView::FindRestorableKeyView(TView* within, unsigned long* index) {
  RefVar stack(selectionStack.Get());
  if (!IsArray(stack)) return nullptr;
  for (long k = Length(stack) - 2; k >= 0; k -= 2) {
    RefVar frame(GetArraySlotRef(stack.Get(), k));
    TView* view = GetView(frame, RefVar());
    if (view == nullptr || IsRootView(view)) continue;
    if (within != nullptr && !key_view::Within(view, within)) continue;
    if (index != nullptr) *index = static_cast<unsigned long>(k);
    return view;
  }
  return nullptr;
}

long TRootView::RestoreKeyView(TView* within) {
  unsigned long index = 0;
  TView* view = FindRestorableKeyView(within, &index);
  if (view == nullptr) return 0;
  // The selection is fetched before the key view changes, since pushing the old view can remove
  // pairs and shift the indices. Unlike PopSelection, this does not take the entry off the stack.
  RefVar selection(GetArraySlotRef(selectionStack.Get(), static_cast<long>(index) + 1));
  SetKeyViewSelection(view, selection, true);
  return 1;
}

// Only stores the request, replacing an earlier one; the key view changes when
// ActivatePendingKeyView runs.
void TRootView::HoldPendingKeyView(const RefVar& frame, const RefVar& selection) {
  pendingKeyView = frame.Get();
  pendingSelection = selection.Get();
}

void TRootView::ActivatePendingKeyView() {
  RefVar frame(pendingKeyView.Get());
  RefVar selection(pendingSelection.Get());
  // Both slots are cleared before the view is activated, so a request made during activation is
  // kept and the old one cannot run twice. A frame that no longer names a view drops the request.
  pendingKeyView = NILREF;
  pendingSelection = NILREF;
  if (TView* view = GetView(frame, RefVar())) SetKeyViewSelection(view, selection, true);
}

// Returns the former setting so that the caller can put it back.
bool TRootView::SetPreserveHilites(bool on) {
  bool previous = preserveHilites;
  preserveHilites = on;
  return previous;
}

bool TRootView::GetRemoteWriting() {
  return NOTNIL(GetPreference(RefVar(RemoteWritingSymbol())));
}

void TRootView::SetRemoteWriting(bool on) {
  SetPreference(RefVar(RemoteWritingSymbol()), RefVar(on ? TRUEREF : NILREF));
}

// The old view is told to drop its hilites while the field still names it. CommonSetKeyView sets
// the field directly, without this command.
void TRootView::SetHilitedView(TView* view) {
  if (view != selectionHiliteView && selectionHiliteView != nullptr && gApplication != nullptr) {
    RefVar command(MakeCommand(kCmdDropHilites, selectionHiliteView, kNoParameter));
    gApplication->DispatchCommand(command);
  }
  selectionHiliteView = view;
}

bool TRootView::ViewContainsCaretView(TView* view) {
  if (keyView == nullptr) return false;
  return key_view::Within(keyView, view);
}

// Applies only when an edit view itself is the key view. It keeps the keys if it takes text or ink
// words, or if some keyboard can type into it; otherwise SetKeyView pushes it, unless it is
// closing, and leaves no key view.
void TRootView::CheckForCaretRemoval() {
  if (keyView == nullptr || !keyView->DerivedFrom(kEditViewClass)) return;
  bool enabled =
      gViewKeyHooks.textOrInkWordsEnabled != nullptr && gViewKeyHooks.textOrInkWordsEnabled(keyView);
  if (enabled || gKeyboardConnected || passthruKeyboard ||
      key_view::AnyKeyboardWithFlag(this, key_view::kKeyboardFlagActive))
    return;
  SetKeyView(nullptr, 0, 0, false);
}

// A selection with length is shown by hilites instead, so it has no caret.
bool TRootView::CaretEnabled() {
  if (keyView == nullptr || selLength != 0) return false;
  return GetRemoteWriting() || gKeyboardConnected || passthruKeyboard ||
         key_view::AnyKeyboardWithFlag(this, key_view::kKeyboardFlagActive);
}

// Needs a key view; CaretValid makes sure of one through CaretEnabled. The point lies one below
// the view's caret line: bottom 40 and left 60 give v 41, h 60. An unset top is passed on as the
// mark for no position.
void TRootView::GetCaretPoint(Point* point) {
  Rect caret{0, 0, 0, 0};
  keyView->OffsetToCaret(selStart, &caret);
  if (caret.top == kUnsetRectTop) {
    *point = Point{kUnsetRectTop, 0};
    return;
  }
  *point = Point{static_cast<int16_t>(caret.bottom + 1), caret.left};
}

// True means that what is on the screen can stay. The point is marked unset first, so it is
// meaningful on the early returns too.
bool TRootView::CaretValid(Point* point) {
  if (point != nullptr) point->v = kUnsetRectTop;
  if (caretHideCount > 0) return true;
  // With no caret wanted, the state is right only if none is drawn; the same holds below for a
  // caret without a position.
  if (!CaretEnabled()) return caretShown == 0;
  Point now{kUnsetRectTop, 0};
  GetCaretPoint(&now);
  if (point != nullptr) *point = now;
  if (now.v == kUnsetRectTop) return caretShown == 0 || caretPoint.v == kUnsetRectTop;
  if (!keyView->VisibleDeep()) return true;
  // A drawn caret must belong to the same view and stand at the same point; a match of position
  // alone is not enough.
  return caretShown != 0 && caretView == keyView && caretPoint.v == now.v && caretPoint.h == now.h;
}

void TRootView::GetCaretRect(Rect* r) {
  if (caretShown == 0) {
    SetEmptyRect(r);
    return;
  }
  if (caretPoint.v == kUnsetRectTop) {
    // Only top and bottom are written here, so callers must test top before using left and right.
    r->top = kUnsetRectTop;
    r->bottom = kUnsetRectTop;
    return;
  }
  *r = key_view::CaretRect(caretPoint);
}

// For a paragraph this is its edit view, else the nearest view from it upward that is an
// application, floats or sits directly under the root. Other views clip for themselves.
TView* GetCaretClipView(TView* view) {
  if (!key_view::IsParagraph(view)) return view;
  if (TView* edit = key_view::EnclosingEditView(view)) return edit;
  TView* v = view;
  for (; v != nullptr && !IsRootView(v); v = v->parent) {
    if ((v->viewFlags & (vApplication | vFloating)) != 0) return v;
    if (v->parent != nullptr && IsRootView(v->parent)) return v;
  }
  return view;
}

void DrawCaretBits(const Rect& r, bool hilited) {
  StartDrawing(nullptr, nullptr);
  RefVar outside(ROMObjectAt(kROMIndex_caretbitsoutside));
  RefVar inside(ROMObjectAt(kROMIndex_caretbitsinside));
  Rect outer = r;
  Rect inner = r;
  InsetRect(&inner, 1, 1);
  // Normally the outside shape clears pixels and the inside shape sets them; hilited swaps the two
  // modes. The inside is inset by 1 on each side, so 11 by 12 becomes 9 by 10.
  if (NOTNIL(outside)) DrawBitmap(outside, &outer, hilited ? key_view::kOrMode : key_view::kBicMode);
  if (NOTNIL(inside)) DrawBitmap(inside, &inner, hilited ? key_view::kBicMode : key_view::kOrMode);
  Rect changed = r;
  StopDrawing(nullptr, &changed);
}

namespace key_view {

// The key view's visible region, narrowed by what covers the clip view, made the port's visible region
// for the moment; the destructor puts the old one back.
class TCaretVisibleRegion {
 public:
  TCaretVisibleRegion(TView* view, const Rect& caret) : fPort(GetCurrentPort()) {
    // The region returned belongs to this object, which disposes of it after copying it back.
    fOld = view->SetupVisRgn();
    TView* clip = GetCaretClipView(view);
    if (clip != nullptr && !IsRootView(clip))
      clip->NarrowVisByIntersectingObscuringSiblingsAndUncles(clip, &caret);
  }
  // Running as a destructor, this also covers the early return inside DoCaretClick's block.
  ~TCaretVisibleRegion() {
    if (fOld != nullptr && fPort != nullptr) {
      CopyRgn(fOld, fPort->visRgn);
      DisposeRgn(fOld);
    }
  }
  // A copy would dispose of the same region twice.
  TCaretVisibleRegion(const TCaretVisibleRegion&) = delete;
  TCaretVisibleRegion& operator=(const TCaretVisibleRegion&) = delete;

 private:
  GrafPort* fPort;
  RgnHandle fOld;
};

}  // namespace key_view

void TRootView::DrawCaret(Point point) {
  if (keyView == nullptr || selLength != 0 || caretHideCount > 0) return;
  // No position: nothing is drawn, but view and point are recorded.
  if (point.v == kUnsetRectTop) {
    caretShown = 0;
    caretPoint = point;
    caretView = keyView;
    return;
  }
  GrafPort* port = GetCurrentPort();
  if (port == nullptr || caretBits == nullptr) return;
  Rect caret = key_view::CaretRect(point);
  // Only the part of the caret inside the port's bits is saved, at its offset from the caret's corner.
  Rect inside;
  // The saving must precede the drawing, or the caret itself would be saved. With the caret's left
  // at -3 and the port's at 0, the part saved starts at 3 in the buffer.
  if (SectRect(&caret, &port->portBits.bounds, &inside)) {
    Rect saved = inside;
    OffsetRect(&saved, -caret.left, -caret.top);
    CopyBits(&port->portBits, caretBits, &inside, &saved, key_view::kCopyMode, nullptr);
  }
  {
    key_view::TCaretVisibleRegion region(keyView, caret);
    DrawCaretBits(caret, false);
  }
  caretShown = 1;
  caretPoint = point;
  caretView = keyView;
}

void TRootView::RestoreBitsUnderCaret() {
  if (caretShown == 0) return;
  // Cleared before the tests below, so the caret counts as gone even when there is nothing to copy
  // back.
  caretShown = 0;
  GrafPort* port = GetCurrentPort();
  if (port == nullptr || caretBits == nullptr || caretPoint.v == kUnsetRectTop) return;
  Rect caret = key_view::CaretRect(caretPoint);
  Rect inside;
  if (!SectRect(&caret, &port->portBits.bounds, &inside)) return;
  Rect saved = inside;
  OffsetRect(&saved, -caret.left, -caret.top);
  TRegionVar old;
  CopyRgn(port->visRgn, old);
  // The visible region is widened to the whole port for the copy, as the current one may leave out
  // part of the caret's area; the old one is put back at the end.
  RectRgn(port->visRgn, &port->portBits.bounds);
  StartDrawing(nullptr, nullptr);
  CopyBits(caretBits, &port->portBits, &saved, &inside, key_view::kCopyMode, nullptr);
  StopDrawing(nullptr, &inside);
  CopyRgn(old, port->visRgn);
}

// The bits are restored before the count rises. Calls nest, and each needs a matching ShowCaret.
void TRootView::HideCaret() {
  RestoreBitsUnderCaret();
  ++caretHideCount;
}

// Only lowers the count, never below 0; drawing the caret again is left to DrawCaret.
void TRootView::ShowCaret() {
  if (caretHideCount > 0) --caretHideCount;
}

// Has the area under the caret redrawn instead of copying the saved bits back, for when those bits
// may no longer match the screen.
void TRootView::DirtyCaret() {
  if (caretShown == 0) return;
  if (caretPoint.v != kUnsetRectTop) SmartInvalidate(key_view::CaretRect(caretPoint));
  caretShown = 0;
}

// Tracks a stroke that starts on the caret as a button would, and opens the key view's
// `_caretpopup` if it ends there. True only when such a popup was found.
bool TRootView::DoCaretClick(PUnitPublic* unit) {
  if (caretShown == 0 || popupView != nullptr || unit == nullptr || caretView == nullptr) return false;
  if (caretPoint.v == kUnsetRectTop) return false;
  PStrokePublic* stroke = unit->Stroke();
  if (stroke == nullptr) return false;
  Rect caret = key_view::CaretRect(caretPoint);
  Rect grown = caret;
  // A negative inset enlarges: 11 by 12 becomes 15 by 16, which makes the small caret easier to
  // hit.
  InsetRect(&grown, -key_view::kCaretClickSlop, -key_view::kCaretClickSlop);
  Point first = stroke->FirstPoint();
  if (!PtInRect(first, &grown)) return false;
  TRegionVar area;
  RectRgn(area, &grown);
  bool inside;
  {
    key_view::TCaretVisibleRegion region(caretView, caret);
    GrafPort* port = GetCurrentPort();
    // Cut to the visible region, so a part of the caret covered by another view does not take the
    // click.
    if (port != nullptr) SectRgn(area, port->visRgn, area);
    inside = PtInRgn(first, area);
    if (!inside) return false;
    FClicker();
    bool drawnInside = false;
    while (!stroke->Done()) {
      Point latest = stroke->FinalPoint();
      bool now = PtInRgn(latest, area);
      // The glyph is redrawn only when the pen crosses the edge; otherwise the loop waits, so as
      // not to spin.
      if (now != drawnInside) {
        DrawCaretBits(caret, now);
        drawnInside = now;
      } else {
        Wait(1);
      }
      inside = now;
    }
    if (!inside) return false;
    // The normal look returns before the popup opens. The block then ends, so the port's own
    // visible region is back in place by that time.
    if (drawnInside) DrawCaretBits(caret, false);
  }
  if (keyView == nullptr) return false;
  RefVar popup(keyView->GetVar(RefVar(Intern("_caretpopup"))));
  if (ISNIL(popup)) return false;
  if (gViewKeyHooks.doPopupMenu != nullptr) {
    RefVar items(GetVariable(popup, RefVar(Intern("popup")), nullptr, false));
    gViewKeyHooks.doPopupMenu(RefVar(context.Get()), items, caret.right, caret.bottom, popup);
  }
  stroke->InkOff(true);
  return true;
}

// Both results are null unless a view is given and a hardware keyboard is connected.
void TRootView::FindDefaultButtonAndCaretSlip(TView* view, TView** button, TView** slip) {
  *button = nullptr;
  *slip = nullptr;
  if (view == nullptr || !gKeyboardConnected) return;
  RefVar buttonFrame(
      GetVariable(RefVar(view->context.Get()), RefVar(Intern("_defaultButton")), nullptr, false));
  *button = GetView(buttonFrame);
  // The root view can name a default button but has no caret slip.
  if (IsRootView(view)) return;
  for (TView* v = view; v != nullptr && !IsRootView(v); v = v->parent) {
    // All the bits of the mask must be set, not just one. Failing that, the view directly under
    // the root is taken.
    if ((v->viewFormat & key_view::kCaretSlipFormatBits) == key_view::kCaretSlipFormatBits ||
        IsRootView(v->parent)) {
      *slip = v;
      return;
    }
  }
}

void TRootView::UpdateDefaultButtonAndCaretSlip() {
  TView* button;
  TView* slip;
  FindDefaultButtonAndCaretSlip(keyView, &button, &slip);
  // Old and new button are both dirtied, so one loses and the other gains its mark; an unchanged
  // button is not redrawn. The slip below is handled the same way.
  if (button != defaultButton) {
    if (defaultButton != nullptr) defaultButton->Dirty(nullptr);
    if (button != nullptr) button->Dirty(nullptr);
    defaultButton = button;
  }
  if (slip != caretSlip) {
    if (caretSlip != nullptr) caretSlip->Dirty(nullptr);
    if (slip != nullptr) slip->Dirty(nullptr);
    caretSlip = slip;
  }
}
