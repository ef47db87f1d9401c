// The mu-law codec: 8-bit G.711 mu-law data to and from 16-bit big-endian samples.
#pragma once

#include "cards-sound/sound/SoundCodec.h"

class TMuLawCodec : public TSoundCodec {
 public:
  static const TClassInfo kClassInfo;

  long Init(CodecBlock* block) override;
  long Reset(CodecBlock* block) override;
  long Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) override;
  long Consume(const void* buffer, unsigned long* size, unsigned long* produced,
               const CodecBlock* block) override;
  long Start() override { return 0; }
  long Stop(int) override { return 0; }
  bool BufferCompleted() override { return fBound.Used(); }

 private:
  SCodecData fBound;
};
