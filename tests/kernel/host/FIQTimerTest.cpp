// The FIQ timer's four slots on one match register, delivered as a host interrupt source, and the
// delay timer's waits on the simulated clock.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/host/FIQTimer.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"

namespace {

std::vector<unsigned long> gFiredArguments;
// The timer and slot are globals because a slot's procedure is a plain function that receives just
// its context and argument.
TFIQTimer* gTimerUnderTest = nullptr;
FIQTimer* gRearmSlot = nullptr;

void Record(void*, unsigned long argument) {
  gFiredArguments.push_back(argument);
}

// Arms its own slot again from inside the interrupt, once.
void Rearm(void*, unsigned long argument) {
  gFiredArguments.push_back(argument);
  // The second arming passes 2, so the next firing records its argument and does not arm again.
  if (argument == 1) {
    gTimerUnderTest->SetFIQTimer(gRearmSlot, 500, 2);
    EXPECT_FALSE(FIQTimerEnabled());  // servicing: the match is programmed after it
  }
}

class FIQTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseRealClock(false);
    // Starts away from zero, so match values are 1000 plus the delay and can't be confused with
    // the delay itself.
    Int64 start = MakeInt64(1000);
    HostSetClock(&start);
    gFiredArguments.clear();
    timer_.Init();
    gTimerUnderTest = &timer_;
  }
  void TearDown() override {
    FIQTimerDisable();
    // The source would otherwise stay registered after timer_ is destroyed with the fixture.
    HostUnregisterInterruptSource(FIQDeadline, FIQDeliver);
  }
  // Moves the clock and delivers what is due, as a task switch does.
  static void Advance(unsigned long units) {
    HostAdvanceClock(units);
    HostDeliverInterrupts();
  }
  TFIQTimer timer_{nullptr};
};

TEST_F(FIQTimerTest, DelaysAreAtLeast180AndTheMatchIsAnInterruptSource) {
  FIQTimer* slot = timer_.AcquireFIQTimer(Record, nullptr);
  ASSERT_NE(slot, nullptr);
  // The delay of 10 is raised to 180, which puts the match at 1000 + 180 = 1180. At 1179 nothing
  // may fire; at 1180 the slot does, and with no slot left armed the timer is off and reports no
  // deadline.
  timer_.SetFIQTimer(slot, 10, 7);
  EXPECT_EQ(slot->fDelay, 180u);
  EXPECT_TRUE(FIQTimerEnabled());
  EXPECT_EQ(FIQTimerMatch(), 1180u);
  Int64 deadline{0, 0};
  ASSERT_TRUE(FIQDeadline(&deadline));
  EXPECT_EQ(Int64Value(deadline), 1180);
  Advance(179);
  EXPECT_TRUE(gFiredArguments.empty());
  Advance(1);
  EXPECT_EQ(gFiredArguments, std::vector<unsigned long>{7});
  EXPECT_FALSE(FIQTimerEnabled());
  EXPECT_FALSE(FIQDeadline(&deadline));
}

TEST_F(FIQTimerTest, SlotsDueTogetherFireTheLastSlotFirst) {
  FIQTimer* first = timer_.AcquireFIQTimer(Record, nullptr);
  FIQTimer* second = timer_.AcquireFIQTimer(Record, nullptr);
  FIQTimer* third = timer_.AcquireFIQTimer(Record, nullptr);
  timer_.SetFIQTimer(first, 1000, 1);
  timer_.SetFIQTimer(second, 1050, 2);
  timer_.SetFIQTimer(third, 5000, 3);
  Advance(1000);
  // The second slot is within 180 units of the first: both are due, the later slot first.
  EXPECT_EQ(gFiredArguments, (std::vector<unsigned long>{2, 1}));
  // Servicing at 2000 takes the elapsed 1000 units off the slots still waiting, so 5000 becomes
  // 4000. fDelay is thus what remains, not what was first asked for.
  EXPECT_EQ(third->fDelay, 4000u);
  Advance(4000);
  EXPECT_EQ(gFiredArguments, (std::vector<unsigned long>{2, 1, 3}));
}

TEST_F(FIQTimerTest, FourSlotsReleasedOneByOneOrByContext) {
  int context = 0;
  FIQTimer* slots[4];
  for (FIQTimer*& slot : slots) {
    slot = timer_.AcquireFIQTimer(Record, &context);
    ASSERT_NE(slot, nullptr);
  }
  // All four slots are taken, so a fifth request answers null and callers have to check for it.
  EXPECT_EQ(timer_.AcquireFIQTimer(Record, nullptr), nullptr);
  timer_.ReleaseFIQTimer(slots[1]);
  // The freed slot is handed out again, this time with a null context. Releasing by context below
  // therefore frees slots 0 and 3 but leaves slot 1 in use; a null fProcedure marks a free slot.
  EXPECT_EQ(timer_.AcquireFIQTimer(Record, nullptr), slots[1]);
  timer_.ReleaseFIQTimers(&context);
  EXPECT_EQ(timer_.Slot(0).fProcedure, nullptr);
  EXPECT_EQ(timer_.Slot(3).fProcedure, nullptr);
  EXPECT_NE(timer_.Slot(1).fProcedure, nullptr);
}

TEST_F(FIQTimerTest, ASlotArmedFromItsProcedureIsProgrammedAfterServicing) {
  gRearmSlot = timer_.AcquireFIQTimer(Rearm, nullptr);
  timer_.SetFIQTimer(gRearmSlot, 300, 1);
  Advance(300);
  EXPECT_EQ(gFiredArguments, std::vector<unsigned long>{1});
  EXPECT_TRUE(FIQTimerEnabled());
  // The new delay counts from the firing at 1300, which puts the next match at 1800.
  EXPECT_EQ(FIQTimerMatch(), 1300u + 500u);
  Advance(500);
  EXPECT_EQ(gFiredArguments, (std::vector<unsigned long>{1, 2}));
}

TEST(DelayTimerTest, WaitsOnTheSimulatedClockMoveItToTheirEnd) {
  HostUseRealClock(false);
  Int64 start = MakeInt64(0xFFFFFF00);  // the counter wraps during the waits
  HostSetClock(&start);
  ShortTimerDelay(0);
  EXPECT_EQ(FIQTimerCounter(), 0xFFFFFF00u);
  ShortTimerDelay(0x200);
  // 0xFFFFFF00 + 0x200 passes 32 bits and leaves 0x100, so the wait must work across the wrap
  // instead of comparing raw counter values.
  EXPECT_EQ(FIQTimerCounter(), 0x100u);
  TDelayTimer delay;
  delay.ResetTimeOut(1000);
  EXPECT_FALSE(delay.TimedOut());
  HostAdvanceClock(400);
  EXPECT_FALSE(delay.TimedOut());
  // With an argument the question is whether that many units have passed since the reset; 400
  // have, though the 1000 set as the limit have not.
  EXPECT_TRUE(delay.TimedOut(400));
  // Counts from the reset and not from now: 400 units are already gone, so it waits the other 600
  // and ends at 0x100 + 1000.
  delay.ShortTimerDelayUntil(1000);
  EXPECT_TRUE(delay.TimedOut());
  EXPECT_EQ(FIQTimerCounter(), 0x100u + 1000u);
  // The plain delay counts from now and answers the counter at its end, 50 units further on.
  EXPECT_EQ(delay.ShortTimerDelay(50), 0x100u + 1050u);
  EXPECT_EQ(TDelayTimer::ConvertToHardwareTime(9), 10u);
}

}  // namespace
