// The system-call gate's refusals, generic calls and local ids, and the host memory areas.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/GenericCalls.h"
#include "kernel/Ports.h"
#include "kernel/Scheduler.h"
#include "kernel/SystemCalls.h"
#include "kernel/Task.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/KernelTestHost.h"

namespace {

using Trace = std::vector<std::string>;

// The whole error text is compared with these lines, so a message printed twice fails the test as
// surely as a missing one.
const std::string kAlienRefused = "[host] a system call from a thread that is not a task's, refused\n";
const std::string kInterruptRefused = "[host] a system call from an interrupt handler, refused\n";

// GetPortSWI returns an id, not an error code, so its refusal is 0, while the other calls return
// kOSErrNotATask.
TEST(SystemCallsTest, WithoutTasksEveryCallIsRefusedSilently) {
  ASSERT_EQ(gCurrentTask.load(), nullptr);
  EXPECT_EQ(GetPortSWI(0), 0u);
  EXPECT_EQ(PortSendSWI(0x12, 1, 0, 1, 0), kOSErrNotATask);
  EXPECT_EQ(MonitorDispatchSWI(0x1A, 1, nullptr), kOSErrNotATask);
  EXPECT_EQ(MonitorThrowSWI("evt.ex", nullptr, nullptr), kOSErrNotATask);
  EXPECT_EQ(SemaphoreOpGlue(0x17, 0x16, 0), kOSErrNotATask);
  EXPECT_EQ(GenericSWI(4), kOSErrNotATask);
}

// ----- Refusals from an alien thread and from interrupt level -----

long gInterruptResult = 0;
// Starts at 99 so that the 0 of a refused call can be told from a call that was not made.
unsigned long gInterruptPort = 99;
bool gInterruptWanted = false;

// Reports the current time as the deadline, which makes the interrupt due at once, and reports
// none when no delivery is wanted.
bool InterruptDeadline(Int64* deadline) {
  if (!gInterruptWanted) return false;
  GetClock(deadline);
  return true;
}

// Clears the request first, so the source has no further deadline after this delivery. The result
// of the last call is not kept; it adds another refusal that must not print a second message.
void InterruptDelivery() {
  gInterruptWanted = false;
  gInterruptResult = PortSendSWI(1, 1, 0, 1, kSendAsync);
  gInterruptPort = GetPortSWI(kWellKnownNullPort);
  GenericSWI(4);
}

// Makes the same kinds of call from a foreign thread, from interrupt level and from the task
// itself. The last one succeeds with the same argument, which shows that the refusals depend on
// the caller.
void Refused(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  long results[4] = {};
  unsigned long port = 99;
  std::thread alien([&] {
    HostAlienThread();
    results[0] = PortSendSWI(1, 1, 0, 1, kSendAsync);
    results[1] = SemaphoreOpGlue(1, 1, 0);
    results[2] = GenericSWI(4);
    results[3] = GenericWithReturnSWI(6, 0, 0, 0, nullptr, nullptr, nullptr);
    port = GetPortSWI(kWellKnownNullPort);
  });
  // The results are read only after the join, and tracing stays on the task's own thread.
  alien.join();
  TraceAt("alien: %ld %ld %ld %ld, port %lu", results[0], results[1], results[2], results[3], port);
  gInterruptWanted = true;
  HostRegisterInterruptSource(InterruptDeadline, InterruptDelivery);
  // The interrupt is delivered during this yield, so its results may be traced only afterwards.
  WorldYield();
  TraceAt("interrupt: %ld, port %lu", gInterruptResult, gInterruptPort);
  TraceAt("the task itself: port %d", GetPortSWI(kWellKnownNullPort) != 0);
}

// The alien thread makes five calls and the interrupt handler three, yet each group leaves a
// single line in the error text.
TEST(SystemCallsTest, AlienThreadsAndInterruptHandlersAreRefusedWithOneMessageEach) {
  KernelWorldResult result = RunKernelWorld([] {
    KernelWorldStartTask(KernelWorldNewTask(Refused, 10, FourCharName("REFU")));
    KernelWorldRun();
  });
  EXPECT_EQ(result.failures, Trace{});
  EXPECT_EQ(result.trace, (Trace{"0 REFU: alien: -10039 -10039 -10039 -10039, port 0",
                                 "0 REFU: interrupt: -10039, port 0", "0 REFU: the task itself: port 1"}));
  EXPECT_EQ(result.errors, kAlienRefused + kInterruptRefused + std::string(kIdleStopMessage));
}

// ----- Generic calls, local ids and handing objects over -----

unsigned long gGiver = 0;
unsigned long gTaker = 0;
unsigned long gOffered = 0;

// Runs first and reaches its yield with the port already offered, so the other two tasks find the
// offer in place.
void GenericCaller(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("selector 4: %ld, 7: %ld, 76: %ld", GenericSWI(4), GenericSWI(7), GenericSWI(76));
  unsigned long next = 0;
  // The expected answer follows the order of creation, not of starting: the taker was created
  // right after the giver but is started last.
  long result = GenericWithReturnSWI(6, gGiver, 0, 0, &next, nullptr, nullptr);
  TraceAt("the task after the giver: %ld, is the taker %d", result, next == gTaker);
  TraceAt("yield to a port: %ld", GenericSWI(27, gOffered));
  gOffered = WorldCreate(kObjectKindPort);
  TraceAt("give to nobody: %ld", GenericSWI(1, gOffered, gOffered + 16));
  TraceAt("give to the taker: %ld", GenericSWI(1, gOffered, gTaker));
  TraceAt("give what is not mine: %ld", GenericSWI(1, gTaker, gTaker));
  unsigned long refCon = 0;
  // The value is written through the local id and read back through the message's real id, so 4711
  // shows that both name the same object. As a port the same local id is refused, since it stands
  // for a message.
  SMemMsgSetUserRefConSWI(kLocalOwnMessage, 4711);
  SMemMsgGetUserRefConSWI(gCurrentTask.load()->fSharedMemMsg, &refCon);
  TraceAt("local id 1 is my message: %lu; as a port: %ld", refCon, PortSendSWI(kLocalOwnMessage, 1, 0, 1, 0));
  WorldYield();
}

// Accepting makes the taker the owner. A second accept by the owner also returns 0, and as owner
// the taker may destroy the port.
void Accepter(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("accept: %ld", GenericSWI(2, gOffered));
  TraceAt("accept again: %ld, owner is me %d", GenericSWI(2, gOffered),
          gObjectTable->Get(gOffered)->fOwner == gCurrentTask.load()->fId);
  TraceAt("destroy it: %ld", WorldDestroy(gOffered));
}

// Runs while the offer to the taker is open. The refusal must leave that offer intact, since the
// taker accepts it next.
void Bystander(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("accept: %ld", GenericSWI(2, gOffered));
}

TEST(SystemCallsTest, GenericCallsHandObjectsOverAndMapLocalIds) {
  KernelWorldResult result = RunKernelWorld([] {
    gGiver = KernelWorldNewTask(GenericCaller, 10, FourCharName("GIVE"));
    gTaker = KernelWorldNewTask(Accepter, 10, FourCharName("TAKE"));
    unsigned long bystander = KernelWorldNewTask(Bystander, 10, FourCharName("BYST"));
    // All three have priority 10 and so run in starting order: the giver must offer before anyone
    // accepts, and the bystander must try before the taker does.
    KernelWorldStartTask(gGiver);
    KernelWorldStartTask(bystander);
    KernelWorldStartTask(gTaker);
    KernelWorldRun();
  });
  EXPECT_EQ(result.failures, Trace{});
  EXPECT_EQ(result.trace,
            (Trace{"0 GIVE: selector 4: -1, 7: -10005, 76: -1",
                   "0 GIVE: the task after the giver: 0, is the taker 1", "0 GIVE: yield to a port: -10011",
                   "0 GIVE: give to nobody: -10015", "0 GIVE: give to the taker: 0",
                   "0 GIVE: give what is not mine: -10035",
                   "0 GIVE: local id 1 is my message: 4711; as a port: -10015", "0 BYST: accept: -10036",
                   "0 TAKE: accept: 0", "0 TAKE: accept again: 0, owner is me 1", "0 TAKE: destroy it: 0"}));
  EXPECT_EQ(result.errors, std::string(kIdleStopMessage));
}

// ----- Heirs see their benefactor's buffers, and a cycle of heirs ends the walk -----

unsigned long gHeirs[3] = {};
unsigned long gMemory = 0;
char gHeldBuffer[4];

// One body serves three tasks, each finding its place by its id. The search has no bound, so
// gHeirs must be complete before the first task starts.
void HeirTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  int me = 0;
  while (gHeirs[me] != gCurrentTask.load()->fId)
    ++me;
  if (me == 0) {
    gMemory = WorldCreate(kObjectKindSharedMem);
    SMemSetBufferSWI(gMemory, gHeldBuffer, sizeof gHeldBuffer, 0);
  }
  // The first two name each other as heirs: a cycle that never reaches the third.
  if (me < 2) GenericSWI(46, gHeirs[1 - me]);
  // Lets all three finish their setup, so that the memory and both heir links exist before any
  // task asks.
  WorldYield();
  void* address = nullptr;
  unsigned long size = 0;
  long result = SMemGetSizeSWI(gMemory, &size, &address, nullptr);
  TraceAt("%ld, size %lu, sees the buffer %d", result, size, address == gHeldBuffer);
  // Keeps the first task, which created the memory, from ending before the others have asked for
  // its size.
  WorldYield();
}

