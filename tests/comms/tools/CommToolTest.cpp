// The generic comm tool in a booted world: a loopback tool started as a task, driven through its port
// with the request records. Each test compares what the client received, in order, against the
// tool's ticks on the simulated clock.
#include "comms/tools/CommTool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/BufferSegment.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"

namespace comm_tool_test {
namespace {

using loopback_tool::PendingRequest;
using loopback_tool::StartLoopTool;
using loopback_tool::TLoopbackTool;
using loopback_tool::ToolClient;
using Lines = std::vector<std::string>;

// The client's data: a put buffer over a text and a get buffer of 64 bytes.
struct ClientData {
  // Both lists hold pointers to segments that are members of this struct, so nothing here is
  // allocated or handed over. The put segment spans 5 bytes, the text without its terminating
  // zero, which is why a full put is reported as 5 in the records.
  ClientData() {
    EXPECT_EQ(putSegment.Init(const_cast<char*>(text), 5), 0);
    EXPECT_EQ(putList.Init(false), 0);
    EXPECT_EQ(putList.Insert(&putSegment), 0);
    EXPECT_EQ(getSegment.Init(getBytes, sizeof getBytes), 0);
    EXPECT_EQ(getList.Init(false), 0);
    EXPECT_EQ(getList.Insert(&getSegment), 0);
  }
  // The lists let go of their segments while every member is still alive. Member destruction then
  // runs in reverse order of declaration and would otherwise reach each segment's list with the
  // segment still linked in it.
  ~ClientData() {
    putList.RemoveAll();
    getList.RemoveAll();
  }
  // Send copies the request record, but the record carries only a pointer to the list. This struct
  // must therefore outlive every put made from it, which the tests ensure by draining the client
  // before the body returns.
  TCommToolPutRequest Put() {
    // One list serves every put of a test. The reset lets a later put deliver the whole text
    // again: "put 2" in the refusals test reports 5 bytes just as the first put does.
    putList.Reset();
    TCommToolPutRequest request;
    request.fData.list = &putList;
    return request;
  }
  TCommToolGetRequest Get() {
    // Gets share one list and one 64-byte array in the same way, so two gets outstanding together
    // point at the same memory. The tests that do this end both gets without data.
    getList.Reset();
    TCommToolGetRequest request;
    request.fData.list = &getList;
    return request;
  }
  const char* text = "hello";
  char getBytes[64] = {};
  CBufferSegment putSegment;
  CBufferList putList;
  CBufferSegment getSegment;
  CBufferList getList;
};

// Draining makes the open complete before the caller goes on, so the requests that follow meet an
// opened tool. The answer comes within the first quarter tick, hence the "0 open" that starts the
// expected records.
void Open(ToolClient& client) {
  TCommToolOpenRequest open;
  client.Send("open", open, kCommToolControlRequestType);
  client.Drain();
}

void RunTool(void (*body)(ToolClient& client, ClientData& data)) {
  // The booted body is a lambda without captures, so the test's body reaches it through a static
  // local, which a lambda may use without capturing. It is set anew before each run, so runs must
  // not overlap.
  static void (*gBody)(ToolClient&, ClientData&);
  gBody = body;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    auto* tool = new TLoopbackTool;
    unsigned long port = StartLoopTool(tool, "loop");
    // The running task does not depend on this object: it keeps answering on its port after the
    // delete. Fields such as the period must be set before the start, and afterwards a test can
    // reach the tool only by requests.
    delete tool;
    ToolClient client(port);
    ClientData data;
    gBody(client, data);
  })));
}

