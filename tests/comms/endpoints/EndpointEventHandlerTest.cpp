// The endpoint event handler in a client world of a booted system: synchronous calls to the loopback
// tool, asynchronous calls whose completions and time-outs reach the endpoint, blocking and aborts.
#include "comms/endpoints/EndpointEventHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/UserTasks.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/comms/endpoints/ScriptedEndpoint.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"

namespace endpoint_event_handler_test {
namespace {

using client_world::RunClient;
using loopback_tool::kLoopService;
using loopback_tool::kNothingRequestType;
using loopback_tool::TLoopbackTool;
using scripted_endpoint::ScriptedEndpoint;

unsigned long StartTool() {
  auto* tool = new TLoopbackTool;
  unsigned long port = loopback_tool::StartLoopTool(tool, "loop");
  delete tool;
  return port;
}

TEST(EndpointEventHandlerTest, ASynchronousCallWaitsForTheToolsAnswer) {
  RunClient([](TAppWorld*) {
    unsigned long port = StartTool();
    ScriptedEndpoint endpoint(kEndpointClosed);
    TEndpointEventHandler handler(&endpoint, 1);
    ASSERT_EQ(handler.Init(port, kLoopService, kEndpointEventClass), 0);
    EXPECT_EQ(handler.GetServicePortId(), port);
    TCommToolControlRequest request(0);
    TCommToolReply reply;
    reply.fResult = 77;
    EXPECT_EQ(handler.CallService(kNothingRequestType, nullptr, &request, sizeof request, &reply,
                                  sizeof reply, 0, 0, 1),
              0);
    EXPECT_EQ(handler.CallServiceNoForks(kNothingRequestType, nullptr, &request, sizeof request, &reply,
                                         sizeof reply, 0, 0, 1),
              0);
    EXPECT_TRUE(endpoint.calls.empty());
  });
}

TEST(EndpointEventHandlerTest, AnAsynchronousCallCompletesThroughTheEndpoint) {
  RunClient([](TAppWorld* world) {
    unsigned long port = StartTool();
    ScriptedEndpoint endpoint(kEndpointClosed);
    TEndpointEventHandler handler(&endpoint, 1);
    ASSERT_EQ(handler.Init(port, kLoopService, kEndpointEventClass), 0);
    TUAsyncMessage message;
    ASSERT_EQ(message.Init(1), 0);
    TCommToolControlRequest request(0);
    TCommToolReply reply;
    endpoint.onComplete = [world](TAEvent*) { world->AETerminateLoop(); };
    EXPECT_EQ(handler.CallService(kNothingRequestType, &message, &request, sizeof request, &reply,
                                  sizeof reply, 36864000, 9, 0),
              0);
    world->AEventLoop();
    EXPECT_EQ(endpoint.calls, (std::vector<std::string>{"HandleComplete"}));
    // The completion's timer is still queued until the endpoint kills it.
    EXPECT_EQ(handler.KillTimer(9), 0);
    EXPECT_EQ(handler.KillTimer(9), 0);
    EXPECT_EQ(handler.AddTimer(0, 10), 0);
  });
}

TEST(EndpointEventHandlerTest, ATimerFiresForARequestNobodyAnswers) {
  RunClient([](TAppWorld* world) {
    TUPort silent;
    ASSERT_EQ(silent.Init(), 0);
    ScriptedEndpoint endpoint(kEndpointClosed);
    TEndpointEventHandler handler(&endpoint, 1);
    ASSERT_EQ(handler.Init(silent.GetId(), kLoopService, kEndpointEventClass), 0);
    TUAsyncMessage message;
    ASSERT_EQ(message.Init(1), 0);
    TCommToolControlRequest request(0);
    TCommToolReply reply;
    // The timer fires while the loop checks its timers, before it waits: a message to the world's own
    // port wakes the wait so that the loop sees its end.
    TUAsyncMessage wake;
    ASSERT_EQ(wake.Init(0), 0);
    TAEvent nudge;
    nudge.fEventID = AEventCode("wake");
    endpoint.onTimeout = [&](unsigned long) {
      world->AETerminateLoop();
      world->GetMyPort()->SendGoo(wake.GetMsgId(), 0, &nudge, sizeof nudge, 0, kSendAsync);
    };
    long long before = ClockNow();
    EXPECT_EQ(handler.CallService(kCommToolControlRequestType, &message, &request, sizeof request, &reply,
                                  sizeof reply, 368640, 12, 0),
              0);
    world->AEventLoop();
    EXPECT_EQ(endpoint.calls, (std::vector<std::string>{"Timeout 12"}));
    EXPECT_GE(ClockNow() - before, 368640);
    message.Abort();
  });
}

TEST(EndpointEventHandlerTest, AnAbortWhileBlockedEndsTheWaitWithAborted) {
  RunClient([](TAppWorld*) {
    ScriptedEndpoint endpoint(kEndpointClosed);
    TEndpointEventHandler handler(&endpoint, 1);
    ASSERT_EQ(handler.Init(0, kLoopService, kEndpointEventClass), 0);
    long nested = 0;
    // The timer fires in the world's other fork while the first Block waits.
    endpoint.onTimeout = [&](unsigned long) {
      nested = handler.Block(0);
      handler.Abort();
    };
    EXPECT_EQ(handler.AddTimer(368640, 3), 0);
    EXPECT_EQ(handler.Block(0), kEndpointErrAborted);
    EXPECT_EQ(nested, kEndpointErrAlreadyWaiting);
    EXPECT_FALSE(handler.IsBlocked());
    EXPECT_EQ(endpoint.calls, (std::vector<std::string>{"Timeout 3", "nAbort"}));
    // The next Block waits again and times out.
    EXPECT_EQ(handler.Block(36864), -10021);
  });
}

// An abort event as another task sends it to the endpoint's world.
struct AbortEvent : TAEvent {
  unsigned long fCode = kEndpointAbortEventCode;
};

TEST(EndpointEventHandlerTest, AbortEventsAbortOnlyWithHandleAborts) {
  for (unsigned char handleAborts : {1, 0}) {
    ScriptedEndpoint endpoint(kEndpointClosed);
    TEndpointEventHandler handler(&endpoint, handleAborts);
    AbortEvent event;
    unsigned long size = sizeof event;
    handler.AEHandlerProc(nullptr, &size, &event);
    EXPECT_EQ(endpoint.calls, (std::vector<std::string>{handleAborts != 0 ? "nAbort" : "HandleEvent"}));
  }
}

}  // namespace
}  // namespace endpoint_event_handler_test
