// The serial endpoint over the loopback tool, through the comm manager: its life cycle, the control
// calls and their states (synchronous and asynchronous), comm events, aborts, time-outs and transfers.
#include "comms/endpoints/SerialEndpoint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "comms/tools/CommErrors.h"
#include "kernel/host/KernelErrors.h"
#include "tests/comms/endpoints/SerialEndpointWorld.h"

namespace serial_endpoint_test {
namespace {

using client_world::RunClient;
using loopback_tool::kLoopTick;
using serial_endpoint_world::AskTool;
using serial_endpoint_world::BootManager;
using serial_endpoint_world::Connect;
using serial_endpoint_world::NewEndpoint;
using serial_endpoint_world::Pump;
using serial_endpoint_world::PumpUntil;
using serial_endpoint_world::RecordingClient;

// Runs a table of calls on a single endpoint, each from the state the previous row left. The rows
// therefore depend on their order: moving or removing one that changes the state breaks those
// after it.
TEST(SerialEndpointTest, RefusedCallsLeaveTheEndpointAsItWas) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    ASSERT_NE(endpoint, nullptr);
    RecordingClient client;
    ASSERT_EQ(client.Init(endpoint, kEndpointEventId, kEndpointEventClass), 0);
    // Open takes the client as a number and events are addressed by it, so the client object must
    // outlive the endpoint's use of it.
    auto self = reinterpret_cast<unsigned long>(&client);
    TOptionArray empty;
    ASSERT_EQ(empty.Init(), 0);
    unsigned char byte = 0;
    long size = 1;
    // `result` is what the call must answer and `state` is what the endpoint must be in
    // afterwards, whether or not the call was accepted.
    struct Case {
      const char* name;
      std::function<long()> call;
      long result;
      long state;
    };
    // The path is 0 closed, 1 opened, 2 bound, back to 1, then 4 through SetState. Refused rows
    // repeat the state of the row before them. SetState rejects 9 and -1 for their value, but
    // rejects 5 when bound because of the state the endpoint is in.
    const Case cases[] = {
        {"bind before open", [&] { return endpoint->nBind(nullptr, 0, 1); }, kEndpointErrBadState, 0},
        {"option management closed", [&] { return endpoint->nOptMgmt(0x500, &empty, 0, 1); },
         kEndpointErrBadState, 0},
        {"open", [&] { return endpoint->Open(self); }, 0, 1},
        {"open again", [&] { return endpoint->Open(self); }, kEndpointErrBadState, 1},
        {"option management empty", [&] { return endpoint->nOptMgmt(0x500, &empty, 0, 1); },
         kEndpointErrNoOptions, 1},
        {"option management none", [&] { return endpoint->nOptMgmt(0x500, nullptr, 0, 0); },
         kEndpointErrNoOptions, 1},
        {"set state 9", [&] { return endpoint->SetState(9); }, kEndpointErrBadStateValue, 1},
        {"set state -1", [&] { return endpoint->SetState(-1); }, kEndpointErrBadStateValue, 1},
        {"unbind unbound", [&] { return endpoint->nUnBind(0, 1); }, kEndpointErrBadState, 1},
        {"connect unbound", [&] { return endpoint->nConnect(nullptr, nullptr, nullptr, 0, 1); },
         kEndpointErrBadState, 1},
        {"send unbound", [&] { return endpoint->nSnd(&byte, &size, 0, 0, 1, nullptr); }, kEndpointErrBadState,
         1},
        {"abort with nothing out", [&] { return endpoint->nAbort(1); }, 0, 1},
        {"time-out of no block", [&] { return endpoint->Timeout(12345); }, 0, 1},
        {"protocol address", [&] { return endpoint->GetProtAddr(nullptr, nullptr, 0); },
         kEndpointErrNotOffered, 1},
        {"add to world", [&] { return endpoint->AddToAppWorld(); }, kEndpointErrNotOffered, 1},
        {"listen with an address", [&] { return endpoint->Listen(&empty, nullptr, nullptr, nullptr, 0); },
         kEndpointErrAddressGiven, 1},
        {"bind", [&] { return endpoint->nBind(nullptr, 0, 1); }, 0, 2},
        {"close bound", [&] { return endpoint->Close(); }, kEndpointErrBadState, 2},
        {"set state when bound", [&] { return endpoint->SetState(5); }, kEndpointErrBadState, 2},
        {"accept when idle", [&] { return endpoint->nAccept(endpoint, nullptr, nullptr, 0, 0, 1); },
         kEndpointErrBadState, 2},
        {"release when idle", [&] { return endpoint->nRelease(0, 1); }, kEndpointErrBadState, 2},
        {"disconnect when idle", [&] { return endpoint->nDisconnect(nullptr, 0, 0, 0, 1); },
         kEndpointErrBadState, 2},
        {"unbind", [&] { return endpoint->nUnBind(0, 1); }, 0, 1},
        {"set state 4", [&] { return endpoint->SetState(4); }, 0, 4},
        {"accept by another", [&] { return endpoint->nAccept(nullptr, nullptr, nullptr, 0, 0, 1); },
         kEndpointErrWrongAcceptor, 4},
    };
    for (const Case& c : cases) {
      // The call has to run before the state is read, since the second check is about what the
      // call left behind.
      EXPECT_EQ(c.call(), c.result) << c.name;
      EXPECT_EQ(endpoint->GetState(), c.state) << c.name;
    }
    // Synchronous calls answer by returning and refused calls have nothing to complete, so the
    // client must not have heard anything.
    EXPECT_TRUE(client.lines.empty());
    endpoint->Delete();
  });
}

