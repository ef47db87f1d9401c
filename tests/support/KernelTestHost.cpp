// The kernel test host: forks, runs the world in the child with standard error captured, and reads the
// child's trace and failures back from a file the two share. The record is one line per entry: "T "
// or "F " and the text.
#include "tests/support/KernelTestHost.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/HeapSetup.h"
#include "base/Memory.h"
#include "kernel/Boot.h"
#include "kernel/Environment.h"
#include "kernel/KernelObjects.h"
#include "kernel/MemObjects.h"
#include "kernel/ObjectManager.h"
#include "kernel/Ports.h"
#include "kernel/RealTimeClock.h"
#include "kernel/Scheduler.h"
#include "kernel/SystemCalls.h"
#include "kernel/Task.h"
#include "kernel/Timers.h"
#include "kernel/UserPorts.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/Reboot.h"

namespace {

FILE* gRecord = nullptr;
TEnvironment* gWorldEnvironment = nullptr;

void Record(char kind, const std::string& text) {
  if (gRecord == nullptr) return;
  std::fprintf(gRecord, "%c %s\n", kind, text.c_str());
  std::fflush(gRecord);
}

std::string ReadAll(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, count);
  return text;
}

void NoOpIdleEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

constexpr unsigned long kIdleName = 0x69646C65;  // 'idle'
constexpr unsigned long kWorldStackSize = 1024;

}  // namespace

void KernelTrace(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  KernelTraceList(format, arguments);
  va_end(arguments);
}

void KernelTraceList(const char* format, va_list arguments) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, arguments);
  Record('T', line);
}

void KernelCheck(bool condition, const char* what) {
  if (!condition) Record('F', what);
}

namespace {

// Forks, runs `world` in the child with standard error captured and the record open, and reads back
// what the child recorded.
KernelWorldResult RunInChild(const std::function<void()>& world, unsigned seconds) {
  KernelWorldResult result;
  FILE* record = std::tmpfile();
  FILE* errors = std::tmpfile();
  if (record == nullptr || errors == nullptr) {
    result.failures.push_back("no temporary files");
    return result;
  }
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(fileno(errors), STDERR_FILENO);
    gRecord = record;
    alarm(seconds);
    world();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) result.failures.push_back("the world could not run");
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string text = ReadAll(record);
  result.errors = ReadAll(errors);
  std::fclose(record);
  std::fclose(errors);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.size() >= 2) (line[0] == 'T' ? result.trace : result.failures).push_back(line.substr(2));
    start = end + 1;
  }
  return result;
}

// The simulated machine as at power-on: clock at 0, no alarm or time slice armed, no scheduling
// state, a blank reboot record.
void ResetMachine() {
  Int64 zero{0, 0};
  HostUseRealClock(false);
  HostSetClock(&zero);
  DisableAlarm1();
  ClearRealTimeClockAlarm();
  gHostTimeSliceArmed = false;
  gHostInterruptEnabled = false;
  gSchedule = false;
  gScheduleRequested = false;
  gHoldScheduleLevel = 0;
  gWantSchedulerToRun = false;
  gSchedulerRunning = false;
  gWantDeferred = false;
  gTaskPriority = 0;
  gNextGlobalUniqueId = 0;
  gUniqueIdsWrapped = false;
  gWantReboot = false;
  gRebootProtectCount = 0;
  for (uintptr_t& word : gGlobalsThatLiveAcrossReboot)
    word = 0;
  ResetSystemCallReports();
}

const std::function<void()>* gBootedBody = nullptr;
// Whether the booted body started and whether it returned; a throw that nobody takes leaves the second
// false (the machine reboots warm and the run ends).
bool gBootedBodyStarted = false;
bool gBootedBodyEnded = false;

void BootedMain(void*, unsigned long, unsigned long) {
  KernelTrace("main: %s", CurrentTaskName().c_str());
  gBootedBodyStarted = true;
  (*gBootedBody)();
  gBootedBodyEnded = true;
  // The services the boot started wait for requests for good: the test's end ends the run.
  HostStopTasks();
}

