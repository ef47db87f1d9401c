// The timer engine against a stable multimap, the real-time clock's alarm slots and request block,
// and the reboot record; all on the simulated clock, without tasks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "base/RomBugs.h"
#include "kernel/KernelHost.h"
#include "kernel/Ports.h"
#include "kernel/RealTimeClock.h"
#include "kernel/Timers.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"

namespace {

// Gives each test a simulated clock at zero, no armed alarm and empty alarm slots, so the due
// times in the tests can be written as plain numbers.
class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseRealClock(false);
    Int64 zero{0, 0};
    HostSetClock(&zero);
    DisableAlarm1();
    ClearRealTimeClockAlarm();
    WriteRealTimeClock(0);
    InitTime();
    TRealTimeClock::Reset();
    InitRealTimeClock();
  }
  void TearDown() override {
    DisableAlarm1();
    ClearRealTimeClockAlarm();
    // The real-time clock's alarm slots are left empty for the tests that come after.
    TRealTimeClock::Reset();
  }
  // Moves the clock and delivers the interrupts that are due, as a switch point does.
  static void AdvanceAndDeliver(unsigned long units) {
    // Advancing only moves the clock; due handlers run in the delivery. A test that wants to see
    // overdue alarms still waiting calls HostAdvanceClock alone.
    HostAdvanceClock(units);
    HostDeliverInterrupts();
  }
};

// Timer indices in the order they fired. The fixture does not empty it, so a test clears it before
// queueing.
std::vector<int> gFired;

