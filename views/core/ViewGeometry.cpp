// View geometry: a template's rectangle, relative to the parent, its scroll origin and the previous
// sibling, turned into global bounds (justification) and back (dejustification); moving, offsetting,
// scaling and scrolling views; outer bounds with the frame; the clip regions of the root view's
// children after one of them moved; and children stacked one under another.
//
// Dejustification recomputes the very offsets that justification added on each axis from the bounds'
// own width and height, so that a justified template always comes back, but for what percentages and
// 16-bit storage truncate. (Halving the difference of the edge sums instead loses a pixel whenever the
// room left over is odd, and a full or sibling-placed axis never had the parent's origin added.)
#include <vector>

#include "graphics/Transforms.h"
#include "interpreter/VariableLookup.h"
#include "objects/ObjectSystem.h"
#include "views/core/RootView.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewInternal.h"

namespace {

// A coordinate as a percentage of an extent, and back; truncated toward zero, in 32 bits.
long Percent(long value, long extent) {
  // The product is narrowed to 32 bits before the division, which drops the fraction: 33 percent
  // of 50 is 1650 / 100 = 16, and -33 percent gives -16.
  return static_cast<long>(static_cast<int32_t>(value * extent) / 100);
}
long InversePercent(long value, long extent) {
  // Nothing can be recovered from an empty extent, so the answer is 0 and the division below never
  // sees a zero divisor.
  if (extent == 0) return 0;
  // Truncation makes the trip back inexact: 33 percent of 50 was stored as 16, and 1600 / 50 gives
  // 32.
  return static_cast<long>(static_cast<int32_t>(value * 100) / static_cast<int32_t>(extent));
}

// Edges are computed in long and narrowed here, at the last step, because Rect and Point hold
// 16-bit fields. A value outside that range keeps just its low 16 bits.
int16_t Short(long value) {
  return static_cast<int16_t>(value);
}

// The previous sibling that justification places a view against: the child before it, or the
// parent's last child while the view is not in the list yet.
TView* PlacementSibling(TView* view) {
  TViewList* siblings = view->parent->children;
  long index = siblings->GetIdentityIndex(view);
  if (index < 0) return siblings->Count() > 0 ? static_cast<TView*>(siblings->Last()) : nullptr;
  // The first child has no sibling before it. With null here, JustifyAxis ignores the sibling bits
  // and places the view in its parent.
  return index > 0 ? static_cast<TView*>(siblings->At(index - 1)) : nullptr;
}

// One axis of a rectangle: the near edge (left or top) and the far edge (right or bottom).
struct Axis {
  // Wider than a Rect's fields, so sums and percentages do not wrap halfway through a placement.
  long nearEdge;
  long farEdge;
};

// One axis's share of the justification bits, which lets JustifyAxis and DejustifyAxis serve both
// directions. Within an axis the two percent bits are shared: they refer to the sibling's size
// when a sibling placement applies, otherwise to the parent's.
struct AxisBits {
  uint64_t siblingMask, siblingCenter, siblingAfter, siblingFull, siblingAlign;
  uint64_t parentMask, parentCenter, parentFar, parentFull;
  uint64_t percentNear, percentFar;
};
// Filled by position, so the constants must keep the order of the fields in AxisBits. For this
// axis "after" means below and "align" means the same top.
constexpr AxisBits kVertical{kJustifySiblingVMask, kJustifySiblingVCenter, kJustifySiblingVBelow,
                             kJustifySiblingVFull, kJustifySiblingVTop,    kJustifyVMask,
                             kJustifyVCenter,      kJustifyVBottom,        kJustifyVFull,
                             kJustifyPercentTop,   kJustifyPercentBottom};
constexpr AxisBits kHorizontal{kJustifySiblingHMask, kJustifySiblingHCenter, kJustifySiblingHRight,
                               kJustifySiblingHFull, kJustifySiblingHLeft,   kJustifyHMask,
                               kJustifyHCenter,      kJustifyHRight,         kJustifyHFull,
                               kJustifyPercentLeft,  kJustifyPercentRight};

// Places one axis of a template rectangle r: against the sibling's extent when the axis is placed
// against one, else in the parent's extent; `offset` starts as the parent's edge less its origin (or
// the edge alone with 0x100), and a child of the root view (`area` given) is offset by the application
// area's edge and placed in it instead, keeping what the sibling added.
Axis JustifyAxis(Axis r, uint64_t justify, const AxisBits& bits, Axis parentExtent, long offset,
                 const Axis* sibling, const Axis* area) {
  // Zero when there is no sibling, even if the template asks for one; the parent branch further
  // down then does the work.
  uint64_t siblingPlacement = sibling != nullptr ? justify & bits.siblingMask : 0;
  if (siblingPlacement != 0) {
    long siblingSize = sibling->farEdge - sibling->nearEdge;
    // Percentages are resolved before any offset is chosen, because centring needs the final size.
    if ((justify & bits.percentNear) != 0) r.nearEdge = Percent(r.nearEdge, siblingSize);
    if ((justify & bits.percentFar) != 0) r.farEdge = Percent(r.farEdge, siblingSize);
    if (siblingPlacement == bits.siblingCenter) {
      // A sibling at 100..200 and a template of 0..40 give 100 + (100 - 40) / 2 = 130, so the view
      // lies at 130..170.
      offset = sibling->nearEdge + (siblingSize - (r.farEdge - r.nearEdge)) / 2;
    } else if (siblingPlacement == bits.siblingAfter) {
      offset = sibling->farEdge;
    } else if (siblingPlacement == bits.siblingFull) {
      // In a full placement the template's numbers are insets from both edges: 5..-5 against a
      // sibling at 100..200 becomes 105..195. The edges already carry the position, so the offset
      // must be cleared or it would count twice.
      offset = 0;
      r.nearEdge += sibling->nearEdge;
      r.farEdge += sibling->farEdge;
    } else if (siblingPlacement == bits.siblingAlign) {
      offset = sibling->nearEdge;
    }
  }
  if (area != nullptr) {
    parentExtent = *area;
    // This replaces an offset chosen by the centre, after or align case above. A full placement
    // survives because it changed the edges themselves, and the area's edge is then added on top.
    // DejustifyAxis mirrors both cases through rootParent.
    offset = area->nearEdge;
  }
  if (siblingPlacement == 0) {
    long parentSize = parentExtent.farEdge - parentExtent.nearEdge;
    if ((justify & bits.percentNear) != 0) r.nearEdge = Percent(r.nearEdge, parentSize);
    if ((justify & bits.percentFar) != 0) r.farEdge = Percent(r.farEdge, parentSize);
    uint64_t placement = justify & bits.parentMask;
    if (placement == bits.parentCenter) {
      // With a parent of 0..240, a template of 10..110 gets (240 - 100) / 2 = 70 and lands at
      // 80..180, so a near edge other than 0 shifts the view away from the centre.
      offset += (parentSize - (r.farEdge - r.nearEdge)) / 2;
    } else if (placement == bits.parentFar) {
      // Template edges count from the parent's far edge here, so they are negative for a view
      // inside it: -30..-10 in 0..240 becomes 210..230.
      offset += parentSize;
    } else if (placement == bits.parentFull) {
      // Clearing the offset drops the parent's scroll origin as well; a full axis follows the
      // parent's edges alone.
      offset = 0;
      r.nearEdge += parentExtent.nearEdge;
      r.farEdge += parentExtent.farEdge;
    }
  }
  return Axis{r.nearEdge + offset, r.farEdge + offset};
}

// Undoes the placement of one axis: bounds B (near, far) placed in the parent extent P with the
// sibling extent S (null when there is no sibling placement), the parent's offset `base` (its edge
// less its origin, or the application area's edge) and whether the parent is the root view.
Axis DejustifyAxis(Axis bounds, uint64_t justify, const AxisBits& bits, Axis parentExtent,
                   const Axis* sibling, long base, bool rootParent) {
  // Justification adds the same offset to both edges except in the full cases, so outside them
  // this is still the template's size after percentages, and the centring offset can be worked out
  // again from it.
  long size = bounds.farEdge - bounds.nearEdge;
  Axis r = bounds;
  if (sibling != nullptr && (justify & bits.siblingMask) != 0) {
    long siblingSize = sibling->farEdge - sibling->nearEdge;
    uint64_t placement = justify & bits.siblingMask;
    // Sibling bits that match none of the four placements keep the parent's offset, just as in
    // JustifyAxis.
    long offset = base;
    if (placement == bits.siblingCenter) {
      offset = rootParent ? base : sibling->nearEdge + (siblingSize - size) / 2;
    } else if (placement == bits.siblingAfter) {
      offset = rootParent ? base : sibling->farEdge;
    } else if (placement == bits.siblingAlign) {
      offset = rootParent ? base : sibling->nearEdge;
    } else if (placement == bits.siblingFull) {
      long parentOffset = rootParent ? base : 0;
      // For a child of the root view both the sibling's edge and the area's edge were added, so
      // both come off here. The offset is then zeroed to make the common subtraction below do
      // nothing.
      r.nearEdge -= sibling->nearEdge + parentOffset;
      r.farEdge -= sibling->farEdge + parentOffset;
      offset = 0;
    }
    r.nearEdge -= offset;
    r.farEdge -= offset;
    // Percentages were applied first when justifying, so they are undone last, once the edges are
    // relative again.
    if ((justify & bits.percentNear) != 0) r.nearEdge = InversePercent(r.nearEdge, siblingSize);
    if ((justify & bits.percentFar) != 0) r.farEdge = InversePercent(r.farEdge, siblingSize);
    return r;
  }
  long parentSize = parentExtent.farEdge - parentExtent.nearEdge;
  uint64_t placement = justify & bits.parentMask;
  if (placement == bits.parentFull) {
    r.nearEdge -= parentExtent.nearEdge;
    r.farEdge -= parentExtent.farEdge;
  } else {
    long offset = base;
    // A parent of 0..101 and bounds of 30..70 give (101 - 40) / 2 = 30, the same truncated half
    // that justification added, and the template comes back as 0..40.
    if (placement == bits.parentCenter) offset += (parentSize - size) / 2;
    if (placement == bits.parentFar) offset += parentSize;
    r.nearEdge -= offset;
    r.farEdge -= offset;
  }
  if ((justify & bits.percentNear) != 0) r.nearEdge = InversePercent(r.nearEdge, parentSize);
  if ((justify & bits.percentFar) != 0) r.farEdge = InversePercent(r.farEdge, parentSize);
  return r;
}

}  // namespace