TEST(CommToolTest, ConnectDataDisconnectClose) {
  RunTool([](ToolClient& client, ClientData& data) {
    Open(client);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    // Left waiting on purpose across the whole connection. A disconnect asked for by the client
    // posts no event, so this request is answered only by the close, with -16003 and an empty
    // event (ev0v0).
    client.Send("event", TCommToolControlRequest(), kCommToolGetEventRequestType);
    // Wait(1) sleeps five quarter ticks, collecting after each. Starting near 0.25 it ends near
    // 1.5, past the timer tick at 1 that completes the connect. The later waits rely on the same
    // arithmetic to place each send between two ticks.
    client.Wait(1);
    // The get goes first and finds nothing queued. The put then hands its 5 bytes straight to it,
    // so the get is answered within tick 1, while the put itself completes on the timer tick at 2.
    client.Send("get", data.Get(), kCommToolGetRequestType);
    client.Send("put", data.Put(), kCommToolPutRequestType);
    client.Wait(1);
    EXPECT_EQ(std::string(data.getBytes, 5), "hello");
    client.Control("disconnect", kCommToolDisconnect);
    client.Wait(1);
    client.Control("close", kCommToolClose);
    client.Drain();
    // The leading number is the tick in which the client noticed the answer. Answers found in the
    // same look are listed in the order of their sends, so the event stands before the close
    // although both arrive together.
    EXPECT_EQ(client.fRecord,
              (Lines{"0 open: 0/40/port", "1 connect: 0/40/0", "1 get: 0/48/5e", "2 put: 0/40/5",
                     "3 disconnect: 0/32", "4 event: -16003/72/ev0v0", "4 close: 0/32"}));
  });
}

TEST(CommToolTest, ListenAcceptReleaseAnswersThePutBeforeTheRelease) {
  RunTool([](ToolClient& client, ClientData& data) {
    Open(client);
    client.Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
    client.Wait(1);
    client.Send("accept", TCommToolConnectRequest(kCommToolAccept), kCommToolControlRequestType);
    client.Send("event", TCommToolControlRequest(), kCommToolGetEventRequestType);
    client.Send("put", data.Put(), kCommToolPutRequestType);
    // The release has to let the put in progress finish. The put completes at tick 2, the
    // termination step then waits one more tick, and the release is answered at 3.
    client.Control("release", kCommToolRelease);
    // This put queues behind the first one, so it is looked at only when that completes at tick 2.
    // By then the release is under way and it is refused with -16020 in a bare 32-byte reply.
    client.Send("late put", data.Put(), kCommToolPutRequestType);
    client.Wait(3);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord,
              (Lines{"0 open: 0/40/port", "1 listen: 0/40/0", "1 accept: 0/40/0", "2 put: 0/40/5",
                     "2 late put: -16020/32", "3 event: 0/72/ev2v3", "3 release: 0/32", "5 close: 0/32"}));
  });
}

// The put a release waits for is killed: the release goes on as after a completed put.
TEST(CommToolTest, AReleaseWaitingForAPutThatIsKilledGoesOn) {
  RunTool([](ToolClient& client, ClientData& data) {
    Open(client);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Wait(1);
    client.Send("put", data.Put(), kCommToolPutRequestType);
    client.Control("release", kCommToolRelease);
    TCommToolKillRequest kill;
    kill.fRequestTypeMask = kCommToolPutRequestType;
    // The kill answers the put within tick 1, which frees the release at once. Its termination
    // step ends at tick 2, one tick sooner than in the test above, where the put runs to
    // completion first.
    client.Send("kill", kill, kCommToolKillRequestType);
    client.Wait(2);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord, (Lines{"0 open: 0/40/port", "1 connect: 0/40/0", "1 put: -16005/32",
                                     "1 kill: 0/32", "2 release: 0/32", "4 close: 0/32"}));
  });
}

TEST(CommToolTest, CloseOnAConnectedToolTerminatesThenAnswersTheQueuedRequests) {
  RunTool([](ToolClient& client, ClientData& data) {
    Open(client);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Wait(1);
    client.Send("get", data.Get(), kCommToolGetRequestType);
    client.Send("queued get", data.Get(), kCommToolGetRequestType);
    // Closing a connected tool runs the termination first, so nothing is answered before tick 2.
    // The get in progress ends with -16013 in a full 48-byte reply, while the requests still
    // queued get -16003 in bare 32-byte ones.
    client.Control("close", kCommToolClose);
    client.Control("queued control", kCommToolConnect);
    client.Drain();
    EXPECT_EQ(client.fRecord,
              (Lines{"0 open: 0/40/port", "1 connect: 0/40/0", "2 get: -16013/48/0",
                     "2 queued get: -16003/32", "2 close: 0/32", "2 queued control: -16003/32"}));
  });
}

