// View objects: allocation, the command result protocol, construction from a context frame, deletion,
// flags, the clipper of top-level views, the list iterators and the debugging dump. A view deleted
// while an operation on it still runs (a script closed it) is freed only when that operation ends.
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "base/Memory.h"
#include "graphics/Shapes.h"
#include "objects/ArraySlots.h"
#include "objects/REPOutput.h"
#include "views/core/RootView.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewInternal.h"

namespace {

// Addresses of views from their Constructor until Delete. Testing membership never reads the
// memory behind the address, so a stale number from a script can be checked.
std::unordered_set<const void*> gLiveViews;
// The same register for clippers, whose addresses are kept as integers in context frames.
std::unordered_set<const void*> gLiveClippers;

// The list that every view without children shares; never changed and never freed.
CList gSharedEmptyList;

}  // namespace

void ThrowViewError(long code) {
  // The code travels inside the data pointer itself, so a handler must read it back as a number
  // and never follow it.
  Throw(exRootException, reinterpret_cast<void*>(code), nullptr);
}

// Raised before use, so the first view gets 1; ids are not handed out again after a deletion.
int64_t TView::gViewIdCounter = 0;
// Compared by address to tell a shared list from an owned one, so code must test this pointer
// before it inserts into or deletes a child list.
TViewList* const TView::gEmptyViewList = &gSharedEmptyList;

bool IsLiveView(const void* view) {
  return view != nullptr && gLiveViews.count(view) != 0;
}

bool IsLiveClipper(const void* clipper) {
  return clipper != nullptr && gLiveClippers.count(clipper) != 0;
}

long LiveViewCount() {
  return static_cast<long>(gLiveViews.size());
}

// TxObject.

void* TxObject::operator new(size_t size) {
  // The block comes zeroed from the memory manager, so it has to go back through DisposPtr, as
  // operator delete below does. Failure throws instead of answering null.
  void* block = NewPtrClear(static_cast<Size>(size));
  if (block == nullptr) OutOfMemory();
  return block;
}

void TxObject::operator delete(void* object) {
  DisposPtr(static_cast<Ptr>(object));
}

bool TResponder::DoCommand(const RefVar& command) {
  // The mask drops bit 1, so an answer of 2 counts as false, like 0, while 1 or 4 counts as true.
  return (RealDoCommand(command) & 0xFD) != 0;
}

// TClipper.

TClipper::TClipper() : fullRgn(NewRegionOrThrow()), visRgn(NewRgn()), obscured(false) {
  // The destructor does not run for an object whose constructor throws, so the first region must
  // be released by hand.
  if (visRgn == nullptr) {
    DisposeRgn(fullRgn);
    OutOfMemory();
  }
  // Registered only once both regions exist, so a clipper found in the set is complete.
  gLiveClippers.insert(this);
}

TClipper::~TClipper() {
  gLiveClippers.erase(this);
  DisposeRgn(fullRgn);
  DisposeRgn(visRgn);
}

void TClipper::UpdateRegions(TView* view) {
  Rect bounds;
  view->OuterBounds(&bounds);
  // Bits 24 to 27 hold the corner radius, and OvalRgn wants the full width and height of the
  // corner oval, so a radius of 4 is passed as 8.
  long corner = 2 * static_cast<long>((view->viewFormat >> 24) & 0xF);
  RgnHandle rounded = corner != 0 ? OvalRgn(&bounds, corner, corner) : nullptr;
  if (rounded != nullptr) {
    CopyRgn(rounded, fullRgn);
    DisposeRgn(rounded);
  } else {
    // Also the fallback when a rounded region could not be made: the view then gets square corners
    // instead of failing.
    RectRgn(fullRgn, &bounds);
  }
  // Nothing is known yet about the views in front, so the visible region is left wide open until
  // RecalcVisible narrows it.
  SetRectRgn(visRgn, kWideOpenLeft, kWideOpenTop, kWideOpenRight, kWideOpenBottom);
}

void TClipper::Offset(Point delta) {
  // The visible region stays behind at the old place; a caller must follow with RecalcVisible, as
  // ChildViewMoved does.
  OffsetRgn(fullRgn, delta.h, delta.v);
}

