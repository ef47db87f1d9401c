// The pen's road from the host queue to a view's scripts on a running display: 1,000 taps, then 1,000
// strokes of 40 samples (lines, which reach the view's gesture script), each queued, idled through
// stroke building, the controller, the arbiter and unit handling, and finished. Prints the processor
// time per tap and per stroke, and the time per stroke as a ratio of the stroke's own duration (40
// samples at 80 a second; target <= 0.01); asserts nothing beyond the scripts having run.
#include <cstdio>
#include <cstdlib>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "kernel/host/HostMachine.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/UnitNatives.h"
#include "tool/DisplayStartup.h"
#include "tool/Pending.h"
#include "views/core/RootView.h"

namespace {

constexpr long kTaps = 1000;
constexpr long kStrokes = 1000;
constexpr long kSamples = 40;
constexpr double kSamplesPerSecond = 80.0;

Ref Evaluate(const char* source) {
  RefVar text(MakeString(source));
  RefVar block(ParseString(text));
  return InterpretBlock(block, gNoRef);
}

long Counter(const char* name) {
  RefVar vars(gVarFrame);
  Ref value = GetFrameSlotRef(vars.Get(), Intern(name));
  return ISINT(value) ? static_cast<long>(RINT(value)) : -1;
}

// What the pen functions do: the queue pumped into recognition, then recognition finished.
void IdleAndFinish() {
  while (HostTabletQueued() > 0) {
    if (!HostTabletPump()) break;
    gRecognition.Idle();
  }
  gRecognition.Idle();
  FFinishRecognizing(RefVar());
}

// A second of quiet, so that the next tap is not a double tap of this one.
void Pause() {
  HostAdvanceClock(kTimeUnitsPerTick * 60);
}

}  // namespace

int main() {
  const char* program = "pen_to_views_bench";
  InitHostStandaloneHeap(256 * 1024 * 1024);
  InitROMSymbols();
  gObjectHeapSize = 8 * 1024 * 1024;
  gParseStringHook = ParseString;
  RequireOrExit(program, ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE) == 0, "no ROM objects");
  InitObjects();
  RegisterAllNatives();
  RequireOrExit(program, HostStartViews(320, 480, 1) != nullptr, "no display");
  Evaluate("vars.taps := 0; vars.lines := 0");
  RefVar viewTemplate(Evaluate(
      "{viewClass: 74, viewFlags: 0x0E01, viewBounds: {left: 0, top: 0, right: 320, bottom: 480}, "
      "viewGestureScript: func(unit, gesture) begin if gesture = 49 then vars.taps := vars.taps + 1 else if "
      "gesture = 16 then vars.lines := vars.lines + 1; true end}"));
  TView* view = TView::BuildView(gRootView, RefVar(TView::BuildContext(viewTemplate, true)));
  RequireOrExit(program, view != nullptr, "no view");

  double tapTime = 0;
  for (long k = 0; k < kTaps; ++k) {
    long x = 20 + (k % 10) * 25;
    long y = 20 + (k / 10 % 10) * 40;
    double start = ProcessSeconds();
    HostTabletQueuePenDown(x, y, 0);
    HostTabletQueuePenUp(0);
    IdleAndFinish();
    tapTime += ProcessSeconds() - start;
    Pause();
  }

  HostTabletSetPaced(1);
  double strokeTime = 0;
  for (long k = 0; k < kStrokes; ++k) {
    long y = 20 + (k % 40) * 10;
    double start = ProcessSeconds();
    HostTabletQueuePenDown(20, y, 0);
    for (long i = 1; i < kSamples; ++i)
      HostTabletQueuePenMove(20 + 6 * i, y, kHostTabletPenPressure);
    HostTabletQueuePenUp(0);
    IdleAndFinish();
    strokeTime += ProcessSeconds() - start;
    Pause();
  }
  HostTabletSetPaced(0);

  double perTap = tapTime / kTaps;
  double perStroke = strokeTime / kStrokes;
  double duration = kSamples / kSamplesPerSecond;
  std::printf("taps reaching the gesture script: %ld of %ld, %.1f us each\n", Counter("taps"), kTaps,
              perTap * 1e6);
  std::printf("lines of %ld samples reaching the gesture script: %ld of %ld, %.1f us each\n", kSamples,
              Counter("lines"), kStrokes, perStroke * 1e6);
  std::printf("time per stroke / stroke duration (%.3f s): %.5f (target <= 0.01)\n", duration,
              perStroke / duration);
  return 0;
}
