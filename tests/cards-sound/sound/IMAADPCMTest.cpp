// The IMA ADPCM block codec: block layout, the resynchronisation rule, the output modes and the
// stereo layouts. The byte-for-byte agreement with an independent codec is checked in
// tests/tool/IMAConversionsTest.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cards-sound/sound/IMAADPCM.h"
#include "tests/cards-sound/sound/SoundPeers.h"

namespace {

// A seeded signal with silence, a loud tone that clips and noise.
std::vector<int16_t> Signal(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-3000, 3000);
  std::vector<int16_t> samples(count);
  for (size_t k = 0; k < count; ++k) {
    long value = 0;
    if (k % 700 > 100) value = static_cast<long>((k * 977) % 80000) - 40000 + noise(random);
    samples[k] = static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
  }
  return samples;
}

Bytes Compress(const std::vector<int16_t>& samples, IMAState* state = nullptr) {
  IMAState fresh;
  if (state == nullptr) state = &fresh;
  Bytes input = BigSamples(samples);
  Bytes blocks(samples.size() / kIMABlockSamples * kIMABlockBytes);
  CompressIMA(reinterpret_cast<const short*>(input.data()), reinterpret_cast<signed char*>(blocks.data()),
              samples.size(), state, 1, 0);
  return blocks;
}

std::vector<int16_t> Expand(const Bytes& blocks, IMAState* state = nullptr, size_t first = 0,
                            size_t count = 0) {
  IMAState fresh;
  if (state == nullptr) state = &fresh;
  if (count == 0) count = blocks.size() / kIMABlockBytes - first;
  Bytes out(count * kIMABlockSamples * 2);
  ExpandIMA(reinterpret_cast<const signed char*>(blocks.data() + first * kIMABlockBytes), out.data(), state,
            count, 1, kIMALin16Mono);
  return FromBig(out);
}

}  // namespace

