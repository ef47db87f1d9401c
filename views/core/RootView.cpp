// The root view as building views needs it (the area that needs redrawing, the visible regions of the
// top-level views), the application responder, the start of the view system and its shut-down, and
// the plain forms of hiding and dirtying a view that the view tree uses.
#include "views/core/RootView.h"

#include "graphics/GrafPorts.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "views/core/ViewInternal.h"

TApplication* gApplication = nullptr;
TRootView* gRootView = nullptr;
TViewHooks gViewHooks{};

namespace {

constexpr const char* kRootSetupFormSource = "func() self.viewBounds := displayParams.rootBounds";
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
  set("viewSetupFormScript", RefVar(CompileScriptFunction(kRootSetupFormSource)));
  if (gViewHooks.makeViewMethods != nullptr) set("_proto", RefVar(gViewHooks.makeViewMethods()));
  return rootTemplate.Get();
}

Rect CurrentPortRect() {
  GrafPort* port = GetCurrentPort();
  if (port != nullptr) return port->portRect;
  return Rect{0, 0, 0, 0};
}

}  // namespace

// The root view.

TRootView::TRootView() : fDefaultButton(nullptr), fKeyView(nullptr), fDirtyRegion(NewRgn()) {
  if (fDirtyRegion == nullptr) OutOfMemory();
}

TRootView::~TRootView() {
  DisposeRgn(fDirtyRegion);
}

void TRootView::Constructor(const RefVar& rootTemplate) {
  RefVar contextFrame(BuildContext(rootTemplate, true));
  TView::Constructor(contextFrame, this);
}

void TRootView::Invalidate(RgnHandle area, TView* owner) {
  UnionRgn(fDirtyRegion, area, fDirtyRegion);
}

void TRootView::InvalidateRect(const Rect& area, TView* owner) {
  if (EmptyRect(&area)) return;
  TRectangularRegion region(area);
  Invalidate(region, owner);
}

void TRootView::ViewVisibleChanged(TView* view, bool) {
  TRegionVar cover;
  SetEmptyRgn(cover);
  TBackwardViewListLoop loop(children);
  while (TView* child = loop.Next()) {
    if ((child->viewFlags & vVisible) == 0) continue;
    TClipper* clipper = child->Clipper();
    if (clipper == nullptr) continue;
    clipper->RecalcVisible(cover);
    UnionRgn(cover, clipper->fullRgn, cover);
  }
}

long TRootView::ScreenHeight() const {
  return viewBounds.bottom - viewBounds.top;
}

TView* TRootView::GetClipboard(TView* view) {
  return gViewHooks.getClipboard != nullptr ? gViewHooks.getClipboard(view) : nullptr;
}

void TRootView::ForgetAboutView(TView* view) {
  if (fDefaultButton == view) fDefaultButton = nullptr;
  if (fKeyView == view) fKeyView = nullptr;
  if (gViewHooks.forgetAboutView != nullptr) gViewHooks.forgetAboutView(view);
}

void TRootView::SetModalView(TView* view) {
  if (gViewHooks.setModalView != nullptr) gViewHooks.setModalView(view);
}

// Hiding and dirtying: the view's area goes to the root view's dirty area.

void TView::Hide() {
  if ((viewFlags & vVisible) == 0) return;
  ClearFlags(vVisible);
  if (HasVisRgn()) gRootView->ViewVisibleChanged(this, false);
}

void TView::Dirty(const Rect* area) {
  if (gRootView == nullptr || fDeleted) return;
  Rect r;
  if (area != nullptr)
    r = *area;
  else
    OuterBounds(&r);
  gRootView->InvalidateRect(r, this);
}

// Start and shut-down.

Ref MakeRootTemplate() {
  if (NOTNIL(Rviewroot)) return Rviewroot;
  return BuildRootTemplate(CurrentPortRect());
}

void InitViewSystem() {
  InitViewSystem(gNoRef);
}

void InitViewSystem(const RefVar& givenTemplate) {
  InitViewPrototypes();
  if (gSlotCacheTable == nullptr) gSlotCacheTable = new RefStruct(Rslotcachetable);
  if (gRootView != nullptr) return;
  Rect portRect = CurrentPortRect();
  RefVar vars(gVarFrame);
  RefVar displayParamsTag(SymbolRef("displayParams"));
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
  gRootView = new TRootView;
  TExceptionHandler handler;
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
    RefVar copy(Clone(rootChildren));
    gRootView->SetContextSlot(childrenTag, copy);
  }
}

void ShutDownViewSystem() {
  if (gRootView != nullptr) {
    TRootView* root = gRootView;
    {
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
    if (FrameHasSlotRef(vars, displayParamsTag)) RemoveSlot(vars, displayParamsTag);
  }
  ForgetViewPrototypes();
  TView::gViewIdCounter = 0;
}