// Answers -1 when the slot is missing, which callers must test before using the value as bits;
// both callers here turn it into 0. A value that is neither NIL nor an integer throws.
long TView::JustifyValue() {
  Ref value = GetCacheProto(kCacheViewJustify);
  if (ISNIL(value)) return -1;
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(static_cast<uint64_t>(RINT(value)) & kJustifyBits);
}

// A missing origin slot counts as 0. The values come through the slot cache, which is why
// SetOrigin must invalidate both entries when it changes them.
void TView::GetChildOrigin(Point* origin) {
  origin->h = Short(IntegerOr(GetCacheProto(kCacheViewOriginX), 0));
  origin->v = Short(IntegerOr(GetCacheProto(kCacheViewOriginY), 0));
}

Point TView::ContentsOrigin() {
  Point origin;
  GetChildOrigin(&origin);
  // The global position of the contents' own (0, 0): with a left edge of 20 and a horizontal
  // origin of 5 it is 15. Point lists the vertical value first.
  return Point{Short(viewBounds.top - origin.v), Short(viewBounds.left - origin.h)};
}

Point TView::LocalOrigin() {
  Point origin;
  parent->GetChildOrigin(&origin);
  // The view's corner in its parent's scrolled coordinates: a view at left 35 in a parent at 20
  // scrolled by 5 answers 35 - 20 + 5 = 20.
  return Point{Short(viewBounds.top - parent->viewBounds.top + origin.v),
               Short(viewBounds.left - parent->viewBounds.left + origin.h)};
}

