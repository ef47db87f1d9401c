// Slot tracing. The trace lines are printed by the tracing of calls, which prints objects through the
// read-eval-print output; until that printer exists the reports print nothing.
#include "interpreter/Trace.h"

#include "interpreter/Interpreter.h"

namespace {

constexpr long kTraceLevelSlots = 2;

}  // namespace

void TraceGet(const RefVar&, const RefVar&, const RefVar&) {}

void TraceSet(const RefVar&, const RefVar&, const RefVar&, const RefVar&) {}

bool TracingSlots() {
  return gInterpreter != nullptr && gInterpreter->traceLevel >= kTraceLevelSlots;
}
