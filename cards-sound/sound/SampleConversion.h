// The stateless sample arithmetic of the sound subsystem: conversions between the three sample
// encodings and two sample-rate converters (repeat-or-drop, and a windowed-sinc interpolator). Nothing
// here allocates, throws or keeps state outside the structures handed in; the sound server runs them
// once per DMA buffer.
//
// Every 16-bit buffer handed between these routines is big-endian whatever the host's byte order; only
// the filtered converter's history holds host-order samples.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

// Sample encodings, by the code that sound blocks and the hardware carry.
constexpr long kSoundEncodingStd8 = 0;   // 8 bits, offset binary: unsigned, 0x80 is silence
constexpr long kSoundEncodingMuLaw = 1;  // 8 bits, G.711 mu-law
constexpr long kSoundEncodingLin16 = 6;  // 16 bits, signed, big-endian

// True for the three encodings above.
bool IsSoundEncoding(long encoding);

// One sample: (destination sample, source sample).
using SampleConverter = void (*)(void* destination, const void* source);
// A run of samples: converts the smaller of the two counts and sets both to it.
using BlockConverter = void (*)(void* destination, long* destinationCount, const void* source,
                                long* sourceCount);

void SampleConvertLin16ToStd8(void* destination, const void* source);
void SampleConvertStd8ToLin16(void* destination, const void* source);  // 5 random low bits of dither
void SampleConvertLin16ToMuLaw(void* destination, const void* source);
void SampleConvertMuLawToLin16(void* destination, const void* source);  // 2 random low bits

void BlockConvertLin16ToStd8(void* destination, long* destinationCount, const void* source,
                             long* sourceCount);
void BlockConvertStd8ToLin16(void* destination, long* destinationCount, const void* source,
                             long* sourceCount);
void BlockConvertLin16ToMuLaw(void* destination, long* destinationCount, const void* source,
                              long* sourceCount);
void BlockConvertMuLawToLin16(void* destination, long* destinationCount, const void* source,
                              long* sourceCount);

// G.711 mu-law with a bias of 33 on the 14-bit magnitude, limited to 8158 (unlimited under the
// handheld ROM's behaviour, whose large magnitudes then fall into a wrong segment).
uint8_t MuLawFromLin16(int16_t sample);
// The standard G.711 decoding, without dither.
int16_t Lin16FromMuLaw(uint8_t code);

// The repeat-or-drop converter's arguments.
struct SampleSpec {
  void* destination;
  long destinationRate;  // Hz
  long destinationBits;
  const void* source;
  long sourceRate;  // Hz
  long sourceBits;
  SampleConverter converter;  // null: samples are copied byte for byte
};

// Converts by repeating or dropping whole samples. On entry the counts are the destination's room and
// the source's samples; on return the samples produced and consumed.
void Resample(const SampleSpec* spec, long* destinationCount, long* sourceCount);

// The filtered converter's history: the most recent consumed input samples, in host order.
constexpr long kResampleHistoryLength = 160;
// The most input samples one call of `ResampleFiltered` takes.
constexpr long kResampleMaxInput = 20000;
// The filter's width at ratios of 1 or more, in input-sample periods.
constexpr long kResampleBaseWidth = 20;

// One side (input or output) of the filtered converter.
struct ResampleSide {
  void* buffer;
  long rate;  // Hz
  long bits;
  long encoding;
  long shift;  // 1 when bits is not 8: a sample's byte offset is its index shifted left by it
};

// The filtered converter's state, one per DMA channel that uses it.
struct ResampleState {
  long width;   // past input samples each output looks back over (width + 1 taps)
  Fixed phase;  // the next output's position, in input samples from the current buffer's first
  Fixed ratio;  // output rate / input rate
  ResampleSide output;
  ResampleSide input;
  SampleConverter inputConverter;           // to Lin16, or null
  SampleConverter outputConverter;          // from Lin16, or null
  int16_t history[kResampleHistoryLength];  // entry width is the newest consumed sample
};

// The interpolation filter: a Hamming-windowed sinc with 13 entries per zero crossing, its peak 65536
// at entry 130, spanning 10 input periods on each side; entries 261 to 264 are 0.
constexpr long kResampleFilterLength = 265;
constexpr long kResampleFilterSpan = 261;
constexpr long kResampleStepsPerCrossing = 13;
extern const int32_t kResampleFilter[kResampleFilterLength];

// Counts the states prepared; nothing reads it.
extern long gResampleInitCount;

// Prepares a state whose two sides (buffers aside) are filled in: shifts, ratio, width, phase 0, a
// clear history and the converters for the two encodings. The width never exceeds what the history
// holds (159).
void InitResampleState(ResampleState* state);
// Converts from the input side's buffer into the output side's. On entry the counts are the output's
// room and the input's samples; on return the samples produced and consumed.
void ResampleFiltered(ResampleState* state, long* outCount, long* inCount);
// The same with every field given; the two buffer pointers are ignored (the state's sides are used).
void ResampleFiltered(ResampleState* state, void* ignoredOutput, void* ignoredInput, long* outCount,
                      long* inCount, int16_t* history, long width, Fixed* phase, Fixed ratio);

// One input sample as a host-order value, through the input converter; one value to the output,
// through the output converter.
int16_t GetSample(ResampleState* state, long index);
void PutSample(ResampleState* state, int16_t value, long index);