// A body that threw (the machine then reboots warm) or never got to its end has not passed, unless
// the test says that is how it ends.
void CheckBootedBodyEnd(BootedBodyEnd expected) {
  switch (expected) {
    case BootedBodyEnd::kRunsToItsEnd:
      KernelCheck(gBootedBodyEnded, "the test's body ran to its end");
      break;
    case BootedBodyEnd::kNeverRuns:
      KernelCheck(!gBootedBodyStarted, "the test's body never ran");
      break;
    case BootedBodyEnd::kThrows:
      KernelCheck(gBootedBodyStarted && !gBootedBodyEnded, "the test's body started and never returned");
      break;
  }
}

}  // namespace

KernelWorldResult RunKernelWorld(const std::function<void()>& world, unsigned seconds) {
  return RunInChild(
      [&world] {
        KernelWorldSetUp();
        world();
      },
      seconds);
}

KernelWorldResult RunBootedWorld(const std::function<void()>& body, const BootedWorldOptions& options) {
  return RunInChild(
      [&body, &options] {
        ResetMachine();
        // The boot makes its own kernel heap and declares the system running itself.
        gOSIsRunning = false;
        if (options.environments != nullptr) gEnvTable = options.environments;
        gBootedBody = &body;
        gHostUserMain = options.withUserMain ? BootedMain : nullptr;
        gHostKernelServicesTask = options.kernelServices;
        HostWatchdogStart(options.stallSeconds);
        gBootedBodyStarted = false;
        gBootedBodyEnded = false;
        OsBoot();
        CheckBootedBodyEnd(options.bodyEnd);
        KernelTrace("the run ended");
      },
      options.seconds);
}

void KernelWorldSetUp() {
  // The world starts from a fresh machine whatever the test process did before the fork.
  ResetMachine();
  gObjectTable = new TObjectTable;
  gObjectTable->Init();
  gTheMemArchObjTbl = new TObjectTable;
  gTheMemArchObjTbl->Init();
  gKernelScheduler = new TScheduler;
  InitTime();
  InitPorts();
  InitRealTimeClock();
  TRealTimeClock::Reset();
  InitMemArchCore();
  gWorldEnvironment = new TEnvironment;
  gWorldEnvironment->Init(GetHeap());
  gObjectTable->Add(gWorldEnvironment, kEnvironmentType, kOwnedBySelf);
  InitObjectManager(gWorldEnvironment);
  UserInit();
  InstallHostKernelHooks();
  auto* idle = new TTask;
  unsigned long id = gObjectTable->Add(idle, kTaskType, kOwnedBySelf);
  idle->Init(NoOpIdleEntry, kWorldStackSize, reinterpret_cast<void*>(id), 0, 0, kIdleName, gWorldEnvironment);
  gIdleTask = idle;
  // The boot runs as the idle task: tasks started before the run make a reschedule wanted.
  gCurrentTask = idle;
}

TEnvironment* KernelWorldEnvironment() {
  return gWorldEnvironment;
}

unsigned long KernelWorldNewTask(void (*entry)(uintptr_t, uintptr_t, uintptr_t, uintptr_t),
                                 unsigned long priority, unsigned long name) {
  ObjectMessage message{};
  message.words[0] = 40;
  message.words[2] = kObjectKindTask;
  message.words[4] = reinterpret_cast<uintptr_t>(entry);
  message.words[5] = kWorldStackSize;
  message.words[7] = priority;
  message.words[8] = name;
  message.words[9] = gWorldEnvironment->fId;
  if (gTheObjectManager->MonitorProc(kObjectCreate, &message) != 0) return 0;
  return message.words[0];
}

long KernelWorldStartTask(unsigned long id) {
  ObjectMessage message{};
  message.words[0] = 12;
  message.words[2] = id;
  return gTheObjectManager->MonitorProc(kObjectStartTask, &message);
}

void KernelWorldRun() {
  HostRunTasks(gIdleTask);
}

std::string CurrentTaskName() {
  TTask* task = gCurrentTask.load();
  if (task == nullptr) return "none";
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8)
    name += static_cast<char>(task->fName >> shift);
  return name;
}

long long ClockNow() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

void WorldYield() {
  WantSchedule();
  HostPreemptionPoint();
}