// One control call from its starting state, synchronous and asynchronous: the answer, the state after
// it and the completion event.
struct ControlRow {
  const char* name;
  long from;  // 1 opened, 2 bound, 4 listened, 5 connected
  // Makes the call with the given sync value, 1 or 0, so that one row serves both modes.
  std::function<long(TSerialEndpoint*, unsigned char)> call;
  long result;
  // The state once the call has finished, the same for both modes.
  long state;
  long transient;  // the state while an asynchronous call waits for the tool
  // The complete list of lines the client must record, in order; an additional event is a failure
  // too.
  std::vector<std::string> asyncEvents;
  std::vector<std::string> syncEvents;  // comm events that follow a synchronous call
};

// Takes an opened endpoint to the wanted state with synchronous calls. State 1 needs none, 2
// binds, 4 binds and listens, and 5 binds and connects without listening. The final check stops a
// row from starting in a state this helper cannot reach.
void BringTo(TSerialEndpoint* endpoint, long state) {
  if (state >= kEndpointIdle) {
    ASSERT_EQ(endpoint->nBind(nullptr, 0, 1), 0);
  }
  if (state == kEndpointInConnect) {
    ASSERT_EQ(endpoint->nListen(nullptr, nullptr, nullptr, 0, 1), 0);
  }
  if (state == kEndpointDataXfer) {
    ASSERT_EQ(endpoint->nConnect(nullptr, nullptr, nullptr, 0, 1), 0);
  }
  ASSERT_EQ(endpoint->GetState(), state);
}

