// Sample conversions and the two rate converters. The one-sample converters are the unit of every
// path: the block forms loop over them, and the rate converters call them per sample.
#include "cards-sound/sound/SampleConversion.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/RomBugs.h"
#include "graphics/BigEndian.h"
#include "graphics/GrafPorts.h"

// Converts samples between 16-bit big-endian, 8-bit offset binary and mu-law, and changes sample
// rates either by repeating and dropping samples or through an interpolated filter. The filtered
// path starts with `InitResampleState`, which derives ratio, width and converters;
// `ResampleFiltered` then runs once per buffer, reading through `GetSample` and writing through
// `PutSample`. Phase and history in the state join one buffer to the next, so the buffers of a
// stream have to come in order. `Resample` keeps nothing between calls.
const int32_t kResampleFilter[kResampleFilterLength] = {
    0,     -39,   -79,   -115,   -146,   -169,   -184,   -189,   -184,   -168,   -140,   -102,  -55,
    0,     59,    120,   180,    234,    278,    310,    325,    321,    297,    251,    185,   100,
    0,     -110,  -224,  -335,   -437,   -520,   -579,   -607,   -599,   -552,   -466,   -341,  -184,
    0,     201,   408,   608,    787,    933,    1033,   1077,   1058,   970,    814,    594,   318,
    0,     -344,  -695,  -1031,  -1329,  -1569,  -1730,  -1796,  -1755,  -1603,  -1340,  -974,  -520,
    0,     559,   1125,  1663,   2138,   2516,   2767,   2866,   2795,   2548,   2126,   1542,  822,
    0,     -881,  -1772, -2618,  -3365,  -3959,  -4353,  -4509,  -4400,  -4013,  -3351,  -2435, -1300,
    0,     1399,  2820,  4179,   5389,   6364,   7027,   7312,   7172,   6579,   5529,   4045,  2177,
    0,     -2385, -4856, -7277,  -9501,  -11375, -12751, -13494, -13484, -12626, -10858, -8151, -4515,
    0,     5304,  11272, 17743,  24530,  31424,  38206,  44652,  50543,  55676,  59872,  62980, 64891,
    65536, 64891, 62980, 59872,  55676,  50543,  44652,  38206,  31424,  24530,  17743,  11272, 5304,
    0,     -4515, -8151, -10858, -12626, -13484, -13494, -12751, -11375, -9501,  -7277,  -4856, -2385,
    0,     2177,  4045,  5529,   6579,   7172,   7312,   7027,   6364,   5389,   4179,   2820,  1399,
    0,     -1300, -2435, -3351,  -4013,  -4400,  -4509,  -4353,  -3959,  -3365,  -2618,  -1772, -881,
    0,     822,   1542,  2126,   2548,   2795,   2866,   2767,   2516,   2138,   1663,   1125,  559,
    0,     -520,  -974,  -1340,  -1603,  -1755,  -1796,  -1730,  -1569,  -1329,  -1031,  -695,  -344,
    0,     318,   594,   814,    970,    1058,   1077,   1033,   933,    787,    608,    408,   201,
    0,     -184,  -341,  -466,   -552,   -599,   -607,   -579,   -520,   -437,   -335,   -224,  -110,
    0,     100,   185,   251,    297,    321,    325,    310,    278,    234,    180,    120,   59,
    0,     -55,   -102,  -140,   -168,   -184,   -189,   -184,   -169,   -146,   -115,   -79,   -40,
    0,     0,     0,     0,      0,
};

long gResampleInitCount = 0;

namespace {

constexpr int32_t kSampleMin = -32768;
constexpr int32_t kSampleMax = 32767;
constexpr int32_t kMuLawBias = 33;
// 8158 + 33 = 8191, the largest 13-bit value, so a limited magnitude has its highest bit at 12 or
// below once biased.
constexpr int32_t kMuLawLimit = 8158;
// The filter's extent in 16.16 table positions; `ResampleFiltered` stops there, before the table
// runs out.
constexpr Fixed kFilterSpanFixed = Fixed{kResampleFilterSpan} << 16;

int32_t ClampSample(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, kSampleMin, kSampleMax));
}

// The dither bits: the graphics generator's bits 8 and up.
int32_t DitherBits(int32_t mask) {
  return static_cast<int32_t>(Random() >> 8) & mask;
}

// Converts min(counts) samples one by one with fixed sample sizes.
template <SampleConverter convert, long destinationBytes, long sourceBytes>
void BlockConvert(void* destination, long* destinationCount, const void* source, long* sourceCount) {
  // Counts are samples, not bytes. The smaller one decides, and a negative one converts nothing;
  // both are set to the number done.
  long count = std::max(0L, std::min(*destinationCount, *sourceCount));
  auto* out = static_cast<uint8_t*>(destination);
  auto* in = static_cast<const uint8_t*>(source);
  for (long k = 0; k < count; ++k)
    convert(out + k * destinationBytes, in + k * sourceBytes);
  *destinationCount = count;
  *sourceCount = count;
}

}  // namespace

