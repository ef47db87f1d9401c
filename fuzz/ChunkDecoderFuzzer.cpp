// Fuzzes a page decoder (LZ, or Brevix when built with VELTOR_FUZZ_BREVIX) with any bytes as a chunk,
// held in a buffer of exactly their size and decoded into a 1024-byte page of exactly that size, so
// the sanitizers catch a read past the chunk or a write past the page. The same bytes as input must
// come back through the compressor and decompressor unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef VELTOR_FUZZ_BREVIX
#include "soups/compression/BrevixCompressor.h"
using FuzzCompressor = TBrevixCompressor;
using FuzzDecompressor = TBrevixDecompressor;
#else
#include "soups/compression/LZCompressor.h"
using FuzzCompressor = TLZCompressor;
using FuzzDecompressor = TLZDecompressor;
#endif
#include "base/Memory.h"
#include "soups/compression/CompressionErrors.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(4 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzCompressor* compressor = NewProtocolFrom<FuzzCompressor>(FuzzCompressor::kClassInfo);
  static FuzzDecompressor* decompressor = NewProtocolFrom<FuzzDecompressor>(FuzzDecompressor::kClassInfo);
  std::vector<uint8_t> chunk(data, data + size);
  std::vector<uint8_t> page(1024);
  unsigned long produced = 0;
  long result = decompressor->Decompress(&produced, page.data(), page.size(), chunk.data(), chunk.size());
  Check(result == kCompressionErrNone || result == kCompressionErrBadData || result == kBrevixErrOverflow);
  if (result == kCompressionErrNone) Check(produced <= page.size());

  std::vector<uint8_t> coded(compressor->EstimatedCompressedSize(chunk.data(), size));
  unsigned long codedSize = 0;
  Check(compressor->Compress(&codedSize, coded.data(), coded.size(), chunk.data(), size) ==
        kCompressionErrNone);
  Check(codedSize <= coded.size());
  std::vector<uint8_t> back(size);
  Check(decompressor->Decompress(&produced, back.data(), back.size(), coded.data(), codedSize) ==
        kCompressionErrNone);
  Check(produced == size && (size == 0 || std::memcmp(back.data(), data, size) == 0));
  return 0;
}
