// The sound codecs: the block records, the safe wrappers, and the four codecs, with mu-law, IMA and
// GSM checked against ffmpeg's own coders and the tone synthesiser against a Goertzel estimate and
// sox. Creation by name runs in a booted kernel, where the protocol registry lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "base/Exceptions.h"
#include "cards-sound/sound/DTMFCodec.h"
#include "cards-sound/sound/GSMCodec.h"
#include "cards-sound/sound/IMACodec.h"
#include "cards-sound/sound/MuLawCodec.h"
#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"
#include "kernel/Boot.h"
#include "tests/cards-sound/sound/SoundPeers.h"
#include "tests/support/AiffChunks.h"
#include "tests/support/TaskBodies.h"

namespace {

// A codec made straight from its class record, released at the end of the scope.
template <class Codec>
struct Made {
  // Making the codec from its class record needs no registry, so these tests can run without a
  // booted kernel.
  Made() : codec(NewProtocolFrom<TSoundCodec>(Codec::kClassInfo)) {}
  ~Made() { SafeCodecDelete(codec); }
  // The destructor deletes the codec, so a copy would delete it a second time.
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  // The cast is valid because the object was made from the class record of this same Codec; it
  // gives the tests the members that TSoundCodec does not have.
  Codec* operator->() const { return static_cast<Codec*>(codec); }
  TSoundCodec* codec;
};

// The rate is 16.16 fixed point, hence the shift by 16. The block only points at the data, so the
// caller's buffer has to outlive every call that uses the codec bound to it.
CodecBlock BlockOver(void* data, long count, long bits, long rate = 22050L << 16) {
  return CodecBlock{0, data, count, bits, kSoundEncodingLin16, rate, 0x1234};
}

TEST(SoundBlocks, ConvertCodecBlockBothWays) {
  int data = 0;
  SoundBlock sound{&data, 100, 16, kSoundEncodingMuLaw, 0x80000000UL, 0, 3, 50, 2, 77, nullptr, 0, 0};
  // The result starts at -5 and the other fields at zero, so each check below proves that the
  // conversion wrote its field.
  CodecBlock codec{-5, nullptr, 0, 0, 0, 0, 0};
  ConvertCodecBlock(&sound, &codec);
  EXPECT_EQ(codec.result, 0);
  EXPECT_EQ(codec.data, &data);
  EXPECT_EQ(codec.count, 100);
  EXPECT_EQ(codec.bitsPerSample, 16);
  EXPECT_EQ(codec.encoding, kSoundEncodingMuLaw);
  EXPECT_EQ(codec.rate, static_cast<long>(INT32_MIN)) << "sign-extended from 32 bits";
  EXPECT_EQ(codec.refCon, 77u);

  codec.count = 40;
  codec.encoding = kSoundEncodingLin16;
  codec.rate = 0x56220000;
  ConvertCodecBlock(&codec, &sound);
  EXPECT_EQ(sound.count, 40);
  EXPECT_EQ(sound.encoding, kSoundEncodingLin16);
  EXPECT_EQ(sound.rate, 0x56220000UL);
  EXPECT_EQ(sound.start, 3) << "fields outside the codec block stay";

  // The count is changed together with the result: if the conversion ignored the negative result,
  // sound.count would become 1 instead of staying 40.
  codec.result = -1;
  codec.count = 1;
  ConvertCodecBlock(&codec, &sound);
  EXPECT_EQ(sound.count, 40) << "a negative result copies nothing back";
}

// A codec whose every operation throws, to show that the wrappers contain it.
class TThrowingCodec : public TSoundCodec {
 public:
  static const TClassInfo kClassInfo;
  // The operations throw in different ways, with a name and data, with a name alone and with a
  // message, so a wrapper that handles one form only would let another through.
  long Init(CodecBlock*) override { Throw("evt.ex.fr", reinterpret_cast<void*>(-1), nullptr); }
  long Reset(CodecBlock*) override { Throw("evt.ex.fr", nullptr, nullptr); }
  long Produce(void*, unsigned long*, unsigned long*, CodecBlock*) override { ThrowMsg("produce"); }
  long Consume(const void*, unsigned long*, unsigned long*, const CodecBlock*) override {
    ThrowMsg("consume");
  }
  long Start() override { ThrowMsg("start"); }
  long Stop(int) override { ThrowMsg("stop"); }
  bool BufferCompleted() override { return true; }
  void Delete() { ThrowMsg("delete"); }
};
// With constinit the record is built at compile time, so it is ready whatever the order in which
// static objects are initialised.
constinit const TClassInfo TThrowingCodec::kClassInfo =
    MakeClassInfo<TThrowingCodec>("TThrowingCodec", "TSoundCodec");

TEST(SoundCodecWrappers, AnythingThrownBecomesMinus30000) {
  TSoundCodec* codec = NewProtocolFrom<TSoundCodec>(TThrowingCodec::kClassInfo);
  ASSERT_NE(codec, nullptr);
  CodecBlock block{};
  unsigned long size = 10;
  unsigned long count = 0;
  EXPECT_EQ(SafeCodecInit(codec, &block), kSoundErrGeneral);
  EXPECT_EQ(SafeCodecReset(codec, &block), kSoundErrGeneral);
  EXPECT_EQ(SafeCodecProduce(codec, nullptr, &size, &count, &block), kSoundErrGeneral);
  EXPECT_EQ(SafeCodecConsume(codec, nullptr, &size, &count, &block), kSoundErrGeneral);
  EXPECT_EQ(SafeCodecStart(codec), kSoundErrGeneral);
  EXPECT_EQ(SafeCodecStop(codec, 0), kSoundErrGeneral);
  SafeCodecDelete(codec);  // its Delete throws: swallowed
  SafeCodecDelete(nullptr);

  // A codec that has no data bound reports kSoundErrNoData itself. Getting that code back, and not
  // the general error, shows that the wrappers replace a result only when something was thrown.
  Made<TMuLawCodec> mulaw;
  EXPECT_EQ(SafeCodecProduce(mulaw.codec, nullptr, &size, &count, &block), kSoundErrNoData)
      << "an operation's own result passes through";
  EXPECT_EQ(SafeCodecStart(mulaw.codec), 0);
  EXPECT_EQ(SafeCodecStop(mulaw.codec, 1), 0);
}

TEST(MuLawCodec, DecodesWithoutDitherAndNeverWritesPastTheRoom) {
  Made<TMuLawCodec> codec;
  std::vector<uint8_t> codes(256);
  for (int k = 0; k < 256; ++k)
    codes[k] = static_cast<uint8_t>(k);
  // The output is 16-bit for both values of bits, so a codec that measured its room by an 8-bit
  // block would write ten samples, 20 bytes, into 10 bytes of room.
  for (long bits : {16L, 8L}) {
    CodecBlock block = BlockOver(codes.data(), 256, bits, 8000L << 16);
    block.encoding = kSoundEncodingMuLaw;
    ASSERT_EQ(SafeCodecReset(codec.codec, &block), 0);
    // The buffer is larger than the room offered and filled with 0xAA, so a write past the tenth
    // byte lands in memory the test owns and is noticed at out[10].
    Bytes out(2 * 256 + 8, 0xAA);
    std::vector<int16_t> decoded;
    while (!codec->BufferCompleted()) {
      unsigned long size = 10;  // five samples of room, whatever the block's bits say
      // The starting value of 99 is deliberately wrong: the codec has to set the count itself, not
      // add to it or leave it.
      unsigned long consumed = 99;
      ASSERT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &consumed, &block), 0);
      ASSERT_EQ(size, 2 * consumed);
      ASSERT_LE(size, 10u);
      EXPECT_EQ(out[10], 0xAA) << "bits " << bits << ": nothing past the room";
      for (int16_t s : FromBig(Bytes(out.begin(), out.begin() + static_cast<long>(size))))
        decoded.push_back(s);
      // Produce writes the format of its output into the block. From the second call on the block
      // therefore says Lin16, and the codec must go on decoding mu-law all the same.
      EXPECT_EQ(block.bitsPerSample, 16);
      EXPECT_EQ(block.encoding, kSoundEncodingLin16);
      EXPECT_EQ(block.rate, 8000L << 16);
    }
    ASSERT_EQ(decoded.size(), 256u);
    // Exact equality is possible because this codec adds no dither, unlike
    // SampleConvertMuLawToLin16, whose low two bits vary.
    for (int k = 0; k < 256; ++k)
      EXPECT_EQ(decoded[k], Lin16FromMuLaw(static_cast<uint8_t>(k))) << k;
  }
}

