// The IMA codec over the block encoder and decoder.
#include "cards-sound/sound/IMACodec.h"

#include <algorithm>

#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"

// Streams mono IMA blocks between bound codec data and sample buffers. `Reset` binds the data and
// starts a fresh predictor state; `Produce` and `Consume` then move whole blocks and advance the
// same state and position, so calls have to follow the order of the stream.
constinit const TClassInfo TIMACodec::kClassInfo =
    MakeClassInfo<TIMACodec>("TIMACodec", kSoundCodecInterface);

long TIMACodec::Reset(CodecBlock* block) {
  // A predictor left over from earlier data would distort the first block that `Consume` encodes.
  fState = IMAState{};
  fBound.Bind(block);
  return 0;
}

long TIMACodec::Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) {
  unsigned long room = *size;
  *size = 0;
  *consumed = 0;
  if (fBound.data == nullptr) return kSoundErrNoData;
  bool eightBits = fBound.bits == 8;
  unsigned long blockOutput = eightBits ? kIMABlockSamples : 2 * kIMABlockSamples;
  // With 100 bytes left and room for 300 bytes of 16-bit output, this is min(2, 2) = 2 blocks: 256
  // bytes written, 68 consumed.
  unsigned long blocks =
      std::min(static_cast<unsigned long>(fBound.Left()) / kIMABlockBytes, room / blockOutput);
  ExpandIMA(reinterpret_cast<const signed char*>(fBound.data + fBound.position), buffer, &fState, blocks, 1,
            eightBits ? kIMAStd8Mono : kIMALin16Mono);
  fBound.position += static_cast<long>(kIMABlockBytes * blocks);
  *size = blocks * blockOutput;
  *consumed = kIMABlockBytes * blocks;
  block->bitsPerSample = fBound.bits;
  block->encoding = eightBits ? kSoundEncodingStd8 : kSoundEncodingLin16;
  block->rate = fBound.rate;
  return 0;
}

long TIMACodec::Consume(const void* buffer, unsigned long* size, unsigned long* produced, const CodecBlock*) {
  unsigned long offered = *size;
  *size = 0;
  *produced = 0;
  if (fBound.data == nullptr) return kSoundErrNoData;
  // Input counts as 16-bit samples even when the bound data names 8 bits.
  constexpr unsigned long kBlockInput = 2 * kIMABlockSamples;
  unsigned long blocks =
      std::min(static_cast<unsigned long>(fBound.Left()) / kIMABlockBytes, offered / kBlockInput);
  CompressIMA(static_cast<const short*>(buffer),
              reinterpret_cast<signed char*>(fBound.data + fBound.position), blocks * kIMABlockSamples,
              &fState, 1, 1);
  fBound.position += static_cast<long>(kIMABlockBytes * blocks);
  *size = kBlockInput * blocks;
  *produced = kIMABlockBytes * blocks;
  return 0;
}
