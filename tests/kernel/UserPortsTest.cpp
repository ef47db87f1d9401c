// Port, message-token and asynchronous-message handles in task worlds on the simulated clock: each
// task traces what its calls answered and the trace is compared whole. Outside any task every call
// answers -10039.
#include "kernel/UserPorts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/GenericCalls.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/TaskBodies.h"

namespace {

// The port that the tasks of one world share. MakePort replaces it at the start of each world that
// uses one.
TUPort* gPort = nullptr;
// Tests send the first bytes of this without a terminator: 5 give "a req", 9 give "a request".
// Receivers therefore need a zeroed buffer before printing it as a string.
char gRequest[] = "a request of 26 bytes long";

// Makes the shared port in the first task, then lets the others run.
void MakePort() {
  gPort = new TUPort;
  TraceAt("port made %ld", gPort->Init());
}

// Yields in a loop, because the first task can only make the port when it is given a turn.
void AwaitPort() {
  while (gPort == nullptr)
    WorldYield();
}

TEST(UserPortsTest, WithoutTasksEveryCallAnswersNotATask) {
  // Constructing a handle needs no task. Only the calls fail, and after the failed Init the id
  // stays 0 and nothing is owned.
  TUPort port;
  EXPECT_EQ(port.Init(), kOSErrNotATask);
  EXPECT_EQ(port.GetId(), 0u);
  EXPECT_FALSE(port.IsOwner());
  EXPECT_EQ(port.SendGoo(kLocalOwnMessage, 0, nullptr, 0, 1), kOSErrNotATask);
  unsigned long size = 0;
  EXPECT_EQ(port.Receive(&size, nullptr, 0), kOSErrNotATask);
  TUSharedMem memory;
  EXPECT_EQ(memory.Init(), kOSErrNotATask);
  EXPECT_EQ(memory.CopyToShared("x", 1, 0), kOSErrNotATask);
  TUAsyncMessage message;
  EXPECT_EQ(message.Init(true), kOSErrNotATask);
  TUMsgToken token;
  EXPECT_EQ(token.ReplyRPC(nullptr, 0, 0), kOSErrNotATask);
}

// ----- A synchronous send and a remote procedure call -----

void SyncServer() {
  MakePort();
  char buffer[64] = {};
  unsigned long size = 0, type = 0;
  // Received without a token, so the send is complete with this call and the client is released
  // with 0.
  long result = gPort->Receive(&size, buffer, sizeof buffer, nullptr, &type);
  TraceAt("received %ld: %lu bytes \"%s\", type %lu", result, size, buffer, type);
  TUMsgToken token;
  std::memset(buffer, 0, sizeof buffer);
  // With a token the caller stays blocked until ReplyRPC; its request and reply memory are reached
  // through the token.
  result = gPort->Receive(&size, buffer, sizeof buffer, &token, &type);
  TraceAt("received %ld: %lu bytes \"%s\", type %lu, reply memory %d", result, size, buffer, type,
          token.GetReplyId() != 0);
  // Ten bytes are the nine characters and the terminator, so the client can print its reply
  // directly.
  TraceAt("replied %ld", token.ReplyRPC(const_cast<char*>("an answer"), 10, 0));
}

void SyncClient() {
  AwaitPort();
  TraceAt("sends");
  // The line is traced only after SendGoo returns, so its place in the trace shows when the sender
  // was let go.
  TraceAt("sent %ld", gPort->SendGoo(kLocalOwnMessage, 0, gRequest, 9, 3));
  char reply[32] = {};
  unsigned long replySize = 0;
  // The return value is the result the server hands to ReplyRPC, here 0, while the length of the
  // answer arrives separately in replySize.
  long result = gPort->SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, gRequest, 26, 4, 0, 0,
                                  reply, sizeof reply);
  TraceAt("called %ld: %lu bytes \"%s\"", result, replySize, reply);
}

TEST(UserPortsTest, ASynchronousSendAndARemoteCallExchangeTheirBytes) {
  KernelWorldResult result = RunInTasks({SyncServer, SyncClient});
  // The order matters as much as the text: "sent 0" comes after the first receive, and "called 0"
  // after the reply.
  ExpectWorld(result, {"0 TSK1: port made 0", "0 TSK2: sends",
                       "0 TSK1: received 0: 9 bytes \"a request\", type 3", "0 TSK2: sent 0",
                       "0 TSK1: received 0: 26 bytes \"a request of 26 bytes long\", type 4, "
                       "reply memory 1",
                       "0 TSK1: replied 0", "0 TSK2: called 0: 10 bytes \"an answer\""});
}

