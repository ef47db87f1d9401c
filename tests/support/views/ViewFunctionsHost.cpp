// The view test host with the view functions for scripts registered.
#include "tests/support/views/ViewFunctionsHost.h"

#include "graphics/PixelMaps.h"
#include "graphics/ScreenBridge.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "views/core/ViewFunctions.h"

void ViewFunctionsHostTest::SetUp() {
  BootedViewTest::SetUp();
  // The root view is made again, now with the methods of the view functions.
  ShutDownViewSystem();
  RegisterViewNatives();
  RegisterViewExtraNatives();
  InitViewSystem();
  InstallHostNatives();
  // Keeps the code of a report and drops its value. `vars.trace` is looked up at each report, so
  // the handler goes on working after ClearTrace puts a new array there.
  RefVar report(Evaluate("func(code, value) AddArraySlot(vars.trace, code)"));
  RefVar functions(gFunctionFrame);
  SetSlot(functions, "BadWickedNaughtyZoop", report);
}

// An item that is neither an integer nor a symbol shows as "?": an array of 3, 'foo and a string
// gives "3 foo ?".
std::string ViewFunctionsHostTest::Trace() {
  std::string out;
  RefVar trace(Global("trace"));
  for (long k = 0; k < Length(trace); ++k) {
    Ref item = GetArraySlotRef(trace.Get(), k);
    if (!out.empty()) out += " ";
    out += ISINT(item) ? std::to_string(RINT(item)) : IsSymbol(item) ? SymbolName(item) : "?";
  }
  return out;
}

void ViewFunctionsHostTest::ClearTrace() {
  Evaluate("vars.trace := []");
}

// The right and bottom edges are left out: a rectangle 3 wide and 2 high gives two rows of three
// characters, each ended by a newline.
std::string ViewFunctionsHostTest::Art(const Rect& r) {
  std::string art;
  for (long v = r.top; v < r.bottom; ++v) {
    for (long h = r.left; h < r.right; ++h)
      art += GetPixel(&gfxGlobals.screenBits, h, v) != 0 ? '#' : '.';
    art += '\n';
  }
  return art;
}