TEST(SerialEndpointTest, ControlCallsMoveTheStatesSynchronouslyAndAsynchronously) {
  RunClient([](TAppWorld*) {
    BootManager();
    // Declared outside the loops because the lambdas of both option rows refer to it, and it is
    // used again for each mode.
    TOptionArray own;
    ASSERT_EQ(own.Init(), 0);
    alignas(8) unsigned char block[64] = {};
    // The option is built in place inside a zeroed, aligned block, and its length is then set by
    // hand to 24, which leaves room to spare in the 64 bytes.
    auto* mine = new (block) TOptionExtended(kPlainOption);
    mine->fLabel = loopback_tool::kOwnLabel;
    mine->fLength = 24;
    ASSERT_EQ(own.InsertOptionAt(0, mine), 0);
    // Taking connect as an example: it starts bound in 2, shows 3 while the tool works and ends in
    // 5. Release is the one row with a second event, since the tool also reports the ended
    // connection. That report follows a synchronous release as well, whereas the completion line
    // belongs to the asynchronous one.
    const ControlRow rows[] = {
        {"bind",
         1,
         [](TSerialEndpoint* e, unsigned char s) { return e->nBind(nullptr, 0, s); },
         0,
         2,
         8,
         {"bind 0"},
         {}},
        {"unbind",
         2,
         [](TSerialEndpoint* e, unsigned char s) { return e->nUnBind(0, s); },
         0,
         1,
         8,
         {"unbind 0"},
         {}},
        {"connect",
         2,
         [](TSerialEndpoint* e, unsigned char s) { return e->nConnect(nullptr, nullptr, nullptr, 0, s); },
         0,
         5,
         3,
         {"connect 0"},
         {}},
        {"listen",
         2,
         [](TSerialEndpoint* e, unsigned char s) { return e->nListen(nullptr, nullptr, nullptr, 0, s); },
         0,
         4,
         9,
         {"listen 0"},
         {}},
        {"accept",
         4,
         [](TSerialEndpoint* e, unsigned char s) { return e->nAccept(e, nullptr, nullptr, 0, 0, s); },
         0,
         5,
         4,
         {"accept 0"},
         {}},
        {"disconnect",
         5,
         [](TSerialEndpoint* e, unsigned char s) { return e->nDisconnect(nullptr, 0, 0, 0, s); },
         0,
         2,
         8,
         {"disconnect 0"},
         {}},
        {"release",
         5,
         [](TSerialEndpoint* e, unsigned char s) { return e->nRelease(0, s); },
         0,
         2,
         6,
         {"release 0", "disconnected 0"},
         {"disconnected 0"}},
        {"option management",
         5,
         [&own](TSerialEndpoint* e, unsigned char s) { return e->nOptMgmt(kOptionOpProcess, &own, 0, s); },
         0,
         5,
         5,
         {"optmgmt 0"},
         {}},
        {"option management unbound",
         1,
         [&own](TSerialEndpoint* e, unsigned char s) { return e->nOptMgmt(kOptionOpProcess, &own, 0, s); },
         0,
         1,
         1,
         {"optmgmt 0"},
         {}},
    };
    for (const ControlRow& row : rows) {
      for (unsigned char sync : {1, 0}) {
        std::string what = std::string(row.name) + (sync != 0 ? " sync" : " async");
        // A new endpoint for each mode, so the asynchronous run does not start from where the
        // synchronous one ended.
        TSerialEndpoint* endpoint = NewEndpoint();
        ASSERT_NE(endpoint, nullptr);
        RecordingClient client;
        ASSERT_EQ(client.Init(endpoint, kEndpointEventId, kEndpointEventClass), 0);
        ASSERT_EQ(endpoint->Open(reinterpret_cast<unsigned long>(&client)), 0);
        BringTo(endpoint, row.from);
        long result = row.call(endpoint, sync);
        const std::vector<std::string>& events = sync == 0 ? row.asyncEvents : row.syncEvents;
        // An asynchronous call answers 0 for being accepted; its real result comes with the event.
        // The transient state and the pending mark have to be checked now, before pumping lets the
        // completion in.
        if (sync == 0) {
          EXPECT_EQ(result, 0) << what;
          EXPECT_EQ(endpoint->GetState(), row.transient) << what;
          EXPECT_TRUE(endpoint->IsPending(kEndpointAsyncPending)) << what;
        } else {
          EXPECT_EQ(result, row.result) << what;
        }
        // Waits for at least the expected number of lines and leaves the exact comparison to the
        // next check. When no events are expected the condition holds from the start.
        EXPECT_TRUE(PumpUntil([&] { return client.lines.size() >= events.size(); })) << what;
        EXPECT_EQ(client.lines, events) << what;
        EXPECT_EQ(endpoint->GetState(), row.state) << what;
        // Checked after the completion was handled: a block still marked pending here would hold
        // up a later abort or close.
        EXPECT_FALSE(endpoint->IsPending(kEndpointAnyPending)) << what;
        endpoint->Delete();
      }
    }
  });
}

