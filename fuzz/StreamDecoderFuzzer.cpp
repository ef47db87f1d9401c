// Fuzzes a streaming decoder (arithmetic, or Unicode runs when built with VELTOR_FUZZ_UNICODE) with any
// bytes as the coded stream, handed out by the input callback in pieces of random sizes and read in
// requests of random sizes into buffers of exactly that size. Every read must return, deliver no more
// than asked and, once the input is spent, end the stream or fail. The same bytes must come back
// through the compressor and decompressor unchanged. The Unicode decoder given the whole stream in
// memory must answer the same text and the same ending as through its callback.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/Memory.h"

#ifdef VELTOR_FUZZ_UNICODE
#include "soups/compression/UnicodeCompressor.h"
using FuzzCompressor = TUnicodeCompressor;
using FuzzDecompressor = TUnicodeDecompressor;
constexpr long kUnit = 2;
#else
#include "soups/compression/ArithmeticCompressor.h"
using FuzzCompressor = TArithmeticCompressor;
using FuzzDecompressor = TArithmeticDecompressor;
constexpr long kUnit = 1;
#endif

namespace {

// Output beyond this is not asked for: a short arithmetic stream can code a very long text.
constexpr size_t kMaxOutput = 1 << 14;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Source {
  const uint8_t* data;
  size_t size;
  size_t position;
  std::minstd_rand random;
};

long Feed(void* refCon, void* buffer, long* size, unsigned char* ended) {
  auto* source = static_cast<Source*>(refCon);
  size_t give = std::min<size_t>(size_t(*size), source->size - source->position);
  if (give > 1) give = 1 + source->random() % give;
  if (give > 0) std::memcpy(buffer, source->data + source->position, give);
  source->position += give;
  *size = long(give);
  *ended = source->position == source->size;
  return 0;
}

long Collect(void* refCon, void* data, unsigned long size, unsigned char) {
  auto* out = static_cast<std::vector<uint8_t>*>(refCon);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  return 0;
}

// Decodes the stream; answers whether it ended cleanly, and the text.
bool Decode(FuzzDecompressor* decompressor, const uint8_t* data, size_t size, std::vector<uint8_t>* text) {
  Source source{data, size, 0, std::minstd_rand(uint32_t(size) * 2654435761u + 1)};
  Check(decompressor->Reset() == 0);
  decompressor->fCallback = Feed;
  decompressor->fRefCon = &source;
  while (text->size() < kMaxOutput) {
    long wanted = kUnit * long(source.random() % 300);
    std::vector<uint8_t> buffer(static_cast<size_t>(wanted));
    long count = wanted;
    unsigned char done = 0;
    size_t before = source.position;
    long result = decompressor->ReadChunk(buffer.data(), &count, &done);
    Check(count >= 0 && count <= wanted);
    text->insert(text->end(), buffer.begin(), buffer.begin() + count);
    if (result != 0) return false;
    if (done) return true;
    // A read that asked for something and got nothing must have taken input, or the stream is stuck.
    if (wanted > 0 && count == 0) Check(source.position > before);
  }
  return false;
}

#ifdef VELTOR_FUZZ_UNICODE
// The same with the whole stream handed over in memory.
bool DecodeWhole(FuzzDecompressor* decompressor, const uint8_t* data, size_t size,
                 std::vector<uint8_t>* text) {
  std::minstd_rand random(uint32_t(size) * 40503u + 7);
  Check(decompressor->Reset() == 0);
  decompressor->fCallback = nullptr;
  decompressor->fRefCon = nullptr;
  decompressor->TakeWholeInput(data, long(size));
  bool ended = false;
  while (text->size() < kMaxOutput) {
    long wanted = kUnit * long(random() % 300);
    std::vector<uint8_t> buffer(static_cast<size_t>(wanted));
    long count = wanted;
    unsigned char done = 0;
    long result = decompressor->ReadChunk(buffer.data(), &count, &done);
    Check(count >= 0 && count <= wanted);
    text->insert(text->end(), buffer.begin(), buffer.begin() + count);
    if (result != 0) break;
    if (done) {
      ended = true;
      break;
    }
  }
  Check(decompressor->Reset() == 0);
  return ended;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(4 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDecompressor* decompressor = [] {
    auto* made = NewProtocolFrom<FuzzDecompressor>(FuzzDecompressor::kClassInfo);
    Check(made->Init(nullptr) == 0);
    return made;
  }();
  static FuzzCompressor* compressor = [] {
    auto* made = NewProtocolFrom<FuzzCompressor>(FuzzCompressor::kClassInfo);
    Check(made->Init(nullptr) == 0);
    return made;
  }();
  std::vector<uint8_t> input(data, data + size);
  std::vector<uint8_t> text;
  bool ended = Decode(decompressor, input.data(), input.size(), &text);
#ifdef VELTOR_FUZZ_UNICODE
  std::vector<uint8_t> whole;
  bool wholeEnded = DecodeWhole(decompressor, input.data(), input.size(), &whole);
  if (text.size() < kMaxOutput && whole.size() < kMaxOutput) Check(wholeEnded == ended && whole == text);
#else
  (void)ended;
#endif

  size_t plain = size - size % kUnit;
  std::vector<uint8_t> coded;
  compressor->Reset();
  compressor->fCallback = Collect;
  compressor->fRefCon = &coded;
  Check(compressor->WriteChunk(input.data(), long(plain)) == 0);
  Check(compressor->Flush() == 0);
  std::vector<uint8_t> back;
  Check(Decode(decompressor, coded.data(), coded.size(), &back));
  Check(back.size() == plain && (plain == 0 || std::memcmp(back.data(), data, plain) == 0));
  return 0;
}
