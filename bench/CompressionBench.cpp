// The LZ page coder against zlib at level 1 and LZ4 (for reference) on 1 KB pages of text, store
// objects, zero-heavy pages and random bytes: compressing and expanding 64 pages per iteration. After
// the runs it prints each coder's MB/s, LZ's speed relative to zlib and the compressed sizes.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "base/Memory.h"
#include "soups/compression/LZCompressor.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kPage = 1024;
// Each benchmark iteration handles all 64 pages, 65536 bytes in, and the MB/s figures rest on that
// product.
constexpr size_t kPages = 64;
// The order is shared: a kind's index selects the case in MakePages and the row of
// gCompressedBytes.
const char* const kKinds[] = {"text", "objects", "zeros", "random"};
// A coder's index selects the class in MakeCoder and the column of gCompressedBytes; main reads
// index 1 as zlib, the divisor of the speeds.
const char* const kCoders[] = {"veltor", "zlib", "lz4"};

// 64 pages of a kind of data.
Bytes MakePages(int kind) {
  // The seed depends on the kind alone, so each coder, compressing or expanding, gets the same
  // bytes.
  std::mt19937 random(uint32_t(kind + 1));
  Bytes bytes(kPage * kPages, 0);
  // The draws below take random() % 15, which must stay equal to the number of entries here.
  static const char* const kWords[] = {"the ",    "soup ",  "entry ", "of ",   "a ",
                                       "store ",  "index ", "frame ", "page ", "large ",
                                       "object ", "and ",   "name ",  "1024 ", "\r"};
  std::string text;
  switch (kind) {
    case 0:
      while (text.size() < bytes.size())
        text += kWords[random() % 15];
      // The text may run past the end by part of its last word; the copy cuts it at the buffer's
      // size.
      std::memcpy(bytes.data(), text.data(), bytes.size());
      break;
    case 1:  // stored frames: maps, tagged references, small integers, symbols' names
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t word;
        // Six equally likely shapes of word; the default case supplies one with no pattern at all.
        switch (random() % 6) {
          case 0:
            // The value sits above two zero tag bits: 5 is stored as 20.
            word = uint32_t(random() % 200) << 2;
            break;  // an integer
          case 1:
            word = 0x00000002;
            break;  // nil
          case 2:
            word = (uint32_t(random() % 4096) << 2) | 1;
            break;  // a reference
          case 3:
            // Multiples of 8 from 0x00400000 to 0x00400FF8, so the upper bytes repeat from one
            // address to the next.
            word = 0x00400000 + ((random() % 512) << 3);
            break;  // an address
          case 4:
            word = uint32_t(kWords[random() % 15][0]) << 24 | 0x6F7570;
            break;
          default:
            word = random();
            break;
        }
        // Stores the high byte first whatever the host's byte order: 0x00400008 becomes 00 40 00
        // 08.
        for (int b = 0; b < 4; b++)
          bytes[i + size_t(b)] = uint8_t(word >> (24 - 8 * b));
      }
      break;
    case 2:
      // About one word in twenty gets a random last byte, some 13 of a page's 256 words; the rest
      // stays zero.
      for (size_t i = 0; i < bytes.size(); i += 4)
        if (random() % 20 == 0) bytes[i + 3] = uint8_t(random());
      break;
    default:
      for (uint8_t& byte : bytes)
        byte = uint8_t(random());
      break;
  }
  return bytes;
}

// One coder over pages: compress a page into out (answering its size), expand it back.
struct Coder {
  // The benchmarks delete coders through this base, and the derived destructors release the
  // compressors and zlib's streams.
  virtual ~Coder() = default;
  virtual size_t Compress(const uint8_t* page, uint8_t* out, size_t room) = 0;
  // The size must be the one Compress answered for this chunk, and page must have room for kPage
  // bytes.
  virtual void Expand(const uint8_t* chunk, size_t size, uint8_t* page) = 0;
};

struct VeltorCoder : Coder {
  TLZCompressor* compressor = NewProtocolFrom<TLZCompressor>(TLZCompressor::kClassInfo);
  TLZDecompressor* decompressor = NewProtocolFrom<TLZDecompressor>(TLZDecompressor::kClassInfo);
  ~VeltorCoder() override {
    compressor->Delete();
    decompressor->Delete();
  }
  size_t Compress(const uint8_t* page, uint8_t* out, size_t room) override {
    unsigned long size = 0;
    compressor->Compress(&size, out, room, const_cast<uint8_t*>(page), kPage);
    return size;
  }
  void Expand(const uint8_t* chunk, size_t size, uint8_t* page) override {
    unsigned long produced = 0;
    decompressor->Decompress(&produced, page, kPage, const_cast<uint8_t*>(chunk), size);
  }
};

// The streams are set up once and only reset for each page, so the timed loops don't include
// zlib's allocation.
struct ZlibCoder : Coder {
  // Zeroed fields make zlib use its default allocators.
  z_stream deflater{};
  z_stream inflater{};
  ZlibCoder() {
    deflateInit(&deflater, 1);
    inflateInit(&inflater);
  }
  ~ZlibCoder() override {
    deflateEnd(&deflater);
    inflateEnd(&inflater);
  }
  size_t Compress(const uint8_t* page, uint8_t* out, size_t room) override {
    // A finished stream takes no new input until it is reset. The reset also drops the history, so
    // each page can be expanded alone.
    deflateReset(&deflater);
    deflater.next_in = const_cast<uint8_t*>(page);
    deflater.avail_in = kPage;
    deflater.next_out = out;
    deflater.avail_out = unsigned(room);
    // Z_FINISH ends the stream in this one call, which needs the whole output to fit in room.
    deflate(&deflater, Z_FINISH);
    return room - deflater.avail_out;
  }
  void Expand(const uint8_t* chunk, size_t size, uint8_t* page) override {
    inflateReset(&inflater);
    inflater.next_in = const_cast<uint8_t*>(chunk);
    inflater.avail_in = unsigned(size);
    inflater.next_out = page;
    inflater.avail_out = kPage;
    inflate(&inflater, Z_FINISH);
  }
};