bool TClipper::RecalcVisible(RgnHandle cover) {
  // The visible part is the full shape less the cover. The answer is true when nothing was taken
  // away, and `obscured` holds the opposite.
  DiffRgn(fullRgn, cover, visRgn);
  bool equal = EqualRgn(visRgn, fullRgn);
  obscured = !equal;
  return equal;
}

// List iterators.

void* TListLoop::Next() {
  // The count is fixed when the loop is reset, so items appended during the walk are not visited.
  // Removals must go through RemoveCurrent, which keeps index and count in step.
  if (++fIndex >= fCount) return nullptr;
  return fList->At(fIndex);
}

void* TListLoop::Current() const {
  return fIndex >= 0 && fIndex < fCount ? fList->At(fIndex) : nullptr;
}

void TListLoop::Reset() {
  fIndex = -1;
  fCount = fList->Count();
}

void TListLoop::RemoveCurrent() {
  // Valid only while the loop stands on an item. Removing index 2 of 5 leaves index 1 and count 4,
  // so Next goes to index 2 again and finds the item that slid down.
  fList->RemoveAt(fIndex);
  --fIndex;
  --fCount;
}

void* TBackwardLoop::Next() {
  // Needs no count: removing the current item shifts only those already visited.
  if (--fIndex < 0) return nullptr;
  return fList->At(fIndex);
}

void* TBackwardLoop::Current() const {
  return fIndex >= 0 && fIndex < fList->Count() ? fList->At(fIndex) : nullptr;
}

// TView.

TView::TView() : context(NILREF) {}

TView::~TView() = default;

TViewOperation::~TViewOperation() {
  // Operations nest, and only the end of the outermost one frees a deleted view. After that the
  // pointer is dangling, so nothing may use the view once its last operation has gone out of
  // scope.
  if (--fView->fBusy == 0 && fView->fDeleted) fView->Free();
}

void TView::Free() {
  delete this;
}

bool TView::DoCommand(const RefVar& command) {
  long result = RealDoCommand(command);
  // Only an answer of 0 means "not handled" and goes on to the parent. An answer of 2 stops the
  // search here and still yields false.
  if (result == 0) return IsRootView(this) ? false : parent->DoCommand(command);
  return (result & 0xFD) != 0;
}

void TView::MakeChildList() {
  if (children == gEmptyViewList) {
    children = CList::Make();
    if (children == nullptr) {
      // The field goes back to the shared list before the throw, so the view is never left with a
      // null child list.
      children = gEmptyViewList;
      OutOfMemory();
    }
  }
}

void TView::RemoveFromChildList(TView* child) {
  if (children == gEmptyViewList) return;
  // Only unlinks the child; its deletion is a separate matter. An owned list that runs empty is
  // freed and the shared one takes its place.
  children->Remove(child);
  if (children->Count() == 0) {
    delete children;
    children = gEmptyViewList;
  }
}

void TView::AddView(TView* child) {
  MakeChildList();
  long count = children->Count();
  // Floating views stay at the end of the list, which is the front. An ordinary view is appended
  // only if the last child does not float; otherwise it enters at the back and ReorderView moves
  // it forward.
  if ((child->viewFlags & vFloating) == 0 && count > 0 &&
      (static_cast<TView*>(children->Last())->viewFlags & vFloating) != 0) {
    children->InsertAt(0, child);
    ReorderView(child, children->Count() - 1);
  } else {
    children->InsertAt(count, child);
  }
}

void TView::SetupForm() {
  // Runs before flags, format and bounds are read from the frame, so the script can still change
  // them.
  RefVar message(SymbolRef("viewSetupFormScript"));
  RunScript(message, gNoRef, false);
}

void TView::SetupDone() {
  // Runs last in construction, when the bounds are set and the children exist.
  RefVar message(SymbolRef("viewSetupDoneScript"));
  RunScript(message, gNoRef, false);
}