// The argument is not an address but a timer index cast to a pointer, and is cast back here.
void RecordFiring(void* argument, Int64*) {
  gFired.push_back(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
}

// Runs random queue, remove and advance steps on the engine and on a multimap, and after each step
// compares the firings so far, the order of the queue and the alarm's state.
TEST_F(TimersTest, TheEngineFiresLikeAStableMultimapOfDueTimes) {
  // A fixed seed repeats the same steps on each run, so the step number printed by a failure can
  // be reached again.
  std::mt19937 random(109);
  constexpr int kTimers = 64;
  std::vector<std::unique_ptr<TSharedMemMsg>> messages;
  for (int i = 0; i < kTimers; ++i)
    messages.push_back(std::make_unique<TSharedMemMsg>());
  std::multimap<int64_t, int> model;  // equal due times keep their order of insertion
  std::vector<bool> queued(kTimers, false);
  gFired.clear();
  std::vector<int> expected;
  auto now = [] {
    Int64 clock;
    GetClock(&clock);
    return Int64Value(clock);
  };
  for (int step = 0; step < 3000; ++step) {
    int choice = static_cast<int>(random() % 10);
    int index = static_cast<int>(random() % kTimers);
    // Choices 0 to 4 queue an idle timer. For a timer already queued, 0 to 6 remove it instead;
    // everything else moves the clock, including 5 and 6 on an idle timer.
    if (choice < 5 && !queued[index]) {
      // Few distinct delays, so that equal due times are common.
      unsigned long delay = static_cast<unsigned long>(random() % 8) * 1000;
      bool accepted = gTimerEngine->QueueTimer(messages[index].get(), delay, reinterpret_cast<void*>(index),
                                               RecordFiring);
      // A delay of 0, about one draw in eight, must be refused, and then the model stays unchanged
      // too.
      ASSERT_EQ(accepted, delay != 0) << step;
      if (accepted) {
        // The simulated clock has not moved since QueueTimer, so this is the due time the engine
        // worked from: at clock 4200 a delay of 3000 is due at 7200.
        model.emplace(now() + static_cast<int64_t>(delay), index);
        queued[index] = true;
      }
    } else if (choice < 7 && queued[index]) {
      gTimerEngine->Remove(messages[index].get());
      // The model is keyed by due time, so the index has to be searched for. Erasing invalidates
      // the iterator, hence the break straight after it.
      for (auto each = model.begin(); each != model.end(); ++each) {
        if (each->second == index) {
          model.erase(each);
          break;
        }
      }
      queued[index] = false;
    } else {
      // A step of up to 2499 units can pass several due times at once: from 0, a step of 2400
      // fires the timers due at 1000 and at 2000, in that order.
      AdvanceAndDeliver(static_cast<unsigned long>(random() % 2500));
      // A timer due exactly now counts as fired, so the comparison includes equality.
      while (!model.empty() && model.begin()->first <= now()) {
        expected.push_back(model.begin()->second);
        queued[model.begin()->second] = false;
        model.erase(model.begin());
      }
    }
    // The whole history is compared after queueing and removing as well, which shows that neither
    // of them fires a timer by itself.
    ASSERT_EQ(gFired, expected) << step;
    // The engine's order is the model's.
    std::vector<int> engine, modelled;
    for (TSharedMemMsg* each = gTimerEngine->Head(); each != nullptr; each = gTimerEngine->Next(each))
      engine.push_back(static_cast<int>(reinterpret_cast<intptr_t>(each->fTimerArgument)));
    for (const auto& [due, each] : model)
      modelled.push_back(each);
    ASSERT_EQ(engine, modelled) << step;
    // The host alarm must be armed exactly while a timer is queued, so removing or firing the last
    // one has to disarm it.
    ASSERT_EQ(gHostAlarmArmed.load(), !model.empty()) << step;
  }
  // Guards the test itself: with few firings the comparisons above would pass while proving
  // little.
  EXPECT_GT(expected.size(), 500u);
  // The engine links the messages themselves, so those still queued must leave it before the
  // vector frees them.
  for (auto& each : messages)
    gTimerEngine->Remove(each.get());
}

TEST_F(TimersTest, ADueTimerIsNotQueuedAndARefusedTimeoutFailsAtOnce) {
  TSharedMemMsg message;
  gFired.clear();
  // A delay of 0 is answered with false; the handler is not called and no timer mark stays on the
  // message, so the caller has to act on the due timer itself.
  EXPECT_FALSE(gTimerEngine->QueueTimer(&message, 0, nullptr, RecordFiring));
  EXPECT_TRUE(gFired.empty());
  EXPECT_EQ(gTimerEngine->Head(), nullptr);
  EXPECT_EQ(message.fFlags & kMsgTimerMarks, 0u);
  message.fTimeout = kTimeoutRefused;
  EXPECT_FALSE(gTimerEngine->QueueTimeout(&message));
  message.fTimeout = 10;
  EXPECT_TRUE(gTimerEngine->QueueTimeout(&message));
  EXPECT_FALSE(gTimerEngine->QueueTimer(&message, 5, nullptr, RecordFiring));  // already marked
  // Taking out the only queued message leaves the engine empty, which must also disarm the alarm.
  gTimerEngine->Remove(&message);
  EXPECT_FALSE(gHostAlarmArmed.load());
}

// ----- The real-time clock -----

std::vector<unsigned long> gProcedureCalls;

// Packs who was called and when into one number: argument 2 at second 4610 gives 2004610. This
// stays readable while the clock is below 1000000 seconds. The returned 7 comes back later through
// AlarmStatus.
long AlarmProcedure(void* argument, unsigned long) {
  Int64 now;
  GetClock(&now);
  gProcedureCalls.push_back(reinterpret_cast<uintptr_t>(argument) * 1000000 + GetRealTimeClock());
  return 7;
}

// Run once more by ctest with VELTOR_ROM_BUGS set: the handheld handed out the name 0, which names a
// free slot.
TEST_F(TimersTest, NewNamesAreNeverZero) {
  // Starts at 99, which neither branch expects, so a name that was not written would show.
  unsigned long first = 99, second = 99;
  ASSERT_EQ(TRealTimeClock::NewName(&first), 0);
  ASSERT_EQ(TRealTimeClock::NewName(&second), 0);
  if (RomBugFixed()) {
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
  } else {
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
  }
}

TEST_F(TimersTest, SixteenSlotsAndCheckOut) {
  for (int i = 0; i < kRealTimeAlarmSlots; ++i)
    EXPECT_EQ(TRealTimeClock::CheckIn(100 + i), 0);
  EXPECT_EQ(TRealTimeClock::CheckIn(500), kRealTimeSlotsFull);
  // With all slots taken NewName overwrites the 99 with 0 besides returning the error.
  unsigned long name = 99;
  EXPECT_EQ(TRealTimeClock::NewName(&name), kRealTimeSlotsFull);
  EXPECT_EQ(name, 0u);
  // Slots are filled from index 0 in order of check-in, so 103, the fourth name, sits in slot 3.
  EXPECT_EQ(TRealTimeClock::FindSlot(103), 3);
  EXPECT_EQ(TRealTimeClock::CheckOut(101), 0);
  // Checking out an unknown name succeeds, whereas clearing its alarm is an error. The slot freed
  // by 101 is what lets 500 in at the end.
  EXPECT_EQ(TRealTimeClock::CheckOut(12345), 0);
  EXPECT_EQ(TRealTimeClock::ClearAlarm(12345), kRealTimeNotCheckedIn);
  EXPECT_EQ(TRealTimeClock::CheckIn(500), 0);
}

TEST_F(TimersTest, RelativeAlarmsMoveWhenTheClockIsSetAndAbsoluteOnesDoNot) {
  gProcedureCalls.clear();
  WriteRealTimeClock(1000);
  ASSERT_EQ(TRealTimeClock::CheckIn(1), 0);
  ASSERT_EQ(TRealTimeClock::CheckIn(2), 0);
  // The last argument makes the 60 a span from now, due at 1060. The second alarm names 1060 as a
  // clock time, so both would fall together if the clock were not set.
  ASSERT_EQ(TRealTimeClock::SetAlarm(1, 60, AlarmProcedure, reinterpret_cast<void*>(1), false, true), 0);
  ASSERT_EQ(TRealTimeClock::SetAlarm(2, 1060, AlarmProcedure, reinterpret_cast<void*>(2), false, false), 0);
  AdvanceAndDeliver(10 * kTimeUnitsPerSecond);
  EXPECT_TRUE(gProcedureCalls.empty());
  // Setting the clock from 1010 to 4610 passes the absolute 1060, and its procedure runs inside
  // this call. The relative alarm keeps its remaining 50 seconds and moves to 4660.
  TRealTimeClock::SetRealTimeClock(1010 + 3600);
  // The absolute alarm is due at once; the relative one still has 50 seconds to go.
  EXPECT_EQ(gProcedureCalls, (std::vector<unsigned long>{2 * 1000000 + 4610}));
  // Reaches 4659, one second short of the moved alarm, to pin down the exact second.
  AdvanceAndDeliver(49 * kTimeUnitsPerSecond);
  EXPECT_EQ(gProcedureCalls.size(), 1u);
  AdvanceAndDeliver(1 * kTimeUnitsPerSecond);
  EXPECT_EQ(gProcedureCalls, (std::vector<unsigned long>{2 * 1000000 + 4610, 1 * 1000000 + 4660}));
  bool armed = true;
  Int64 when{0, 0};
  long result = 0;
  EXPECT_EQ(TRealTimeClock::AlarmStatus(1, &armed, &when, &result), 0);
  EXPECT_FALSE(armed);
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(gHostRTCAlarmArmed);
}

TEST_F(TimersTest, TheRequestBlockCarriesAlarmRequests) {
  gProcedureCalls.clear();
  WriteRealTimeClock(500);
  // One block serves all the requests: word 0 selects the operation and word 1 keeps the name
  // handed out by the first, so later requests act on the same alarm.
  uintptr_t request[16] = {};
  request[0] = 5;  // new name
  ASSERT_EQ(RealTimeClockDispatch(request), 0);
  unsigned long name = request[1];
  EXPECT_NE(name, 0u);
  request[0] = 1;  // a procedure alarm 30 seconds from now: the span as a time in words 2 and 3
  request[2] = 0;
  request[3] = 30 * kTimeUnitsPerSecond;
  request[7] = 3;
  request[9] = 0;
  request[11] = reinterpret_cast<uintptr_t>(AlarmProcedure);
  request[12] = 1;
  ASSERT_EQ(RealTimeClockDispatch(request), 0);
  request[0] = 3;  // status
  ASSERT_EQ(RealTimeClockDispatch(request), 0);
  // Status answers with the armed flag in word 2, which pushes the time to words 3 and 4, one
  // further than in the request. The due time is 500 + 30 = 530.
  EXPECT_EQ(request[2], 1u);
  EXPECT_EQ(Int64Value(Int64{static_cast<long>(request[3]), request[4]}),
            static_cast<int64_t>(530 * kTimeUnitsPerSecond));
  request[0] = 7;  // the clock
  ASSERT_EQ(RealTimeClockDispatch(request), 0);
  EXPECT_EQ(request[3], 500 * kTimeUnitsPerSecond);
  request[0] = 8;  // set it 30 seconds on: the relative alarm moves too
  request[2] = 0;
  // An absolute alarm for 530 would be due at this setting. The relative one moves on to 560, so
  // no procedure may have run.
  request[3] = 530 * kTimeUnitsPerSecond;
  ASSERT_EQ(RealTimeClockDispatch(request), 0);
  EXPECT_EQ(GetRealTimeClock(), 530u);
  EXPECT_TRUE(gProcedureCalls.empty());
  request[0] = 2;  // clear
  request[1] = name;
  EXPECT_EQ(RealTimeClockDispatch(request), 0);
  request[0] = 6;  // check out, twice
  EXPECT_EQ(RealTimeClockDispatch(request), 0);
  EXPECT_EQ(RealTimeClockDispatch(request), 0);
  request[0] = 2;
  EXPECT_EQ(RealTimeClockDispatch(request), kRealTimeNotCheckedIn);
  request[0] = 9;
  EXPECT_EQ(RealTimeClockDispatch(request), kOSErrBadParameter);
  // Goes well past 560, where the alarm would have fired had clearing or checking out left it
  // armed.
  AdvanceAndDeliver(100 * kTimeUnitsPerSecond);
  EXPECT_TRUE(gProcedureCalls.empty());
}

TEST_F(TimersTest, AnAlarmThatNeedNotWakeFiresWhileTheMachineSleeps) {
  gProcedureCalls.clear();
  WriteRealTimeClock(0);
  ASSERT_EQ(TRealTimeClock::CheckIn(1), 0);
  ASSERT_EQ(TRealTimeClock::CheckIn(2), 0);
  TRealTimeClock::SetAlarm(1, 5, AlarmProcedure, reinterpret_cast<void*>(1), false, false);
  TRealTimeClock::SetAlarm(2, 8, AlarmProcedure, reinterpret_cast<void*>(2), true, false);
  HostAdvanceClock(6 * kTimeUnitsPerSecond);
  // The clock moved to 6 without delivery, so this call itself finds the alarm due at 5 and runs
  // it. That alarm was set without the wake flag, so the machine may sleep on.
  EXPECT_TRUE(TRealTimeClock::CheckAlarmsStaySleeping());
  EXPECT_EQ(gProcedureCalls, (std::vector<unsigned long>{1 * 1000000 + 6}));
  HostAdvanceClock(3 * kTimeUnitsPerSecond);
  // At 9 the alarm due at 8 is one that must wake the machine: the answer is false and its
  // procedure has not been run by the check.
  EXPECT_FALSE(TRealTimeClock::CheckAlarmsStaySleeping());
  EXPECT_EQ(gProcedureCalls.size(), 1u);
}

// ----- The reboot record -----

int gResets = 0;

// Swaps the host's reset hook for a counter, so Reboot returns to the test, and puts the old hook
// back afterwards.
class RebootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These words are meant to outlast a reboot, so they would also carry one test's reason into
    // the next.
    for (uintptr_t& word : gGlobalsThatLiveAcrossReboot)
      word = 0;
    gRebootProtectCount = 0;
    gWantReboot = false;
    gResets = 0;
    savedHook_ = gHostResetHook;
    gHostResetHook = [] { ++gResets; };
  }
  void TearDown() override {
    gHostResetHook = savedHook_;
    gRebootProtectCount = 0;
    gWantReboot = false;
    gHostPoweredOff = false;
  }
  void (*savedHook_)() = nullptr;
};