TEST(SerialEndpointTest, CommEventsMoveTheStateAndReachTheClient) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    // A tool's own event goes to Default and leaves the state.
    ASSERT_EQ(AskTool(endpoint, loopback_tool::kPostEventRequestType, 7), 0);
    // Posted events reach the client only when the world is pumped, so each step waits for the
    // running total before it looks at the state.
    ASSERT_TRUE(PumpUntil([&] { return client.events == 1; }));
    EXPECT_EQ(endpoint->GetState(), kEndpointDataXfer);
    // The peer released: state 7, where a release is allowed.
    ASSERT_EQ(AskTool(endpoint, loopback_tool::kPostEventRequestType, kEndpointReleaseEvent), 0);
    ASSERT_TRUE(PumpUntil([&] { return client.events == 2; }));
    EXPECT_EQ(endpoint->GetState(), kEndpointInRelease);
    unsigned char byte = 1;
    long size = 1;
    // Once the peer has released, sending is refused although the endpoint has not yet gone back
    // to idle.
    EXPECT_EQ(endpoint->nSnd(&byte, &size, 0, 0, 1, nullptr), kEndpointErrBadState);
    // The synchronous release reports by returning, so the next line the client records is the
    // tool's disconnect event and not a release completion.
    EXPECT_EQ(endpoint->nRelease(0, 1), 0);
    EXPECT_EQ(endpoint->GetState(), kEndpointIdle);
    // The tool tells of the ended connection.
    ASSERT_TRUE(PumpUntil([&] { return client.events == 3; }));
    // WaitForEvent ends with the next comm event, or with the time-out.
    ASSERT_EQ(AskTool(endpoint, loopback_tool::kPostEventRequestType, kEndpointDisconnectEvent), 0);
    // The event that ends the wait is still delivered to the client, which accounts for the second
    // "disconnected 0" in the list below.
    EXPECT_EQ(endpoint->WaitForEvent(50 * kLoopTick), 0);
    // Nothing has been posted since, so this wait can end only by its time-out of one tick.
    EXPECT_EQ(endpoint->WaitForEvent(kLoopTick), kOSErrTimedOut);
    EXPECT_EQ(client.lines,
              (std::vector<std::string>{"event7 0", "released 0", "disconnected 0", "disconnected 0"}));
    // The last disconnect event found the endpoint already idle and must leave it there.
    EXPECT_EQ(endpoint->GetState(), kEndpointIdle);
    endpoint->Delete();
  });
}

TEST(SerialEndpointTest, AnAsynchronousDisconnectAbortsWhatIsOutFirst) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    unsigned char buffer[16] = {};
    long size = sizeof buffer;
    unsigned long flags = 0;
    // Nothing has been sent, so with a threshold of 1 this receive stays out until something ends
    // it.
    ASSERT_EQ(endpoint->nRcv(buffer, &size, 1, &flags, 0, 0, nullptr), 0);
    EXPECT_EQ(endpoint->nDisconnect(nullptr, 0, 0, 0, 0), 0);
    // The state is still connected because the receive has to be aborted before the disconnect
    // itself can start. With nothing out, the same call shows state 8 at once, as the disconnect
    // row of the control table has it.
    EXPECT_EQ(endpoint->GetState(), kEndpointDataXfer);
    ASSERT_TRUE(PumpUntil([&] { return client.events == 2; }));
    // The order matters: the client hears that its receive was killed, with -16005 and 0 bytes,
    // before it hears that the connection has ended. By the time of the disconnect event its
    // buffers are its own again.
    EXPECT_EQ(client.lines, (std::vector<std::string>{"rcv -16005/0/1", "disconnect 0"}));
    EXPECT_EQ(endpoint->GetState(), kEndpointIdle);
    EXPECT_FALSE(endpoint->IsPending(kEndpointAnyPending));
    // The one receive used one block, which goes back to the pool for later receives instead of
    // being freed.
    EXPECT_EQ(endpoint->GetPoolCount(), 1);
    endpoint->Delete();
  });
}

