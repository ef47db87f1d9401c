// The server's DMA channels, driven by the test as the server drives them: nodes scheduled with
// tokens, buffers produced and consumed, and the replies that end nodes captured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "cards-sound/sound/DMAChannel.h"
#include "cards-sound/sound/SoundErrors.h"
#include "tests/cards-sound/sound/SoundPeers.h"
#include "tests/cards-sound/sound/TestSoundDriver.h"

namespace {

// A reply as the client would receive it: the token's message id, the size and the words.
struct SReply {
  unsigned long token;
  unsigned long size;
  TUSoundNodeReply event;
};
// Replies in the order the channels sent them, which the tests rely on when they index into the
// list. SetUp empties it for each test.
std::vector<SReply> gReplies;

// Installed as the channel's reply procedure, so it runs inside the channel calls and a test can
// look at the replies as soon as a call returns.
long CaptureReply(TUMsgToken* token, const void* reply, unsigned long size) {
  SReply captured{token->fMsgId, size, {}};
  // Replies differ in size: a node's is 64 bytes and the start token's 40. The smaller size is
  // copied, so a short reply leaves the rest zero and a long one cannot overrun the event.
  std::memcpy(&captured.event, reply, std::min<unsigned long>(size, sizeof captured.event));
  gReplies.push_back(captured);
  return 0;
}

// The hardware's description as the test driver gives it to the server.
TSoundDriverInfo Hardware(long rate, long encoding = kSoundEncodingLin16, long bits = 16) {
  TTestSoundDriver driver;
  driver.rate = static_cast<unsigned long>(rate) << 16;
  driver.encoding = encoding;
  driver.bits = bits;
  TSoundDriverInfo info{};
  // The version is filled in before the driver is asked, and the other fields start as zero.
  info.version = 1;
  driver.GetDriverInfo(&info);
  return info;
}

// Channels share the count of filter slots through two globals, so the fixture sets both before
// each test and clears them after it. Channels held by a test body are gone by then and have given
// their slots back.
class DMAChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gReplies.clear();
    // Six slots, none taken, lets a test use the filtered resampler unless it lowers the limit
    // itself.
    gMaxFilterNodes = 6;
    gNumFilterNodes = 0;
  }
  void TearDown() override {
    gMaxFilterNodes = 0;
    gNumFilterNodes = 0;
  }

  std::unique_ptr<TDMAChannel> Output(long rate = 22050, long encoding = kSoundEncodingLin16, long bits = 16,
                                      bool hostKeepsVolume = false) {
    TSoundDriverInfo info = Hardware(rate, encoding, bits);
    auto channel = std::make_unique<TDMAChannel>(7, &info, hostKeepsVolume);
    channel->SetFlags(TSoundChannel::kOutput);
    // The procedure is set before a node is scheduled, because cancelling, stopping and destroying
    // the channel send replies as well as playing does.
    channel->SetReplyProc(CaptureReply);
    return channel;
  }

  // Schedules a node over data with the token id reference + 100.
  long Schedule(TSoundChannel& channel, unsigned long reference, void* data, long count, long rate,
                long encoding = kSoundEncodingLin16, long bits = 16, long loops = 0,
                long volume = kSoundVolumeNone) {
    TUSoundNodeRequest request;
    request.channel = channel.Id();
    request.selector = 13;
    request.reference = reference;
    // The volume under test travels in the block, while the request's own volume stays at none.
    // The reference appears twice, in the request and in the block.
    request.block = SoundBlock{data,    count, bits,  encoding, static_cast<unsigned long>(rate) << 16,
                               volume,  0,     count, loops,    reference,
                               nullptr, 0,     0};
    request.volume = kSoundVolumeNone;
    // The token is a local, but its id turns up in the reply that is sent when the node ends,
    // possibly long after this call. Adding 100 keeps token ids apart from references in the
    // checks.
    TUMsgToken token;
    token.fMsgId = reference + 100;
    return channel.Schedule(&request, &token);
  }

  // Produces buffers of samples until the channel has no node (or count buffers); the samples.
  static std::vector<int16_t> Drain(TDMAChannel& channel, long samples, int buffers = 100) {
    std::vector<int16_t> out;
    // Prep is asked before each buffer and says whether there is anything to play. It can also
    // answer nodes by itself, as silent ones show. The limit on buffers stops a channel that would
    // not run dry.
    for (int b = 0; b < buffers && channel.Prep(); ++b) {
      Bytes buffer(static_cast<size_t>(samples) * 2);
      long count = samples;
      EXPECT_EQ(channel.Produce(buffer.data(), &count), 0);
      EXPECT_EQ(count % 4, 0);
      // Counts are in samples of 2 bytes. What lies past the reported count is cut off, even if
      // the channel wrote there.
      buffer.resize(static_cast<size_t>(count) * 2);
      for (int16_t s : FromBig(buffer))
        out.push_back(s);
    }
    return out;
  }
};

