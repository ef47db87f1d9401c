// The IMA codec over the block encoder and decoder.
#include "cards-sound/sound/IMACodec.h"

#include <algorithm>

#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"

constinit const TClassInfo TIMACodec::kClassInfo =
    MakeClassInfo<TIMACodec>("TIMACodec", kSoundCodecInterface);

long TIMACodec::Reset(CodecBlock* block) {
  fState = IMAState{};
  fData = static_cast<signed char*>(block->data);
  fSize = std::max(0L, block->count);
  fEncoding = block->encoding;
  fRate = block->rate;
  fBits = block->bitsPerSample;
  fPosition = 0;
  return 0;
}

long TIMACodec::Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) {
  unsigned long room = *size;
  *size = 0;
  *consumed = 0;
  if (fData == nullptr) return kSoundErrNoData;
  bool eightBits = fBits == 8;
  unsigned long blockOutput = eightBits ? kIMABlockSamples : 2 * kIMABlockSamples;
  unsigned long blocks =
      std::min(static_cast<unsigned long>(fSize - fPosition) / kIMABlockBytes, room / blockOutput);
  ExpandIMA(fData + fPosition, buffer, &fState, blocks, 1, eightBits ? kIMAStd8Mono : kIMALin16Mono);
  fPosition += static_cast<long>(kIMABlockBytes * blocks);
  *size = blocks * blockOutput;
  *consumed = kIMABlockBytes * blocks;
  block->bitsPerSample = fBits;
  block->encoding = eightBits ? kSoundEncodingStd8 : kSoundEncodingLin16;
  block->rate = fRate;
  return 0;
}

long TIMACodec::Consume(const void* buffer, unsigned long* size, unsigned long* produced, const CodecBlock*) {
  unsigned long offered = *size;
  *size = 0;
  *produced = 0;
  if (fData == nullptr) return kSoundErrNoData;
  constexpr unsigned long kBlockInput = 2 * kIMABlockSamples;
  unsigned long blocks =
      std::min(static_cast<unsigned long>(fSize - fPosition) / kIMABlockBytes, offered / kBlockInput);
  CompressIMA(static_cast<const short*>(buffer), fData + fPosition, blocks * kIMABlockSamples, &fState, 1, 1);
  fPosition += static_cast<long>(kIMABlockBytes * blocks);
  *size = kBlockInput * blocks;
  *produced = kIMABlockBytes * blocks;
  return 0;
}