TEST(MuLawCodec, EncodesAndRefusesWithoutData) {
  Made<TMuLawCodec> codec;
  unsigned long size = 8;
  unsigned long count = 5;
  CodecBlock empty = BlockOver(nullptr, 0, 16);
  // Binding an empty block is accepted; the refusal comes with the first Produce or Consume, which
  // also sets the size and count to zero.
  EXPECT_EQ(SafeCodecReset(codec.codec, &empty), 0);
  EXPECT_EQ(SafeCodecProduce(codec.codec, nullptr, &size, &count, &empty), kSoundErrNoData);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(count, 0u);
  // The refused Produce left size at 0, so it must be set again or Consume would be offered no
  // samples at all.
  size = 8;
  EXPECT_EQ(SafeCodecConsume(codec.codec, nullptr, &size, &count, &empty), kSoundErrNoData);

  std::vector<uint8_t> coded(3, 0);
  CodecBlock block = BlockOver(coded.data(), 3, 8);
  SafeCodecReset(codec.codec, &block);
  // Four samples are offered to a data area of three bytes. Each sample takes one byte, so Consume
  // stops after three, reports 6 bytes used and 3 made, and leaves the sample 1000 out.
  Bytes samples = BigSamples({0, 32767, -32768, 1000});
  size = samples.size();
  ASSERT_EQ(SafeCodecConsume(codec.codec, samples.data(), &size, &count, &block), 0);
  EXPECT_EQ(size, 6u) << "three samples fit the data";
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(coded, (std::vector<uint8_t>{0xFF, 0x80, 0x00}));
  EXPECT_TRUE(codec->BufferCompleted());
}