// Neighbouring samples differ by one, so a sample that is lost, repeated or out of place shows in
// a comparison.
std::vector<int16_t> Ramp(int from, int count) {
  std::vector<int16_t> samples;
  for (int k = 0; k < count; ++k)
    samples.push_back(static_cast<int16_t>(from + k));
  return samples;
}

TEST_F(DMAChannelTest, ANodePlaysOutAndIsAnsweredWithTheStartToken) {
  auto channel = Output();
  Bytes data = BigSamples(Ramp(1, 100));
  EXPECT_EQ(channel->Start(nullptr), kSoundErrNoData) << "no node";
  ASSERT_EQ(Schedule(*channel, 1, data.data(), 100, 22050), 0);
  EXPECT_FALSE(channel->Prep()) << "not started";
  TUMsgToken startToken;
  startToken.fMsgId = 55;
  ASSERT_EQ(channel->Start(&startToken), 0);
  Bytes buffer(200);
  // The channel hands out whole groups of 4 samples. Asked for 10 it gives 8, and the two left
  // over come first in the next buffer.
  long count = 10;
  ASSERT_EQ(channel->Produce(buffer.data(), &count), 0);
  EXPECT_EQ(count, 8) << "rounded down to a multiple of 4";
  // The 92 samples left come as 36, 36 and 20, each a multiple of 4, so nothing is lost to
  // rounding and the ramp goes on from 9 to 100.
  std::vector<int16_t> rest = Drain(*channel, 36);
  std::vector<int16_t> expected = Ramp(9, 92);
  EXPECT_EQ(rest, expected);
  ASSERT_EQ(gReplies.size(), 2u);
  EXPECT_EQ(gReplies[0].token, 101u);
  EXPECT_EQ(gReplies[0].size, 64u);
  EXPECT_EQ(gReplies[0].event.fEventClass, AEventCode("velt"));
  EXPECT_EQ(gReplies[0].event.fEventID, AEventCode("usnd"));
  EXPECT_EQ(gReplies[0].event.channel, 7u);
  EXPECT_EQ(gReplies[0].event.result, 0);
  EXPECT_EQ(gReplies[0].event.reference, 1u);
  EXPECT_EQ(gReplies[0].event.state, 0);
  EXPECT_EQ(gReplies[0].event.played, 100);
  // The start token is not answered by Start. It is held until the last node has ended, so its
  // reply follows the node's.
  EXPECT_EQ(gReplies[1].token, 55u) << "the held start token, when the queue emptied";
  EXPECT_EQ(gReplies[1].size, 40u);
  EXPECT_EQ(channel->Flags() & (TSoundChannel::kStarted | TSoundChannel::kPaused), 0u);
  // With the queue empty, Produce fails and also sets the count to 0, so a caller that looks at
  // the count alone plays nothing.
  count = 8;
  EXPECT_EQ(channel->Produce(buffer.data(), &count), kSoundErrNoData);
  EXPECT_EQ(count, 0);
}

TEST_F(DMAChannelTest, LoopsPlayTheSamplesAgainBeforeTheReply) {
  auto channel = Output();
  Bytes data = BigSamples(Ramp(1, 6));
  // Loops count the repeats after the first pass: 2 means three passes, 18 samples from these 6.
  ASSERT_EQ(Schedule(*channel, 3, data.data(), 6, 22050, kSoundEncodingLin16, 16, 2), 0);
  channel->Start(nullptr);
  std::vector<int16_t> out = Drain(*channel, 32, 1);
  // 18 samples were written; the count reported is rounded down to 16.
  EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4}));
  ASSERT_EQ(gReplies.size(), 1u) << "the node is answered once, after the third time";
  EXPECT_EQ(gReplies[0].event.reference, 3u);
}

