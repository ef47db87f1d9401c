// Visibility and drawing: showing and hiding views, the visible regions that drawing clips to, the
// order in which a view draws its background, content, script, children and frame, the root view's
// redrawing of a dirty region, and how a view marks itself dirty. A view never draws on demand: it
// marks its area dirty and the root view's update redraws it. The port's visible region is always put
// back, whatever a script throws.
#include <optional>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "objects/ArraySlots.h"
#include "objects/MagicPointers.h"
#include "objects/ROMConstants.h"
#include "objects/ROMMagicPointerIndices.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/core/ViewPatterns.h"

namespace {

// `viewFormat` fields.
long FillCode(uint64_t format) {
  // Bits 0 to 3. Zero means no fill, which Opaque reads as letting what lies behind show through.
  return static_cast<long>(format & 0xF);
}
long FrameCode(uint64_t format) {
  return static_cast<long>((format >> 4) & 0xF);
}
long FrameWidth(uint64_t format) {
  return static_cast<long>((format >> 8) & 0xF);
}
long LineCode(uint64_t format) {
  return static_cast<long>((format >> 12) & 0xF);
}
// The inset and the shadow share one hex digit with two bits each, so neither can exceed 3.
long InsetWidth(uint64_t format) {
  return static_cast<long>((format >> 16) & 0x3);
}
long ShadowWidth(uint64_t format) {
  return static_cast<long>((format >> 18) & 0x3);
}
// The corner oval's width and height: twice the roundness.
long CornerSize(uint64_t format) {
  return 2 * static_cast<long>((format >> 24) & 0xF);
}

// A view counts as opaque by its fill code alone, whatever its content or children paint.
bool Opaque(const TView* view) {
  return FillCode(view->viewFormat) != 0;
}

// The view's bounds grown by the inset and, when it has a frame, the frame's width.
Rect OuterFrameRect(const TView* view) {
  Rect r = view->viewBounds;
  // With left 10, right 50, inset 1 and a frame of width 2, the result runs from 7 to 53. The
  // width is ignored when the frame code is 0.
  long grow = InsetWidth(view->viewFormat);
  if (FrameCode(view->viewFormat) != 0) grow += FrameWidth(view->viewFormat);
  InsetRect(&r, -grow, -grow);
  return r;
}

bool RegionsMeet(RgnHandle a, RgnHandle b) {
  TRegionVar both;
  SectRgn(a, b, both);
  return !EmptyRgn(both);
}

// A copy of the current port's visible region, put back when this goes (however the block ends).
class TSavedVisRgn {
 public:
  TSavedVisRgn() : fPort(GetCurrentPort()), fSaved(NewRegionOrThrow()) { CopyRgn(fPort->visRgn, fSaved); }
  // Takes over a region that was saved earlier, such as the one SetupVisRgn returns, and disposes
  // of it later. Null means that nothing was changed, and then Restore does nothing.
  explicit TSavedVisRgn(RgnHandle saved) : fPort(GetCurrentPort()), fSaved(saved) {}
  ~TSavedVisRgn() { Restore(); }
  // Two copies would restore and dispose of the same region twice.
  TSavedVisRgn(const TSavedVisRgn&) = delete;
  TSavedVisRgn& operator=(const TSavedVisRgn&) = delete;
  void Restore() {
    if (fSaved == nullptr) return;
    // Copies the contents back instead of exchanging handles, so the port keeps its own region
    // handle. Clearing the field afterwards makes a second call harmless.
    CopyRgn(fSaved, fPort->visRgn);
    DisposeRgn(fSaved);
    fSaved = nullptr;
  }

 private:
  GrafPort* fPort;
  RgnHandle fSaved;
};

// The pen state, put back when this goes.
class TSavedPen {
 public:
  TSavedPen() { GetPenState(&fState); }
  ~TSavedPen() { SetPenState(&fState); }
  TSavedPen(const TSavedPen&) = delete;
  TSavedPen& operator=(const TSavedPen&) = delete;

