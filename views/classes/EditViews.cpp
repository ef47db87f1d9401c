// The edit view's structure: its fields and set-up, the hilite set over its children (which are
// selected, the bounds of the selection and its resize box, drawing it), the selection for scripts and
// the smaller overrides. The selection lives in the children's own `hilites` slots; nothing here keeps
// a list of its own, so every walk re-reads the children and checks they are still children.
#include "views/classes/EditViews.h"

#include <algorithm>
#include <vector>

#include "base/RomBugs.h"
#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "views/classes/Bits.h"
#include "views/classes/EditViewInternal.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewCommands.h"
#include "views/core/ViewInternal.h"

// Keeps a selection that can span several children in step with the root view's key view and with
// the screen. Questions about hilites are passed to the children and their answers merged.
// HiliteAll and AddHiliter change the children first, then DetermineKeyView reports the outcome to
// the root view, where GetSelection reads it back. hiliteMask gates the resize box:
// GlobalHiliteBounds filters its result through the mask, and both the dirtying and the drawing
// code test that result, so the mask must be right before either runs. PostDraw starts the
// drawing, running DrawHiliting into an offscreen bitmap that is then combined with the screen.
TEditViewServices gEditViewServices{};
bool gHiliteClickMakeCopy = false;
bool gLassoedDrag = false;
bool gAboutToOpenSoftKeyboard = false;
unsigned long gLastTapDragClick = 0;
bool gAddWordInfo = false;
bool gScalingFeeedback = false;
// Value-initialized, so `from` starts empty and DrawHiliting leaves the border unmapped until a
// scale sets it.
TEditViewTransform gEditViewTransform{};

namespace edit_views {

using namespace edit_view_internal;

// Must stay at least kBorderGrowth, or redrawing the dirty area would leave the border's outer
// edge behind.
constexpr long kBoxGrowth = 12;     // the resize box's dirty area around the selection
constexpr long kBorderGrowth = 8;   // the resize border around the selection
constexpr long kBorderPen = 4;      // its pen size
constexpr long kBorderMode = 10;    // its transfer mode
constexpr long kBorderPattern = 2;  // its standard pattern
constexpr long kXorMode = 2;        // the hilite drawing's transfer mode
constexpr long kHiliteDataPattern = 4;
constexpr long kSortedRowSlack = 12;  // children whose tops lie this close form one row

// Whether the child's context frame has a `hilites` slot of its own that is not NIL.
bool HasOwnHilites(TView* child) {
  Ref contextFrame = child->context.Get();
  return IsFrame(contextFrame) && NOTNIL(GetFrameSlotRef(contextFrame, SymbolRef("hilites")));
}

// Flags that already hold a bit of kInputTextFlagsAny pass unchanged; otherwise the view's
// protection decides which bits are added. For example, 0x40 becomes 0x4040 in a read-only or
// write-protected view and 0xC040 in a writable one, while 0x10040 stays as it is.
uint64_t CompleteInputFlags(uint64_t textFlags, uint64_t viewFlags) {
  if ((textFlags & kInputTextFlagsAny) != 0) return textFlags;
  if ((viewFlags & (vReadOnly | vWriteProtected)) != 0) return textFlags | kInputTextFlagsReadOnly;
  return textFlags | kInputTextFlagsWritable;
}

}  // namespace edit_views

// ----- Construction and set-up -----

void TEditView::Constructor(const RefVar& contextFrame, TView* parentView) {
  // Stays 0 until SetupDone fills it in from the text flags and the view flags.
  inputTextFlags = 0;
  addingHilites = false;
  TView::Constructor(contextFrame, parentView);
}

// Derives the cached fields from the view's slots and flags, and resets the interaction state, so
// running set-up again drops the caret, a waiting tap and the resize box. A missing
// viewLineSpacing gives a spacing of 0.
void TEditView::SetupDone() {
  Ref spacing = GetVar(RefVar(SymbolRef("viewLineSpacing")));
  lineSpacing = static_cast<int16_t>(IntegerOr(spacing, 0));
  inputTextFlags = edit_views::CompleteInputFlags(static_cast<uint64_t>(TextFlags()), viewFlags);
  hiliteMask = kHiliteMaskNoBox;
  tapPending = false;
  ClearCaret();
  TView::SetupDone();
}

// Only the top coordinate marks the caret as absent; HasCaret tests nothing else.
void TEditView::ClearCaret() {
  caretRect = edit_views::NoRect();
}