TEST_F(DMAChannelTest, PauseTogglesAndReportsTheHead) {
  auto channel = Output();
  TUSoundNodeReply reply;
  // Without a node the reply still says paused, with reference 0 and nothing played, but the
  // channel's flag stays clear.
  EXPECT_EQ(channel->Pause(&reply), 0);
  EXPECT_EQ(reply.reference, 0u);
  EXPECT_EQ(reply.state, kSoundReplyPaused);
  EXPECT_EQ(reply.played, 0);
  EXPECT_EQ(channel->Flags() & TSoundChannel::kPaused, 0u) << "an empty channel toggles nothing";

  Bytes data = BigSamples(Ramp(1, 40));
  Schedule(*channel, 4, data.data(), 40, 22050);
  channel->Start(nullptr);
  Drain(*channel, 8, 1);
  // The result tells the two directions apart: 0 when the channel is now paused, 1 when the call
  // made it run again. Played is the position in the head node, 8 of its 40 samples.
  EXPECT_EQ(channel->Pause(&reply), 0);
  EXPECT_EQ(reply.reference, 4u);
  EXPECT_EQ(reply.played, 8);
  EXPECT_FALSE(channel->Prep()) << "paused";
  EXPECT_EQ(channel->Pause(&reply), 1) << "a second pause resumes";
  EXPECT_TRUE(channel->Prep());
  // The reply is optional. The start that follows must clear the pause without losing the node at
  // the head.
  channel->Pause(nullptr);
  EXPECT_EQ(channel->Start(nullptr), 0) << "a start resumes too";
  EXPECT_TRUE(channel->Prep());
}

TEST_F(DMAChannelTest, SilentNodesAreFinishedWithoutSamples) {
  auto channel = Output();
  Bytes quiet = BigSamples(Ramp(1, 20));
  Bytes loud = BigSamples(Ramp(100, 8));
  Schedule(*channel, 1, quiet.data(), 20, 22050, kSoundEncodingLin16, 16, 0, kSoundVolumeSilent);
  Schedule(*channel, 2, loud.data(), 8, 22050);
  channel->Start(nullptr);
  // Prep alone disposes of the silent node. Its reply is there before any buffer is produced, with
  // result 0 and nothing played, and the loud node becomes the head.
  ASSERT_TRUE(channel->Prep());
  ASSERT_EQ(gReplies.size(), 1u);
  EXPECT_EQ(gReplies[0].event.reference, 1u);
  EXPECT_EQ(gReplies[0].event.result, 0);
  EXPECT_EQ(gReplies[0].event.played, 0);
  EXPECT_EQ(Drain(*channel, 8), Ramp(100, 8));
}

