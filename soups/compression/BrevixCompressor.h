// The Brevix page coder: a page is coded as big-endian 32-bit words, each replaced by a short code
// when it is 0, equals a recently seen word, or differs from one only in bits 3 to 13 (relocated
// addresses and small constants in code). Both sides keep the same 16-entry word cache, reset at the
// start of every chunk.
//
//   chunk:   +0 length (4 bytes, these included) | +4 kind | +8 data
//   kind 0x00010000: word codes, most significant bit first, the last byte filled up with 1 bits:
//     00                    the word 0
//     10 iiii               cache entry i
//     01 iiii bbbbbbbbbbb   cache entry i with its bits 13..3 replaced by b
//     11 w (32 bits)        the word itself, into the least recently used entry
//   any other kind (the compressor writes 0x01000000): the input bytes unchanged
//
// The decoder reads outside input (package pages): it never writes past its destination nor reads
// past its source.
#pragma once

#include <cstdint>

#include "soups/compression/Compressor.h"
#include "soups/compression/LZCompressor.h"

constexpr uint32_t kBrevixCoded = 0x00010000;
constexpr uint32_t kBrevixStored = 0x01000000;
constexpr long kBrevixHeaderSize = 8;
constexpr long kBrevixCacheSize = 16;
// Words that differ only in these bits match near.
constexpr uint32_t kBrevixNearMask = 0xFFFFC007;

// The word cache and its rules, shared by both directions.
struct SBrevixCache {
  int64_t clock;
  uint32_t entries[kBrevixCacheSize];
  int64_t stamps[kBrevixCacheSize];

  void Reset();
  // The entry the least recently used (the smallest stamp, the lowest index among equals).
  long LeastRecentlyUsed() const;
  // Puts word into entry index and stamps it with the next clock value.
  void Use(long index, uint32_t word);
};

// Up to 34 bits of one word code, from the most significant bit of the five bytes on.
struct ByteAccessor {
  uint8_t bytes[5];
};

class TBrevixCompressor : public TCompressor {
 public:
  static const TClassInfo kClassInfo;

  long Init(void* argument) override;
  long Compress(unsigned long* compressedSize, void* destination, unsigned long destinationSize, void* source,
                unsigned long sourceSize) override;
  unsigned long EstimatedCompressedSize(void* source, unsigned long sourceSize) override;
  using TCompressor::Compress;
  using TCompressor::EstimatedCompressedSize;

  long HeaderSize() { return kBrevixHeaderSize; }
  long Finish(void*, unsigned long) { return 0; }
  long CompressChunk(unsigned long* compressedSize, void* destination, unsigned long destinationSize,
                     void* source, unsigned long sourceSize);
  void InitCache() { fCache.Reset(); }
  // Applies the cache rules to one word, fills the accessor with its code and answers the code's
  // length in bits.
  long CacheAndCompress(unsigned int word, ByteAccessor* code);

 private:
  SBrevixCache fCache;
};

class TBrevixDecompressor : public TDecompressor {
 public:
  static const TClassInfo kClassInfo;

  long Init(void* argument) override;
  long Decompress(unsigned long* decompressedSize, void* destination, unsigned long destinationSize,
                  void* source, unsigned long sourceSize) override;

  long DecompressedLength(void*, unsigned long) { return 1024; }
  long HeaderSize() { return kBrevixHeaderSize; }
  long Finish(void*, unsigned long) { return 0; }
  // Answers 0, -32100 when the output would pass the destination, -10006 for a length word that is
  // below 8 or beyond the source.
  long DecompressChunk(unsigned long* decompressedSize, void* destination, unsigned long destinationSize,
                       void* source, unsigned long sourceSize);

 private:
  SBrevixCache fCache;
};

class TBrevixCallbackCompressor : public TPageCallbackCompressor {
 public:
  static const TClassInfo kClassInfo;
  void New();
};