// ----- Receives cut to their buffer, token-only, and without a token -----

void CuttingServer() {
  MakePort();
  char buffer[8] = {};
  unsigned long size = 0;
  TUMsgToken token;
  // Only 4 of the 9 bytes fit the stated size, so the receive answers -10033 and the token keeps
  // the message open for the rest.
  long result = gPort->Receive(&size, buffer, 4, &token);
  TraceAt("cut %ld: %lu bytes \"%s\"", result, size, buffer);
  // Gives the client a turn. No "called" line appears in the trace here, which shows that it is
  // still blocked.
  WorldYield();
  TraceAt("the caller still waits; the rest from 4:");
  // Reads on from offset 4: 9 - 4 = 5 bytes, "quest". The limit of 7 in an 8-byte buffer leaves
  // room for the terminator written at buffer[size].
  result = token.CashMessageToken(&size, buffer, 7, 4, 1);
  buffer[size] = 0;
  TraceAt("cashed %ld: %lu bytes \"%s\"", result, size, buffer);
  // Sends no reply bytes, only the result 12, which becomes the return value of the client's call.
  TraceAt("replied %ld", token.ReplyRPC(kKeepBuffer, 0, 12));
  // A token-only receive keeps the message open too; no token completes it at once.
  result = gPort->Receive(&size, nullptr, 0, &token, nullptr, 0, kMsgFilterAny, 0, 1);
  // Taking only the token is not a cut: the result is 0 and size tells the full 6 bytes, though
  // none were copied.
  TraceAt("token only %ld: %lu bytes", result, size);
  // Copies 4 of the 6 bytes and so reports -10033, but the send is finished all the same: the
  // client sees 0.
  result = token.CashMessageToken(&size, buffer, 4, 0, 1);
  TraceAt("cashed and completed %ld: %lu bytes", result, size);
  // This message is a remote call, and taking it without a token leaves nothing to reply through.
  // The client's call ends with -10043 although the receive itself succeeds.
  result = gPort->Receive(&size, buffer, sizeof buffer);
  TraceAt("without a token %ld: %lu bytes", result, size);
  // The last argument asks without waiting, so an empty port answers -10020 instead of blocking
  // the task.
  TraceAt("nothing waiting %ld",
          gPort->Receive(&size, buffer, sizeof buffer, &token, nullptr, 0, kMsgFilterAny, 1));
}

void CuttingClient() {
  AwaitPort();
  unsigned long replySize = 0;
  char reply[4];
  TraceAt("called %ld", gPort->SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, gRequest, 9, 1,
                                          0, 0, reply, sizeof reply));
  TraceAt("sent %ld", gPort->SendGoo(kLocalOwnMessage, 0, gRequest, 6, 1));
  TraceAt("called %ld", gPort->SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, gRequest, 6, 1,
                                          0, 0, reply, sizeof reply));
}

TEST(UserPortsTest, AReceiveCutToItsBufferLeavesTheMessageOpen) {
  KernelWorldResult result = RunInTasks({CuttingServer, CuttingClient});
  ExpectWorld(result, {"0 TSK1: port made 0", "0 TSK1: cut -10033: 4 bytes \"a re\"",
                       "0 TSK1: the caller still waits; the rest from 4:",
                       "0 TSK1: cashed 0: 5 bytes \"quest\"", "0 TSK1: replied 0", "0 TSK2: called 12",
                       "0 TSK1: token only 0: 6 bytes", "0 TSK1: cashed and completed -10033: 4 bytes",
                       "0 TSK2: sent 0", "0 TSK1: without a token 0: 6 bytes",
                       "0 TSK1: nothing waiting -10020", "0 TSK2: called -10043"});
}

// ----- Handles: making, copying and destroying -----

