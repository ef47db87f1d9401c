// The root view: its construction, the three dirty areas and their merging, the update that redraws
// them in one drawing batch, the visible regions of the top-level views, the application responder,
// and the start of the view system and its shut-down.
#include "views/core/RootView.h"

#include "views/core/Hiliting.h"

#include <cstdio>
#include <cstdlib>

#include "base/LatencyTrace.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "kernel/NameServer.h"
#include "kernel/RealClock.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "views/classes/ClassMakers.h"
#include "views/classes/KeyEvents.h"
#include "views/core/Hiliting.h"
#include "views/core/ViewInternal.h"

// Views report changed areas through Invalidate, which files each under an owning view in a small
// fixed table, and Update later hands every owned entry to TView::Update with that owner as the
// place to start. When the table is full, entries are merged under a nearer common parent if one
// exists and under the root otherwise, so precision is lost but no dirt is. Caret, default button,
// caret slip and ink pass through the same Update, with hooks in gViewHooks supplying their state.
// InitViewSystem must run before gRootView is used, and ShutDownViewSystem undoes it so that a
// later start begins afresh.
TRootView* gRootView = nullptr;
// Each hook is tested for null before it is called here, so a hook that is not installed just
// drops its step; a null caretValid counts the caret as valid.
TViewHooks gViewHooks{};
bool gSkipVisRegions = false;
bool gOutlineViews = false;
// A non-zero value makes Update draw without its enclosing batch.
long gSlowMotion = 0;
bool gKeyboardConnected = false;
bool gVeltIsAliveAndWell = false;
void (*gDrawSplashScreenProc)(TRootView* root, Rect& area) = nullptr;

namespace {

constexpr long kRootViewFlags = 5;  // vVisible | vApplication
constexpr long kRootViewFormat = 1;

Ref BuildRootTemplate(const Rect& bounds) {
  RefVar rootTemplate(AllocateFrame());
  auto set = [&](const char* name, const RefVar& value) {
    SetFrameSlot(rootTemplate, RefVar(Intern(name)), value);
  };
  set("viewClass", RefVar(MAKEINT(kViewClassRoot)));
  set("viewFlags", RefVar(MAKEINT(kRootViewFlags)));
  set("viewFormat", RefVar(MAKEINT(kRootViewFormat)));
  set("viewBounds", RefVar(ToObject(bounds)));
  // The setup script is the ROM's own function; without the ROM's objects the root view keeps the
  // bounds it is made with.
  RefVar setupForm(ROMObjectAt(kROMIndex_rootviewsetupformscript));
  if (!ISNIL(setupForm.Get())) set("viewSetupFormScript", setupForm);
  if (gViewHooks.makeViewMethods != nullptr) set("_proto", RefVar(gViewHooks.makeViewMethods()));
  return rootTemplate.Get();
}

// Without a current port the result is an empty rectangle, so ScreenWidth and ScreenHeight then
// give 0.
Rect CurrentPortRect() {
  GrafPort* port = GetCurrentPort();
  if (port != nullptr) return port->portRect;
  return Rect{0, 0, 0, 0};
}

// The caret's saved bits: a pixel map of 11 by 12 pixels at the screen's depth, its pixels after it.
PixelMap* MakeCaretBits() {
  long depth = PixelMapDepth(&gfxGlobals.screenBits);
  if (depth < 1) depth = 1;
  // Rows are rounded up to whole 32-bit words: a row of 44 bits gives (44 + 31) / 32 = 2 words, so
  // 8 bytes.
  long rowBytes = ((kCaretBitsWidth * depth + 31) / 32) * 4;
  auto* map = reinterpret_cast<PixelMap*>(
      NewPtrClear(static_cast<Size>(sizeof(PixelMap) + rowBytes * kCaretBitsHeight)));
  if (map == nullptr) OutOfMemory();
  // Header and pixels share one block, so baseAddr points just past the header and a single
  // DisposPtr in the destructor frees both.
  map->baseAddr = reinterpret_cast<char*>(map) + sizeof(PixelMap);
  map->rowBytes = static_cast<int16_t>(rowBytes);
  map->bounds = Rect{0, 0, static_cast<int16_t>(kCaretBitsHeight), static_cast<int16_t>(kCaretBitsWidth)};
  map->pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
  map->deviceRes = Point{kDefaultDeviceRes, kDefaultDeviceRes};
  return map;
}

// The update trace: VELTOR_TRACE_UPDATE present, with any value, read once.
bool UpdateTraceOn() {
  static const bool on = std::getenv("VELTOR_TRACE_UPDATE") != nullptr;
  return on;
}

}  // namespace

