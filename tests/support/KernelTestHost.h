// Runs a kernel task world in a child process and brings back what it recorded. Task threads of a run
// never end (a deleted task's thread parks for good), so each world runs once, in a process of its
// own; the test program itself starts no task thread and can run every test in one process.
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
// that does not end within `seconds` is killed.
KernelWorldResult RunKernelWorld(const std::function<void()>& world, unsigned seconds = 60);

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