TEST(SerialEndpointTest, AnAsynchronousAbortCompletesWithItsOwnEvent) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    unsigned char buffer[16] = {};
    long size = sizeof buffer;
    unsigned long flags = 0;
    ASSERT_EQ(endpoint->nRcv(buffer, &size, 1, &flags, 0, 0, nullptr), 0);
    // Accepted but not finished, since the receive must first come back from the tool. Until then
    // a second abort and any new transfer are refused with kEndpointErrAborting, as the next two
    // calls show.
    EXPECT_EQ(endpoint->nAbort(0), 0);
    EXPECT_EQ(endpoint->nAbort(0), kEndpointErrAborting);
    EXPECT_EQ(endpoint->nSnd(buffer, &size, 0, 0, 0, nullptr), kEndpointErrAborting);
    ASSERT_TRUE(PumpUntil([&] { return client.events == 2; }));
    // The abort's own event comes last, so a client that has seen it knows that the receive was
    // already reported.
    EXPECT_EQ(client.lines, (std::vector<std::string>{"rcv -16005/0/1", "abort 0"}));
    // A synchronous abort with a request out waits for the kill's answer.
    ASSERT_EQ(endpoint->nRcv(buffer, &size, 1, &flags, 0, 0, nullptr), 0);
    // Returning 0 is the whole answer of a synchronous abort. The killed receive was asynchronous,
    // however, and still gets its event, so pumping brings the total to 3 and not 4.
    EXPECT_EQ(endpoint->nAbort(1), 0);
    // Holds as soon as the abort returns, even before the receive's event has been delivered to
    // the client.
    EXPECT_FALSE(endpoint->IsPending(kEndpointAnyPending));
    ASSERT_TRUE(PumpUntil([&] { return client.events == 3; }));
    EXPECT_EQ(client.lines.back(), "rcv -16005/0/1");
    // An abort ends the calls that are out but not the connection.
    EXPECT_EQ(endpoint->GetState(), kEndpointDataXfer);
    endpoint->Delete();
  });
}

TEST(SerialEndpointTest, TimeOutsKillTheRequestAtTheTool) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    unsigned char buffer[8] = {};
    // Carries the buffer's size in and the byte count out, which is why it is set again before
    // each later receive.
    long size = sizeof buffer;
    unsigned long flags = 0;
    // Synchronous: -10021, nothing counted, and the get channel is free again.
    EXPECT_EQ(endpoint->nRcv(buffer, &size, 1, &flags, 2 * kLoopTick, 1, nullptr), kOSErrTimedOut);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(endpoint->IsPending(kEndpointAnyPending));
    // Asynchronous: the timer kills the get, which completes with the tool's answer for killed requests.
    size = sizeof buffer;
    // Returns 0 although nothing will arrive: the time-out shows up later, in the event. The
    // result there is -16005 and not the time-out error that the synchronous form gives, so a
    // client cannot tell it from an abort by the number.
    ASSERT_EQ(endpoint->nRcv(buffer, &size, 1, &flags, 2 * kLoopTick, 0, nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return client.events == 1; }));
    EXPECT_EQ(client.lines, std::vector<std::string>{"rcv -16005/0/1"});
    // The next transfer goes through.
    unsigned char out[3] = {1, 2, 3};
    long sent = 3;
    EXPECT_EQ(endpoint->nSnd(out, &sent, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(sent, 3);
    size = sizeof buffer;
    // Three bytes are waiting and the threshold is 1, so this returns with 3 and does not wait for
    // the buffer's 8. Had one of the timed-out receives still been at the tool, it would have
    // taken these bytes instead.
    EXPECT_EQ(endpoint->nRcv(buffer, &size, 1, &flags, 0, 1, nullptr), 0);
    EXPECT_EQ(size, 3);
    endpoint->Delete();
  });
}