// The signal is a voice-like test sound: twelve harmonics of a wavering pitch, strongest around
// 700 Hz, switched on and off by the positive halves of a slow sine, with noise throughout. It
// exercises loud, quiet and changing passages, and a fixed seed makes it the same in each run.
std::vector<int16_t> SpeechLike(long count, double rate, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 600);
  std::vector<int16_t> samples;
  for (long k = 0; k < count; ++k) {
    double t = static_cast<double>(k) / rate;
    double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 3.1 * t));
    double pitch = 120 + 30 * std::sin(2 * std::numbers::pi * 0.7 * t);
    double voice = 0;
    for (int h = 1; h <= 12; ++h)
      voice += std::sin(2 * std::numbers::pi * pitch * h * t + h) * 9000 /
               (h * (1 + std::abs(h * pitch - 700) / 400));
    double value = syllable * voice + noise(random);
    // Harmonics and noise can add up beyond 16 bits, and without the clamp the cast would wrap a
    // peak round to the opposite sign.
    samples.push_back(static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L)));
  }
  return samples;
}

// Decodes all of a codec's bound data in Produce calls of the given room; the samples.
std::vector<int16_t> ProduceAll(TSoundCodec* codec, CodecBlock* block, unsigned long room) {
  std::vector<int16_t> samples;
  Bytes out(room);
  while (!codec->BufferCompleted()) {
    // Size is the room on the way in and the bytes made on the way out, so it is set again for
    // each call.
    unsigned long size = room;
    unsigned long consumed = 0;
    // A size of zero also ends the loop. Data that ends in a partial block never completes the
    // buffer, and the loop would not stop otherwise.
    if (SafeCodecProduce(codec, out.data(), &size, &consumed, block) != 0 || size == 0) break;
    for (int16_t s : FromBig(Bytes(out.begin(), out.begin() + static_cast<long>(size))))
      samples.push_back(s);
  }
  return samples;
}

TEST(IMACodec, AgreesWithFFmpegsQuickTimeIMAInBothDirections) {
  ASSERT_TRUE(HasProgram("ffmpeg")) << "scripts/install-deps installs the Debian package ffmpeg";
  PeerDirectory directory;
  // The length is a whole number of blocks, 300 of 64 samples, so neither coder has to pad the
  // end. Each block takes 34 bytes, as the size check below relies on.
  std::vector<int16_t> signal = SpeechLike(64 * 300, 22050, 7);
  directory.Write("in.raw", BigSamples(signal));
  ASSERT_EQ(directory.FFmpeg("-f s16be -ar 22050 -ac 1 -i in.raw -c:a adpcm_ima_qt theirs.aiff"), 0);
  ASSERT_EQ(directory.FFmpeg("-i theirs.aiff -f s16be -c:a pcm_s16be theirs.raw"), 0);
  Bytes theirBlocks = SoundData(directory.Read("theirs.aiff"));
  ASSERT_EQ(theirBlocks.size(), 34u * 300);

  // Their blocks decoded by the codec, in Produce calls of a few blocks each.
  Made<TIMACodec> codec;
  CodecBlock block = BlockOver(theirBlocks.data(), static_cast<long>(theirBlocks.size()), 16);
  SafeCodecReset(codec.codec, &block);
  // A decoded block is 128 bytes, so 996 bytes of room hold seven blocks and 100 bytes that cannot
  // be used. The codec must stop at the seventh and go on from the eighth in the next call.
  std::vector<int16_t> decoded = ProduceAll(codec.codec, &block, 128 * 7 + 100);
  EXPECT_EQ(decoded, FromBig(directory.Read("theirs.raw")));

  // The signal encoded by the codec, in Consume calls of a few blocks each.
  Bytes ours(theirBlocks.size(), 0);
  CodecBlock recording = BlockOver(ours.data(), static_cast<long>(ours.size()), 16);
  SafeCodecReset(codec.codec, &recording);
  Bytes input = BigSamples(signal);
  for (size_t at = 0; at < input.size();) {
    // Up to 700 bytes are offered, which is five blocks and a part. Consume takes the 640 bytes of
    // the whole blocks and makes 170; advancing by the returned size offers the part again at the
    // start of the next call.
    unsigned long size = std::min<size_t>(128 * 5 + 60, input.size() - at);
    unsigned long produced = 0;
    ASSERT_EQ(SafeCodecConsume(codec.codec, input.data() + at, &size, &produced, &recording), 0);
    ASSERT_EQ(produced, size / 128 * 34);
    // Without this check a Consume that took nothing would leave the loop running for ever.
    ASSERT_GT(size, 0u);
    at += size;
  }
  EXPECT_EQ(ours, theirBlocks);
}

TEST(IMACodec, StateRunsAcrossCallsAndResetRestartsIt) {
  std::vector<int16_t> signal = SpeechLike(64 * 6, 22050, 3);
  Bytes blocks(34 * 6);
  // The two stream functions count differently: CompressIMAStream takes samples, here 384, and
  // ExpandIMAStream takes blocks, here 6. Their result is the reference for the codec's
  // block-by-block output.
  CompressIMAStream(BigSamples(signal).data(), blocks.data(), signal.size());
  Bytes whole(128 * 6);
  ExpandIMAStream(blocks.data(), whole.data(), 6);

  Made<TIMACodec> codec;
  CodecBlock block = BlockOver(blocks.data(), static_cast<long>(blocks.size()), 16);
  SafeCodecReset(codec.codec, &block);
  // One byte short of a decoded block. The call has to succeed with nothing made and nothing used,
  // so that the full decoding below still begins at the first block.
  unsigned long size = 127;
  unsigned long consumed = 9;
  ASSERT_EQ(SafeCodecProduce(codec.codec, whole.data(), &size, &consumed, &block), 0);
  EXPECT_EQ(size, 0u) << "room for fewer than 64 samples produces nothing";
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(ProduceAll(codec.codec, &block, 128), FromBig(whole)) << "one block a call is continuous";

  SafeCodecReset(codec.codec, &block);
  SafeCodecReset(codec.codec, &block);
  Bytes eight(64 * 6);
  size = eight.size();
  // Eight bits ask for Std8 output, so a block becomes 64 bytes instead of 128 and all six fit in
  // the buffer.
  block.bitsPerSample = 8;
  SafeCodecReset(codec.codec, &block);
  ASSERT_EQ(SafeCodecProduce(codec.codec, eight.data(), &size, &consumed, &block), 0);
  EXPECT_EQ(size, 64u * 6);
  EXPECT_EQ(consumed, 34u * 6);
  EXPECT_EQ(block.encoding, kSoundEncodingStd8);
  // Byte 70 of the 8-bit output is sample 70, whose high byte lies at 140 in the 16-bit output. It
  // belongs to the second block, so the check also covers the step from one block to the next.
  EXPECT_EQ(eight[70], static_cast<uint8_t>((whole[140] ^ 0x80))) << "Std8 is the high byte, offset";
  EXPECT_TRUE(codec->BufferCompleted());
}

