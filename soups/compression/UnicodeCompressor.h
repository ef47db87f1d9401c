// The Unicode text coder: UTF-16 text (big-endian characters) coded by runs of characters that share
// the high byte of an alphabetic script block. The coded stream is a sequence of units, with no header
// and no end mark:
//
//   run:               h (a run high byte) | n (1..255) | n low bytes, each a character (h, low)
//   single character:  h (any other byte) | low
//
// The decoder reads outside input (stored text): a damaged stream answers -10006 and never hands out a
// byte it did not receive.
#pragma once

#include <cstdint>

#include "soups/compression/CallbackCompressor.h"

// The run high bytes as a bit table indexed by the high byte h: byte h / 8, bit 7 - h % 8.
extern const uint8_t gUnicodeLookupTable[32];

inline bool IsUnicodeRunHighByte(uint8_t high) {
  return (gUnicodeLookupTable[high >> 3] >> (7 - (high & 7))) & 1;
}

constexpr long kUnicodeRunLimit = 255;
constexpr long kUnicodeOutputPiece = 128;

class TUnicodeCompressor : public TCallbackCompressor {
 public:
  static const TClassInfo kClassInfo;

  void New();
  long Init(void* argument) override;
  long Reset() override;
  long WriteChunk(void* data, long count) override;
  long Flush() override;
  // Emits the open run, if any, and closes it.
  void WriteRun();

 private:
  void Emit(uint8_t byte);

  uint8_t fOutput[kUnicodeOutputPiece];
  long fOutputCount = 0;
  long fRunCount = 0;
  uint8_t fRunHigh = 0;
  uint8_t fRun[kUnicodeRunLimit];
};

class TUnicodeDecompressor : public TCallbackDecompressor {
 public:
  static const TClassInfo kClassInfo;

  void New();
  long Init(void* argument) override;
  long Reset() override;
  long ReadChunk(void* data, long* count, unsigned char* done) override;
  // Hands over the rest of the coded stream, whole, in memory: units are then taken from those bytes,
  // and the stream ends with their last, exactly as if the callback had handed them out and ended
  // there; the callback is not called again until `Reset` or `DropWholeInput`. The bytes must stay
  // as they are until then. A pending run's characters are kept either way.
  void TakeWholeInput(const uint8_t* bytes, long length);
  void DropWholeInput();

 private:
  // Reads exactly count bytes of the current unit; -10006 when the input ends short of them.
  long ReadUnitBytes(uint8_t* buffer, long count);
  // ReadChunk over the whole input in memory.
  long ReadChunkWhole(uint8_t* out, long* count, unsigned char* done);
  static void PutCharacters(uint8_t* out, uint8_t high, const uint8_t* lows, long count);
  long DeliverRun(uint8_t* out, long room);

  uint8_t fRunCount = 0;  // the current run's count; 0 when no run is pending
  long fRunIndex = 0;     // the next of its low bytes to deliver
  uint8_t fRunHigh = 0;
  uint8_t fRun[kUnicodeRunLimit];
  bool fInputEnded = false;
  const uint8_t* fWhole = nullptr;  // the whole input in memory, or null to read through the callback
  long fWholeLength = 0;
  long fWholeAt = 0;  // the next of its bytes to take
};