TEST(SerialEndpointTest, TransfersMoveTheCallersBytes) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    unsigned char out[40];
    for (int k = 0; k < 40; ++k)
      out[k] = static_cast<unsigned char>(k + 1);
    // Nothing to move: 0 at once and no event.
    long none = 0;
    unsigned long flags = 7;
    // Called asynchronously on purpose. An event sent for it would upset the event counts checked
    // further down.
    EXPECT_EQ(endpoint->nSnd(out, &none, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(endpoint->nRcv(out, &none, 1, &flags, 0, 0, nullptr), 0);
    // The flags went in as 7 and must be cleared even though no byte was moved.
    EXPECT_EQ(flags, 0u);
    // A segment that was never initialised has nothing to send and is treated like a size of 0.
    CBufferSegment empty;
    EXPECT_EQ(endpoint->nSnd(&empty, 0, 0, 0, nullptr), 0);
    // A negative size is refused.
    long negative = -1;
    EXPECT_EQ(endpoint->nSnd(out, &negative, 0, 0, 1, nullptr), kOSErrBadParameter);
    // An asynchronous send reports the tool's count and the caller's bytes.
    long size = 40;
    // The bytes stay with the loopback tool after this, and the segment receive below gets them
    // back.
    ASSERT_EQ(endpoint->nSnd(out, &size, 0, 0, 0, nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return client.events == 1; }));
    EXPECT_EQ(client.lines, std::vector<std::string>{"snd 0/40"});
    // A synchronous receive into a segment of 100 bytes keeps 40 visible, positioned at the start.
    CBufferSegment segment;
    ASSERT_EQ(segment.Init(100), 0);
    flags = 0;
    // The threshold of 1 is met by the 40 bytes waiting, so the 100-byte segment need not fill up.
    // Its size is then cut to 40 and its position set to the start, so a reader sees just the
    // bytes received.
    EXPECT_EQ(endpoint->nRcv(&segment, 1, &flags, 0, 1, nullptr), 0);
    EXPECT_EQ(segment.GetSize(), 40);
    EXPECT_EQ(segment.Position(), 0);
    EXPECT_EQ(std::memcmp(segment.WindowStart(), out, 40), 0);
    EXPECT_EQ(flags, 0u);
    // Two asynchronous receives out at once leave two blocks in the pool.
    unsigned char first[10] = {};
    unsigned char second[10] = {};
    long firstSize = 10;
    long secondSize = 10;
    // Both receives are issued while the tool holds no bytes, so neither can finish before the
    // other is out.
    ASSERT_EQ(endpoint->nRcv(first, &firstSize, 1, &flags, 0, 0, nullptr), 0);
    ASSERT_EQ(endpoint->nRcv(second, &secondSize, 1, &flags, 0, 0, nullptr), 0);
    EXPECT_EQ(endpoint->PendingCount(), 2);
    long twenty = 20;
    // The 20 bytes are shared out in the order the receives were issued: bytes 0 to 9 go to
    // `first` and 10 to 19 to `second`.
    EXPECT_EQ(endpoint->nSnd(out, &twenty, kEndpointFramed, 0, 1, nullptr), 0);
    EXPECT_EQ(twenty, 20);
    // One event from the asynchronous send and two from the receives. The synchronous send adds
    // none.
    ASSERT_TRUE(PumpUntil([&] { return client.events == 3; }));
    EXPECT_EQ(client.lines[1], "rcv 0/10/0");
    EXPECT_EQ(client.lines[2], "rcv 0/10/0");
    EXPECT_EQ(std::memcmp(first, out, 10), 0);
    EXPECT_EQ(std::memcmp(second, out + 10, 10), 0);
    EXPECT_EQ(endpoint->GetPoolCount(), 2);
    // The sends ran one after another and so shared a single block, while the two overlapping
    // receives needed one each.
    EXPECT_EQ(endpoint->PutPoolCount(), 1);
    // A framed receive reports the framed bit.
    long third = 10;
    EXPECT_EQ(endpoint->nSnd(out + 20, &third, 0, 0, 1, nullptr), 0);
    // Set before the call to ask for a framed receive; the same variable brings the bit back when
    // the frame has ended.
    flags = kEndpointFramed;
    long got = sizeof first;
    // The threshold of 100 is larger than the 10-byte buffer, yet the call returns with 10 bytes
    // instead of waiting for more than it could store.
    EXPECT_EQ(endpoint->nRcv(first, &got, 100, &flags, 0, 1, nullptr), 0);
    EXPECT_EQ(got, 10);
    EXPECT_EQ(flags, kEndpointFramed);
    EXPECT_EQ(std::memcmp(first, out + 20, 10), 0);
    // Closes from the connected state in one call. The pools are given up by the close, not by the
    // later Delete.
    EXPECT_EQ(endpoint->EasyClose(), 0);
    EXPECT_EQ(endpoint->GetState(), kEndpointClosed);
    EXPECT_FALSE(endpoint->HasPools());
    endpoint->Delete();
  });
}