// The root view.

TRootView::TRootView() = default;

TRootView::~TRootView() {
  delete idlers;
  // dirtyAreas is still null if Constructor did not get as far as allocating it.
  if (dirtyAreas != nullptr) {
    for (long k = 0; k < kDirtyAreaCount; ++k)
      DisposeRgn(dirtyAreas[k].region);
    DisposPtr(reinterpret_cast<Ptr>(dirtyAreas));
  }
  DisposPtr(reinterpret_cast<Ptr>(caretBits));
}

void TRootView::Constructor(const RefVar& rootTemplate) {
  // 1. The dirty areas, allocated once and kept, and the screen's dirty rectangle.
  selectionHiliteView = nullptr;
  dirtyAreas = reinterpret_cast<DirtyArea*>(NewPtrClear(kDirtyAreaCount * sizeof(DirtyArea)));
  if (dirtyAreas == nullptr) OutOfMemory();
  for (long k = 0; k < kDirtyAreaCount; ++k) {
    dirtyAreas[k].region = NewRgn();
    if (dirtyAreas[k].region == nullptr) OutOfMemory();
  }
  SetEmptyRect(&screenDirtyRect);
  // 2-3. The idlers and the caret's saved bits.
  idlers = new CDynamicArray(kIdlerRecordSize, 4);
  caretBits = MakeCaretBits();
  caretShown = 0;
  caretPoint = Point{kUnsetRectTop, 0};
  // 5. The selection stack and the keyboards.
  selectionStack = MakeArray(0);
  keyboards = MakeArray(0);
  // 6. A keyboard attached at start.
  uint8_t attached[4] = {0, 0, 0, 0};
  TUGestalt gestalt;
  // The answer counts only if the call returns 0, and only its first byte is looked at. The flag
  // is set here but never cleared.
  if (gestalt.Gestalt(kGestaltKeyboardAttached, attached, sizeof attached) == 0 && attached[0] != 0)
    gKeyboardConnected = true;
  // 7-8. The context frame, the view, the correction information, and everything dirty.
  RefVar contextFrame(Clone(RefVar(Rrootcontext)));
  SetFrameSlot(contextFrame, RefVar(SymbolRef("_proto")), rootTemplate);
  TView::Constructor(contextFrame, this);
  if (gViewHooks.initCorrection != nullptr) gViewHooks.initCorrection();
  InstallRootServiceHooks();
  InstallFindingViewHooks();
  InstallHilitingHooks();
  InstallKeyEventHooks();
  // The whole root starts out dirty, so the first Update draws everything. This needs the table
  // allocated above, since Invalidate drops what arrives before it exists.
  Dirty(nullptr);
}

// A null area stands for the whole of viewBounds. With no owner given, Invalidate collapses the
// table into one entry owned by the root.
void TRootView::Dirty(const Rect* area) {
  TRectangularRegion region(area != nullptr ? *area : viewBounds);
  Invalidate(region, nullptr);
}

// Folds area and every owned entry into entry 0 under the root. The other entries are left without
// owner and with an empty region; a free entry must have an empty region, because Invalidate
// unites new dirt with whatever the region holds.
void TRootView::CollapseIntoFirst(RgnHandle area) {
  DirtyArea& first = dirtyAreas[0];
  first.owner = this;
  UnionRgn(first.region, area, first.region);
  for (long k = 1; k < kDirtyAreaCount; ++k) {
    DirtyArea& entry = dirtyAreas[k];
    if (entry.owner == nullptr) continue;
    UnionRgn(first.region, entry.region, first.region);
    entry.owner = nullptr;
    SetEmptyRgn(entry.region);
  }
}