TEST(CommToolTest, AnAbortOfTheToolsOwnPostsAnEventWithValueZero) {
  RunTool([](ToolClient& client, ClientData& data) {
    Open(client);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Wait(1);
    client.Send("get", data.Get(), kCommToolGetRequestType);
    TCommToolControlRequest nothing;
    // The tool answers this request at once, with no reply bytes, so the untouched reply buffer is
    // recorded as 0/0. The get it interrupts ends a tick later and carries the tool's own reason,
    // -16100.
    client.Send("abort", nothing, loopback_tool::kAbortRequestType);
    client.Wait(1);
    // The event was posted at tick 2 with nobody waiting and is kept until asked for. It is handed
    // out once: the second request finds nothing and stays open until the close answers it with
    // -16003.
    client.Send("event", TCommToolControlRequest(), kCommToolGetEventRequestType);
    client.Wait(1);
    client.Send("event again", TCommToolControlRequest(), kCommToolGetEventRequestType);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord,
              (Lines{"0 open: 0/40/port", "1 connect: 0/40/0", "1 abort: 0/0", "2 get: -16100/48/0",
                     "3 event: 0/72/ev2v0", "4 event again: -16003/72/ev0v0", "4 close: 0/32"}));
  });
}

TEST(CommToolTest, RequestsOutsideTheChannelsAndRefusalsByState) {
  RunTool([](ToolClient& client, ClientData& data) {
    Open(client);
    // From here to the drain the tool is open but not connected, and each answer comes within tick
    // 0. Refusals that depend on the state give -16009, while codes and kinds the tool does not
    // take give -16002.
    client.Send("get before connect", data.Get(), kCommToolGetRequestType);
    client.Control("accept before listen", kCommToolAccept);
    client.Control("disconnect idle", kCommToolDisconnect);
    client.Control("release idle", kCommToolRelease);
    client.Control("code 0", 0);
    client.Control("code 12", 12);
    client.Control("prot addr", kCommToolGetProtAddr);
    client.Control("bind", kCommToolBind);
    client.Control("bind again", kCommToolBind);
    client.Control("unbind", kCommToolUnbind);
    // Binding twice is refused with -16018, but unbinding twice succeeds both times.
    client.Control("unbind again", kCommToolUnbind);
    TCommToolStatusRequest status;
    client.Send("status", status, kCommToolStatusRequestType);
    status.fStatusKind = 2;
    client.Send("status 2", status, kCommToolStatusRequestType);
    TCommToolResArbRequest arbitration;
    arbitration.fKind = kCommToolResArbRelease;
    client.Send("release resource", arbitration, kCommToolResArbRequestType);
    arbitration.fKind = kCommToolResArbClaimNotify;
    client.Send("claim", arbitration, kCommToolResArbRequestType);
    TCommToolControlRequest generic;
    // The generic handler refuses through the result of the call and not through a reply record,
    // so the client records "send -10006" with no size.
    client.Send("type 128", generic, 128);
    client.Drain();
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    // The second connect waits for the first to finish and is then judged against a connected
    // tool: it is refused with -16008 at tick 1, not at tick 0 when it was sent.
    client.Send("connect again", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Wait(1);
    // Types that are not one kind go to the generic handler and leave every channel working.
    client.Send("get", data.Get(), kCommToolGetRequestType);
    // Types 3, 5 and 6 each have two bits set. They arrive while the get is waiting, and the put
    // after them still fills that get with 5 bytes, as does a second round, which shows that no
    // channel was left blocked.
    client.Send("type 3", data.Put(), 3);
    client.Send("type 5", generic, 5);
    client.Send("type 6", generic, 6);
    client.Send("put", data.Put(), kCommToolPutRequestType);
    client.Wait(1);
    client.Send("get 2", data.Get(), kCommToolGetRequestType);
    client.Send("put 2", data.Put(), kCommToolPutRequestType);
    client.Wait(1);
    TUSharedMem memory;
    // A starting value that differs from the expected state, so the comparison below passes only
    // if the tool really wrote through the shared memory object. The drain before it makes sure
    // the write has happened.
    uint32_t state = 0xFFFF;
    EXPECT_EQ(memory.Init(), 0);
    EXPECT_EQ(memory.SetBuffer(&state, sizeof state, 0), 0);
    status.fStatusKind = 1;
    status.fStatusMemId = memory.GetId();
    client.Send("status shared", status, kCommToolStatusRequestType);
    client.Drain();
    EXPECT_EQ(state, kToolConnected);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord, (Lines{"0 open: 0/40/port",
                                     "0 get before connect: -16009/32",
                                     "0 accept before listen: -16009/32",
                                     "0 disconnect idle: -16009/32",
                                     "0 release idle: -16009/32",
                                     "0 code 0: -16002/32",
                                     "0 code 12: -16002/32",
                                     "0 prot addr: -16002/32",
                                     "0 bind: 0/32",
                                     "0 bind again: -16018/32",
                                     "0 unbind: 0/32",
                                     "0 unbind again: 0/32",
                                     "0 status: 0/32",
                                     "0 status 2: -16002/32",
                                     "0 release resource: -10078/32",
                                     "0 claim: -10079/32",
                                     "0 type 128: send -10006",
                                     "1 connect: 0/40/0",
                                     "1 connect again: -16008/32",
                                     "2 get: 0/48/5e",
                                     "2 type 3: send -10006",
                                     "2 type 5: send -10006",
                                     "2 type 6: send -10006",
                                     "2 put: 0/40/5",
                                     "3 get 2: 0/48/5e",
                                     "4 put 2: 0/40/5",
                                     "4 status shared: 0/32",
                                     "5 close: 0/32"}));
  });
}

