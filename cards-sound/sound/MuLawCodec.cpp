// The mu-law codec. Its own decoder writes the plain G.711 values (the server's conversion adds
// dither); its encoder is the server's, with the same magnitude limit.
#include "cards-sound/sound/MuLawCodec.h"

#include <algorithm>

#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"

constinit const TClassInfo TMuLawCodec::kClassInfo =
    MakeClassInfo<TMuLawCodec>("TMuLawCodec", kSoundCodecInterface);

namespace {
// The buffers on the sample side always hold 16-bit samples, whatever bits the block names, so
// room and offers are counted in them: a block that says 8 bits must not make the codec write or
// read twice the bytes it was given.
constexpr unsigned long kSampleBytes = 2;
}  // namespace

long TMuLawCodec::Init(CodecBlock*) {
  return 0;
}

long TMuLawCodec::Reset(CodecBlock* block) {
  fBound.Bind(block);
  return 0;
}

long TMuLawCodec::Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) {
  unsigned long room = *size;
  *size = 0;
  *consumed = 0;
  if (fBound.data == nullptr) return kSoundErrNoData;
  long n = std::min<long>(fBound.Left(), static_cast<long>(room / kSampleBytes));
  auto* out = static_cast<uint8_t*>(buffer);
  for (long k = 0; k < n; ++k) {
    int16_t value = Lin16FromMuLaw(fBound.data[fBound.position + k]);
    out[2 * k] = static_cast<uint8_t>(value >> 8);
    out[2 * k + 1] = static_cast<uint8_t>(value);
  }
  fBound.position += n;
  *size = kSampleBytes * static_cast<unsigned long>(n);
  *consumed = static_cast<unsigned long>(n);
  block->bitsPerSample = 16;
  block->encoding = kSoundEncodingLin16;
  block->rate = fBound.rate;
  return 0;
}

long TMuLawCodec::Consume(const void* buffer, unsigned long* size, unsigned long* produced,
                          const CodecBlock*) {
  unsigned long offered = *size;
  *size = 0;
  *produced = 0;
  if (fBound.data == nullptr) return kSoundErrNoData;
  long n = std::min<long>(fBound.Left(), static_cast<long>(offered / kSampleBytes));
  auto* in = static_cast<const uint8_t*>(buffer);
  for (long k = 0; k < n; ++k)
    fBound.data[fBound.position + k] =
        MuLawFromLin16(static_cast<int16_t>(static_cast<uint16_t>(in[2 * k] << 8 | in[2 * k + 1])));
  fBound.position += n;
  *size = kSampleBytes * static_cast<unsigned long>(n);
  *produced = static_cast<unsigned long>(n);
  return 0;
}
