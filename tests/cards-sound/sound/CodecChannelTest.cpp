// Codec channels on the sound server: coded sounds decoded by the channel's own task and played
// through its DMA channel, and a device that never gives its buffers back.
#include "cards-sound/sound/CodecChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cards-sound/sound/IMAADPCM.h"
#include "cards-sound/sound/SoundErrors.h"
#include "cards-sound/sound/SoundServer.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "tests/cards-sound/sound/PlayingSoundDriver.h"
#include "tests/cards-sound/sound/SoundPeers.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace codec_channel_test {
namespace {

// Rates are 16.16 fixed point throughout, whole hertz in the upper half: 22050 is 0x5622, so this
// is 0x56220000.
constexpr unsigned long kRate22050 = 22050UL << 16;

// Opening requests pass channel 0 and get the new channel's id back through replyValue; starts and
// stops leave replyValue null and look at the returned error alone.
long Request(unsigned long selector, unsigned long channel, long value, long* replyValue = nullptr) {
  return SoundServerRequest(selector, channel, value, replyValue);
}

// One asynchronous schedule request with its message and its reply buffer. The server fills in the
// reply after Send has returned, so a node must stay in place from Send until Wait comes back.
struct CodedNode {
  TUAsyncMessage message;
  TUSoundNodeRequest request;
  TUSoundNodeReply reply;

