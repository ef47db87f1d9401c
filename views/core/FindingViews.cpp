// The key-view chain (the tab order between text-entry views) and the searches that find views under a
// point, by their data and by their place in the tree. The fixed orders of these walks decide which
// view wins: children are asked from the front for points, in list order for data and key views.
#include "objects/ArraySlots.h"
#include "objects/Paths.h"
#include "objects/ROMMagicPointerIndices.h"
#include "views/core/RootView.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewInternal.h"

namespace finding_views {

// Distances of the point searches: found, and not found.
constexpr long kFoundDistance = 0;
// A miss starts at this value, and FindClosestView takes a child only when its distance is
// smaller, so a miss can never replace a candidate.
constexpr long kNotFoundDistance = 0x10000;
// The flags a search mask is matched against: the input bits.
constexpr uint64_t kFindMaskBits = 0x1FFFF00;
// The text flag of a view that takes the keyboard.
constexpr long kTextFlagKeyView = 0x8000;
constexpr long kParagraphViewClass = 81;

// A view that makes a tab scope of its own besides the application and root views.
bool OpensTabScope(TView* view) {
  if (view->ProtoedFrom(RefVar(ProtoContainerView()))) return true;
  return NOTNIL(view->GetProto(RefVar(SymbolRef("_tabparent"))));
}

// Mode 0 accepts views that take the keyboard or descend from the input line proto. Mode 1 accepts
// paragraph views that are not static text. Other modes accept nothing, and a read-only view is
// refused in all of them.
bool IsKeyCandidate(TView* view, long mode) {
  if ((view->viewFlags & vReadOnly) != 0) return false;
  if (mode == 0)
    return (view->TextFlags() & kTextFlagKeyView) != 0 || view->ProtoedFrom(RefVar(ProtoInputLine()));
  if (mode == 1)
    return view->DerivedFrom(kParagraphViewClass) && !view->ProtoedFrom(RefVar(ProtoStaticText()));
  return false;
}

// Callers read `Clipper()->visRgn` without a null test of their own, so both conditions must hold
// here.
bool IsClippedTopLevel(TView* view) {
  return view->HasVisRgn() && view->Clipper() != nullptr;
}

// The view named by the `_tabchildren` of owner after (or before) current's entry.
TView* NextTabChild(TView* owner, const RefVar& paths, TView* current, long direction) {
  // Paths that are not an array count as empty: the loop finds no match and the throw below comes
  // before the remainder by n, which would otherwise divide by zero.
  const long n = IsArray(paths) ? Length(paths) : 0;
  RefVar ownerFrame(owner->context.Get());
  RefVar currentFrame(current != nullptr ? current->context.Get() : NILREF);
  long match = -1;
  for (long i = 0; i < n && match < 0; ++i) {
    RefVar path(GetArraySlotRef(paths, i));
    RefVar named(GetFramePath(ownerFrame, path));
    // The entries are paths, so each is resolved from the owner's frame and compared by identity
    // with current's frame. The first match wins; a null current matches nothing and ends in the
    // throw.
    if (NOTNIL(currentFrame) && EQRef(named, currentFrame)) match = i;
  }
  if (match < 0) ThrowViewError(kViewErrNoNextKeyView);
  // Adding n makes a single step back wrap: with n = 3, match 0 and direction -1 this gives 2, and
  // match 2 with direction 1 gives 0. Only a larger backward step leaves a negative remainder,
  // which the next line lifts into range.
  long index = (n + direction + match) % n;
  if (index < 0) index += n;
  RefVar path(GetArraySlotRef(paths, index));
  return GetView(RefVar(GetFramePath(ownerFrame, path)));
}

}  // namespace finding_views

Ref ProtoContainerView() {
  return ROMObjectAt(kROMIndex_protocontainerview);
}
Ref ProtoInputLine() {
  return ROMObjectAt(kROMIndex_protoinputline);
}
Ref ProtoStaticText() {
  return ROMObjectAt(kROMIndex_protostatictext);
}

bool TView::ProtoedFrom(const RefVar& proto) {
  RefVar self(ContextRef());
  if (!IsFrame(self) || ISNIL(proto)) return false;
  return ProtoEQ(self, proto);
}

// Collects key candidates depth first, a child's descendants before the child itself; the receiver
// is never added. A hidden child drops its whole subtree, while a read-only child is left out but
// its descendants are still tested. The direction is only handed down and does not alter the
// order.
void TView::BuildKeyChildList(TViewList* list, long direction, long mode) {
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if ((child->viewFlags & vVisible) == 0) continue;
    child->BuildKeyChildList(list, direction, mode);
    if (finding_views::IsKeyCandidate(child, mode)) list->Insert(child);
  }
}