void TView::Constructor(const RefVar& contextFrame, TView* parentView) {
  // 1. The fields.
  parent = parentView;
  children = gEmptyViewList;
  context = contextFrame;
  cacheBits0 = 0xFFFFFFFF;
  cacheBits1 = 0xFFFF;
  id = ++gViewIdCounter;
  // Holds the frame across the many allocations below, during which the heap may be compacted.
  RefVar self(contextFrame);
  // 2-3. The frame's links to the parent and to this view.
  if (!IsRootView(this)) SetFrameSlot(self, RefVar(SymbolRef("_parent")), RefVar(parent->ContextRef()));
  // The address is stored as an integer, which does not keep the view alive; Delete sets the slot
  // back to NIL.
  SetFrameSlot(self, RefVar(SymbolRef("viewCObject")), RefVar(AddressToRef(this)));
  gLiveViews.insert(this);
  // 4. Allocated sub-contexts.
  for (long index : {kCacheAllocateContext, kCacheStepAllocateContext}) {
    RefVar pairs(GetCacheProto(index));
    if (!IsArray(pairs)) continue;
    // The array alternates slot symbol and template. With five elements the pairs start at 0 and
    // 2, and the odd last element is ignored.
    for (long k = 0; k + 1 < Length(pairs); k += 2) {
      RefVar slot(GetArraySlotRef(pairs, k));
      RefVar subTemplate(GetArraySlotRef(pairs, k + 1));
      RefVar sub(BuildContext(subTemplate, true));
      // The sub-contexts are linked and stored before the set-up script runs, so that script can
      // already reach them.
      SetFrameSlot(sub, RefVar(SymbolRef("_parent")), self);
      SetFrameSlot(self, slot, sub);
    }
  }
  // 5. Set-up; a view that its own set-up closed is refused.
  SetFlags(vBuilding);
  SetupForm();
  // Once deleted, the view is no longer named by its frame, so only the field is cleared; a view
  // that is merely closing goes through ClearFlags, which updates the frame's slot too.
  if (fDeleted || IsClosing()) {
    if (!fDeleted)
      ClearFlags(vVisible | vBuilding | vClosing);
    else
      viewFlags &= ~(vVisible | vBuilding | vClosing);
    ThrowViewError(kViewErrBadClass);
  }
  // Must precede SetBounds: from here on JustifyBounds uses the viewJustify field, which SetBounds
  // fills first.
  ClearFlags(vBuilding);
  // 6-8. Flags and format.
  if ((parent->viewFlags & vWriteProtected) != 0) viewFlags |= vWriteProtected;
  Ref flags = GetCacheProto(kCacheViewFlags);
  // The flags are required, so NIL throws here too, whereas a missing format below is accepted.
  if (!ISINT(flags)) _RINTError(flags);
  viewFlags |= static_cast<uint64_t>(RINT(flags)) & kTemplateFlagsMask;
  Ref format = GetProto(RefVar(SymbolRef("viewFormat")));
  if (NOTNIL(format)) {
    if (!ISINT(format)) _RINTError(format);
    viewFormat = static_cast<uint64_t>(RINT(format)) & 0x3FFFFFFF;
  }
  // 9. The clipper of a top-level view.
  if (HasVisRgn()) {
    // Created before the bounds are set, because SetBounds updates the regions of the clipper it
    // finds in the frame. The frame slot is the only link to it, and Delete frees it from there.
    TClipper* clipper = new TClipper;
    SetFrameSlot(self, RefVar(SymbolRef("viewclipper")), RefVar(AddressToRef(clipper)));
  }
  // 10. Into the parent's children.
  if (!IsRootView(this)) parent->AddView(this);
  // 11. Bounds, children and set-up done; undone when anything fails.
  TExceptionHandler handler;
  if (handler.Run([&] {
        Rect bounds;
        RefVar boundsFrame(GetProto(RefVar(SymbolRef("viewBounds"))));
        if (ISNIL(boundsFrame)) ThrowViewError(kViewErrNoBounds);
        if (!IsFrame(boundsFrame) || !ViewBoundsFromFrame(boundsFrame, &bounds))
          ThrowMsg(kBadBoundsFrameMessage);
        // The view is in its parent's list by now, which sibling placement needs to find the child
        // before it.
        SetBounds(bounds);
        // Application views are cut at the screen's bottom.
        if ((viewFlags & vApplication) != 0 && !IsRootView(this) && (viewJustify & kJustifyVMask) == 0 &&
            gRootView != nullptr && viewBounds.bottom > gRootView->ScreenHeight()) {
          long screenHeight = gRootView->ScreenHeight();
          // On a screen 320 high, a view at 100..350 overshoots by 30 and moves up to 70..320. One
          // at 10..400 overshoots by 80, its top stops at 0, and it is shortened to 0..320.
          long overshoot = viewBounds.bottom - screenHeight;
          Rect cut = viewBounds;
          cut.top = static_cast<int16_t>(std::max<long>(0, cut.top - overshoot));
          cut.bottom = static_cast<int16_t>(screenHeight);
          // SetBounds justifies from scratch, so the global rectangle is made relative to the
          // parent again first.
          OffsetRect(&cut, -parent->viewBounds.left, -parent->viewBounds.top);
          SetBounds(cut);
        }
        if ((viewFlags & vVisible) != 0 && HasVisRgn()) gRootView->ViewVisibleChanged(this, false);
        RefVar declared(GetProto(RefVar(SymbolRef("declareSelf"))));
        // Stored before the children are added, so their scripts can already find this frame under
        // that name.
        if (NOTNIL(declared)) SetFrameSlot(self, declared, self);
        AddViews(false);
        // A child's script may have closed this view; the steps below would then work on a dead
        // one. This leaves only the body, so construction ends without an exception.
        if (fDeleted) return;
        if ((viewJustify & kJustifyBoundsFromChildren) != 0 && HasChildren()) BoundsFromChildren();
        SetupDone();
      })) {
    // 12. Undone before the exception goes on.
    if (!fDeleted) {
      if ((viewFlags & vVisible) != 0 && HasVisRgn()) gRootView->ViewVisibleChanged(this, false);
      if (!IsRootView(this)) parent->RemoveFromChildList(this);
    }
    handler.PassOn();
  }
}