// Accepts children and grandchildren only: the view itself, null and anything nested deeper answer
// false.
bool TEditView::InsideThis(TView* view) const {
  return view != nullptr && view != this &&
         (view->parent == this || (view->parent != nullptr && view->parent->parent == this));
}

// ----- The hilite set -----

bool TEditView::HasHilitedChildren(long n, TView** last) {
  // The walk stops at the nth hilited child, so `last` receives that child, or the final hilited
  // one when there are fewer than n. With n = 2 and three hilited children it is the second. When
  // none is hilited, `last` is not written, so the caller must initialize it.
  long count = 0;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if (!child->Hilited()) continue;
    if (last != nullptr) *last = child;
    if (++count >= n) return true;
  }
  return count >= n;
}

long TEditView::CountHilites() {
  long count = 0;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    if (child->Hilited()) ++count;
  return count;
}

bool TEditView::PointInHilite(Point& p) {
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    Point local = p;  // a child's test moves the point into its own coordinates
    if (child->PointInHilite(local)) return true;
  }
  return false;
}

void TEditView::HiliteAll() {
  TViewOperation operation(this);
  for (TView* child : edit_views::ChildSnapshot(this)) {
    // Calls into children can run scripts that close this view, so the operation is checked before
    // `this` is touched again.
    if (operation.Gone()) return;
    if (edit_views::StillChild(this, child)) child->HiliteAll();
  }
  if (!operation.Gone()) DetermineKeyView();
}

// Chooses what the root view treats as the key view after the hilites change. When exactly one
// child has hilites and its hilite view is a paragraph, that paragraph becomes the key view with
// its hilited range, so a hilite from 3 to 8 is passed as start 3, length 5. In other cases the
// edit view itself becomes the key view, with the number of hilited children as the length.
void TEditView::DetermineKeyView() {
  long count = 0;
  TView* paragraph = nullptr;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if (!edit_views::HasOwnHilites(child)) continue;
    ++count;
    if (paragraph == nullptr && child->DerivedFrom(kDataViewClass)) {
      TView* hiliteView = static_cast<TDataView*>(child)->GetHiliteView();
      if (hiliteView != nullptr && hiliteView->DerivedFrom(kParagraphClass)) paragraph = hiliteView;
    }
  }
  // Tested only after the walk; without a root view there is no key view to set.
  if (gRootView == nullptr) return;
  if (count == 1 && paragraph != nullptr) {
    RefVar first(paragraph->FirstHilite());
    if (NOTNIL(first)) {
      auto* hilite = dynamic_cast<TParagraphHilite*>(HiliteFromRef(first.Get()));
      long start = hilite != nullptr ? static_cast<long>(hilite->start) : 0;
      long end = hilite != nullptr ? static_cast<long>(hilite->end) : 0;
      gRootView->SetKeyView(paragraph, start, end - start, false);
      return;
    }
  }
  // A count of 0 gives length 0, which GetSelection reports as a caret rather than a hilite.
  gRootView->SetKeyView(this, 0, count, false);
}

// Dirties the area of the resize box and its border, cut to the view. Does nothing when the mask
// or the children's own bits rule the box out, so it has to be called while the hilites and
// hiliteMask still describe the box to be erased.
void TEditView::BoxDirty() {
  Rect r = edit_views::NoRect();
  if ((GlobalHiliteBounds(&r) & kClickResizeBox) == 0 || r.top == kUnsetRectTop) return;
  GlobalHiliteResizeBounds(&r);
  if (r.top == kUnsetRectTop) return;
  InsetRect(&r, -edit_views::kBoxGrowth, -edit_views::kBoxGrowth);
  edit_views::CutTo(&r, viewBounds);
  Dirty(&r);
}

void TEditView::InvalAllHilites() {
  BoxDirty();
}

void TEditView::RemoveAllHilites() {
  // Comes first because the box's bounds are computed from the children's hilites, which the loop
  // below removes.
  BoxDirty();
  TViewOperation operation(this);
  for (TView* child : edit_views::ChildSnapshot(this)) {
    if (operation.Gone()) return;
    if (edit_views::StillChild(this, child)) child->RemoveAllHilites();
  }
  // The mask is reset only if this view owned the root's selection; another view's selection is
  // left alone.
  if (gRootView != nullptr && gRootView->selectionHiliteView == this) {
    hiliteMask = kHiliteMaskNoBox;
    gRootView->selectionHiliteView = nullptr;
  }
}