TEST(GSMCodec, FramesAgreeBitForBitWithFFmpegsOwnDecoder) {
  ASSERT_TRUE(HasProgram("ffmpeg")) << "scripts/install-deps installs the Debian package ffmpeg";
  PeerDirectory directory;
  // A GSM frame holds 160 samples and takes 33 bytes, so three seconds at 8000 Hz are 150 frames
  // and 4950 bytes.
  constexpr long kFrames = 8000 * 3 / 160;  // three seconds
  std::vector<int16_t> signal = SpeechLike(kFrames * 160, 8000, 11);
  Made<TGSMCodec> codec;
  CodecBlock init{};
  // Unlike the mu-law and IMA tests, this one must call Init first: it allocates the GSM state, as
  // the marker shows, and without that state the codec refuses to work.
  ASSERT_EQ(SafeCodecInit(codec.codec, &init), 0);
  EXPECT_EQ(codec->Marker(), TGSMCodec::kStateAllocated);

  // The codec's frames, decoded by ffmpeg's own decoder and by the codec.
  Bytes frames(kFrames * 33);
  CodecBlock recording = BlockOver(frames.data(), static_cast<long>(frames.size()), 16, 8000L << 16);
  SafeCodecReset(codec.codec, &recording);
  Bytes input = BigSamples(signal);
  unsigned long size = input.size();
  unsigned long produced = 0;
  ASSERT_EQ(SafeCodecConsume(codec.codec, input.data(), &size, &produced, &recording), 0);
  ASSERT_EQ(produced, frames.size());
  directory.Write("ours.gsm", frames);
  // Naming the codec before -i selects the decoder, here ffmpeg's built-in gsm rather than libgsm,
  // which keeps the comparison independent of that library.
  ASSERT_EQ(directory.FFmpeg("-f gsm -ar 8000 -c:a gsm -i ours.gsm -f s16be -c:a pcm_s16be ours.raw"), 0);
  std::vector<int16_t> theirDecoding = FromBig(directory.Read("ours.raw"));
  // GSM predicts each frame from the ones before it. ffmpeg starts decoding with no history, so
  // the codec has to as well, or the first frames would differ.
  ASSERT_EQ(SafeCodecInit(codec.codec, &init), 0);  // a fresh decoder state
  CodecBlock playing = BlockOver(frames.data(), static_cast<long>(frames.size()), 16, 8000L << 16);
  SafeCodecReset(codec.codec, &playing);
  // A decoded frame is 320 bytes, so this room holds four frames and 100 bytes that stay unused.
  std::vector<int16_t> ourDecoding = ProduceAll(codec.codec, &playing, 320 * 4 + 100);
  EXPECT_EQ(ourDecoding.size(), signal.size());
  EXPECT_TRUE(ourDecoding == theirDecoding);
  EXPECT_EQ(playing.encoding, kSoundEncodingLin16);

  // ffmpeg's frames decoded by the codec and by ffmpeg's own decoder.
  directory.Write("in.raw", input);
  // ffmpeg has only a decoder of its own for GSM, so the encoding goes through libgsm.
  ASSERT_EQ(directory.FFmpeg("-f s16be -ar 8000 -ac 1 -i in.raw -c:a libgsm -f gsm theirs.gsm"), 0);
  ASSERT_EQ(directory.FFmpeg("-f gsm -ar 8000 -c:a gsm -i theirs.gsm -f s16be -c:a pcm_s16be theirs.raw"), 0);
  Bytes theirFrames = directory.Read("theirs.gsm");
  ASSERT_EQ(theirFrames.size(), frames.size());
  ASSERT_EQ(SafeCodecInit(codec.codec, &init), 0);
  CodecBlock theirs = BlockOver(theirFrames.data(), static_cast<long>(theirFrames.size()), 16, 8000L << 16);
  SafeCodecReset(codec.codec, &theirs);
  EXPECT_TRUE(ProduceAll(codec.codec, &theirs, 640) == FromBig(directory.Read("theirs.raw")));
}

