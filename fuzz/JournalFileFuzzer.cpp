// Fuzzes the stroke journal's readers over any bytes: the bytes are a journal file replayed on the
// simulated clock for a bounded number of ticks (the tablet only counts the words it gets), then read
// again for a word replay. The binary holds exactly the input, so the sanitizer sees any read past it.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzObjectHeap.h"
#include "kernel/RealClock.h"
#include "kernel/host/HostMachine.h"
#include "recognition/framework/StrokeCentral.h"
#include "system/StrokeJournal.h"
#include "system/WordReplayHooks.h"

namespace {

unsigned long gWords = 0;
long CountWord(unsigned long, unsigned long) {
  ++gWords;
  return 0;
}
long NoBypass() {
  return 0;
}
long StartWords(const ReplayLabel* labels, long count) {
  for (long k = 0; k < count; ++k)
    gWords += labels[k].text[0];
  return 0;
}

constexpr long kTicks = 700;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap();
  HostUseRealClock(false);
  gJournalTablet = {CountWord, NoBypass, NoBypass};
  gWordReplayHooks.start = StartWords;
  static int reporter = 0;
  gTestReporterForVelt = &reporter;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  RefVar file(ToObject(RefVar(Intern("foo")), data, static_cast<long>(size)));
  RefVar zero(MAKEINT(0));
  RefVar all(NILREF);
  gJournallingState = kJournalIdle;
  FJournalReplayStrokes(gNoRef, file, zero, zero, all);
  for (long k = 0; k < kTicks && gJournallingState == kJournalReplaying; ++k) {
    JournalAgentIdle();
    HostAdvanceClock(static_cast<unsigned long>(kTickUnits));
  }
  JournalStopReplay();
  FJournalReplayWords(gNoRef, file, zero, zero);
  JournalStopReplay();
  // A single stroke record from the same bytes.
  RefVar one(MAKEINT(1));
  RefVar rate(MAKEINT(60));
  FJournalReplayAStroke(gNoRef, file, zero, zero, one, rate, all);
  for (long k = 0; k < 4; ++k)
    JournalAgentIdle();
  JournalStopReplay();
  return 0;
}
