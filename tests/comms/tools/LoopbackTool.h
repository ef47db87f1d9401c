// A comm tool that lives in the tests only and drives every generic path: a put's bytes are queued
// in the tool and the put completes on the next timer tick; a get takes queued bytes at once or waits
// for the next put; connect and listen complete on a later tick; one termination step waits a tick.
// It handles one option label of its own and may name a next tool for the options it leaves. The
// client side (`ToolClient`) starts such tools in a booted world and talks to their ports with the
// request records, recording what comes back against the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/BufferSegment.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/CommTool.h"
#include "comms/tools/OptionArray.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "kernel/UserTime.h"
#include "tests/support/KernelTestHost.h"

namespace loopback_tool {

constexpr unsigned long kLoopService = OptionLabel("loop");
constexpr unsigned long kSecondService = OptionLabel("lop2");
// The tool's tick: a tenth of a second.
constexpr unsigned long kLoopTick = 368640;
// A generic request that makes the tool abort its connection itself, with this reason.
constexpr unsigned long kAbortRequestType = 0x100;
constexpr long kToolAbortReason = -16100;
// A generic request answered with the number of timer ticks so far.
constexpr unsigned long kTickCountRequestType = 0x200;
// Generic requests that hold aborts and allow them again.
constexpr unsigned long kHoldAbortRequestType = 0x300;
constexpr unsigned long kAllowAbortRequestType = 0x400;
// A generic request that runs the tool's timer tick at once (for tools started without a timer).
constexpr unsigned long kTickRequestType = 0x500;
// A generic request that does nothing and is answered with 0.
constexpr unsigned long kNothingRequestType = 0x600;
// A generic request, a control record whose code is the event code, that posts a comm event.
constexpr unsigned long kPostEventRequestType = 0x700;
// A generic request that queues bytes which arrive when a termination begins.
constexpr unsigned long kArriveRequestType = 0x800;
constexpr long kArrivingCount = 32;
// When set, the tool logs each put and each get it completes with bytes: the first buffer's address
// and the byte count, in the order the tool served them.
struct TransferLogEntry {
  const void* address;
  long count;
  int frameEnd = -1;  // a framed put: 1 when it ends the frame, else 0; -1 for an unframed one
};
inline std::vector<TransferLogEntry>* gPutLog = nullptr;
inline std::vector<TransferLogEntry>* gGetLog = nullptr;
// Option labels: handled at once, refused, finished on the next tick.
constexpr unsigned long kOwnLabel = OptionLabel("lpok");
constexpr unsigned long kRefusedLabel = OptionLabel("lpng");
constexpr unsigned long kLateLabel = OptionLabel("lplt");
constexpr unsigned long kSecondLabel = OptionLabel("lp2x");
constexpr unsigned long kSecondLateLabel = OptionLabel("lp2l");
constexpr long kRefusedStatus = -9;

class TLoopbackTool : public TCommTool {
 public:
  explicit TLoopbackTool(unsigned long serviceId = kLoopService, unsigned long ownLabel = kOwnLabel)
      : TCommTool(serviceId), fOwnLabel(ownLabel) {}

  unsigned long GetSizeOf() override { return sizeof *this; }
  const char* GetToolName() override { return "loopback"; }

  long TaskConstructor() override {
    long result = TCommTool::TaskConstructor();
    if (result == 0) SetTimer(fPeriod);
    return result;
  }

  void ConnectStart() override { fPendingStart = kCommToolConnect; }
  void ListenStart() override { fPendingStart = kCommToolListen; }

  void HandleTimerTick() override {
    ++fTicks;
    // A termination step started during this tick waits for the next one.
    if (fTermWaiting != 0) {
      fTermWaiting = 0;
      TerminateConnection();
    }
    if (fLateOption != 0) {
      fLateOption = 0;
      ProcessOptionComplete(0);
    }
    if (fPendingStart == kCommToolConnect) {
      fPendingStart = 0;
      ConnectComplete(0);
    } else if (fPendingStart == kCommToolListen) {
      fPendingStart = 0;
      ListenComplete(0);
    }
    if (fPutWaiting != 0) {
      fPutWaiting = 0;
      PutComplete(0, fPutCount);
    }
  }

  void HandleRequest(TUMsgToken& token, unsigned long type) override {
    if (type == kTickCountRequestType) {
      token.ReplyRPC(nullptr, 0, fTicks);
      return;
    }
    if (type == kTickRequestType || type == kNothingRequestType) {
      if (type == kTickRequestType) HandleTimerTick();
      token.ReplyRPC(nullptr, 0, 0);
      return;
    }
    if (type == kHoldAbortRequestType || type == kAllowAbortRequestType) {
      if (type == kHoldAbortRequestType) {
        HoldAbort();
      } else {
        AllowAbort();
      }
      token.ReplyRPC(nullptr, 0, 0);
      return;
    }
    if (type == kPostEventRequestType) {
      fCommEvent.fEventCode = reinterpret_cast<TCommToolControlRequest*>(fReceiveArea)->fRequestCode;
      fCommEvent.fEventTime = GetGlobalTime();
      fCommEvent.fEventValue = 77;
      fCommEvent.fServiceId = fServiceId;
      fCommEvent.fResult = PostCommEvent(fCommEvent, 0);
      token.ReplyRPC(nullptr, 0, 0);
      return;
    }
    if (type == kArriveRequestType) {
      fArriving = 1;
      token.ReplyRPC(nullptr, 0, 0);
      return;
    }
    if (type != kAbortRequestType) {
      TCommTool::HandleRequest(token, type);
      return;
    }
    long result = StartAbort(kToolAbortReason);
    token.ReplyRPC(nullptr, 0, result);
  }

