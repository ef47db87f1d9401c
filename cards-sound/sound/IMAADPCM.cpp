// The IMA ADPCM block codec. The inner loops are templates over the output layout, so a block decodes
// without a test per sample of what to write where.
#include "cards-sound/sound/IMAADPCM.h"

#include "base/BigEndian.h"

#include <cstdlib>

// Packs 16-bit samples into IMA ADPCM blocks and unpacks them, by tracking a predicted sample and
// a step index that every four-bit code moves. `CompressIMA` and `ExpandIMA` copy the caller's
// state into a local one, run each sample through `EncodeSample` or `DecodeCode`, and write the
// state back. Both directions move the predictor through `CodeDelta`, so the encoder follows what
// a decoder will rebuild. Blocks of a stream have to be passed in order with the same state, and
// each stereo channel needs a state of its own.
const int16_t kIMAStepTable[kIMAStepCount] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};

// Codes without the step bit (0 to 3) lower the index by one, larger ones raise it by 2 to 8. The
// sign bit has no influence, so the second half repeats the first.
const int16_t kIMAIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

constexpr int32_t kImaSampleMin = -32768;
constexpr int32_t kImaSampleMax = 32767;
// Masking rounds the predictor down to a multiple of 128, so a header lies 0 to 127 below the
// running value, just inside kResyncDistance.
constexpr uint16_t kHeaderPredictorMask = 0xFF80;
constexpr uint16_t kHeaderIndexMask = 0x7F;
// A header predictor this far or farther from the running one means the stream was cut.
constexpr int64_t kResyncDistance = 128;
constexpr unsigned kSignBit = 8;

// Takes 64 bits so that the caller's wide predictor is limited before it is narrowed.
int32_t ClampImaSample(int64_t value) {
  return static_cast<int32_t>(value < kImaSampleMin   ? kImaSampleMin
                              : value > kImaSampleMax ? kImaSampleMax
                                                      : value);
}

int32_t ClampIndex(int32_t index) {
  return index < 0 ? 0 : index > kIMAMaxStepIndex ? kIMAMaxStepIndex : index;
}

// The change a code makes with step d: d/8 plus the parts its magnitude bits name.
int32_t CodeDelta(unsigned code, int32_t step) {
  // With step 16, code 5 gives 2 + 16 + 4 = 22 and code 13, the same with the sign bit, gives -22.
  int32_t delta = step >> 3;
  if (code & 4) delta += step;
  if (code & 2) delta += step >> 1;
  if (code & 1) delta += step >> 2;
  return (code & kSignBit) ? -delta : delta;
}

// The running state of a loop, in plain integers.
struct SCodecState {
  int32_t predictor;
  int32_t index;
};

// Finds the code by comparing the difference with step, step/2 and step/4 in turn, subtracting
// each part that fits. From predictor 0 and index 0 (step 7), sample 10 leaves 3 after the step
// and 0 after the half step: code 6, predictor 10, index 6.
unsigned EncodeSample(int32_t sample, SCodecState& s) {
  int32_t step = kIMAStepTable[s.index];
  int32_t difference = sample - s.predictor;
  unsigned code = difference < 0 ? kSignBit : 0;
  int32_t magnitude = std::abs(difference);
  if (magnitude >= step) {
    code |= 4;
    magnitude -= step;
  }
  if (magnitude >= step >> 1) {
    code |= 2;
    magnitude -= step >> 1;
  }
  if (magnitude >= step >> 2) code |= 1;
  // The predictor follows the quantised code, not the true sample; otherwise the encoder would
  // drift away from the decoder.
  s.predictor = ClampImaSample(s.predictor + CodeDelta(code, step));
  s.index = ClampIndex(s.index + kIMAIndexTable[code]);
  return code;
}

int32_t DecodeCode(unsigned code, SCodecState& s) {
  // The change uses the step the code was made with, so the index may move only afterwards, in the
  // same order as in `EncodeSample`.
  s.predictor = ClampImaSample(s.predictor + CodeDelta(code, kIMAStepTable[s.index]));
  s.index = ClampIndex(s.index + kIMAIndexTable[code]);
  return s.predictor;
}

// The loop of `ExpandIMA` for one output layout: write puts one decoded sample at an output index.
template <typename Writer>
void ExpandBlocks(const unsigned char* in, unsigned long inStride, unsigned long blockCount, SCodecState& s,
                  Writer write) {
  // Counts the samples of this channel only; the writer turns the count into a byte position.
  unsigned long out = 0;
  for (unsigned long block = 0; block < blockCount; ++block, in += inStride) {
    const unsigned char* codes = in + kIMAHeaderBytes;
    for (unsigned long k = 0; k < kIMABlockSamples / 2; ++k) {
      write(out++, DecodeCode(codes[k] & 0xF, s));
      write(out++, DecodeCode(codes[k] >> 4, s));
    }
  }
}

}  // namespace

void CheckState(const signed char* header, IMAState* state) {
  auto* bytes = reinterpret_cast<const unsigned char*>(header);
  // Bytes 0x12 0x85 give predictor 0x1280 = 4736 and index 5. A state at 4800 with index 5 is only
  // 64 away and is kept.
  int64_t predictor = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] << 8 | (bytes[1] & 0x80)));
  int16_t index = static_cast<int16_t>(ClampIndex(bytes[1] & kHeaderIndexMask));
  int64_t distance = predictor - state->predictor;
  if (distance < 0) distance = -distance;
  // Keeping the running predictor preserves its low seven bits, which the header cannot hold.
  if (index == state->stepIndex && distance < kResyncDistance) return;
  state->predictor = predictor;
  state->stepIndex = index;
}