// An abort seen only after the tool had answered: the call is undone and answers -10039.
TEST(SerialEndpointTest, ACallAnAbortOvertookIsUndone) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    ASSERT_EQ(client.Init(endpoint, kEndpointEventId, kEndpointEventClass), 0);
    ASSERT_EQ(endpoint->Open(reinterpret_cast<unsigned long>(&client)), 0);
    // Starts at 1 so that the 0 checked below proves both that the hook ran and that its abort
    // succeeded.
    long aborted = 1;
    // Makes the abort happen inside the bind, after the tool has answered but before the bind
    // returns. The hook fires once: the second bind below succeeds without it, and it has to be
    // set again for the connect.
    client_world::gOnRetake = [&] { aborted = endpoint->nAbort(1); };
    EXPECT_EQ(endpoint->nBind(nullptr, 0, 1), kEndpointErrAborted);
    EXPECT_EQ(aborted, 0);
    // The tool had accepted the bind, so reporting the abort is not enough. The bind must be taken
    // back, or the endpoint and the tool would disagree about the state.
    EXPECT_EQ(endpoint->GetState(), kEndpointUnbound);
    ASSERT_EQ(endpoint->nBind(nullptr, 0, 1), 0);
    client_world::gOnRetake = [&] { endpoint->nAbort(1); };
    EXPECT_EQ(endpoint->nConnect(nullptr, nullptr, nullptr, 0, 1), kEndpointErrAborted);
    // Just the connect is undone. The bind before it had completed and stays in force, so the
    // endpoint is idle and not unbound.
    EXPECT_EQ(endpoint->GetState(), kEndpointIdle);
    // Both the calls and the aborts were synchronous, so nothing is reported by event.
    EXPECT_TRUE(client.lines.empty());
    endpoint->Delete();
  });
}

// A transfer that completed before the abort was seen still tells how many bytes the tool moved.
TEST(SerialEndpointTest, ATransferAnAbortOvertookReportsTheBytesMoved) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    unsigned char out[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    long size = 12;
    client_world::gOnRetake = [&] { endpoint->nAbort(1); };
    // The error and the count have to be read together: the result says aborted, yet all 12 bytes
    // have gone out. A caller that sent them again because of the error would send them twice.
    EXPECT_EQ(endpoint->nSnd(out, &size, 0, 0, 1, nullptr), kEndpointErrAborted);
    EXPECT_EQ(size, 12);
    unsigned char in[20] = {};
    long got = sizeof in;
    unsigned long flags = 0;
    client_world::gOnRetake = [&] { endpoint->nAbort(1); };
    // The same holds for a receive: the 12 bytes are in the caller's buffer and gone from the
    // tool, so ignoring the count because of the error would lose them.
    EXPECT_EQ(endpoint->nRcv(in, &got, 1, &flags, 0, 1, nullptr), kEndpointErrAborted);
    EXPECT_EQ(got, 12);
    EXPECT_EQ(std::memcmp(in, out, 12), 0);
    // Unlike the bind and connect above, a transfer changes no state, so there is nothing to undo
    // and the connection stays up.
    EXPECT_EQ(endpoint->GetState(), kEndpointDataXfer);
    endpoint->Delete();
  });
}

