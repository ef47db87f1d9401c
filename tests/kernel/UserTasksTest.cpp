// Task worlds and the task calls in kernel task worlds on the simulated clock: the start handshake
// with and without a port, a failing constructor, the byte copy the new task runs on, sleeping and
// yielding. Each trace is compared whole.
#include "kernel/UserTasks.h"

#include <gtest/gtest.h>

#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/TaskBodies.h"

namespace user_tasks_test {
namespace {

constexpr unsigned long kWorldStack = 2048;
constexpr unsigned long kWorldPriority = 10;

class TTracingWorld : public TUTaskWorld {
 public:
  // The new task runs on a byte copy, so the size reported has to take in the fields declared
  // here. With a size that stopped at the base class, fValue and fConstructorResult would not be
  // carried over, and the traces could not show 42 or -77.
  unsigned long GetSizeOf() override { return sizeof(*this); }
  // Runs in the new task before TaskMain and decides whether TaskMain runs. On 0 the order is
  // constructor, main, destructor; on -77 main is skipped, yet TaskDestructor still runs, so a
  // destructor must cope with a constructor that failed.
  long TaskConstructor() override {
    // Seen from the new task, `this` is the copy: it counts as running in its own task and is what
    // GetGlobals answers. The template the creator holds answers 0 to the same question.
    TraceAt("constructs: value %d, own task %d, globals are the world %d", fValue, IsRunningInOwnTask(),
            GetGlobals() == this);
    return fConstructorResult;
  }
  void TaskMain() override { TraceAt("main"); }
  void TaskDestructor() override { TraceAt("destructs"); }

