// Monitors, semaphores, the system-call gate's refusals, generic calls and protected reboots, in task
// worlds on the simulated clock; each task traces what its calls answered.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/Exceptions.h"
#include "kernel/GenericCalls.h"
#include "kernel/Monitors.h"
#include "kernel/Ports.h"
#include "kernel/Scheduler.h"
#include "kernel/Semaphores.h"
#include "kernel/SystemCalls.h"
#include "kernel/Task.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/KernelTestHost.h"

namespace monitors_test {
namespace {

using Trace = WorldTrace;

// While a monitor's procedure runs, gCurrentTask is the monitor's task and its fCurrentTask is the
// task being served, so MONI can trace "for ONE ". Without such a task the loop does not run and
// the name is empty.
std::string CallerName() {
  TTask* caller = gCurrentTask.load()->fCurrentTask;
  std::string name;
  for (int shift = 24; shift >= 0 && caller != nullptr; shift -= 8)
    name += static_cast<char>(caller->fName >> shift);
  return name;
}

// The ids are globals because task entries and the monitor procedure are plain functions that
// capture nothing. They must be set before a task that uses them gets to run.
unsigned long gMonitor = 0;
unsigned long gPort = 0;

// Selector 1 waits on a port before answering; selector 3 throws; others answer at once.
long Procedure(void* context, long selector, void* request) {
  TraceAt("serves %ld for %s with %ld", selector, CallerName().c_str(), reinterpret_cast<long>(request));
  // Waiting here keeps the first call unfinished inside the monitor, which gives the second caller
  // time to arrive and be held back.
  if (selector == 1) {
    long received =
        PortReceiveSWI(gPort, kLocalOwnMessage, kMsgFilterAny, 0, nullptr, nullptr, nullptr, nullptr);
    TraceAt("released %ld", received);
  }
  // No destructor goes with the data, which is just the number 33 in a pointer. The throw leaves
  // before the return, so selector 3 has no answer.
  if (selector == 3) Throw("evt.ex.test", reinterpret_cast<void*>(33), nullptr);
  // The context is the 100 given when the monitor is made, so selector 2 answers 102.
  return reinterpret_cast<long>(context) + selector;
}

unsigned long NewMonitorNow(bool protectsReboot = false) {
  return WorldCreate(kObjectKindMonitor, {reinterpret_cast<uintptr_t>(Procedure), 4096, 100, 0,
                                          protectsReboot ? 0x100u : 0u, FourCharName("MONI")});
}

// ----- Two callers of one monitor -----

void FirstCaller(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("dispatches");
  long result = MonitorDispatchSWI(gMonitor, 1, reinterpret_cast<void*>(11));
  TraceAt("answered %ld", result);
}

void SecondCaller(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("dispatches");
  long result = MonitorDispatchSWI(gMonitor, 2, reinterpret_cast<void*>(22));
  TraceAt("answered %ld", result);
}

void Releaser(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Moves the simulated clock, so the lines after it carry 5000. Both callers have traced their
  // dispatch at 0 by then, and the monitor waits on the port.
  HostAdvanceClock(5000);
  TraceAt("releases the first call");
  PortSendSWI(gPort, kLocalOwnMessage, 0, 1, kSendAsync);
}

TEST(MonitorsTest, TwoCallersOfOneMonitorAreServedOneAfterTheOther) {
  KernelWorldResult result = RunKernelWorld([] {
    gMonitor = NewMonitorNow();
    gPort = WorldCreate(kObjectKindPort);
    // The three tasks have the same priority and run in the order they are started. The releaser
    // comes last, so both calls are outstanding before the first is let go.
    StartTask(FirstCaller, 10, "ONE ");
    StartTask(SecondCaller, 10, "TWO ");
    StartTask(Releaser, 10, "FREE");
    KernelWorldRun();
  });
  // TWO is served second but traces its answer before ONE. The whole trace is compared, so a
  // change in the order in which callers are woken fails here.
  ExpectWorld(result,
              {"0 ONE : dispatches", "0 MONI: serves 1 for ONE  with 11", "0 TWO : dispatches",
               "5000 FREE: releases the first call", "5000 MONI: released 0",
               "5000 MONI: serves 2 for TWO  with 22", "5000 TWO : answered 102", "5000 ONE : answered 101"});
}

// ----- A monitor's throw is caught in its caller -----

void ThrowingCaller(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TExceptionHandler handler;
  // Run answers the exception it caught, or null when the body ends normally. Throw is called in
  // the monitor's task, but the exception comes out of the dispatch call in this one, so the trace
  // after that call is skipped.
  if (Exception* caught = handler.Run([] {
        MonitorDispatchSWI(gMonitor, 3, nullptr);
        TraceAt("not reached");
      })) {
    TraceAt("caught %s with %ld", caught->name, reinterpret_cast<long>(caught->data));
  }
  // A second call shows that the monitor still serves after a throw: 100 + 4 = 104.
  TraceAt("calls again: %ld", MonitorDispatchSWI(gMonitor, 4, nullptr));
}

TEST(MonitorsTest, AMonitorsThrowIsCaughtInItsCaller) {
  KernelWorldResult result = RunKernelWorld([] {
    gMonitor = NewMonitorNow();
    StartTask(ThrowingCaller, 10, "THRW");
    KernelWorldRun();
  });
  ExpectWorld(result, {"0 MONI: serves 3 for THRW with 0", "0 THRW: caught evt.ex.test with 33",
                       "0 MONI: serves 4 for THRW with 0", "0 THRW: calls again: 104"});
}

// ----- Suspend requests -----

void Owner(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Made inside the task, so that this task is the monitor's owner; the tests above make theirs
  // before the run.
  gMonitor = NewMonitorNow();
  // Lets STRG make its calls while the monitor exists and is not yet suspended. Without the yield
  // STRG would find a suspended monitor.
  WorldYield();
  TraceAt("suspends: %ld", MonitorDispatchSWI(gMonitor, kMonitorSuspendSelector, nullptr));
  TraceAt("calls: %ld", MonitorDispatchSWI(gMonitor, 2, nullptr));
}

void Stranger(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("suspends: %ld", MonitorDispatchSWI(gMonitor, kMonitorSuspendSelector, nullptr));
  // Exchanges the type part of the id and keeps the rest, giving an id that claims to be a port.
  // The gate refuses it by type, with a different error from the one for a caller that is not the
  // owner, and the procedure is never entered.
  TraceAt("a port as the monitor: %ld", MonitorDispatchSWI(gMonitor - kMonitorType + kPortType, 2, nullptr));
}

TEST(MonitorsTest, OnlyTheOwnerSuspendsAndASuspendedMonitorRefusesCalls) {
  KernelWorldResult result = RunKernelWorld([] {
    StartTask(Owner, 10, "OWNR");
    StartTask(Stranger, 10, "STRG");
    KernelWorldRun();
  });
  ExpectWorld(result, {"0 STRG: suspends: -10035", "0 STRG: a port as the monitor: -10015",
                       "0 OWNR: suspends: 0", "0 OWNR: calls: -10031"});
}

// ----- A protected reboot waits for the protected call -----

long RebootingProcedure(void*, long, void*) {
  // The third argument lets the reboot wait: the call answers 0 and the procedure goes on, though
  // the reason is already recorded. The reset comes once the procedure has returned and its
  // protected call is over.
  TraceAt("asks for a reboot: %ld", Reboot(-10001, 0, true));
  TraceAt("still running, reason %ld", LastRebootError());
  return 0;
}

void RebootCaller(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // The word 0x100 marks the monitor as one whose calls hold off a reboot, as in NewMonitorNow.
  // The caller does not return from its dispatch, so its last trace is missing from the expected
  // lines.
  unsigned long monitor = WorldCreate(kObjectKindMonitor, {reinterpret_cast<uintptr_t>(RebootingProcedure),
                                                           4096, 0, 0, 0x100, FourCharName("PROT")});
  TraceAt("calls");
  MonitorDispatchSWI(monitor, 1, nullptr);
  TraceAt("not reached");
}

TEST(MonitorsTest, AProtectedRebootHappensWhenTheLastProtectedCallExits) {
  KernelWorldResult result = RunKernelWorld([] {
    StartTask(RebootCaller, 10, "RBTC");
    KernelWorldRun();
    KernelTrace("after the run: stamp %#lx, reason %ld, wanted %d", gGlobalsThatLiveAcrossReboot[0],
                LastRebootError(), gWantReboot);
  });
  // The run ends by the machine reset and not by going idle, so the expected error text replaces
  // the default idle message.
  ExpectWorld(result,
              {"0 RBTC: calls", "0 PROT: asks for a reboot: 0", "0 PROT: still running, reason -10001",
               "after the run: stamp 0x424c5447, reason -10001, wanted 0"},
              "[host] machine reset requested\n");
}

// ----- Semaphores -----

unsigned long gGroup = 0;
unsigned long gTake = 0;
unsigned long gZero = 0;

void Taker(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Counter 0 is still 0 and cannot go down by one, so the call that may not wait is refused at
  // once. The same list without the flag blocks until GIVE adds one.
  TraceAt("takes without waiting: %ld", SemaphoreOpGlue(gGroup, gTake, kSemNoWait));
  TraceAt("takes");
  TraceAt("took %ld", SemaphoreOpGlue(gGroup, gTake, 0));
  TraceAt("waits for zero");
  TraceAt("zero: %ld", SemaphoreOpGlue(gGroup, gZero, 0));
  TraceAt("waits again");
  TraceAt("woken by the destruction: %ld", SemaphoreOpGlue(gGroup, gTake, 0));
}

void Giver(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // GIVE is started first and makes the group and the lists before its first yield, so TAKE finds
  // the ids set.
  gGroup = WorldCreate(kObjectKindSemGroup, {2});
  // A list is a count followed by that many operations, each a counter number and a change. A
  // change of 0, as in gZero, waits for the counter to become 0.
  gTake = WorldCreate(kObjectKindSemList, {1, SemOperation(0, -1)});
  gZero = WorldCreate(kObjectKindSemList, {1, SemOperation(1, 0)});
  unsigned long give = WorldCreate(kObjectKindSemList, {1, SemOperation(0, 1)});
  unsigned long twice = WorldCreate(kObjectKindSemList, {1, SemOperation(1, 2)});
  unsigned long once = WorldCreate(kObjectKindSemList, {1, SemOperation(1, -1)});
  unsigned long other = WorldCreate(kObjectKindSemGroup, {1});
  // Counter 1 is 2: the waiter for zero needs both decrements.
  SemaphoreOpGlue(gGroup, twice, 0);
  // Each yield lets TAKE run until it blocks again, so the next call meets a waiter. Without them
  // the takes and waits would not overlap the changes.
  WorldYield();
  TraceAt("gives: %ld", SemaphoreOpGlue(gGroup, give, 0));
  WorldYield();
  // Counter 1 goes from 2 to 1 here, which does not wake the waiter for zero; the next decrement
  // brings it to 0 and does.
  TraceAt("first decrement: %ld", SemaphoreOpGlue(gGroup, once, 0));
  WorldYield();
  TraceAt("second decrement: %ld", SemaphoreOpGlue(gGroup, once, 0));
  WorldYield();
  TraceAt("destroys the group: %ld", WorldDestroy(gGroup));
  // The waiter woken by the destruction traces only after the destroyer's own line, and this yield
  // lets it do so before the last line.
  WorldYield();
  // gGroup still holds the id of the destroyed group. The other group is alive, so the second call
  // passes the group check and fails on its list, which is a group's id.
  TraceAt("a bad group: %ld, a bad list: %ld", SemaphoreOpGlue(gGroup, give, 0),
          SemaphoreOpGlue(other, other, 0));
}

TEST(MonitorsTest, SemaphoreWaitersProceedAfterTheirChangeAndLeaveWhenTheGroupGoes) {
  KernelWorldResult result = RunKernelWorld([] {
    StartTask(Giver, 10, "GIVE");
    StartTask(Taker, 10, "TAKE");
    KernelWorldRun();
  });
  // A task's trace line follows its call, so a waiter woken inside a call traces first.
  ExpectWorld(result, {"0 TAKE: takes without waiting: -10025", "0 TAKE: takes", "0 TAKE: took 0",
                       "0 TAKE: waits for zero", "0 GIVE: gives: 0", "0 GIVE: first decrement: 0",
                       "0 TAKE: zero: 0", "0 TAKE: waits again", "0 GIVE: second decrement: 0",
                       "0 GIVE: destroys the group: 0", "0 TAKE: woken by the destruction: -10024",
                       "0 GIVE: a bad group: -10022, a bad list: -10023"});
}

}  // namespace

}  // namespace monitors_test