void Handles() {
  TUPort port;
  long made = port.Init();
  TraceAt("made %ld, owner %d", made, port.IsOwner());
  unsigned long first = port.GetId();
  // A handle that already owns a port refuses a second Init with -10040 and keeps its id, so the
  // first port is not lost.
  made = port.Init();
  TraceAt("made again %ld, same %d", made, port.GetId() == first);
  // Copying a handle's own id onto it must not destroy the port or give up ownership.
  port.CopyObject(first);
  TraceAt("copied onto itself: owner %d", port.IsOwner());
  TUPort wrapper(first);
  TraceAt("a wrapper owns %d", wrapper.IsOwner());
  // A handle that only wraps an id may be initialised: it drops the borrowed id and owns a new
  // port, while the first port lives on.
  made = wrapper.Init();
  TraceAt("made %ld, new %d", made, wrapper.GetId() != first);
  unsigned long second = wrapper.GetId();
  // Pointing the handle at another id destroys the port it made, and the handle becomes a mere
  // wrapper again.
  wrapper.CopyObject(first);
  // WorldDestroy serves as the probe: a bad-object answer means the port had already gone. Had it
  // still existed, the probe would have destroyed it.
  TraceAt("re-pointed: owner %d, the old one %s", wrapper.IsOwner(),
          WorldDestroy(second) == kOSErrBadObjectId ? "destroyed" : "kept");
  port.DestroyObject();
  TraceAt("destroyed: id %lu, port gone %d", port.GetId(), WorldDestroy(first) == kOSErrBadObjectId);
}

TEST(UserPortsTest, HandlesDestroyOnlyWhatTheyMade) {
  ExpectWorld(RunInTasks({Handles}),
              {"0 TSK1: made 0, owner 1", "0 TSK1: made again -10040, same 1",
               "0 TSK1: copied onto itself: owner 1", "0 TSK1: a wrapper owns 0", "0 TSK1: made 0, new 1",
               "0 TSK1: re-pointed: owner 0, the old one destroyed", "0 TSK1: destroyed: id 0, port gone 1"});
}

// ----- Buffers kept and detached, timeouts on the null port -----

void Buffers() {
  MakePort();
  char buffer[16] = {};
  unsigned long size = 0;
  // One pass for each of the sender's three sends to this port. The buffer is cleared each time so
  // that old bytes cannot pass for new ones.
  for (int i = 0; i < 3; ++i) {
    std::memset(buffer, 0, sizeof buffer);
    long result = gPort->Receive(&size, buffer, sizeof buffer);
    TraceAt("received %ld: %lu bytes \"%s\"", result, size, buffer);
  }
}

void BufferSender() {
  AwaitPort();
  TUPort port(gPort->GetId());
  // Leaves the 5-byte buffer attached to the task's own message, which the next send relies on.
  TraceAt("attached %ld", port.SendGoo(kLocalOwnMessage, 0, gRequest, 5, 1));
  TTime start = GetGlobalTime();
  // A synchronous send keeps the attached buffer when given all ones; null detaches it.
  TraceAt("kept %ld", port.SendGoo(kLocalOwnMessage, 0, kKeepBuffer, 0, 1));
  TraceAt("detached %ld", port.SendGoo(kLocalOwnMessage, 0, nullptr, 0, 1));
  // Nothing receives on the null port, so the send runs into its timeout of 5000 units. The start
  // was taken before the two sends above, so a total of exactly 5000 shows that they took no
  // simulated time.
  long result = gUNullPort.SendGoo(kLocalOwnMessage, 0, nullptr, 0, 1, 0, 0, 5000);
  TraceAt("to the null port %ld after %lld units", result,
          static_cast<long long>((GetGlobalTime() - start).Value()));
}

TEST(UserPortsTest, ABufferOfAllOnesIsKeptAndNullDetaches) {
  ExpectWorld(RunInTasks({Buffers, BufferSender}),
              {"0 TSK1: port made 0", "0 TSK1: received 0: 5 bytes \"a req\"", "0 TSK2: attached 0",
               "0 TSK1: received 0: 5 bytes \"a req\"", "0 TSK2: kept 0", "0 TSK1: received 0: 0 bytes \"\"",
               "0 TSK2: detached 0", "5000 TSK2: to the null port -10021 after 5000 units"});
}

// ----- Asynchronous messages -----

void AsyncServer() {
  MakePort();
  char buffer[16] = {};
  unsigned long size = 0, refCon = 0;
  TUMsgToken token;
  long result = gPort->Receive(&size, buffer, sizeof buffer, &token);
  // Reads the number that the client stored on its message before sending; it reaches the server
  // through the token.
  token.GetUserRefCon(&refCon);
  TraceAt("received %ld: \"%s\", refcon %lu", result, buffer, refCon);
  // The 5 bytes are "done" with its terminator. The 3 is the call's result, which the client reads
  // from its message once it is done.
  TraceAt("replied %ld", token.ReplyRPC(const_cast<char*>("done"), 5, 3));
}

