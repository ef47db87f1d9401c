// The real-time clock without a kernel: setting and reading it in seconds and minutes, the conversion
// of clock units with its top value, ticks, and waits with and without the host's wait hook.
#include "kernel/RealClock.h"
#include "kernel/host/HostMachine.h"

#include <gtest/gtest.h>

namespace {

unsigned long gWaitedTicks = 0;
void RecordWait(unsigned long ticks) {
  gWaitedTicks += ticks;
}

TEST(RealClockTest, TheClockReadsWhatWasSet) {
  // 2026-12-14 00:00 in seconds since 1904; a second may pass between the two calls.
  constexpr unsigned long kSeconds = 3848601600u;
  SetRealClockSeconds(kSeconds);
  unsigned long seconds = RealClockSeconds();
  EXPECT_GE(seconds, kSeconds);
  EXPECT_LE(seconds, kSeconds + 1);
  SetRealClock(kSeconds / 60);
  EXPECT_EQ(RealClock(), kSeconds / 60);
  // Setting the clock behind the host's moves the base below zero and wraps as 32 bits.
  SetRealClockSeconds(0);
  EXPECT_LE(RealClockSeconds(), 1u);
}

TEST(RealClockTest, ConversionsTruncateWithOneMoreBitOfRange) {
  struct Case {
    uint64_t count;
    uint64_t units;
    unsigned long expected;
  } cases[] = {
      {3686400, 3686, 1000},
      {3686, 3686, 1},
      {3685, 3686, 0},
      {61440, kTickUnits, 1},
      {61439, kTickUnits, 0},
      {2 * 3686ull * 0x7FFFFFFFull + 3686, 3686, 4294967294u},
      {2 * 3686ull * 0x80000000ull, 3686, 4294967294u},
      {~0ull, 1, 4294967294u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertClockUnits(c.count, c.units), c.expected) << c.count << " / " << c.units;
}

TEST(RealClockTest, TicksKeepThirtyOneBitsAndRunForward) {
  // On the host's real clock, which moves while the test waits; the simulated one moves only when told.
  HostUseRealClock(true);
  unsigned long first = Ticks();
  EXPECT_LE(first, 0x7FFFFFFFu);
  Wait(1);
  EXPECT_NE(Ticks(), first);
  HostUseRealClock(false);
}

TEST(RealClockTest, WaitsGoToTheHostHookWhenOneIsInstalled) {
  gHostWaitHook = RecordWait;
  gWaitedTicks = 0;
  Wait(0);
  EXPECT_EQ(gWaitedTicks, 0u);
  Wait(120);
  EXPECT_EQ(gWaitedTicks, 120u);
  gHostWaitHook = nullptr;
}

}  // namespace