TEST(GSMCodec, RoomAndRemainingBytesDecideTheFrames) {
  Made<TGSMCodec> codec;
  CodecBlock init{};
  ASSERT_EQ(SafeCodecInit(codec.codec, &init), 0);
  Bytes frames(33 + 40, 0xD0);  // one whole frame and 40 bytes: one frame and a part
  // The block covers 40 of the 73 bytes: one frame of 33 and 7 bytes of the next. The codec must
  // go by this count, as the bytes beyond it look like valid frame data. The upper four bits of
  // 0xD0 are the frame signature.
  CodecBlock block = BlockOver(frames.data(), 40, 16, 8000L << 16);
  SafeCodecReset(codec.codec, &block);
  Bytes out(640);
  // One byte less than a decoded frame, so no frame may be made, and the call still succeeds.
  unsigned long size = 319;
  unsigned long consumed = 0;
  ASSERT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &consumed, &block), 0);
  EXPECT_EQ(size, 0u);
  size = 640;
  ASSERT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &consumed, &block), 0);
  EXPECT_EQ(size, 320u);
  EXPECT_EQ(consumed, 33u);
  // Seven bytes are left over. They are neither decoded nor counted as done, so a caller that
  // waits for BufferCompleted alone would wait for ever.
  EXPECT_FALSE(codec->BufferCompleted());

  Bytes garbage(33, 0x00);  // no GSM signature: decodes as silence
  block = BlockOver(garbage.data(), 33, 16);
  SafeCodecReset(codec.codec, &block);
  size = 320;
  // The fill differs from silence, so the zeros checked below must have been written by the codec.
  std::fill(out.begin(), out.end(), 0x55);
  ASSERT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &consumed, &block), 0);
  EXPECT_EQ(size, 320u);
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 320, [](unsigned char b) { return b == 0; }));
  EXPECT_TRUE(codec->BufferCompleted());
}

TEST(GSMCodec, AStateThatCannotBeMadeLeavesTheCodecDead) {
  Made<TGSMCodec> codec;
  // The hook replaces the creation of the GSM state and returns null, which stands for an
  // allocation that failed.
  gGSMCreateHook = [] { return static_cast<void*>(nullptr); };
  CodecBlock init{};
  EXPECT_EQ(SafeCodecInit(codec.codec, &init), kSoundErrGeneral);
  // The hook is global, so it is cleared at once: the second Init below needs the real creation,
  // and so do later tests in this process.
  gGSMCreateHook = nullptr;
  EXPECT_EQ(codec->Marker(), TGSMCodec::kStateDead);
  Bytes frames(33 * 2, 0xD0);
  CodecBlock block = BlockOver(frames.data(), 66, 16);
  SafeCodecReset(codec.codec, &block);
  Bytes out(640);
  unsigned long size = 640;
  unsigned long count = 7;
  EXPECT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &count, &block), kSoundErrNoData);
  EXPECT_EQ(size, 0u);
  size = 640;
  EXPECT_EQ(SafeCodecConsume(codec.codec, out.data(), &size, &count, &block), kSoundErrNoData);
  EXPECT_EQ(count, 0u);
  // Made again, it works.
  EXPECT_EQ(SafeCodecInit(codec.codec, &init), 0);
  // No second Reset is needed. The block bound while the codec was dead is still bound after Init,
  // and its 66 bytes give two frames, 640 bytes.
  size = 640;
  EXPECT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &count, &block), 0);
  EXPECT_EQ(size, 640u);
}

// A tone description: header, then one record per voice.
struct ToneVoice {
  double frequency;
  int level;
  // Lengths in milliseconds, played in this order; the codec adds them up into the sample
  // positions t1 to t5.
  int delay, attack, decay, sustain, release;
  int peak;
  // Silence after the release, in milliseconds; it is part of the pattern and so separates
  // repeats.
  int tail;
};

// The description is a run of big-endian 16-bit words: five for the header and ten for each voice.
// A countWord of 0 or more replaces the true number of voices, which lets a test announce more
// voices than it supplies.
Bytes Tone(int version, int algorithm, int repeats, const std::vector<ToneVoice>& voices,
           int countWord = -1) {
  Bytes bytes;
  auto put16 = [&](int v) {
    bytes.push_back(static_cast<unsigned char>(v >> 8));
    bytes.push_back(static_cast<unsigned char>(v));
  };
  put16(version);
  put16(algorithm);
  put16(0);
  put16(repeats);
  put16(countWord >= 0 ? countWord : static_cast<int>(voices.size()));
  for (const ToneVoice& v : voices) {
    // The frequency is 16.16 fixed point, split into two words with the whole part first: 1234.5
    // Hz is written as 1234 and 0x8000.
    auto frequency = static_cast<uint32_t>(std::lround(v.frequency * 65536));
    put16(static_cast<int>(frequency >> 16));
    put16(static_cast<int>(frequency & 0xFFFF));
    // The order of this list is the layout of the record, so it must not be changed to suit the
    // struct.
    for (int field : {v.level, v.delay, v.attack, v.decay, v.sustain, v.release, v.peak, v.tail})
      put16(field);
  }
  return bytes;
}

