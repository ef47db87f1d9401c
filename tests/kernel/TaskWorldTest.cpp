// Task worlds on host threads under the baton, each run in a child process by the kernel test host on
// the simulated clock. Tasks append (clock, task, step) to a trace; only the baton holder runs, so the
// trace is the schedule, and each test compares it whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel/ObjectManager.h"
#include "kernel/Scheduler.h"
#include "kernel/Task.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "tests/support/KernelTestHost.h"

namespace task_world_test {
namespace {

using Trace = std::vector<std::string>;

constexpr unsigned long kName(const char (&text)[5]) {
  return static_cast<unsigned long>(text[0]) << 24 | static_cast<unsigned long>(text[1]) << 16 |
         static_cast<unsigned long>(text[2]) << 8 | static_cast<unsigned long>(text[3]);
}

constexpr unsigned long kStepUnits = 30000;
int gSteps = 4;
unsigned long gStartAtFirstStep = 0;

void TraceStep(int step) {
  KernelTrace("%lld %s %d", ClockNow(), CurrentTaskName().c_str(), step);
}

// Each step is traced, advances the clock and reaches a preemption point.
void Stepper(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  for (int step = 0; step < gSteps; ++step) {
    TraceStep(step);
    if (step == 0 && gStartAtFirstStep != 0) {
      KernelCheck(KernelWorldStartTask(gStartAtFirstStep) == 0, "the start request");
      gStartAtFirstStep = 0;
    }
    HostAdvanceClock(kStepUnits);
    HostPreemptionPoint();
  }
}

void ShortStepper(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  for (int step = 0; step < 2; ++step) {
    TraceStep(step);
    HostAdvanceClock(kStepUnits);
    HostPreemptionPoint();
  }
}

void ExpectTaskWorld(const KernelWorldResult& result, const Trace& trace, const std::string& errors) {
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.failures, Trace{});
  EXPECT_EQ(result.trace, trace);
  EXPECT_EQ(result.errors, errors);
}

const std::string kIdleStop = "[host] idle with nothing to wait for: stopping\n";

TEST(TaskWorldTest, TwoTasksOfOnePriorityAlternateEverySlice) {
  KernelWorldResult result = RunKernelWorld([] {
    unsigned long first = KernelWorldNewTask(Stepper, 10, kName("TSKA"));
    unsigned long second = KernelWorldNewTask(Stepper, 10, kName("TSKB"));
    KernelWorldStartTask(first);
    KernelWorldStartTask(second);
    KernelWorldRun();
    // The first task to end was deleted when the second asked to die; the second waits for the next
    // request.
    KernelTrace("after the run: first %d, second %d", gObjectTable->Exists(first),
                gObjectTable->Exists(second));
  });
  ExpectTaskWorld(result,
              {"0 TSKA 0", "30000 TSKA 1", "60000 TSKA 2", "90000 TSKB 0", "120000 TSKB 1", "150000 TSKB 2",
               "180000 TSKA 3", "210000 TSKB 3", "after the run: first 0, second 1"},
              kIdleStop);
}

// An input source that a thread outside the kernel makes due once the world has gone idle.
std::atomic<bool> gOutsideInput{false};

bool OutsideInputDeadline(Int64* deadline) {
  if (!gOutsideInput.load()) return false;
  *deadline = MakeInt64(0);
  return true;
}

void OutsideInputDeliver() {
  gOutsideInput = false;
  KernelTrace("the input came");
  HostStopTasks();
}

TEST(TaskWorldTest, OnTheRealClockAWorldWithNothingDueWaitsForInputFromOutside) {
  // On the simulated clock nothing can come any more; on the real clock a pen, a key or a line may.
  KernelWorldResult result = RunKernelWorld([] {
    HostUseRealClock(true);
    HostRegisterInterruptSource(OutsideInputDeadline, OutsideInputDeliver);
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      gOutsideInput = true;
      HostWakeIdleSleep();
    }).detach();
    KernelWorldRun();
  });
  ExpectTaskWorld(result, {"the input came"}, "");
}

TEST(TaskWorldTest, AHigherPriorityTaskWaitsForTheSlice) {
  KernelWorldResult result = RunKernelWorld([] {
    gSteps = 6;
    unsigned long low = KernelWorldNewTask(Stepper, 10, kName("TSKA"));
    gStartAtFirstStep = KernelWorldNewTask(ShortStepper, 20, kName("TSKH"));
    KernelWorldStartTask(low);
    KernelWorldRun();
  });
  ExpectTaskWorld(result,
              {"0 TSKA 0", "30000 TSKA 1", "60000 TSKA 2", "90000 TSKA 3", "120000 TSKH 0", "150000 TSKH 1",
               "180000 TSKA 4", "210000 TSKA 5"},
              kIdleStop);
}