void TView::BoundsFromChildren() {
  Rect all{kUnsetRectTop, 0, 0, 0};
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    Rect r = child->viewBounds;
    // A child without width or height is counted as one pixel, so its position still takes part in
    // the union.
    if (r.right == r.left) r.right = static_cast<int16_t>(r.left + 1);
    if (r.bottom == r.top) r.bottom = static_cast<int16_t>(r.top + 1);
    Union(&all, &r);
  }
  long dh;
  switch (viewJustify & kJustifyHMask) {
    case kJustifyHRight:
      // The edge that justification anchors stays put. For a view at 0..100 with children spanning
      // 20..60, right justification shifts by 40 to 60..100, centring by 10 to 30..70, and left by
      // -20 to 0..40.
      dh = viewBounds.right - all.right;
      break;
    case kJustifyHCenter:
      dh = ((viewBounds.left + viewBounds.right) - (all.left + all.right)) / 2;
      break;
    default:
      dh = viewBounds.left - all.left;
  }
  long dv;
  switch (viewJustify & kJustifyVMask) {
    case kJustifyVCenter:
      dv = ((viewBounds.top + viewBounds.bottom) - (all.top + all.bottom)) / 2;
      break;
    case kJustifyVBottom:
      dv = viewBounds.bottom - all.bottom;
      break;
    default:
      dv = viewBounds.top - all.top;
  }
  OffsetRect(&all, dh, dv);
  // Set first because DejustifyBounds reads it. The template form then goes into the slot, and
  // RecalcBounds places this view and its children again from there.
  viewBounds = all;
  Rect templateBounds;
  DejustifyBounds(&templateBounds);
  RefVar boundsFrame(ToObject(templateBounds));
  SetDataSlot(RefVar(SymbolRef("viewBounds")), boundsFrame);
  RecalcBounds();
}