// Renders a tone in Produce calls of room bytes until count samples are made; the samples.
std::vector<int16_t> Render(TSoundCodec* codec, Bytes& description, long count, long room = 1000,
                            long rate = 22050L << 16) {
  CodecBlock block = BlockOver(description.data(), static_cast<long>(description.size()), 16, rate);
  EXPECT_EQ(SafeCodecReset(codec, &block), 0);
  std::vector<int16_t> samples;
  Bytes out(static_cast<size_t>(room));
  while (static_cast<long>(samples.size()) < count) {
    // The last call is cut to the samples still wanted, so the codec stops at exactly count. The
    // tests that check BufferCompleted on the next sample depend on this.
    unsigned long size =
        static_cast<unsigned long>(std::min<long>(room, 2 * (count - static_cast<long>(samples.size()))));
    unsigned long consumed = 5;
    EXPECT_EQ(SafeCodecProduce(codec, out.data(), &size, &consumed, &block), 0);
    // Produce reports nothing used, since a tone description is not consumed as it plays; only
    // size tells how far the tone has got.
    EXPECT_EQ(consumed, 0u);
    if (size == 0) break;
    for (int16_t s : FromBig(Bytes(out.begin(), out.begin() + static_cast<long>(size))))
      samples.push_back(s);
  }
  return samples;
}

// 22,050 Hz gives 22 samples a millisecond.
constexpr long kSamplesPerMs = 22;

TEST(DTMFCodec, ATwoVoiceDialToneHasItsFrequenciesAndEnvelopeToTheSample) {
  // This global chooses the sine table, and other tests leave different values in it, so each test
  // that renders tones sets it first.
  gMainCPUType = 3;
  Made<TDTMFCodec> codec;
  ToneVoice low{697, 8000, 10, 5, 5, 200, 10, 12000, 20};
  ToneVoice high{1209, 8000, 10, 5, 5, 200, 10, 12000, 20};
  Bytes description = Tone(1, 0, 0, {low, high});
  // The marks are running sums of the envelope lengths: delay 10, attack 5, decay 5, sustain 200,
  // release 10 and tail 20 ms give 10, 15, 20, 220, 230 and 250 ms. At 22 samples a millisecond
  // the pattern is 5500 samples long.
  const long t1 = 10 * kSamplesPerMs;
  const long t3 = 20 * kSamplesPerMs;
  const long t4 = 220 * kSamplesPerMs;
  const long t5 = 230 * kSamplesPerMs;
  const long t6 = 250 * kSamplesPerMs;
  std::vector<int16_t> samples = Render(codec.codec, description, t6);
  ASSERT_EQ(static_cast<long>(samples.size()), t6);
  EXPECT_EQ(codec->PatternLength(), t6);
  EXPECT_EQ(codec->Voice(0).t1, t1);
  EXPECT_EQ(codec->Voice(1).t5, t5);
  EXPECT_FALSE(codec->BufferCompleted()) << "the pattern's own samples";

  // Silence until the delay ends, sound from its first sample after, silence after the release.
  auto firstSound = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
  EXPECT_EQ(firstSound - samples.begin(), t1);
  auto lastSound = std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; });
  // The distance from a reverse iterator to rend is the index plus one, hence the subtraction: the
  // last sound is the sample just before t5.
  EXPECT_EQ(samples.rend() - lastSound - 1, t5 - 1);
  // Sustained, the two voices of level 8000 add up to at most 16000 and get close to it.
  auto [smallest, largest] = std::minmax_element(samples.begin() + t3 + 1, samples.begin() + t4);
  EXPECT_LE(*largest, 16001);
  EXPECT_GE(*largest, 15500);
  EXPECT_GE(*smallest, -16001);

  // Only the steady part is analysed, because the ramps of attack and release would spread the two
  // spectral lines.
  std::vector<int16_t> sustained(samples.begin() + t3 + 1, samples.begin() + t4);
  double first = StrongestFrequency(sustained, 22050, 300, 3000, 1);
  // The second search covers the side of 950 Hz that the first result is not on. 950 lies between
  // the two tones, so it works whichever of them was found first.
  double second = StrongestFrequency(sustained, 22050, first < 950 ? 950 : 300, first < 950 ? 3000 : 950, 1);
  EXPECT_NEAR(std::min(first, second), 697, 697 * 0.01);
  EXPECT_NEAR(std::max(first, second), 1209, 1209 * 0.01);

  // sox's spectrum (stat -freq: a line of frequency and power for each bin of each block) has its
  // two strongest frequencies there too.
  ASSERT_TRUE(HasProgram("sox")) << "scripts/install-deps installs the Debian package sox";
  PeerDirectory directory;
  directory.Write("tone.raw", BigSamples(sustained));
  ASSERT_EQ(directory.Run("sox -t raw -r 22050 -e signed -b 16 -B -c 1 tone.raw -n stat -freq"), 0);
  Bytes report = directory.Read("stderr.txt");
  std::istringstream lines(std::string(report.begin(), report.end()));
  std::map<double, double> power;
  for (std::string line; std::getline(lines, line);) {
    double frequency = 0;
    double level = 0;
    // Lines that do not begin with two numbers, such as sox's summary, are skipped. Each bin comes
    // up once for each block, so its powers are summed.
    if (std::sscanf(line.c_str(), "%lf %lf", &frequency, &level) == 2) power[frequency] += level;
  }
  ASSERT_GT(power.size(), 100u);
  auto strongest = [&](double avoid) {
    double best = 0;
    double bestPower = -1;
    for (auto [frequency, p] : power) {
      // Bins within 100 Hz of the peak already found are left out, since leakage beside it can be
      // stronger than the second tone. The first call passes -1000, which excludes nothing.
      if (std::abs(frequency - avoid) > 100 && p > bestPower) {
        bestPower = p;
        best = frequency;
      }
    }
    return best;
  };
  double soxFirst = strongest(-1000);
  double soxSecond = strongest(soxFirst);
  EXPECT_NEAR(std::min(soxFirst, soxSecond), 697, 697 * 0.01);
  EXPECT_NEAR(std::max(soxFirst, soxSecond), 1209, 1209 * 0.01);

  unsigned long size = 2;
  unsigned long consumed = 0;
  Bytes one(2);
  // There is no Reset before this Produce, so it continues the tone with the sample after the
  // pattern.
  CodecBlock block = BlockOver(description.data(), static_cast<long>(description.size()), 16);
  ASSERT_EQ(SafeCodecProduce(codec.codec, one.data(), &size, &consumed, &block), 0);
  EXPECT_TRUE(codec->BufferCompleted()) << "done on the first sample past the pattern";
}

