// The IMA codec: 34-byte mono IMA ADPCM blocks to and from 8- or 16-bit samples, the stream state
// running on across calls.
#pragma once

#include "cards-sound/sound/IMAADPCM.h"
#include "cards-sound/sound/SoundCodec.h"

class TIMACodec : public TSoundCodec {
 public:
  static const TClassInfo kClassInfo;

  long Init(CodecBlock*) override { return 0; }
  long Reset(CodecBlock* block) override;
  long Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) override;
  long Consume(const void* buffer, unsigned long* size, unsigned long* produced,
               const CodecBlock* block) override;
  long Start() override { return 0; }
  long Stop(int) override { return 0; }
  bool BufferCompleted() override { return fBound.Used(); }

 private:
  IMAState fState;
  SCodecData fBound;
};