void TView::ParentBoundsFor(TView* view, TView* parentView, Rect* bounds) {
  // Only a child of the root view is measured against the application area. The root view itself
  // and deeper views get the plain bounds of the given parent.
  if (!IsRootView(parentView) || IsRootView(view)) {
    *bounds = parentView->viewBounds;
    return;
  }
  // Read afresh on each call, so a change to the display parameters takes effect at the next
  // justification. An area value that is not an integer throws.
  RefVar params(IsFrame(gVarFrame) ? GetFrameSlotRef(gVarFrame, SymbolRef("displayParams")) : NILREF);
  auto area = [&](const char* name) {
    Ref value = GetProtoVariable(params, RefVar(SymbolRef(name)), nullptr);
    if (!ISINT(value)) _RINTError(value);
    return static_cast<long>(RINT(value));
  };
  long left = area("appAreaGlobalLeft"), top = area("appAreaGlobalTop");
  long width = area("appAreaWidth"), height = area("appAreaHeight");
  *bounds = Rect{Short(top), Short(left), Short(top + height), Short(left + width)};
}

void TView::JustifyBounds(Rect* bounds) {
  // The root view has no outer rectangle to be placed in, so its bounds are taken as global
  // already.
  if (IsRootView(this)) return;
  // The parent's rectangle, computed from its template while it is being built.
  Rect p = parent->viewBounds;
  // The recursion climbs through ancestors that are still being built and have no bounds yet. The
  // result stays in the local p; the parent's own viewBounds is left alone until its SetBounds
  // runs.
  if (EmptyRect(&p) && (parent->viewFlags & vBuilding) != 0) {
    RefVar parentBounds(parent->GetProto(RefVar(SymbolRef("viewBounds"))));
    if (!IsFrame(parentBounds) || !FromObject(parentBounds, p)) ThrowMsg(kBadBoundsFrameMessage);
    parent->JustifyBounds(&p);
  }
  // The justification: while the view is built, the slot's; otherwise the field's.
  uint64_t justify;
  // The viewJustify field is not filled in until SetBounds runs, so during set-up the slot has to
  // be asked. Delete sets vBuilding too, and the closing test keeps a view that is going away on
  // its recorded field.
  if ((viewFlags & vBuilding) != 0 && !IsClosing()) {
    long value = JustifyValue();
    justify = value < 0 ? 0 : static_cast<uint64_t>(value);
  } else {
    justify = viewJustify & kJustifyBits;
  }
  Point origin{0, 0};
  if ((justify & kJustifyNoOrigin) == 0) parent->GetChildOrigin(&origin);
  // The mask covers both axes, so a view may be placed against its sibling on one axis and in its
  // parent on the other; JustifyAxis tests its own axis's bits again.
  TView* sibling = (justify & kJustifySiblingMask) != 0 ? PlacementSibling(this) : nullptr;
  Axis siblingV{}, siblingH{};
  if (sibling != nullptr) {
    siblingV = Axis{sibling->viewBounds.top, sibling->viewBounds.bottom};
    siblingH = Axis{sibling->viewBounds.left, sibling->viewBounds.right};
  }
  // The root view's children are placed in the application area.
  Rect area{};
  bool rootParent = IsRootView(parent);
  if (rootParent) ParentBoundsFor(this, parent, &area);
  Axis areaV{area.top, area.bottom}, areaH{area.left, area.right};
  Axis vertical =
      JustifyAxis(Axis{bounds->top, bounds->bottom}, justify, kVertical, Axis{p.top, p.bottom},
                  p.top - origin.v, sibling != nullptr ? &siblingV : nullptr, rootParent ? &areaV : nullptr);
  Axis horizontal =
      JustifyAxis(Axis{bounds->left, bounds->right}, justify, kHorizontal, Axis{p.left, p.right},
                  p.left - origin.h, sibling != nullptr ? &siblingH : nullptr, rootParent ? &areaH : nullptr);
  *bounds = Rect{Short(vertical.nearEdge), Short(horizontal.nearEdge), Short(vertical.farEdge),
                 Short(horizontal.farEdge)};
}

