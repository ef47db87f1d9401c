// The host machine layer: the simulated and real clocks and their exact conversions, alarms, interrupt
// sources, the section map, the random seed, reset and the power controller's sleep.
#include "kernel/host/HostMachine.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Every test starts on the simulated clock at 0 with nothing armed.
class HostMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseRealClock(false);
    Int64 zero{0, 0};
    HostSetClock(&zero);
    DisableAlarm1();
    ClearRealTimeClockAlarm();
    WriteRealTimeClock(0);
  }
  static int64_t Now() {
    Int64 now;
    GetClock(&now);
    return Int64Value(now);
  }
};

void ExitWithTheClock() {
  Int64 now = MakeInt64(-1);
  GetClock(&now);
  std::exit(Int64Value(now) == 0 ? 0 : 1);
}

TEST_F(HostMachineTest, TheClockStartsAtZeroInAFreshProcess) {
  EXPECT_EXIT(ExitWithTheClock(), ::testing::ExitedWithCode(0), "");
}

TEST_F(HostMachineTest, ClockValuesKeepTheHighWordFirst) {
  HostAdvanceClock(0xFFFFFFFF);
  HostAdvanceClock(2);
  Int64 now;
  GetClock(&now);
  EXPECT_EQ(now.hi, 1);
  EXPECT_EQ(now.lo, 1u);
  Int64 negative = MakeInt64(-2);
  EXPECT_EQ(negative.hi, -1);
  EXPECT_EQ(negative.lo, 0xFFFFFFFEu);
  EXPECT_EQ(Int64Value(negative), -2);
}

TEST_F(HostMachineTest, SleepingOnTheSimulatedClockNeverMovesItBack) {
  HostAdvanceClock(1000);
  Int64 past = MakeInt64(500);
  HostSleepUntil(&past);
  EXPECT_EQ(Now(), 1000);
  Int64 ahead = MakeInt64(5000);
  HostSleepUntil(&ahead);
  EXPECT_EQ(Now(), 5000);
}

TEST_F(HostMachineTest, TheRealClockRestartsAtZeroAndAdvances) {
  HostAdvanceClock(kTimeUnitsPerSecond * 100);
  HostUseRealClock(true);
  int64_t first = Now();
  EXPECT_LT(first, static_cast<int64_t>(kTimeUnitsPerSecond));  // restarted, not 100 s
  Int64 soon = MakeInt64(first + static_cast<int64_t>(kTimeUnitsPerTick));
  HostSleepUntil(&soon);
  EXPECT_GE(Now(), Int64Value(soon));
  HostUseRealClock(false);
}

// The idle task's sleep on the real clock ends at a wake from another thread, here ten minutes before
// its deadline (the wake may come before the sleep begins: it is kept until a sleep takes it).
TEST_F(HostMachineTest, AWakeFromAnotherThreadEndsTheIdleSleepBeforeItsDeadline) {
  HostUseRealClock(true);
  Int64 far = MakeInt64(Now() + static_cast<int64_t>(600 * kTimeUnitsPerSecond));
  std::thread waker([] { HostWakeIdleSleep(); });
  HostIdleSleepUntil(&far);
  waker.join();
  EXPECT_LT(Now(), Int64Value(far));
  HostUseRealClock(false);
}

// A wake that came while nobody slept ends the next idle sleep at once, and only that one.
TEST_F(HostMachineTest, AWakeBeforeTheIdleSleepEndsItAtOnceOnlyOnce) {
  HostUseRealClock(true);
  HostWakeIdleSleep();
  Int64 far = MakeInt64(Now() + static_cast<int64_t>(600 * kTimeUnitsPerSecond));
  HostIdleSleepUntil(&far);
  EXPECT_LT(Now(), Int64Value(far));
  Int64 soon = MakeInt64(Now() + static_cast<int64_t>(kTimeUnitsPerTick));
  HostIdleSleepUntil(&soon);
  EXPECT_GE(Now(), Int64Value(soon));
  HostUseRealClock(false);
}

// On the simulated clock the idle sleep moves the clock to its deadline, as `HostSleepUntil` does.
TEST_F(HostMachineTest, TheIdleSleepOnTheSimulatedClockMovesItToTheDeadline) {
  HostWakeIdleSleep();
  Int64 ahead = MakeInt64(5000);
  HostIdleSleepUntil(&ahead);
  EXPECT_EQ(Now(), 5000);
}

