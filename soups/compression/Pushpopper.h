// The bit stream of the LZ coder. Codes are written most significant bit first, into bytes that fill
// from their most significant bit: the stream's first bit is bit 7 of byte 0. The writer never stores
// past its capacity and the reader never loads past its buffer (bits beyond it read as 0), so that a
// damaged chunk cannot take either outside its memory.
#pragma once

#include <cstdint>
#include <cstring>

class Pushpopper {
 public:
  Pushpopper() = default;
  virtual ~Pushpopper() = default;
  Pushpopper(const Pushpopper&) = delete;
  Pushpopper& operator=(const Pushpopper&) = delete;

  // Writing: count 0, nothing pending.
  void setupwritebuffer(uint8_t* buffer, long capacity) {
    fBuffer = buffer;
    fCapacity = capacity;
    fByteCount = 0;
    fAccumulator = 0;
    fPendingBits = 0;
    fOverflowNoted = false;
  }
  // Appends the count low bits of value (count at most 20; more, or a value that does not fit, is
  // noted on standard output and the value cut to its low bits).
  void pushbits(long count, long value) {
    if (count > 20 || count < 0 || (static_cast<unsigned long>(value) >> count) != 0) {
      NoteRange(count, value);
      if (count < 0) return;
      if (count > 32) count = 32;
      value &= static_cast<long>((uint64_t(1) << count) - 1);
    }
    fAccumulator = (fAccumulator << count) | static_cast<uint64_t>(value);
    fPendingBits += count;
    while (fPendingBits >= 8) {
      fPendingBits -= 8;
      StoreByte(static_cast<uint8_t>(fAccumulator >> fPendingBits));
    }
  }
  // Stores the pending bits as a last byte padded with 0 bits.
  void flushbits() {
    if (fPendingBits > 0) StoreByte(static_cast<uint8_t>(fAccumulator << (8 - fPendingBits)));
    fPendingBits = 0;
  }
  // Bytes stored so far (those past the capacity counted too).
  long ByteCount() const { return fByteCount; }

  // Reading.
  void setupreadbuffer(const uint8_t* buffer, long capacity) {
    fInput = buffer;
    fCapacity = capacity < 0 ? 0 : capacity;
    fBitsTaken = 0;
    fCache = 0;
    fCacheBits = 0;
    fNextByte = 0;
  }
  // Takes count bits (0 to 32).
  long popbits(long count) {
    long value = static_cast<long>(peekbits(count));
    fCache <<= count;
    fCacheBits -= static_cast<int>(count);
    fBitsTaken += count;
    return value;
  }
  long popFewBits(long count) { return popbits(count); }
  // Gives the last count bits taken back to the stream.
  void restorebits(long count) {
    int64_t at = fBitsTaken - count;
    setupreadbuffer(fInput, static_cast<long>(fCapacity));
    fNextByte = at >> 3;
    popbits(at & 7);
    fBitsTaken = at;
  }
  // The next count bits (0 to 32) without taking them.
  uint32_t peekbits(long count) {
    if (count == 0) return 0;
    if (fCacheBits < count) Refill();
    return static_cast<uint32_t>(fCache >> (64 - count));
  }
  // Takes count bytes, 8 bits each, to destination.
  void popString(uint8_t* destination, long count) {
    for (long i = 0; i < count; i++)
      destination[i] = static_cast<uint8_t>(popbits(8));
  }
  // Bits taken since setupreadbuffer.
  int64_t BitsTaken() const { return fBitsTaken; }

 private:
  // Fills the cache to at least 57 bits; bytes past the buffer are 0.
  void Refill();
  void StoreByte(uint8_t byte) {
    if (fByteCount < fCapacity)
      fBuffer[fByteCount] = byte;
    else
      NoteOverflow();
    fByteCount++;
  }
  void NoteRange(long count, long value);
  void NoteOverflow();

  uint8_t* fBuffer = nullptr;
  const uint8_t* fInput = nullptr;
  int64_t fByteCount = 0;
  int64_t fCapacity = 0;
  uint64_t fAccumulator = 0;
  long fPendingBits = 0;
  int64_t fBitsTaken = 0;
  uint64_t fCache = 0;  // unread bits, most significant first
  int fCacheBits = 0;
  int64_t fNextByte = 0;  // the next byte to load into the cache
  bool fOverflowNoted = false;
};