// Turns a pen stroke into hilites on the children, in two passes over one snapshot: the first asks
// each child for a level, the second hands the largest answer to all of them. It then updates the
// key view, decides whether the resize box shows, and dirties the box's area. Every path returns
// true.
bool TEditView::AddHiliter(PUnitPublic* unit) {
  const bool lasso = IsLassoStroke(unit);
  if (lasso) {
    Ref app = GetVar(RefVar(SymbolRef("appSymbol")));
    // In the calendar application a lasso hilites nothing; the whole view is redrawn and the
    // stroke counts as handled.
    if (IsSymbol(app) && SymbolCompare(app, SymbolRef("calendar")) == 0) {
      Dirty(nullptr);
      return true;
    }
  }
  auto countHilited = [this] {
    long n = 0;
    TListLoop loop(children);
    while (TView* child = static_cast<TView*>(loop.Next()))
      if (edit_views::HasOwnHilites(child)) ++n;
    return n;
  };
  // Taken before the children change, to tell below whether an earlier selection may have left a
  // box on screen.
  const long before = countHilited();
  TViewOperation operation(this);
  addingHilites = true;
  long largest = 0;
  std::vector<TView*> asked = edit_views::ChildSnapshot(this);
  for (TView* child : asked) {
    // With the view gone its fields must not be written, so this exit leaves addingHilites as it
    // is.
    if (operation.Gone()) return true;
    if (!edit_views::StillChild(this, child)) continue;
    largest = std::max(largest, child->HandleHilite(unit, lasso ? 1 : -1, false));
  }
  // When no child answers above 0 the second pass is skipped and no child is told to apply the
  // stroke.
  if (largest != 0) {
    for (TView* child : asked) {
      if (operation.Gone()) return true;
      if (edit_views::StillChild(this, child)) child->HandleHilite(unit, largest, true);
    }
  }
  addingHilites = false;
  DetermineKeyView();
  if (operation.Gone()) return true;
  const long after = countHilited();
  // A single child hilited without a lasso gets no resize box. If nothing was hilited before
  // either, there is no old box to erase and the work ends here; otherwise the area is still
  // dirtied below.
  if (!lasso && after < 2) {
    hiliteMask = kHiliteMaskNoBox;
    if (before == 0) return true;
  } else {
    // Opened before the query because GlobalHiliteBounds ANDs its answer with the mask; under the
    // old kHiliteMaskNoBox the box bit could never come back. The mask closes again if the
    // children do not all allow a box.
    hiliteMask = kHiliteMaskAll;
    Rect r = edit_views::NoRect();
    if ((GlobalHiliteBounds(&r) & kClickResizeBox) == 0) hiliteMask = kHiliteMaskNoBox;
  }
  Rect r = edit_views::NoRect();
  GlobalHiliteResizeBounds(&r);
  if (r.top != kUnsetRectTop) {
    InsetRect(&r, -edit_views::kBoxGrowth, -edit_views::kBoxGrowth);
    edit_views::CutTo(&r, viewBounds);
    Dirty(&r);
  }
  return true;
}

// Resets r, lets each hilited child contribute to it, and merges the click-option bits. Returns 0
// when no child set the rectangle.
long TEditView::GlobalHiliteBounds(Rect* r) {
  *r = edit_views::NoRect();
  long bits = ~kClickDistort;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if (!child->Hilited()) continue;
    long b = child->GlobalHiliteBounds(r);
    // Distort survives if any hilited child offers it; every other bit needs all of them. Children
    // answering 3 and 1 give 1, since only one allows the resize box, while 7 and 3 give 7.
    bits = ((b | kClickDistort) & bits) | (b & kClickDistort);
  }
  if (r->top == kUnsetRectTop) return 0;
  // kHiliteMaskNoBox is -3, which has every bit set except kClickResizeBox (2), so 7 becomes 5.
  return static_cast<long>(hiliteMask & bits);
}

// Unites the whole view bounds of the hilited children, not just their hilited parts. The first
// child is copied rather than united, so the unset rectangle never enters the union.
void TEditView::GlobalSelectedBounds(Rect* r) {
  bool first = true;
  *r = edit_views::NoRect();
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if (!child->Hilited()) continue;
    if (first) {
      *r = child->viewBounds;
      first = false;
    } else {
      UnionRect(r, &child->viewBounds, r);
    }
  }
}