// Picks the neighbour of current in two stages: an explicit `_tabchildren` order if an owner up
// the tree has one, otherwise the candidates gathered from the enclosing tab scope. Null means
// that the scope has no candidate or that current is the only one.
TView* TView::NextKeyView(TView* current, long direction, long mode) {
  TView* scope = this;
  // An ordinary view hands over to its parent at once, so its own `_tabchildren` is not consulted.
  // The root test on the view comes before the one on its parent, so the root's parent is never
  // looked at.
  if ((scope->viewFlags & vApplication) == 0 && !IsRootView(scope) && !IsRootView(scope->parent) &&
      !finding_views::OpensTabScope(scope))
    scope = scope->parent;
  if (mode != 1) {
    RefVar tabChildrenSlot(SymbolRef("_tabchildren"));
    // This walk goes up to and including the root and does not stop at tab scopes. The nearest
    // owner with the slot decides alone: if current is not in its list, NextTabChild throws
    // instead of falling back to the tree.
    for (TView* owner = scope;; owner = owner->parent) {
      RefVar paths(owner->GetProto(tabChildrenSlot));
      if (NOTNIL(paths)) return finding_views::NextTabChild(owner, paths, current, direction);
      if (IsRootView(owner)) break;
    }
  }
  // Candidates must come from the whole scope, so the climb goes on to the nearest application
  // view, root view or scope opener.
  while ((scope->viewFlags & vApplication) == 0 && !IsRootView(scope) && !finding_views::OpensTabScope(scope))
    scope = scope->parent;

  CList candidates;
  scope->BuildKeyChildList(&candidates, direction, mode);
  const long count = candidates.Count();
  if (count == 0) return nullptr;
  // -1 stands both for no current view and for one that is not a candidate. The search then begins
  // at an end of the list: the last entry going backward, the first going forward.
  const long at = current != nullptr ? candidates.GetIdentityIndex(current) : -1;
  // Only -1 goes backward; every other direction counts as one step forward. With candidates A, B,
  // C, going back from A gives C and going forward from C gives A.
  if (direction == -1) {
    if (at < 0) return static_cast<TView*>(candidates.At(count - 1));
    if (at == 0) return count == 1 ? nullptr : static_cast<TView*>(candidates.At(count - 1));
    return static_cast<TView*>(candidates.At(at - 1));
  }
  if (at >= 0 && count == 1) return nullptr;
  if (at < 0 || at == count - 1) return static_cast<TView*>(candidates.At(0));
  return static_cast<TView*>(candidates.At(at + 1));
}

TView* TView::FindView(Point p, unsigned long mask) {
  long distance = finding_views::kNotFoundDistance;
  bool clipped = false;
  return FindClosestView(p, mask, &distance, &clipped);
}

// Finds the front-most, deepest visible view under p that fits the mask. A view that misses p
// returns before its children are asked, so a child reaching outside its parent is not found
// there.
TView* TView::FindClosestView(Point p, unsigned long mask, long* distance, bool* clipped) {
  *clipped = false;
  *distance = finding_views::kNotFoundDistance;
  if ((viewFlags & vVisible) == 0) return nullptr;
  // Such a view is tested against its visible region, not its bounds, so parts outside that region
  // do not catch the point.
  if (finding_views::IsClippedTopLevel(this)) {
    if (!PtInRgn(p, Clipper()->visRgn)) return nullptr;
  } else if (!InsideView(p)) {
    return nullptr;
  }
  // Reported to the callers even when no view fits the mask, since it is set before the candidate
  // is chosen.
  if ((viewFlags & vClipping) != 0) *clipped = true;
  TView* candidate = nullptr;
  // A mask of 0 accepts any view. Otherwise one of the input bits must be shared: a mask of 0x1
  // lies outside 0x1FFFF00 and matches nothing. A view that fails here still has its children
  // searched.
  if (mask == 0 || (mask & viewFlags & finding_views::kFindMaskBits) != 0) candidate = this;
  long best = finding_views::kNotFoundDistance;
  TBackwardViewListLoop loop(children);
  while (TView* child = loop.Next()) {
    long childDistance = finding_views::kNotFoundDistance;
    bool childClipped = false;
    TView* found = child->FindClosestView(p, mask, &childDistance, &childClipped);
    if (childClipped) *clipped = true;
    // A found child replaces the receiver, so deeper views win. A hit has distance 0, so after the
    // first one 0 < 0 fails and the child nearest the front is kept. The loop still visits the
    // rest, which can set *clipped.
    if (found != nullptr && childDistance < best) {
      candidate = found;
      best = childDistance;
    }
  }
  if (candidate != nullptr) *distance = finding_views::kFoundDistance;
  return candidate;
}