void AsyncClient() {
  AwaitPort();
  TUPort collector;
  collector.Init();
  TUAsyncMessage message;
  TraceAt("init %ld", message.Init(true));
  // Set before the send, so that the finished message is delivered to this port, where the client
  // can wait for it.
  message.SetCollectorPort(collector.GetId());
  message.fMsg.SetUserRefCon(77);
  char reply[8] = {};
  unsigned long replySize = 99;
  // Returns before any server has answered: replySize still holds its 99 and the message reports
  // 1, pending. The reply buffer must stay alive until the call completes.
  long result = gPort->SendRPCGoo(message.GetMsgId(), message.GetReplyMemId(), &replySize, gRequest, 9, 5,
                                  kSendAsync, 0, reply, sizeof reply);
  TraceAt("sent %ld, reply size untouched %d, pending %ld", result, replySize == 99, message.GetResult());
  unsigned long type = 0, size = 0;
  TUMsgToken token;
  // Waits for the completion rather than for a request. The token names the client's own message,
  // and the type is 0x2000000, not the 5 it was sent with.
  result = collector.Receive(&size, nullptr, 0, &token, &type);
  TraceAt("collected %ld, type %#lx, its message %d", result, type, token.GetMsgId() == message.GetMsgId());
  // The call has already completed, so this does not wait; it yields the server's 3, and the
  // answer is in the reply buffer.
  TraceAt("result %ld, reply \"%s\"", message.BlockTillDone(), reply);
  TUPort asker(gPort->GetId());
  TraceAt("ask only, nothing waiting %ld",
          asker.Receive(static_cast<TUAsyncMessage*>(nullptr), 0, kMsgFilterAny, 1));
}

TEST(UserPortsTest, AnAsynchronousCallCompletesOnItsCollectorPort) {
  ExpectWorld(RunInTasks({AsyncServer, AsyncClient}),
              {"0 TSK1: port made 0", "0 TSK2: init 0", "0 TSK2: sent 0, reply size untouched 1, pending 1",
               "0 TSK1: received 0: \"a request\", refcon 77", "0 TSK1: replied 0",
               "0 TSK2: collected 0, type 0x2000000, its message 1", "0 TSK2: result 3, reply \"done\"",
               "0 TSK2: ask only, nothing waiting -10020"});
}

// ----- Aborting an asynchronous message -----

void Aborter() {
  TUPort port;
  port.Init();
  TUAsyncMessage message;
  message.Init(true);
  message.fMsg.SetUserRefCon(9);
  // No task receives on this port, so the message stays queued and pending until it is aborted.
  TraceAt("sent %ld", port.SendGoo(message.GetMsgId(), message.GetReplyMemId(), gRequest, 3, 1, kSendAsync));
  TraceAt("pending %ld", message.GetResult());
  TUMsgToken token;
  unsigned long type = 0, refCon = 0;
  // Answers -10039, the number that calls outside a task give, but here it is the aborted
  // message's final result, and GetResult repeats it.
  TraceAt("aborted %ld", message.Abort(&token, &type));
  token.GetUserRefCon(&refCon);
  TraceAt("the token names the message %d as collected, refcon %lu",
          token.GetCollectedId() == message.GetMsgId(), refCon);
  // Read into a variable first, since the order in which the arguments of one call are evaluated
  // is not fixed.
  long then = message.GetResult();
  TraceAt("then %ld; nothing waits on the port %ld", then,
          port.Receive(static_cast<TUAsyncMessage*>(nullptr), 0, kMsgFilterAny, 1));
  // The copy takes over the ids without ownership, so the objects are still destroyed once, by the
  // original handle.
  TUAsyncMessage wrapper(message);
  TraceAt("a copy wraps the same objects %d, owning %d", wrapper.GetMsgId() == message.GetMsgId(),
          wrapper.fMsg.IsOwner());
}

TEST(UserPortsTest, AnAbortedMessageLeavesThePort) {
  ExpectWorld(RunInTasks({Aborter}), {"0 TSK1: sent 0", "0 TSK1: pending 1", "0 TSK1: aborted -10039",
                                      "0 TSK1: the token names the message 1 as collected, refcon 9",
                                      "0 TSK1: then -10039; nothing waits on the port -10020",
                                      "0 TSK1: a copy wraps the same objects 1, owning 0"});
}

// ----- An asynchronous receive, collected by a synchronous one; a reset port -----