void TView::Delete() {
  // A second call, for example from the quit script of the same view, does nothing.
  if (fDeleted) return;
  // Without this hold the object could be freed by an inner operation while the steps below still
  // use its fields.
  TViewOperation operation(this);
  // A quit script may close the parent too; it stays until this deletion is done with it.
  std::optional<TViewOperation> parentOperation;
  if (parent != nullptr && parent != this) parentOperation.emplace(parent);
  fDeleted = true;
  RefVar self(ContextRef());
  // 1-3. Closing; the quit script may ask for the post-quit script.
  viewFlags |= vBuilding | vClosing;
  RemoveAllHilites();
  bool postQuit = false;
  SwallowViewExceptions([&] {
    // The view is still registered and named by its frame here, so the script can use it. If it
    // throws, the deletion goes on and no post-quit script runs.
    Ref result = RunCacheScript(kCacheViewQuitScript, gNoRef, false);
    postQuit = IsSymbol(result) && EQRef(result, SymbolRef("postQuit"));
  });
  // 4. The frame no longer names the view.
  gLiveViews.erase(this);
  if (IsFrame(self)) SetFrameSlot(self, RefVar(SymbolRef("viewCObject")), gNoRef);
  // 5-6. Children, then the post-quit script.
  bool hadChildren = HasChildren();
  if (hadChildren) {
    RemoveAllViews();
  } else if (children != gEmptyViewList) {
    // A list made for templates of which none gave a child is empty, and goes too.
    delete children;
    children = gEmptyViewList;
  }
  if (postQuit) {
    // By this time the children are gone and the frame has no view, so functions called by this
    // script find none for it.
    SwallowViewExceptions([&] { RunScript(RefVar(SymbolRef("viewPostQuitScript")), gNoRef, false); });
  }
  if (IsFrame(self)) {
    // 7. A child list of the frame's own goes with the children, unless the parent closes too.
    RefVar childrenSlot(SymbolRef("viewChildren"));
    // Only a slot in the frame itself is cleared; a list inherited from the template is left
    // alone.
    if (hadChildren && !parent->IsClosing() && FrameHasSlotRef(self, childrenSlot))
      SetFrameSlot(self, childrenSlot, gNoRef);
    // 8. The allocated sub-contexts.
    for (long index : {kCacheAllocateContext, kCacheStepAllocateContext}) {
      RefVar pairs(GetCacheProto(index));
      if (!IsArray(pairs)) continue;
      for (long k = 0; k < Length(pairs); k += 2) {
        RefVar slot(GetArraySlotRef(pairs, k));
        // Lets go of the contexts that the Constructor stored under these names.
        if (IsSymbol(slot)) SetFrameSlot(self, slot, gNoRef);
      }
    }
    // 9. The clipper.
    if (TClipper* clipper = Clipper()) {
      delete clipper;
      SetFrameSlot(self, RefVar(SymbolRef("viewclipper")), gNoRef);
    }
  }
  // 10. The root view forgets it; 11. freed when the outermost operation on it ends.
  if (gRootView != nullptr && gRootView != this) gRootView->ForgetAboutView(this);
}

void TView::SetFlags(uint64_t bits) {
  viewFlags |= bits;
  // Bits outside this mask live in the field alone and are never written to the frame.
  if ((bits & kFlagsSeenInFrame) == 0) return;
  Ref value = GetCacheProto(kCacheViewFlags);
  if (!ISINT(value)) _RINTError(value);
  // The new bits are merged into the slot's own value, not copied from the field, because the two
  // can differ in other bits.
  SetContextSlot(RefVar(SymbolRef("viewFlags")), RefVar(MAKEINT(RINT(value) | static_cast<int64_t>(bits))));
}

void TView::ClearFlags(uint64_t bits) {
  viewFlags &= ~bits;
  if ((bits & kFlagsSeenInFrame) == 0) return;
  Ref value = GetCacheProto(kCacheViewFlags);
  if (!ISINT(value)) _RINTError(value);
  SetContextSlot(RefVar(SymbolRef("viewFlags")), RefVar(MAKEINT(RINT(value) & ~static_cast<int64_t>(bits))));
}

TClipper* TView::Clipper() const {
  if (!HasVisRgn() || !IsFrame(ContextRef())) return nullptr;
  Ref value = GetFrameSlotRef(ContextRef(), SymbolRef("viewclipper"));
  if (!ISINT(value)) return nullptr;
  void* clipper = RefToAddress(value);
  // The address is checked against the register before it is used as a clipper, so a leftover or
  // altered slot gives null.
  return IsLiveClipper(clipper) ? static_cast<TClipper*>(clipper) : nullptr;
}

bool TView::HasVisRgn() const {
  // True only for direct children of the root view, which are the ones that own a clipper.
  return parent != nullptr && IsRootView(parent) && !IsRootView(this);
}