TEST_F(DMAChannelTest, CancelStopAndDestructionAnswerWithTheirResults) {
  auto channel = Output();
  Bytes data = BigSamples(Ramp(1, 16));
  for (unsigned long reference = 1; reference <= 4; ++reference)
    Schedule(*channel, reference, data.data(), 16, 22050);
  TUSoundNodeRequest unknown;
  unknown.reference = 9;
  EXPECT_EQ(channel->Cancel(&unknown), kSoundErrNoData);
  TUSoundNodeRequest cancel;
  cancel.reference = 1;
  // Cancelling the head moves the queue on to node 2. Cancelling node 3 afterwards takes a node
  // out of the middle, so 2 must be linked straight to 4.
  EXPECT_EQ(channel->Cancel(&cancel), 0);
  ASSERT_EQ(gReplies.size(), 1u);
  EXPECT_EQ(gReplies[0].event.result, kSoundErrCancelled);
  EXPECT_EQ(gReplies[0].event.state, 1);
  EXPECT_EQ(channel->Head()->reference, 2u);
  cancel.reference = 3;
  EXPECT_EQ(channel->Cancel(&cancel), 0);
  EXPECT_EQ(channel->Head()->next->reference, 4u);

  channel->Start(nullptr);
  Drain(*channel, 4, 1);
  TUSoundNodeReply reply;
  // Stop describes the head as it stood, node 2 with 4 samples played, and then answers each node
  // left in the queue with the given result.
  EXPECT_EQ(channel->Stop(&reply, kSoundErrChannelClosed), 0);
  EXPECT_EQ(reply.reference, 2u);
  EXPECT_EQ(reply.state, kSoundReplyStopped);
  EXPECT_EQ(reply.played, 4);
  // Two replies came from the cancels and two from the stop, so nodes 2 and 4 are at indexes 2 and
  // 3, in queue order.
  ASSERT_EQ(gReplies.size(), 4u);
  EXPECT_EQ(gReplies[2].event.reference, 2u);
  EXPECT_EQ(gReplies[2].event.result, kSoundErrChannelClosed);
  EXPECT_EQ(gReplies[2].event.played, 4);
  EXPECT_EQ(gReplies[3].event.reference, 4u);
  EXPECT_EQ(channel->Head(), nullptr);
  EXPECT_EQ(channel->Flags() & TSoundChannel::kStarted, 0u);

  Schedule(*channel, 5, data.data(), 16, 22050);
  Schedule(*channel, 6, data.data(), 16, 22050);
  // Destroying a channel answers its nodes too, even when it was not started again. Nodes 5 and 6
  // follow as replies 4 and 5.
  channel.reset();
  ASSERT_EQ(gReplies.size(), 6u);
  EXPECT_EQ(gReplies[4].event.result, kSoundErrChannelClosed);
  EXPECT_EQ(gReplies[5].event.reference, 6u);
}

// A refused node is reported by the result of Schedule alone: it is not queued and no reply is
// sent for it.
TEST_F(DMAChannelTest, ScheduleRefusesUnknownEncodingsRatesOfZeroAndOddSampleSizes) {
  auto channel = Output();
  Bytes data(16);
  EXPECT_EQ(Schedule(*channel, 1, data.data(), 8, 22050, 2), kSoundErrNotSupported);
  EXPECT_EQ(Schedule(*channel, 1, data.data(), 8, 0), kSoundErrNotSupported);
  // Sample sizes are 8 or 16 bits and nothing else. The list has 32 and -16 in it so that a test
  // for multiples of 8 would not be enough.
  for (long bits : {0L, 4L, 12L, -16L, 32L})
    EXPECT_EQ(Schedule(*channel, 1, data.data(), 8, 22050, kSoundEncodingLin16, bits), kSoundErrNotSupported)
        << bits;
  EXPECT_EQ(channel->Head(), nullptr);
  EXPECT_TRUE(gReplies.empty());
}

TEST_F(DMAChannelTest, EncodingsAreConvertedToTheHardwares) {
  auto channel = Output();
  // Std8 is unsigned around 0x80, so these are 0, 1, -1 and 127. The mu-law bytes are zero, the
  // largest positive value, the largest negative value and the other zero.
  std::vector<uint8_t> std8 = {0x80, 0x81, 0x7F, 0xFF};
  std::vector<uint8_t> mulaw = {0xFF, 0x80, 0x00, 0x7F};
  Schedule(*channel, 1, std8.data(), 4, 22050, kSoundEncodingStd8, 8);
  Schedule(*channel, 2, mulaw.data(), 4, 22050, kSoundEncodingMuLaw, 8);
  // The converter belongs to the node at the head. Scheduling the mu-law node behind it must not
  // change it yet.
  EXPECT_EQ(channel->CurrentBlockConverter(), BlockConvertStd8ToLin16);
  channel->Start(nullptr);
  std::vector<int16_t> out = Drain(*channel, 8);
  ASSERT_EQ(out.size(), 8u);
  std::vector<int> high;
  // The high byte is compared alone, which leaves the converter free in what it puts in the low
  // byte of a widened sample.
  for (int16_t s : out)
    high.push_back(static_cast<int16_t>(s & ~0xFF) >> 8);
  EXPECT_EQ(std::vector<int>(high.begin(), high.begin() + 4), (std::vector<int>{0, 1, -1, 127}));
  EXPECT_EQ(out[4] & ~3, 0);
  EXPECT_EQ(out[5] & ~3, 32124);
  EXPECT_EQ(out[6] & ~3, -32124);

  // The other direction keeps the high byte and moves it around 0x80: 256 becomes 0x81, -256
  // becomes 0x7F and 32767 becomes 0xFF. Drain assumes 2 bytes a sample, so Produce is called
  // directly.
  auto eightBit = Output(22050, kSoundEncodingStd8, 8);
  Bytes lin16 = BigSamples({256, -256, 0, 32767});
  Schedule(*eightBit, 1, lin16.data(), 4, 22050);
  eightBit->Start(nullptr);
  ASSERT_TRUE(eightBit->Prep());
  uint8_t bytes[8] = {};
  long count = 8;
  EXPECT_EQ(eightBit->Produce(bytes, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x81, 0x7F, 0x80, 0xFF}));
}

