// The root view and the application responder as far as building views needs them, and the hooks
// through which the view base reaches services of its neighbours that are not built yet (the
// recognition area cache, clipboards, the key view, modal views, finding views). A hook that nobody
// installed does nothing and answers null.
#pragma once

#include "views/core/Views.h"

// The application responder: receives command frames that no view handles.
class TApplication : public TResponder {
 public:
  virtual void Constructor() {}
};
extern TApplication* gApplication;

// The root view: the one view that is its own parent, owner of the screen and of the area that needs
// redrawing. It answers class number 75 but is never made from a template's class.
class TRootView : public TView {
 public:
  TRootView();
  ~TRootView() override;
  long ClassID() const override { return kViewClassRoot; }
  bool DerivedFrom(long classID) const override {
    return classID == kViewClassRoot || TView::DerivedFrom(classID);
  }
  using TView::Constructor;
  void Constructor(const RefVar& rootTemplate);

  // Adds an area to what needs redrawing; owner is the view whose change made it dirty.
  void Invalidate(RgnHandle area, TView* owner);
  void InvalidateRect(const Rect& area, TView* owner);
  // The visible regions of the top-level views, computed again after one of them showed, hid or
  // moved.
  void ViewVisibleChanged(TView* view, bool);
  long ScreenHeight() const;
  TView* GetClipboard(TView* view);
  void ForgetAboutView(TView* view);
  void SetModalView(TView* view);

  TView* fDefaultButton;
  TView* fKeyView;
  RgnHandle fDirtyRegion;
};
extern TRootView* gRootView;

struct TViewHooks {
  void (*purgeAreaCache)();                              // empties the recognition area cache
  TView* (*getClipboard)(TView* view);                   // the clipboard a root child stands for
  void (*forgetAboutView)(TView* view);                  // the root view drops what it keeps of a view
  void (*setModalView)(TView* view);                     // registers a modal view again after it moved
  TView* (*frontMost)();                                 // the root view's front-most view
  TView* (*frontMostApp)();                              // the root view's front-most application view
  TView* (*findView)(TView* view, const RefVar& frame);  // the view of a frame within a view
  TView* (*nextKeyView)(TView* view);                    // the key view after a view
  TView* (*findRestorableKeyView)(TView* view);          // the key view that can come back for a view
  Ref (*makeViewMethods)();                              // the methods frame every view inherits
  Ref (*printObject)(const RefVar& value);               // a value's printed text as a string
};
extern TViewHooks gViewHooks;

// Starts the view system: the canonical frames, the slot-cache table, `displayParams`, the root
// template (NIL: the built-in one), the application responder and the root view. A second call makes
// no second root view.
void InitViewSystem();
void InitViewSystem(const RefVar& rootTemplate);
Ref MakeRootTemplate();
// Deletes the root view with every view and the application responder, and forgets the view system's
// globals, so that it can start again (for tests and an embedding host that stops the display).
void ShutDownViewSystem();