// Blocks the current task as a system call does, and answers the call's result from register 0.
long BlockCurrentTask() {
  TTask* self = gCurrentTask.load();
  UnScheduleTask(self);
  self->fRegisters[15] = kSystemCallMarker;
  long switched = HostSWIExit(self, kSystemCallMarker);
  KernelCheck(switched == 1, "a blocked task comes back switched");
  return static_cast<long>(self->fRegisters[0]);
}

TTask* gSleeper = nullptr;

void AlarmHandler() {
  KernelTrace("%lld alarm", ClockNow());
  ScheduleTask(gSleeper);
}

void Sleeper(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceStep(0);
  gSleeper = gCurrentTask.load();
  Int64 when = MakeInt64(ClockNow() + 1000000);
  KernelCheck(SetAlarm(&when), "the alarm is set");
  gSleeper->fRegisters[0] = 55;
  long result = BlockCurrentTask();
  KernelTrace("%lld %s woke with %ld", ClockNow(), CurrentTaskName().c_str(), result);
}

TEST(TaskWorldTest, TheIdleTaskJumpsToTheNextAlarm) {
  KernelWorldResult result = RunKernelWorld([] {
    gHostKernel.timerInterrupt = AlarmHandler;
    KernelWorldStartTask(KernelWorldNewTask(Sleeper, 10, kName("SLPR")));
    KernelWorldRun();
  });
  ExpectTaskWorld(result, {"0 SLPR 0", "1000000 alarm", "1000000 SLPR woke with 55"}, kIdleStop);
}

// A receiver blocks; a sender of the same priority stores the result in its register 0 and wakes it.
void Receiver(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  gSleeper = gCurrentTask.load();
  TraceStep(0);
  long result = BlockCurrentTask();
  KernelTrace("%s received %ld", CurrentTaskName().c_str(), result);
}

void Sender(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceStep(0);
  gSleeper->fRegisters[0] = 4321;
  ScheduleTask(gSleeper);
  TraceStep(1);
  // A system call whose work leaves the same task current: no hand-over.
  KernelCheck(HostSWIExit(gCurrentTask.load(), kSystemCallMarker) == 0, "the same task goes on");
  TraceStep(2);
}

TEST(TaskWorldTest, ABlockedTaskGetsTheResultItsWakerStored) {
  KernelWorldResult result = RunKernelWorld([] {
    KernelWorldStartTask(KernelWorldNewTask(Receiver, 10, kName("RECV")));
    KernelWorldStartTask(KernelWorldNewTask(Sender, 10, kName("SEND")));
    KernelWorldRun();
  });
  ExpectTaskWorld(result, {"0 RECV 0", "0 SEND 0", "0 SEND 1", "0 SEND 2", "RECV received 4321"}, kIdleStop);
}

// A redirect into a monitor unwinds the task's stack to its trampoline; any other redirect is called
// where the task stands; an entry that returns ends in BadExit.
void MonitorGlue(uintptr_t r0, uintptr_t, uintptr_t, uintptr_t) {
  KernelTrace("%s in the monitor glue with %lu", CurrentTaskName().c_str(), static_cast<unsigned long>(r0));
}

void Redirected(uintptr_t r0, uintptr_t, uintptr_t, uintptr_t) {
  KernelTrace("%s redirected with %lu", CurrentTaskName().c_str(), static_cast<unsigned long>(r0));
  BadExit(0, 0, 0, 0);
}

void Blocker(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceStep(0);
  BlockCurrentTask();
  KernelTrace("not reached");
}

unsigned long gGlueTask = 0;
unsigned long gPlainTask = 0;

void Redirector(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceStep(0);
  auto redirect = [](unsigned long id, void (*to)(uintptr_t, uintptr_t, uintptr_t, uintptr_t), uintptr_t r0) {
    auto* task = static_cast<TTask*>(gObjectTable->Get(id));
    task->fRegisters[15] = reinterpret_cast<uintptr_t>(to);
    task->fRegisters[0] = r0;
    ScheduleTask(task);
  };
  redirect(gGlueTask, MonitorGlue, 7);
  redirect(gPlainTask, Redirected, 9);
}