  // The result tells whether the request was sent. How the sound itself ended is known later, from
  // Wait.
  long Send(unsigned long channel, const SoundBlock& block) {
    EXPECT_EQ(message.Init(true), 0);
    request.channel = channel;
    request.selector = kSoundSchedule;
    // The reply carries this number back, and the tests look for 5 in it to know that the answer
    // belongs to their node.
    request.reference = 5;
    request.block = block;
    request.volume = kSoundVolumeNone;
    TUPort port(gSndPort);
    long sent = port.SendRPCGoo(message.GetMsgId(), message.GetReplyMemId(), nullptr, &request,
                                sizeof request, 0, 1, 0, &reply, sizeof reply);
    // The port object is a short-lived wrapper around the server's shared id, so it gives the id
    // up before it goes out of scope.
    port.DetachId();
    return sent;
  }
  // Blocks until the node is answered, so a node that is never ended would hang its test. The
  // other reply fields, such as played and reference, are meaningful once this has returned.
  long Wait() {
    message.BlockTillDone();
    return reply.result;
  }
};

// An output channel and a decompressor in front of it; answers the decompressor's id.
unsigned long OpenPair() {
  // The hook is in place before InitializeSound runs, so the server starts with the playing
  // driver, which the tests then reach through its Instance.
  gHostRegisterSoundDriver = TPlayingSoundDriver::Register;
  EXPECT_EQ(InitializeSound(), 0);
  long output = 0;
  long codec = 0;
  EXPECT_EQ(Request(kSoundOpenOutput, 0, 0, &output), 0);
  // The value of this request is the id of the output channel the decompressor feeds. The tests
  // send their nodes, starts and stops to the decompressor's id and do not address the output
  // themselves.
  EXPECT_EQ(Request(kSoundOpenDecompressor, 0, output, &codec), 0);
  return static_cast<unsigned long>(codec);
}

// A sine of amplitude 8000, well inside 16 bits, that moves 0.05 radians a sample: about 126
// samples a period, or 175 Hz at 22050 Hz.
std::vector<int16_t> Tone(size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
  return samples;
}

// What the codec itself makes of the coded bytes, produced all at once.
std::vector<unsigned char> DecodedDirectly(const char* name, std::vector<unsigned char>& coded) {
  // This codec is separate from the one handed to the channel, so decoding the expected bytes
  // leaves no state behind in the codec under test.
  TSoundCodec* codec = TSoundCodec::New(name);
  EXPECT_NE(codec, nullptr);
  // The last two values are the channel's buffer size and buffer count. They are 0 because no
  // channel takes part in this decoding.
  SoundBlock block{coded.data(),
                   static_cast<long>(coded.size()),
                   16,
                   6,
                   kRate22050,
                   kSoundVolumeNone,
                   0,
                   static_cast<long>(coded.size()),
                   0,
                   0,
                   codec,
                   0,
                   0};
  CodecBlock codecBlock;
  ConvertCodecBlock(&block, &codecBlock);
  // With no channel in front of the codec, the helper does the init and the reset itself before it
  // asks for the first bytes.
  SafeCodecInit(codec, &codecBlock);
  SafeCodecReset(codec, &codecBlock);
  std::vector<unsigned char> out;
  for (;;) {
    std::vector<unsigned char> room(4096);
    // The size goes in as the room available and comes back as the bytes produced, so it is set
    // again on each pass.
    unsigned long size = room.size();
    unsigned long consumed = 0;
    // An error ends the loop just as the end of the data does, and shows as a short result.
    // Callers therefore check the size before they compare anything with it.
    if (SafeCodecProduce(codec, room.data(), &size, &consumed, &codecBlock) != 0 || size == 0) break;
    out.insert(out.end(), room.begin(), room.begin() + static_cast<long>(size));
  }
  SafeCodecDelete(codec);
  return out;
}

// Each codec gets a booted kernel of its own. The expected bytes come from a direct decode of the
// same coded data, so the test pins down the channel's buffering and order, not the quality of the
// codec.
TEST(CodecChannel, CodedSoundsAreDecodedByTheChannelsTaskAsTheCodecDecodesThem) {
  for (const char* name : {"TIMACodec", "TGSMCodec"}) {
    EXPECT_TRUE(WorldPassed(RunBootedTest([name] {
      unsigned long codecChannel = OpenPair();
      std::vector<unsigned char> coded;
      if (std::string(name) == "TIMACodec") {
        // 300 blocks of 64 samples are 19200 samples, coded in 34 bytes each: 10200 bytes. The 120
        // GSM frames of 160 samples in the other branch also come to 19200 samples.
        constexpr unsigned long kBlocks = 300;
        std::vector<int16_t> signal = Tone(64 * kBlocks);
        coded.resize(34 * kBlocks);
        CompressIMAStream(BigSamples(signal).data(), coded.data(), signal.size());
      } else {
        // GSM frames of varied parameters, each with the frame's signature nibble.
        for (int frame = 0; frame < 120; ++frame)
          for (int i = 0; i < 33; ++i)
            coded.push_back(
                static_cast<unsigned char>(i == 0 ? 0xD0 | (frame & 0xF) : (frame * 31 + i * 17) & 0xFF));
      }
      std::vector<unsigned char> expected = DecodedDirectly(name, coded);
      // Either codec should give 38400 bytes, 19200 samples of 2 bytes. Without this check a
      // direct decode that failed early could match a playback that failed in the same way.
      ASSERT_GT(expected.size(), 8000UL);

      TSoundCodec* codec = TSoundCodec::New(name);
      ASSERT_NE(codec, nullptr);
      // Three buffers of 4096 bytes hold 12288 of the 38400 decoded bytes, so the channel has to
      // get buffers back from the device and fill them again.
      SoundBlock block{coded.data(),
                       static_cast<long>(coded.size()),
                       16,
                       6,
                       kRate22050,
                       kSoundVolumeNone,
                       0,
                       static_cast<long>(coded.size()),
                       0,
                       0,
                       codec,
                       4096,
                       3};
      CodecBlock codecBlock;
      ConvertCodecBlock(&block, &codecBlock);
      ASSERT_EQ(SafeCodecInit(codec, &codecBlock), 0);
      CodedNode node;
      ASSERT_EQ(node.Send(codecChannel, block), 0);
      EXPECT_EQ(Request(kSoundStart, codecChannel, 0), 0);
      EXPECT_EQ(node.Wait(), 0);
      EXPECT_EQ(node.reply.reference, 5UL);
      // 3686400 ticks are one second, longer than the 0.87 seconds the whole sound lasts. Buffers
      // still with the device when the node was answered have time to play before the bytes are
      // compared.
      Sleep(3686400);
      const std::vector<unsigned char>& played = TPlayingSoundDriver::Instance()->played;
      EXPECT_EQ(played.size(), expected.size());
      EXPECT_EQ(FromBig(Bytes(played.begin(), played.end())),
                FromBig(Bytes(expected.begin(), expected.end())));
      // The codec stays the test's own object. It is deleted after the node has ended and the wait
      // is over, when the channel has no more use for it.
      SafeCodecDelete(codec);
    }))) << name;
  }
}

TEST(CodecChannel, ADeviceThatKeepsItsBuffersAbortsTheDecompressor) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    unsigned long codecChannel = OpenPair();
    // The driver instance exists once OpenPair has run, and the switch is thrown before the start
    // so that not even the first buffer comes back.
    TPlayingSoundDriver::Instance()->returnsBuffers = false;
    // 400 blocks decode to 51200 bytes while the two buffers hold 2048, so the channel must run
    // out of buffers with most of the sound still to play.
    std::vector<int16_t> signal = Tone(64 * 400);
    std::vector<unsigned char> coded(34 * 400);
    CompressIMAStream(BigSamples(signal).data(), coded.data(), signal.size());
    TSoundCodec* codec = TSoundCodec::New("TIMACodec");
    ASSERT_NE(codec, nullptr);
    SoundBlock block{coded.data(),
                     static_cast<long>(coded.size()),
                     16,
                     6,
                     kRate22050,
                     kSoundVolumeNone,
                     0,
                     static_cast<long>(coded.size()),
                     0,
                     0,
                     codec,
                     1024,
                     2};
    CodecBlock codecBlock;
    ConvertCodecBlock(&block, &codecBlock);
    ASSERT_EQ(SafeCodecInit(codec, &codecBlock), 0);
    CodedNode node;
    ASSERT_EQ(node.Send(codecChannel, block), 0);
    // The clock is read before the start request, so the measured time covers the whole wait for a
    // buffer.
    long long before = ClockNow();
    EXPECT_EQ(Request(kSoundStart, codecChannel, 0), 0);
    EXPECT_EQ(node.Wait(), kSoundErrGeneral);
    // About 2 seconds and one buffer's duration.
    EXPECT_GE(ClockNow() - before, TCodecChannel::kBufferTimeout);
    SafeCodecDelete(codec);
  })));
}