void TEditView::GlobalHiliteResizeBounds(Rect* r) {
  // If no child contributes, top stays kUnsetRectTop; callers test for that before using r.
  r->top = kUnsetRectTop;
  r->bottom = kUnsetRectTop;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    child->GlobalHiliteResizeBounds(r);
}

// Unlike GlobalHiliteBounds, this neither resets r nor applies hiliteMask, and a bit from any
// child is enough. The caller must initialize r.
long TEditView::GlobalHilitePinnedBounds(Rect* r) {
  long bits = 0;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    bits |= child->GlobalHilitePinnedBounds(r);
  return bits;
}

void TEditView::DirtyBoxHilites() {
  if (gRootView == nullptr || gRootView->selectionHiliteView != this) return;
  Rect r;
  if ((GlobalHiliteBounds(&r) & kClickResizeBox) != 0) Dirty(nullptr);
}

// Insertion sort into reading order. A child goes before the first entry that lies more than 12
// lower, or that is within 12 vertically and further right. A child at top 100, left 50 goes
// before an entry at top 108, left 80 (same row, further left) and before one at top 113 (a lower
// row).
TViewList* TEditView::GetHilitedViewsSorted() {
  if (CountHilites() == 0) return nullptr;
  auto* sorted = new CList;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if (!child->Hilited()) continue;
    long at = sorted->Count();
    for (long i = 0; i < sorted->Count(); ++i) {
      auto* e = static_cast<TView*>(sorted->At(i));
      long rise = e->viewBounds.top - child->viewBounds.top;
      if (rise > edit_views::kSortedRowSlack ||
          (std::labs(rise) <= edit_views::kSortedRowSlack && child->viewBounds.left < e->viewBounds.left)) {
        at = i;
        break;
      }
    }
    sorted->InsertAt(at, child);
  }
  return sorted;
}

// ----- Drawing -----

void DrawResizeBorder(const Rect& box, const Rect* clip) {
  Rect r = box;
  // The frame is drawn inside the grown rectangle with a pen of 4, so the border covers the band
  // from 8 down to 4 pixels outside the box and leaves a 4-pixel gap around the selection.
  InsetRect(&r, -edit_views::kBorderGrowth, -edit_views::kBorderGrowth);
  // The rectangle itself is cut, not the drawing, so a border reaching past the clip is drawn
  // along the clip's edge instead of losing that side.
  if (clip != nullptr) SectRect(&r, clip, &r);
  PenSize(edit_views::kBorderPen, edit_views::kBorderPen);
  PenMode(edit_views::kBorderMode);
  SetFgPattern(GetStdPattern(edit_views::kBorderPattern));
  FrameRect(&r);
  PenNormal();
}

void TEditView::DrawHilitedData() {
  PenNormal();
  TViewOperation operation(this);
  for (TView* child : edit_views::ChildSnapshot(this)) {
    if (operation.Gone()) return;
    if (edit_views::StillChild(this, child) && child->Hilited()) child->DrawHilitedData();
  }
  // The pen is left in this state on return, unlike in DrawHiliting and DrawResizeBorder, which
  // end with PenNormal.
  PenSize(1, 1);
  PenMode(edit_views::kXorMode);
  SetFgPattern(GetStdPattern(edit_views::kHiliteDataPattern));
}

void TEditView::DrawHiliting() {
  const bool clipping = (viewFlags & vClipping) != 0;
  if (clipping) ClipRect(&viewBounds);
  PenNormal();
  Rect r;
  long bits = GlobalHiliteBounds(&r);
  if (r.top != kUnsetRectTop) {
    std::vector<TView*> hilited;
    TListLoop loop(children);
    while (TView* child = static_cast<TView*>(loop.Next()))
      if (child->Hilited()) hilited.push_back(child);
    // Two full passes, so every child finishes its first stage before any child starts the second.
    for (TView* child : hilited)
      child->DrawHilites(false);
    for (TView* child : hilited)
      child->DrawHilites(true);
    if ((bits & kClickResizeBox) != 0) {
      Rect box = edit_views::NoRect();
      GlobalHiliteResizeBounds(&box);
      // While a scale is being tracked, the border follows the mapped box although the children
      // still have their old bounds.
      if (!EmptyRect(&gEditViewTransform.from))
        MapRect(&box, &gEditViewTransform.from, &gEditViewTransform.to);
      DrawResizeBorder(box, &viewBounds);
    }
  }
  if (clipping) {
    // The clip is opened wide rather than restored, so a caller that relies on its own clip has to
    // set it again.
    Rect wide{static_cast<int16_t>(kWideOpenTop), static_cast<int16_t>(kWideOpenLeft),
              static_cast<int16_t>(kWideOpenBottom), static_cast<int16_t>(kWideOpenRight)};
    ClipRect(&wide);
  }
  PenNormal();
}