TEST(CommToolTest, KillsByMask) {
  RunTool([](ToolClient& client, ClientData& data) {
    Open(client);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Wait(1);
    client.Send("get", data.Get(), kCommToolGetRequestType);
    client.Send("queued get", data.Get(), kCommToolGetRequestType);
    client.Send("event", TCommToolControlRequest(), kCommToolGetEventRequestType);
    TCommToolKillRequest kill;
    kill.fRequestTypeMask = 0x100;  // no kind of request: nothing happens
    client.Send("kill nothing", kill, kCommToolKillRequestType);
    client.Wait(1);
    // A request with the default mask ends the gets and the waiting event request alike, all with
    // -16005. The get in progress still has its 48-byte reply and the event its 72-byte one; the
    // queued get has only the bare 32 bytes.
    client.Send("kill default", TCommToolKillRequest(), kCommToolKillRequestType);
    client.Wait(1);
    client.Send("put", data.Put(), kCommToolPutRequestType);
    client.Send("queued put", data.Put(), kCommToolPutRequestType);
    // The extra bit 0x40 does no harm next to a real kind. Both puts are answered within tick 4,
    // before the timer tick at 5 that would have completed the first one.
    kill.fRequestTypeMask = kCommToolPutRequestType | 0x40;
    client.Send("kill put", kill, kCommToolKillRequestType);
    client.Wait(1);
    // A control request that is not setting up a connection cannot be killed.
    TOptionArray options;
    ASSERT_EQ(options.Init(), 0);
    TOption late;
    // This label is finished on the next timer tick, which keeps the control request in progress
    // long enough for the kill to meet it. The kill is refused with -16002 in tick 5 and the
    // option request succeeds at 6.
    late.fLabel = loopback_tool::kLateLabel;
    ASSERT_EQ(options.InsertOptionAt(0, &late), 0);
    TCommToolOptionMgmtRequest management;
    management.fOpCode = kOptionOpProcess;
    management.fOptions.array = &options;
    management.fOptionCount = 1;
    client.Send("manage", management, kCommToolControlRequestType);
    kill.fRequestTypeMask = kCommToolControlRequestType;
    client.Send("kill control", kill, kCommToolKillRequestType);
    client.Wait(1);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord,
              (Lines{"0 open: 0/40/port", "1 connect: 0/40/0", "1 kill nothing: 0/32", "3 get: -16005/48/0",
                     "3 queued get: -16005/32", "3 event: -16005/72/ev0v0", "3 kill default: 0/32",
                     "4 put: -16005/32", "4 queued put: -16005/32", "4 kill put: 0/32",
                     "5 kill control: -16002/32", "6 manage: 0/32", "7 close: 0/32"}));
  });
}