bool IsSoundEncoding(long encoding) {
  return encoding == kSoundEncodingStd8 || encoding == kSoundEncodingMuLaw || encoding == kSoundEncodingLin16;
}

// Works on a 14-bit magnitude: the highest set bit of the biased value names the segment and the
// four bits below it the step. Sample 1000 gives 250 + 33 = 283, highest bit 8, so segment 3 and
// step 1: 0x31, stored complemented as 0xCE.
uint8_t MuLawFromLin16(int16_t sample) {
  int32_t v = sample >> 2;
  int32_t m = v < 0 ? -v : v;
  // Without the limit 32767 would give 8191 + 33 = 8224. Bit 13 lies outside the search below, so
  // bit 5 would be found and the loudest sample would land in the lowest segment.
  if (RomBugFixed() && m > kMuLawLimit) m = kMuLawLimit;
  m += kMuLawBias;
  // Only an unlimited magnitude (the ROM's behaviour) can have none of these bits set; it then keeps
  // the top segment.
  int32_t segment = 7;
  for (int32_t bit = 12; bit >= 5; --bit) {
    if (m & (1 << bit)) {
      segment = bit - 5;
      break;
    }
  }
  int32_t code = segment << 4 | (((m >> 1) >> segment) & 0xF);
  if (sample < 0) code |= 0x80;
  return static_cast<uint8_t>(~code);
}

// Rebuilds the middle of the step the encoder chose. 0xCE complements to 0x31: (2 * 1 + 33) << 3 =
// 280, less the bias 247, times 4 is 988, near the 1000 that encodes to it.
int16_t Lin16FromMuLaw(uint8_t code) {
  int32_t u = static_cast<uint8_t>(~code);
  int32_t exponent = (u >> 4) & 7;
  int32_t mantissa = u & 15;
  int32_t t = (2 * mantissa + kMuLawBias) << exponent;
  int32_t value = 4 * (t - kMuLawBias);
  // Codes are stored complemented, so a set top bit means a positive value.
  return static_cast<int16_t>((code & 0x80) ? value : -value);
}

void SampleConvertLin16ToStd8(void* destination, const void* source) {
  auto s = static_cast<int32_t>(ReadBig16(static_cast<const uint8_t*>(source)));
  // Adding 255 to a negative sample before the low byte is dropped rounds it towards zero: -1
  // becomes 0x80, silence, and not 0x7F.
  uint32_t sum = static_cast<uint32_t>(static_cast<uint16_t>(s)) + (s < 0 ? 255u : 0u);
  *static_cast<uint8_t*>(destination) = static_cast<uint8_t>(((sum >> 8) & 0xFF) ^ 0x80);
}

void SampleConvertStd8ToLin16(void* destination, const void* source) {
  auto* out = static_cast<uint8_t*>(destination);
  out[0] = static_cast<uint8_t>(*static_cast<const uint8_t*>(source) ^ 0x80);
  // The low byte has no source bits, so it gets dither of 0 to 31; even silence comes out as such
  // a small value.
  out[1] = static_cast<uint8_t>(DitherBits(31));
}

void SampleConvertLin16ToMuLaw(void* destination, const void* source) {
  *static_cast<uint8_t*>(destination) =
      MuLawFromLin16(static_cast<int16_t>(ReadBig16(static_cast<const uint8_t*>(source))));
}

void SampleConvertMuLawToLin16(void* destination, const void* source) {
  int32_t value = Lin16FromMuLaw(*static_cast<const uint8_t*>(source));
  // Decoded values are multiples of 4, so the dither fills two empty bits and leaves the value's
  // own bits alone.
  WriteBig16(static_cast<uint8_t*>(destination), (value & ~3) | DitherBits(3));
}

void BlockConvertLin16ToStd8(void* destination, long* destinationCount, const void* source,
                             long* sourceCount) {
  // The numbers are the bytes per sample of destination and source; they have to match what the
  // converter writes and reads.
  BlockConvert<SampleConvertLin16ToStd8, 1, 2>(destination, destinationCount, source, sourceCount);
}

void BlockConvertStd8ToLin16(void* destination, long* destinationCount, const void* source,
                             long* sourceCount) {
  BlockConvert<SampleConvertStd8ToLin16, 2, 1>(destination, destinationCount, source, sourceCount);
}

void BlockConvertLin16ToMuLaw(void* destination, long* destinationCount, const void* source,
                              long* sourceCount) {
  BlockConvert<SampleConvertLin16ToMuLaw, 1, 2>(destination, destinationCount, source, sourceCount);
}

