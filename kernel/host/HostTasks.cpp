// The baton: one host thread per kernel task, and a lock-guarded flag per task that says whose thread
// may run. Every hand-over sets the next task's flag before clearing its own and notifying, all under
// the baton lock, so no two task threads run at once and no wake-up is lost. Threads are never joined:
// a deleted task's thread parks for good and its stack stays mapped.
#include "kernel/host/HostTasks.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/host/HostMachine.h"

HostKernelHooks gHostKernel;
unsigned long gTaskStackSize = 0x800000;
std::atomic<bool> gHostTasksStopping{false};
void (*gHostStallReportHook)() = nullptr;
unsigned long gHostPreemptionPoints = 0;

namespace {

// How long the idle task sleeps on the real clock when nothing is due before it looks again (a quarter
// of a second).
constexpr int64_t kIdleLookAgainUnits = kTimeUnitsPerSecond / 4;

struct HostTaskContext {
  bool started = false;
  bool baton = false;
  bool ended = false;
  std::condition_variable condition;
};

// The start record a new thread copies.
struct HostThread {
  pthread_t thread{};
  void* stack = nullptr;
  TTask* task = nullptr;
  HostTaskContext* context = nullptr;
};

// The baton state, made by static initialisation before main.
std::mutex gBatonLock;
std::condition_variable gRunCondition;
bool gStopped = false;
TTask* gLastTaker = nullptr;
std::atomic<unsigned long> gPassCounter{0};
std::map<TTask*, HostTaskContext*> gContexts;

thread_local bool gAlienThread = false;
thread_local HostTaskContext* gMyContext = nullptr;
thread_local HostThread gMyThread;

using Lock = std::unique_lock<std::mutex>;
using TaskProc = void (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t);

void Fatal(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
  std::abort();
}

unsigned long PageSize() {
  return static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
}

uintptr_t* Registers(TTask* task) {
  return gHostKernel.registers(task);
}

void CallEntry(TTask* task) {
  uintptr_t* registers = Registers(task);
  reinterpret_cast<TaskProc>(registers[15])(registers[0], registers[1], registers[2], registers[3]);
}

HostTaskContext* ContextOf(TTask* task) {
  HostTaskContext*& context = gContexts[task];
  if (context == nullptr) context = new HostTaskContext;
  return context;
}

[[noreturn]] void BlockForGood(Lock& lock, std::condition_variable& condition) {
  for (;;)
    condition.wait(lock);
}

// Parks the thread of a deleted task: it never runs task code again.
[[noreturn]] void EndThisThread() {
  std::mutex parking;
  std::condition_variable never;
  Lock lock(parking);
  BlockForGood(lock, never);
}

void WaitForBaton(TTask* task, Lock& lock) {
  HostTaskContext* context = gMyContext != nullptr ? gMyContext : ContextOf(task);
  while (!context->baton && !gStopped && !context->ended)
    context->condition.wait(lock);
  if (context->ended && !gStopped) {
    lock.unlock();
    delete context;
    gMyContext = nullptr;
    EndThisThread();
  }
  if (gStopped) BlockForGood(lock, context->condition);
  gLastTaker = task;
  gPassCounter.fetch_add(1);
}

void SwapIn(TTask* task) {
  gHostKernel.swapIn(task);
}

void* Trampoline(void* start) {
  gMyThread = *static_cast<HostThread*>(start);
  delete static_cast<HostThread*>(start);
  gMyThread.thread = pthread_self();
  gMyContext = gMyThread.context;
  TTask* task = gMyThread.task;
  {
    Lock lock(gBatonLock);
    WaitForBaton(task, lock);
  }
  SwapIn(task);
  for (;;) {
    try {
      CallEntry(task);
      // An entry that returns goes on in BadExit, which kills the task.
      Registers(task)[15] = gHostKernel.badExit;
    } catch (const TTaskRedirect&) {
      // Register 15 already holds the new entry.
    }
  }
  return nullptr;
}

// Under the baton lock.
void StartTaskThread(TTask* task, HostTaskContext* context) {
  unsigned long size = gTaskStackSize;
  void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) Fatal("[host] no memory for a task's stack\n");
  // The lowest page guards the downward-growing stack.
  mprotect(stack, PageSize(), PROT_NONE);
  auto* start = new HostThread{{}, stack, task, context};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, size);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int failed = pthread_create(&thread, &attributes, Trampoline, start);
  pthread_attr_destroy(&attributes);
  if (failed != 0) Fatal("[host] a task's thread could not be made\n");
}

// Under the baton lock: ends the run, wakes every waiting thread so that it blocks for good.
void StopTheRun() {
  gStopped = true;
  gHostTasksStopping = true;
  gRunCondition.notify_all();
  for (auto& [task, context] : gContexts)
    context->condition.notify_all();
}

// ----- The watchdog -----

struct ReportedTask {
  TTask* task;
  bool baton;
};