 private:
  PenState fState;
};

// Strokes stay blocked while a view shows or hides; they are unblocked (and the queued ones thrown
// away) on every way out, so that a failing script or effect never leaves the pen dead.
class TStrokeBlock {
 public:
  TStrokeBlock() {
    if (gViewHooks.blockStrokes != nullptr) gViewHooks.blockStrokes();
  }
  ~TStrokeBlock() { Release(); }
  TStrokeBlock(const TStrokeBlock&) = delete;
  TStrokeBlock& operator=(const TStrokeBlock&) = delete;
  void Release() {
    // Show releases early and the destructor calls this again, so the hooks must run only once.
    if (fReleased) return;
    fReleased = true;
    if (gViewHooks.unblockStrokes != nullptr) gViewHooks.unblockStrokes();
    if (gViewHooks.flushStrokes != nullptr) gViewHooks.flushStrokes();
  }

 private:
  bool fReleased = false;
};

// What a visible sibling in front covers, for the front mask.
void AddFrontCover(TView* sibling, RgnHandle mask) {
  TClipper* clipper = sibling->HasVisRgn() ? sibling->Clipper() : nullptr;
  Rect outer;
  // A view with a clipper covers its full region, which need not be a rectangle. One without a
  // clipper is taken to cover its whole outer rectangle.
  if (clipper != nullptr) {
    UnionRgn(mask, clipper->fullRgn, mask);
  } else if (sibling->HasVisRgn() || Opaque(sibling)) {
    sibling->OuterBounds(&outer);
    TRectangularRegion area(outer);
    UnionRgn(mask, area, mask);
  } else {
    // A view without a fill hides nothing itself, but its visible opaque children do. Only direct
    // children are examined, not deeper ones.
    TListLoop loop(sibling->children);
    while (TView* child = static_cast<TView*>(loop.Next())) {
      if ((child->viewFlags & vVisible) == 0 || !Opaque(child)) continue;
      child->OuterBounds(&outer);
      TRectangularRegion area(outer);
      UnionRgn(mask, area, mask);
    }
  }
}

// The ROM's slip picture, drawn at its own size centred at the top of a code-13 frame; nothing
// without the ROM's objects.
void DrawSlipPicture(const Rect& outer) {
  RefVar picture(ROMObjectAt(kROMIndex_bindi));
  Rect bounds{};
  if (IsFrame(picture)) {
    RefVar boundsFrame(GetFrameSlotRef(picture, SymbolRef("bounds")));
    // Without readable bounds there is no size to draw at, so nothing is drawn.
    if (!IsFrame(boundsFrame) || !FromObject(boundsFrame, bounds)) return;
  } else if (IsBinary(picture) && Length(picture) >= 10) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(picture.Get()));
    // A binary picture starts with a 2-byte size, followed by top, left, bottom and right as
    // big-endian 16-bit numbers. That is why at least 10 bytes are required and why the words are
    // put together by hand.
    auto word = [&](long at) { return static_cast<int16_t>(bytes[at] << 8 | bytes[at + 1]); };
    bounds = Rect{word(2), word(4), word(6), word(8)};
  } else {
    return;
  }
  long width = bounds.right - bounds.left;
  long height = bounds.bottom - bounds.top;
  // For an outer frame from 100 to 200 and a picture 40 wide, left is 100 + 60 / 2 = 130.
  long left = outer.left + (outer.right - outer.left - width) / 2;
  long top = outer.top + 2;
  Rect destination{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + height),
                   static_cast<int16_t>(left + width)};
  DrawPicture(picture, destination, 0, kPatternCopyMode);
}

}  // namespace

// Showing and hiding.