void ExpandIMA(const signed char* blocks, void* out, IMAState* state, unsigned long blockCount,
               unsigned long channel, unsigned long mode) {
  // Without a block there is no header to read, so this has to come before `CheckState`.
  if (blockCount == 0) return;
  bool stereo = mode == kIMAStd8Stereo || mode == kIMALin16Stereo;
  unsigned long second = channel == 2 ? 1 : 0;
  auto* in = reinterpret_cast<const unsigned char*>(blocks);
  unsigned long inStride = kIMABlockBytes;
  if (stereo) {
    in += second * kIMABlockBytes;
    inStride *= 2;
  }
  // Has to run before the state is copied into `s`, and on the first block of the chosen channel,
  // which is why `in` is moved first.
  CheckState(reinterpret_cast<const signed char*>(in), state);
  SCodecState s{ClampImaSample(state->predictor), ClampIndex(state->stepIndex)};
  auto* bytes = static_cast<unsigned char*>(out);
  switch (mode) {
    case kIMAStd8Mono:
      ExpandBlocks(in, inStride, blockCount, s, [bytes](unsigned long k, int32_t p) {
        // Keeps the high byte and flips its sign bit: 0 becomes 0x80, -32768 becomes 0x00 and
        // 32767 becomes 0xFF.
        bytes[k] = static_cast<unsigned char>((p >> 8) ^ 0x80);
      });
      break;
    case kIMAStd8Stereo:
      ExpandBlocks(in, inStride, blockCount, s, [bytes, second](unsigned long k, int32_t p) {
        bytes[2 * k + second] = static_cast<unsigned char>((p >> 8) ^ 0x80);
      });
      break;
    case kIMALin16Mono:
      ExpandBlocks(in, inStride, blockCount, s, [bytes](unsigned long k, int32_t p) {
        bytes[2 * k] = static_cast<unsigned char>(p >> 8);
        bytes[2 * k + 1] = static_cast<unsigned char>(p);
      });
      break;
    case kIMALin16Stereo:
      ExpandBlocks(in, inStride, blockCount, s, [bytes, second](unsigned long k, int32_t p) {
        // Sample 3 of the second channel goes to byte 2 * (2 * 3 + 1) = 14.
        unsigned long at = 2 * (2 * k + second);
        bytes[at] = static_cast<unsigned char>(p >> 8);
        bytes[at + 1] = static_cast<unsigned char>(p);
      });
      break;
    default:
      // The codes are still decoded, so the state moves on as it would with output.
      ExpandBlocks(in, inStride, blockCount, s, [](unsigned long, int32_t) {});
      break;
  }
  state->predictor = s.predictor;
  state->stepIndex = static_cast<int16_t>(s.index);
}

void CompressIMA(const short* samples, signed char* blocks, unsigned long sampleCount, IMAState* state,
                 unsigned long channels, unsigned long channel) {
  unsigned long blockCount = sampleCount / kIMABlockSamples;
  if (blockCount == 0) return;
  // The samples are read as bytes because they are big-endian, whatever the host's order.
  auto* in = reinterpret_cast<const unsigned char*>(samples);
  auto* out = reinterpret_cast<unsigned char*>(blocks);
  unsigned long inStride = 2;
  unsigned long outStride = kIMABlockBytes;
  if (channels == 2) {
    unsigned long second = channel == 2 ? 1 : 0;
    in += 2 * second;
    out += kIMABlockBytes * second;
    inStride = 4;
    outStride = 2 * kIMABlockBytes;
  }
  SCodecState s{ClampImaSample(state->predictor), ClampIndex(state->stepIndex)};
  for (unsigned long block = 0; block < blockCount; ++block, out += outStride) {
    // Taken before the block's first sample is encoded. Predictor 1000 with index 20 gives 0x0380
    // | 0x14 = 0x0394.
    uint16_t header = static_cast<uint16_t>((static_cast<uint16_t>(s.predictor) & kHeaderPredictorMask) |
                                            static_cast<uint16_t>(s.index));
    out[0] = static_cast<unsigned char>(header >> 8);
    out[1] = static_cast<unsigned char>(header);
    for (unsigned long k = 0; k < kIMABlockSamples / 2; ++k) {
      // Two separate statements fix the order: the earlier sample has to move the state before the
      // later one is encoded.
      unsigned low = EncodeSample(ReadBig16(in), s);
      unsigned high = EncodeSample(ReadBig16(in + inStride), s);
      in += 2 * inStride;
      out[kIMAHeaderBytes + k] = static_cast<unsigned char>(high << 4 | low);
    }
  }
  state->predictor = s.predictor;
  state->stepIndex = static_cast<int16_t>(s.index);
}

void ExpandIMAStream(const unsigned char* blocks, unsigned char* samples, unsigned long blockCount) {
  IMAState state;
  ExpandIMA(reinterpret_cast<const signed char*>(blocks), samples, &state, blockCount, 1, kIMALin16Mono);
}

void CompressIMAStream(const unsigned char* samples, unsigned char* blocks, unsigned long sampleCount) {
  IMAState state;
  // With one channel the channel number is not looked at, so 0 does no harm.
  CompressIMA(reinterpret_cast<const short*>(samples), reinterpret_cast<signed char*>(blocks), sampleCount,
              &state, 1, 0);
}