// The argument is output only: the work starts from the view's current global bounds, whatever the
// caller passed in.
void TView::DejustifyBounds(Rect* bounds) {
  *bounds = viewBounds;
  if (IsRootView(this)) return;
  // Taken from the field, not the slot, because the current bounds were computed with the bits
  // that SetBounds stored there.
  uint64_t justify = viewJustify & kJustifyBits;
  Rect p;
  ParentBoundsFor(this, parent, &p);
  bool rootParent = IsRootView(parent);
  Point origin{0, 0};
  // A root view's child was placed from the application area's edge with no scroll origin, so none
  // may be removed here.
  if (!rootParent && (justify & kJustifyNoOrigin) == 0) parent->GetChildOrigin(&origin);
  TView* sibling = nullptr;
  if ((justify & kJustifySiblingMask) != 0) {
    long index = parent->children->GetIdentityIndex(this);
    // A view that is first in the list, or not in it, gets no sibling; there is no fallback to the
    // last child as in PlacementSibling.
    if (index >= 1) sibling = static_cast<TView*>(parent->children->At(index - 1));
  }
  Axis siblingV{}, siblingH{};
  if (sibling != nullptr) {
    siblingV = Axis{sibling->viewBounds.top, sibling->viewBounds.bottom};
    siblingH = Axis{sibling->viewBounds.left, sibling->viewBounds.right};
  }
  Axis vertical =
      DejustifyAxis(Axis{viewBounds.top, viewBounds.bottom}, justify, kVertical, Axis{p.top, p.bottom},
                    sibling != nullptr ? &siblingV : nullptr, p.top - origin.v, rootParent);
  Axis horizontal =
      DejustifyAxis(Axis{viewBounds.left, viewBounds.right}, justify, kHorizontal, Axis{p.left, p.right},
                    sibling != nullptr ? &siblingH : nullptr, p.left - origin.h, rootParent);
  *bounds = Rect{Short(vertical.nearEdge), Short(horizontal.nearEdge), Short(vertical.farEdge),
                 Short(horizontal.farEdge)};
}