void TEditView::PostDraw(Rect& area) {
  TView::PostDraw(area);
  if (gDontDrawHilites || gRootView == nullptr || gRootView->selectionHiliteView != this || Printing())
    return;
  Rect r;
  long bits = GlobalHiliteBounds(&r);
  if (r.top == kUnsetRectTop) return;
  // The border lies outside the hilite bounds, so the area copied from the bitmap must be widened
  // to include it.
  if ((bits & kClickResizeBox) != 0) {
    r = edit_views::NoRect();
    GlobalHiliteResizeBounds(&r);
    ToOutsideGrayBorder(&r, &viewBounds);
  }
  GrafPort* port = GetCurrentPort();
  if (port == nullptr) return;
  // The hilites are composed offscreen and XORed onto the port in one step. If the bitmap cannot
  // be made, no hilites are drawn in this pass.
  TBits offscreen;
  if (!offscreen.Constructor(port->portRect)) return;
  // Using the port's own top-left as origin keeps offscreen and port coordinates equal, which is
  // why Draw takes r as both source and destination.
  offscreen.BeginDrawing(Point{port->portRect.top, port->portRect.left});
  DrawHiliting();
  offscreen.EndDrawing();
  offscreen.Draw(r, r, edit_views::kXorMode, nullptr);
}

// ----- The selection for scripts -----

void TEditView::SetSelection(const RefVar& selection, long* start, long* end) {
  *start = 0;
  *end = 0;
  // A frame that is not a `hilite` instance describes a caret position; anything else, including
  // the frame GetSelection returns for hilited children, clears the hilites.
  if (IsFrame(selection) && !IsInstance(selection, RefVar(SymbolRef("hilite")))) {
    long x = IntegerOr(GetProtoVariable(selection, RefVar(SymbolRef("x")), nullptr), 0);
    long y = IntegerOr(GetProtoVariable(selection, RefVar(SymbolRef("y")), nullptr), 0);
    FontInfo info{};
    FontSpecInfo(RefVar(GetTextStyle()), &info);
    // The caret is 2 wide and as tall as the font's ascent, ending one pixel above y. With x 20, y
    // 50 and ascent 10 it spans top 39 to bottom 49, left 20 to right 22.
    caretRect = Rect{static_cast<int16_t>(y - 1 - info.ascent), static_cast<int16_t>(x),
                     static_cast<int16_t>(y - 1), static_cast<int16_t>(x + 2)};
    return;
  }
  RemoveAllHilites();
}

// Answers only while this view is the key view. An empty selection gives a caret frame, any other
// a bare frame of class `hilite`, which does not say which children are hilited.
Ref TEditView::GetSelection() {
  if (gRootView == nullptr || gRootView->keyView != this) return NILREF;
  if (gRootView->selLength == 0) {
    RefVar proto(ROMObjectAt(kROMIndex_canonicaleditcaretinfo));
    if (!IsFrame(proto)) return NILREF;
    // The prototype is a shared ROM object, so x and y are set in a copy.
    RefVar info(Clone(proto));
    Point caret;
    gRootView->GetCaretPoint(&caret);
    Point origin = ContentsOrigin();
    SetFrameSlot(info, RefVar(SymbolRef("x")), RefVar(MAKEINT(caret.h - origin.h)));
    SetFrameSlot(info, RefVar(SymbolRef("y")), RefVar(MAKEINT(caret.v - origin.v)));
    return info.Get();
  }
  RefVar selection(AllocateFrame());
  SetFrameSlot(selection, RefVar(SymbolRef("class")), RefVar(SymbolRef("hilite")));
  return selection.Get();
}

void TEditView::ActivateSelection(bool on) {
  TView::ActivateSelection(on);
  if (!on) RemoveAllHilites();
}