void TRootView::Invalidate(RgnHandle area, TView* owner) {
  if (dirtyAreas == nullptr) return;
  // 1. On the root's behalf everything becomes one area.
  if (owner == nullptr || owner == this) {
    CollapseIntoFirst(area);
    return;
  }
  // 2. The first free entry, one owned by the root, or one whose owner holds or is held by owner.
  TView* common[kDirtyAreaCount];
  for (long k = 0; k < kDirtyAreaCount; ++k) {
    DirtyArea& entry = dirtyAreas[k];
    if (entry.owner == nullptr) {
      entry.owner = owner;
      UnionRgn(entry.region, area, entry.region);
      return;
    }
    if (entry.owner == this) {
      UnionRgn(entry.region, area, entry.region);
      return;
    }
    // Views that share no ancestor (one of them left the tree) count as sharing the root.
    TView* c = GetCommonParent(entry.owner, owner);
    if (c == nullptr) c = this;
    common[k] = c;
    if (c == entry.owner || c == owner) {
      entry.owner = c;
      UnionRgn(entry.region, area, entry.region);
      return;
    }
  }
  // 3. All three are taken by views unrelated to owner: the first whose common parent is not the root.
  long k;
  // Reaching this point means the loop filled all of common. Example: the entries belong to a1, b1
  // and a2, where a1 and a2 are children of A, and a3, another child of A, arrives. common is then
  // A, root, A, so entry 0 is chosen, A becomes its owner, and a2's entry is folded in below,
  // leaving A, b1 and a free entry.
  if (common[0] != this) {
    k = 0;
  } else if (common[1] != this) {
    k = 1;
  } else {
    // With entry 2 chosen there are no later entries to fold in. If all three meet owner only at
    // the root, the whole table collapses.
    if (common[2] == this) {
      CollapseIntoFirst(area);
    } else {
      dirtyAreas[2].owner = common[2];
      UnionRgn(dirtyAreas[2].region, area, dirtyAreas[2].region);
    }
    return;
  }
  // 4. It takes the common parent and the region, then every later entry with that common parent.
  DirtyArea& target = dirtyAreas[k];
  target.owner = common[k];
  UnionRgn(target.region, area, target.region);
  long j = k + 1;
  // j stays put after a merge, because the shift brings the next entry, with its common parent,
  // into the same place. The free entry put at the end stops the loop before a stale value of
  // common is read.
  while (j < kDirtyAreaCount && dirtyAreas[j].owner != nullptr) {
    if (common[j] != common[k]) {
      ++j;
      continue;
    }
    UnionRgn(target.region, dirtyAreas[j].region, target.region);
    // The shift copies region handles, so the merged entry's handle is kept and put back at the
    // end. Otherwise two entries would share one region and this one would be lost.
    RgnHandle freed = dirtyAreas[j].region;
    for (long m = j; m + 1 < kDirtyAreaCount; ++m) {
      dirtyAreas[m] = dirtyAreas[m + 1];
      common[m] = common[m + 1];
    }
    dirtyAreas[kDirtyAreaCount - 1] = DirtyArea{nullptr, freed};
    SetEmptyRgn(freed);
  }
}

void TRootView::InvalidateRect(const Rect& area, TView* owner) {
  // An empty area must not claim an entry: an owner alone is enough to make HasOwnedArea report
  // work.
  if (EmptyRect(&area)) return;
  TRectangularRegion region(area);
  Invalidate(region, owner);
}

// Climbs from a, and at each step searches the whole parent chain of b, so the first match is the
// nearest common one. A view counts as its own ancestor: if a holds b, the result is a. The climb
// ends at a view whose parent is null or itself, and null is returned when the chains never meet.
TView* TRootView::GetCommonParent(TView* a, TView* b) {
  if (a == nullptr || b == nullptr) return nullptr;
  for (TView* x = a;; x = x->parent) {
    for (TView* y = b;; y = y->parent) {
      if (y == x) return x;
      if (y->parent == nullptr || y->parent == y) break;
    }
    if (x->parent == nullptr || x->parent == x) return nullptr;
  }
}

// Takes area out of every entry but leaves the owners, even where a region becomes empty. Such an
// entry still counts as work, and the next Update releases it.
void TRootView::Validate(RgnHandle area) {
  if (dirtyAreas == nullptr) return;
  for (long k = 0; k < kDirtyAreaCount; ++k)
    DiffRgn(dirtyAreas[k].region, area, dirtyAreas[k].region);
}