// Takes template coordinates and stores global ones. It does not write the viewBounds slot, so a
// caller that wants the change to last past the next RecalcBounds must store it, as WriteBounds
// does.
void TView::SetBounds(const Rect& bounds) {
  long justify = JustifyValue();
  // Refreshed before JustifyBounds, which reads this field once the view is built. Bits outside
  // kJustifyBits are kept, but a missing slot clears the whole field.
  viewJustify = justify < 0 ? 0 : (viewJustify & ~kJustifyBits) | static_cast<uint64_t>(justify);
  Rect justified = bounds;
  JustifyBounds(&justified);
  viewBounds = justified;
  if (HasVisRgn()) {
    // The clipper has to take the new shape before the root view is told about the change.
    if (TClipper* clipper = Clipper()) clipper->UpdateRegions(this);
    gRootView->ViewVisibleChanged(this, false);
  }
}

void TView::RecalcBounds() {
  RefVar boundsFrame(GetProto(RefVar(SymbolRef("viewBounds"))));
  Rect bounds;
  // Parents go before children and earlier siblings before later ones, since each placement reads
  // those finished bounds. A view without a usable bounds frame keeps its place, and its children
  // are still recomputed.
  if (IsFrame(boundsFrame) && FromObject(boundsFrame, bounds)) SetBounds(bounds);
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    child->RecalcBounds();
}

void TView::WriteBounds(const Rect& bounds) {
  Point origin;
  parent->GetChildOrigin(&origin);
  Rect current = viewBounds;
  // Brings the global bounds into the coordinates of the argument: with the parent's left at 20
  // and an origin of 5, it subtracts 15. Equal rectangles end the call with no write and no
  // notice.
  OffsetRect(&current, -(parent->viewBounds.left - origin.h), -(parent->viewBounds.top - origin.v));
  if (EqualRect(&current, &bounds)) return;
  // A read-only or write-protected view still moves on the screen, but its slot stays as it was
  // and no change is announced.
  bool writable = (viewFlags & (vReadOnly | vWriteProtected)) == 0;
  RefVar boundsTag(SymbolRef("viewBounds"));
  if (writable) {
    RefVar boundsFrame(ToObject(bounds));
    SetDataSlot(boundsTag, boundsFrame);
  }
  SetBounds(bounds);
  // Announced last, so that whoever reacts finds the slot and the global bounds already in
  // agreement.
  if (writable) Changed(boundsTag);
}