void TaskText(TTask* task, char text[5]) {
  unsigned long name = 0, state = 0, priority = 0;
  if (task == nullptr) {
    std::snprintf(text, 5, "none");
    return;
  }
  gHostKernel.describe(task, &name, &state, &priority);
  for (int i = 0; i < 4; ++i) {
    unsigned char byte = static_cast<unsigned char>(name >> (24 - 8 * i));
    text[i] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '?';
  }
  text[4] = 0;
}

void WriteStallReport(long seconds) {
  // The context table changes while tasks run: the report works on a copy taken under the lock.
  std::vector<ReportedTask> tasks;
  TTask* lastTaker = nullptr;
  {
    Lock lock(gBatonLock);
    lastTaker = gLastTaker;
    for (const auto& [task, context] : gContexts)
      tasks.push_back({task, context->baton});
  }
  TTask* current = gHostKernel.currentTask != nullptr ? gHostKernel.currentTask() : nullptr;
  char text[5];
  std::fprintf(stderr, "[host] the machine has not run a task for %ld seconds:\n", seconds);
  TaskText(current, text);
  std::fprintf(stderr, "[host]   the kernel's current task is %s (%p)\n", text, static_cast<void*>(current));
  TaskText(lastTaker, text);
  std::fprintf(stderr, "[host]   the baton was last taken by %s (%p)\n", text, static_cast<void*>(lastTaker));
  int32_t atomic = 0, fiq = 0;
  HostAtomicNesting(&atomic, &fiq);
  std::fprintf(stderr, "[host]   atomic sections: %d, FIQ atomic: %d%s\n", atomic, fiq,
               atomic + fiq > 0 ? "  <- the scheduler may not switch here" : "");
  bool deferred = gHostKernel.deferredWanted != nullptr && gHostKernel.deferredWanted();
  bool schedule = gHostKernel.scheduleWanted != nullptr && gHostKernel.scheduleWanted();
  std::fprintf(stderr, "[host]   alarm %s, time slice %s, interrupts %s, deferred %s, schedule %s\n",
               gHostAlarmArmed ? "armed" : "off", gHostTimeSliceArmed ? "armed" : "off",
               gHostInterruptEnabled ? "on" : "off", deferred ? "wanted" : "none",
               schedule ? "wanted" : "none");
  for (const ReportedTask& each : tasks) {
    unsigned long name = 0, state = 0, priority = 0;
    gHostKernel.describe(each.task, &name, &state, &priority);
    TaskText(each.task, text);
    std::fprintf(stderr, "[host]   task %s (%p) state %#lx priority %lu%s\n", text,
                 static_cast<void*>(each.task), state, priority, each.baton ? "  <- holds the baton" : "");
  }
  if (gHostStallReportHook != nullptr) gHostStallReportHook();
  std::fflush(stderr);
}

bool RunStopped() {
  Lock lock(gBatonLock);
  return gStopped;
}

void WatchdogMain(long limit) {
  unsigned long snapshot = gPassCounter.load();
  if (RunStopped()) return;
  long stalled = 0;
  bool reported = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000));
    if (RunStopped()) return;
    unsigned long passes = gPassCounter.load();
    if (passes == snapshot) {
      ++stalled;
    } else {
      stalled = 0;
      reported = false;
      snapshot = passes;
    }
    if (stalled >= limit && !reported) {
      WriteStallReport(stalled);
      reported = true;
    }
  }
}

}  // namespace

void HostSetTaskStackSize(unsigned long bytes) {
  unsigned long page = PageSize();
  unsigned long size = bytes > 4 * page ? bytes : 4 * page;
  gTaskStackSize = (size + page - 1) / page * page;
}

void HostRunTasks(TTask* idleTask) {
  gHostTasksStopping = false;
  gHostResetHook = ResetEndsTheRun;
  gHostKernel.setCurrentTask(idleTask);
  Registers(idleTask)[15] = reinterpret_cast<uintptr_t>(HostIdleTask);
  Lock lock(gBatonLock);
  gStopped = false;
  HostTaskContext* context = ContextOf(idleTask);
  context->started = true;
  context->baton = true;
  StartTaskThread(idleTask, context);
  while (!gStopped)
    gRunCondition.wait(lock);
}

long HostSWIExit(TTask* task, uintptr_t returnMarker) {
  HostDeliverInterrupts();
  TTask* next = gHostKernel.schedule();
  if (next == task) {
    SwapIn(task);
    return 0;
  }
  {
    Lock lock(gBatonLock);
    if (next != nullptr) {
      HostTaskContext* nextContext = ContextOf(next);
      nextContext->baton = true;
      if (!nextContext->started) {
        nextContext->started = true;
        StartTaskThread(next, nextContext);
      }
      HostTaskContext* own = gMyContext != nullptr ? gMyContext : ContextOf(task);
      own->baton = false;
      nextContext->condition.notify_one();
    }
    WaitForBaton(task, lock);
  }
  SwapIn(task);
  uintptr_t programCounter = Registers(task)[15];
  if (programCounter == returnMarker || programCounter == returnMarker + 4) return 1;
  if (programCounter == gHostKernel.monitorEntryGlue) throw TTaskRedirect(programCounter);
  CallEntry(task);
  Fatal("[host] a redirected task entry returned\n");
  return 0;
}