// Finds the deepest view that encloses area and dirties that one, so less is redrawn than if the
// root were dirtied. At each level the front-most visible child that overlaps area decides: if it
// encloses area the search goes on inside it, otherwise it stops at the current view. A child
// spanning 0 to 100 is thus passed over for an area from 90 to 110, and its parent is dirtied.
void TRootView::SmartInvalidate(const Rect& area) {
  TView* current = this;
  bool deeper = true;
  while (deeper) {
    deeper = false;
    TBackwardViewListLoop loop(current->children);
    while (TView* child = loop.Next()) {
      if ((child->viewFlags & vVisible) == 0) continue;
      Rect outer;
      child->OuterBounds(&outer);
      if (!Overlaps(&outer, &area)) continue;
      if (Encloses(&child->viewBounds, &area)) {
        current = child;
        deeper = true;
      }
      break;
    }
  }
  Rect portRect = CurrentPortRect();
  Rect cut;
  SectRect(&area, &portRect, &cut);
  current->Dirty(&cut);
}

void TRootView::SmartScreenDirty(const Rect& area) {
  // A rectangle still carrying the unset marker is replaced by area as it is; a non-empty area is
  // then united with itself, which changes nothing.
  if (screenDirtyRect.top == kUnsetRectTop) screenDirtyRect = area;
  if (EmptyRect(&area)) return;
  if (EmptyRect(&screenDirtyRect))
    screenDirtyRect = area;
  else
    UnionRect(&screenDirtyRect, &area, &screenDirtyRect);
}

bool TRootView::HasOwnedArea() const {
  if (dirtyAreas == nullptr) return false;
  // The test is on owners and not on regions, so dirt left outside the visible region keeps asking
  // for an update.
  for (long k = 0; k < kDirtyAreaCount; ++k)
    if (dirtyAreas[k].owner != nullptr) return true;
  return false;
}

// Whether an update has anything to do; gives the default button and caret slip found for the key
// view.
bool TRootView::SomethingToUpdate(TView** button, TView** slip) {
  *button = nullptr;
  *slip = nullptr;
  if (gViewHooks.findDefaultButtonAndCaretSlip != nullptr)
    gViewHooks.findDefaultButtonAndCaretSlip(button, slip);
  Point point;
  // The caret's position is dropped here; Update asks the hook again to get it.
  bool caretValid = gViewHooks.caretValid == nullptr || gViewHooks.caretValid(&point);
  return !EmptyRect(&screenDirtyRect) || !caretValid || *button != defaultButton || *slip != caretSlip ||
         HasOwnedArea();
}

bool TRootView::NeedsUpdate() {
  TView* button;
  TView* slip;
  return SomethingToUpdate(&button, &slip);
}