// The conversions are exact at every scale, far past the 46 days after which ns x 4608 overflows.
TEST_F(HostMachineTest, ConversionsAreExactWithoutOverflow) {
  struct Case {
    int64_t nanoseconds;
    int64_t units;
  } cases[] = {
      {0, 0},
      {1000000000, 3686400},
      {1250000, 4608},
      {271, 0},  // below one unit
      {272, 1},
      {int64_t{50} * 86400 * 1000000000, int64_t{50} * 86400 * 3686400},                // 50 days
      {int64_t{200} * 365 * 86400 * 1000000000, int64_t{200} * 365 * 86400 * 3686400},  // 200 years
  };
  for (const Case& each : cases) {
    EXPECT_EQ(HostNanosecondsToUnits(each.nanoseconds), each.units) << each.nanoseconds;
    if (each.nanoseconds % 1250000 == 0) {
      EXPECT_EQ(HostUnitsToNanoseconds(each.units), each.nanoseconds) << each.units;
    }
  }
  EXPECT_EQ(HostUnitsToNanoseconds(1), 271);
  EXPECT_EQ(HostUnitsToNanoseconds(INT64_MAX), INT64_MAX);
}

TEST_F(HostMachineTest, SetAlarmRefusesNowAndThePast) {
  HostAdvanceClock(100);
  Int64 now = MakeInt64(100);
  Int64 past = MakeInt64(99);
  Int64 negative = MakeInt64(-1);
  EXPECT_FALSE(SetAlarm(&now));
  EXPECT_FALSE(SetAlarm(&past));
  EXPECT_FALSE(SetAlarm(&negative));
  EXPECT_FALSE(gHostAlarmArmed);
  Int64 later = MakeInt64(101);
  EXPECT_TRUE(SetAlarm(&later));
  EXPECT_TRUE(gHostAlarmArmed);
  EXPECT_EQ(Int64Value(gHostAlarmTime), 101);
  DisableAlarm1();
  EXPECT_FALSE(gHostAlarmArmed);
}

TEST_F(HostMachineTest, TheTimeSliceAlarmCountsFromNow) {
  HostAdvanceClock(10);
  SetTimeSliceAlarm(73728);
  EXPECT_TRUE(gHostTimeSliceArmed);
  EXPECT_EQ(Int64Value(gHostTimeSliceDeadline), 73738);
  gHostTimeSliceArmed = false;
}

TEST_F(HostMachineTest, TheRealTimeClockCountsWholeSecondsFromItsBase) {
  WriteRealTimeClock(1000);
  EXPECT_EQ(GetRealTimeClock(), 1000u);
  HostAdvanceClock(kTimeUnitsPerSecond * 3 / 2);
  EXPECT_EQ(GetRealTimeClock(), 1001u);
  Int64 deadline;
  EXPECT_FALSE(HostRTCAlarmDeadline(&deadline));
  EXPECT_EQ(SetRealTimeClockAlarm(1004), 0);
  ASSERT_TRUE(HostRTCAlarmDeadline(&deadline));
  EXPECT_EQ(Int64Value(deadline), Now() + 3 * static_cast<int64_t>(kTimeUnitsPerSecond));
  SetRealTimeClockAlarm(10);  // already past: due now
  ASSERT_TRUE(HostRTCAlarmDeadline(&deadline));
  EXPECT_EQ(Int64Value(deadline), Now());
}

// Interrupt sources: a table of eight deadline and delivery pairs.
int gDelivered[9];
int64_t gDeadlines[9];
template <int N>
bool SourceDeadline(Int64* deadline) {
  if (gDeadlines[N] < 0) return false;
  *deadline = MakeInt64(gDeadlines[N]);
  return true;
}
template <int N>
void SourceDeliver() {
  ++gDelivered[N];
}

