// The view slot cache: an idle and draw-script pass over 1,000 views whose template defines neither
// script, with the presence bits (after the first miss a lookup is one bit test) against the same
// pass with every lookup forced (the bit set again before each lookup, so the context frame and its
// template are searched each time). Prints the processor times and the ratio cached / forced; measures
// and asserts nothing else.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "views/core/RootView.h"

namespace {

constexpr long kViews = 1000;
long kPasses = 2000;

Ref Evaluate(const char* source) {
  RefVar text(MakeString(source));
  RefVar block(ParseString(text));
  return InterpretBlock(block, gNoRef);
}

// One pass: every view's idle script and draw script, as the idle loop and a full redraw ask for them.
long Pass(const std::vector<TView*>& views, bool forced) {
  long ran = 0;
  for (TView* view : views) {
    if (forced) {
      view->InvalidateSlotCache(kCacheViewIdleScript);
      view->InvalidateSlotCache(kCacheViewDrawScript);
    }
    ran += view->Idle(0);
    bool drew = false;
    view->RunCacheScript(kCacheViewDrawScript, gNoRef, false, &drew);
    ran += drew;
  }
  return ran;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kPasses = std::atol(argv[1]);
  InitHostStandaloneHeap(256 * 1024 * 1024);
  InitROMSymbols();
  gObjectHeapSize = 8 * 1024 * 1024;
  gParseStringHook = ParseString;
  InitObjects();
  InitGraf();
  GrafPort port;
  OpenPort(&port);
  port.portRect = Rect{0, 0, 320, 240};
  InitViewSystem();

  RefVar viewTemplate(
      Evaluate("{viewClass: 74, viewFlags: 1, viewFormat: 0, text: \"a view\","
               " viewBounds: {left: 0, top: 0, right: 10, bottom: 10}}"));
  RefVar containerTemplate(
      Evaluate("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 240, bottom: 320}}"));
  TView* container = TView::BuildView(gRootView, RefVar(TView::BuildContext(containerTemplate, true)));
  std::vector<TView*> views;
  for (long k = 0; k < kViews; ++k)
    views.push_back(TView::BuildView(container, RefVar(TView::BuildContext(viewTemplate, true))));

  long check = Pass(views, false) + Pass(views, true);
  double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass)
    check += Pass(views, false);
  double cached = ProcessSeconds() - start;
  start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass)
    check += Pass(views, true);
  double forced = ProcessSeconds() - start;

  double lookups = double(kPasses) * kViews * 2;
  std::printf("view slot cache, %ld views x %ld passes (idle and draw scripts absent)\n", kViews, kPasses);
  std::printf("  with presence bits: %.3f s (%.1f ns a lookup)\n", cached, cached * 1e9 / lookups);
  std::printf("  every lookup forced: %.3f s (%.1f ns a lookup)\n", forced, forced * 1e9 / lookups);
  std::printf("  ratio cached / forced: %.3fx (target <= 0.25x)\n", forced > 0 ? cached / forced : 0.0);
  if (check != 0) std::printf("  (scripts ran: %ld)\n", check);
  return 0;
}