namespace {

// A show or hide effect that was set up: played once, or disposed of when the operation ends without
// playing it (the view went away, or a script threw).
class TPendingEffect {
 public:
  explicit TPendingEffect(void* effect) : fEffect(effect) {}
  ~TPendingEffect() {
    if (fEffect != nullptr && gViewHooks.disposeEffect != nullptr) gViewHooks.disposeEffect(fEffect);
  }
  TPendingEffect(const TPendingEffect&) = delete;
  TPendingEffect& operator=(const TPendingEffect&) = delete;
  // False also when no hook can play the effect; the destructor then disposes of it if a dispose
  // hook is set.
  bool Pending() const { return fEffect != nullptr && gViewHooks.doEffect != nullptr; }
  void Play(const RefVar& sound) {
    void* effect = fEffect;
    // The field is cleared before the call, so the destructor does not dispose of an effect
    // already handed to the hook, even if the hook throws.
    fEffect = nullptr;
    gViewHooks.doEffect(effect, sound);
  }

 private:
  void* fEffect;
};

}  // namespace

// The order is fixed: come to the front, set up the effect, become visible, invalidate, play the
// effect, let strokes through again, and run the show script last. A view that is already visible
// does nothing, so its script does not run again.
void TView::Show() {
  if ((viewFlags & vVisible) != 0) return;
  TViewOperation operation(this);
  TStrokeBlock block;
  BringToFront();
  if (operation.Gone()) return;
  // Set up before the visible flag changes, so that the hook still meets the view in its hidden
  // state.
  TPendingEffect effect(gViewHooks.setupPlainEffect != nullptr ? gViewHooks.setupPlainEffect(this, true)
                                                               : nullptr);
  SetFlags(vVisible);
  // A view with its own visible region changes what other views can show, so the root view is
  // told. For other views it is enough to mark the area dirty.
  if (HasVisRgn())
    gRootView->ViewVisibleChanged(this, true);
  else
    Dirty(nullptr);
  if (effect.Pending()) {
    RefVar sound(GetProto(RefVar(SymbolRef("showSound"))));
    effect.Play(sound);
  }
  // Strokes are let through before the script, so the script does not run with the pen blocked.
  block.Release();
  if (operation.Gone()) return;
  RunCacheScript(kCacheViewShowScript, gNoRef, false);
}

void TView::Hide() {
  if ((viewFlags & vVisible) == 0) return;
  TViewOperation operation(this);
  TStrokeBlock block;
  if (gRootView != nullptr) {
    // Walks from the caret view up through its parents, to find out whether the caret is in this
    // view or in something inside it.
    for (TView* view = gRootView->caretView; view != nullptr; view = view->parent) {
      if (view == this) {
        if (gViewHooks.caretViewGone != nullptr) gViewHooks.caretViewGone(this);
        break;
      }
      if (IsRootView(view)) break;
    }
    if (gViewHooks.setPopup != nullptr) gViewHooks.setPopup(this, false);
  }
  TPendingEffect effect(gViewHooks.setupPlainEffect != nullptr ? gViewHooks.setupPlainEffect(this, false)
                                                               : nullptr);
  // The script runs while the view is still visible. It may close the view or hide it itself, and
  // in both cases the rest is skipped and the unplayed effect is left to its destructor.
  RunScript(RefVar(SymbolRef("viewHideScript")), gNoRef, false);
  if (operation.Gone() || (viewFlags & vVisible) == 0) return;
  if (HasVisRgn()) {
    ClearFlags(vVisible);
    gRootView->ViewVisibleChanged(this, true);
  } else {
    Rect outer;
    // The bounds are taken while the view is still visible. The area goes to the root view
    // directly, because Dirty ignores a view that is not visible.
    OuterBounds(&outer);
    ClearFlags(vVisible);
    if (gRootView != nullptr) gRootView->SmartInvalidate(outer);
  }
  if (effect.Pending()) {
    RefVar sound(GetProto(RefVar(SymbolRef("hideSound"))));
    effect.Play(sound);
  }
}

// Visible regions.

void TView::GetFrontMask(RgnHandle mask) const {
  SetEmptyRgn(mask);
  if (parent == nullptr || IsRootView(this)) return;
  // Children are listed from back to front, so walking backward meets the views in front first and
  // can stop at this one. The mask stays empty for the frontmost child, for the root view and for
  // a view without a parent.
  TBackwardViewListLoop loop(parent->children);
  while (TView* sibling = loop.Next()) {
    if (sibling == this) break;
    if ((sibling->viewFlags & vVisible) != 0) AddFrontCover(sibling, mask);
  }
}

