// The sound block records, the codec interface's creation by name, the safe wrappers and the
// registration of the system's four codecs.
#include "cards-sound/sound/SoundCodec.h"

#include "base/Exceptions.h"
#include "cards-sound/sound/DTMFCodec.h"
#include "cards-sound/sound/GSMCodec.h"
#include "cards-sound/sound/IMACodec.h"
#include "cards-sound/sound/MuLawCodec.h"
#include "cards-sound/sound/SoundErrors.h"

// Carries sound descriptions to and from the form codecs use, creates codecs by name and shields
// callers from codec exceptions. One ConvertCodecBlock overload fills a codec block and the other
// copies it back, unless the codec left a negative result. The Safe wrappers all run their
// operation through Guarded. RegisterSoundCodecs has to run before TSoundCodec::New can find the
// four codecs by name.
void ConvertCodecBlock(const SoundBlock* sound, CodecBlock* codec) {
  codec->result = 0;
  codec->data = sound->data;
  codec->count = sound->count;
  codec->bitsPerSample = sound->bitsPerSample;
  codec->encoding = sound->encoding;
  codec->rate = static_cast<int32_t>(static_cast<uint32_t>(sound->rate));
  codec->refCon = sound->refCon;
}

void ConvertCodecBlock(const CodecBlock* codec, SoundBlock* sound) {
  if (codec->result < 0) return;
  sound->data = codec->data;
  sound->count = codec->count;
  sound->bitsPerSample = codec->bitsPerSample;
  sound->encoding = codec->encoding;
  // 44100 Hz is 0xAC440000 in 16.16, which is negative once sign-extended into the codec block;
  // the cast drops the extended sign bits again.
  sound->rate = static_cast<uint32_t>(codec->rate);
  sound->refCon = codec->refCon;
}

void SCodecData::Bind(const CodecBlock* block) {
  data = static_cast<uint8_t*>(block->data);
  // With a size of 0, Used() is true straight away and Left() is 0. Only the data pointer is kept,
  // so the data must outlive its use by the codec.
  size = block->count > 0 ? block->count : 0;
  position = 0;
  encoding = block->encoding;
  rate = block->rate;
  bits = block->bitsPerSample;
}

TSoundCodec* TSoundCodec::New(const char* implementationName) {
  return NewProtocolByName<TSoundCodec>(kSoundCodecInterface, implementationName);
}

namespace {

// Runs one codec operation under a handler: any exception becomes kSoundErrGeneral.
template <typename Body>
long Guarded(Body&& body) {
  long result = kSoundErrGeneral;
  TExceptionHandler handler;
  // A body that throws never assigns result; a non-null return from Run marks that case.
  if (handler.Run([&] { result = body(); }) != nullptr) return kSoundErrGeneral;
  return result;
}

}  // namespace

long SafeCodecInit(TSoundCodec* codec, CodecBlock* block) {
  return Guarded([&] { return codec->Init(block); });
}

long SafeCodecReset(TSoundCodec* codec, CodecBlock* block) {
  return Guarded([&] { return codec->Reset(block); });
}

long SafeCodecProduce(TSoundCodec* codec, void* buffer, unsigned long* size, unsigned long* consumed,
                      CodecBlock* block) {
  return Guarded([&] { return codec->Produce(buffer, size, consumed, block); });
}

long SafeCodecConsume(TSoundCodec* codec, const void* buffer, unsigned long* size, unsigned long* produced,
                      const CodecBlock* block) {
  return Guarded([&] { return codec->Consume(buffer, size, produced, block); });
}

long SafeCodecStart(TSoundCodec* codec) {
  // What Start itself returns is dropped, so only an exception gives a nonzero answer.
  return Guarded([&] {
    codec->Start();
    return 0L;
  });
}

long SafeCodecStop(TSoundCodec* codec, int how) {
  return Guarded([&] {
    codec->Stop(how);
    return 0L;
  });
}

void SafeCodecDelete(TSoundCodec* codec) {
  // Tested outside the handler, since a call through a null pointer is not a C++ exception it
  // could catch.
  if (codec == nullptr) return;
  Guarded([&] {
    codec->Delete();
    return 0L;
  });
}

void RegisterSoundCodecs() {
  TMuLawCodec::kClassInfo.Register();
  TIMACodec::kClassInfo.Register();
  TGSMCodec::kClassInfo.Register();
  TDTMFCodec::kClassInfo.Register();
}
