// The GSM codec: GSM 06.10 full-rate frames (33 bytes for 160 samples) to and from 16-bit big-endian
// samples, through libgsm.
#pragma once

#include "cards-sound/sound/SoundCodec.h"

constexpr unsigned long kGSMFrameBytes = 33;
constexpr unsigned long kGSMFrameSamples = 160;

class TGSMCodec : public TSoundCodec {
 public:
  static const TClassInfo kClassInfo;

  // What the marker word says of the coder state.
  static constexpr uint32_t kStateAllocated = 0x616C6C63;  // 'allc'
  static constexpr uint32_t kStateDead = 0x64656164;       // 'dead'

  void Delete();

  long Init(CodecBlock* block) override;
  long Reset(CodecBlock* block) override;
  long Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) override;
  long Consume(const void* buffer, unsigned long* size, unsigned long* produced,
               const CodecBlock* block) override;
  long Start() override { return 0; }
  long Stop(int) override { return 0; }
  bool BufferCompleted() override { return fBound.Used(); }

  uint32_t Marker() const { return fMarker; }

 private:
  void ReleaseState();

  void* fState = nullptr;  // libgsm's coder state
  uint32_t fMarker = 0;
  SCodecData fBound;
};

// Replaces libgsm's create call, so that a failing creation can be shown; null restores it.
extern void* (*gGSMCreateHook)();