Ref TEditView::GetValue(const RefVar& slot, const RefVar& arg) {
  // Gathers the first element of each child's own answer into one array. Children that answer with
  // an empty array or no array are skipped, and the result is NIL rather than an empty array.
  if (EQRef(slot.Get(), SymbolRef("hilites")) && EQRef(arg.Get(), SymbolRef("offset"))) {
    if (!HasHilitedChildren(1, nullptr)) return NILREF;
    RefVar result(MakeArray(0));
    TViewOperation operation(this);
    for (TView* child : edit_views::ChildSnapshot(this)) {
      if (operation.Gone()) break;
      if (!edit_views::StillChild(this, child)) continue;
      RefVar answer(child->GetValue(slot, arg));
      if (IsArray(answer) && Length(answer) > 0)
        AddArraySlot(result, RefVar(GetArraySlotRef(answer.Get(), 0)));
    }
    return Length(result) == 0 ? NILREF : result.Get();
  }
  return TView::GetValue(slot, arg);
}

Ref TEditView::SetValue(const RefVar& slot, const RefVar& value) {
  if (EQRef(slot.Get(), SymbolRef("textFlags"))) {
    if (RomBugFixed()) SetContextSlot(slot, value);
    // inputTextFlags is derived from the text flags, so it must be recomputed here or input would
    // go on using the flags from set-up.
    inputTextFlags = edit_views::CompleteInputFlags(static_cast<uint64_t>(TextFlags()), viewFlags);
    return value.Get();
  }
  return TView::SetValue(slot, value);
}

// ----- Other overrides -----

void TEditView::ChildBoundsChanged(TView* child, Rect& oldBounds) {
  if (gScalingFeeedback || child->viewBounds.bottom <= oldBounds.bottom) return;
  const Rect now = child->viewBounds;
  std::vector<TView*> pushed;
  TListLoop loop(children);
  while (TView* other = static_cast<TView*>(loop.Next())) {
    if (other == child || !other->DerivedFrom(kParagraphClass)) continue;
    if (Overlaps(&other->viewBounds, &oldBounds) || !Overlaps(&other->viewBounds, &now)) continue;
    pushed.push_back(other);
  }
  // The moves are dispatched only after the walk has ended, since a command can change the child
  // list; each paragraph is therefore checked again before its move.
  for (TView* other : pushed) {
    if (!edit_views::StillChild(this, other)) continue;
    // Brings the paragraph's top level with the child's new bottom: a bottom of 120 and a top of
    // 105 give a move of 15 down.
    long dv = now.bottom - other->viewBounds.top;
    RefVar command(MakeCommand(kCmdMove, other, kNoParameter));
    CommandSetIndexParameter(command, 0, 0);
    CommandSetIndexParameter(command, 1, dv);
    if (gApplication != nullptr) gApplication->DispatchCommand(command);
  }
}

void TEditView::BuildKeyChildList(TViewList* list, long direction, long mode) {
  TView::BuildKeyChildList(list, direction, mode);
  // The view lists itself after its children, and only for direction 0 when it is not read-only.
  if (direction == 0 && (viewFlags & vReadOnly) == 0) list->InsertAt(list->Count(), this);
}

long TEditView::Idle(long kind) {
  if (kind == kDoubleTapIdler) {
    if (tapPending) {
      // Cleared before HandleTap so that the tap is not handled twice if the idler is entered
      // again meanwhile.
      tapPending = false;
      // HandleTap takes its point by reference, so it gets a copy instead of the field.
      Point p = pendingTap;
      HandleTap(p);
    }
    tapPending = false;
    return 0;
  }
  return TView::Idle(kind);
}

// ----- Registration -----

namespace edit_views {

TView* EnclosingEditViewOf(TView* view) {
  if (view == nullptr || !view->DerivedFrom(kDataViewClass)) return nullptr;
  return static_cast<TDataView*>(view)->GetEnclosingEditView();
}

bool TextOrInkWordsHook(TView* view) {
  return TextOrInkWordsEnabled(view) != 0;
}

}  // namespace edit_views

void RegisterEditViewClass() {
  RegisterViewClass(kEditViewClassNumber, [] { return static_cast<TView*>(new TEditView); });
  // Each hook is filled only while empty, so one installed earlier is kept and registering again
  // changes neither.
  if (gViewKeyHooks.getEnclosingEditView == nullptr)
    gViewKeyHooks.getEnclosingEditView = edit_views::EnclosingEditViewOf;
  if (gViewKeyHooks.textOrInkWordsEnabled == nullptr)
    gViewKeyHooks.textOrInkWordsEnabled = edit_views::TextOrInkWordsHook;
}
