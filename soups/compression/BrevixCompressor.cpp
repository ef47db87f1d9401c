// The Brevix page coder.
#include "soups/compression/BrevixCompressor.h"

#include <algorithm>
#include <cstring>

#include "soups/compression/CompressionErrors.h"

// Packs big-endian 32-bit words into prefix codes of 2, 6, 17 or 34 bits, using a small cache of
// recent words. CompressChunk writes a header with the length and the kind of chunk, then the
// codes, or a plain copy of the source when coding would take more room. DecompressChunk reads the
// header and rebuilds the words. Cache slots chosen for new words are not sent, so both sides must
// make the same cache changes in the same order.
constinit const TClassInfo TBrevixCompressor::kClassInfo =
    MakeClassInfo<TBrevixCompressor>("TBrevixCompressor", "TCompressor");
constinit const TClassInfo TBrevixDecompressor::kClassInfo =
    MakeClassInfo<TBrevixDecompressor>("TBrevixDecompressor", "TDecompressor");
constinit const TClassInfo TBrevixCallbackCompressor::kClassInfo =
    MakeClassInfo<TBrevixCallbackCompressor>("TBrevixCallbackCompressor", "TCallbackCompressor",
                                             "TBrevixRelocStoreDecompressor\0\0TBrevixStoreDecompressor\0\0");

