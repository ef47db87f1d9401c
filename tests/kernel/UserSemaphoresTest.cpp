// Semaphore handles, locks and monitors in task worlds on the simulated clock: traces of contention,
// the lock without its owner word, the grabber, the readers-writer lock, a monitor told to quit, and
// a seeded random run of tasks taking and releasing locks with preemption points in between, checked
// for mutual exclusion.
#include "kernel/UserSemaphores.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/TaskBodies.h"

namespace {

TULockingSemaphore* gLock = nullptr;

void AwaitLock() {
  while (gLock == nullptr)
    WorldYield();
}

TEST(UserSemaphoresTest, ALockWithoutItsOwnerWordAnswersBadParameter) {
  // Without tasks Init fails and leaves no owner word; acquiring and releasing touch nothing.
  TULockingSemaphore lock;
  EXPECT_EQ(lock.Init(), kOSErrNotATask);
  EXPECT_EQ(lock.Acquire(0), kOSErrBadParameter);
  EXPECT_EQ(lock.Release(), kOSErrBadParameter);
  EXPECT_EQ(lock.GetId(), 0u);
  TUSemaphoreOpList list;
  EXPECT_EQ(list.Init(0), kOSErrBadParameter);
  KernelWorldResult result = RunInTasks({[] {
    TULockingSemaphore never;
    EXPECT_EQ(never.Acquire(0), kOSErrBadParameter);
    EXPECT_EQ(never.Release(), kOSErrBadParameter);
    TULockingSemaphoreGrabber grabber(&never, TULockingSemaphoreGrabber::kNonBlocking);
    EXPECT_EQ(grabber.GetLock(), nullptr);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

// ----- Two tasks contend for a lock -----

void Holder() {
  gLock = new TULockingSemaphore;
  TraceAt("made %ld", gLock->Init());
  TraceAt("acquired %ld", gLock->Acquire(0));
  WorldYield();
  TraceAt("releases");
  TraceAt("released %ld", gLock->Release());
  WorldYield();
  TraceAt("acquires again");
  TraceAt("acquired %ld", gLock->Acquire(0));
  TraceAt("released %ld", gLock->Release());
}

void Contender() {
  AwaitLock();
  TraceAt("tries %ld", gLock->Acquire(kSemNoWait));
  {
    TULockingSemaphoreGrabber grabber(gLock, TULockingSemaphoreGrabber::kNonBlocking);
    TraceAt("the grabber holds %d", grabber.GetLock() != nullptr);
  }
  TraceAt("acquires");
  long result = gLock->Acquire(0);
  TraceAt("acquired %ld", result);
  WorldYield();
  TraceAt("releases");
  TraceAt("released %ld", gLock->Release());
}

TEST(UserSemaphoresTest, TheSecondOfTwoTasksBlocksUntilTheFirstReleases) {
  ExpectWorld(
      RunInTasks({Holder, Contender}),
      {"0 TSK1: made 0", "0 TSK1: acquired 0", "0 TSK2: tries -10025", "0 TSK2: the grabber holds 0",
       "0 TSK2: acquires", "0 TSK1: releases", "0 TSK2: acquired 0", "0 TSK1: released 0", "0 TSK2: releases",
       "0 TSK2: released 0", "0 TSK1: acquires again", "0 TSK1: acquired 0", "0 TSK1: released 0"});
}

// A failed try leaves a wake-up pending (the counter at 1), so the holder's release finds no waiter to
// wake and answers -10025; the next blocking acquire takes that wake-up and then the lock.
void PendingHolder() {
  gLock = new TULockingSemaphore;
  gLock->Init();
  TraceAt("acquired %ld", gLock->Acquire(0));
  WorldYield();
  TraceAt("released %ld", gLock->Release());
  TraceAt("acquired %ld", gLock->Acquire(0));
  TraceAt("released %ld", gLock->Release());
}

void Trier() {
  AwaitLock();
  TraceAt("tries %ld", gLock->Acquire(kSemNoWait));
}

TEST(UserSemaphoresTest, AReleaseAfterAFailedTryFindsTheWakeUpPending) {
  ExpectWorld(RunInTasks({PendingHolder, Trier}),
              {"0 TSK1: acquired 0", "0 TSK2: tries -10025", "0 TSK1: released -10025", "0 TSK1: acquired 0",
               "0 TSK1: released 0"});
}

// ----- Readers and writers -----

TURdWrSemaphore* gReadWrite = nullptr;

void Reader() {
  gReadWrite = new TURdWrSemaphore;
  TraceAt("made %ld", gReadWrite->Init());
  TraceAt("reads %ld", gReadWrite->AcquireRd(0));
  TraceAt("a second reader %ld", gReadWrite->AcquireRd(0));
  WorldYield();
  TraceAt("releases both");
  gReadWrite->ReleaseRd();
  gReadWrite->ReleaseRd();
  TraceAt("tries to read %ld", gReadWrite->AcquireRd(kSemNoWait));
}

void Writer() {
  while (gReadWrite == nullptr)
    WorldYield();
  TraceAt("tries to write %ld", gReadWrite->AcquireWr(kSemNoWait));
  TraceAt("writes");
  TraceAt("wrote %ld", gReadWrite->AcquireWr(0));
  WorldYield();
  TraceAt("released %ld", gReadWrite->ReleaseWr());
}

TEST(UserSemaphoresTest, AWriterWaitsForTheReadersAndKeepsThemOut) {
  ExpectWorld(RunInTasks({Reader, Writer}),
              {"0 TSK1: made 0", "0 TSK1: reads 0", "0 TSK1: a second reader 0",
               "0 TSK2: tries to write -10025", "0 TSK2: writes", "0 TSK1: releases both", "0 TSK2: wrote 0",
               "0 TSK1: tries to read -10025", "0 TSK2: released 0"});
}

// ----- A monitor told to quit -----

long TracingMonitor(void*, long selector, void*) {
  TraceAt("serves %ld", selector);
  return 0;
}

TEST(UserSemaphoresTest, AnOwnedMonitorIsToldToQuitBeforeItIsDestroyed) {
  ExpectWorld(RunInTasks({[] {
                TUMonitor* monitor = new TUMonitor;
                TraceAt("made %ld",
                        monitor->Init(TracingMonitor, 2048, nullptr, 0, 0, FourCharName("TMON"), 0));
                TraceAt("called %ld", MonitorDispatchSWI(monitor->GetId(), 7, nullptr));
                TUMonitor wrapper(monitor->GetId());
                wrapper.DestroyObject();
                TraceAt("a wrapper let go");
                TraceAt("called again %ld", MonitorDispatchSWI(monitor->GetId(), 8, nullptr));
                unsigned long id = monitor->GetId();
                delete monitor;
                TraceAt("destroyed; gone %d", WorldDestroy(id) == kOSErrBadObjectId);
              }}),
              {"0 TSK1: made 0", "0 TMON: serves 7", "0 TSK1: called 0", "0 TSK1: a wrapper let go",
               "0 TMON: serves 8", "0 TSK1: called again 0", "0 TSK1: destroyed; gone 1"});
}

// ----- Random contention -----

constexpr int kRounds = 150;
int gInside = 0;

// Takes and releases the lock at random, holding it across preemption points and clock steps.
void Locker(unsigned seed) {
  AwaitLock();
  std::mt19937 random(seed);
  for (int round = 0; round < kRounds; ++round) {
    bool tryOnly = random() % 4 == 0;
    long result = gLock->Acquire(tryOnly ? kSemNoWait : 0);
    if (tryOnly && result == kOSErrSemaphoreWouldBlock) {
      WorldYield();
      continue;
    }
    ASSERT_EQ(result, 0) << "round " << round;
    ASSERT_EQ(++gInside, 1) << "two holders in round " << round;
    for (unsigned pause = random() % 3; pause > 0; --pause) {
      HostAdvanceClock(random() % 40000);
      if (random() % 2) WorldYield();
      HostPreemptionPoint();
    }
    --gInside;
    long released = gLock->Release();
    EXPECT_TRUE(released == 0 || released == kOSErrSemaphoreWouldBlock) << released;
    if (random() % 3 == 0) WorldYield();
  }
}

TEST(UserSemaphoresTest, RandomTakersNeverHoldTheLockTogether) {
  KernelWorldResult result =
      RunInTasks({[] {
                    gLock = new TULockingSemaphore;
                    ASSERT_EQ(gLock->Init(), 0);
                    Locker(1);
                  },
                  [] { Locker(2); }, [] { Locker(3); }, [] { Locker(4); }, [] { Locker(5); }});
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