// Narrows the current port's visible region to what can be seen of this view, and returns a copy
// of the region as it was. The caller owns that copy and must restore and dispose of it, which
// Draw leaves to TSavedVisRgn.
RgnHandle TView::SetupVisRgn() const {
  GrafPort* port = GetCurrentPort();
  RgnHandle saved = NewRegionOrThrow();
  CopyRgn(port->visRgn, saved);
  TRegionVar mask;
  for (const TView* view = this; !IsRootView(view) && view != nullptr; view = view->parent) {
    if (TClipper* clipper = view->Clipper()) {
      // The first clipper found on the way up ends the walk, its visible region standing for all
      // the levels above it.
      SectRgn(port->visRgn, clipper->visRgn, port->visRgn);
      break;
    }
    if ((view->viewFlags & vClipping) != 0) {
      TRectangularRegion bounds(view->viewBounds);
      SectRgn(port->visRgn, bounds, port->visRgn);
    }
    // Done at each level, so views in front of a parent are cut out as well as those in front of
    // the view itself. GetFrontMask empties the mask first, which lets one region serve the whole
    // walk.
    view->GetFrontMask(mask);
    DiffRgn(port->visRgn, mask, port->visRgn);
  }
  return saved;
}

// Cuts out of the current port's visible region what lies in front of this view and of its
// parents, up to but not including `top`. Nothing is saved here, so the caller must keep the old
// region if it needs it back.
void TView::NarrowVisByIntersectingObscuringSiblingsAndUncles(TView* top, const Rect* area) {
  if (this == top) return;
  // A null `top` means going up to the root view.
  TView* stop = top != nullptr ? top : gRootView;
  GrafPort* port = GetCurrentPort();
  for (TView* view = this; view != stop && view != nullptr && !IsRootView(view); view = view->parent) {
    TBackwardViewListLoop loop(view->parent->children);
    while (TView* sibling = loop.Next()) {
      if (sibling == view) break;
      Rect outer;
      sibling->OuterBounds(&outer);
      // Siblings that do not touch the area of interest cannot change the result there, so their
      // region work is skipped.
      if (area != nullptr && !Overlaps(&outer, area)) continue;
      bool topLevel = sibling->HasVisRgn();
      if (!Opaque(sibling) && !topLevel) continue;
      TClipper* clipper = topLevel ? sibling->Clipper() : nullptr;
      if (clipper != nullptr) {
        DiffRgn(port->visRgn, clipper->fullRgn, port->visRgn);
      } else {
        TRectangularRegion covered(outer);
        DiffRgn(port->visRgn, covered, port->visRgn);
      }
    }
  }
}

// Drawing.

void TView::Draw(const Rect& area, bool force) {
  TRectangularRegion region(area);
  Draw(region, force);
}

