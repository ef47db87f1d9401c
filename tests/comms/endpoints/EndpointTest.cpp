// The endpoint interface without a tool: the client handler's dispatch by event code, the event
// records, and the easy operations over an endpoint whose answers the test scripts.
#include "comms/endpoints/Endpoint.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/comms/endpoints/ScriptedEndpoint.h"

namespace endpoint_test {
namespace {

using scripted_endpoint::ScriptedEndpoint;

// Each override appends its own name to `calls`, so a test can read back which operation the
// handler chose for an event and how often. Disconnect and Release are left to the base class
// here, which is why codes 1 and 2 show up as "Default" in the table below.
class RecordingClient : public TEndpointClient {
 public:
  void Default(TEndpointEvent*) override { calls.push_back("Default"); }
  void SndComplete(TEndpointEvent*) override { calls.push_back("SndComplete"); }
  void RcvComplete(TEndpointEvent*) override { calls.push_back("RcvComplete"); }
  void GetProtAddr(TEndpointEvent*) override { calls.push_back("GetProtAddr"); }
  void OptMgmtComplete(TEndpointEvent*) override { calls.push_back("OptMgmtComplete"); }
  void ListenComplete(TEndpointEvent*) override { calls.push_back("ListenComplete"); }
  void ConnectComplete(TEndpointEvent*) override { calls.push_back("ConnectComplete"); }
  void AcceptComplete(TEndpointEvent*) override { calls.push_back("AcceptComplete"); }
  void ReleaseComplete(TEndpointEvent*) override { calls.push_back("ReleaseComplete"); }
  void DisconnectComplete(TEndpointEvent*) override { calls.push_back("DisconnectComplete"); }
  void BindComplete(TEndpointEvent*) override { calls.push_back("BindComplete"); }
  void UnBindComplete(TEndpointEvent*) override { calls.push_back("UnBindComplete"); }
  void AbortComplete(TEndpointEvent*) override { calls.push_back("AbortComplete"); }
  std::vector<std::string> calls;
};

TEST(EndpointClientTest, EventsGoToTheOperationOfTheirCode) {
  // Codes -12 to -1 have one completion operation each. The rest probe the edges: -13 lies just
  // past the last completion code, 0 just after the first one, and 99 far outside, and all of them
  // must fall through to Default instead of being dropped.
  const std::pair<long, const char*> table[] = {
      {-12, "AbortComplete"},  {-11, "UnBindComplete"}, {-10, "BindComplete"},  {-9, "DisconnectComplete"},
      {-8, "ReleaseComplete"}, {-7, "ConnectComplete"}, {-6, "AcceptComplete"}, {-5, "ListenComplete"},
      {-4, "OptMgmtComplete"}, {-3, "GetProtAddr"},     {-2, "SndComplete"},    {-1, "RcvComplete"},
      {0, "Default"},          {1, "Default"},          {2, "Default"},  // Disconnect calls Default
      {3, "Default"},          {7, "Default"},          {-13, "Default"},       {99, "Default"},
  };
  for (const auto& [code, name] : table) {
    // A new client for each row keeps the size check exact: one event must cause one call, not
    // zero and not two.
    RecordingClient client;
    // The event names its receiver by the client's address cast to a number. AETestEvent compares
    // on that, so an event built with another value would not be accepted by this client.
    TEndpointEvent event(0, reinterpret_cast<unsigned long>(&client), code);
    EXPECT_TRUE(client.AETestEvent(&event));
    client.AEHandlerProc(nullptr, nullptr, &event);
    ASSERT_EQ(client.calls.size(), 1u) << code;
    EXPECT_EQ(client.calls[0], name) << code;
  }
}

// Overrides the two operations that RecordingClient leaves to the base class, so that the events
// reaching them can be told apart from those that end in Default.
class OverridingClient : public RecordingClient {
 public:
  void Disconnect(TEndpointEvent*) override { calls.push_back("Disconnect"); }
  void Release(TEndpointEvent*) override { calls.push_back("Release"); }
};

TEST(EndpointClientTest, DisconnectAndReleaseEventsHaveTheirOwnOperations) {
  OverridingClient client;
  // No code is passed: the disconnect record sets its own, while the release event below is a
  // plain record that has to be given one.
  TDisconnectEvent disconnect(0, reinterpret_cast<unsigned long>(&client));
  TEndpointEvent release(0, reinterpret_cast<unsigned long>(&client), kEndpointReleaseEvent);
  client.AEHandlerProc(nullptr, nullptr, &disconnect);
  client.AEHandlerProc(nullptr, nullptr, &release);
  EXPECT_EQ(client.calls, (std::vector<std::string>{"Disconnect", "Release"}));
  RecordingClient other;
  // The disconnect event carries the address of `client`, so a second client of the same event
  // class and id must turn it down. Without this, clients living in one world would take each
  // other's events.
  EXPECT_FALSE(other.AETestEvent(&disconnect));
}

TEST(EndpointEventTest, RecordsCarryClassIdCodeAndTime) {
  // Taken before any record is built, so a record's time can equal it but not lie before it.
  TTime before = GetGlobalTime();
  TGetProtAddrCompleteEvent address(-1, 5);
  TOptMgmtCompleteEvent options(0, 6);
  TDisconnectEvent disconnect(0, 7);
  // A default-constructed send record has code 0, no count and no buffer. Code 0 is dispatched to
  // Default, so whoever sends such a record has to fill in the code first.
  TSndCompleteEvent sent;
  EXPECT_EQ(address.fEventClass, kEndpointEventClass);
  EXPECT_EQ(address.fEventID, kEndpointEventId);
  EXPECT_EQ(address.fCode, kEndpointGetProtAddrComplete);
  EXPECT_EQ(address.fResult, -1);
  EXPECT_EQ(address.fClient, 5u);
  EXPECT_EQ(options.fCode, kEndpointOptMgmtComplete);
  EXPECT_EQ(disconnect.fCode, kEndpointDisconnectEvent);
  EXPECT_EQ(sent.fCode, 0);
  EXPECT_EQ(sent.fCount, 0);
  EXPECT_EQ(sent.fBuffer, nullptr);
  EXPECT_FALSE(sent.fTime < before);
}

using Calls = std::vector<std::string>;

TEST(EndpointEasyTest, EasyOpenStopsAtTheFirstError) {
  ScriptedEndpoint endpoint(kEndpointClosed);
  // With -16009 scripted for the bind, EasyOpen must hand back that number unchanged and not go on
  // to nConnect. It does not undo the open either: no Close is recorded and the client handler 42
  // stays set, so closing is left to the caller.
  endpoint.answers["nBind"] = -16009;
  EXPECT_EQ(endpoint.EasyOpen(42), -16009);
  EXPECT_EQ(endpoint.calls, (Calls{"Open", "nBind"}));
  EXPECT_EQ(endpoint.GetClientHandler(), 42u);

  ScriptedEndpoint whole(kEndpointClosed);
  EXPECT_EQ(whole.EasyOpen(1), 0);
  EXPECT_EQ(whole.calls, (Calls{"Open", "nBind", "nConnect"}));
  EXPECT_EQ(whole.lastOptions, nullptr);
}

TEST(EndpointEasyTest, EasyConnectPassesOptionsAndTimeout) {
  ScriptedEndpoint endpoint(kEndpointClosed);
  TOptionArray options;
  // The bind records a time-out too, but nConnect runs later and overwrites it, so the value
  // checked below is the one the connect received.
  EXPECT_EQ(endpoint.EasyConnect(1, &options, 3686400), 0);
  EXPECT_EQ(endpoint.calls, (Calls{"Open", "nBind", "nConnect"}));
  EXPECT_EQ(endpoint.lastOptions, &options);
  EXPECT_EQ(endpoint.lastTimeout, 3686400u);
}

TEST(EndpointEasyTest, EasyCloseByState) {
  // One run of EasyClose: the state it starts in, the scripted answers, the result expected and
  // the exact calls in their order.
  struct Case {
    long state;
    std::map<std::string, long> answers;
    long result;
    Calls calls;
  };
  // The starting state picks the first call: nDisconnect when connected, nRelease when the peer
  // has released, and straight to nUnBind when idle. kEndpointErrBadState is forgiven from the
  // disconnect but not from the unbind, as the second and last rows show, while -10021 from the
  // disconnect ends the sequence at once.
  const Case cases[] = {
      {kEndpointDataXfer, {}, 0, {"nDisconnect", "nUnBind", "Close"}},
      // A disconnect refused for the state still unbinds and closes.
      {kEndpointDataXfer, {{"nDisconnect", kEndpointErrBadState}}, 0, {"nDisconnect", "nUnBind", "Close"}},
      {kEndpointDataXfer, {{"nDisconnect", -10021}}, -10021, {"nDisconnect"}},
      {kEndpointInRelease, {}, 0, {"nRelease", "nUnBind", "Close"}},
      {kEndpointIdle, {}, 0, {"nUnBind", "Close"}},
      // Opened, never bound: the unbind's error comes back and the endpoint stays open.
      {kEndpointUnbound, {{"nUnBind", kEndpointErrBadState}}, kEndpointErrBadState, {"nUnBind"}},
  };
  for (const Case& c : cases) {
    // The scripted operations do not move the state, so the calls made follow from the state given
    // here.
    ScriptedEndpoint endpoint(c.state);
    endpoint.answers = c.answers;
    EXPECT_EQ(endpoint.EasyClose(), c.result) << c.state;
    EXPECT_EQ(endpoint.calls, c.calls) << c.state;
  }
}

TEST(EndpointEasyTest, UseForksAnswersTrue) {
  // ScriptedEndpoint overrides neither UseForks nor GetInfo, so these are the base class's own
  // answers: 1 whatever the argument, and an error in place of transport information.
  ScriptedEndpoint endpoint(kEndpointClosed);
  EXPECT_EQ(endpoint.UseForks(0), 1);
  EXPECT_EQ(endpoint.UseForks(1), 1);
  TCMOTransportInfo info;
  EXPECT_EQ(endpoint.GetInfo(&info), kEndpointErrNoInfo);
}

}  // namespace
}  // namespace endpoint_test