// An input channel and a compressor draining it; answers the compressor's id.
unsigned long OpenRecordingPair() {
  gHostRegisterSoundDriver = TPlayingSoundDriver::Register;
  EXPECT_EQ(InitializeSound(), 0);
  long input = 0;
  long codec = 0;
  EXPECT_EQ(Request(kSoundOpenInput, 0, 0, &input), 0);
  // As with the decompressor, the value names the channel at the other end, this time the input
  // that the samples come from.
  EXPECT_EQ(Request(kSoundOpenCompressor, 0, input, &codec), 0);
  return static_cast<unsigned long>(codec);
}

// What the codec itself makes of the samples, coded all at once into room bytes.
std::vector<unsigned char> EncodedDirectly(const char* name, const std::vector<int16_t>& signal,
                                           size_t room) {
  TSoundCodec* codec = TSoundCodec::New(name);
  EXPECT_NE(codec, nullptr);
  std::vector<unsigned char> coded(room);
  // The block describes the room for the coded bytes, not the samples. The codec writes through
  // this data pointer, which is how coded gets filled.
  SoundBlock block{coded.data(),
                   static_cast<long>(room),
                   16,
                   6,
                   kRate22050,
                   kSoundVolumeNone,
                   0,
                   static_cast<long>(room),
                   0,
                   0,
                   codec,
                   0,
                   0};
  CodecBlock codecBlock;
  ConvertCodecBlock(&block, &codecBlock);
  SafeCodecInit(codec, &codecBlock);
  SafeCodecReset(codec, &codecBlock);
  Bytes samples = BigSamples(signal);
  unsigned long size = samples.size();
  unsigned long produced = 0;
  EXPECT_EQ(SafeCodecConsume(codec, samples.data(), &size, &produced, &codecBlock), 0);
  // The samples must fill the room exactly: 6400 samples give 3400 bytes of IMA or 1320 of GSM. A
  // remainder would make the later comparison of whole vectors meaningless.
  EXPECT_EQ(produced, room);
  SafeCodecDelete(codec);
  return coded;
}

