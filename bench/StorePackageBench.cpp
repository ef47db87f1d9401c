// Storing a 1 MB package in a store as LZ pages and reading every page back through the LZ page
// decompressor, against the LZ coder alone compressing and expanding the same bytes page by page.
// Prints both times (processor time, best of several rounds) and their ratio; the pages' overhead
// (page objects, the directory, the frame relocation words) should keep it near 1.5 or below.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ProcessTime.h"
#include "base/Memory.h"
#include "base/PtrPipe.h"
#include "packages/StoreDecompressors.h"
#include "packages/StoredPackages.h"
#include "soups/compression/LZCompressor.h"
#include "stores/BigEndian.h"
#include "stores/HostStore.h"
#include "stores/StoreErrors.h"
#include "tests/packages/PackageBuilder.h"

namespace {

// Builds one package image and runs it through two timed paths in 1,024-byte pages. The first
// stores it in a fresh store, then follows the root record to the page directory and expands each
// page by its id. The second passes the same pages through a compressor and decompressor with no
// store. Object creation and setup stay outside both timings, and a failed check ends the run. The
// size must remain a multiple of 1,024, since both loops handle whole pages.
constexpr long kPackageSize = 1024 * 1024;
constexpr int kRounds = 5;
const char* const kProgram = "store_package_bench";

// A package of one raw part of text-like bytes, exactly 1 MB.
std::vector<uint8_t> MakePackage() {
  static const char* const kWords[] = {"the ",    "soup ",  "entry ", "of ",   "a ",
                                       "store ",  "index ", "frame ", "page ", "large ",
                                       "object ", "and ",   "name ",  "1024 ", "\r"};
  // The fixed seed gives the same text, and so the same compression work, on every run.
  std::mt19937 random(7);
  TestPackage package;
  TestPart part;
  part.flags = 2;
  part.type = TestCode("data");
  std::string text;
  while (text.size() < static_cast<size_t>(kPackageSize))
    text += kWords[random() % 15];
  // The text stops 256 bytes short to leave room for what BuildPackage adds around it. The resize
  // then pads with zeros to exactly 1,048,576 bytes, and the word at offset 28 is set to that
  // length because the image grew after it was built.
  part.data.assign(text.begin(), text.begin() + kPackageSize - 256);
  package.parts = {part};
  BuiltPackage built = BuildPackage(package);
  built.bytes.resize(kPackageSize, 0);
  PutWord(built.bytes, 28, kPackageSize);
  return built.bytes;
}

double StoreAndReadBack(std::vector<uint8_t>& image) {
  THostStore* store = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  store->Init(nullptr, 8 * 1024 * 1024, 0, 0, kStoreInitStoreDriver, nullptr);
  store->Format();
  TCallbackCompressor* compressor = NewProtocolFrom<TCallbackCompressor>(TLZCallbackCompressor::kClassInfo);
  compressor->Init(nullptr);
  TStoreDecompressor* decompressor = NewProtocolFrom<TStoreDecompressor>(TLZStoreDecompressor::kClassInfo);
  std::vector<char> scratch(kLZScratchSize);
  // The decompressor receives the buffer as a bare address, so scratch must not be resized or
  // destroyed while the decompressor is in use.
  decompressor->Init(store, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(scratch.data())));
  unsigned long root = 0;
  // The root object starts empty; its record is read back after AllocatePackage has run.
  store->NewObject(0, &root);
  CPtrPipe pipe;
  pipe.Init(image.data(), static_cast<long>(image.size()));

  const double start = ProcessSeconds();
  long result = AllocatePackage(&pipe, store, root, "TLZStoreDecompressor", nullptr, 0, compressor);
  RequireOrExit(kProgram, result == 0, "the package was not stored");
  char rootRecord[20];
  store->Read(root, 0, rootRecord, 20);
  // The first four bytes of the root record hold the directory's object id, most significant byte
  // first.
  const unsigned long directory = GetBigEndian32(rootRecord);
  char page[1024];
  for (long offset = 0; offset < kPackageSize; offset += 1024) {
    char id[4];
    // The directory has one four-byte id per page: offset 2048 is page 2, whose id starts at byte
    // 8.
    store->Read(directory, offset / 1024 * 4, id, 4);
    result = decompressor->Read(GetBigEndian32(id), page, 1024, 0);
    // The offset test is true only for page 0, which is checked by its result code alone; the
    // other 1,023 pages are also compared byte for byte. The comparisons fall within the timed
    // span.
    RequireOrExit(kProgram,
                  result == 0 && (offset < 64 || std::memcmp(page, image.data() + offset, 1024) == 0),
                  "a page did not read back");
  }
  const double seconds = ProcessSeconds() - start;
  // The decompressor was initialised with the store, so it is deleted before it.
  decompressor->Delete();
  compressor->Delete();
  static_cast<TStore*>(store)->Delete();
  return seconds;
}

// Gives the baseline for the ratio. Each page is compressed on its own, and the size that Compress
// reports is the input length for Decompress. The check covers the expanded length, not the
// contents.
double CoderAlone(const std::vector<uint8_t>& image) {
  TCompressor* compressor = NewProtocolFrom<TCompressor>(TLZCompressor::kClassInfo);
  TDecompressor* decompressor = NewProtocolFrom<TDecompressor>(TLZDecompressor::kClassInfo);
  compressor->Init(nullptr);
  decompressor->Init(nullptr);
  std::vector<uint8_t> in(1024);
  std::vector<uint8_t> coded(kLZScratchSize);
  std::vector<uint8_t> out(1024);
  const double start = ProcessSeconds();
  for (long offset = 0; offset < kPackageSize; offset += 1024) {
    std::memcpy(in.data(), image.data() + offset, 1024);
    unsigned long size = 0;
    compressor->Compress(&size, coded.data(), coded.size(), in.data(), 1024);
    unsigned long made = 0;
    decompressor->Decompress(&made, out.data(), out.size(), coded.data(), size);
    RequireOrExit(kProgram, made == 1024, "the coder lost a page");
  }
  const double seconds = ProcessSeconds() - start;
  compressor->Delete();
  decompressor->Delete();
  return seconds;
}

}  // namespace

int main() {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  std::vector<uint8_t> image = MakePackage();
  // The large starting values guarantee that the first round replaces them. Taking the minimum
  // discards rounds slowed by other activity, and alternating the two paths exposes both to
  // similar conditions.
  double stored = 1e9;
  double alone = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    stored = std::min(stored, StoreAndReadBack(image));
    alone = std::min(alone, CoderAlone(image));
  }
  std::printf("1 MB package stored in LZ pages and read back: %.2f ms\n", stored * 1e3);
  std::printf("LZ coder alone on the same pages:               %.2f ms\n", alone * 1e3);
  // A coder time of zero, possible with a coarse clock, prints 0.00 instead of dividing by zero.
  // Otherwise 30 ms against 20 ms prints 1.50.
  std::printf("ratio (stored / coder alone): %.2f (target 1.5)\n", alone > 0 ? stored / alone : 0.0);
  return 0;
}