  long fConstructorResult = 0;
  int fValue = 0;
};

struct StartCase {
  unsigned char wantPort;
  unsigned char takeOwnership;
  long constructorResult;
};

// Starts a world from the first task and traces what the start answered.
KernelWorldResult StartWorld(StartCase start) {
  // The task body captures nothing, so the case reaches it through a static. It is assigned on a
  // separate line because an initializer would run on the first call alone, and later cases would
  // then repeat the first one.
  static StartCase gCase;
  gCase = start;
  return RunInTasks({[] {
    auto* world = new TTracingWorld;
    world->fValue = 42;
    world->fConstructorResult = gCase.constructorResult;
    long result = world->StartTask(gCase.wantPort, gCase.takeOwnership, 0, kWorldStack, kWorldPriority,
                                   FourCharName("WRLD"));
    // Reads the template, not the copy, so the answer stays 0 even when the start succeeded.
    TraceAt("started %ld; the template runs in its own task %d", result, world->IsRunningInOwnTask());
    // In the case without a port this delete comes before the new task has run its constructor.
    // The trace still shows value 42, so the copy must be complete by the time StartTask returns.
    delete world;
  }});
}

TEST(UserTasksTest, WithoutAPortTheCreatorGoesOnBeforeTheConstructorRuns) {
  ExpectWorld(StartWorld({0, 0, 0}), {"0 TSK1: started 0; the template runs in its own task 0",
                                      "0 WRLD: constructs: value 42, own task 1, globals are the world 1",
                                      "0 WRLD: main", "0 WRLD: destructs"});
}

TEST(UserTasksTest, WithAPortTheCreatorWaitsForTheConstructor) {
  // Ownership makes no difference to the order of events: both values must give the same trace.
  for (unsigned char takeOwnership : {0, 1}) {
    ExpectWorld(StartWorld({1, takeOwnership, 0}),
                {"0 WRLD: constructs: value 42, own task 1, globals are the world 1", "0 WRLD: main",
                 "0 WRLD: destructs", "0 TSK1: started 0; the template runs in its own task 0"});
  }
}

// With a port the creator waits, so the constructor's -77 comes back as the result of StartTask
// itself.
TEST(UserTasksTest, AFailingConstructorIsTheCreatorsAnswerAndMainNeverRuns) {
  ExpectWorld(StartWorld({1, 0, -77}),
              {"0 WRLD: constructs: value 42, own task 1, globals are the world 1", "0 WRLD: destructs",
               "0 TSK1: started -77; the template runs in its own task 0"});
}

// ----- A task made with initial data -----

unsigned long gDataTaskId = 0;

void DataEntry(void* data, unsigned long size, unsigned long taskId) {
  TraceAt("data \"%s\", %lu bytes, its own id %d, a copy %d", static_cast<const char*>(data), size,
          taskId == gDataTaskId, data != static_cast<void*>(&gDataTaskId));
}

TEST(UserTasksTest, ATaskStartsOnACopyOfItsInitialData) {
  ExpectWorld(RunInTasks({[] {
                char data[] = "hello";
                TUTask task;
                long made = task.Init(DataEntry, kWorldStack, sizeof data, data, kWorldPriority,
                                      FourCharName("DATA"));
                // Stored before Start, so that the new task finds it when it compares the id it
                // was handed.
                gDataTaskId = task.GetId();
                // Changed after Init and before Start. The new task still prints "hello" while the
                // creator prints "jello", which places the copy in Init. The size is 6 because
                // sizeof counts the closing zero.
                data[0] = 'j';
                TraceAt("made %ld, started %ld", made, task.Start());
                // Start leaves the creator running; this yield lets the new task print before the
                // creator's last line.
                WorldYield();
                TraceAt("the creator's data \"%s\"", data);
              }}),
              {"0 TSK1: made 0, started 0", "0 DATA: data \"hello\", 6 bytes, its own id 1, a copy 1",
               "0 TSK1: the creator's data \"jello\""});
}

// ----- Sleeping and yielding -----

void Sleeper(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("sleeps 0: %ld", Sleep(0));
  // A sleep that runs its full time answers -10021 and not 0, so callers can't treat a nonzero
  // result as a failure to sleep.
  long result = Sleep(5000);
  TraceAt("slept: %ld", result);
  // SleepTill takes a point in time and not a span: the clock stands at 5000 here, so the sleep
  // ends at 6000.
  TTime until = GetGlobalTime() + TTime(1000, kClockUnits);
  result = SleepTill(&until);
  TraceAt("slept till: %ld", result);
  // An id that belongs to no task is refused with -10011, and the clock stays at 6000.
  TraceAt("yields to no task: %ld", Yield(0x12345));
  TraceAt("sleeps for good");
  Sleep(0xFFFFFFFF);
  // Must not be reached. The expected trace stops at "sleeps for good", so this line would make
  // the comparison fail.
  TraceAt("woke");
}

TEST(UserTasksTest, SleepsEndOnTimeAndAllOnesNeverEnds) {
  KernelWorldResult result = RunKernelWorld([] {
    StartTask(Sleeper, 10, "SLPR");
    KernelWorldRun();
  });
  ExpectWorld(result, {"0 SLPR: sleeps 0: 0", "5000 SLPR: slept: -10021", "6000 SLPR: slept till: -10021",
                       "6000 SLPR: yields to no task: -10011", "6000 SLPR: sleeps for good"});
}

// ----- Task handles -----

void Registers() {
  TUTask self(gCurrentTaskId);
  // Starts at 99 so that a read that stored nothing could not pass for the 1234 set before it.
  unsigned long value = 99;
  TraceAt("set %ld", self.SetRegister(7, 1234));
  TraceAt("get %ld", self.GetRegister(7, &value));
  TraceAt("value %lu", value);
  // Register numbers end at 15, so 16 is the first one refused.
  TraceAt("register 16 %ld", self.GetRegister(16, &value));
  TUDomain domain;
  TUEnvironment environment;
  TraceAt("a page-sized domain %ld, an environment %ld", domain.Init(0, 0, 4096), environment.Init(nullptr));
}

TEST(UserTasksTest, RegistersOfATaskAreSetAndRead) {
  ExpectWorld(RunInTasks({Registers}),
              {"0 TSK1: set 0", "0 TSK1: get 0", "0 TSK1: value 1234", "0 TSK1: register 16 -10029",
               "0 TSK1: a page-sized domain -10063, an environment 0"});
}

}  // namespace

}  // namespace user_tasks_test