TEST_F(DMAChannelTest, RatesWithinA128thAreTakenAsEqualOthersAreResampled) {
  // 22026 and 22050 differ by 24, and a 128th of either is about 172, so the first node plays
  // without resampling and takes no filter slot.
  auto channel = Output(22026);
  Bytes data = BigSamples(Ramp(1, 100));
  Schedule(*channel, 1, data.data(), 100, 22050);
  EXPECT_FALSE(channel->UsesFilteredResampler());
  EXPECT_FALSE(channel->UsesPlainResampler());
  EXPECT_EQ(gNumFilterNodes, 0);
  Schedule(*channel, 2, data.data(), 100, 11025);
  channel->Start(nullptr);
  // One buffer of 100 samples uses up the first node exactly. The second becomes the head and the
  // resampler is chosen for it at that moment.
  Drain(*channel, 100, 1);
  ASSERT_EQ(channel->Head()->reference, 2u);
  EXPECT_TRUE(channel->UsesFilteredResampler());
  // The flag on the node records that it holds a slot, so that ending the node gives back exactly
  // what it took.
  EXPECT_EQ(channel->Head()->flags & kNodeHoldsFilterSlot, kNodeHoldsFilterSlot);
  EXPECT_EQ(gNumFilterNodes, 1);
  EXPECT_EQ(channel->FilterState().ratio, FixedDivide(22026, 11025));
  Drain(*channel, 100);
  EXPECT_EQ(gNumFilterNodes, 0) << "the slot goes back when the node ends";

  gMaxFilterNodes = 0;  // no slots: repeat or drop
  Schedule(*channel, 3, data.data(), 100, 11025);
  EXPECT_TRUE(channel->UsesPlainResampler());
  EXPECT_FALSE(channel->UsesFilteredResampler());
  // The queue ran empty, which cleared the started flag, so the new node needs another start.
  channel->Start(nullptr);
  std::vector<int16_t> doubled = Drain(*channel, 400);
  // At 22026 / 11025, just under 2, the 100 samples become about 199.8. Rounding down to a
  // multiple of 4 can leave 196.
  ASSERT_GE(doubled.size(), 196u);
  EXPECT_EQ(std::vector<int16_t>(doubled.begin(), doubled.begin() + 6),
            (std::vector<int16_t>{1, 1, 2, 2, 3, 3}));
}

TEST_F(DMAChannelTest, FilteredSlotsAreLimitedAndTinyRatiosAreRepeatedOrDropped) {
  gMaxFilterNodes = 1;
  auto first = Output();
  auto second = Output();
  Bytes data = BigSamples(Ramp(1, 100));
  Schedule(*first, 1, data.data(), 100, 11025);
  Schedule(*second, 1, data.data(), 100, 11025);
  EXPECT_TRUE(first->UsesFilteredResampler());
  EXPECT_TRUE(second->UsesPlainResampler()) << "every slot is taken";
  // Destroying the channel ends its node, and the slot goes back with it.
  first.reset();
  EXPECT_EQ(gNumFilterNodes, 0);

  gMaxFilterNodes = 6;
  auto slow = Output(8000);
  Schedule(*slow, 1, data.data(), 100, 65000);  // the filter would need more history than it has
  EXPECT_TRUE(slow->UsesPlainResampler());
  EXPECT_EQ(gNumFilterNodes, 0);
  slow->Start(nullptr);
  std::vector<int16_t> out = Drain(*slow, 64);
  // 8000 / 65000 is about 0.123 output samples for each input sample, so 100 samples come down to
  // 12.
  EXPECT_EQ(out.size(), 12u);
}

