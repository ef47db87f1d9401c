// The tests' pacing of a world's simulated clock against the real one: the paced deadline stands until
// the world reaches it, and delivering it lets the real time catch up before the next step is given.
#include "tests/support/WorldPacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/host/HostMachine.h"

namespace {

bool AlwaysBusy() {
  return true;
}

int64_t WorldNow() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

class WorldPacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseRealClock(false);
    Int64 start = MakeInt64(1000000);
    HostSetClock(&start);
  }
};

// An idle world sleeps to its earliest deadline at once; a paced deadline that moved on with the real
// time at every look was never reached, and the world spun through its idle loop instead of sleeping.
TEST_F(WorldPacingTest, ThePacedDeadlineStandsUntilTheWorldReachesIt) {
  world_pacing::ClockPacing pacing(AlwaysBusy);
  ASSERT_TRUE(pacing.Registered());
  Int64 first;
  ASSERT_TRUE(world_pacing::Deadline(&first));
  EXPECT_GT(Int64Value(first), WorldNow());
  EXPECT_LE(Int64Value(first), WorldNow() + world_pacing::kStepUnits + 3686 * 1000);
  // Real time passes while the world looks again without moving its clock: the same deadline.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  Int64 again;
  ASSERT_TRUE(world_pacing::Deadline(&again));
  EXPECT_EQ(Int64Value(again), Int64Value(first));

  // The world sleeps to it: it is due, and its delivery gives the next step from the real time.
  HostSleepUntil(&first);
  Int64 due;
  ASSERT_TRUE(world_pacing::Deadline(&due));
  EXPECT_LE(Int64Value(due), WorldNow());
  world_pacing::Deliver();
  Int64 next;
  ASSERT_TRUE(world_pacing::Deadline(&next));
  EXPECT_GT(Int64Value(next), WorldNow());
}

// A peer that is no longer busy lets the clock run free: no deadline, and a later busy spell starts
// from the world's time then.
TEST_F(WorldPacingTest, AnIdlePeerGivesNoDeadline) {
  static bool busy = true;
  world_pacing::ClockPacing pacing([] { return busy; });
  Int64 first;
  ASSERT_TRUE(world_pacing::Deadline(&first));
  busy = false;
  Int64 none = MakeInt64(-1);
  EXPECT_FALSE(world_pacing::Deadline(&none));
  Int64 later = MakeInt64(Int64Value(first) + 100000);
  HostSleepUntil(&later);
  busy = true;
  Int64 again;
  ASSERT_TRUE(world_pacing::Deadline(&again));
  EXPECT_GT(Int64Value(again), WorldNow());
  EXPECT_LE(Int64Value(again), WorldNow() + world_pacing::kStepUnits + 3686 * 1000);
}

}  // namespace