TEST_F(HostMachineTest, InterruptSourcesRegisterOnceUpToEightAndDeliverWhenDue) {
  HostDeadlineProc deadlines[9] = {SourceDeadline<0>, SourceDeadline<1>, SourceDeadline<2>,
                                   SourceDeadline<3>, SourceDeadline<4>, SourceDeadline<5>,
                                   SourceDeadline<6>, SourceDeadline<7>, SourceDeadline<8>};
  HostDeliverProc delivers[9] = {SourceDeliver<0>, SourceDeliver<1>, SourceDeliver<2>,
                                 SourceDeliver<3>, SourceDeliver<4>, SourceDeliver<5>,
                                 SourceDeliver<6>, SourceDeliver<7>, SourceDeliver<8>};
  for (int i = 0; i < 9; ++i) {
    gDelivered[i] = 0;
    gDeadlines[i] = -1;
  }
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(HostRegisterInterruptSource(deadlines[i], delivers[i]));
  EXPECT_TRUE(HostRegisterInterruptSource(deadlines[3], delivers[3]));   // already there
  EXPECT_FALSE(HostRegisterInterruptSource(deadlines[8], delivers[8]));  // the ninth
  Int64 earliest;
  EXPECT_FALSE(HostInterruptSourcesDeadline(&earliest));
  gDeadlines[2] = 50;
  gDeadlines[5] = 30;
  gDeadlines[7] = 80;
  ASSERT_TRUE(HostInterruptSourcesDeadline(&earliest));
  EXPECT_EQ(Int64Value(earliest), 30);
  Int64 now = MakeInt64(50);
  HostDeliverInterruptSources(&now);
  EXPECT_EQ(gDelivered[2], 1);
  EXPECT_EQ(gDelivered[5], 1);
  EXPECT_EQ(gDelivered[7], 0);
  EXPECT_EQ(gDelivered[3], 0);
  HostUnregisterInterruptSource(deadlines[8], delivers[8]);  // absent: nothing happens
  for (int i = 0; i < 8; ++i)
    HostUnregisterInterruptSource(deadlines[i], delivers[i]);
  EXPECT_FALSE(HostInterruptSourcesDeadline(&earliest));
  EXPECT_TRUE(HostRegisterInterruptSource(deadlines[8], delivers[8]));
  HostUnregisterInterruptSource(deadlines[8], delivers[8]);
}

TEST_F(HostMachineTest, AtomicSectionsNestAndReportTheirCounts) {
  EXPECT_FALSE(InAtomicSection());
  EnterAtomic();
  EnterFIQAtomic();
  EnterAtomic();
  int32_t atomic = 0, fiq = 0;
  HostAtomicNesting(&atomic, &fiq);
  EXPECT_EQ(atomic, 2);
  EXPECT_EQ(fiq, 1);
  EXPECT_TRUE(InAtomicSection());
  ExitAtomic();
  ExitFIQAtomic();
  ExitAtomic();
  EXPECT_FALSE(InAtomicSection());
  unsigned long word = 5;
  EXPECT_EQ(Swap(&word, 9), 5u);
  EXPECT_EQ(word, 9u);
  unsigned char byte = 1;
  EXPECT_EQ(SwapByte(&byte, 0), 1);
  EXPECT_EQ(byte, 0);
}

TEST_F(HostMachineTest, SectionsMapVirtualAddressesIntoRegisteredRegions) {
  static char memory[64];
  static char other[64];
  HostClearSections();
  AddNewSecPNJT(0x0C000000, 0x40000123, 0, 0, false);
  EXPECT_EQ(VirtualAddressToPointer(0x0C000010), nullptr);  // mapped, but in no region
  EXPECT_EQ(VirtualAddressToPointer(0x0D000010), nullptr);  // unmapped
  HostRegisterPhysicalMemory(0x40000000, sizeof memory, memory);
  EXPECT_EQ(VirtualAddressToPointer(0x0C000010), memory + 0x10);
  EXPECT_EQ(VirtualAddressToPointer(0x0C000040), nullptr);      // past the region's end
  HostRegisterPhysicalMemory(0x40000000, sizeof other, other);  // replaces the first
  EXPECT_EQ(VirtualAddressToPointer(0x0C000010), other + 0x10);
  AddNewSecPNJT(0x0C0FFFFF, 0x40000000, 0, 0, false);  // the same section again
  EXPECT_EQ(VirtualAddressToPointer(0x0C000001), other + 1);
  HostUnregisterPhysicalMemory(0x40000000);
  EXPECT_EQ(VirtualAddressToPointer(0x0C000010), nullptr);
  HostClearSections();
}