// No length is measured: the result is 0 for a hit and 0x10000 for a miss or a hidden view. The
// second point is ignored.
long TView::Distance(Point p, Point*) {
  if ((viewFlags & vVisible) == 0) return finding_views::kNotFoundDistance;
  if (finding_views::IsClippedTopLevel(this))
    return PtInRgn(p, Clipper()->visRgn) ? finding_views::kFoundDistance : finding_views::kNotFoundDistance;
  return InsideView(p) ? finding_views::kFoundDistance : finding_views::kNotFoundDistance;
}

// Depth-first search in list order, the receiver before its children. The comparison comes before
// the visibility test, so a hidden view can itself match but its children are not searched.
TView* TView::FindView(const RefVar& target) {
  RefVar data;
  if (IsFrame(ContextRef())) {
    // The cached real data is preferred, and the view's own frame stands in when there is none.
    // Without a frame, data stays NIL and only the children can match.
    data = GetCacheProto(kCacheRealData);
    if (ISNIL(data)) data = ContextRef();
  }
  if (NOTNIL(data) && SoupEQ(data, target)) return this;
  if ((viewFlags & vVisible) == 0) return nullptr;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    if (TView* found = child->FindView(target)) return found;
  return nullptr;
}

// Goes down through the front-most visible application views and returns the deepest. A view
// lacking either flag ends its branch, even if an application view lies below it.
TView* TView::FrontMost() {
  if ((viewFlags & (vVisible | vApplication)) != (vVisible | vApplication)) return nullptr;
  TBackwardViewListLoop loop(children);
  while (TView* child = loop.Next())
    if (TView* front = child->FrontMost()) return front;
  return this;
}

// As FrontMost, but a floating view is passed over together with everything inside it.
TView* TView::FrontMostApp() {
  if ((viewFlags & (vVisible | vApplication)) != (vVisible | vApplication) || (viewFlags & vFloating) != 0)
    return nullptr;
  TBackwardViewListLoop loop(children);
  while (TView* child = loop.Next())
    if (TView* front = child->FrontMostApp()) return front;
  return this;
}

// Climbs to the ancestor directly below the root; the root gives itself. The parent chain must
// reach the root, as nothing else ends the loop.
TView* TView::GetWindowView() {
  TView* view = this;
  while (!IsRootView(view) && !IsRootView(view->parent))
    view = view->parent;
  return view;
}

// A new array in child list order, hidden children included.
Ref TView::ChildViewFrames() {
  const long count = children->Count();
  RefVar frames(MakeArray(count));
  for (long i = 0; i < count; ++i)
    SetArraySlotRef(frames, i, RefVar(static_cast<TView*>(children->At(i))->context.Get()));
  return frames.Get();
}

// The result is the number of clipped top-level views at the head of the list, not a view or the
// index of the last one: clipped, clipped, plain, clipped gives 2. A null entry also ends the run.
long TView::GetLastClipper(TViewList* list) {
  const long count = list->Count();
  long leading = 0;
  while (leading < count) {
    auto* view = static_cast<TView*>(list->At(leading));
    if (view == nullptr || !finding_views::IsClippedTopLevel(view)) break;
    ++leading;
  }
  return leading;
}

// Only empty hooks are filled, so one installed earlier stays and a second call changes nothing.
// The lambdas read gRootView when called, so the root view may be created after this, but must
// exist before the front-most hooks run.
void InstallFindingViewHooks() {
  if (gViewHooks.frontMost == nullptr) gViewHooks.frontMost = [] { return gRootView->FrontMost(); };
  if (gViewHooks.frontMostApp == nullptr) gViewHooks.frontMostApp = [] { return gRootView->FrontMostApp(); };
  if (gViewHooks.findView == nullptr)
    gViewHooks.findView = [](TView* view, const RefVar& frame) { return view->FindView(frame); };
  if (gViewHooks.nextKeyView == nullptr)
    gViewHooks.nextKeyView = [](TView* view) {
      // The first key view of the view's scope; a tab order that names no current view gives none.
      TView* next = nullptr;
      // With no current view, direction 0 takes the forward branch and lands on the first
      // candidate. An exception leaves next null.
      SwallowViewExceptions([&] { next = view->NextKeyView(nullptr, 0, 0); });
      return next;
    };
}