void TRootView::Update(Rect* area) {
  // 1-2.
  if (area != nullptr) {
    TRectangularRegion region(*area);
    Invalidate(region, nullptr);
  }
  TView* button;
  TView* slip;
  if (!SomethingToUpdate(&button, &slip)) return;
  // 3-4. The caret, the default button and the caret slip.
  Point point{kUnsetRectTop, 0};
  bool caretValid = gViewHooks.caretValid == nullptr || gViewHooks.caretValid(&point);
  // Both the old and the new button are dirtied, since both change their look. This comes before
  // the table is walked, so they are redrawn in this same update.
  if (button != defaultButton) {
    if (defaultButton != nullptr) defaultButton->Dirty(nullptr);
    defaultButton = button;
    if (button != nullptr) button->Dirty(nullptr);
  }
  if (slip != caretSlip) {
    if (caretSlip != nullptr) caretSlip->Dirty(nullptr);
    caretSlip = slip;
    if (slip != nullptr) slip->Dirty(nullptr);
  }
  // 5. One drawing batch, closed however the update ends.
  struct TBatch {
    bool open;
    // The choice is stored in open, so the closing call matches the opening one even if
    // gSlowMotion changes while views draw.
    explicit TBatch(bool o) : open(o) {
      if (open) StartDrawing(nullptr, nullptr);
    }
    ~TBatch() {
      if (open) StopDrawing(nullptr, nullptr);
    }
  } batch(gSlowMotion == 0);
  // 6-7.
  bool redrawCaret = !caretValid;
  // A caret that is still valid has to be redrawn too if it is on screen and a dirty area meets
  // it.
  if (caretValid && caretShown != 0) {
    for (long k = 0; k < kDirtyAreaCount && !redrawCaret; ++k)
      if (dirtyAreas[k].owner != nullptr && gViewHooks.caretMeets != nullptr &&
          gViewHooks.caretMeets(dirtyAreas[k].region))
        redrawCaret = true;
  }
  // The saved bits go back before the views are drawn; done afterwards, they would put old pixels
  // over the new drawing.
  if (caretShown != 0 && redrawCaret && gViewHooks.restoreCaretBits != nullptr) gViewHooks.restoreCaretBits();
  // 8. Ink drawn straight to the screen.
  if (!EmptyRect(&screenDirtyRect)) {
    // The pair encloses no drawing and just names the rectangle to the drawing calls. The field is
    // emptied afterwards so that the next update does not count it again.
    Rect screen = screenDirtyRect;
    StartDrawing(nullptr, &screen);
    StopDrawing(nullptr, &screen);
    SetEmptyRect(&screenDirtyRect);
  }
  // 9. The dirty areas, each keeping what lies outside the visible region.
  GrafPort* port = GetCurrentPort();
  for (long k = 0; k < kDirtyAreaCount; ++k) {
    DirtyArea& entry = dirtyAreas[k];
    if (entry.owner == nullptr) continue;
    TView* owner = entry.owner;
    TRegion taken(entry.region);
    TRegionVar old(taken);
    // The entry gets a fresh region before any drawing, so dirt reported while views draw does not
    // mix with the region being drawn. What lands in an entry the loop has already passed waits
    // for the next update.
    entry.region = NewCachedRgn();
    DiffRgn(old, port->visRgn, entry.region);
    // The owner is dropped only when nothing is left outside the visible region. If the area spans
    // 0 to 100 across and 0 to 80 is visible, the entry keeps 80 to 100 and its owner.
    if (EmptyRgn(entry.region)) entry.owner = nullptr;
    if (UpdateTraceOn()) {
      const Rect& box = (*static_cast<RgnHandle>(old))->rgnBBox;
      std::fprintf(stderr, "[update] %d,%d,%d,%d at %lu\n", box.left, box.top, box.right, box.bottom,
                   Ticks());
    }
    // The owner was saved in a local because the entry may have been released just above.
    TView::Update(old, owner);
  }
  // 10.
  if (redrawCaret && gViewHooks.drawCaret != nullptr) gViewHooks.drawCaret(point);
  LatencyTraceShown(Ticks());
}

void TRootView::RealDraw(Rect& area) {
  if (gVeltIsAliveAndWell) return;
  if (gDrawSplashScreenProc != nullptr) {
    gDrawSplashScreenProc(this, area);
    return;
  }
  Rect portRect = CurrentPortRect();
  // The port's size is moved to the origin, and the whole of it is painted whatever area was asked
  // for.
  Rect screen{0, 0, static_cast<int16_t>(portRect.bottom - portRect.top),
              static_cast<int16_t>(portRect.right - portRect.left)};
  PaintRect(&screen);
}

void TRootView::PostDraw(Rect& area) {
  if (gViewHooks.updateInk != nullptr) gViewHooks.updateInk(area);
}

// Walks the top-level views from front to back, gathering in cover what hides those further back.
// Views in front of child are not recalculated, since a change behind them does not affect them,
// but they still add to cover. A null child recalculates every visible view that has a clipper.
void TRootView::ViewVisibleChanged(TView* child, bool invalidate) {
  // What lies in front so far, starting with everything outside the root.
  TRegionVar cover;
  SetRectRgn(cover, kWideOpenLeft, kWideOpenTop, kWideOpenRight, kWideOpenBottom);
  Rect outer;
  OuterBounds(&outer);
  TRectangularRegion rootArea(outer);
  // Counting everything outside the root as covered clips each view's visible region to the root.
  DiffRgn(cover, rootArea, cover);
  bool reached = child == nullptr;
  TBackwardViewListLoop loop(children);
  while (TView* view = loop.Next()) {
    if (view == child) {
      reached = true;
      TClipper* clipper = view->Clipper();
      if (invalidate && clipper != nullptr) {
        TRegionVar uncovered;
        DiffRgn(clipper->fullRgn, cover, uncovered);
        // The bounding box of the uncovered part is dirtied, not its exact shape: an L-shaped
        // remainder dirties its full rectangle.
        TRectangularRegion box((*static_cast<RgnHandle>(uncovered))->rgnBBox);
        // This runs before the visibility test below, so a child just hidden is handled too. Its
        // area goes to the root, because the views behind it must be drawn there.
        Invalidate(box, (view->viewFlags & vVisible) != 0 ? view : this);
      }
    }
    if ((view->viewFlags & vVisible) == 0) continue;
    TClipper* clipper = view->Clipper();
    if (clipper == nullptr) continue;
    // The view's own region joins cover only after this call, or it would hide itself.
    if (reached) clipper->RecalcVisible(cover);
    UnionRgn(cover, clipper->fullRgn, cover);
  }
}