TEST_F(HostMachineTest, TheRandomSeedReadsItsBaseFromThePrefix) {
  struct Case {
    const char* text;
    unsigned long seed;
  } cases[] = {{"0x10", 16}, {"010", 8}, {"10", 10}, {"4294967295", 4294967295ul}};
  for (const Case& each : cases) {
    setenv("VELTOR_RANDOM_SEED", each.text, 1);
    EXPECT_EQ(GetMachineRandomSeed(77), each.seed) << each.text;
  }
  unsetenv("VELTOR_RANDOM_SEED");
  EXPECT_EQ(GetMachineRandomSeed(0) ^ GetMachineRandomSeed(0x55), 0x55u);
}

TEST_F(HostMachineTest, MachineInformationIsFixed) {
  EXPECT_EQ(LowLevelGetCPUType(), 3u);
  EXPECT_EQ(GetCPUClockSpeed(), 10628891u);
  EXPECT_EQ(GetCPUMode(), 0x10u);
  EXPECT_EQ(GetRamSize(), 4194304u);
  unsigned char first[16] = {}, second[16] = {1};
  EXPECT_EQ(GetSystemSerialNumber(first), 0);
  GetSystemSerialNumber(second);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 16),
            std::string(reinterpret_cast<char*>(second), 16));
  unsigned long bottom = 0;
  void* top = nullptr;
  unsigned long size = GetStackBounds(&bottom, &top);
  auto here = reinterpret_cast<unsigned long>(&bottom);
  EXPECT_EQ(bottom + size, reinterpret_cast<unsigned long>(top));
  EXPECT_GT(here, bottom);
  EXPECT_LT(here, reinterpret_cast<unsigned long>(top));
}

// Each thread answers its own stack, also after another thread has asked, and asking again gives the
// same bounds.
TEST_F(HostMachineTest, StackBoundsAreEachThreadsOwn) {
  struct SBounds {
    unsigned long bottom = 0;
    void* top = nullptr;
    unsigned long size = 0;
    unsigned long here = 0;
  };
  auto ask = [](SBounds* bounds) {
    bounds->size = GetStackBounds(&bounds->bottom, &bounds->top);
    bounds->here = reinterpret_cast<unsigned long>(&bounds);
  };
  SBounds first, again, other;
  ask(&first);
  std::thread([&] { ask(&other); }).join();
  ask(&again);
  EXPECT_EQ(again.bottom, first.bottom);
  EXPECT_EQ(again.top, first.top);
  EXPECT_NE(other.top, first.top);
  EXPECT_GT(other.here, other.bottom);
  EXPECT_LT(other.here, reinterpret_cast<unsigned long>(other.top));
  EXPECT_EQ(other.bottom + other.size, reinterpret_cast<unsigned long>(other.top));
}

// The calling thread's stack as the C library answers it.
void CLibraryStack(void** base, size_t* size) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
  pthread_attr_getstack(&attributes, base, size);
  pthread_attr_destroy(&attributes);
}

// The main thread's bounds are worked out without the C library's reading of the memory map, and are
// the very ones it answers.
TEST_F(HostMachineTest, MainThreadStackBoundsAreTheCLibrarys) {
  ASSERT_EQ(getpid(), gettid());
  void* base = nullptr;
  size_t size = 0;
  CLibraryStack(&base, &size);
  unsigned long bottom = 0;
  void* top = nullptr;
  EXPECT_EQ(GetStackBounds(&bottom, &top), size);
  EXPECT_EQ(bottom, reinterpret_cast<unsigned long>(base));
  EXPECT_EQ(reinterpret_cast<unsigned long>(top), reinterpret_cast<unsigned long>(base) + size);
}

// Read from the memory map, the main thread's bounds are the very ones the C library answers; another
// thread has none.
TEST_F(HostMachineTest, MainThreadStackFromTheMemoryMapIsTheCLibrarys) {
  ASSERT_EQ(getpid(), gettid());
  void* base = nullptr;
  size_t size = 0;
  CLibraryStack(&base, &size);
  void* mapBase = nullptr;
  size_t mapSize = 0;
  ASSERT_TRUE(MainThreadStackFromMemoryMap(&mapBase, &mapSize));
  EXPECT_EQ(mapBase, base);
  EXPECT_EQ(mapSize, size);
  bool other = true;
  std::thread([&] { other = MainThreadStackFromMemoryMap(&mapBase, &mapSize); }).join();
  EXPECT_FALSE(other);
}