void HostPreemptionPoint() {
  ++gHostPreemptionPoints;
  if (gHostKernel.currentTask == nullptr || gHostTasksStopping.load() || gAlienThread || InAtomicSection())
    return;
  TTask* current = gHostKernel.currentTask();
  if (current == nullptr) return;
  HostSWIExit(current, Registers(current)[15]);
}

void HostDeliverInterrupts() {
  ++gHostInterruptLevel;
  Int64 now;
  GetClock(&now);
  int64_t time = Int64Value(now);
  if (gHostAlarmArmed && time >= Int64Value(gHostAlarmTime)) {
    gHostAlarmArmed = false;
    if (gHostKernel.timerInterrupt != nullptr) gHostKernel.timerInterrupt();
  }
  // The machine sleeps in an FIQ-atomic section, where the handheld masks the real-time clock's
  // alarm: the sleep system call's return must not fire the alarms, the sleeper looks at the due ones
  // itself (a wake alarm ends the sleep and fires once the section is left).
  int32_t atomic = 0;
  int32_t fiq = 0;
  HostAtomicNesting(&atomic, &fiq);
  bool sleeping = gHostPoweredOff && fiq > 0;
  if (gHostRTCAlarmArmed && !sleeping && GetRealTimeClock() >= gHostRTCAlarmSeconds) {
    gHostRTCAlarmArmed = false;
    if (gHostKernel.rtcAlarm != nullptr) gHostKernel.rtcAlarm();
  }
  if (gHostTimeSliceArmed && gHostInterruptEnabled && time >= Int64Value(gHostTimeSliceDeadline)) {
    gHostTimeSliceArmed = false;
    if (gHostKernel.timeSliceInterrupt != nullptr) gHostKernel.timeSliceInterrupt();
  }
  HostDeliverInterruptSources(&now);
  --gHostInterruptLevel;
}

void HostIdleTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TTask* idle = gHostKernel.currentTask();
  for (;;) {
    bool found = false;
    int64_t deadline = 0;
    auto consider = [&](bool has, const Int64& when) {
      if (!has) return;
      if (!found || Int64Value(when) < deadline) deadline = Int64Value(when);
      found = true;
    };
    bool housekeeping = gHostKernel.alarmIsHousekeeping != nullptr && gHostKernel.alarmIsHousekeeping();
    consider(gHostAlarmArmed && !housekeeping, gHostAlarmTime);
    consider(gHostTimeSliceArmed && gHostInterruptEnabled, gHostTimeSliceDeadline);
    Int64 when{0, 0};
    consider(HostRTCAlarmDeadline(&when), when);
    consider(HostInterruptSourcesDeadline(&when), when);
    if (found) {
      Int64 target = MakeInt64(deadline);
      HostIdleSleepUntil(&target);
    } else if (!gHostKernel.scheduleWanted() && !gHostKernel.deferredWanted()) {
      if (HostUsesRealClock()) {
        // On the real clock the world waits for what comes from outside (the pen, a key, a line, the
        // power switch): it sleeps until woken, looking again now and then for a source that wakes
        // nobody when it becomes due.
        Int64 now;
        GetClock(&now);
        Int64 target = MakeInt64(Int64Value(now) + kIdleLookAgainUnits);
        HostIdleSleepUntil(&target);
      } else {
        std::fputs("[host] idle with nothing to wait for: stopping\n", stderr);
        HostStopTasks();
      }
    }
    HostSWIExit(idle, Registers(idle)[15]);
  }
}

void HostStopTasks() {
  Lock lock(gBatonLock);
  StopTheRun();
  std::condition_variable never;
  BlockForGood(lock, gMyContext != nullptr ? gMyContext->condition : never);
}

void ResetEndsTheRun() {
  // A reset asked from inside an atomic section (an unhandled exception's reboot) must not keep the
  // machine locked while this thread waits for good: the run's owner goes on after the run.
  LeaveAtomicSectionsForGood();
  HostStopTasks();
}

void HostTaskDeleted(TTask* task) {
  Lock lock(gBatonLock);
  auto found = gContexts.find(task);
  if (found == gContexts.end()) return;
  HostTaskContext* context = found->second;
  gContexts.erase(found);
  if (context->started) {
    context->ended = true;
    context->condition.notify_all();
  } else {
    delete context;
  }
}

void HostTaskBusy() {
  gPassCounter.fetch_add(1);
}

void HostAlienThread() {
  gAlienThread = true;
}

bool HostIsAlienThread() {
  return gAlienThread;
}

void HostWatchdogStart(long seconds) {
  if (seconds < 1) return;
  std::thread(WatchdogMain, seconds).detach();
}
