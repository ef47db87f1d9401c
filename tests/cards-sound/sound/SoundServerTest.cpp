// The sound server in the booted kernel with a playing test driver: requests and their answers,
// two channels mixed into one output stream, stop-all and power-off ending every node.
#include "cards-sound/sound/SoundServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cards-sound/sound/SoundErrors.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "tests/cards-sound/sound/PlayingSoundDriver.h"
#include "tests/cards-sound/sound/SoundPeers.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace sound_server_test {
namespace {

constexpr unsigned long kRate22050 = 22050UL << 16;

void StartServer() {
  gHostRegisterSoundDriver = TPlayingSoundDriver::Register;
  ASSERT_EQ(InitializeSound(), 0);
  ASSERT_NE(gSndPort, 0UL);
  ASSERT_NE(TPlayingSoundDriver::Instance(), nullptr);
}

// A plain request answered synchronously; the reply's result (word 3), or the send's error.
long Request(unsigned long selector, unsigned long channel, long value, long* replyValue = nullptr) {
  return SoundServerRequest(selector, channel, value, replyValue);
}

// A pause or stop request with its 64-byte reply.
long NodeRequest(unsigned long selector, unsigned long channel, TUSoundNodeReply* reply) {
  TUSoundRequest request;
  request.channel = channel;
  request.selector = selector;
  unsigned long size = 0;
  TUPort port(gSndPort);
  long sent = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &request, sizeof request, 0, 0,
                              0, reply, sizeof *reply);
  port.DetachId();
  EXPECT_EQ(size, sizeof(TUSoundNodeReply));
  return sent != 0 ? sent : reply->result;
}

unsigned long Open(unsigned long selector = kSoundOpenOutput, long value = 0) {
  long id = 0;
  EXPECT_EQ(Request(selector, 0, value, &id), 0);
  return static_cast<unsigned long>(id);
}

// A scheduled node: its samples, its request and the reply that comes when it ends.
struct Node {
  std::vector<unsigned char> samples;
  TUAsyncMessage message;
  TUSoundNodeRequest request;
  TUSoundNodeReply reply;

  long Send(unsigned long channel, unsigned long reference, long loops = 0) {
    EXPECT_EQ(message.Init(true), 0);
    request.channel = channel;
    request.selector = kSoundSchedule;
    request.reference = reference;
    long count = static_cast<long>(samples.size() / 2);
    request.block = SoundBlock{samples.data(), count, 16,      6, kRate22050, kSoundVolumeNone, 0, count,
                               loops,          0,     nullptr, 0, 0};
    request.volume = kSoundVolumeNone;
    TUPort port(gSndPort);
    long sent = port.SendRPCGoo(message.GetMsgId(), message.GetReplyMemId(), nullptr, &request,
                                sizeof request, 0, 1, 0, &reply, sizeof reply);
    port.DetachId();
    return sent;
  }
  // The node's result once it ended.
  long Wait() {
    message.BlockTillDone();
    return reply.result;
  }
  bool Ended() { return message.GetResult() != 1; }
};

std::vector<unsigned char> Constant(int16_t value, size_t count) {
  return BigSamples(std::vector<int16_t>(count, value));
}

// The played stream as samples.
std::vector<int16_t> Played() {
  return FromBig(
      Bytes(TPlayingSoundDriver::Instance()->played.begin(), TPlayingSoundDriver::Instance()->played.end()));
}

TEST(SoundServer, TwoChannelsPlayingAtOnceAreMixedWithSaturation) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    StartServer();
    unsigned long a = Open();
    unsigned long b = Open();
    EXPECT_NE(a, b);
    Node first;
    Node second;
    first.samples = Constant(30000, 4000);
    second.samples = Constant(10000, 1872);
    ASSERT_EQ(first.Send(a, 1), 0);
    ASSERT_EQ(second.Send(b, 2), 0);
    EXPECT_EQ(Request(kSoundStart, a, 0), 0);
    EXPECT_EQ(Request(kSoundStart, b, 0), 0);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(first.reply.reference, 1UL);
    EXPECT_EQ(first.reply.played, 4000);
    EXPECT_EQ(second.reply.reference, 2UL);
    // A node is answered once its last samples are in a half; the half then still plays.
    Sleep(3686400);
    // The first half holds the first channel alone (the second started while it played), the second
    // half both, summed and limited, the third the rest of the first channel.
    std::vector<int16_t> played = Played();
    ASSERT_EQ(played.size(), 4000UL);
    std::vector<int16_t> expected(1872, 30000);
    expected.insert(expected.end(), 1872, 32767);
    expected.insert(expected.end(), 256, 30000);
    EXPECT_EQ(played, expected);
    EXPECT_EQ(TPlayingSoundDriver::Instance()->queuedCounts, (std::vector<unsigned long>{3744, 3744, 512}));
    // Nothing plays any more: the output was halted and switched off.
    const auto& calls = TPlayingSoundDriver::Instance()->calls;
    ASSERT_GE(calls.size(), 2UL);
    EXPECT_EQ(calls[calls.size() - 2], "HaltOutput");
    EXPECT_EQ(calls.back(), "OutputOff");
  })));
}