void BlockConvertMuLawToLin16(void* destination, long* destinationCount, const void* source,
                              long* sourceCount) {
  BlockConvert<SampleConvertMuLawToLin16, 2, 1>(destination, destinationCount, source, sourceCount);
}

// Repeat-or-drop in the manner of a line-drawing error term: each output adds 2 x source rate, each
// source sample passed subtracts 2 x destination rate.
void Resample(const SampleSpec* spec, long* destinationCount, long* sourceCount) {
  long room = *destinationCount;
  long available = *sourceCount;
  if (room <= 0 || available <= 0) {
    *destinationCount = 0;
    *sourceCount = 0;
    return;
  }
  long destinationBytes = spec->destinationBits / 8;
  long sourceBytes = spec->sourceBits / 8;
  auto* out = static_cast<uint8_t*>(spec->destination);
  auto* in = static_cast<const uint8_t*>(spec->source);
  // Without a converter the bytes are copied as they are, in the destination's sample size, so
  // both sides need the same format.
  auto emit = [&](long produced, long consumed) {
    uint8_t* to = out + produced * destinationBytes;
    const uint8_t* from = in + consumed * sourceBytes;
    if (spec->converter != nullptr)
      spec->converter(to, from);
    else
      std::memcpy(to, from, static_cast<size_t>(destinationBytes));
  };
  // Both steps are doubled so that the half-step offset at the start stays a whole number.
  int64_t destinationStep = 2 * int64_t{spec->destinationRate};
  int64_t sourceStep = 2 * int64_t{spec->sourceRate};
  long produced = 0;
  long consumed = 0;
  if (spec->sourceRate > spec->destinationRate) {
    // Starting half a step in picks samples from the middle of each group: from rate 3 to rate 1
    // it keeps samples 1, 4, 7 and so on.
    int64_t error = destinationStep - spec->sourceRate;
    while (consumed < available) {
      if (error >= 0) {
        // The sample that found no room is not counted as consumed, so the caller can offer it
        // again.
        if (produced == room) break;
        emit(produced++, consumed);
        error -= sourceStep;
      }
      error += destinationStep;
      ++consumed;
    }
  } else {
    // Each source sample is written until the error is no longer negative. From rate 1 to 3 it
    // runs -6, -4, -2, 0, which is three copies; at equal rates each sample is written once.
    int64_t error = -destinationStep;
    while (produced < room) {
      emit(produced++, consumed);
      error += sourceStep;
      while (error < 0 && produced < room) {
        emit(produced++, consumed);
        error += sourceStep;
      }
      // Counted as consumed even when the room ran out before all its repeats were written.
      if (++consumed == available) break;
      error -= destinationStep;
    }
  }
  *destinationCount = produced;
  *sourceCount = consumed;
}

void InitResampleState(ResampleState* state) {
  // The shift turns a sample index into a byte offset: 1 for two-byte samples, 0 for 8-bit ones.
  state->output.shift = state->output.bits != 8 ? 1 : 0;
  state->input.shift = state->input.bits != 8 ? 1 : 0;
  // A ratio of rates is the same at any scale, so the rates go in as they are.
  state->ratio = FixedDivide(static_cast<Fixed>(state->output.rate), static_cast<Fixed>(state->input.rate));
  if (state->ratio >= kFixedOne) {
    state->width = kResampleBaseWidth;
  } else {
    // Going down in rate stretches the filter over more input, so the width grows by 1/ratio: a
    // ratio of one half doubles it. Adding 0x8000 rounds to the nearest whole sample.
    Fixed width = FixedDivide(Fixed{kResampleBaseWidth} << 16, state->ratio);
    state->width = (int64_t{width} + 0x8000) >> 16;
  }
  // The history holds the taps: a wider filter would read and write past it.
  state->width = std::clamp(state->width, 0L, kResampleHistoryLength - 1);
  // A stream starts exactly on its first input sample, with silence before it.
  state->phase = 0;
  std::fill(std::begin(state->history), std::end(state->history), int16_t{0});
  // Null means the samples are already 16-bit big-endian and are read directly.
  state->inputConverter = state->input.encoding == kSoundEncodingMuLaw  ? SampleConvertMuLawToLin16
                          : state->input.encoding == kSoundEncodingStd8 ? SampleConvertStd8ToLin16
                                                                        : nullptr;
  state->outputConverter = state->output.encoding == kSoundEncodingMuLaw  ? SampleConvertLin16ToMuLaw
                           : state->output.encoding == kSoundEncodingStd8 ? SampleConvertLin16ToStd8
                                                                          : nullptr;
  ++gResampleInitCount;
}

