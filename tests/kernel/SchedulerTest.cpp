// The scheduler called directly: its buckets against 32 FIFO lists under a seeded random sequence,
// the preferred task, holding and allowing, and removing the running task.
#include "kernel/Scheduler.h"

#include <gtest/gtest.h>

#include "base/Memory.h"

#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

// Each test gets a fresh scheduler and a running task of priority 0 that is current but in no
// bucket, as a task that has been switched to would be. SetUp points the kernel's globals at these
// members and clears pending requests and holds. gCountTaskTime is not reset here, so the test
// that turns it on also turns it off.
class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gKernelScheduler = &scheduler_;
    running_.fPriority = 0;
    gCurrentTask = &running_;
    gIdleTask = &idle_;
    gTaskPriority = 0;
    gSchedule = false;
    gScheduleRequested = false;
    gHoldScheduleLevel = 0;
  }
  // The globals point into the fixture, which is destroyed after each test; clearing them keeps
  // later code from following dangling pointers.
  void TearDown() override {
    gCurrentTask = nullptr;
    gIdleTask = nullptr;
    gKernelScheduler = nullptr;
    gSchedule = false;
  }
  TScheduler scheduler_;
  TTask running_;
  TTask idle_;
};

TEST_F(SchedulerTest, BucketsMatchThirtyTwoFifoListsUnderRandomOperations) {
  // The fixed seed repeats the same sequence on each run, so the step number in a failure message
  // leads back to the same state.
  std::mt19937 random(105);
  std::vector<std::unique_ptr<TTask>> tasks;
  for (int i = 0; i < 96; ++i) {
    tasks.push_back(std::make_unique<TTask>());
    tasks.back()->fPriority = random() % 32;
    tasks.back()->fName = static_cast<unsigned long>(i);
  }
  std::deque<TTask*> model[32];
  // The ready bit decides whether a task may be added or removed; the model holds a task exactly
  // while the bit is set.
  auto queued = [&](TTask* task) { return (task->fState & kTaskStateReady) != 0; };
  for (int step = 0; step < 20000; ++step) {
    TTask* task = tasks[random() % tasks.size()].get();
    switch (random() % 4) {
      // Two of the four cases add, so the buckets tend to fill. With 96 tasks over 32 priorities a
      // bucket often holds several, and order within it matters.
      case 0:
      case 1:
        if (!queued(task)) {
          scheduler_.Add(task);
          model[task->fPriority].push_back(task);
        }
        break;
      case 2:
        if (queued(task)) {
          scheduler_.Remove(task);
          std::erase(model[task->fPriority], task);
        }
        break;
      case 3: {
        bool prefer = random() % 4 == 0 && queued(task);
        if (prefer) scheduler_.SetPreferredTask(task);
        int highest = 31;
        while (highest >= 0 && model[highest].empty())
          --highest;
        TTask* expected = nullptr;
        if (highest >= 0) {
          // The preference counts only within the highest non-empty bucket. A preferred task of
          // priority 5 loses to the head of bucket 9, but in bucket 9 itself it is taken from any
          // position, which is why it is erased by value instead of popped from the front.
          expected = prefer && task->fPriority == static_cast<unsigned long>(highest)
                         ? task
                         : model[highest].front();
          std::erase(model[highest], expected);
        }
        ASSERT_EQ(scheduler_.RemoveHighestPriority(), expected) << "step " << step;
        // One take uses up the preference, even when the preferred task was not the one returned.
        EXPECT_EQ(scheduler_.PreferredTask(), nullptr);
        if (expected != nullptr) {
          EXPECT_FALSE(queued(expected));
        }
        break;
      }
    }
    // Bit p stands for a non-empty list p: tasks at priorities 0 and 5 give mask 0x21 and highest
    // 5. With no tasks both are 0, so the highest priority alone cannot tell an empty scheduler
    // from one with work at priority 0.
    uint64_t mask = 0;
    unsigned long highest = 0;
    for (unsigned long p = 0; p < 32; ++p) {
      if (model[p].empty()) continue;
      mask |= uint64_t{1} << p;
      highest = p;
      ASSERT_EQ(scheduler_.BucketHead(p), model[p].front()) << "step " << step;
    }
    ASSERT_EQ(scheduler_.PriorityMask(), mask) << "step " << step;
    ASSERT_EQ(scheduler_.HighestPriority(), highest) << "step " << step;
  }
  // The tasks are destroyed before the fixture's scheduler, so they are unlinked first.
  for (auto& task : tasks)
    if (queued(task.get())) scheduler_.Remove(task.get());
}