TEST_F(DMAChannelTest, AnOctaveUpThroughTheChannelKeepsTheTone) {
  auto channel = Output(22050);
  std::vector<int16_t> tone;
  for (int k = 0; k < 11025; ++k)
    tone.push_back(
        static_cast<int16_t>(std::lround(9000 * std::sin(2 * std::numbers::pi * 440 * k / 11025.0))));
  Bytes data = BigSamples(tone);
  Schedule(*channel, 1, data.data(), 11025, 11025);
  channel->Start(nullptr);
  // The 22050 samples take about 12 buffers of this size, so the resampler must carry its position
  // and history across the edges or the tone would break up.
  std::vector<int16_t> out = Drain(*channel, 1872);
  EXPECT_NEAR(static_cast<double>(out.size()), 22050, 8);
  // The first 1000 samples, about 45 ms, are left out to let the filter settle. The tolerance is
  // one percent of 440 Hz.
  EXPECT_NEAR(StrongestFrequency(std::vector<int16_t>(out.begin() + 1000, out.end()), 22050, 200, 2000, 1),
              440, 4.4);
}

TEST_F(DMAChannelTest, VolumesComeFromTheNodeTheHostOrTheChannel) {
  auto channel = Output();
  EXPECT_EQ(channel->GetVolume(), kSoundVolumeNone);
  Bytes data(16);
  // Schedule puts this volume in the block and leaves the request's at none, so the channel must
  // take it from the block.
  Schedule(*channel, 1, data.data(), 8, 22050, kSoundEncodingLin16, 16, 0, 0x30000);
  EXPECT_EQ(channel->GetVolume(), 0x30000);
  // When the host keeps the volume, the channel says so even though no node is queued.
  auto hosted = Output(22050, kSoundEncodingLin16, 16, true);
  EXPECT_EQ(hosted->GetVolume(), kSoundVolumeHostKept);
}

TEST_F(DMAChannelTest, InputFillsNodesAndReportsNothingWhenTheyRunOut) {
  TSoundDriverInfo info = Hardware(22050);
  TDMAChannel channel(9, &info);
  channel.SetFlags(TSoundChannel::kInput);
  channel.SetReplyProc(CaptureReply);
  Bytes recorded(100 * 2, 0);
  Schedule(channel, 1, recorded.data(), 100, 22050);
  channel.Start(nullptr);
  Bytes buffer = BigSamples(Ramp(1, 64));
  long count = 64;
  ASSERT_EQ(channel.Consume(buffer.data(), &count), 0);
  EXPECT_EQ(count, 64);
  count = 64;
  // The node needs 36 more of these 64 samples. They are stored and the node is answered, yet the
  // count comes back as 0 because the nodes ran out within the buffer.
  ASSERT_EQ(channel.Consume(buffer.data(), &count), 0);
  EXPECT_EQ(count, 0) << "the node filled up before the buffer was used";
  std::vector<int16_t> got = FromBig(recorded);
  EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + 64), Ramp(1, 64));
  EXPECT_EQ(std::vector<int16_t>(got.begin() + 64, got.end()), Ramp(1, 36));
  ASSERT_EQ(gReplies.size(), 1u);
  EXPECT_EQ(gReplies[0].event.played, 100);
  count = 4;
  EXPECT_EQ(channel.Consume(buffer.data(), &count), kSoundErrNoData);
}

TEST_F(DMAChannelTest, FinishedNodesAreReused) {
  auto channel = Output();
  Bytes data = BigSamples(Ramp(1, 4));
  // References repeat from round to round, so a reused node must not carry over a position or
  // state from its last use. Five rounds of four nodes give the 20 replies.
  for (int round = 0; round < 5; ++round) {
    for (unsigned long reference = 1; reference <= 4; ++reference)
      Schedule(*channel, reference, data.data(), 4, 22050);
    // Each round ends with an empty queue, which clears the started flag, so the start belongs
    // inside the loop.
    channel->Start(nullptr);
    Drain(*channel, 4);
    EXPECT_EQ(channel->Head(), nullptr);
  }
  EXPECT_EQ(gReplies.size(), 20u);
}

}  // namespace
