// Ports and messages through the system-call gate, in task worlds on the simulated clock: each task
// traces what its calls answered, and the trace is compared whole. A seeded random test checks sends
// and receives among three tasks against a model of the port's queues.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "kernel/GenericCalls.h"
#include "kernel/Ports.h"
#include "kernel/RealTimeClock.h"
#include "kernel/Scheduler.h"
#include "kernel/SystemCalls.h"
#include "kernel/Task.h"
#include "kernel/Timers.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/KernelTestHost.h"

namespace ports_test {
namespace {

using Trace = WorldTrace;

// The id of the port under test. The tasks read it when they run, so it has to be set before the
// first of them uses it.
unsigned long gPort = 0;

struct WorldTask {
  WorldEntry entry;
  const char* name;
};

// A world with one port in gPort and these tasks of priority 10, started in order.
KernelWorldResult RunWithPort(const std::vector<WorldTask>& tasks) {
  return RunKernelWorld([&tasks] {
    // The port is made before a task starts, so that a task can use gPort from its first call on.
    gPort = WorldCreate(kObjectKindPort);
    for (const WorldTask& each : tasks)
      StartTask(each.entry, 10, each.name);
    KernelWorldRun();
  });
}
// The id of the sending task's own message, which the sender stores before it sends so that the
// receiver can compare it with the id its receive gives back.
unsigned long gClientMessage = 0;

// ----- A blocking receive woken by a send -----

void BlockingReceiver(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("receives");
  unsigned long id = 0, reply = 0, type = 0, signature = 0;
  // With flags 0 the receive blocks while no message waits. This task starts first and finds the
  // port empty, so it stays inside this call until AsyncSender has sent.
  long result = PortReceiveSWI(gPort, kLocalOwnMessage, kMsgFilterAny, 0, &id, &reply, &type, &signature);
  TraceAt("received %ld, type %#lx, from the sender's message %d, signature %lu", result, type,
          id == gClientMessage, signature);
}

void AsyncSender(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Stored before the send: once the message has gone out the receiver may resume and read it.
  // kLocalOwnMessage in the send below names this same message.
  gClientMessage = gCurrentTask.load()->fSharedMemMsg;
  TraceAt("sends");
  // An asynchronous send answers 0 without waiting for the receiver. The expected trace has this
  // line before the receiver's, so the send makes the receiver ready but does not switch to it.
  TraceAt("sent %ld", PortSendSWI(gPort, kLocalOwnMessage, 0, 0x42, kSendAsync));
}

TEST(PortsTest, ABlockingReceiveIsWokenByASend) {
  KernelWorldResult result = RunWithPort({{BlockingReceiver, "RECV"}, {AsyncSender, "SEND"}});
  ExpectWorld(result, {"0 RECV: receives", "0 SEND: sends", "0 SEND: sent 0",
                       "0 RECV: received 0, type 0x42, from the sender's message 1, signature 1"});
}

// ----- A remote procedure call with copies both ways -----

char gRequest[16] = "seven bytes";
// Filled by Server through the client's reply memory. The client prints it as a string, so the
// server's copy has to bring the terminating zero along.
char gReplyBuffer[16];
// The result Server passes to its done call, which comes back to Client as the result of its send.
long gMsgDoneResult = 77;
// Makes Server first try a done with the wrong signature, before the right one.
bool gStaleFirst = false;

// Both buffers are attached before the send, because the server reads and writes them while this
// task is blocked. With flags 0 the send returns only when the message is done, and its result is
// the value given to that done.
void Client(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  gClientMessage = gCurrentTask.load()->fSharedMemMsg;
  // The 11 bytes are the letters of "seven bytes" without the terminating zero. The server still
  // prints a proper string because its own array starts out zeroed.
  SMemSetBufferSWI(kLocalOwnMessage, gRequest, 11, kSMemOthersReadOnly);
  SMemSetBufferSWI(kLocalOwnReplyMemory, gReplyBuffer, sizeof gReplyBuffer, 0);
  TraceAt("calls");
  long result = PortSendSWI(gPort, kLocalOwnMessage, kLocalOwnReplyMemory, 7, 0);
  TraceAt("answered %ld with \"%s\"", result, gReplyBuffer);
}

// Receives one call and works on the client's memory by the ids and signature the receive
// returned. The done comes last, since it ends the client's wait and the copies belong to the call
// in progress.
void Server(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  unsigned long id = 0, reply = 0, type = 0, signature = 0;
  long result = PortReceiveSWI(gPort, kLocalOwnMessage, 7, 0, &id, &reply, &type, &signature);
  TraceAt("received %ld, type %lu", result, type);
  char request[32] = {};
  unsigned long copied = 0;
  // Asks for 32 bytes but gets 11, the length the client set: a request longer than the valid data
  // is cut short and still answers 0.
  result = SMemCopyFromSharedSWI(id, request, sizeof request, 0, id, signature, &copied);
  TraceAt("copied %ld: %lu bytes \"%s\"", result, copied, request);
  // The client's buffer is read-only to others; its reply memory takes the answer.
  TraceAt("into the request %ld", SMemCopyToSharedSWI(id, "x", 1, 0, id, signature));
  // The 11 bytes are the ten characters of "the answer" and its terminating zero.
  TraceAt("into the reply %ld", SMemCopyToSharedSWI(reply, "the answer", 11, 0, id, signature));
  if (gStaleFirst) {
    // A signature one too high does not belong to this receive, so the done is refused with -10045
    // and the message stays pending.
    TraceAt("stale done %ld", SMemMsgMsgDoneSWI(id, 5, signature + 1));
    // Gives the client, which has the same priority, a chance to run. Had the stale done woken it,
    // its "answered" line would appear in the trace before the next one.
    WorldYield();
    TraceAt("the client still waits");
  }
  TraceAt("done %ld", SMemMsgMsgDoneSWI(id, gMsgDoneResult, signature));
  // The first done has already completed the message, so the same id and signature are now refused
  // with -10046. The client resumes only after this line, as the trace shows.
  TraceAt("done again %ld", SMemMsgMsgDoneSWI(id, gMsgDoneResult, signature));
}

TEST(PortsTest, ARemoteCallCopiesBothWaysAndAnswersTheDoneResult) {
  KernelWorldResult result = RunWithPort({{Client, "CLNT"}, {Server, "SERV"}});
  ExpectWorld(result,
              {"0 CLNT: calls", "0 SERV: received 0, type 7", "0 SERV: copied 0: 11 bytes \"seven bytes\"",
               "0 SERV: into the request -10034", "0 SERV: into the reply 0", "0 SERV: done 0",
               "0 SERV: done again -10046", "0 CLNT: answered 77 with \"the answer\""});
}

TEST(PortsTest, AStaleDoneLeavesTheSenderBlocked) {
  KernelWorldResult result = RunKernelWorld([] {
    // Server reads both globals while it runs, so they are set before the tasks start. The result
    // 5 replaces the default 77 and shows up in the client's answer.
    gStaleFirst = true;
    gMsgDoneResult = 5;
    gPort = WorldCreate(kObjectKindPort);
    StartTask(Client, 10, "CLNT");
    StartTask(Server, 10, "SERV");
    KernelWorldRun();
  });
  ExpectWorld(result,
              {"0 CLNT: calls", "0 SERV: received 0, type 7", "0 SERV: copied 0: 11 bytes \"seven bytes\"",
               "0 SERV: into the request -10034", "0 SERV: into the reply 0", "0 SERV: stale done -10045",
               "0 SERV: the client still waits", "0 SERV: done 0", "0 SERV: done again -10046",
               "0 CLNT: answered 5 with \"the answer\""});
}

// ----- Messages that are not received, busy or of type 0 -----

void Checker(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // One task plays both sides here, so no call may block for good: the sends are asynchronous, and
  // the one receive that could wait runs while a message is queued. The receives need a message of
  // their own because the first one is pending as a send.
  unsigned long first = WorldCreate(kObjectKindSharedMemMsg);
  unsigned long second = WorldCreate(kObjectKindSharedMemMsg);
  unsigned long receiver = WorldCreate(kObjectKindSharedMemMsg);
  // A message sent with type 0 is received as type 0x8000000, as the trace of the later receive
  // shows.
  TraceAt("type 0 sent %ld", PortSendSWI(gPort, first, 0, 0, kSendAsync));
  // The message is still queued at the port, so it cannot be sent a second time: -10017.
  TraceAt("again while pending %ld", PortSendSWI(gPort, first, 0, 1, kSendAsync));
  TraceAt("done before it was received %ld", SMemMsgMsgDoneSWI(first, 0, 0));
  // The answer 1 means pending. The refused done above has changed nothing.
  TraceAt("still pending %ld", SMemMsgCheckForDoneSWI(first, 0, nullptr, nullptr, nullptr, nullptr));
  unsigned long type = 0;
  // Filter 1 does not match the queued message, and kSendNoWait turns the wait that would follow
  // into -10020. The message stays in the queue.
  TraceAt("filter 1 without waiting %ld",
          PortReceiveSWI(gPort, receiver, 1, kSendNoWait, nullptr, nullptr, &type, nullptr));
  // Only asks whether a message matches: the answer is 0, and the message is left for the next
  // receive to take.
  TraceAt("ask only %ld",
          PortReceiveSWI(gPort, receiver, kMsgFilterAny, kSendAskOnly, nullptr, nullptr, nullptr, nullptr));
  TraceAt("any filter %ld",
          PortReceiveSWI(gPort, receiver, kMsgFilterAny, 0, nullptr, nullptr, &type, nullptr));
  TraceAt("received type %#lx", type);
  TraceAt("ask only with none waiting %ld",
          PortReceiveSWI(gPort, receiver, kMsgFilterAny, kSendAskOnly, nullptr, nullptr, nullptr, nullptr));
  // With this timeout value the send fails at once with -10021, even though it is asynchronous and
  // would not have waited.
  SMemMsgSetTimerParmsSWI(second, kTimeoutRefused, 0, 0);
  TraceAt("a refused timeout %ld", PortSendSWI(gPort, second, 0, 1, kSendUseTimeout | kSendAsync));
  TraceAt("a bad port %ld", PortSendSWI(gPort + 16, second, 0, 1, kSendAsync));
  // An existing id of the wrong kind is answered with -10015, just like the id that names no port
  // in the call before.
  TraceAt("a port as the message %ld", PortSendSWI(gPort, gPort, 0, 1, kSendAsync));
}

TEST(PortsTest, BusyUnreceivedAndTypeZeroMessages) {
  KernelWorldResult result = RunWithPort({{Checker, "CHEK"}});
  ExpectWorld(result, {"0 CHEK: type 0 sent 0", "0 CHEK: again while pending -10017",
                       "0 CHEK: done before it was received -10014", "0 CHEK: still pending 1",
                       "0 CHEK: filter 1 without waiting -10020", "0 CHEK: ask only 0",
                       "0 CHEK: any filter 0", "0 CHEK: received type 0x8000000",
                       "0 CHEK: ask only with none waiting -10020", "0 CHEK: a refused timeout -10021",
                       "0 CHEK: a bad port -10015", "0 CHEK: a port as the message -10015"});
}

// ----- Shared-memory copies at their edges -----

void Copier(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // The cases share one ten-byte buffer and run in order, so each starts from the valid length the
  // one before left behind. The last case leaves it at 3, which the reads below depend on.
  char buffer[10] = {};
  unsigned long memory = WorldCreate(kObjectKindSharedMem);
  SMemSetBufferSWI(memory, buffer, sizeof buffer, 0);
  // At offset 8 only two of four bytes fit, so "ab" is written and -10033 returned. Offsets 10 and
  // 11 leave no room. The offset ~0ul - 2 plus 4 wraps round to 1, so a bounds check on the plain
  // sum would let it through. A copy of 0 bytes at 3 succeeds and lowers the valid length from 10
  // to 3.
  struct Case {
    unsigned long size, offset;
  } cases[] = {{4, 8}, {4, 10}, {4, 11}, {4, ~0ul - 2}, {0, 3}};
  for (const Case& each : cases) {
    long result = SMemCopyToSharedSWI(memory, "abcd", each.size, each.offset, 0, 0);
    unsigned long size = 0;
    SMemGetSizeSWI(memory, &size, nullptr, nullptr);
    std::string shown;
    // Zero bytes are shown as dots, so that all ten positions appear in the trace and the string
    // does not end at the first zero.
    for (char byte : buffer)
      shown += byte == 0 ? '.' : byte;
    TraceAt("to %lu at %lu: %ld, valid %lu, %s", each.size, each.offset, result, size, shown.c_str());
  }
  char out[8] = {};
  // Starts at a value no copy here can give, so the count in the trace must have been written by
  // the call.
  unsigned long copied = 99;
  // The valid length is 3, so a read of 4 bytes from offset 1 gives 3 - 1 = 2 bytes and still
  // answers 0.
  long result = SMemCopyFromSharedSWI(memory, out, 4, 1, 0, 0, &copied);
  TraceAt("from 1: %ld, %lu bytes", result, copied);
  copied = 99;
  // Reading from exactly the valid length is no error: it answers 0 and sets the count to 0.
  result = SMemCopyFromSharedSWI(memory, out, 4, 3, 0, 0, &copied);
  TraceAt("from the valid length: %ld, %lu bytes", result, copied);
  void* address = nullptr;
  unsigned long size = 0;
  SMemGetSizeSWI(memory, &size, &address, nullptr);
  TraceAt("the owner sees its buffer %d", address == buffer);
}

TEST(PortsTest, CopiesStopAtTheCapacityAndTheValidLength) {
  KernelWorldResult result = RunKernelWorld([] {
    StartTask(Copier, 10, "COPY");
    KernelWorldRun();
  });
  ExpectWorld(result, {"0 COPY: to 4 at 8: -10033, valid 10, ........ab",
                       "0 COPY: to 4 at 10: -10033, valid 10, ........ab",
                       "0 COPY: to 4 at 11: -10033, valid 10, ........ab",
                       "0 COPY: to 4 at 18446744073709551613: -10033, valid 10, ........ab",
                       "0 COPY: to 0 at 3: 0, valid 3, ........ab", "0 COPY: from 1: 0, 2 bytes",
                       "0 COPY: from the valid length: 0, 0 bytes", "0 COPY: the owner sees its buffer 1"});
}

// ----- Timeouts and delayed sends on the simulated clock -----

void TimedReceiver(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Here the second argument is the timeout that kSendUseTimeout switches on; DelayedSender uses
  // the third for its delay. The wait starts at time 0, so it ends at 100000.
  SMemMsgSetTimerParmsSWI(kLocalOwnMessage, 100000, 0, 0);
  TraceAt("waits with a timeout");
  long result =
      PortReceiveSWI(gPort, kLocalOwnMessage, 2, kSendUseTimeout, nullptr, nullptr, nullptr, nullptr);
  TraceAt("timed out %ld", result);
  unsigned long type = 0;
  // The same message can be used again once its receive has timed out. This receive has no timeout
  // and waits for the type 1 message that arrives at 250000.
  result = PortReceiveSWI(gPort, kLocalOwnMessage, 1, 0, nullptr, nullptr, &type, nullptr);
  TraceAt("received %ld, type %lu", result, type);
}

void DelayedSender(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  SMemMsgSetTimerParmsSWI(kLocalOwnMessage, 0, 250000, 0);
  TraceAt("sends for 250000");
  // Returns 0 at time 0, while the message itself reaches the port only at 250000.
  long result = PortSendSWI(gPort, kLocalOwnMessage, 0, 1, kSendDelayed | kSendAsync);
  TraceAt("sent %ld", result);
  // A synchronous send waits for the receiver, who never finishes: its timeout ends it.
  unsigned long second = WorldCreate(kObjectKindSharedMemMsg);
  // A second message is needed because the task's own one is still tied up in the delayed send.
  // Type 4 matches neither of the receiver's filters, 2 and 1, so the send runs into its timeout
  // at 400000.
  SMemMsgSetTimerParmsSWI(second, 400000, 0, 0);
  result = PortSendSWI(gPort, second, 0, 4, kSendUseTimeout);
  TraceAt("the unreceived send ended %ld", result);
}

TEST(PortsTest, TimeoutsAndDelayedSendsHappenAtTheirSimulatedTime) {
  KernelWorldResult result = RunWithPort({{TimedReceiver, "RECV"}, {DelayedSender, "SEND"}});
  ExpectWorld(result, {"0 RECV: waits with a timeout", "0 SEND: sends for 250000", "0 SEND: sent 0",
                       "100000 RECV: timed out -10021", "250000 RECV: received 0, type 1",
                       "400000 SEND: the unreceived send ended -10021"});
}

// ----- A destroyed port wakes its sender -----

void PortOwner(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  gPort = WorldCreate(kObjectKindPort);
  TraceAt("made the port");
  // Lets the sender, of equal priority, run and block on the port. Without it the port would be
  // gone before the send began.
  WorldYield();
  TraceAt("destroys it %ld", WorldDestroy(gPort));
}

void BlockedSender(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TraceAt("sends");
  // Nobody receives from this port, so only its destruction ends the call, with -10019.
  TraceAt("woken %ld", PortSendSWI(gPort, kLocalOwnMessage, 0, 1, 0));
}

TEST(PortsTest, ADestroyedPortWakesItsSender) {
  // RunWithPort is not used here because the port is made and destroyed by one of the tasks.
  KernelWorldResult result = RunKernelWorld([] {
    StartTask(PortOwner, 10, "OWNR");
    StartTask(BlockedSender, 10, "SEND");
    KernelWorldRun();
  });
  ExpectWorld(result,
              {"0 OWNR: made the port", "0 SEND: sends", "0 OWNR: destroys it 0", "0 SEND: woken -10019"});
}

// ----- Completions posted to a port, and sends from interrupt level -----

unsigned long gCompletionPort = 0;

void AsyncClient(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  // Set before the send, so that the port is known when the message is done.
  SMemMsgSetMsgAvailPortSWI(kLocalOwnMessage, gCompletionPort);
  TraceAt("sends %ld", PortSendSWI(gPort, kLocalOwnMessage, 0, 1, kSendAsync));
  // The receive has a message of its own, because the task's own one is the send whose completion
  // is awaited.
  unsigned long waiter = WorldCreate(kObjectKindSharedMemMsg);
  unsigned long id = 0, type = 0;
  // A completion arrives like a message: its id is that of the completed send, and its type is
  // 0x2000000 instead of the type 1 that was sent.
  long result = PortReceiveSWI(gCompletionPort, waiter, kMsgFilterAny, 0, &id, nullptr, &type, nullptr);
  TraceAt("the completion: %ld, type %#lx, of my message %d", result, type,
          id == gCurrentTask.load()->fSharedMemMsg);
}

void AsyncServer(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  unsigned long id = 0, signature = 0;
  PortReceiveSWI(gPort, kLocalOwnMessage, kMsgFilterAny, 0, &id, nullptr, nullptr, &signature);
  TraceAt("done %ld", SMemMsgMsgDoneSWI(id, 9, signature));
  // The sender's message now answers with 9, the result given to the done, and no longer with the
  // 1 of a pending message.
  long result = SMemMsgCheckForDoneSWI(id, 0, nullptr, nullptr, nullptr, nullptr);
  TraceAt("the sender's message holds %ld", result);
}

TEST(PortsTest, AnAsynchronousSendsCompletionIsPostedToItsPort) {
  KernelWorldResult result = RunKernelWorld([] {
    gPort = WorldCreate(kObjectKindPort);
    gCompletionPort = WorldCreate(kObjectKindPort);
    StartTask(AsyncClient, 10, "CLNT");
    StartTask(AsyncServer, 10, "SERV");
    KernelWorldRun();
  });
  ExpectWorld(result, {"0 CLNT: sends 0", "0 SERV: done 0", "0 SERV: the sender's message holds 9",
                       "0 CLNT: the completion: 0, type 0x2000000, of my message 1"});
}

// A single task is enough, since the alarm does the sending. Both requests go through the same
// block: its first word selects the operation, and the call reads the remaining words according to
// that.
void AlarmReceiver(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  unsigned long message = WorldCreate(kObjectKindSharedMemMsg);
  uintptr_t* request = RealTimeClockRequestBlock();
  request[0] = 5;  // a new name
  TraceAt("new name %ld", GenericSWI(43));
  // The first call leaves the new name in word 1. It is kept while the block is filled in again,
  // and the alarm is then set under it.
  unsigned long name = request[1];
  static char text[] = "ring";
  request[0] = 0;  // a message alarm two seconds on
  request[1] = name;
  request[2] = 0;
  // The time is absolute, in time units: the current seconds plus two, multiplied by the units in
  // a second. The trace shows the message arriving at 7372800.
  request[3] = (GetRealTimeClock() + 2) * kTimeUnitsPerSecond;
  request[4] = gPort;
  request[5] = message;
  request[6] = 0x30;
  request[7] = reinterpret_cast<uintptr_t>(text);
  request[8] = sizeof text;
  TraceAt("alarm set %ld", GenericSWI(43));
  unsigned long id = 0, type = 0, signature = 0;
  // Filter 0x10 accepts the alarm's type 0x30, which contains that bit, so a filter need not equal
  // the type.
  long result = PortReceiveSWI(gPort, kLocalOwnMessage, 0x10, 0, &id, nullptr, &type, &signature);
  char copy[8] = {};
  unsigned long copied = 0;
  SMemCopyFromSharedSWI(id, copy, sizeof copy, 0, id, signature, &copied);
  TraceAt("received %ld, type %#lx, \"%s\"", result, type, copy);
}

TEST(PortsTest, AnAlarmSendsFromInterruptLevelAtTheNextSwitch) {
  KernelWorldResult result = RunWithPort({{AlarmReceiver, "ALRM"}});
  ExpectWorld(result,
              {"0 ALRM: new name 0", "0 ALRM: alarm set 0", "7372800 ALRM: received 0, type 0x30, \"ring\""});
}

// ----- Sends and receives among three tasks against a model of the port's queues -----

constexpr int kRandomTasks = 3;
// In each task messages 0 and 1 are sends and 2 and 3 are receives, which makes six of each in
// all.
constexpr int kMessagesEach = 4;
constexpr int kRandomSteps = 400;

// A send is pending from its call until its receiver has acknowledged it, a receive only until a
// send is delivered to it. A message that is not pending and has deliveredFrom 0 is idle and can
// be used again.
struct ModelMessage {
  unsigned long id = 0;
  bool isReceive = false;
  unsigned long typeOrFilter = 0;
  bool pending = false;
  unsigned long deliveredFrom = 0;  // for a receive: the send delivered to it
};

struct Step {
  int task;
  int message;  // index in that task's messages
  bool urgent;
  unsigned long typeOrFilter;
};

ModelMessage gModel[kRandomTasks][kMessagesEach];
// Waiting messages in the order in which they are matched, front first. The pointers stay good
// because they point into the fixed gModel array.
std::deque<ModelMessage*> gSendQueue, gReceiveQueue;
std::vector<Step> gSteps;
// Shared by the three tasks: the task a step belongs to runs it and moves the index on, while the
// others yield.
size_t gNextStep = 0;
int gDeliveries = 0;
int gUrgentDeliveries = 0;
int gFilterDeliveries = 0;

// A task's messages have id 0 until it has run for the first time, so the id asked for has to be a
// real one.
ModelMessage* FindById(unsigned long id) {
  for (auto& task : gModel)
    for (ModelMessage& each : task)
      if (each.id == id) return &each;
  return nullptr;
}

// The model of a send or receive: the first waiting partner in queue order that matches takes it.
void ModelOperation(ModelMessage* message, bool urgent) {
  auto& partners = message->isReceive ? gSendQueue : gReceiveQueue;
  for (auto each = partners.begin(); each != partners.end(); ++each) {
    ModelMessage* partner = *each;
    // The filter is always the receive's and the type the send's, so the arguments change places
    // with the side that arrives.
    bool matches = message->isReceive ? FilterMatches(message->typeOrFilter, partner->typeOrFilter)
                                      : FilterMatches(partner->typeOrFilter, message->typeOrFilter);
    if (!matches) continue;
    // Takes the partner out of the middle of the queue if need be. With sends of types 1 and 4
    // waiting, a receive with filter 4 takes the second and leaves the first. The erase
    // invalidates the iterator, so the loop must not go on after it.
    partners.erase(each);
    ModelMessage* receiver = message->isReceive ? message : partner;
    ModelMessage* sender = message->isReceive ? partner : message;
    receiver->pending = false;
    receiver->deliveredFrom = sender->id;
    ++gDeliveries;
    if (urgent) ++gUrgentDeliveries;
    return;  // the sender stays pending in the receiver's list until it is done
  }
  auto& own = message->isReceive ? gReceiveQueue : gSendQueue;
  // An urgent message goes ahead of those already waiting, so of several urgent ones the latest is
  // matched first.
  if (urgent)
    own.push_front(message);
  else
    own.push_back(message);
}

// The model of a filter reset: a waiting receive takes the first waiting send that its new filter
// matches.
void ModelResetFilter(ModelMessage* receiver, unsigned long filter) {
  // Stored even if no waiting send matches, because later sends are tested against it in
  // ModelOperation.
  receiver->typeOrFilter = filter;
  for (auto each = gSendQueue.begin(); each != gSendQueue.end(); ++each) {
    if (!FilterMatches(filter, (*each)->typeOrFilter)) continue;
    receiver->deliveredFrom = (*each)->id;
    receiver->pending = false;
    gSendQueue.erase(each);
    // The receive must leave its own queue too, or a later send would be delivered to it a second
    // time.
    for (auto mine = gReceiveQueue.begin(); mine != gReceiveQueue.end(); ++mine) {
      if (*mine == receiver) {
        gReceiveQueue.erase(mine);
        break;
      }
    }
    ++gDeliveries;
    ++gFilterDeliveries;
    return;
  }
}

// A receive that got a message acknowledges it; the kernel must agree with the model.
void Settle(ModelMessage* receiver) {
  unsigned long id = 0, signature = 0;
  long result = SMemMsgCheckForDoneSWI(receiver->id, 0, &id, nullptr, nullptr, &signature);
  if (receiver->pending) {
    KernelCheck(result == 1, "a receive the model keeps waiting is pending");
    return;
  }
  KernelCheck(result == 0 && id == receiver->deliveredFrom, "the receive got the model's message");
  // Stops before the done, so that a send the model did not deliver is not acknowledged. The trace
  // line names the step at which kernel and model parted.
  if (result != 0 || id != receiver->deliveredFrom) {
    KernelTrace("step %zu: receive %#lx got %#lx (%ld), the model says %#lx", gNextStep, receiver->id, id,
                result, receiver->deliveredFrom);
    return;
  }
  KernelCheck(SMemMsgMsgDoneSWI(id, 0, signature) == 0, "the delivered send is done");
  ModelMessage* sender = FindById(id);
  // From here on the send is idle in the model, as it is in the kernel after the done, and a later
  // step may send it again.
  if (sender != nullptr) sender->pending = false;
  receiver->deliveredFrom = 0;
}

unsigned long gRandomTaskIds[kRandomTasks];

void RandomTask(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  int me = 0;
  // Finds the task's row in gModel by its id. The search has no end check, so the ids of all the
  // tasks must be in the table before one of them runs.
  while (gRandomTaskIds[me] != gCurrentTask.load()->fId)
    ++me;
  for (ModelMessage& each : gModel[me])
    each.id = WorldCreate(kObjectKindSharedMemMsg);
  while (gNextStep < gSteps.size()) {
    // The reference stays valid because gSteps is filled before the tasks start and does not grow
    // afterwards.
    const Step& step = gSteps[gNextStep];
    if (step.task != me) {
      WorldYield();
      continue;
    }
    ModelMessage* message = &gModel[me][step.message];
    // A waiting receive gets a new filter and an idle message is sent or received. A step that
    // hits a send still pending does nothing but count.
    if (message->isReceive && message->pending) {
      long result = PortResetFilterSWI(gPort, message->id, step.typeOrFilter);
      KernelCheck(result == 0, "a waiting receive takes a new filter");
      ModelResetFilter(message, step.typeOrFilter);
    } else if (!message->pending && message->deliveredFrom == 0) {
      message->typeOrFilter = step.typeOrFilter;
      message->pending = true;
      // Asynchronous in both directions: a task that blocked here could not take its next turn,
      // and the steps would stand still.
      long result = message->isReceive ? PortReceiveSWI(gPort, message->id, step.typeOrFilter,
                                                        kSendAsync | (step.urgent ? kSendUrgent : 0), nullptr,
                                                        nullptr, nullptr, nullptr)
                                       : PortSendSWI(gPort, message->id, 0, step.typeOrFilter,
                                                     kSendAsync | (step.urgent ? kSendUrgent : 0));
      KernelCheck(result == 0, "an idle message is taken");
      // The kernel is given 0, but the model has to match the type under which the kernel files
      // it, so this comes before ModelOperation.
      if (!message->isReceive && step.typeOrFilter == 0) message->typeOrFilter = kMsgTypeZero;
      ModelOperation(message, step.urgent);
    }
    // Looks at the receives of all tasks, since a send by this task may have been delivered to a
    // receive of another. Doing so after every step ties a difference to the step that caused it.
    for (auto& task : gModel)
      for (ModelMessage& each : task)
        if (each.isReceive && each.id != 0 && (each.pending || each.deliveredFrom != 0)) Settle(&each);
    ++gNextStep;
  }
}

TEST(PortsTest, RandomSendsAndReceivesFollowTheModelOfThePortQueues) {
  KernelWorldResult result = RunKernelWorld([] {
    // The expected counts hold for this seed and this order of draws, four to a step. The standard
    // fixes the output of mt19937, and the plain remainders avoid distributions, whose results may
    // differ between libraries. Another draw, or a changed list, gives other counts.
    std::mt19937 random(3010);
    const unsigned long types[] = {0, 1, 2, 4, 6};
    const unsigned long filters[] = {kMsgFilterAny, 1, 2, 4, 3, 0x8000000};
    for (int i = 0; i < kRandomSteps; ++i) {
      Step step{};
      step.task = static_cast<int>(random() % kRandomTasks);
      step.message = static_cast<int>(random() % kMessagesEach);
      step.urgent = random() % 4 == 0;
      // The same split as the one stored in isReceive below. The two must agree, or receives would
      // be given types and sends filters.
      bool isReceive = step.message >= kMessagesEach / 2;
      step.typeOrFilter = isReceive ? filters[random() % 6] : types[random() % 5];
      gSteps.push_back(step);
    }
    for (auto& task : gModel)
      for (int i = 0; i < kMessagesEach; ++i)
        task[i].isReceive = i >= kMessagesEach / 2;
    gPort = WorldCreate(kObjectKindPort);
    const unsigned long names[] = {FourCharName("RNDA"), FourCharName("RNDB"), FourCharName("RNDC")};
    // All tasks are created before the first is started, because RandomTask looks itself up in the
    // finished table.
    for (int i = 0; i < kRandomTasks; ++i)
      gRandomTaskIds[i] = KernelWorldNewTask(RandomTask, 10, names[i]);
    for (unsigned long id : gRandomTaskIds)
      KernelWorldStartTask(id);
    KernelWorldRun();
    KernelTrace("ran %zu steps", gNextStep);
    KernelTrace("%d deliveries, %d urgent, %d by a new filter", gDeliveries, gUrgentDeliveries,
                gFilterDeliveries);
  });
  EXPECT_EQ(result.failures, Trace{});
  // The 138 deliveries include the other two counts, which do not overlap: 32 were made by an
  // urgent call and 13 by a filter reset, which leaves 93 ordinary ones. They show that the random
  // steps really reached each of these paths.
  EXPECT_EQ(result.trace, (Trace{"ran 400 steps", "138 deliveries, 32 urgent, 13 by a new filter"}));
}

}  // namespace

}  // namespace ports_test