TEST(DTMFCodec, RepeatsPlayThePatternAgain) {
  gMainCPUType = 3;
  Made<TDTMFCodec> codec;
  // Two repeats mean that the pattern is played three times. Its lengths add up to 9 ms, or 198
  // samples, and one more sample ends each round, so a round takes 199 and the render stops one
  // sample before the end of the third.
  Bytes description = Tone(1, 0, 2, {{1000, 5000, 1, 1, 1, 3, 1, 5000, 2}});
  const long pattern = 9 * kSamplesPerMs + 1;  // the pattern's samples and the one that ends it
  std::vector<int16_t> samples = Render(codec.codec, description, 3 * pattern - 1);
  EXPECT_FALSE(codec->BufferCompleted());
  // Each pattern is silent through its delay and sounds from the sample after it.
  for (long start : {0L, pattern, 2 * pattern}) {
    EXPECT_EQ(samples[start + kSamplesPerMs - 1], 0) << start;
    EXPECT_NE(samples[start + kSamplesPerMs], 0) << start;
    EXPECT_NE(samples[start + 3 * kSamplesPerMs], 0) << start;
  }
  Bytes out(2);
  unsigned long size = 2;
  unsigned long consumed = 0;
  CodecBlock block = BlockOver(description.data(), static_cast<long>(description.size()), 16);
  SafeCodecProduce(codec.codec, out.data(), &size, &consumed, &block);
  EXPECT_TRUE(codec->BufferCompleted());
}

TEST(DTMFCodec, AReleaseOfNoLengthKeepsTheSustainLevel) {
  gMainCPUType = 3;
  Made<TDTMFCodec> codec;
  // Attack, decay and release are all zero, so each of these phases would divide by its length if
  // it were treated as a ramp. The sustain ends at 10 ms and the search begins at 20 ms, well
  // inside the tail.
  Bytes description = Tone(1, 0, 0, {{1000, 6000, 0, 0, 0, 10, 0, 6000, 20}});
  std::vector<int16_t> samples = Render(codec.codec, description, 30 * kSamplesPerMs);
  auto largest = *std::max_element(samples.begin() + 20 * kSamplesPerMs, samples.end());
  EXPECT_GE(largest, 5900) << "after the sustain, until the pattern restarts";
}

TEST(DTMFCodec, ModulationAlgorithmsAndTheirMissingVoices) {
  gMainCPUType = 3;
  ToneVoice carrier{440, 8000, 0, 1, 0, 50, 1, 8000, 0};
  ToneVoice modulator{220, 90, 0, 1, 0, 50, 1, 90, 0};
  Made<TDTMFCodec> codec;
  Bytes plain = Tone(1, 0, 0, {carrier});
  // Algorithm 1 expects a second voice as modulator, and this description has none.
  Bytes lonely = Tone(1, 1, 0, {carrier});
  Bytes modulated = Tone(1, 1, 0, {carrier, modulator});
  std::vector<int16_t> a = Render(codec.codec, plain, 1000);
  std::vector<int16_t> b = Render(codec.codec, lonely, 1000);
  std::vector<int16_t> c = Render(codec.codec, modulated, 1000);
  EXPECT_EQ(a, b) << "the missing modulator is cleared: a plain sine";
  EXPECT_NE(a, c);
  for (int algorithm = 2; algorithm <= 4; ++algorithm) {
    Bytes four = Tone(1, algorithm, 0, {carrier, modulator, modulator, modulator});
    std::vector<int16_t> d = Render(codec.codec, four, 1000);
    EXPECT_NE(d, a) << algorithm;
    // The fourth voice of algorithms 2 and 3 starts an instrument of its own, of level 90.
    EXPECT_LE(*std::max_element(d.begin(), d.end()), 8000 + 90 + 1) << algorithm;
  }
}

