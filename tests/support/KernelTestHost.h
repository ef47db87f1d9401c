// Runs a kernel task world in a child process and brings back what it recorded. Task threads of a run
// never end (a deleted task's thread parks for good), so each world runs once, in a process of its
// own; the test program itself starts no task thread and can run every test in one process.
//
// Two kinds of world:
// - The booted world (`RunBootedWorld`): the child boots the kernel with `OsBoot` exactly as an
//   embedding host does: the memory-object database, the kernel heap, domains and environments, the
//   protocol registry ('mprr'), the name server ('name'), the package manager ('pckm'), the loader
//   ('drvl'); the test body then runs as the task 'main' in the 'user' environment (through
//   `gHostUserMain`), on the simulated clock, with the watchdog on (a hang writes a stall report to
//   standard error, which comes back in `errors`). When the body returns the run ends.
//   Later subsystems run their task worlds here: from the body, start application worlds and tasks
//   as the system does (`TAppWorld::Init`, `TUTaskWorld::StartTask`, `TUTask`), talk to them through
//   ports, the name server or monitors, and record with `KernelTrace` / `KernelCheck`; for assertions
//   in the body use `RunBootedTest` (tests/support/TaskBodies.h). Options give a variant of the
//   environment table and the kernel-services hook, for tests of the boot itself.
// - The bare world (`RunKernelWorld`): a fresh kernel without boot (object tables, scheduler, ports,
//   clock, the 'OBJM' monitor, one environment, the idle task); the world makes and starts its own
//   tasks and runs them with `KernelWorldRun`. Tests of the kernel's single parts use it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TTask;
class TEnvironment;

struct KernelWorldResult {
  std::vector<std::string> trace;     // lines recorded with KernelTrace, in order
  std::vector<std::string> failures;  // failed KernelCheck conditions
  std::string errors;                 // what the world wrote to standard error
  int exitStatus = -1;                // the child's exit status, or -1 when it did not exit normally
};

// Runs `world` in a child process with a fresh kernel (KernelWorldSetUp) and answers its records. A world
// that does not end within `seconds` is killed: a hang detector, far above what the heaviest world
// needs on two busy cores under the sanitizers.
KernelWorldResult RunKernelWorld(const std::function<void()>& world, unsigned seconds = 600);

struct EnvTableRow;
// How a booted world's body is meant to end. The run records a failure when the body did otherwise:
// an exception that nobody takes reboots the machine warm and ends the run without an error, so a
// body cut short that way would otherwise pass unseen.
enum class BootedBodyEnd {
  kRunsToItsEnd,  // the body returns (every ordinary test)
  kNeverRuns,     // no 'main' task starts: no host main, or an environment table without 'ksrv' or 'user'
  kThrows,        // the body starts and throws on purpose, so it never returns
};

struct BootedWorldOptions {
  const EnvTableRow* environments = nullptr;  // a variant of the environment table, or the standard one
  bool withUserMain = true;                   // false: `gHostUserMain` stays unset
  void (*kernelServices)() = nullptr;         // `gHostKernelServicesTask`
  long stallSeconds = 120;                    // the watchdog's limit (a stall report, not a speed check)
  unsigned seconds = 600;                     // the child is killed after this long (a hang)
  BootedBodyEnd bodyEnd = BootedBodyEnd::kRunsToItsEnd;  // checked once `OsBoot` has returned
};
// Boots the kernel in a child process and runs `body` as the 'main' task (its first trace line is
// "main: main"); the record ends with "the run ended" once `OsBoot` has returned. A body that did not
// end as `options.bodyEnd` says is a failure of the world.
KernelWorldResult RunBootedWorld(const std::function<void()>& body, const BootedWorldOptions& options = {});

// Inside a world: appends a line to the trace (formatted as printf does), and records a failure.
void KernelTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KernelCheck(bool condition, const char* what);
void KernelTraceList(const char* format, va_list arguments);

// The kernel a world starts with: fresh object tables, scheduler, timer engine, ports, real-time clock
// and reboot record, the object manager with its 'OBJM' monitor, the host hooks, one environment on
// the current heap and the idle task (not yet running).
void KernelWorldSetUp();
TEnvironment* KernelWorldEnvironment();
// Makes a task through the object manager (entry, priority, four-character name); 0 on failure.
unsigned long KernelWorldNewTask(void (*entry)(uintptr_t, uintptr_t, uintptr_t, uintptr_t),
                                 unsigned long priority, unsigned long name);
// Starts a task through the object manager; answers the manager's result.
long KernelWorldStartTask(unsigned long id);
// Runs the world's tasks until the run ends (HostRunTasks with the idle task).
void KernelWorldRun();
// Lets the other ready tasks of the same priority run.
void WorldYield();

// The running task's name as four characters.
std::string CurrentTaskName();
// The simulated clock, in time units.
long long ClockNow();
