// Sound codecs: the records that describe a block of sound (`SoundBlock`, `CodecBlock`), the codec
// interface created by name through the protocol registry, and the exception-safe wrappers through
// which the sound system calls every codec. A codec never keeps a pointer to a block it was given.
#pragma once

#include <cstdint>

#include "base/Protocols.h"

class TSoundCodec;

// Volume words: 16.16 decibels, or one of these.
constexpr long kSoundVolumeNone = 0x7FFFFFFF;                          // the sound gives no volume
constexpr long kSoundVolumeHostKept = 0x7FFFFFFE;                      // the host keeps the volume
constexpr long kSoundVolumeSilent = static_cast<int32_t>(0x80000000);  // silence (held sign-extended)

// One sound to play or record, as clients send it and server nodes copy it. Machine words in order.
struct SoundBlock {
  void* data;            // samples, or coded bytes for a sound with a codec
  long count;            // samples; coded bytes for a sound with a codec
  long bitsPerSample;    // 8 or 16 (a codec sound: of the decoded samples)
  long encoding;         // kSoundEncodingStd8, kSoundEncodingMuLaw or kSoundEncodingLin16
  unsigned long rate;    // 16.16 Hz, unsigned 32 bits in a full word
  long volume;           // 16.16 decibels, kSoundVolumeNone or kSoundVolumeSilent
  long start;            // the first sample to play
  long playCount;        // samples to play
  long loops;            // times played again after the first
  unsigned long refCon;  // the client's word
  TSoundCodec* codec;    // null for plain samples
  long bufferSize;       // bytes per codec buffer (codec sounds)
  long bufferCount;      // codec buffers (codec sounds)
};

// What a codec is told and tells back. Machine words in order.
struct CodecBlock {
  long result;  // 0 from a sound block; negative keeps the block from being copied back
  void* data;
  long count;
  long bitsPerSample;
  long encoding;
  long rate;  // 16.16 Hz, sign-extended from the sound block's 32 bits
  unsigned long refCon;
};

// Fills a codec block from a sound block (result 0).
void ConvertCodecBlock(const SoundBlock* sound, CodecBlock* codec);
// Copies data, count, bits, encoding, rate (low 32 bits) and reference back unless the result is
// negative.
void ConvertCodecBlock(const CodecBlock* codec, SoundBlock* sound);

// The data a codec is bound to by `Reset`, and how far it has got in it.
struct SCodecData {
  uint8_t* data = nullptr;
  long size = 0;  // bytes (for mu-law, one a sample)
  long position = 0;
  long encoding = 0;
  long rate = 0;  // 16.16 Hz
  long bits = 0;

  // Takes data, count, encoding, rate and bits from the block (a negative count as 0); position 0.
  void Bind(const CodecBlock* block);
  long Left() const { return size - position; }
  bool Used() const { return position == size; }
};

// The codec interface. Operations in slot order; no destructor slots (`Delete` releases).
class TSoundCodec : public TProtocol {
 public:
  // An instance of the implementation of that name, or null when none is registered.
  static TSoundCodec* New(const char* implementationName);

  virtual long Init(CodecBlock* block) = 0;   // once, after creation
  virtual long Reset(CodecBlock* block) = 0;  // binds new data and clears the position
  // Decodes into buffer: *size is the room in bytes on entry, the bytes written on return;
  // *consumed the coded bytes (or samples) used. Rewrites the block's bits, encoding and rate to
  // describe what it produced.
  virtual long Produce(void* buffer, unsigned long* size, unsigned long* consumed, CodecBlock* block) = 0;
  // Encodes from buffer: *size is the bytes offered on entry, the bytes taken on return; *produced
  // the coded units written.
  virtual long Consume(const void* buffer, unsigned long* size, unsigned long* produced,
                       const CodecBlock* block) = 0;
  virtual long Start() = 0;
  virtual long Stop(int how) = 0;
  virtual bool BufferCompleted() = 0;  // the bound data is used up
};

constexpr const char* kSoundCodecInterface = "TSoundCodec";

// Each calls one operation inside an exception handler and answers kSoundErrGeneral when anything
// is thrown, else the operation's result (0 for Start and Stop).
long SafeCodecInit(TSoundCodec* codec, CodecBlock* block);
long SafeCodecReset(TSoundCodec* codec, CodecBlock* block);
long SafeCodecProduce(TSoundCodec* codec, void* buffer, unsigned long* size, unsigned long* consumed,
                      CodecBlock* block);
long SafeCodecConsume(TSoundCodec* codec, const void* buffer, unsigned long* size, unsigned long* produced,
                      const CodecBlock* block);
long SafeCodecStart(TSoundCodec* codec);
long SafeCodecStop(TSoundCodec* codec, int how);
// Releases the codec through the registry; exceptions are swallowed.
void SafeCodecDelete(TSoundCodec* codec);

// Registers the class records of the four codecs of the system (TMuLawCodec, TIMACodec, TGSMCodec and
// TDTMFCodec); registering again does no harm.
void RegisterSoundCodecs();