void TView::Move(const Point& delta) {
  // Keeps the object in memory if the view is deleted during WriteBounds, which makes the check
  // after it possible.
  TViewOperation operation(this);
  Point origin;
  parent->GetChildOrigin(&origin);
  Rect moved = viewBounds;
  // One step converts to the parent's coordinates and adds the move: a view at left 35 in an
  // unscrolled parent at 20, moved by 10, gets 25.
  OffsetRect(&moved, -(parent->viewBounds.left - origin.h) + delta.h,
             -(parent->viewBounds.top - origin.v) + delta.v);
  WriteBounds(moved);
  if (operation.Gone()) return;
  // WriteBounds places this view alone; the children's global bounds still refer to the old
  // position until they are recomputed.
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    child->RecalcBounds();
  parent->Dirty(nullptr);
}

// Shifts the view and its descendants on the screen without touching any viewBounds slot, unlike
// Move.
void TView::Offset(Point delta) {
  if (delta.h == 0 && delta.v == 0) return;
  if (!HasVisRgn()) {
    Rect outer;
    OuterBounds(&outer);
    // The old place must be marked before the shift, because afterwards its rectangle is no longer
    // known; the new place is marked after it.
    parent->Dirty(&outer);
    SimpleOffset(delta, false);
    Dirty(nullptr);
  } else {
    SimpleOffset(delta, false);
    // The root view moves the clipper itself and needs it still at the old position to work out
    // the damage, so the clipper must not be offset beforehand.
    gRootView->ChildViewMoved(this, delta);
  }
  if ((viewJustify & kJustifyModal) != 0 && gRootView != nullptr) gRootView->SetModalView(this);
}

void TView::SimpleOffset(Point delta, bool fromParent) {
  // A view with this bit does not scroll with its parent's contents. Descendants are called with
  // fromParent true and move along regardless of their own bit, since their ancestor really moved.
  if (!fromParent && (viewJustify & kJustifyNoOrigin) != 0) return;
  OffsetRect(&viewBounds, delta.h, delta.v);
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    child->SimpleOffset(delta, true);
}

void TView::SetOrigin(Point& newOrigin) {
  Point old;
  GetChildOrigin(&old);
  Dirty(nullptr);
  // Raising the origin moves the contents the other way: from 0 to 10 vertically gives a delta of
  // -10, and the children go up.
  Point delta{Short(old.v - newOrigin.v), Short(old.h - newOrigin.h)};
  if (delta.h != 0 || delta.v != 0) {
    // The children are copied first, so a reordering of the list during the loop can neither skip
    // nor repeat one.
    std::vector<TView*> all;
    TListLoop loop(children);
    while (TView* child = static_cast<TView*>(loop.Next()))
      all.push_back(child);
    for (TView* child : all) {
      child->SimpleOffset(delta, false);
      if (IsRootView(this)) {
        ChildViewMoved(child, delta);
        if ((child->viewJustify & kJustifyModal) != 0) gRootView->SetModalView(child);
      }
    }
  }
  // The cached origins go before the slots are written, so the next GetChildOrigin does not answer
  // with the old position.
  InvalidateSlotCache(kCacheViewOriginX);
  InvalidateSlotCache(kCacheViewOriginY);
  SetContextSlot(RefVar(SymbolRef("viewOriginX")), RefVar(MAKEINT(newOrigin.h)));
  SetContextSlot(RefVar(SymbolRef("viewOriginY")), RefVar(MAKEINT(newOrigin.v)));
}

// Moves the child's clipper by the delta and works out what has to be redrawn. The child's
// viewBounds must have been shifted by the caller already.
void TView::ChildViewMoved(TView* child, Point delta) {
  if (!IsRootView(this) || child->parent != this || gRootView == nullptr) return;
  TRegionVar front, damage;
  SetEmptyRgn(front);
  SetEmptyRgn(damage);
  bool behind = false;
  // Later children lie in front, so walking backwards goes from front to back while `front`
  // gathers everything that covers the views still to come.
  TBackwardViewListLoop loop(children);
  while (TView* view = loop.Next()) {
    if ((view->viewFlags & vVisible) == 0) continue;
    TClipper* clipper = view->Clipper();
    if (clipper == nullptr) continue;
    if (view == child) {
      TRectangularRegion oldBox((*clipper->fullRgn)->rgnBBox);
      // Damage is the old box joined with the new one, less what lies in front: a box at 0..10
      // moved by 5 damages 0..15. Bounding boxes are used, so rounded corners are included.
      UnionRgn(damage, oldBox, damage);
      clipper->Offset(delta);
      clipper->RecalcVisible(front);
      TRectangularRegion newBox((*clipper->fullRgn)->rgnBBox);
      UnionRgn(damage, newBox, damage);
      DiffRgn(damage, front, damage);
      gRootView->Invalidate(damage, child);
      behind = true;
    } else if (behind) {
      // Only views behind the moved one can have been covered or uncovered by it; those in front
      // keep their visible regions.
      clipper->RecalcVisible(front);
    }
    UnionRgn(front, clipper->fullRgn, front);
  }
}

