// Random request sequences against the loopback tool: the seven request kinds with random control
// codes, kill masks, status and arbitration kinds, interleaved with the tool's ticks. Every request
// must be answered exactly once, with a reply size and result that its kind allows (exactly the
// model's where the model is exact), and a close leaves nothing waiting. Two client tasks send at
// once.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "comms/tools/CommTool.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"

namespace comm_tool_random_test {
namespace {

using loopback_tool::PendingRequest;
using loopback_tool::StartLoopTool;
using loopback_tool::TLoopbackTool;
using loopback_tool::ToolClient;

struct Sent {
  PendingRequest* pending;
  unsigned long kind;
  unsigned long detail;  // control code, status kind or arbitration kind
};

// The answers a request of a kind may get: results and reply sizes.
bool Allowed(const Sent& sent, std::string* why) {
  const auto* reply = reinterpret_cast<const TCommToolReply*>(sent.pending->reply);
  long result = reply->fResult;
  unsigned long size = reply->fSize;
  auto fail = [&](const char* what) {
    *why = std::string(what) + " kind " + std::to_string(sent.kind) + " detail " +
           std::to_string(sent.detail) + ": " + std::to_string(result) + "/" + std::to_string(size);
    return false;
  };
  const std::set<long> refusals = {kCommToolNotConnected, kCommToolReleasing, kCommToolKilled,
                                   kCommToolClosing};
  switch (sent.kind) {
    case kCommToolGetRequestType:
      if (size == 32 && refusals.count(result) != 0) return true;
      if (size == 48 && (result == 0 || result == kCommToolKilled || result == kCommToolTerminated))
        return true;
      return fail("get");
    case kCommToolPutRequestType:
      if (size == 32 && refusals.count(result) != 0) return true;
      if (size == 40 && (result == 0 || result == kCommToolTerminated)) return true;
      return fail("put");
    case kCommToolGetEventRequestType:
      if (size == 72 && (result == 0 || result == kCommToolKilled || result == kCommToolClosing)) return true;
      if (size == 32 && (result == kCommToolKilled || result == kCommToolClosing)) return true;
      return fail("event");
    case kCommToolKillRequestType:
      if (size == 32 && (result == 0 || result == kCommToolNotSupported || result == kCommToolClosing))
        return true;
      return fail("kill");
    case kCommToolStatusRequestType:
      if (size == 32 && result == (sent.detail == 1 ? 0 : kCommToolNotSupported)) return true;
      return fail("status");
    case kCommToolResArbRequestType:
      if (size == 32 && result == (sent.detail == 1 ? kCommToolReleaseRefused : kCommToolClaimRefused))
        return true;
      return fail("arbitration");
    default: {
      bool connecting =
          sent.detail == kCommToolConnect || sent.detail == kCommToolListen || sent.detail == kCommToolAccept;
      if ((result == kCommToolClosing || result == kCommToolKilled) && size == 32) return true;
      if (sent.detail == 0 || sent.detail > kCommToolGetProtAddr || sent.detail == kCommToolGetProtAddr) {
        if (size == 32 && result == kCommToolNotSupported) return true;
        return fail("control");
      }
      if (connecting && size == 40) return true;
      if (size == 32) return true;
      return fail("control");
    }
  }
}

// Sends `steps` random requests, pausing 0 to 2 quarter ticks after each.
void RandomRequests(ToolClient& client, std::mt19937& random, int steps, std::vector<Sent>& sent,
                    CBufferList& getList, CBufferList& putList) {
  for (int step = 0; step < steps; ++step) {
    unsigned long kind = 1ul << (random() % 7);
    unsigned long detail = 0;
    PendingRequest* pending = nullptr;
    switch (kind) {
      case kCommToolGetRequestType: {
        TCommToolGetRequest get;
        get.fData.list = &getList;
        pending = client.Send("get", get, kind);
        break;
      }
      case kCommToolPutRequestType: {
        // The loopback tool copies a put's bytes when it starts: the list is free again at once.
        putList.Reset();
        TCommToolPutRequest put;
        put.fData.list = &putList;
        pending = client.Send("put", put, kind);
        break;
      }
      case kCommToolControlRequestType: {
        detail = random() % 13;
        if (detail == kCommToolClose || detail == kCommToolOpen) detail = kCommToolConnect;
        if (detail == kCommToolOptionMgmt) {
          TCommToolOptionMgmtRequest request;
          request.fOpCode = 0x300 + 0x100 * (random() % 4);
          pending = client.Send("manage", request, kind);
        } else if (detail >= kCommToolConnect && detail <= kCommToolAccept) {
          pending = client.Send("connect", TCommToolConnectRequest(detail), kind);
        } else {
          pending = client.Control("control", detail);
        }
        break;
      }
      case kCommToolGetEventRequestType:
        pending = client.Send("event", TCommToolControlRequest(), kind);
        break;
      case kCommToolKillRequestType: {
        TCommToolKillRequest kill;
        kill.fRequestTypeMask = random() % 256;
        pending = client.Send("kill", kill, kind);
        break;
      }
      case kCommToolStatusRequestType: {
        TCommToolStatusRequest status;
        status.fStatusKind = detail = 1 + random() % 2;
        pending = client.Send("status", status, kind);
        break;
      }
      default: {
        TCommToolResArbRequest arbitration;
        arbitration.fKind = detail = 1 + random() % 2;
        pending = client.Send("arbitration", arbitration, kind);
        break;
      }
    }
    sent.push_back({pending, kind, detail});
    Sleep(loopback_tool::kLoopTick / 4 * (random() % 3));
    client.Collect();
  }
}

// A client's buffers: a get buffer of 64 bytes and a put buffer over three bytes.
struct RandomBuffers {
  RandomBuffers() {
    EXPECT_EQ(getSegment.Init(getBytes, sizeof getBytes), 0);
    EXPECT_EQ(getList.Init(false), 0);
    EXPECT_EQ(getList.Insert(&getSegment), 0);
    EXPECT_EQ(putSegment.Init(putBytes, 3), 0);
    EXPECT_EQ(putList.Init(false), 0);
    EXPECT_EQ(putList.Insert(&putSegment), 0);
  }
  ~RandomBuffers() {
    getList.RemoveAll();
    putList.RemoveAll();
  }
  char getBytes[64] = {};
  char putBytes[3] = {'a', 'b', 'c'};
  CBufferSegment getSegment;
  CBufferList getList;
  CBufferSegment putSegment;
  CBufferList putList;
};

unsigned gSeed = 0;
unsigned long gToolPort = 0;
volatile int gSecondSent = 0;     // the second client has sent all its requests
volatile int gCloseAnswered = 0;  // the first client's close was answered
volatile int gSecondChecked = 0;  // the second client has checked its answers
std::string gSecondFailures;

// The second client: its own random requests, then, once the tool has closed, its checks.
void SecondClient(void*, unsigned long, unsigned long) {
  ToolClient client(gToolPort);
  std::mt19937 random(gSeed + 1000);
  RandomBuffers buffers;
  std::vector<Sent> sent;
  RandomRequests(client, random, 30, sent, buffers.getList, buffers.putList);
  gSecondSent = 1;
  while (gCloseAnswered == 0) {
    Sleep(loopback_tool::kLoopTick / 4);
    client.Collect();
  }
  client.Collect();
  std::string why;
  for (const Sent& each : sent) {
    if (!each.pending->answered) gSecondFailures += " unanswered " + each.pending->name;
    if (each.pending->answered && !Allowed(each, &why)) gSecondFailures += " " + why;
  }
  gSecondChecked = 1;
}

TEST(CommToolRandomTest, EveryRequestOfTwoClientsIsAnsweredOnceWithAnAllowedReply) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    gSeed = seed;
    EXPECT_TRUE(WorldPassed(RunBootedTest([] {
      auto* tool = new TLoopbackTool;
      gToolPort = StartLoopTool(tool, "loop");
      delete tool;
      ToolClient client(gToolPort);
      TCommToolOpenRequest open;
      client.Send("open", open, kCommToolControlRequestType);
      client.Drain();
      TUTask second;
      ASSERT_EQ(second.Init(SecondClient, 8192, 0, nullptr, 10, OptionLabel("CLI2")), 0);
      ASSERT_EQ(second.Start(), 0);
      std::mt19937 random(gSeed);
      RandomBuffers buffers;
      std::vector<Sent> sent;
      RandomRequests(client, random, 40, sent, buffers.getList, buffers.putList);
      while (gSecondSent == 0)
        Sleep(loopback_tool::kLoopTick / 4);
      client.Control("close", kCommToolClose);
      client.Drain();
      gCloseAnswered = 1;
      while (gSecondChecked == 0)
        Sleep(loopback_tool::kLoopTick / 4);
      EXPECT_EQ(gSecondFailures, "") << "seed " << gSeed;
      std::string why;
      for (const Sent& each : sent)
        EXPECT_TRUE(Allowed(each, &why)) << "seed " << gSeed << ": " << why;
      EXPECT_EQ(client.fRecord.size(), sent.size() + 2) << "seed " << gSeed;
      EXPECT_EQ(client.fRecord.back().substr(client.fRecord.back().find(' ')), " close: 0/32")
          << "seed " << gSeed;
    }))) << "seed "
         << seed;
  }
}

}  // namespace
}  // namespace comm_tool_random_test