TEST(CommToolTest, AKilledConnectTerminatesWithoutAnEvent) {
  RunTool([](ToolClient& client, ClientData&) {
    Open(client);
    client.Send("event", TCommToolControlRequest(), kCommToolGetEventRequestType);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    TCommToolKillRequest kill;
    kill.fRequestTypeMask = kCommToolControlRequestType;
    // Here the control request is setting up a connection, so the kill is accepted. The
    // termination step cancels the pending connect before the tick at 1 can complete it, and the
    // connect and the kill are both answered in that tick.
    client.Send("kill", kill, kCommToolKillRequestType);
    client.Wait(2);
    client.Control("close", kCommToolClose);
    client.Drain();
    // The event request is still empty at tick 2, when the close answers it with -16003: a
    // connection that was never made reports no ending.
    EXPECT_EQ(client.fRecord, (Lines{"0 open: 0/40/port", "1 connect: -16013/40/0", "1 kill: 0/32",
                                     "2 event: -16003/72/ev0v0", "2 close: 0/32"}));
  });
}

TEST(CommToolTest, TheTimerTicksAboutOnceAPeriodWhileRequestsKeepArriving) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    auto* tool = new TLoopbackTool;
    // The period is read when the task is constructed, so it must be set before the start. That is
    // why this test starts its tool itself.
    tool->fPeriod = kSeconds;
    unsigned long port = StartLoopTool(tool, "loop");
    delete tool;
    ToolClient client(port);
    for (int k = 0; k < 20; ++k) {
      client.Send("status", TCommToolStatusRequest(), kCommToolStatusRequestType);
      // Requests come twice in each period. If a request restarted the timer, it would never run
      // out and the count would stay at 0; 20 half seconds should give about 10 ticks.
      Sleep(kSeconds / 2);
    }
    TCommToolControlRequest ask;
    client.Send("ticks", ask, loopback_tool::kTickCountRequestType);
    client.Drain();
    const std::string& ticks = client.fRecord.back();
    // The count comes back as the result of the call, which the client records after "send". Only
    // the end of the line is compared because the line starts with the time, and 9 is allowed for
    // a last tick that falls just after the request.
    EXPECT_TRUE(ticks.ends_with("ticks: send 10") || ticks.ends_with("ticks: send 9")) << ticks;
    client.Control("close", kCommToolClose);
    client.Drain();
  })));
}

TEST(CommToolTest, SharedBuffersExposeExactlyTheClientsBytes) {
  RunTool([](ToolClient& client, ClientData&) {
    Open(client);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Wait(1);
    // The source holds the values 1 to 160 and the target starts as zeros, so a byte that was not
    // copied cannot pass for one that was.
    static unsigned char out[160];
    static unsigned char in[200];
    for (int k = 0; k < 160; ++k)
      out[k] = static_cast<unsigned char>(k + 1);
    TUSharedMem outMemory;
    TUSharedMem inMemory;
    ASSERT_EQ(outMemory.Init(), 0);
    ASSERT_EQ(outMemory.SetBuffer(out, sizeof out, kSMemOthersReadOnly), 0);
    ASSERT_EQ(inMemory.Init(), 0);
    ASSERT_EQ(inMemory.SetBuffer(in, sizeof in, 0), 0);
    TCommToolPutRequest put;
    put.fShared = 1;
    put.fData.sharedMemId = outMemory.GetId();
    // Only 100 of the object's 160 bytes are offered. The check on in[100] would find 101 instead
    // of 0 if the tool had gone by the size of the memory object.
    put.fSize = 100;
    client.Send("put", put, kCommToolPutRequestType);
    TCommToolGetRequest get;
    get.fShared = 1;
    get.fData.sharedMemId = inMemory.GetId();
    get.fImmediate = 1;
    get.fThreshold = 10;
    // The put has already queued its bytes, so the get takes all 100 at once and is recorded in
    // tick 1, ahead of the put that was sent before it but completes at tick 2.
    client.Send("get", get, kCommToolGetRequestType);
    client.Wait(1);
    EXPECT_EQ(std::memcmp(in, out, 100), 0);
    EXPECT_EQ(in[100], 0);
    put.fData.sharedMemId = 0x7FFFFFF;  // no such object
    client.Send("bad put", put, kCommToolPutRequestType);
    client.Wait(1);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord.size(), 6u);
    EXPECT_EQ(client.fRecord[2], "1 get: 0/48/100e");
    EXPECT_EQ(client.fRecord[3], "2 put: 0/40/100");
    // Any negative code will do, but it must arrive in the tool's reply record: a failed call
    // would be recorded as "bad put: send" and would not match.
    EXPECT_NE(client.fRecord[4].find("bad put: -"), std::string::npos) << client.fRecord[4];
  });
}