void TView::Draw(RgnHandle area, bool force) {
  // Forcing skips only the visible and closing tests; the view must still meet the area to be
  // drawn.
  if (!force && ((viewFlags & vVisible) == 0 || IsClosing())) return;
  TViewOperation operation(this);
  Rect rect = (*area)->rgnBBox;
  Rect outer;
  OuterBounds(&outer);
  bool topLevel = HasVisRgn() && !gSkipVisRegions;
  TClipper* clipper = topLevel ? Clipper() : nullptr;
  bool draw = Overlaps(&outer, &rect);
  // The rectangle test comes first because it is cheap. A view with a clipper is then tested by
  // its visible region, so a fully covered one is not drawn.
  if (draw) draw = clipper != nullptr ? RegionsMeet(clipper->visRgn, area) : RectInRgn(&outer, area);
  if (draw) {
    GrafPort* port = GetCurrentPort();
    // Only views with their own visible region narrow the port here. Their children draw inside
    // the region already narrowed, and the old one returns when this block ends.
    TSavedVisRgn saved(topLevel ? SetupVisRgn() : nullptr);
    if (!topLevel || !EmptyRgn(port->visRgn)) {
      PreDraw(rect);
      if (!operation.Gone()) {
        {
          // Clipping applies to the content, the script and the children only. It must end before
          // PostDraw, because the frame and shadow lie outside the view's bounds and would be cut
          // off.
          std::optional<TSavedVisRgn> clipped;
          if ((viewFlags & vClipping) != 0) {
            clipped.emplace();
            TRectangularRegion bounds(viewBounds);
            SectRgn(port->visRgn, bounds, port->visRgn);
          }
          RealDraw(rect);
          // An exception in the draw script is swallowed here, so the children and the frame are
          // still drawn.
          if (!operation.Gone() && CacheBit(kCacheViewDrawScript))
            SwallowViewExceptions([&] { RunCacheScript(kCacheViewDrawScript, gNoRef, false); });
          if (!operation.Gone()) DrawChildren(area, nullptr);
        }
        if (!operation.Gone()) PostDraw(rect);
      }
    }
  }
  // The outline goes on top of the finished drawing, and is drawn even when the view did not meet
  // the area.
  if (gOutlineViews && !operation.Gone()) {
    TSavedPen pen;
    PenNormal();
    SetFgPattern(GetStdPattern(kLightGrayPattern));
    FrameRect(&viewBounds);
  }
}

void TView::DrawChildren(const Rect& area, TView* after) {
  TRectangularRegion region(area);
  DrawChildren(region, after);
}

void TView::DrawChildren(RgnHandle area, TView* after) {
  if (!HasChildren()) return;
  // The list as it is now: a draw script may close views, so each is checked before it draws.
  std::vector<TView*> list;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    list.push_back(child);
  // One guard surrounds the whole loop: a child that throws ends the drawing of the children after
  // it, but the caller goes on to its own PostDraw.
  SwallowViewExceptions([&] {
    bool skipping = after != nullptr;
    for (TView* child : list) {
      if (skipping) {
        // With `after` given, only the children in front of it are drawn, not `after` itself. If
        // it is not in the list, none are.
        if (child == after) skipping = false;
        continue;
      }
      // The live test must come first, as the list may hold the address of a view that a script
      // has closed.
      if (!IsLiveView(child) || child->parent != this) continue;
      child->Draw(area, false);
    }
  });
}

void TView::PreDraw(Rect& area) {
  long fill = FillCode(viewFormat);
  long line = LineCode(viewFormat);
  if (fill == 0 && line == 0) return;
  long corner = CornerSize(viewFormat);
  // 1. The fill, with the pen put back afterwards: the fill pattern must not become the pattern that
  // this view's content and its children draw with.
  if (fill != 0) {
    TSavedPen pen;
    if (SetPattern(fill)) {
      bool made = false;
      if (fill != kPatternCodeCustom || SetCustomPattern(RefVar(SymbolRef("viewFillPattern")), &made)) {
        Rect r = OuterFrameRect(this);
        PaintRoundRect(&r, corner, corner);
      }
      // `made` tells that a pattern was created for this call; a standard pattern must not be
      // disposed of.
      if (made) DisposeFgPattern();
    }
  }
  // 2. The lines, which scroll with the contents.
  if (line == 0 || !SetPattern(line)) return;
  long spacing = IntegerOr(GetProto(RefVar(SymbolRef("viewLineSpacing"))), 0);
  // A spacing below 1 would keep the loops below from ever advancing.
  if (spacing < 1) return;
  bool made = false;
  if (line == kPatternCodeCustom) SetCustomPattern(RefVar(SymbolRef("viewlinepattern")), &made);
  long first = viewBounds.top + spacing;
  Point origin;
  GetChildOrigin(&origin);
  // Moves the first line with the scrolled contents while keeping it near the top. With top 100,
  // spacing 20 and an origin of 50, first is 120 + 40 - 50 = 110.
  if (origin.v != 0) first += (origin.v / spacing) * spacing - origin.v;
  Rect clip;
  SectRect(&area, &viewBounds, &clip);
  PenSize(1, 1);
  PenMode(kPatternCopyMode | 1);
  auto horizontal = [&](long y) {
    // Lines outside the part being redrawn are skipped, but the stepping still starts from the
    // view's top, so partial redraws line up with earlier ones.
    if (y < clip.top || y >= clip.bottom) return;
    MoveTo(viewBounds.left, y);
    // The pen paints to the right of its position, so ending at right - 1 keeps the last pixel
    // inside the view.
    LineTo(viewBounds.right - 1, y);
  };
  RefVar grid(GetProto(RefVar(SymbolRef("viewgrid"))));
  if (!EQRef(grid.Get(), SymbolRef("squaregrid"))) {
    // 3. A line below each position.
    for (long y = first; y - 1 < clip.bottom; y += spacing)
      horizontal(y - 1);
  } else {
    // 4. Square grid: every other position across, then every other spacing down.
    for (long y = first + spacing; y + 1 < clip.bottom; y += 2 * spacing)
      horizontal(y + 1);
    // Starts from the left edge without any scroll offset: with left 0 and spacing 10, the lines
    // are at 10, 30 and 50.
    for (long x = viewBounds.left + spacing; x < clip.right; x += 2 * spacing) {
      if (x < clip.left) continue;
      MoveTo(x, viewBounds.top);
      LineTo(x, viewBounds.bottom - 1);
    }
  }
  if (made) DisposeFgPattern();
  PenNormal();
}