  void GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) override {
    if (index == 0) {
      mask = kToolTerminating;
      proc = WaitATick;
    } else {
      TCommTool::GetNextTermProc(index, mask, proc);
    }
  }

  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override {
    if (label == fOwnLabel) return 0;
    if (label == kRefusedLabel && fOwnLabel == kOwnLabel) return kRefusedStatus;
    if (label == fLateLabel) {
      fLateOption = 1;
      return kOptionHandlerPending;
    }
    return TCommTool::ProcessOptionStart(option, label, opCode);
  }

  unsigned long ForwardOptions() override { return fNextPort; }

  void PutBytes(CBufferList* buffer) override {
    long room = static_cast<long>(sizeof fQueue) - fQueued;
    long n = buffer->Getn(fQueue + fQueued, room);
    if (gPutLog != nullptr) gPutLog->push_back({FirstAddress(buffer), n, fPutFrame});
    fPutFrame = -1;
    fQueued += n;
    fPutCount = static_cast<unsigned long>(n);
    fPutWaiting = 1;
    Deliver();
  }
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override {
    fPutFrame = endOfFrame != 0 ? 1 : 0;
    PutBytes(buffer);
  }
  void KillPut() override {
    fPutWaiting = 0;
    KillPutComplete(0);
  }
  void GetBytes(CBufferList* buffer) override {
    fGetWaiting = 1;
    fGetTarget = buffer;
    Deliver();
  }
  void GetFramedBytes(CBufferList* buffer) override { GetBytes(buffer); }
  // A get or put answered by a termination is no longer waiting here.
  void GetComplete(long result, unsigned char endOfFrame, unsigned long count) override {
    fGetWaiting = 0;
    TCommTool::GetComplete(result, endOfFrame, count);
  }
  void PutComplete(long result, unsigned long count) override {
    fPutWaiting = 0;
    TCommTool::PutComplete(result, count);
  }
  void KillGet() override {
    fGetWaiting = 0;
    KillGetComplete(0);
  }

  unsigned long fNextPort = 0;            // set before the start: the tool that takes the options left over
  unsigned long fPeriod = kLoopTick;      // set before the start: the timer period
  unsigned long fLateLabel = kLateLabel;  // set before the start: the option finished on the next tick
  void SetHeapSize(unsigned long size) { fHeapSize = size; }

 private:
  // The step cancels a connect or listen still under way; the termination answers it.
  static unsigned char WaitATick(TCommTool* tool) {
    auto* self = static_cast<TLoopbackTool*>(tool);
    self->fPendingStart = 0;
    self->fTermWaiting = 1;
    if (self->fArriving != 0) {
      // Bytes from the line reach a get still waiting here.
      self->fArriving = 0;
      long room = static_cast<long>(sizeof self->fQueue) - self->fQueued;
      long n = room < kArrivingCount ? room : kArrivingCount;
      std::memset(self->fQueue + self->fQueued, 0xA5, static_cast<size_t>(n));
      self->fQueued += n;
      self->Deliver();
    }
    return 0;
  }

  static const void* FirstAddress(CBufferList* list) {
    auto* segment = dynamic_cast<CBufferSegment*>(list->First());
    return segment != nullptr ? segment->WindowStart() : nullptr;
  }

  void Deliver() {
    if (fGetWaiting == 0 || fQueued == 0) return;
    fGetWaiting = 0;
    long n = fGetTarget->Putn(fQueue, fQueued);
    if (gGetLog != nullptr) gGetLog->push_back({FirstAddress(fGetTarget), n});
    std::memmove(fQueue, fQueue + n, static_cast<size_t>(fQueued - n));
    fQueued -= n;
    GetComplete(0, 1, static_cast<unsigned long>(n));
  }

  unsigned long fOwnLabel;
  long fTicks = 0;
  unsigned long fPendingStart = 0;
  unsigned char fTermWaiting = 0;
  unsigned char fLateOption = 0;
  unsigned char fPutWaiting = 0;
  unsigned char fGetWaiting = 0;
  unsigned char fArriving = 0;
  int fPutFrame = -1;
  unsigned long fPutCount = 0;
  CBufferList* fGetTarget = nullptr;
  long fQueued = 0;
  unsigned char fQueue[512] = {};
};