TEST(SoundServer, RequestsAnswerTheirErrors) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    StartServer();
    // An ignored selector is never answered; an unknown one answers -30002.
    TUAsyncMessage ignored;
    ASSERT_EQ(ignored.Init(true), 0);
    TUSoundRequest ignoredRequest;
    ignoredRequest.selector = kSoundIgnoredSelector;
    TUSoundRequest ignoredReply;
    TUPort port(gSndPort);
    ASSERT_EQ(port.SendRPCGoo(ignored.GetMsgId(), ignored.GetReplyMemId(), nullptr, &ignoredRequest,
                              sizeof ignoredRequest, 0, 1, 0, &ignoredReply, sizeof ignoredReply),
              0);
    port.DetachId();
    EXPECT_EQ(Request(2, 0, 0), kSoundErrUnknownRequest);
    EXPECT_EQ(ignored.GetResult(), 1);
    ignored.Abort();

    struct Case {
      unsigned long selector;
      long expected;
    };
    for (Case c : {Case{kSoundClose, kSoundErrChannelClosed}, Case{kSoundStart, kSoundErrChannelClosed},
                   Case{kSoundSetInputDevice, kSoundErrChannelClosed}, Case{kSoundSetOutputDevice, 0},
                   Case{kSoundCancel, 0}})
      EXPECT_EQ(Request(c.selector, 999, 0), c.expected) << c.selector;

    unsigned long a = Open();
    EXPECT_EQ(a, 1UL);
    EXPECT_EQ(Open(), 2UL);
    EXPECT_EQ(Request(kSoundClose, a, 0), 0);
    EXPECT_EQ(Request(kSoundClose, a, 0), kSoundErrChannelClosed);
    // A started channel cannot be started again without a pause.
    unsigned long c = Open();
    EXPECT_EQ(c, 3UL);
    Node node;
    node.samples = Constant(100, 22050);
    ASSERT_EQ(node.Send(c, 7), 0);
    EXPECT_EQ(Request(kSoundStart, c, 0), 0);
    EXPECT_EQ(Request(kSoundStart, c, 0), kSoundErrChannelClosed);
    // Pause and stop report the playing node and its position.
    TUSoundNodeReply reply;
    EXPECT_EQ(NodeRequest(kSoundPause, c, &reply), 0);
    EXPECT_EQ(reply.reference, 7UL);
    EXPECT_EQ(reply.state, kSoundReplyPaused);
    EXPECT_GT(reply.played, 0);
    EXPECT_EQ(NodeRequest(kSoundStop, c, &reply), 0);
    EXPECT_EQ(reply.state, kSoundReplyStopped);
    EXPECT_EQ(node.Wait(), kSoundErrChannelClosed);
    // A node for a channel that does not exist is answered at once.
    Node lost;
    lost.samples = Constant(1, 16);
    ASSERT_EQ(lost.Send(999, 9), 0);
    EXPECT_EQ(lost.Wait(), kSoundErrChannelClosed);
    EXPECT_EQ(lost.reply.reference, 9UL);
    // Volumes: the driver's output volume comes back.
    long value = 0;
    EXPECT_EQ(Request(kSoundSetOutputVolume, 0, -65536, &value), 0);
    EXPECT_EQ(value, -65536);
    EXPECT_EQ(Request(kSoundGetOutputVolume, 0, 0, &value), 0);
    EXPECT_EQ(value, -65536);
    EXPECT_EQ(Request(kSoundSetInputVolume, 0, 40), 0);
    EXPECT_EQ(TPlayingSoundDriver::Instance()->inputVolume, 40);
  })));
}

