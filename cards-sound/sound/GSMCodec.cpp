// The GSM codec. libgsm works on host-order samples; the sound buffers are big-endian, so every frame
// passes through a host-order buffer of its own. A coder state that could not be created leaves the
// codec dead: `Init` says so and `Produce` and `Consume` refuse to run without a state.
#include "cards-sound/sound/GSMCodec.h"

#include <algorithm>
#include <cstring>

#include <gsm.h>

#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"

// Moves GSM speech between bound codec data and big-endian 16-bit sample buffers, one whole frame
// at a time. `Init` makes the coder state and `Reset` binds the data; `Produce` and `Consume` need
// both, and otherwise return kSoundErrNoData with both counts zero. The two share the position in
// the bound data and the coder state, so successive calls carry on where the last one stopped.
constinit const TClassInfo TGSMCodec::kClassInfo =
    MakeClassInfo<TGSMCodec>("TGSMCodec", kSoundCodecInterface);

// A pointer the hook returns goes to libgsm's decode, encode and destroy calls, so it has to be a
// real libgsm state or null.
void* (*gGSMCreateHook)() = nullptr;

namespace {
constexpr unsigned long kFrameOutput = 2 * kGSMFrameSamples;
}  // namespace

// Leaves the marker alone, so each caller sets it afterwards. With the pointer cleared, a second
// call destroys nothing.
void TGSMCodec::ReleaseState() {
  if (fMarker == kStateAllocated && fState != nullptr) gsm_destroy(static_cast<gsm>(fState));
  fState = nullptr;
}

void TGSMCodec::Delete() {
  ReleaseState();
  fMarker = 0;
}

// Releasing first keeps a repeated `Init` from leaking the earlier state.
long TGSMCodec::Init(CodecBlock*) {
  ReleaseState();
  fState = gGSMCreateHook != nullptr ? gGSMCreateHook() : gsm_create();
  fMarker = fState != nullptr ? kStateAllocated : kStateDead;
  return fState != nullptr ? 0 : kSoundErrGeneral;
}

// Only the data is bound anew; the coder state keeps what it learned from earlier frames until
// `Init` replaces it.
long TGSMCodec::Reset(CodecBlock* block) {
  fBound.Bind(block);
  return 0;
}

long TGSMCodec::Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) {
  unsigned long room = *size;
  *size = 0;
  *consumed = 0;
  if (fBound.data == nullptr || fMarker != kStateAllocated) return kSoundErrNoData;
  // With 100 bytes left and room for 700, this is min(3, 2) = 2 frames: 640 bytes written, 66
  // consumed.
  unsigned long frames =
      std::min(static_cast<unsigned long>(fBound.Left()) / kGSMFrameBytes, room / kFrameOutput);
  auto* out = static_cast<uint8_t*>(buffer);
  gsm_signal samples[kGSMFrameSamples];
  for (unsigned long frame = 0; frame < frames; ++frame) {
    // A frame without the GSM signature decodes as silence.
    if (gsm_decode(static_cast<gsm>(fState), fBound.data + fBound.position, samples) != 0)
      std::memset(samples, 0, sizeof samples);
    for (unsigned long k = 0; k < kGSMFrameSamples; ++k) {
      out[2 * k] = static_cast<uint8_t>(samples[k] >> 8);
      out[2 * k + 1] = static_cast<uint8_t>(samples[k]);
    }
    out += kFrameOutput;
    fBound.position += static_cast<long>(kGSMFrameBytes);
  }
  *size = kFrameOutput * frames;
  *consumed = kGSMFrameBytes * frames;
  block->bitsPerSample = fBound.bits;
  block->encoding = kSoundEncodingLin16;
  block->rate = fBound.rate;
  return 0;
}

long TGSMCodec::Consume(const void* buffer, unsigned long* size, unsigned long* produced, const CodecBlock*) {
  unsigned long offered = *size;
  *size = 0;
  *produced = 0;
  if (fBound.data == nullptr || fMarker != kStateAllocated) return kSoundErrNoData;
  // Here the bound data is the destination, so its remaining bytes limit the frames. Samples short
  // of a full 320 bytes are left out of *size, and the caller has to offer them again.
  unsigned long frames =
      std::min(static_cast<unsigned long>(fBound.Left()) / kGSMFrameBytes, offered / kFrameOutput);
  auto* in = static_cast<const uint8_t*>(buffer);
  gsm_signal samples[kGSMFrameSamples];
  for (unsigned long frame = 0; frame < frames; ++frame) {
    for (unsigned long k = 0; k < kGSMFrameSamples; ++k)
      samples[k] = static_cast<gsm_signal>(static_cast<uint16_t>(in[2 * k] << 8 | in[2 * k + 1]));
    gsm_encode(static_cast<gsm>(fState), samples, fBound.data + fBound.position);
    in += kFrameOutput;
    fBound.position += static_cast<long>(kGSMFrameBytes);
  }
  *size = kFrameOutput * frames;
  *produced = kGSMFrameBytes * frames;
  return 0;
}