// Deleting an endpoint whose receive the tool still serves: the tool lets go of the receive's buffers
// before they are freed, so bytes that arrive meanwhile are not written into freed memory.
TEST(SerialEndpointTest, DeletingWithAReceiveOutLeavesTheToolNoFreedBuffer) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    // On the heap so that it can be freed while the receive is still out.
    auto* buffer = new unsigned char[64];
    long size = 64;
    unsigned long flags = 0;
    // A threshold of the full 64 bytes keeps the receive waiting at the tool.
    ASSERT_EQ(endpoint->nRcv(buffer, &size, 64, &flags, 0, 0, nullptr), 0);
    // Bytes arrive when the close begins to end the connection.
    ASSERT_EQ(AskTool(endpoint, loopback_tool::kArriveRequestType), 0);
    // Freed before Delete, so the endpoint must withdraw the receive from the tool before it
    // starts to disconnect. In the other order, the bytes arriving at that moment would be written
    // into this memory.
    delete[] buffer;
    endpoint->Delete();
    // Gives anything the tool might still send time to show up. The client must hear nothing,
    // because its endpoint is gone.
    Pump(2);
    EXPECT_TRUE(client.lines.empty());
  });
}

TEST(SerialEndpointTest, ClosingANeverOpenedEndpointClosesItsTool) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    ASSERT_NE(endpoint, nullptr);
    // Read before the close, since it is needed afterwards to ask whether the tool is still there.
    unsigned long port = endpoint->GetEventHandler()->GetServicePortId();
    // Closing is allowed from the closed state, although the same call on a bound endpoint is
    // refused. A new endpoint already owns a tool, and this is the way to end it without opening.
    EXPECT_EQ(endpoint->Close(), 0);
    EXPECT_FALSE(endpoint->OwnsTool());
    EXPECT_EQ(endpoint->GetState(), kEndpointClosed);
    // The tool has ended: its port is gone.
    TCommToolControlRequest request(0);
    TCommToolReply reply;
    TUPort tool(port);
    unsigned long replySize = 0;
    // Any error will do: the point is that the request gets no answer. The same request succeeds
    // in the last test, where the tool is left running, which shows that the request itself is
    // well formed.
    EXPECT_NE(tool.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &request, sizeof request,
                              loopback_tool::kNothingRequestType, 0, 0, &reply, sizeof reply),
              0);
    tool.DetachId();
    endpoint->Delete();
  });
}

TEST(SerialEndpointTest, ASendThatDoesNotForkStillMovesTheBytes) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    unsigned char out[5] = {5, 4, 3, 2, 1};
    CBufferSegment segment;
    // This form of Init lays the segment over the caller's five bytes, where the one with a single
    // number makes room for data to come.
    ASSERT_EQ(segment.Init(out, 5), 0);
    EXPECT_EQ(endpoint->eVarnaSnd(&segment, 0, 0, 1, nullptr), 0);
    unsigned char in[5] = {};
    long size = 5;
    unsigned long flags = 0;
    // The threshold equals the number of bytes sent, so the receive returns when the whole message
    // has come back.
    EXPECT_EQ(endpoint->nRcv(in, &size, 5, &flags, 0, 1, nullptr), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(in, out, 5), 0);
    endpoint->Delete();
  });
}

TEST(SerialEndpointTest, DeleteLeavingToolKeepsTheToolRunning) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    // Refused while the endpoint is not open, and without deleting it, so the test can go on to
    // connect the same object.
    EXPECT_EQ(endpoint->DeleteLeavingTool(), kEndpointErrBadState);
    RecordingClient client;
    Connect(endpoint, client);
    unsigned char buffer[4];
    long size = 4;
    unsigned long flags = 0;
    // Left out on purpose, so the endpoint has to be deleted with a call still pending at the
    // tool.
    ASSERT_EQ(endpoint->nRcv(buffer, &size, 1, &flags, 0, 0, nullptr), 0);
    // Has to be read now, because the endpoint no longer exists after the next call.
    unsigned long port = endpoint->GetEventHandler()->GetServicePortId();
    // A result of 0 means that the object is gone, so there is no Delete after it as in the other
    // tests, and the pointer must not be used again.
    EXPECT_EQ(endpoint->DeleteLeavingTool(), 0);
    // The tool still answers on its port.
    TCommToolControlRequest request(0);
    TCommToolReply reply;
    TUPort tool(port);
    unsigned long replySize = 0;
    EXPECT_EQ(tool.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &request, sizeof request,
                              loopback_tool::kNothingRequestType, 0, 0, &reply, sizeof reply),
              0);
    tool.DetachId();
  });
}

}  // namespace
}  // namespace serial_endpoint_test
