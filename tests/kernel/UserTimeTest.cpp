// The time and alarm calls of tasks, outside any task (straight to the kernel's side) and in a task
// world (through the generic call): task time, the real-time clock's requests, tablet calibration and
// patch information kept across reboots.
#include <gtest/gtest.h>

#include "base/Memory.h"
#include "kernel/Ports.h"
#include "kernel/RealTimeClock.h"
#include "kernel/SystemCalls.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/TaskBodies.h"

namespace {

using Trace = std::vector<std::string>;

// Writes the two words of the patch record directly. The length is kept in pages while
// GetPatchInfo answers bytes: 2 pages come back as 8192.
void KeepPatchArea(unsigned long base, unsigned long pages) {
  gGlobalsThatLiveAcrossReboot[kRebootPatchBaseWord] = base;
  gGlobalsThatLiveAcrossReboot[kRebootPatchPagesWord] = pages;
}

TEST(UserTimeTest, OutsideAnyTaskTheCallsGoStraightToTheKernel) {
  Int64 start = MakeInt64(7 * kTimeUnitsPerSecond);
  HostSetClock(&start);
  // Task id 0 stands for the clock itself, so the answer is the seven seconds just set.
  EXPECT_EQ(GetTaskTime(0).Value(), static_cast<int64_t>(7 * kTimeUnitsPerSecond));
  EXPECT_EQ(GetTaskTime(0x12345671).Value(), 0);  // no such task: no answer
  // A tick count already past returns at once (the simulated clock would never reach a later one).
  SleepTillTicks(Ticks());
  SleepTillTicks(Ticks() - 5);

  ASSERT_EQ(SetTabletCalibrationData(1, -2, 3, -4), 0);
  EXPECT_EQ(gGlobalsThatLiveAcrossReboot[kRebootCalibrationWord], kTabletCalibrationTag);
  // The block is shared by the persistent information calls: the caller reads the answers out of
  // it. It is cleared first so that the values checked below can't be left over from earlier use.
  uintptr_t* request = PersistentInfoRequestBlock();
  for (int i = 0; i < kCalibrationWords; ++i)
    request[i] = 0;
  ASSERT_EQ(GetTabletCalibrationDataSWI(), 0);
  EXPECT_EQ(request[0], kTabletCalibrationTag);
  // Word 0 holds the tag and words 1 to 4 the four values, so the second value is in word 2. The
  // words are unsigned, and the cast brings the sign back.
  EXPECT_EQ(static_cast<long>(request[2]), -2);
  EXPECT_EQ(static_cast<long>(request[4]), -4);

  KeepPatchArea(0x40000, 3);
  unsigned long base = 0;
  unsigned long size = 0;
  EXPECT_EQ(GetPatchInfo(&base, &size), 0);
  EXPECT_EQ(base, 0x40000u);
  EXPECT_EQ(size, 3 * kPatchPageBytes);
  struct Case {
    uintptr_t word;
    long expected;
  } cases[] = {{0, kOSErrNotImplemented}, {2, kOSErrBadParameter}, {1, 0}};
  // Word 0 selects the request on the way in. The accepted value, 1, comes last, so the block is
  // read right after a call that succeeded. Word 2 then holds the length in pages, 3, and not in
  // bytes.
  for (const Case& c : cases) {
    request[0] = c.word;
    EXPECT_EQ(PrimGetPatchInfo(), c.expected) << c.word;
  }
  EXPECT_EQ(request[2], 3u);
  EXPECT_EQ(InternalRAMInfo(0xFFFFFFFF), static_cast<unsigned long>(SystemRAMSize()));
  EXPECT_EQ(InternalRAMInfo(0), 0u);

  // Without a kernel the zone offset is not added.
  gRealClockZoneOffset = [] { return 3600L; };
  // The zone procedure is set, yet 1000 reads back as 1000. An offset added on reading alone would
  // give 4600.
  SetRealClockSeconds(1000);
  EXPECT_EQ(RealClockSeconds(), 1000u);
  // The procedure is global, so it is taken out again before the rest of the test uses the clock.
  gRealClockZoneOffset = nullptr;

  WriteRealTimeClock(500);
  EXPECT_EQ(TURealTimeAlarm::Time().Value(), static_cast<int64_t>(500 * kTimeUnitsPerSecond));
  EXPECT_EQ(TURealTimeAlarm::SetTime(TTime(600ul, kSeconds)), 0);
  EXPECT_EQ(GetRealTimeClock(), 600u);
  unsigned long name = 0;
  EXPECT_EQ(TURealTimeAlarm::NewName(&name), 0);
  EXPECT_NE(name, 0u);
  EXPECT_EQ(TURealTimeAlarm::CheckIn(name), 0);
  int message = 0;
  // The clock was set to 600 above, so an alarm at 700 is still ahead and the status has to report
  // it as pending.
  EXPECT_EQ(TURealTimeAlarm::SetAlarm(name, TTime(700ul, kSeconds), 0, 0, &message, 4, 1), 0);
  unsigned char pending = 0;
  TTime when;
  long result = 1;
  EXPECT_EQ(TURealTimeAlarm::AlarmStatus(name, &pending, &when, &result), 0);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(when.ConvertTo(kSeconds), 700u);
  // Clearing removes the alarm but not the name: the status call still succeeds afterwards and
  // answers that nothing is pending. The name itself goes with CheckOut.
  EXPECT_EQ(TURealTimeAlarm::ClearAlarm(name), 0);
  EXPECT_EQ(TURealTimeAlarm::AlarmStatus(name, &pending, &when, &result), 0);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(TURealTimeAlarm::CheckOut(name), 0);
}

// In the task world the offset is added on reading and taken off on setting: 1234 s reads as 4834
// s local, and setting 10000 s local leaves the clock at 6400 s.
long AnHourEast() {
  return 3600;
}

void TimeTeller(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  KeepPatchArea(0x80000, 2);  // the boot starts a fresh record
  int64_t clock = GetGlobalTime().Value();
  // The clock value was taken a moment earlier; the two can be compared for equality because the
  // simulated clock doesn't move between the calls.
  TraceAt("task time 0 is the clock: %d", GetTaskTime(0).Value() == clock);
  TraceAt("own task time below the clock: %d", GetTaskTime(gCurrentTaskId).Value() <= clock);
  // The generic call is made directly to trace the error code, which GetTaskTime has no way to
  // return because its result is a time. A port's id in this place answers -10013.
  unsigned long high = 7;
  unsigned long low = 7;
  TraceAt("a port's id: %ld",
          GenericWithReturnSWI(3, GetPortSWI(kWellKnownNullPort), 0, 0, &high, &low, nullptr));
  SetTabletCalibrationData(10, 20, 30, 40);
  uintptr_t* request = PersistentInfoRequestBlock();
  // Clears the two words the trace reads, so that the tag and the third value, 30, must come from
  // the call.
  request[0] = request[3] = 0;
  long result = GetTabletCalibrationDataSWI();
  TraceAt("calibration: %ld, tag %d, third %lu", result, request[0] == kTabletCalibrationTag,
          static_cast<unsigned long>(request[3]));
  unsigned long base = 0;
  unsigned long size = 0;
  result = GetPatchInfo(&base, &size);
  TraceAt("patch: %ld, base %#lx, size %lu", result, base, size);
  request[0] = 2;
  TraceAt("patch request 2: %ld", GenericSWI(47));
  unsigned long name = 0;
  result = TURealTimeAlarm::NewName(&name);
  TraceAt("alarm name: %ld, not 0 %d", result, name != 0);
  TraceAt("clock: %lu s, local %lu s", TURealTimeAlarm::Time().ConvertTo(kSeconds), RealClockSeconds());
  result = SetRealClockSeconds(10000);
  TraceAt("set local: %ld, clock %lu s", result, GetRealTimeClock());
}

TEST(UserTimeTest, InATaskTheCallsGoThroughTheGate) {
  KernelWorldResult result = RunKernelWorld([] {
    // The clock and the zone procedure are set before the task starts, since its trace depends on
    // both.
    WriteRealTimeClock(1234);
    gRealClockZoneOffset = AnHourEast;
    StartTask(TimeTeller, 10, "TIME");
    KernelWorldRun();
  });
  ExpectWorld(result, {"0 TIME: task time 0 is the clock: 1", "0 TIME: own task time below the clock: 1",
                       "0 TIME: a port's id: -10013", "0 TIME: calibration: 0, tag 1, third 30",
                       "0 TIME: patch: 0, base 0x80000, size 8192", "0 TIME: patch request 2: -10006",
                       "0 TIME: alarm name: 0, not 0 1", "0 TIME: clock: 1234 s, local 4834 s",
                       "0 TIME: set local: 0, clock 6400 s"});
}

// A procedure alarm's procedure: notes the real-time clock's second it ran at.
long NoteFiringSecond(void* refCon) {
  *static_cast<unsigned long*>(refCon) = GetRealTimeClock();
  return 0;
}

TEST(UserTimeTest, AUserSideProcedureAlarmFiresAtTheTimeAsked) {
  KernelWorldResult result = RunBootedTest([] {
    unsigned long name = 0;
    ASSERT_EQ(TURealTimeAlarm::NewName(&name), 0);
    ASSERT_EQ(TURealTimeAlarm::CheckIn(name), 0);
    struct Case {
      const char* what;
      unsigned long seconds;  // the time asked: a clock second, or a span from now
      unsigned long relative;
    } cases[] = {{"absolute", 5, 0}, {"relative", 3, 1}};
    for (const Case& c : cases) {
      unsigned long start = GetRealTimeClock();
      // The second at which the alarm should fire, whichever way it is asked for. With the clock
      // at 100, the absolute case passes 105 and expects 105; the relative case passes 3 and
      // expects 103.
      unsigned long due = start + c.seconds;
      unsigned long asked = c.relative != 0 ? c.seconds : due;
      // The alarm keeps this address until it fires, so the variable must outlive the alarm; the
      // sleep further down in the same loop body sees to that. A value still 0 afterwards means
      // the procedure never ran.
      unsigned long fired = 0;
      ASSERT_EQ(
          TURealTimeAlarm::SetAlarm(name, TTime(asked, kSeconds), NoteFiringSecond, &fired, 1, c.relative), 0)
          << c.what;
      unsigned char pending = 0;
      TTime when;
      long last = 1;
      ASSERT_EQ(TURealTimeAlarm::AlarmStatus(name, &pending, &when, &last), 0) << c.what;
      EXPECT_EQ(pending, 1) << c.what;
      // A relative alarm is reported by the clock second it falls on, not by the span that was
      // passed in.
      EXPECT_EQ(when.ConvertTo(kSeconds), due) << c.what;
      // Sleeps two seconds past the due time. The procedure notes the second it ran at, so a late
      // firing within that margin still fails the check.
      Sleep((c.seconds + 2) * kSeconds);
      EXPECT_EQ(fired, due) << c.what;
      ASSERT_EQ(TURealTimeAlarm::AlarmStatus(name, &pending, &when, &last), 0) << c.what;
      // Once fired, the alarm is no longer pending, and the next case sets a new one under the
      // same name without clearing it.
      EXPECT_EQ(pending, 0) << c.what;
    }
    EXPECT_EQ(TURealTimeAlarm::CheckOut(name), 0);
    // A failed ASSERT leaves the body early and this line is then missing from the trace, so the
    // comparison of the whole trace also catches a run that stopped halfway.
    KernelTrace("alarms done");
  });
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace, (WorldTrace{"main: main", "alarms done", "the run ended"}));
}

}  // namespace
