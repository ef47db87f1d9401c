// The tone codec: a synthesiser of up to twelve voices with envelopes, combined by one of five
// frequency-modulation algorithms, that plays a tone description (telephone dialling tones among
// others) as 16-bit big-endian samples. It cannot record.
#pragma once

#include "base/FixedMath.h"
#include "cards-sound/sound/SoundCodec.h"

constexpr long kToneVoiceCount = 12;
constexpr long kToneHeaderBytes = 10;
constexpr long kToneVoiceBytes = 20;

// sin(i/8 degree) x 2^30 for i = 0..720.
constexpr long kQuarterSineEntries = 721;
extern const int32_t quarterSineWaveTable[kQuarterSineEntries];
// The sine of a 16.16-degree angle as a 16.16 value: the nearest lower table entry, or the entry
// interpolated with its neighbour.
Fixed SinTable(Fixed angle);
Fixed SinTableInterp(Fixed angle);

class TDTMFCodec : public TSoundCodec {
 public:
  static const TClassInfo kClassInfo;

  long Init(CodecBlock*) override { return 0; }
  long Reset(CodecBlock* block) override;
  long Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) override;
  long Consume(const void* buffer, unsigned long* size, unsigned long* produced,
               const CodecBlock* block) override;
  long Start() override { return 0; }
  long Stop(int) override { return 0; }
  bool BufferCompleted() override { return fDone; }

  // One voice: segment ends in samples (delay, attack, decay, sustain, release, tail), the levels and
  // slopes of its envelope in 16.16, and its oscillator in 16.16 degrees.
  struct SVoice {
    long t1, t2, t3, t4, t5, t6;
    Fixed frequency;
    Fixed level;
    Fixed peak;
    Fixed attackSlope;
    Fixed decaySlope;
    Fixed releaseSlope;
    Fixed increment;
    Fixed phase;
    Fixed envelope;
  };
  const SVoice& Voice(long index) const { return fVoices[index]; }
  long PatternLength() const { return fPatternLength; }

 private:
  // Prepares the first count voices from the description (count records lie inside it) and clears
  // the rest; the pattern length only grows.
  void PrepareVoices(const uint8_t* description, long count);
  void UpdateEnvelope(SVoice& voice, long n);

  SVoice fVoices[kToneVoiceCount] = {};
  long fPatternLength = 0;
  long fRepeatCount = 0;
  long fLoopCount = 0;
  bool fDone = false;
  long fCounter = 0;
  SCodecData fBound;
};