// The second task sees the address as heir of the first. The third gets the size but no address,
// and its lookup must end although the first two lead back to each other. The names come from
// adding i to the last character: TASK, TASL, TASM.
TEST(SystemCallsTest, HeirsSeeTheBufferAndACycleOfHeirsEndsTheWalk) {
  KernelWorldResult result = RunKernelWorld([] {
    // The ids are all stored before any task is started, because each task searches the array for
    // its own.
    for (int i = 0; i < 3; ++i)
      gHeirs[i] = KernelWorldNewTask(HeirTask, 10, FourCharName("TASK") + static_cast<unsigned long>(i));
    for (unsigned long id : gHeirs)
      KernelWorldStartTask(id);
    KernelWorldRun();
  });
  ExpectWorld(result, {"0 TASK: 0, size 4, sees the buffer 1", "0 TASL: 0, size 4, sees the buffer 1",
                       "0 TASM: 0, size 4, sees the buffer 0"});
}

// ----- Host memory areas -----

TEST(SystemCallsTest, HostAreasArePageAlignedAndFoundNewestFirst) {
  // The base lies on a page boundary, but the length is not rounded: 10000 is no multiple of 4096
  // and comes back unchanged.
  unsigned long top = 0, base = 0;
  ASSERT_EQ(NewStack(0, 10000, 0, &top, &base), 0);
  EXPECT_EQ(base % 4096, 0u);
  EXPECT_EQ(top - base, 10000u);
  VAddr start = 0, end = 0;
  ASSERT_EQ(NewHeapArea(0, 0, 8192, 0, &start, &end), 0);
  EXPECT_EQ(end - start, 8192u);
  // Limits must lie within one area: its exact bounds pass, while one byte more or a range beyond
  // it is refused.
  EXPECT_EQ(SetHeapLimits(start, end), 0);
  EXPECT_EQ(SetHeapLimits(start, end + 1), kOSErrBadParameter);
  EXPECT_EQ(SetHeapLimits(end + 100000, end + 100000), kOSErrBadParameter);
  VAddr foundStart = 0, foundEnd = 0;
  // The end address itself still finds the area, so the lookup includes its upper bound.
  ASSERT_EQ(GetHeapAreaInfo(end, &foundStart, &foundEnd), 0);
  EXPECT_EQ(foundStart, start);
  EXPECT_EQ(foundEnd, end);
  // Any address inside will do to free an area, not just its start.
  FreePagedMem(start + 1);
  // The lookup may still succeed by finding another area, so the check is that it no longer
  // returns this one.
  EXPECT_EQ(GetHeapAreaInfo(start, &foundStart, &foundEnd) == 0 && foundStart == start, false);
  FreePagedMem(base);
  EXPECT_EQ(GetHeapAreaInfo(base, &foundStart, &foundEnd) == 0 && foundStart == base, false);
}

}  // namespace
