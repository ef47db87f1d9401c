// Sample data for the coders' tests (zero pages, text, pointer-like words, random bytes) and the
// callbacks that collect streamed output and hand streamed input out in random pieces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace compression_samples {

using Bytes = std::vector<uint8_t>;

enum class SampleKind { kZeros, kText, kPointerWords, kRandom };
inline constexpr SampleKind kSampleKinds[] = {SampleKind::kZeros, SampleKind::kText, SampleKind::kPointerWords,
                                              SampleKind::kRandom};

inline const char* SampleName(SampleKind kind) {
  switch (kind) {
    case SampleKind::kZeros: return "zeros";
    case SampleKind::kText: return "text";
    case SampleKind::kPointerWords: return "pointer words";
    case SampleKind::kRandom: return "random";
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
      static const char* const kWords[] = {"the ", "soup ", "entry ", "store ", "frame ", "index ", "of ",
                                           "a ",   "and ",  "large ", "object ", "page ", "\r",     "1024 "};
      std::string text;
      while (text.size() < size)
        text += kWords[random() % (sizeof kWords / sizeof *kWords)];
      std::memcpy(bytes.data(), text.data(), size);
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
  return {0, 1, 2, 3, 4, 5, 7, 8, 63, 64, 65, 100, 1000, 1023, 1024, 1025, 1500, 2047, 2048, 3000, 4097, 5000};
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

}  // namespace compression_samples