TEST(TaskWorldTest, RedirectsUnwindIntoTheMonitorGlueOrCallTheNewEntry) {
  KernelWorldResult result = RunKernelWorld([] {
    gHostKernel.monitorEntryGlue = reinterpret_cast<uintptr_t>(MonitorGlue);
    gGlueTask = KernelWorldNewTask(Blocker, 10, kName("GLUE"));
    gPlainTask = KernelWorldNewTask(Blocker, 10, kName("PLAN"));
    KernelWorldStartTask(gGlueTask);
    KernelWorldStartTask(gPlainTask);
    KernelWorldStartTask(KernelWorldNewTask(Redirector, 10, kName("RDIR")));
    KernelWorldRun();
    KernelTrace("glue task %d", gObjectTable->Exists(gGlueTask));
  });
  ExpectTaskWorld(result,
              {"0 GLUE 0", "0 PLAN 0", "0 RDIR 0", "GLUE in the monitor glue with 7",
               "PLAN redirected with 9", "glue task 0"},
              kIdleStop);
}

void Stopper(uintptr_t how, uintptr_t, uintptr_t, uintptr_t) {
  TraceStep(0);
  if (how == 0) HostStopTasks();
  Reset();
  KernelTrace("not reached");
}

TEST(TaskWorldTest, ARunEndsWhenATaskStopsItOrTheMachineResets) {
  struct Case {
    uintptr_t how;
    std::string errors;
  } cases[] = {{0, ""}, {1, "[host] machine reset requested\n"}};
  for (const Case& each : cases) {
    KernelWorldResult result = RunKernelWorld([&each] {
      unsigned long id = KernelWorldNewTask(Stopper, 10, kName("STOP"));
      static_cast<TTask*>(gObjectTable->Get(id))->fRegisters[0] = each.how;
      KernelWorldStartTask(id);
      KernelWorldRun();
      KernelTrace("stopping %d", gHostTasksStopping.load());
    });
    ExpectTaskWorld(result, {"0 STOP 0", "stopping 1"}, each.errors);
  }
}

TEST(TaskWorldTest, OnlyTheIdleTaskStopsAtOnce) {
  KernelWorldResult result = RunKernelWorld([] {
    KernelWorldRun();
    KernelTrace("returned at %lld", ClockNow());
  });
  ExpectTaskWorld(result, {"returned at 0"}, kIdleStop);
}

// A task that spins without a switch for three and a half seconds: one stall report, then the stop.
void Spinner(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceStep(0);
  long long start = HostMonotonicNanoseconds();
  while (HostMonotonicNanoseconds() - start < 3500000000) {
  }
  HostStopTasks();
}

TEST(TaskWorldTest, TheWatchdogReportsAStallOnce) {
  KernelWorldResult result = RunKernelWorld([] {
    KernelWorldStartTask(KernelWorldNewTask(Spinner, 10, kName("SPIN")));
    HostWatchdogStart(1);
    KernelWorldRun();
  });
  EXPECT_EQ(result.trace, Trace{"0 SPIN 0"});
  const std::string& errors = result.errors;
  size_t header = errors.find("[host] the machine has not run a task for 1 seconds:\n");
  ASSERT_NE(header, std::string::npos) << errors;
  EXPECT_EQ(errors.find("[host] the machine has not run a task for", header + 1), std::string::npos)
      << errors;
  for (const char* line :
       {"[host]   the kernel's current task is SPIN (", "[host]   the baton was last taken by SPIN (",
        "[host]   atomic sections: 0, FIQ atomic: 0\n",
        "[host]   alarm off, time slice off, interrupts off, deferred none, schedule none\n",
        "[host]   task idle (", "[host]   task SPIN ("})
    EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
  EXPECT_NE(errors.find(" state 0 priority 10  <- holds the baton\n"), std::string::npos) << errors;
}

TEST(TaskWorldTest, StackSizesAreWholePagesOfAtLeastFour) {
  unsigned long saved = gTaskStackSize;
  unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
  HostSetTaskStackSize(1);
  EXPECT_EQ(gTaskStackSize, 4 * page);
  HostSetTaskStackSize(0x800000);
  EXPECT_EQ(gTaskStackSize, 0x800000u);
  HostSetTaskStackSize(0x800001);
  EXPECT_EQ(gTaskStackSize, 0x800000u + page);
  gTaskStackSize = saved;
}

TEST(TaskWorldTest, AnAlienThreadsPreemptionPointDoesNothing) {
  bool alien = false;
  unsigned long counted = 0;
  std::thread thread([&] {
    HostAlienThread();
    alien = HostIsAlienThread();
    unsigned long before = gHostPreemptionPoints;
    HostPreemptionPoint();
    counted = gHostPreemptionPoints - before;
  });
  thread.join();
  EXPECT_TRUE(alien);
  EXPECT_EQ(counted, 1u);
  EXPECT_FALSE(HostIsAlienThread());
}

}  // namespace

}  // namespace task_world_test