bool TView::VisibleDeep() const {
  const TView* view = this;
  while (true) {
    // One hidden ancestor, the root view included, is enough for false. Being covered by other
    // views does not count.
    if ((view->viewFlags & vVisible) == 0) return false;
    if (IsRootView(view)) return true;
    view = view->parent;
  }
}

void TView::Dump(long depth) {
  if (gREPout == nullptr) return;
  char name[64] = "";
  SwallowViewExceptions([&] {
    // An error while reading the name is swallowed and the dump goes on, with the name left blank
    // if nothing was written yet.
    RefVar debug(GetProto(RefVar(SymbolRef("debug"))));
    if (IsSymbol(debug)) {
      std::snprintf(name, sizeof name, "%s", SymbolName(debug));
    } else if (IsString(debug)) {
      const UniChar* text = GetCString(debug);
      long length = Length(debug) / static_cast<long>(sizeof(UniChar));
      long k = 0;
      // Stops at 63 characters to leave room for the terminator; characters beyond one byte become
      // question marks.
      for (; k < length && k < 63 && text[k] != 0; ++k)
        name[k] = text[k] < 0x100 ? static_cast<char>(text[k]) : '?';
      name[k] = 0;
    }
  });
  std::string line;
  for (long k = 0; k < depth; ++k)
    line += "|";
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%-12.12s", name);
  line += buffer;
  // Each level adds one bar, and the padding shrinks to match, so the columns line up down to
  // depth 8.
  if (depth < 8) line.append(static_cast<size_t>(8 - depth), ' ');
  std::snprintf(buffer, sizeof buffer, "%4s #%lX", "", static_cast<unsigned long>(ContextRef()));
  line += buffer;
  std::snprintf(buffer, sizeof buffer, " [%3ld,%3ld,%3ld,%3ld] %8lX", static_cast<long>(viewBounds.left),
                static_cast<long>(viewBounds.top), static_cast<long>(viewBounds.right),
                static_cast<long>(viewBounds.bottom), static_cast<unsigned long>(viewFlags));
  line += buffer;
  static const struct {
    uint64_t bit;
    const char* name;
  } kFirst[] = {{vVisible, " vVisible"},
                {vWriteProtected, " vWriteProtected"},
                {vReadOnly, " vReadOnly"},
                {vApplication, " vApplication"},
                {vCalculateBounds, " vCalculateBounds"},
                {vClipping, " vClipping"},
                {vFloating, " vFloating"}},
    kRecognition[] = {{vClickable, " vClickable"},
                      {vStrokesAllowed, " vStrokesAllowed"},
                      {vGesturesAllowed, " vGesturesAllowed"},
                      {vCharsAllowed, " vCharsAllowed"},
                      {vNumbersAllowed, " vNumbersAllowed"},
                      {vLettersAllowed, " vLettersAllowed"},
                      {vPunctuationAllowed, " vPunctuationAllowed"},
                      {vShapesAllowed, " vShapesAllowed"},
                      {vMathAllowed, " vMathAllowed"},
                      {vPhoneField, " vPhoneField"},
                      {vDateField, " vDateField"},
                      {vTimeField, " vTimeField"},
                      {vAddressField, " vAddressField"},
                      {vNameField, " vNameField"},
                      {vCapsRequired, " vCapsRequired"},
                      {vCustomDictionaries, " vCustomDictionaries"}},
    kLast[] = {{vSelected, " vSelected"},
               {vClipboard, " vClipboard"},
               {vNoScripts, " vNoScripts"},
               {vHasIdlerHint, " vHasIdlerHint"}};
  for (const auto& flag : kFirst)
    if ((viewFlags & flag.bit) != 0) line += flag.name;
  // When all the recognition bits of this mask are set, one name stands for them, and the separate
  // names are left out.
  if ((viewFlags & vAnythingAllowed) == vAnythingAllowed) {
    line += " vAnythingAllowed";
  } else {
    for (const auto& flag : kRecognition)
      if ((viewFlags & flag.bit) != 0) line += flag.name;
  }
  for (const auto& flag : kLast)
    if ((viewFlags & flag.bit) != 0) line += flag.name;
  line += "\n";
  // Passed as an argument rather than as the format, so a percent sign in a view's name prints as
  // it is.
  gREPout->Print("%s", line.c_str());
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    child->Dump(depth + 1);
}