TEST(DTMFCodec, BadDescriptionsGiveErrorsSilenceOrOnlyTheirOwnVoices) {
  gMainCPUType = 0;
  Made<TDTMFCodec> codec;
  ToneVoice voice{697, 8000, 0, 1, 0, 20, 1, 8000, 0};
  Bytes out(400, 0x55);
  unsigned long size = 400;
  unsigned long consumed = 0;

  Bytes wrongVersion = Tone(2, 0, 0, {voice});
  CodecBlock block = BlockOver(wrongVersion.data(), static_cast<long>(wrongVersion.size()), 16);
  SafeCodecReset(codec.codec, &block);
  EXPECT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &consumed, &block), kSoundErrNoData);
  EXPECT_EQ(size, 0u);

  // The version word is valid, so it is the length that makes the codec refuse: six bytes are less
  // than the ten of the header.
  Bytes shortHeader(6, 0);
  shortHeader[1] = 1;
  block = BlockOver(shortHeader.data(), 6, 16);
  SafeCodecReset(codec.codec, &block);
  size = 400;
  EXPECT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &consumed, &block), kSoundErrNoData);

  // An unknown algorithm is treated differently from a bad header: the call succeeds and fills the
  // room with silence. The buffer still holds its 0x55 fill, which proves that the zeros were
  // written.
  Bytes noAlgorithm = Tone(1, 7, 0, {voice});
  block = BlockOver(noAlgorithm.data(), static_cast<long>(noAlgorithm.size()), 16);
  SafeCodecReset(codec.codec, &block);
  size = 401;
  EXPECT_EQ(SafeCodecProduce(codec.codec, out.data(), &size, &consumed, &block), 0);
  EXPECT_EQ(size, 400u) << "rounded down to whole samples, all reported";
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char b) { return b == 0; }))
      << "and all silent";

  // Twelve voices announced, one record given: only that one is read.
  Bytes one = Tone(1, 0, 0, {voice});
  // The announced count must be limited by the bytes present; reading a second record would run
  // past the end of the vector. The result has to match the honest description sample for sample.
  Bytes claimsTwelve = Tone(1, 0, 0, {voice}, 12);
  EXPECT_EQ(Render(codec.codec, claimsTwelve, 500), Render(codec.codec, one, 500));
  EXPECT_EQ(codec->Voice(1).frequency, 0);
  size = 10;
  EXPECT_EQ(SafeCodecConsume(codec.codec, out.data(), &size, &consumed, &block), kSoundErrNoData)
      << "the tone codec cannot record";
  EXPECT_EQ(size, 0u);
}

TEST(DTMFCodec, SineTablesAndTheCPUTypeThatChoosesBetweenThem) {
  // Angles are degrees in 16.16, and those outside 0 to 360 are folded back, so -90 equals 270 and
  // 450 equals 90. The table has eight entries a degree. 45.0625 lies halfway between two of them:
  // the plain lookup returns the entry for 45 degrees, 46341, and the interpolated one the middle,
  // 46391.
  struct Case {
    double degrees;
    Fixed plain;
    Fixed interpolated;
  } cases[] = {{0, 0, 0},
               {90, 65536, 65536},
               {180, 0, 0},
               {270, -65536, -65536},
               {-90, -65536, -65536},
               {450, 65536, 65536},
               {30, 32768, 32768},
               {45.0625, 46341, 46391}};
  for (const Case& c : cases) {
    Fixed angle = static_cast<Fixed>(std::lround(c.degrees * 65536));
    EXPECT_EQ(SinTable(angle), c.plain) << c.degrees;
    EXPECT_EQ(SinTableInterp(angle), c.interpolated) << c.degrees;
  }
  // The table itself is finer than the results, with 1 << 30 as 1.0. Entry 720 is 90 degrees, at
  // eight entries a degree.
  EXPECT_EQ(quarterSineWaveTable[720], 1 << 30);
  EXPECT_EQ(quarterSineWaveTable[240], 1 << 29);  // 30 degrees

  Made<TDTMFCodec> codec;
  // The frequency is not a round number, so the phase falls between table entries and the two
  // lookups differ.
  Bytes tone = Tone(1, 0, 0, {{1234.5, 8000, 0, 1, 0, 20, 1, 8000, 0}});
  gMainCPUType = 3;
  std::vector<int16_t> interpolated = Render(codec.codec, tone, 300);
  gMainCPUType = 1;
  std::vector<int16_t> plain = Render(codec.codec, tone, 300);
  gMainCPUType = 3;
  EXPECT_NE(interpolated, plain);
  size_t close = 0;
  // One table step is an eighth of a degree, which moves a sine of level 8000 by about 17 at most;
  // 60 leaves slack but would still catch a wrong phase or quadrant.
  for (size_t k = 0; k < plain.size(); ++k)
    close += std::abs(plain[k] - interpolated[k]) <= 60;
  EXPECT_EQ(close, plain.size());
}

// Creation by name needs the protocol registry, which runs in the booted kernel.
TEST(SoundCodecRegistry, TheFourCodecsAreMadeByName) {
  KernelWorldResult result = RunBootedTest([] {
    // The names are unknown to TSoundCodec::New until this call has been made, so it has to come
    // before the loop.
    RegisterSoundCodecs();
    RegisterSoundCodecs();  // again does no harm
    for (const char* name : {"TMuLawCodec", "TIMACodec", "TGSMCodec", "TDTMFCodec"}) {
      TSoundCodec* codec = TSoundCodec::New(name);
      ASSERT_NE(codec, nullptr) << name;
      EXPECT_STREQ(codec->ClassInfo()->ImplementationName(), name);
      EXPECT_STREQ(codec->ClassInfo()->InterfaceName(), "TSoundCodec");
      CodecBlock block{};
      // A zeroed block is enough for Init in all four codecs; data is bound later, by Reset.
      EXPECT_EQ(SafeCodecInit(codec, &block), 0) << name;
      SafeCodecDelete(codec);
    }
    EXPECT_EQ(TSoundCodec::New("TBrixtalkCodec"), nullptr) << "no text-to-speech codec is part of the system";
  });
  // The checks above run inside the booted kernel, so their outcome is read from the result it
  // returns.
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