TEST_F(RebootTest, TheReasonIsWordFiveAndMinus10080Stays) {
  // The rows run in order on one record that is not cleared between them. The last two show that
  // once -10080 is stored, a later -10003 of either kind does not replace it.
  struct Case {
    long reason;
    unsigned long kind;
    long expected;
  } cases[] = {{-10001, 0, -10001},
               {-10002, kRebootStamp, 0},
               {kOSErrRebootKeptReason, kRebootStamp, -10076},
               {kOSErrRebootStickyReason, 0, -10080},
               {-10003, 0, -10080},
               {-10003, kRebootStamp, -10080}};
  testing::internal::CaptureStderr();
  int resets = 0;
  for (const Case& each : cases) {
    EXPECT_EQ(Reboot(each.reason, each.kind, false), 0);
    EXPECT_EQ(LastRebootError(), each.expected) << each.reason;
    EXPECT_EQ(gGlobalsThatLiveAcrossReboot[0], kRebootStamp);
    EXPECT_EQ(gResets, ++resets);
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(RebootTest, AProtectedRebootWaitsForTheProtectedCalls) {
  gRebootProtectCount = 1;
  // With the protect count above zero a reboot that respects protection is only noted in
  // gWantReboot.
  EXPECT_EQ(Reboot(-10005, 0, true), 0);
  EXPECT_TRUE(gWantReboot);
  EXPECT_EQ(gResets, 0);
  // This one is held back as well, but its reason is recorded at once.
  EXPECT_EQ(PowerOffAndReboot(-10006), 0);
  EXPECT_EQ(LastRebootError(), -10006);
  EXPECT_EQ(gResets, 0);
  testing::internal::CaptureStderr();
  // Passing false ignores the protect count, which is still 1, and resets immediately.
  EXPECT_EQ(Reboot(-10007, 0, false), 0);
  EXPECT_EQ(gResets, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host] machine reset requested\n");
}

TEST_F(RebootTest, ARebootEndsInPowerOffFromLevelThirteenAndEndsTheRun) {
  // The value 13 in the power word turns the reset into a power off: the text printed is the
  // power-off line alone, yet the reset hook still runs once.
  gGlobalsThatLiveAcrossReboot[kRebootPowerWord] = 13;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CantThrowInUndefinedModeReboot(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host] power off requested\n");
  EXPECT_EQ(LastRebootError(), kOSErrRebootRequested);
  EXPECT_TRUE(gHostPoweredOff);
  EXPECT_EQ(gResets, 1);
}

}  // namespace
