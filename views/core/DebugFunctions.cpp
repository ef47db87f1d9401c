// The debugging functions for scripts.
#include "views/core/DebugFunctions.h"

#include "kernel/RealClock.h"
#include "objects/REPOutput.h"
#include "views/core/RootView.h"

Ref FDV(const RefVar& rcvr, const RefVar& designator) {
  TView* view = GetView(rcvr, designator);
  if (view == nullptr) {
    if (gREPout != nullptr) gREPout->Print("No View found(hidden?)\r");
    return NILREF;
  }
  view->Dump(0);
  // The view may close while it blinks (a hilite script): it is kept until the blinking ends.
  TViewOperation operation(view);
  for (long k = 0; k < kDumpBlinkCount && !operation.Gone(); ++k) {
    view->Hilite(true);
    Wait(kDumpBlinkTicks);
    if (operation.Gone()) break;
    view->Hilite(false);
    Wait(kDumpBlinkTicks);
  }
  return NILREF;
}

Ref FViewAutopsy(const RefVar&, const RefVar& value) {
  if (ISINT(value.Get())) {
    gSlowMotion = static_cast<long>(RINT(value.Get()));
    return NILREF;
  }
  gOutlineViews = !gOutlineViews;
  if (gRootView != nullptr) gRootView->Dirty(nullptr);
  return NILREF;
}
