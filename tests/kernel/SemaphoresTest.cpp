// Semaphore operation lists against plain counters: all changes or none, counters out of range
// skipped, failures undone; without tasks, so every operation is made without waiting.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kernel/Semaphores.h"
#include "kernel/host/KernelErrors.h"

namespace {

// The model: a copy of the counters takes every change in order; a change that would block leaves
// the counters as they were.
long ModelOperation(std::vector<long>& counters, const std::vector<unsigned long>& operations) {
  std::vector<long> changed = counters;
  for (unsigned long operation : operations) {
    unsigned long counter = operation >> kSemCounterShift;
    auto change = static_cast<int16_t>(operation & 0xFFFF);
    if (counter >= changed.size()) continue;
    if (change == 0) {
      if (changed[counter] != 0) return kOSErrSemaphoreWouldBlock;
    } else if (change < 0 && changed[counter] + change < 0) {
      return kOSErrSemaphoreWouldBlock;
    } else {
      changed[counter] += change;
    }
  }
  counters = changed;
  return 0;
}

TEST(SemaphoresTest, OperationListsFollowPlainCounters) {
  std::mt19937 random(107);
  constexpr unsigned long kCounters = 4;
  TSemaphoreGroup group;
  ASSERT_EQ(group.Init(kCounters), 0);
  std::vector<long> model(kCounters, 0);
  int failures = 0;
  for (int step = 0; step < 5000; ++step) {
    std::vector<unsigned long> operations;
    int count = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
      // Counter numbers up to one past the last (skipped), changes from -3 to 3.
      unsigned long counter = random() % (kCounters + 1);
      long change = static_cast<long>(random() % 7) - 3;
      operations.push_back(SemOperation(counter, change));
    }
    TSemaphoreOpList list;
    ASSERT_EQ(list.Init(operations.size(), operations.data()), 0);
    long expected = ModelOperation(model, operations);
    ASSERT_EQ(group.SemOp(&list, kSemNoWait, nullptr), expected) << step;
    if (expected != 0) ++failures;
    for (unsigned long i = 0; i < kCounters; ++i)
      ASSERT_EQ(group.fSemaphores[i].fValue, model[i]) << step << " counter " << i;
  }
  EXPECT_GT(failures, 500);
}

TEST(SemaphoresTest, AFailedListUndoesItsEarlierChanges) {
  TSemaphoreGroup group;
  ASSERT_EQ(group.Init(2), 0);
  const unsigned long operations[] = {SemOperation(0, 1), SemOperation(1, -1)};
  TSemaphoreOpList list;
  ASSERT_EQ(list.Init(2, operations), 0);
  EXPECT_EQ(group.SemOp(&list, kSemNoWait, nullptr), kOSErrSemaphoreWouldBlock);
  EXPECT_EQ(group.fSemaphores[0].fValue, 0);
  TSemaphoreOpList empty;
  ASSERT_EQ(empty.Init(0, nullptr), 0);
  EXPECT_EQ(group.SemOp(&empty, 0, nullptr), 0);
}

}  // namespace
