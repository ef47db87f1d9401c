// The root view's update: a 320 x 480 screen holding 500 views (50 top-level views of 9 children each,
// with fills, frames and lines), an update after one small view is dirtied against a full-screen
// redraw. Prints the processor times and the ratio small / full (target <= 0.1x); asserts nothing.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "views/core/RootView.h"

namespace {

// Builds a grid of nested views, then times two loops with the same number of root updates: the
// first dirties the root view before each update, the second one small child. An untimed update
// comes before both, so the first drawing of the new views is charged to neither. Views are made
// from frame source text, compiled and run for each one.
constexpr long kTopViews = 50;
constexpr long kChildren = 9;
long kPasses = 200;

Ref Evaluate(const char* source) {
  RefVar text(MakeString(source));
  RefVar block(ParseString(text));
  return InterpretBlock(block, gNoRef);
}

TView* Open(TView* parent, long left, long top, long right, long bottom, long format) {
  char source[300];
  // The fixed text and five longs of at most 20 characters each fit in the 300 bytes; a longer
  // template could be cut short and no longer parse.
  std::snprintf(source, sizeof source,
                "{viewClass: 74, viewFlags: 1, viewFormat: %ld, viewLineSpacing: 4, viewBounds: {left: %ld, "
                "top: %ld, right: %ld, bottom: %ld}}",
                format, left, top, right, bottom);
  RefVar viewTemplate(Evaluate(source));
  return TView::BuildView(parent, RefVar(TView::BuildContext(viewTemplate, true)));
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
  auto* screen =
      static_cast<THostScreenDriver*>(NewProtocolFrom<TScreenDriver>(THostScreenDriver::kClassInfo));
  screen->Configure(320, 480, 4, 100);
  InitScreen(screen);
  InitViewSystem();
  gVeltIsAliveAndWell = true;

  // Top-level views of 64 x 48 in a 5 x 10 grid, each with 3 x 3 children of 18 x 12.
  const long formats[] = {0x1, 0x3, 0x151, 0x10252, 0x5001, 0x80004};
  std::vector<TView*> small;
  for (long k = 0; k < kTopViews; ++k) {
    // Column is k % 5 and row is k / 5: k = 7 gives left 128 and top 48. The last view, k = 49,
    // ends at (320, 480), the corner of the screen.
    long left = (k % 5) * 64;
    long top = (k / 5) * 48;
    TView* top_view = Open(gRootView, left, top, left + 64, top + 48, 0x151);
    for (long c = 0; c < kChildren; ++c) {
      // Offsets are the same under each parent. The last child, c = 8, spans (43, 31) to (61, 43),
      // which still lies inside the 64 x 48 parent.
      long l = 3 + (c % 3) * 20;
      long t = 3 + (c / 3) * 14;
      // Nine consecutive values of k + c cover all six formats, three of them twice, and the
      // starting format shifts from one parent to the next.
      small.push_back(Open(top_view, l, t, l + 18, t + 12, formats[(k + c) % 6]));
    }
  }
  gRootView->Update();

  double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass) {
    gRootView->Dirty(nullptr);
    gRootView->Update();
  }
  double full = ProcessSeconds() - start;
  start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass) {
    // 37 shares no factor with the 450 small views, so 450 passes in a row would each pick a
    // different one, and neighbouring passes land in different parents: pass 1 takes 37, pass 13
    // takes 481 - 450 = 31.
    small[static_cast<size_t>(pass * 37) % small.size()]->Dirty(nullptr);
    gRootView->Update();
  }
  double one = ProcessSeconds() - start;

  std::printf("root view update, 320 x 480 at depth 4, %ld views x %ld passes\n", kTopViews * (kChildren + 1),
              kPasses);
  std::printf("  full-screen redraw: %.3f s (%.1f us an update)\n", full, full * 1e6 / double(kPasses));
  std::printf("  one small view dirtied: %.3f s (%.1f us an update)\n", one, one * 1e6 / double(kPasses));
  std::printf("  ratio small / full: %.3fx (target <= 0.1x)\n", full > 0 ? one / full : 0.0);
  return 0;
}