void TView::PostDraw(Rect& area) {
  // 1. A selected view's hilite.
  if ((viewFlags & vSelected) != 0 && gViewHooks.hilite != nullptr) gViewHooks.hilite(this, true);
  // 2. The frame, a slip's ring and picture, and the shadow.
  long frame = FrameCode(viewFormat);
  long shadow = ShadowWidth(viewFormat);
  if (frame != 0 || shadow != 0) {
    TSavedPen pen;
    Rect outer = OuterFrameRect(this);
    long corner = CornerSize(viewFormat);
    if (frame != 0 && SetPattern(frame)) {
      bool made = false;
      if (frame != kPatternCodeCustom || SetCustomPattern(RefVar(SymbolRef("viewFramePattern")), &made)) {
        long width = FrameWidth(viewFormat);
        PenSize(width, width);
        // The pen draws inside the rectangle it is given. As the outer rectangle was grown by the
        // frame's width, the frame stays clear of the view's bounds.
        FrameRoundRect(&outer, corner, corner);
      }
      if (made) DisposeFgPattern();
      if (frame == kPatternCodeSlip || frame == kPatternCodeSlipPlain) {
        SetFgPattern(GetStdPattern(kBlackPattern));
        // The slip that holds the caret gets a ring of 4, the others one of 2. It is drawn in
        // black over the frame, along the same outer edge.
        long ring = gRootView != nullptr && gRootView->caretSlip == this ? 4 : 2;
        PenSize(ring, ring);
        FrameRoundRect(&outer, corner, corner);
        if (frame == kPatternCodeSlip) DrawSlipPicture(outer);
      }
    }
    if (shadow != 0) {
      PenNormal();
      PenSize(shadow, shadow);
      // The shadow lies along the right and bottom edges just outside the frame and starts a
      // little way in. With outer top 10, corner 4 and shadow 2, the right side begins at 16.
      MoveTo(outer.right, outer.top + corner + shadow);
      LineTo(outer.right, outer.bottom);
      MoveTo(outer.left + corner + shadow, outer.bottom);
      LineTo(outer.right, outer.bottom);
    }
  }
  // 3. The default button's rings.
  if (gRootView != nullptr && gRootView->defaultButton == this) {
    Rect button = viewBounds;
    RefVar given(GetProto(RefVar(SymbolRef("_defaultButtonBounds"))));
    // The bounds given in the slot are relative to the view, so they are moved to the view's
    // position. Without them, the view's own bounds are used.
    if (IsFrame(given) && FromObject(given, button)) OffsetRect(&button, viewBounds.left, viewBounds.top);
    InsetRect(&button, 2, 0);
    TSavedPen pen;
    PenNormal();
    auto line = [](long left, long right, long y) {
      MoveTo(left, y);
      LineTo(right, y);
    };
    // Two lines above and two below, the outer ones shorter by one pixel at each end to look
    // rounded. A button from 20 to 40 gets lines at 18, 17, 41 and 42.
    line(button.left, button.right - 1, button.top - 2);
    line(button.left + 1, button.right - 2, button.top - 3);
    line(button.left, button.right - 1, button.bottom + 1);
    line(button.left + 1, button.right - 2, button.bottom + 2);
  }
}