// Add compares with gTaskPriority, not with the running task's own field: priority 3 is above
// running_'s 0 but below 5, and asks for nothing.
TEST_F(SchedulerTest, AddingAsksForTheSchedulerOrAReschedule) {
  TTask low, high;
  low.fPriority = 3;
  high.fPriority = 8;
  gTaskPriority = 5;
  gWantSchedulerToRun = false;
  scheduler_.Add(&low);
  EXPECT_FALSE(gWantSchedulerToRun);  // below the running priority
  EXPECT_FALSE(gSchedule);
  scheduler_.Add(&high);
  EXPECT_TRUE(gWantSchedulerToRun);  // the time slice decides, not an immediate switch
  EXPECT_FALSE(gSchedule);
  scheduler_.Remove(&high);
  scheduler_.Remove(&low);
  // Priority 3 is still below gTaskPriority, yet the idle task gives way at once.
  gCurrentTask = &idle_;
  scheduler_.Add(&low);  // while idle: a reschedule
  EXPECT_TRUE(gSchedule);
  scheduler_.AddWhenNotCurrent(&idle_);  // current: not added
  EXPECT_EQ(idle_.fState, 0u);
  scheduler_.Remove(&low);
}

// Holds nest: two holds need two allows. The first allow leaves the request pending, and the
// second turns it into gSchedule and clears it.
TEST_F(SchedulerTest, HoldingDefersARescheduleUntilTheLastAllow) {
  HoldSchedule();
  HoldSchedule();
  WantSchedule();
  EXPECT_FALSE(gSchedule);
  EXPECT_TRUE(gScheduleRequested);
  AllowSchedule();
  EXPECT_FALSE(gSchedule);
  AllowSchedule();
  EXPECT_TRUE(gSchedule);
  EXPECT_FALSE(gScheduleRequested);
}

// The running task is in no bucket, so removing it means clearing gCurrentTask and asking for
// another task.
TEST_F(SchedulerTest, RemovingTheRunningTaskLeavesNoCurrentTask) {
  scheduler_.Remove(&running_);
  EXPECT_EQ(gCurrentTask.load(), nullptr);
  EXPECT_TRUE(gSchedule);
  EXPECT_TRUE(gWantSchedulerToRun);
  scheduler_.Remove(nullptr);
}

TEST_F(SchedulerTest, ScheduleRequeuesTheRunnerAndFallsBackToIdle) {
  TTask other;
  other.fPriority = 0;
  scheduler_.Add(&other);
  EXPECT_EQ(scheduler_.Schedule(), &other);  // the runner goes to the tail behind it
  // The test makes the switch itself; the next call then requeues other and finds running_ at the
  // head.
  gCurrentTask = &other;
  EXPECT_EQ(scheduler_.Schedule(), &running_);
  // With no current task nothing is requeued, and removing other empties the buckets.
  gCurrentTask = nullptr;
  scheduler_.Remove(&other);
  EXPECT_EQ(scheduler_.Schedule(), &idle_);
  EXPECT_FALSE(gSchedule);
}

TEST_F(SchedulerTest, EachSwitchChargesMemoryAndRunTimeToTheTaskThatLeaves) {
  TTask other;
  scheduler_.Add(&other);
  gCountTaskTime = true;
  EXPECT_EQ(Scheduler(), &other);  // the first switch only starts the measurement
  gCurrentTask = &other;
  Int64 start;
  GetClock(&start);
  // The simulated clock moves only when told, so the charge can be checked as exactly 500.
  HostAdvanceClock(500);
  unsigned long swaps = gNumberOfTaskSwaps;
  void* block = NewPtr(1000);
  EXPECT_EQ(Scheduler(), &running_);
  EXPECT_EQ(Int64Value(other.fTaskTime), 500);
  EXPECT_GE(other.fPtrsUsed, 1000u);
  EXPECT_EQ(other.fMemUsed, other.fPtrsUsed + other.fHandlesUsed);
  EXPECT_EQ(gNumberOfTaskSwaps, swaps + 1);
  DisposPtr(static_cast<Ptr>(block));
  gCountTaskTime = false;
  // The last switch put other back in a bucket. It is a local and must be unlinked before it goes
  // out of scope, and as a queued task, not as the current one.
  gCurrentTask = &running_;
  scheduler_.Remove(&other);
}

int gDeferredRuns = 0;

// The flag has to be cleared before the hook runs, or the hook's own request would be lost. Runs 1
// and 2 set it again and run 3 does not, so the loop ends at three.
TEST_F(SchedulerTest, DeferredWorkRunsFirstUntilNoneIsWanted) {
  gPortDeferredSendNotify = [] {
    if (++gDeferredRuns < 3) gWantDeferred = true;  // work that queues more work
  };
  gWantDeferred = true;
  EXPECT_EQ(SWIExitSchedule(), &running_);
  EXPECT_EQ(gDeferredRuns, 3);
  EXPECT_FALSE(gWantDeferred);
  gPortDeferredSendNotify = nullptr;
}

}  // namespace
