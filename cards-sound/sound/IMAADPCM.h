// The IMA ADPCM block encoder and decoder of the sound subsystem: 64 samples in 34 bytes, with the
// running state held by the caller. Nothing here allocates, throws or keeps state of its own, so the
// routines may run on any thread over buffers the caller owns.
#pragma once

#include <cstdint>

// One IMA stream's running state; a new stream starts with both fields 0.
struct IMAState {
  int64_t predictor = 0;  // the last reconstructed sample, always within -32768..32767
  int16_t stepIndex = 0;  // 0..88, an index into kIMAStepTable
};

// An IMA block: one channel, 64 samples.
//
//   bytes 0-1   header, big-endian: the predictor AND 0xFF80 (its high 9 bits) OR the step index
//               (the low 7 bits)
//   bytes 2-33  64 four-bit codes, two per byte, the earlier sample in the low nibble
//
// A code: bit 3 the sign (1: the difference is negative), bits 2, 1 and 0 worth step, step/2 and
// step/4 of the current step.
constexpr unsigned long kIMABlockBytes = 34;
constexpr unsigned long kIMABlockSamples = 64;
constexpr unsigned long kIMAHeaderBytes = 2;
constexpr long kIMAStepCount = 89;
constexpr long kIMAMaxStepIndex = kIMAStepCount - 1;

extern const int16_t kIMAStepTable[kIMAStepCount];
extern const int16_t kIMAIndexTable[16];

// `ExpandIMA`'s output modes. Std8 is 8-bit offset binary (0x80 silence), Lin16 16-bit big-endian.
enum EIMAOutputMode : unsigned long {
  kIMAStd8Mono = 0,
  kIMAStd8Stereo = 1,  // every other byte, from byte channel-1
  kIMALin16Mono = 2,
  kIMALin16Stereo = 3,  // every other 16-bit word, from word channel-1
};

// Encodes sampleCount / 64 whole blocks of big-endian 16-bit samples (a remainder is ignored). With
// two channels the samples are interleaved and the blocks alternate per channel: reading starts at
// sample channel-1 and steps two samples, writing starts at block channel-1 and skips the other
// channel's block; sampleCount counts this channel's samples. Any other channels value reads and
// writes consecutively. Channel numbers are 1 and 2 (any other number is taken as 1). The state is
// read at the start and written back at the end; each block's header is written from the state at
// its start, and the full-precision predictor carries on to the next block.
void CompressIMA(const short* samples, signed char* blocks, unsigned long sampleCount, IMAState* state,
                 unsigned long channels, unsigned long channel);

// Decodes blockCount blocks of one channel (0 does nothing). Only the first block's header is read
// (through `CheckState`); later headers are skipped and decoding runs on from the running state. In
// the stereo modes the input starts at block channel-1 and skips the other channel's blocks; any mode
// outside 0..3 decodes without writing. The state is written back at the end.
void ExpandIMA(const signed char* blocks, void* out, IMAState* state, unsigned long blockCount,
               unsigned long channel, unsigned long mode);

// Resynchronises the state with a block header: kept when the header's step index equals the
// state's and its predictor lies less than 128 away (the stream runs on seamlessly), else set to the
// header's predictor and index. A header index above 88 (the field has 7 bits) counts as 88.
void CheckState(const signed char* header, IMAState* state);

// A whole mono stream from a fresh state, as the command line converts files: blockCount blocks into
// 64 big-endian 16-bit samples each, and sampleCount big-endian samples (whole groups of 64) into 34
// bytes per group.
void ExpandIMAStream(const unsigned char* blocks, unsigned char* samples, unsigned long blockCount);
void CompressIMAStream(const unsigned char* samples, unsigned char* blocks, unsigned long sampleCount);