TEST(IMAADPCM, TheTablesAreThePublishedOnes) {
  EXPECT_EQ(kIMAStepTable[0], 7);
  EXPECT_EQ(kIMAStepTable[44], 494);
  EXPECT_EQ(kIMAStepTable[88], 32767);
  for (long k = 1; k < kIMAStepCount; ++k)
    EXPECT_LT(kIMAStepTable[k - 1], kIMAStepTable[k]);
  const int16_t index[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(kIMAIndexTable[k], index[k % 8]);
}

TEST(IMAADPCM, FewerThan64SamplesGiveNothingAndARemainderIsIgnored) {
  IMAState state{1234, 17};
  Bytes blocks(2 * kIMABlockBytes, 0xEE);
  Bytes samples = BigSamples(Signal(100, 1));
  CompressIMA(reinterpret_cast<const short*>(samples.data()), reinterpret_cast<signed char*>(blocks.data()),
              63, &state, 1, 0);
  EXPECT_EQ(state.predictor, 1234);
  EXPECT_EQ(state.stepIndex, 17);
  EXPECT_EQ(blocks, Bytes(2 * kIMABlockBytes, 0xEE));
  CompressIMA(reinterpret_cast<const short*>(samples.data()), reinterpret_cast<signed char*>(blocks.data()),
              100, &state, 1, 0);
  EXPECT_NE(Bytes(blocks.begin(), blocks.begin() + kIMABlockBytes), Bytes(kIMABlockBytes, 0xEE));
  EXPECT_EQ(Bytes(blocks.begin() + kIMABlockBytes, blocks.end()), Bytes(kIMABlockBytes, 0xEE));
  // The header carries the state at the block's start: 1234 AND 0xFF80 = 0x0480, index 17.
  EXPECT_EQ(blocks[0], 0x04);
  EXPECT_EQ(blocks[1], 0x80 | 17);
}

TEST(IMAADPCM, SilenceFromAFreshStateIsAllZeros) {
  Bytes blocks = Compress(std::vector<int16_t>(64, 0));
  EXPECT_EQ(blocks, Bytes(kIMABlockBytes, 0));
  EXPECT_EQ(Expand(blocks), std::vector<int16_t>(64, 0));
}

TEST(IMAADPCM, CodesAreWrittenLowNibbleFirstAndDecodedThatWay) {
  // From predictor 0 and index 0 (step 7): code 7 adds 7/8 + 7 + 3 + 1 = 11 and raises the index by 8;
  // then code 8|1 subtracts 16/8 + 16/4 = 6 (step 16 at index 8).
  Bytes block(kIMABlockBytes, 0);
  block[2] = 0x97;
  std::vector<int16_t> samples = Expand(block);
  EXPECT_EQ(samples[0], 11);
  EXPECT_EQ(samples[1], 5);
}

TEST(IMAADPCM, TheHeaderPredictorKeepsItsNinthBit) {
  const signed char header[2] = {0x12, static_cast<signed char>(0x85)};
  IMAState state;
  CheckState(header, &state);
  EXPECT_EQ(state.predictor, 0x1280);
  EXPECT_EQ(state.stepIndex, 5);
  const signed char negative[2] = {static_cast<signed char>(0xFF), 0x03};
  CheckState(negative, &state);
  EXPECT_EQ(state.predictor, -256);
  EXPECT_EQ(state.stepIndex, 3);
}

TEST(IMAADPCM, AHeaderResynchronisesOnlyWhenItsIndexDiffersOrItsPredictorIsFar) {
  struct Case {
    int64_t predictor;
    int16_t index;
    int64_t expectedPredictor;
  } cases[] = {
      {0x1280 + 127, 5, 0x1280 + 127},                             // same index, 127 away: kept
      {0x1280 - 127, 5, 0x1280 - 127}, {0x1280 + 128, 5, 0x1280},  // 128 away: the header's
      {0x1280 - 128, 5, 0x1280},       {0x1280, 6, 0x1280},        // another index: the header's
  };
  const signed char header[2] = {0x12, static_cast<signed char>(0x85)};
  for (const Case& c : cases) {
    IMAState state{c.predictor, c.index};
    CheckState(header, &state);
    EXPECT_EQ(state.predictor, c.expectedPredictor) << c.predictor << " " << c.index;
    EXPECT_EQ(state.stepIndex, 5);
  }
}

TEST(IMAADPCM, AHeaderIndexAbove88CountsAs88) {
  Bytes block(kIMABlockBytes, 0x77);
  Bytes clamped = block;
  block[0] = 0x10;
  block[1] = 0x7F;  // index 127
  clamped[0] = 0x10;
  clamped[1] = 88;
  IMAState state;
  IMAState clampedState;
  EXPECT_EQ(Expand(block, &state), Expand(clamped, &clampedState));
  EXPECT_EQ(state.predictor, clampedState.predictor);
  EXPECT_EQ(state.stepIndex, clampedState.stepIndex);
  EXPECT_LE(state.stepIndex, 88);
}

TEST(IMAADPCM, OnlyTheFirstHeaderOfACallIsRead) {
  Bytes blocks = Compress(Signal(128, 2));
  Bytes altered = blocks;
  altered[kIMABlockBytes] ^= 0x40;  // the second header's predictor, far from the running one
  altered[kIMABlockBytes + 1] ^= 0x03;
  EXPECT_EQ(Expand(altered), Expand(blocks));
  // In two calls the second header is read, and it now disagrees with the running state.
  IMAState state;
  Expand(altered, &state, 0, 1);
  std::vector<int16_t> second = Expand(altered, &state, 1, 1);
  std::vector<int16_t> whole = Expand(blocks);
  EXPECT_NE(second, std::vector<int16_t>(whole.begin() + 64, whole.end()));
}

TEST(IMAADPCM, TheEncoderCarriesFullPrecisionAcrossBlocks) {
  // The headers are truncated copies of the running state, so decoding block by block (each call
  // reading its header) gives what one call over all blocks gives.
  std::vector<int16_t> signal = Signal(64 * 40, 3);
  Bytes blocks = Compress(signal);
  std::vector<int16_t> whole = Expand(blocks);
  IMAState state;
  std::vector<int16_t> pieces;
  for (size_t k = 0; k < 40; ++k) {
    std::vector<int16_t> one = Expand(blocks, &state, k, 1);
    pieces.insert(pieces.end(), one.begin(), one.end());
  }
  EXPECT_EQ(pieces, whole);
  // Compressing in two calls with the state carried gives the same blocks as one call.
  IMAState carried;
  Bytes first = Compress(std::vector<int16_t>(signal.begin(), signal.begin() + 64 * 15), &carried);
  Bytes rest = Compress(std::vector<int16_t>(signal.begin() + 64 * 15, signal.end()), &carried);
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(first, blocks);
  // A coarse check that it codes the signal at all: silence stays near silence.
  for (size_t k = 0; k < 64; ++k)
    EXPECT_LT(std::abs(whole[k] - signal[k]), 64) << k;
}

TEST(IMAADPCM, TheFourOutputModesAndTheStereoLayout) {
  // Two channels' blocks alternate: left, right, left, right.
  std::vector<int16_t> left = Signal(128, 4);
  std::vector<int16_t> right = Signal(128, 5);
  Bytes leftBlocks = Compress(left);
  Bytes rightBlocks = Compress(right);
  Bytes stereo;
  for (size_t k = 0; k < 2; ++k) {
    stereo.insert(stereo.end(), leftBlocks.begin() + k * 34, leftBlocks.begin() + (k + 1) * 34);
    stereo.insert(stereo.end(), rightBlocks.begin() + k * 34, rightBlocks.begin() + (k + 1) * 34);
  }
  std::vector<int16_t> leftSamples = Expand(leftBlocks);
  std::vector<int16_t> rightSamples = Expand(rightBlocks);

  Bytes lin16(256 * 2, 0);
  Bytes std8(256, 0);
  Bytes mono8(128, 0);
  for (unsigned long channel : {1ul, 2ul}) {
    IMAState a, b;
    ExpandIMA(reinterpret_cast<const signed char*>(stereo.data()), lin16.data(), &a, 2, channel,
              kIMALin16Stereo);
    ExpandIMA(reinterpret_cast<const signed char*>(stereo.data()), std8.data(), &b, 2, channel,
              kIMAStd8Stereo);
  }
  IMAState m;
  ExpandIMA(reinterpret_cast<const signed char*>(leftBlocks.data()), mono8.data(), &m, 2, 1, kIMAStd8Mono);
  std::vector<int16_t> interleaved = FromBig(lin16);
  for (size_t k = 0; k < 128; ++k) {
    EXPECT_EQ(interleaved[2 * k], leftSamples[k]) << k;
    EXPECT_EQ(interleaved[2 * k + 1], rightSamples[k]) << k;
    EXPECT_EQ(std8[2 * k], static_cast<unsigned char>((leftSamples[k] >> 8) ^ 0x80)) << k;
    EXPECT_EQ(std8[2 * k + 1], static_cast<unsigned char>((rightSamples[k] >> 8) ^ 0x80)) << k;
    EXPECT_EQ(mono8[k], static_cast<unsigned char>((leftSamples[k] >> 8) ^ 0x80)) << k;
  }

  // Another mode decodes and writes nothing, but the state runs on.
  IMAState silent;
  IMAState written;
  Bytes untouched(8, 0xAB);
  ExpandIMA(reinterpret_cast<const signed char*>(leftBlocks.data()), untouched.data(), &silent, 2, 1, 7);
  Expand(leftBlocks, &written);
  EXPECT_EQ(untouched, Bytes(8, 0xAB));
  EXPECT_EQ(silent.predictor, written.predictor);
  EXPECT_EQ(silent.stepIndex, written.stepIndex);

  // No blocks: nothing read, nothing written, the state unchanged.
  IMAState none{99, 9};
  ExpandIMA(nullptr, nullptr, &none, 0, 1, kIMALin16Mono);
  EXPECT_EQ(none.predictor, 99);
  EXPECT_EQ(none.stepIndex, 9);
}

TEST(IMAADPCM, StereoCompressionWritesEachChannelsBlocksInTurn) {
  std::vector<int16_t> left = Signal(192, 6);
  std::vector<int16_t> right = Signal(192, 7);
  std::vector<int16_t> interleaved;
  for (size_t k = 0; k < 192; ++k) {
    interleaved.push_back(left[k]);
    interleaved.push_back(right[k]);
  }
  Bytes input = BigSamples(interleaved);
  Bytes stereo(6 * kIMABlockBytes, 0);
  for (unsigned long channel : {1ul, 2ul}) {
    IMAState state;
    CompressIMA(reinterpret_cast<const short*>(input.data()), reinterpret_cast<signed char*>(stereo.data()),
                192, &state, 2, channel);
  }
  Bytes leftBlocks = Compress(left);
  Bytes rightBlocks = Compress(right);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Bytes(stereo.begin() + 2 * k * 34, stereo.begin() + (2 * k + 1) * 34),
              Bytes(leftBlocks.begin() + k * 34, leftBlocks.begin() + (k + 1) * 34));
    EXPECT_EQ(Bytes(stereo.begin() + (2 * k + 1) * 34, stereo.begin() + (2 * k + 2) * 34),
              Bytes(rightBlocks.begin() + k * 34, rightBlocks.begin() + (k + 1) * 34));
  }
}