// Every node still queued ends with -30013, whether by a stop-all request or a power-off notice.
TEST(SoundServer, StopAllAndPowerOffEndEveryNode) {
  for (bool powerOff : {false, true}) {
    EXPECT_TRUE(WorldPassed(RunBootedTest([powerOff] {
      StartServer();
      unsigned long a = Open();
      unsigned long b = Open();
      unsigned long in = Open(kSoundOpenInput);
      Node nodes[3];
      for (Node& node : nodes)
        node.samples = Constant(5, 22050);
      ASSERT_EQ(nodes[0].Send(a, 1), 0);
      ASSERT_EQ(nodes[1].Send(b, 2), 0);
      ASSERT_EQ(nodes[2].Send(in, 3), 0);
      EXPECT_EQ(Request(kSoundStart, a, 0), 0);
      EXPECT_EQ(Request(kSoundStart, in, 0), 0);
      // The stop-all request and its message live until the nodes have ended: the message carries the
      // request's own memory, and a message deleted while it waits on the server's port is withdrawn
      // and never arrives.
      TUSoundRequest stop;
      TUAsyncMessage message;
      if (powerOff) {
        TPowerEvent event;
        event.fEvent = kSysEvent_PowerOff;
        TSendSystemEvent sender(kSysEvent_PowerOff);
        ASSERT_EQ(sender.Init(), 0);
        EXPECT_EQ(sender.SendSystemEvent(&event, sizeof event), 0);
      } else {
        stop.selector = kSoundStopAll;
        ASSERT_EQ(message.Init(false), 0);
        TUPort port(gSndPort);
        ASSERT_EQ(port.SendGoo(message.GetMsgId(), 0, &stop, sizeof stop, 0, 1), 0);
        port.DetachId();
      }
      for (Node& node : nodes)
        EXPECT_EQ(node.Wait(), kSoundErrStoppedByServer);
      const auto& calls = TPlayingSoundDriver::Instance()->calls;
      std::vector<std::string> tail(calls.end() - 4, calls.end());
      EXPECT_EQ(tail, (std::vector<std::string>{"HaltOutput", "OutputOff", "HaltInput", "InputOff"}));
    }))) << powerOff;
  }
}

TEST(SoundServer, ALoopingNodePlaysItsSamplesAgainBeforeItsReply) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    StartServer();
    unsigned long a = Open();
    Node node;
    node.samples = BigSamples({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(node.Send(a, 1, 2), 0);
    EXPECT_EQ(Request(kSoundStart, a, 0), 0);
    EXPECT_EQ(node.Wait(), 0);
    std::vector<int16_t> once{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int16_t> thrice;
    for (int i = 0; i < 3; ++i)
      thrice.insert(thrice.end(), once.begin(), once.end());
    EXPECT_EQ(Played(), thrice);
  })));
}

TEST(SoundServer, PauseReportsThePositionAndResumesWhereItStopped) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    StartServer();
    unsigned long a = Open();
    std::vector<int16_t> ramp(22048);
    for (size_t i = 0; i < ramp.size(); ++i)
      ramp[i] = static_cast<int16_t>(i);
    Node node;
    node.samples = BigSamples(ramp);
    ASSERT_EQ(node.Send(a, 4), 0);
    EXPECT_EQ(Request(kSoundStart, a, 0), 0);
    TUSoundNodeReply reply;
    EXPECT_EQ(NodeRequest(kSoundPause, a, &reply), 0);
    EXPECT_EQ(reply.reference, 4UL);
    EXPECT_EQ(reply.played % 1872, 0);
    Sleep(3686400);
    // Nothing is produced while paused; a start resumes.
    EXPECT_EQ(NodeRequest(kSoundStop, 999, &reply), kSoundErrChannelClosed);
    EXPECT_EQ(Request(kSoundStart, a, 0), 0);
    EXPECT_EQ(node.Wait(), 0);
    EXPECT_EQ(node.reply.played, 22048);
    std::vector<int16_t> played = Played();
    // Every sample once, in order, whatever silence the pause left between.
    std::vector<int16_t> heard;
    for (int16_t s : played)
      if (s != 0 || heard.empty()) heard.push_back(s);
    ASSERT_EQ(heard.size(), ramp.size());
    auto mismatch = std::mismatch(heard.begin(), heard.end(), ramp.begin());
    EXPECT_EQ(mismatch.first - heard.begin(), static_cast<long>(ramp.size()));
  })));
}

TEST(SoundServer, MixingLimitsSumsAndSilenceFitsTheEncoding) {
  std::vector<unsigned char> into = BigSamples({30000, -30000, 100});
  MixLin16(into.data(), BigSamples({10000, -10000, -50}).data(), 3);
  EXPECT_EQ(FromBig(Bytes(into.begin(), into.end())), (std::vector<int16_t>{32767, -32768, 50}));
  unsigned char std8[2] = {0xF0, 0x10};
  const unsigned char add8[2] = {0xF0, 0x10};
  MixStd8(std8, add8, 2);
  EXPECT_EQ(std8[0], 0xFF);
  EXPECT_EQ(std8[1], 0x00);
  EXPECT_EQ(SilenceByteFor(kSoundEncodingLin16), 0);
  EXPECT_EQ(SilenceByteFor(kSoundEncodingStd8), 0x80);
  EXPECT_EQ(SilenceByteFor(kSoundEncodingMuLaw), 0xFF);
}

}  // namespace
}  // namespace sound_server_test
