// Writes the seed files of the compression fuzzers: chunks and streams of zero-heavy pages, text,
// pointer-like words and random bytes, made with the coders themselves. Usage:
//   make_compression_corpora <fuzz directory>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "soups/compression/ArithmeticCompressor.h"
#include "soups/compression/BrevixCompressor.h"
#include "soups/compression/LZCompressor.h"
#include "soups/compression/UnicodeCompressor.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The generator is seeded from the kind and size alone, so a rerun gives the same bytes: kind 1 at
// 1500 bytes seeds with 2500.
Bytes Sample(int kind, size_t size) {
  std::mt19937 random(uint32_t(kind * 1000 + size));
  Bytes bytes(size, 0);
  const char* text = "the soup entry of a large object on the store holds a page of 1024 bytes ";
  for (size_t i = 0; i < size; i++) {
    switch (kind) {
      case 0:
        // The first draw lets about one byte in 13 through, and a second draw gives its value,
        // which may itself be zero.
        bytes[i] = random() % 13 == 0 ? uint8_t(random()) : 0;
        break;
      case 1:
        // The text is 73 characters long with its trailing space, so the index wraps before the
        // terminating zero. A change to the text must change the 73 too.
        bytes[i] = uint8_t(text[i % 73]);
        break;
      case 2:
        // Four bytes make one word: 0x0C, 0x10, a value from 0 to 3, then a multiple of 8. The
        // cast drops the high bit of the shift, so 33 << 3 = 264 is stored as 0x08.
        bytes[i] = i % 4 == 0   ? 0x0C
                   : i % 4 == 3 ? uint8_t((random() % 64) << 3)
                                : uint8_t(i % 4 == 1 ? 0x10 : random() % 4);
        break;
      default:
        bytes[i] = uint8_t(random());
        break;
    }
  }
  return bytes;
}

void Write(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Stream passes its byte vector as refCon. The bytes are copied out during the call, so nothing
// here keeps the coder's pointer.
long Collect(void* refCon, void* data, unsigned long size, unsigned char) {
  auto* out = static_cast<Bytes*>(refCon);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  return 0;
}

template <class Compressor>
Bytes Chunk(const Bytes& input) {
  Compressor* compressor = NewProtocolFrom<Compressor>(Compressor::kClassInfo);
  // The estimate only sizes the buffer; Compress reports the real length in size, and the resize
  // below cuts the chunk to it.
  Bytes chunk(compressor->EstimatedCompressedSize(nullptr, input.size()));
  unsigned long size = 0;
  compressor->Compress(&size, chunk.data(), chunk.size(), const_cast<uint8_t*>(input.data()), input.size());
  compressor->Delete();
  chunk.resize(size);
  return chunk;
}

template <class Compressor>
Bytes Stream(const Bytes& input) {
  Compressor* compressor = NewProtocolFrom<Compressor>(Compressor::kClassInfo);
  Bytes stream;
  compressor->Init(nullptr);
  // The callback and its vector are set before the first WriteChunk, so that output has somewhere
  // to go.
  compressor->fCallback = Collect;
  compressor->fRefCon = &stream;
  // The mask rounds an odd length down to whole 16-bit units, so 301 bytes would be written as
  // 300.
  compressor->WriteChunk(const_cast<uint8_t*>(input.data()), long(input.size() & ~size_t(1)));
  compressor->Flush();
  compressor->Delete();
  return stream;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_compression_corpora <fuzz directory>\n");
    return 2;
  }
  InitHostStandaloneHeap(4 * 1024 * 1024);
  std::string dir = argv[1];
  const char* names[] = {"zeros", "text", "words", "random"};
  for (int kind = 0; kind < 4; kind++) {
    for (size_t size : {size_t(1024), size_t(300)}) {
      Bytes input = Sample(kind, size);
      std::string name = std::string(names[kind]) + "-" + std::to_string(size);
      Write(dir + "/corpus-lz/" + name, Chunk<TLZCompressor>(input));
      Write(dir + "/corpus-brevix/" + name, Chunk<TBrevixCompressor>(input));
      Write(dir + "/corpus-arithmetic/" + name, Stream<TArithmeticCompressor>(input));
      Write(dir + "/corpus-unicode/" + name, Stream<TUnicodeCompressor>(input));
    }
  }
  Write(dir + "/corpus-lz/text-1500", Chunk<TLZCompressor>(Sample(1, 1500)));
  return 0;
}
