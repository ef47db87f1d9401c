// Serial endpoints in a client world of a booted system, over the whole road: `CMGetEndpoint`, the
// comm manager's 'loop' service (a test-only `TCMService`), the loopback tool's task and its channels.
// A recording client handler writes every event it gets as a line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comms/endpoints/EndpointCreation.h"
#include "comms/endpoints/EndpointEventHandler.h"
#include "comms/endpoints/SerialEndpoint.h"
#include "comms/manager/CommManager.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/comms/tools/LoopbackTool.h"

namespace serial_endpoint_world {

using loopback_tool::kLoopService;
using loopback_tool::kLoopTick;

class TSerialLoopService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override {
    auto* tool = new loopback_tool::TLoopbackTool(serviceId);
    long result = StartCommTool(tool, serviceId, serviceInfo);
    delete tool;
    if (result != 0) return result;
    return OpenCommTool(serviceInfo->GetPortId(), options, this);
  }
  long DoneStarting(TAEvent* event, unsigned long, TServiceInfo*) override {
    return static_cast<TCommToolReply*>(event)->fResult;
  }
};
inline constinit const TClassInfo TSerialLoopService::kClassInfo =
    MakeClassInfo<TSerialLoopService>("TSerialLoopService", "TCMService", "serv\0loop\0", 0x10000);

inline void RegisterLoopService() {
  TSerialLoopService::kClassInfo.Register();
}

// Starts the comm manager with the 'loop' service.
inline void BootManager() {
  CMAddROMServices(RegisterLoopService);
  EXPECT_EQ(InitializeCommManager(), 0);
}

// A serial endpoint (the default class) over a new loopback tool, in state 0.
inline TSerialEndpoint* NewEndpoint(unsigned char handleAborts = 1) {
  TOptionArray options;
  EXPECT_EQ(options.Init(), 0);
  TCMOServiceIdentifier sid;
  sid.fServiceId = kLoopService;
  EXPECT_EQ(options.InsertOptionAt(0, &sid), 0);
  TEndpoint* endpoint = nullptr;
  EXPECT_EQ(CMGetEndpoint(&options, &endpoint, handleAborts), 0);
  return static_cast<TSerialEndpoint*>(endpoint);
}

// A client handler that writes each event as "name result[/count][/flags]".
class RecordingClient : public TEndpointClient {
 public:
  void Note(const char* name, TEndpointEvent* event, const std::string& extra = "") {
    lines.push_back(std::string(name) + " " + std::to_string(event->fResult) + extra);
    ++events;
    if (onEvent) onEvent(event);
  }
  void Default(TEndpointEvent* event) override {
    Note(("event" + std::to_string(event->fCode)).c_str(), event);
  }
  void Disconnect(TEndpointEvent* event) override { Note("disconnected", event); }
  void Release(TEndpointEvent* event) override { Note("released", event); }
  void SndComplete(TEndpointEvent* event) override {
    auto* send = static_cast<TSndCompleteEvent*>(event);
    Note("snd", event, "/" + std::to_string(send->fCount));
  }
  void RcvComplete(TEndpointEvent* event) override {
    auto* receive = static_cast<TRcvCompleteEvent*>(event);
    Note("rcv", event, "/" + std::to_string(receive->fCount) + "/" + std::to_string(receive->fFlags));
  }
  void OptMgmtComplete(TEndpointEvent* event) override { Note("optmgmt", event); }
  void ListenComplete(TEndpointEvent* event) override { Note("listen", event); }
  void ConnectComplete(TEndpointEvent* event) override { Note("connect", event); }
  void AcceptComplete(TEndpointEvent* event) override { Note("accept", event); }
  void ReleaseComplete(TEndpointEvent* event) override { Note("release", event); }
  void DisconnectComplete(TEndpointEvent* event) override { Note("disconnect", event); }
  void BindComplete(TEndpointEvent* event) override { Note("bind", event); }
  void UnBindComplete(TEndpointEvent* event) override { Note("unbind", event); }
  void AbortComplete(TEndpointEvent* event) override { Note("abort", event); }

  std::vector<std::string> lines;
  long events = 0;
  std::function<void(TEndpointEvent*)> onEvent;
};

// Lets the world's other fork serve events for `ticks` tool ticks.
inline void Pump(unsigned long ticks) {
  TPseudoSyncState wait;
  ASSERT_EQ(wait.Init(), 0);
  EXPECT_EQ(wait.Block(ticks * kLoopTick), -10021);
}

// Serves events until `done` holds (a hang detector ends a wait that never gets there).
template <class Predicate>
bool PumpUntil(Predicate done) {
  TPseudoSyncState wait;
  EXPECT_EQ(wait.Init(), 0);
  for (int turn = 0; turn < 400 && !done(); ++turn)
    wait.Block(kLoopTick / 4);
  return done();
}

// Sends a generic request to the endpoint's tool and answers the tool's result.
inline long AskTool(TEndpoint* endpoint, unsigned long type, unsigned long code = 0) {
  TCommToolControlRequest request(code);
  TCommToolReply reply;
  TUPort tool(endpoint->GetEventHandler()->GetServicePortId());
  unsigned long size = 0;
  long result = tool.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &request, sizeof request, type,
                                0, 0, &reply, sizeof reply);
  tool.DetachId();
  return result;
}

// Opens, binds and connects an endpoint synchronously.
inline void Connect(TSerialEndpoint* endpoint, RecordingClient& client) {
  ASSERT_EQ(client.Init(endpoint, kEndpointEventId, kEndpointEventClass), 0);
  ASSERT_EQ(endpoint->Open(reinterpret_cast<unsigned long>(&client)), 0);
  ASSERT_EQ(endpoint->nBind(nullptr, 0, 1), 0);
  ASSERT_EQ(endpoint->nConnect(nullptr, nullptr, nullptr, 0, 1), 0);
  ASSERT_EQ(endpoint->GetState(), kEndpointDataXfer);
}

}  // namespace serial_endpoint_world