struct LZ4Coder : Coder {
  size_t Compress(const uint8_t* page, uint8_t* out, size_t room) override {
    // LZ4 answers 0 when the output doesn't fit; its worst case for 1024 bytes is 1044, well below
    // kRoom.
    return size_t(LZ4_compress_default(reinterpret_cast<const char*>(page), reinterpret_cast<char*>(out),
                                       kPage, int(room)));
  }
  void Expand(const uint8_t* chunk, size_t size, uint8_t* page) override {
    LZ4_decompress_safe(reinterpret_cast<const char*>(chunk), reinterpret_cast<char*>(page), int(size),
                        kPage);
  }
};

// The caller owns the coder and deletes it.
Coder* MakeCoder(int coder) {
  if (coder == 0) return new VeltorCoder;
  if (coder == 1) return new ZlibCoder;
  return new LZ4Coder;
}

// Random bytes can grow when compressed, so the output gets twice a page.
constexpr size_t kRoom = 2 * kPage;
// Filled by BM_Compress and read by main; an entry stays 0 if its benchmark was filtered out.
size_t gCompressedBytes[4][3];

void BM_Compress(benchmark::State& state, int kind, int coder) {
  Bytes pages = MakePages(kind);
  Coder* codec = MakeCoder(coder);
  Bytes out(kRoom);
  size_t total = 0;
  for (auto _ : state) {
    // Starts again at each iteration, so the total is that of one pass over the 64 pages, not of
    // the whole run.
    total = 0;
    for (size_t p = 0; p < kPages; p++)
      total += codec->Compress(pages.data() + p * kPage, out.data(), kRoom);
    benchmark::DoNotOptimize(out.data());
  }
  gCompressedBytes[kind][coder] = total;
  // Counts the bytes before compression, so coders with different ratios compare on equal work.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pages.size()));
  delete codec;
}

void BM_Expand(benchmark::State& state, int kind, int coder) {
  Bytes pages = MakePages(kind);
  Coder* codec = MakeCoder(coder);
  // The pages are compressed before the timed loop, so only expanding is measured.
  std::vector<Bytes> chunks;
  for (size_t p = 0; p < kPages; p++) {
    Bytes chunk(kRoom);
    // Compress writes into the full kRoom bytes first; the chunk is then cut to the size it
    // answered, which Expand is given.
    chunk.resize(codec->Compress(pages.data() + p * kPage, chunk.data(), kRoom));
    chunks.push_back(chunk);
  }
  Bytes page(kPage);
  for (auto _ : state) {
    for (const Bytes& chunk : chunks)
      codec->Expand(chunk.data(), chunk.size(), page.data());
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pages.size()));
  delete codec;
}

void RegisterAll() {
  for (int kind = 0; kind < 4; kind++)
    for (int coder = 0; coder < 3; coder++) {
      // Names such as "Compress/text/zlib" are the keys main builds again to find the times, so
      // both places must change together.
      std::string suffix = std::string("/") + kKinds[kind] + "/" + kCoders[coder];
      benchmark::RegisterBenchmark(("Compress" + suffix).c_str(), BM_Compress, kind, coder);
      benchmark::RegisterBenchmark(("Expand" + suffix).c_str(), BM_Expand, kind, coder);
    }
}

double MegabytesPerSecond(const TRatioReporter& reporter, const std::string& name) {
  auto found = reporter.times.find(name);
  // Answers 0 for a benchmark that didn't run, which main's divisions check for.
  if (found == reporter.times.end() || found->second <= 0) return 0;
  // Times are in nanoseconds per iteration of 64 KB.
  return double(kPage * kPages) / found->second * 1e9 / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // The heap comes before the runs, since the benchmarks create the LZ compressor objects.
  InitHostStandaloneHeap(16 * 1024 * 1024);
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nLZ on 1 KB pages against zlib -1 and LZ4 (MB/s; speed = LZ / zlib; size = compressed / input)\n");
  std::printf("%-8s %9s %9s %9s %7s | %9s %9s %9s %7s | %6s %6s %6s\n", "pages", "LZ comp", "zlib", "lz4",
              "speed", "LZ exp", "zlib", "lz4", "speed", "LZ", "zlib", "lz4");
  for (int kind = 0; kind < 4; kind++) {
    double comp[3], expand[3], size[3];
    for (int coder = 0; coder < 3; coder++) {
      std::string suffix = std::string("/") + kKinds[kind] + "/" + kCoders[coder];
      comp[coder] = MegabytesPerSecond(reporter, "Compress" + suffix);
      expand[coder] = MegabytesPerSecond(reporter, "Expand" + suffix);
      size[coder] = double(gCompressedBytes[kind][coder]) / double(kPage * kPages);
    }
    // A speed above 1 means LZ is faster than zlib; without a zlib time it is printed as 0.
    std::printf("%-8s %9.1f %9.1f %9.1f %7.2f | %9.1f %9.1f %9.1f %7.2f | %6.3f %6.3f %6.3f\n", kKinds[kind],
                comp[0], comp[1], comp[2], comp[1] > 0 ? comp[0] / comp[1] : 0, expand[0], expand[1],
                expand[2], expand[1] > 0 ? expand[0] / expand[1] : 0, size[0], size[1], size[2]);
  }
  benchmark::Shutdown();
  return 0;
}
