// Sample data for the coders' tests (zero pages, text, pointer-like words, random bytes) and the
// callbacks that collect streamed output and hand streamed input out in random pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soups/compression/CallbackCompressor.h"
#include "soups/compression/Compressor.h"

namespace compression_samples {

using Bytes = std::vector<uint8_t>;

enum class SampleKind { kZeros, kText, kPointerWords, kRandom };
inline constexpr SampleKind kSampleKinds[] = {SampleKind::kZeros, SampleKind::kText,
                                              SampleKind::kPointerWords, SampleKind::kRandom};

inline const char* SampleName(SampleKind kind) {
  switch (kind) {
    case SampleKind::kZeros:
      return "zeros";
    case SampleKind::kText:
      return "text";
    case SampleKind::kPointerWords:
      return "pointer words";
    case SampleKind::kRandom:
      return "random";
  }
  return "?";
}

// size bytes of the kind; the same seed gives the same bytes.
inline Bytes MakeSample(SampleKind kind, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size, 0);
  switch (kind) {
    case SampleKind::kZeros:
      // Mostly zero, with a few scattered words as store pages have.
      for (size_t i = 0; i + 4 <= size; i += 4)
        if (random() % 16 == 0) bytes[i + 3] = uint8_t(random());
      break;
    case SampleKind::kText: {
      static const char* const kWords[] = {"the ", "soup ", "entry ", "store ",  "frame ", "index ", "of ",
                                           "a ",   "and ",  "large ", "object ", "page ",  "\r",     "1024 "};
      std::string text;
      while (text.size() < size)
        text += kWords[random() % (sizeof kWords / sizeof *kWords)];
      if (size > 0) std::memcpy(bytes.data(), text.data(), size);
      break;
    }
    case SampleKind::kPointerWords: {
      // Big-endian words near a few bases: relocated addresses and small integers.
      const uint32_t bases[] = {0x00400000, 0x0C100000, 0x00000000, 0x60000000};
      for (size_t i = 0; i < size; i += 4) {
        uint32_t word = bases[random() % 4] + ((random() % 512) << 3);
        if (random() % 7 == 0) word = random();
        for (size_t b = 0; b < 4 && i + b < size; b++)
          bytes[i + b] = uint8_t(word >> (24 - 8 * b));
      }
      break;
    }
    case SampleKind::kRandom:
      for (uint8_t& byte : bytes)
        byte = uint8_t(random());
      break;
  }
  return bytes;
}

// The sizes every coder is tried at: the edges of words, blocks and pages, and up to 5000.
inline std::vector<size_t> SampleSizes() {
  return {0,   1,    2,    3,    4,    5,    7,    8,    63,   64,   65,
          100, 1000, 1023, 1024, 1025, 1500, 2047, 2048, 3000, 4097, 5000};
}

// Those sizes and extra random ones up to 5000.
inline std::vector<size_t> SampleSizes(uint32_t seed, int extra) {
  std::vector<size_t> sizes = SampleSizes();
  std::mt19937 random(seed);
  for (int i = 0; i < extra; i++)
    sizes.push_back(random() % 5001);
  return sizes;
}

struct OutputCall {
  Bytes data;
  unsigned char last;
};

// An output callback: appends each piece to a vector of calls.
inline long CollectOutput(void* refCon, void* data, unsigned long size, unsigned char last) {
  auto* calls = static_cast<std::vector<OutputCall>*>(refCon);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  calls->push_back({Bytes(bytes, bytes + size), last});
  return 0;
}

inline Bytes Joined(const std::vector<OutputCall>& calls) {
  Bytes all;
  for (const OutputCall& call : calls)
    all.insert(all.end(), call.data.begin(), call.data.end());
  return all;
}

// An input callback's source: hands out the bytes in random pieces (at least one byte while any are
// left), setting the end flag with the last one.
struct InputSource {
  Bytes data;
  size_t position = 0;
  std::mt19937 random{1};
  bool randomPieces = true;
};

inline long FeedInput(void* refCon, void* buffer, long* size, unsigned char* ended) {
  auto* source = static_cast<InputSource*>(refCon);
  size_t give = std::min<size_t>(size_t(*size), source->data.size() - source->position);
  if (source->randomPieces && give > 1) give = 1 + source->random() % give;
  if (give > 0) std::memcpy(buffer, source->data.data() + source->position, give);
  source->position += give;
  *size = long(give);
  *ended = source->position == source->data.size();
  return 0;
}

// A buffer compressor and decompressor made from their records, with guard bytes behind every
// destination that must stay untouched.
template <class Compressor, class Decompressor>
struct PageCoder {
  Compressor* compressor = NewProtocolFrom<Compressor>(Compressor::kClassInfo);
  Decompressor* decompressor = NewProtocolFrom<Decompressor>(Decompressor::kClassInfo);
  PageCoder() = default;
  PageCoder(const PageCoder&) = delete;
  PageCoder& operator=(const PageCoder&) = delete;
  ~PageCoder() {
    compressor->Delete();
    decompressor->Delete();
  }
  Bytes Compress(const Bytes& input) {
    Bytes chunk(compressor->EstimatedCompressedSize(nullptr, input.size()) + 16, 0xEE);
    unsigned long size = 0;
    unsigned long room = chunk.size() - 16;
    EXPECT_EQ(
        compressor->Compress(&size, chunk.data(), room, const_cast<uint8_t*>(input.data()), input.size()), 0);
    for (size_t i = room; i < chunk.size(); i++)
      EXPECT_EQ(chunk[i], 0xEE) << "written past the destination";
    chunk.resize(size);
    return chunk;
  }
  // Decodes into room bytes; the output is empty on failure.
  long Decompress(const Bytes& chunk, Bytes* output, size_t room) {
    output->assign(room + 16, 0xEE);
    unsigned long size = 0;
    long result = decompressor->Decompress(&size, output->data(), room, const_cast<uint8_t*>(chunk.data()),
                                           chunk.size());
    for (size_t i = room; i < output->size(); i++)
      EXPECT_EQ((*output)[i], 0xEE) << "written past the destination";
    output->resize(result == 0 ? size : 0);
    return result;
  }
};

}  // namespace compression_samples