// The 8-bit and mu-law converters add dither, so reading the same index twice can give slightly
// different values.
int16_t GetSample(ResampleState* state, long index) {
  auto* in = static_cast<const uint8_t*>(state->input.buffer) + (index << state->input.shift);
  if (state->inputConverter == nullptr) return static_cast<int16_t>(ReadBig16(in));
  uint8_t converted[2];
  state->inputConverter(converted, in);
  return static_cast<int16_t>(ReadBig16(converted));
}

void PutSample(ResampleState* state, int16_t value, long index) {
  auto* out = static_cast<uint8_t*>(state->output.buffer) + (index << state->output.shift);
  if (state->outputConverter == nullptr) {
    WriteBig16(out, value);
    return;
  }
  // The converters take big-endian input, so the value is put in that order first.
  uint8_t big[2];
  WriteBig16(big, value);
  state->outputConverter(out, big);
}

void ResampleFiltered(ResampleState* state, long* outCount, long* inCount) {
  ResampleFiltered(state, state->output.buffer, state->input.buffer, outCount, inCount, state->history,
                   state->width, &state->phase, state->ratio);
}

// Each output sample is the filter, stretched by the ratio when it is below 1, laid over the current
// input sample and the width samples before it (from the history once they lie before this buffer).
void ResampleFiltered(ResampleState* state, void*, void*, long* outCount, long* inCount, int16_t* history,
                      long width, Fixed* phase, Fixed ratio) {
  // The two unnamed buffer arguments are not used; samples are reached through the state's own
  // buffers.
  long room = std::max(0L, *outCount);
  // One call takes at most kResampleMaxInput samples, so the caller has to go on from the count
  // returned in *inCount.
  long n = std::clamp(*inCount, 0L, kResampleMaxInput);
  width = std::clamp(width, 0L, kResampleHistoryLength - 1);
  // The time step divides by the ratio, and a negative step would never reach the end.
  if (ratio <= 0) {
    *outCount = 0;
    *inCount = 0;
    return;
  }
  Fixed filterStep = Fixed{kResampleStepsPerCrossing} << 16;
  Fixed gain = kFixedOne;
  // At a ratio of one half the filter advances half as far per input sample, so about twice as
  // many samples add to the sum; the gain of one half evens that out.
  if (ratio < kFixedOne) {
    filterStep = static_cast<Fixed>(kResampleStepsPerCrossing * int64_t{ratio});
    gain = ratio;
  }
  // Input samples per output sample in 16.16: a ratio of 2 gives 0x8000, half a sample.
  Fixed timeStep = FixedDivide(kFixedOne, ratio);
  int64_t t = *phase;
  int64_t end = int64_t{n} << 16;
  long produced = 0;
  while (t < end && produced < room) {
    long i = static_cast<long>(t >> 16);
    // The fraction of the time sets where the current sample falls in the filter; each older
    // sample lies one filterStep further on. The filter peaks in the middle of its table, so the
    // output lags the input.
    Fixed f = FixedMultiply(static_cast<Fixed>(t & 0xFFFF), filterStep);
    int32_t sum = 0;
    for (long k = 0; k <= width && f < kFilterSpanFixed; ++k, f += filterStep) {
      int32_t index = f >> 16;
      // The weight is interpolated linearly between two neighbouring table entries, which is why
      // the loop has to stop while index + 1 still lies in the table.
      int32_t low = kResampleFilter[index];
      int32_t h =
          low + static_cast<int32_t>((int64_t{kResampleFilter[index + 1] - low} * (f & 0xFFFF)) >> 16);
      long at = i - k;
      // history[width] is the sample just before this buffer: position -1 reads history[width], -2
      // the one below it.
      int32_t x = at >= 0 ? GetSample(state, at) : history[width + 1 + at];
      // The sum is added as unsigned so that an overflow wraps instead of being undefined.
      sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>((int64_t{h} * x) >> 16));
    }
    // Filtered peaks can overshoot the input, so the scaled sum is clamped before it is narrowed
    // to 16 bits.
    PutSample(state, static_cast<int16_t>(ClampSample(FixedMultiply(sum, gain))), produced++);
    t += timeStep;
  }
  // The time can step past the input. If it ends at 12.0 with 10 samples, 10 are consumed and the
  // phase keeps 2.0, so the next buffer starts at its sample 2.
  long consumed = static_cast<long>(std::min<int64_t>(t >> 16, n));
  // The history moves down by the samples consumed; those that reach its top come from this input.
  for (long j = 0; j <= width; ++j) {
    // With width 4 and 2 consumed, slots 0 to 2 take old slots 2 to 4, and slots 3 and 4 take
    // input samples 0 and 1. Going upwards never overwrites a slot still to be read.
    long from = j + consumed;
    history[j] = from <= width ? history[from] : GetSample(state, from - width - 1);
  }
  *phase = static_cast<Fixed>(t - (int64_t{consumed} << 16));
  *outCount = produced;
  *inCount = consumed;
}