// Starts a tool as a task and answers its port, found in the name server as a comm manager finds it.
inline unsigned long StartLoopTool(TLoopbackTool* tool, const char (&type)[5]) {
  long started = tool->StartTask(1, 0, 0, kCommToolStackSize, kCommToolPriority, OptionLabel(type));
  EXPECT_EQ(started, 0);
  if (started != 0) return 0;
  TUNameServer names;
  unsigned long port = 0;
  unsigned long spec = 0;
  std::string name = std::to_string(tool->GetMyTask()->GetId());
  EXPECT_EQ(names.Lookup(name.c_str(), type, &port, &spec), 0);
  return port;
}

// One request sent without waiting, with room for the largest reply.
struct PendingRequest {
  std::string name;
  TUAsyncMessage message;
  alignas(8) unsigned char request[128] = {};
  alignas(8) unsigned char reply[80] = {};
  bool answered = false;
};

// A client of one tool: sends requests, collects answers in the order they complete and records them
// as "time name: result/size[/extra]" with the time in ticks of the tool.
class ToolClient {
 public:
  explicit ToolClient(unsigned long port) : fPort(port) {}

  // Sends a request of `size` bytes as `kind`; `name` labels its answer in the record.
  PendingRequest* Send(const std::string& name, const void* request, unsigned long size, unsigned long kind) {
    fPending.push_back(std::make_unique<PendingRequest>());
    PendingRequest* pending = fPending.back().get();
    pending->name = name;
    std::memcpy(pending->request, request, size);
    EXPECT_EQ(pending->message.Init(1), 0);
    TUPort port(fPort);
    long sent =
        port.SendRPCGoo(pending->message.GetMsgId(), pending->message.GetReplyMemId(), nullptr,
                        pending->request, size, kind, kSendAsync, 0, pending->reply, sizeof pending->reply);
    EXPECT_EQ(sent, 0) << name;
    return pending;
  }
  PendingRequest* Control(const std::string& name, unsigned long code) {
    TCommToolControlRequest request(code);
    return Send(name, &request, sizeof request, kCommToolControlRequestType);
  }
  template <class Request>
  PendingRequest* Send(const std::string& name, const Request& request, unsigned long kind) {
    return Send(name, &request, sizeof request, kind);
  }

  // Records the answers that have arrived since the last look, oldest sends first.
  void Collect() {
    for (auto& pending : fPending) {
      if (pending->answered) continue;
      long result = pending->message.GetResult();
      if (result == kMsgPending) continue;
      pending->answered = true;
      Record(*pending, result);
    }
  }
  // Waits `ticks` tool ticks (and a little more, so that what a tick starts has run), collecting.
  void Wait(unsigned long ticks) {
    for (unsigned long quarter = 0; quarter < 4 * ticks + 1; ++quarter) {
      Sleep(kLoopTick / 4);
      Collect();
    }
  }
  // Waits until every request has been answered (a hang detector ends a run that never gets there).
  // `turns` quarter ticks at most (a peer process on a real line may take longer than the default).
  void Drain(int turns = 400) {
    for (int turn = 0; turn < turns; ++turn) {
      Collect();
      bool all = true;
      for (auto& pending : fPending)
        all = all && pending->answered;
      if (all) return;
      Sleep(kLoopTick / 4);
    }
    ADD_FAILURE() << "requests left unanswered";
  }

  std::vector<std::string> fRecord;

 private:
  void Record(PendingRequest& pending, long sendResult) {
    const auto* reply = reinterpret_cast<const TCommToolReply*>(pending.reply);
    std::string line =
        std::to_string(ClockNow() / static_cast<long long>(kLoopTick)) + " " + pending.name + ": ";
    if (sendResult != 0) {
      line += "send " + std::to_string(sendResult);
    } else {
      line += std::to_string(reply->fResult) + "/" + std::to_string(reply->fSize);
      if (reply->fSize == 40) {
        // The word at 32: bytes sent, the connect value, or the tool's port (shown as "port").
        unsigned long word = reinterpret_cast<const TCommToolPutReply*>(pending.reply)->fPutBytesCount;
        bool open = pending.name.rfind("open", 0) == 0;
        line += "/" + (open && word != 0 ? std::string("port") : std::to_string(word));
      } else if (reply->fSize == 48) {
        const auto* get = reinterpret_cast<const TCommToolGetReply*>(pending.reply);
        line += "/" + std::to_string(get->fGetBytesCount) + (get->fEndOfFrame != 0 ? "e" : "");
      } else if (reply->fSize == 72) {
        const auto* event = reinterpret_cast<const TCommToolGetEventReply*>(pending.reply);
        line += "/ev" + std::to_string(event->fEventCode) + "v" + std::to_string(event->fEventValue);
      }
    }
    fRecord.push_back(line);
  }

  unsigned long fPort;
  std::vector<std::unique_ptr<PendingRequest>> fPending;
};

}  // namespace loopback_tool