void TView::Update(RgnHandle area, TView* owner) {
  GrafPort* port = GetCurrentPort();
  // Kept outside the guarded block, so the port's region returns whether the drawing finishes or
  // throws.
  TSavedVisRgn saved;
  SwallowViewExceptions([&] {
    SectRgn(port->visRgn, area, port->visRgn);
    TView* drawer = owner != nullptr ? owner : this;
    // An opaque drawer paints its own background, so erasing first would only cause flicker.
    if (!Opaque(drawer)) EraseRgn(area);
    if (owner != nullptr && owner != this && IsLiveView(owner)) {
      TView* ownerParent = owner->parent;
      ownerParent->DrawChildren(area, owner);
      Rect box = (*area)->rgnBBox;
      ownerParent->PostDraw(box);
    }
    Draw(area, false);
  });
}

bool TView::Printing() {
  GrafPort* port = GetCurrentPort();
  // Any device bit in the port's pixel map flags counts as printing; without a port the answer is
  // false.
  return port != nullptr && (port->portBits.pixMapFlags & kPixMapDeviceMask) != 0;
}

// Dirtying.

void TView::Dirty(const Rect* area) {
  // A view with a hidden parent has nothing on the screen to redraw, so it leaves no dirty area.
  if (gRootView == nullptr || fDeleted || !VisibleDeep()) return;
  Rect r;
  OuterBounds(&r);
  // Null stands for the whole view including its frame. A given area is cut down to the view, and
  // nothing is marked when they do not meet.
  if (area != nullptr && !SectRect(&r, area, &r)) return;
  if (EmptyRect(&r)) return;
  TView* owner = nullptr;
  TView* top = this;
  while (!top->HasVisRgn() && !IsRootView(top)) {
    // The nearest opaque view, starting with this one, becomes the owner, since its fill covers
    // whatever lies behind it.
    if (owner == nullptr && Opaque(top)) owner = top;
    TView* up = top->parent;
    if (IsRootView(up)) break;
    // Each clipping parent shrinks the rectangle in turn. Once nothing is left the change cannot
    // be seen, and no redraw is asked for.
    if ((up->viewFlags & vClipping) != 0 && !SectRect(&r, &up->viewBounds, &r)) return;
    top = up;
  }
  TRegionVar region;
  RectRgn(region, &r);
  // Parts covered by other top-level views are taken out, so they do not cause a redraw.
  if (TClipper* clipper = top->Clipper()) SectRgn(region, clipper->visRgn, region);
  if (EmptyRgn(region)) return;
  gRootView->Invalidate(region, owner != nullptr ? owner : top);
}

// ----- Drawing for dragging -----

void TView::DrawDragData(const Rect& r) {
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, RefVar(ToObject(r)));
  // A NIL answer means that the script did not draw the data, so the hilited data is drawn in the
  // standard way.
  if (ISNIL(RunScript(RefVar(SymbolRef("viewDrawDragDataScript")), args, false))) DrawHilitedData();
}

bool TView::DrawDragBackground(const Rect& r, bool flag) {
  // The background is erased before the script runs, so the script draws on a blank area. The
  // return value tells whether the script answered non-NIL.
  EraseRect(&r);
  RefVar args(MakeArray(2));
  SetArraySlotRef(args, 0, RefVar(ToObject(r)));
  SetArraySlotRef(args, 1, RefVar(flag ? TRUEREF : NILREF));
  return NOTNIL(RunScript(RefVar(SymbolRef("viewDrawDragBackgroundScript")), args, false));
}