void TView::OuterBounds1(Rect* bounds, uint64_t format) {
  if ((format & 0xF0F00) == 0) return;
  // The width in bits 8 to 11 counts only if bits 4 to 7 are not all zero. Format 0x50210 gives
  // frame 2, inset 1 and shadow 1, so 10..20 grows to 7..23, and the shadow takes the right and
  // bottom edges to 24.
  long frame = (format & 0xF0) != 0 ? static_cast<long>((format >> 8) & 0xF) : 0;
  long inset = static_cast<long>((format >> 16) & 0x3);
  long shadow = static_cast<long>((format >> 18) & 0x3);
  InsetRect(bounds, -(frame + inset), -(frame + inset));
  bounds->right = Short(bounds->right + shadow);
  bounds->bottom = Short(bounds->bottom + shadow);
}

void TView::OuterBounds(Rect* bounds) {
  *bounds = viewBounds;
  if ((viewFormat & 0xF0F00) == 0) return;
  OuterBounds1(bounds, viewFormat);
  if (gRootView != nullptr && gRootView->defaultButton == this) {
    // The default button takes three more pixels above and below, but only if its format passed
    // the test for a frame, inset or shadow.
    bounds->top = Short(bounds->top - 3);
    bounds->bottom = Short(bounds->bottom + 3);
  }
}

bool TView::InsideView(Point& point) {
  Rect outer;
  OuterBounds(&outer);
  // The frame and shadow count as part of the view; points on the right or bottom edge lie
  // outside, as is usual for PtInRect.
  return PtInRect(point, &outer);
}

void TView::Scale(const Rect& from, const Rect& to) {
  TTransform transform;
  transform.Setup(&from, &to, 0);
  // Scaling works on global bounds, since both rectangles are global, and the result is then made
  // relative to the parent for WriteBounds. The children are not recomputed here.
  Rect scaled = viewBounds;
  ::Scale(&scaled, transform);
  Point origin;
  parent->GetChildOrigin(&origin);
  OffsetRect(&scaled, -(parent->viewBounds.left - origin.h), -(parent->viewBounds.top - origin.v));
  WriteBounds(scaled);
}

long TView::ChildrenHeight(long* gaps) {
  long height = 0;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    height += child->viewBounds.bottom - child->viewBounds.top;
  // Counts the spaces above, between and below the children: three children have 4, none has 1.
  // Hidden children count as well.
  if (gaps != nullptr) *gaps = children->Count() + 1;
  return height;
}

long TView::SetChildrenVertical(long top, long gap) {
  Point contents = ContentsOrigin();
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    Rect r = child->viewBounds;
    OffsetRect(&r, -contents.h, -contents.v);
    // With top 0 and gap 5, children at 0..10, 8..18 and 40..50 end at 0..10, 15..25 and 40..50:
    // overlaps are pushed down, a child already lower stays, and the answer is 55, with the last
    // gap included.
    if (top > r.top)
      OffsetRect(&r, 0, top - r.top);
    else
      top = r.top;
    child->SetBounds(r);
    top = r.bottom + gap;
  }
  return top;
}

void TView::TrimRect(const Rect& a, const Rect& b, Rect* out) {
  if (EmptyRect(&b)) {
    *out = a;
    return;
  }
  if (EmptyRect(&a)) {
    SetEmptyRect(out);
    return;
  }
  // Cuts b's height from a: with a at 0..100, b at 60..100 leaves 0..60 and b at 0..40 leaves
  // 40..100. A b strictly inside, such as 40..60, leaves all of a, because one rectangle cannot
  // hold both remains.
  out->left = a.left;
  out->right = a.right;
  out->top = b.top > a.top ? a.top : b.bottom;
  out->bottom = a.bottom > b.bottom ? a.bottom : b.top;
}