namespace {

// Writing byte by byte fixes the order whatever the processor's own, and needs no alignment.
void StoreWord(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

uint32_t LoadWord(const uint8_t* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// A bounded most-significant-first bit reader over [begin, end) of a chunk.
struct BitCursor {
  const uint8_t* bytes;
  int64_t bit;  // from the first data byte
  int64_t end;  // bits in all

  // Loads eight bytes, with zeros beyond the end, drops the bits already used in the first and
  // keeps the top count bits. At bit 10 a count of 4 starts from byte 1 and skips 2 bits. The
  // count must be 1 to 32; zero would shift by 64.
  uint32_t Peek(long count) const {
    uint64_t window = 0;
    int64_t at = bit >> 3;
    for (int i = 0; i < 8; i++)
      window = (window << 8) | (at + i < (end >> 3) ? bytes[at + i] : 0);
    return static_cast<uint32_t>((window << (bit & 7)) >> (64 - count));
  }
  // Moves on without checking the end, so the caller must first make sure the bits are there.
  uint32_t Take(long count) {
    uint32_t value = Peek(count);
    bit += count;
    return value;
  }
};

}  // namespace

void SBrevixCache::Reset() {
  clock = 0;
  for (long i = 0; i < kBrevixCacheSize; i++) {
    entries[i] = 0;
    // Use stamps from 1 up, so -1 makes untouched slots the first to be replaced.
    stamps[i] = -1;
  }
}

// The strict comparison gives ties to the lowest index, so a fresh cache fills from slot 0 up.
// Both sides depend on that choice.
long SBrevixCache::LeastRecentlyUsed() const {
  long oldest = 0;
  for (long i = 1; i < kBrevixCacheSize; i++)
    if (stamps[i] < stamps[oldest]) oldest = i;
  return oldest;
}

void SBrevixCache::Use(long index, uint32_t word) {
  clock++;
  entries[index] = word;
  stamps[index] = clock;
}

// ---------------------------------------------------------------------------------------------------
// The compressor.

long TBrevixCompressor::Init(void*) {
  return kCompressionErrNone;
}

// This is the size of a stored chunk. Coded data is never longer than the source, so a destination
// of this size holds either form.
unsigned long TBrevixCompressor::EstimatedCompressedSize(void*, unsigned long sourceSize) {
  return sourceSize + kBrevixHeaderSize;
}

long TBrevixCompressor::Compress(unsigned long* compressedSize, void* destination,
                                 unsigned long destinationSize, void* source, unsigned long sourceSize) {
  long result = Init(nullptr);
  if (result != kCompressionErrNone) return result;
  return CompressChunk(compressedSize, destination, destinationSize, source, sourceSize);
}

// Puts the code for one word at the top of five bytes and returns its length in bits. An exact
// match in slot 5 is 10 0101, so the first byte is 0x94 and the length 6.
long TBrevixCompressor::CacheAndCompress(unsigned int word, ByteAccessor* code) {
  uint64_t bits;
  long length;
  if (word == 0) {
    // A zero word leaves the cache untouched, here and in the decompressor.
    bits = 0, length = 2;
  } else {
    long found = -1;
    for (long i = 0; i < kBrevixCacheSize && found < 0; i++)
      if (((fCache.entries[i] ^ word) & kBrevixNearMask) == 0) found = i;
    if (found >= 0 && fCache.entries[found] == word) {
      bits = 0b10u << 4 | uint64_t(found), length = 6;
    } else if (found >= 0) {
      // Sends bits 3 to 13 of the word; the decompressor takes the others from the slot, so
      // kBrevixNearMask must cover at least those.
      bits = (0b01u << 4 | uint64_t(found)) << 11 | ((word >> 3) & 0x7FF), length = 17;
    } else {
      found = fCache.LeastRecentlyUsed();
      bits = uint64_t(0b11) << 32 | word, length = 34;
    }
    // A near match is overwritten in its own slot, so similar words do not spread through the
    // cache.
    fCache.Use(found, word);
  }
  uint64_t aligned = bits << (40 - length);
  for (int i = 0; i < 5; i++)
    code->bytes[i] = static_cast<uint8_t>(aligned >> (32 - 8 * i));
  return length;
}

// A chunk whose input is not whole words is stored, so that no trailing byte is lost.
long TBrevixCompressor::CompressChunk(unsigned long* compressedSize, void* destination,
                                      unsigned long destinationSize, void* source, unsigned long sourceSize) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* in = static_cast<const uint8_t*>(source);
  if (destinationSize < kBrevixHeaderSize) return kCompressionErrBadData;
  InitCache();
  bool stored = sourceSize % 4 != 0;
  // Both figures count 64 bits for the header, so the test is whether the codes outgrow the
  // source. A lone word needing 34 bits exceeds its own 32 and the chunk is stored.
  uint64_t limit = 8 * uint64_t(sourceSize) + 64;
  uint64_t total = 64;
  unsigned long words = stored ? 0 : sourceSize / 4;
  uint8_t* data = out + kBrevixHeaderSize;
  unsigned long room = destinationSize - kBrevixHeaderSize;
  uint64_t accumulator = 0;  // bits not yet stored, right-aligned
  long pending = 0;
  unsigned long written = 0;
  for (unsigned long w = 0; w < words; w++) {
    ByteAccessor code;
    long length = CacheAndCompress(LoadWord(in + 4 * w), &code);
    total += length;
    if (total > limit) {
      stored = true;
      break;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 5; i++)
      bits = bits << 8 | code.bytes[i];
    // At most 7 bits wait here before a code of up to 34 is added, so 64 bits are enough.
    accumulator = accumulator << length | bits >> (40 - length);
    pending += length;
    while (pending >= 8) {
      pending -= 8;
      if (written == room) return kCompressionErrBadData;
      data[written++] = static_cast<uint8_t>(accumulator >> pending);
    }
  }
  if (stored) {
    if (sourceSize > room) return kCompressionErrBadData;
    // Replaces any codes already written. The source must not overlap the destination.
    std::memcpy(data, in, sourceSize);
    StoreWord(out, static_cast<uint32_t>(sourceSize + kBrevixHeaderSize));
    StoreWord(out + 4, kBrevixStored);
    *compressedSize = sourceSize + kBrevixHeaderSize;
    return kCompressionErrNone;
  }
  if (pending > 0) {
    if (written == room) return kCompressionErrBadData;
    // Fills the last byte with ones, because zeros would read as a zero word. Three bits 001
    // become 0x3F.
    data[written++] = static_cast<uint8_t>(accumulator << (8 - pending) | (0xFFu >> pending));
  }
  StoreWord(out, static_cast<uint32_t>(written + kBrevixHeaderSize));
  StoreWord(out + 4, kBrevixCoded);
  *compressedSize = written + kBrevixHeaderSize;
  return kCompressionErrNone;
}

// ---------------------------------------------------------------------------------------------------
// The decompressor.

long TBrevixDecompressor::Init(void*) {
  return kCompressionErrNone;
}

long TBrevixDecompressor::Decompress(unsigned long* decompressedSize, void* destination,
                                     unsigned long destinationSize, void* source, unsigned long sourceSize) {
  return DecompressChunk(decompressedSize, destination, destinationSize, source, sourceSize);
}

long TBrevixDecompressor::DecompressChunk(unsigned long* decompressedSize, void* destination,
                                          unsigned long destinationSize, void* source,
                                          unsigned long sourceSize) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (sourceSize < kBrevixHeaderSize) return kCompressionErrBadData;
  unsigned long length = LoadWord(in);
  // The length includes the header and may be less than sourceSize; bytes beyond it are ignored.
  if (length < kBrevixHeaderSize || length > sourceSize) return kCompressionErrBadData;
  unsigned long dataSize = length - kBrevixHeaderSize;
  if (LoadWord(in + 4) != kBrevixCoded) {
    if (dataSize > destinationSize) return kBrevixErrOverflow;
    if (dataSize > 0) std::memcpy(out, in + kBrevixHeaderSize, dataSize);
    *decompressedSize = dataSize;
    return kCompressionErrNone;
  }
  // Each chunk decodes by itself, so chunks can be read in any order.
  fCache.Reset();
  BitCursor cursor{in + kBrevixHeaderSize, 0, int64_t(dataSize) * 8};
  unsigned long produced = 0;
  for (;;) {
    int64_t left = cursor.end - cursor.bit;
    if (left <= 0) break;
    // A real code starting with 11 needs 34 bits, so 11 this close to the end can only be fill.
    if (left <= 8) {  // within the last byte: one bit left, or the 11 fill, ends the stream
      if (left == 1 || cursor.Peek(2) == 0b11) break;
    }
    uint32_t tag = cursor.Take(2);
    static constexpr long kCodeBits[4] = {0, 15, 4, 32};  // after the tag: 00, 01, 10, 11
    // The word is dropped and the words before it are returned without an error.
    if (cursor.end - cursor.bit < kCodeBits[tag]) break;  // a code cut off by the chunk's end
    uint32_t word = 0;
    if (tag == 0b10) {
      long index = static_cast<long>(cursor.Take(4));
      word = fCache.entries[index];
      fCache.Use(index, word);
    } else if (tag == 0b01) {
      long index = static_cast<long>(cursor.Take(4));
      word = (fCache.entries[index] & kBrevixNearMask) | cursor.Take(11) << 3;
      fCache.Use(index, word);
    } else if (tag == 0b11) {
      word = cursor.Take(32);
      // Works out the slot the compressor replaced, which the code does not carry.
      fCache.Use(fCache.LeastRecentlyUsed(), word);
    }
    // Needs room for a whole word; on overflow *decompressedSize is left unset.
    if (destinationSize - produced < 4 || produced > destinationSize) return kBrevixErrOverflow;
    StoreWord(out + produced, word);
    produced += 4;
  }
  *decompressedSize = produced;
  return kCompressionErrNone;
}

// Only records which class does the coding; no coder is made here.
void TBrevixCallbackCompressor::New() {
  fInnerName = "TBrevixCompressor";
  fInnerRecord = &TBrevixCompressor::kClassInfo;
}
