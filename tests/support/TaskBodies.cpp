// Test bodies as kernel tasks: the first task makes the lock lists, every body runs with its assertions
// caught on its own thread, and a body that never ends is reported.
#include "tests/support/TaskBodies.h"

#include <gtest/gtest-spi.h>

#include <string>

#include "kernel/KernelObjects.h"
#include "kernel/Task.h"
#include "kernel/UserSemaphores.h"

namespace {

const std::vector<std::function<void()>>* gTaskBodies = nullptr;
size_t gBodiesEnded = 0;

// Runs a body with its failed assertions, caught on this thread, recorded as the world's failures.
void RunRecordingFailures(const std::function<void()>& body) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    body();
  }
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& each = results.GetTestPartResult(i);
    if (!each.failed()) continue;
    std::string line = std::string(each.file_name() != nullptr ? each.file_name() : "?") + ":" +
                       std::to_string(each.line_number()) + ": " + each.message();
    KernelCheck(false, line.c_str());
  }
}

// A body's task: the lock lists first (the first task makes them), then the body with its assertions
// caught on this thread.
void TaskBodyEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t index) {
  if (index == 0) {
    KernelCheck(TULockingSemaphore::StaticInit() == 0, "the lock lists are made");
    KernelCheck(TURdWrSemaphore::StaticInit() == 0, "the readers-writer lists are made");
  }
  RunRecordingFailures((*gTaskBodies)[index]);
  ++gBodiesEnded;
}

}  // namespace

KernelWorldResult RunInTasks(const std::vector<std::function<void()>>& bodies, unsigned seconds) {
  return RunKernelWorld(
      [&bodies] {
        gTaskBodies = &bodies;
        for (size_t i = 0; i < bodies.size(); ++i) {
          unsigned long name = 0x54534B30 + static_cast<unsigned long>(i + 1);  // 'TSK1', ...
          unsigned long id = KernelWorldNewTask(TaskBodyEntry, 10, name);
          // The body's index goes in the task's fourth argument register.
          if (auto* task = static_cast<TTask*>(gObjectTable->Get(id))) task->fRegisters[3] = i;
          KernelWorldStartTask(id);
        }
        KernelWorldRun();
        // A body that never ended waits for something that never came (a lock taken twice, say).
        KernelCheck(gBodiesEnded == bodies.size(), "every task's body ran to its end");
      },
      seconds);
}

KernelWorldResult RunBootedTest(const std::function<void()>& body, const BootedWorldOptions& options) {
  return RunBootedWorld([&body] { RunRecordingFailures(body); }, options);
}

::testing::AssertionResult WorldPassed(const KernelWorldResult& result) {
  if (result.exitStatus == 0 && result.failures.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "exit status " << result.exitStatus;
  for (const std::string& each : result.failures)
    failure << "\n  " << each;
  if (!result.errors.empty()) failure << "\n  standard error: " << result.errors;
  return failure;
}