long TRootView::ScreenWidth() const {
  Rect r = CurrentPortRect();
  return r.right - r.left;
}

long TRootView::ScreenHeight() const {
  Rect r = CurrentPortRect();
  return r.bottom - r.top;
}

// The leading :: reaches the free function; without it the method would call itself.
void TRootView::SetModalView(TView* view) {
  ::SetModalView(view);
}

// Start and shut-down.

Ref MakeRootTemplate() {
  if (NOTNIL(Rviewroot)) return Rviewroot;
  return BuildRootTemplate(CurrentPortRect());
}

// Passing nil makes the other overload build a template from the current port.
void InitViewSystem() {
  InitViewSystem(gNoRef);
}

void InitViewSystem(const RefVar& givenTemplate) {
  InitViewPrototypes();
  RegisterViewClassMakers();
  if (gSlotCacheTable == nullptr) gSlotCacheTable = new RefStruct(Rslotcachetable);
  // A repeated call stops here and keeps the existing root view.
  if (gRootView != nullptr) return;
  Rect portRect = CurrentPortRect();
  RefVar vars(gVarFrame);
  RefVar displayParamsTag(SymbolRef("displayParams"));
  // An existing displayParams is left as it is; only a missing one is filled from the port.
  if (IsFrame(vars) && ISNIL(GetFrameSlotRef(vars, displayParamsTag))) {
    RefVar params(AllocateFrame());
    auto set = [&](const char* name, const RefVar& value) {
      SetFrameSlot(params, RefVar(Intern(name)), value);
    };
    set("rootBounds", RefVar(ToObject(portRect)));
    set("appAreaGlobalLeft", RefVar(MAKEINT(portRect.left)));
    set("appAreaGlobalTop", RefVar(MAKEINT(portRect.top)));
    set("appAreaWidth", RefVar(MAKEINT(portRect.right - portRect.left)));
    set("appAreaHeight", RefVar(MAKEINT(portRect.bottom - portRect.top)));
    SetFrameSlot(vars, displayParamsTag, params);
  }
  RefVar rootTemplate(givenTemplate);
  if (ISNIL(rootTemplate)) rootTemplate = BuildRootTemplate(portRect);
  if (gApplication == nullptr) {
    gApplication = new TApplication;
    gApplication->Constructor();
  }
  // The global is set before Constructor runs, so code called during construction can already
  // reach the root through it.
  gRootView = new TRootView;
  TExceptionHandler handler;
  // Run gives true when construction threw. The half-made root is then deleted and the global
  // cleared before the exception is passed on to the caller.
  if (handler.Run([&] { gRootView->Constructor(rootTemplate); })) {
    TRootView* root = gRootView;
    TViewOperation operation(root);
    root->Delete();
    gRootView = nullptr;
    handler.PassOn();
  }
  RefVar childrenTag(SymbolRef("viewChildren"));
  RefVar rootChildren(gRootView->GetProto(childrenTag));
  if (NOTNIL(rootChildren)) {
    // The list found through the prototype is copied into the root's own context, so changes to
    // the root's list of children do not alter the template's array.
    RefVar copy(Clone(rootChildren));
    gRootView->SetContextSlot(childrenTag, copy);
  }
}

void ShutDownViewSystem() {
  if (gRootView != nullptr) {
    TRootView* root = gRootView;
    {
      // The inner block ends the view operation while gRootView is still set; the global is
      // cleared after that.
      TViewOperation operation(root);
      root->Delete();
    }
    gRootView = nullptr;
  }
  delete gApplication;
  gApplication = nullptr;
  if (IsFrame(gVarFrame)) {
    RefVar vars(gVarFrame);
    RefVar displayParamsTag(Intern("displayParams"));
    // The slot is removed so that the next start fills it from the port of that time, as
    // InitViewSystem keeps one it finds.
    if (FrameHasSlotRef(vars, displayParamsTag)) RemoveSlot(vars, displayParamsTag);
  }
  ForgetViewPrototypes();
  TView::gViewIdCounter = 0;
}