TEST(CommToolTest, AHeldAbortWaitsUntilItIsAllowed) {
  RunTool([](ToolClient& client, ClientData&) {
    Open(client);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Wait(1);
    TCommToolControlRequest nothing;
    client.Send("hold", nothing, loopback_tool::kHoldAbortRequestType);
    // Without the hold this would be answered at tick 2. It is still waiting when the allow is
    // sent near 4.75, its termination step then ends at tick 5, and it is listed before the allow
    // because it was sent earlier.
    client.Control("disconnect", kCommToolDisconnect);
    client.Wait(3);
    client.Send("allow", nothing, loopback_tool::kAllowAbortRequestType);
    client.Wait(2);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord, (Lines{"0 open: 0/40/port", "1 connect: 0/40/0", "1 hold: 0/0",
                                     "5 disconnect: 0/32", "5 allow: 0/0", "7 close: 0/32"}));
  });
}

// The kernel gives a message of type 0 a class bit of its own, which every channel filter lets
// through: the tool takes it as a generic request and answers it rather than leaving its client
// waiting, whether the channels are idle or one of them is busy.
TEST(CommToolTest, AMessageOfTypeZeroIsAnsweredAsAGenericRequest) {
  RunTool([](ToolClient& client, ClientData& data) {
    Open(client);
    TCommToolControlRequest nothing;
    client.Send("type 0", nothing, 0);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    // Answered in tick 0 while the connect completes at 1, so it was not held back behind the busy
    // control channel. The same holds for the one sent during the get.
    client.Send("type 0 while connecting", nothing, 0);
    client.Wait(1);
    client.Send("get", data.Get(), kCommToolGetRequestType);
    client.Send("type 0 while getting", nothing, 0);
    client.Send("put", data.Put(), kCommToolPutRequestType);
    client.Wait(1);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord,
              (Lines{"0 open: 0/40/port", "0 type 0: send -10006", "0 type 0 while connecting: send -10006",
                     "1 connect: 0/40/0", "1 get: 0/48/5e", "1 type 0 while getting: send -10006",
                     "2 put: 0/40/5", "3 close: 0/32"}));
  });
}

TEST(CommToolTest, GetToolPortFindsAPortByTheServiceIdAlone) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    TUPort port;
    ASSERT_EQ(port.Init(), 0);
    TUNameServer names;
    // The service's text serves as both name and type here, the form of registration that a lookup
    // by service id alone can find.
    ASSERT_EQ(names.RegisterName("loop", "loop", port.GetId(), 0), 0);
    unsigned long found = 0;
    EXPECT_EQ(GetToolPort(loopback_tool::kLoopService, found), 0);
    EXPECT_EQ(found, port.GetId());
    // A tool's own registration (its task id as the name) is not found this way.
    auto* tool = new TLoopbackTool(loopback_tool::kSecondService);
    unsigned long toolPort = StartLoopTool(tool, "lop2");
    delete tool;
    EXPECT_NE(toolPort, 0ul);
    EXPECT_NE(GetToolPort(loopback_tool::kSecondService, found), 0);
    // The variable still held the first port's id, so this shows that a failed lookup clears it.
    EXPECT_EQ(found, 0ul);
    ToolClient client(toolPort);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(names.UnRegisterName("loop", "loop"), 0);
  })));
}

TEST(CommToolTest, AToolWhoseHeapCannotBeMadeDoesNotStart) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    auto* tool = new TLoopbackTool;
    tool->SetHeapSize(16);  // too small to hold a heap
    // Started by hand, since the usual helper expects the start to succeed.
    long started = tool->StartTask(1, 0, 0, kCommToolStackSize, kCommToolPriority, OptionLabel("loop"));
    EXPECT_NE(started, 0);
    TUNameServer names;
    unsigned long port = 0;
    unsigned long spec = 0;
    // The object is still needed after the failed start: its task id is the name a started tool
    // would be registered under, and the lookup must find nothing there.
    std::string name = std::to_string(tool->GetMyTask()->GetId());
    EXPECT_NE(names.Lookup(name.c_str(), "loop", &port, &spec), 0);
    delete tool;
  })));
}

}  // namespace
}  // namespace comm_tool_test