void AsyncReceiver() {
  MakePort();
  TUPort collector;
  collector.Init();
  TUAsyncMessage receive;
  receive.Init(false);
  receive.SetCollectorPort(collector.GetId());
  receive.fMsg.SetUserRefCon(5);
  // Returns at once with the receive left pending on the port, taking type 2 for now. Its
  // collector port must already be set.
  TraceAt("receives asynchronously %ld", gPort->Receive(&receive, 0, 2));
  // Changes the pending receive in place from type 2 to type 4, so the sender's first message no
  // longer matches.
  TraceAt("filter changed %ld", gPort->ResetMsgFilter(&receive, 4));
  char buffer[16] = {};
  unsigned long size = 0, type = 0, refCon = 0;
  TUMsgToken token;
  // The synchronous receive on the collector yields the sender's bytes, but the refcon is the 5 of
  // the asynchronous receive. The type is the sent 4 with 0x1000000 added.
  long result = collector.Receive(&size, buffer, sizeof buffer, &token, &type);
  token.GetUserRefCon(&refCon);
  TraceAt("collected %ld: \"%s\", type %#lx, the receive's refcon %lu", result, buffer, type, refCon);
  // The collected token still answers the original sender: this ends its remote call with 0.
  TraceAt("replied %ld", token.ReplyRPC(kKeepBuffer, 0, 0));
  TUAsyncMessage second;
  second.Init(false);
  TraceAt("receives again %ld", gPort->Receive(&second));
  // Resetting the port ends the receive still pending on it, which then reports -10039 instead of
  // waiting on.
  TraceAt("reset %ld", gPort->Reset(0, 1));
  TraceAt("the receive ended %ld", second.GetResult());
}

void AsyncReceiveSender() {
  AwaitPort();
  // Type 2 matched the filter as first given but not the changed one, so nobody takes the message
  // and the send times out after 100 units with -10021.
  TraceAt("a type the filter no longer takes %ld",
          gPort->SendGoo(kLocalOwnMessage, 0, gRequest, 7, 2, 0, 0, 100));
  unsigned long replySize = 0;
  TraceAt("called %ld", gPort->SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, gRequest, 9, 4,
                                          0, 0, nullptr, 0));
}

TEST(UserPortsTest, AnAsynchronousReceiveIsCollectedWithItsContents) {
  ExpectWorld(RunInTasks({AsyncReceiver, AsyncReceiveSender}),
              {"0 TSK1: port made 0", "0 TSK1: receives asynchronously 0", "0 TSK1: filter changed 0",
               "100 TSK2: a type the filter no longer takes -10021",
               "100 TSK1: collected 0: \"a request\", type 0x1000004, the receive's refcon 5",
               "100 TSK1: replied 0", "100 TSK1: receives again 0", "100 TSK1: reset 0",
               "100 TSK1: the receive ended -10039", "100 TSK2: called 0"});
}

// ----- A message its sender destroys after delivery -----

// The receiver waits on the port, so the send delivers the message at once; the sender then lets go
// of it before the receiver copies. The copy finds no message under the id: the receiver learns it
// from its receive, and the port serves on.
void LateReceiver() {
  MakePort();
  // The first pass gets the failed copy, -10015 with 0 bytes; the second shows that the port still
  // delivers normally.
  for (int message = 0; message < 2; ++message) {
    char buffer[16] = {};
    unsigned long size = 0;
    long result = gPort->Receive(&size, buffer, sizeof buffer);
    TraceAt("received %ld, %lu bytes \"%s\"", result, size, buffer);
  }
}

void ShortLivedSender() {
  AwaitPort();
  {
    // The inner block matters: its end destroys the handle and with it the message it made, before
    // the receiver has had a turn to copy.
    TUAsyncMessage message;
    message.Init(false);
    // Sent asynchronously, so the sender runs on straight away; a synchronous send would wait and
    // keep the message alive until it was received.
    TraceAt("sent %ld", gPort->SendGoo(message.GetMsgId(), 0, gRequest, 9, 0, kSendAsync));
  }
  TraceAt("the message is gone; sent again %ld", gPort->SendGoo(kLocalOwnMessage, 0, gRequest, 9, 0));
}

TEST(UserPortsTest, AMessageDestroyedAfterDeliveryFailsTheReceiversCopy) {
  ExpectWorld(RunInTasks({LateReceiver, ShortLivedSender}),
              {"0 TSK1: port made 0", "0 TSK2: sent 0", "0 TSK1: received -10015, 0 bytes \"\"",
               "0 TSK1: received 0, 9 bytes \"a request\"", "0 TSK2: the message is gone; sent again 0"});
}

}  // namespace