int gResetHookCalls = 0;

TEST_F(HostMachineTest, ResetAndPowerOffWriteTheirLinesAndCallTheHook) {
  unsigned long resets = gHostResetCount;
  gHostResetHook = [] { ++gResetHookCalls; };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Reset(), 0);
  IOPowerOffAll();
  std::string written = ::testing::internal::GetCapturedStderr();
  gHostResetHook = nullptr;
  EXPECT_EQ(written, "[host] machine reset requested\n[host] power off requested\n");
  EXPECT_EQ(gHostResetCount, resets + 1);
  EXPECT_EQ(gResetHookCalls, 1);
  EXPECT_TRUE(gHostPoweredOff);
  EXPECT_EQ(PlatformPowerOnSystem(), 0);
  EXPECT_FALSE(gHostPoweredOff);
}

TEST_F(HostMachineTest, APowerOffWithNothingToWakeItReturnsAtOnce) {
  PlatformPowerEvent();
  unsigned long sleeps = HostPowerSleeps();
  PlatformPowerOffSystem();
  EXPECT_EQ(PlatformPowerEvent(), kHostWakePowerSwitch);
  EXPECT_EQ(HostPowerSleeps(), sleeps);
  HostPowerWake(0x40);  // not asleep: ignored
  EXPECT_EQ(PlatformPowerEvent(), 0u);
}

TEST_F(HostMachineTest, APowerOffWakesAfterItsTimeOrAtTheRealTimeClockAlarm) {
  PlatformPowerEvent();
  HostPowerWakeAfter(0);  // becomes 1 ms
  PlatformPowerOffSystem();
  EXPECT_FALSE(HostPowerAsleep());
  EXPECT_EQ(PlatformPowerEvent(), kHostWakePowerSwitch);
  HostPowerWakeAfter(60000);
  SetRealTimeClockAlarm(0);  // already reached
  unsigned long sleeps = HostPowerSleeps();
  PlatformPowerOffSystem();
  EXPECT_EQ(HostPowerSleeps(), sleeps + 1);
  EXPECT_EQ(PlatformPowerEvent(), kHostWakeRTCAlarm);
  struct Case {
    unsigned long events;
    unsigned long translated;
  } cases[] = {{0x800004, 2}, {0x4, 3}, {0x100, 1}, {0, 1}};
  for (const Case& each : cases)
    EXPECT_EQ(PlatformTranslatePowerEvent(each.events), each.translated);
}

// Nothing moves the simulated clock while the machine sleeps, so the sleep itself moves it on to the
// alarm's second; the wake-after time (ten minutes of host time) is only there to end a sleep that
// never sees the alarm.
TEST_F(HostMachineTest, OnTheSimulatedClockAPowerOffSleepsUntilTheRealTimeClockAlarm) {
  PlatformPowerEvent();
  WriteRealTimeClock(1000);
  Int64 halfSecond = MakeInt64(static_cast<int64_t>(kTimeUnitsPerSecond / 2));
  HostSleepUntil(&halfSecond);
  ASSERT_EQ(SetRealTimeClockAlarm(1090), 0);
  HostPowerWakeAfter(600000);
  PlatformPowerOffSystem();
  EXPECT_EQ(PlatformPowerEvent(), kHostWakeRTCAlarm);
  EXPECT_EQ(GetRealTimeClock(), 1090u);
  EXPECT_EQ(Now(), static_cast<int64_t>(90 * kTimeUnitsPerSecond + kTimeUnitsPerSecond / 2));
  ClearRealTimeClockAlarm();
}

TEST_F(HostMachineTest, InterruptEnableAndSupervisorModeFollowTheirWords) {
  QuickEnableInterrupt(nullptr);
  EXPECT_TRUE(gHostInterruptEnabled);
  DisableInterrupt(nullptr);
  EXPECT_FALSE(gHostInterruptEnabled);
  EXPECT_FALSE(IsSuperMode());
  ++gHostInterruptLevel;
  EXPECT_TRUE(IsSuperMode());
  --gHostInterruptLevel;
  SetDomainAccessControl(0x55);
  EXPECT_EQ(gHostDomainAccess, 0x55u);
}

}  // namespace