TEST(CodecChannel, RecordingThroughACompressorCodesTheSignalAsTheCodecCodesIt) {
  // 6400 samples either way: 100 IMA blocks of 34 bytes, or 40 GSM frames of 33. The buffers hold
  // whole blocks and frames (3840 bytes: 30 IMA blocks, 12 GSM frames).
  struct Case {
    const char* name;
    size_t room;
  };
  for (Case c : {Case{"TIMACodec", 3400}, Case{"TGSMCodec", 1320}}) {
    EXPECT_TRUE(WorldPassed(RunBootedTest([c] {
      unsigned long compressor = OpenRecordingPair();
      // The signal runs on past the 6400 samples that are coded. A buffer of 3840 bytes takes 1920
      // samples, so the fourth one reaches sample 7680 and must still find signal there.
      std::vector<int16_t> signal = Tone(6400 + 4000);
      TPlayingSoundDriver::Instance()->signal = signal;
      std::vector<unsigned char> expected =
          EncodedDirectly(c.name, std::vector<int16_t>(signal.begin(), signal.begin() + 6400), c.room);

      TSoundCodec* codec = TSoundCodec::New(c.name);
      ASSERT_NE(codec, nullptr);
      // The filler makes bytes that the channel failed to write stand out against the expected
      // ones.
      std::vector<unsigned char> coded(c.room, 0xEE);
      SoundBlock block{coded.data(),
                       static_cast<long>(coded.size()),
                       16,
                       6,
                       kRate22050,
                       kSoundVolumeNone,
                       0,
                       static_cast<long>(coded.size()),
                       0,
                       0,
                       codec,
                       3840,
                       3};
      CodecBlock codecBlock;
      ConvertCodecBlock(&block, &codecBlock);
      ASSERT_EQ(SafeCodecInit(codec, &codecBlock), 0);
      CodedNode node;
      ASSERT_EQ(node.Send(compressor, block), 0);
      EXPECT_EQ(Request(kSoundStart, compressor, 0), 0);
      EXPECT_EQ(node.Wait(), 0);
      EXPECT_EQ(node.reply.reference, 5UL);
      // For a compressor, played counts coded bytes and not samples, so a full node reports the
      // size of its room.
      EXPECT_EQ(node.reply.played, static_cast<long>(c.room));
      EXPECT_EQ(coded, expected);
      // The channel gets a second to settle after the answer, before the codec it was working with
      // is deleted.
      Sleep(3686400);
      SafeCodecDelete(codec);
    }))) << c.name;
  }
}

TEST(CodecChannel, StoppingARecordingEndsItsNodeWithTheStopsResult) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    unsigned long compressor = OpenRecordingPair();
    TPlayingSoundDriver::Instance()->signal = Tone(2000);
    TSoundCodec* codec = TSoundCodec::New("TIMACodec");
    ASSERT_NE(codec, nullptr);
    // Far more room than a second of sound: the recording runs until it is stopped.
    std::vector<unsigned char> coded(34 * 2000);
    SoundBlock block{coded.data(),
                     static_cast<long>(coded.size()),
                     16,
                     6,
                     kRate22050,
                     kSoundVolumeNone,
                     0,
                     static_cast<long>(coded.size()),
                     0,
                     0,
                     codec,
                     3840,
                     2};
    CodecBlock codecBlock;
    ConvertCodecBlock(&block, &codecBlock);
    ASSERT_EQ(SafeCodecInit(codec, &codecBlock), 0);
    CodedNode node;
    ASSERT_EQ(node.Send(compressor, block), 0);
    EXPECT_EQ(Request(kSoundStart, compressor, 0), 0);
    Sleep(3686400 / 2);
    // The stop has to go out before the wait, which would otherwise last until the room was full.
    EXPECT_EQ(Request(kSoundStop, compressor, 0), 0);
    EXPECT_EQ(node.Wait(), kSoundErrChannelClosed);
    // Half a second of 22050 Hz samples is about 172 blocks; some of them were coded.
    EXPECT_GT(node.reply.played, 0);
    EXPECT_LT(node.reply.played, static_cast<long>(coded.size()));
    // A stop leaves whole IMA blocks of 34 bytes. Each full buffer of 1920 samples adds 30 of
    // them, 1020 bytes.
    EXPECT_EQ(node.reply.played % 34, 0);
    SafeCodecDelete(codec);
  })));
}

// The channel is built directly, without a server. Cancel answers 0 for a request it has never
// seen, where a DMA channel answers kSoundErrNoData for an unknown reference.
TEST(CodecChannel, CancellingDoesNothing) {
  TCodecChannel channel(1, TSoundChannel::kDecompressor, 2, nullptr);
  TUSoundNodeRequest request;
  EXPECT_EQ(channel.Cancel(&request), 0);
  EXPECT_EQ(channel.TargetId(), 2UL);
  EXPECT_TRUE(channel.Flags() & TSoundChannel::kDecompressor);
}

}  // namespace
}  // namespace codec_channel_test
