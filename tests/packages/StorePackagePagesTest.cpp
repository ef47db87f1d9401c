// Packages kept in stores as pages: the stored layout byte for byte, the frame relocation words of
// pages worked out by hand, packages of several sizes stored and read back through each of the six
// page decompressors (with and without relocation), backups that give back the image, relocated
// reads, refused pages, and a store failure that leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "packages/StoreDecompressors.h"
#include "packages/StorePackagePages.h"
#include "packages/StoredPackages.h"
#include "soups/compression/CallbackCompressor.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/soups/large-objects/LargeObjectTestSupport.h"

namespace store_package_pages_test {

using large_object_test::FormattedStore;
using large_object_test::ObjectBytes;
using large_object_test::RunWithRegistry;

// Collects what is written to it.
class TCollectPipe : public CPipe {
 public:
  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return static_cast<long>(fBytes.size()); }
  void ReadChunk(void*, long& n, unsigned char& eof) override {
    n = 0;
    eof = 1;
  }
  void WriteChunk(const void* p, long n, unsigned char) override {
    fBytes.append(static_cast<const char*>(p), static_cast<size_t>(n));
  }
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override { fBytes.clear(); }
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}

  std::string fBytes;
};

uint32_t WordAt(const std::string& bytes, size_t at) {
  return GetBigEndian32(bytes.data() + at);
}

std::vector<unsigned long> Directory(TStore* store, unsigned long rootId) {
  std::string root = ObjectBytes(store, rootId);
  return large_object_test::ChunkArray(store, WordAt(root, 0));
}

// A frames object head: 24-bit size, flags byte.
void PutHead(std::vector<uint8_t>& bytes, size_t at, uint32_t size, uint8_t flags) {
  PutWord(bytes, at, size << 8 | flags);
}

// The frames data of the hand-worked layout (offsets in the package): an aligning 16-byte object at
// 16 whose second word's bit 0 is clear (8-byte objects), then objects at 32 (984 bytes), 1016 (40,
// flags bit 0), 1056 (2044, rounded to 2048) and 3104 (8).
std::vector<uint8_t> HandWorkedFrames() {
  std::vector<uint8_t> frames(3112 - 16, 0x5A);
  PutHead(frames, 0, 16, 0x01);
  PutWord(frames, 4, 0);
  PutHead(frames, 32 - 16, 984, 0x00);
  PutHead(frames, 1016 - 16, 40, 0x01);
  PutHead(frames, 1056 - 16, 2044, 0x00);
  PutHead(frames, 3104 - 16, 8, 0x00);
  return frames;
}

std::vector<uint32_t> FrameWords(TStore* store, const std::vector<unsigned long>& pages,
                                 const std::vector<long>& headerSizes) {
  std::vector<uint32_t> words;
  for (size_t k = 0; k < pages.size(); ++k)
    words.push_back(WordAt(ObjectBytes(store, pages[k]), static_cast<size_t>(headerSizes[k])));
  return words;
}

TEST(StorePackagePagesTest, FrameRelocationWordsOfPagesWorkedOutByHand) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long directory = 0;
    store->NewObject(0, &directory);
    TStorePackageWriter writer;
    LO_CHECK_EQ(writer.Init(store.get(), directory, 3112, nullptr, nullptr, nullptr, 0), 0);
    std::vector<uint8_t> plain(16, 0x11);
    std::vector<uint8_t> frames = HandWorkedFrames();
    LO_CHECK_EQ(writer.WriteChunk(reinterpret_cast<char*>(plain.data()), 16, false), 0);
    // In pieces that do not follow the pages, as a pipe delivers them.
    for (size_t at = 0; at < frames.size(); at += 700) {
      long n = static_cast<long>(std::min<size_t>(700, frames.size() - at));
      LO_CHECK_EQ(writer.WriteChunk(reinterpret_cast<char*>(frames.data() + at), n, true), 0);
    }
    LO_CHECK_EQ(writer.Flush(), 0);
    std::vector<unsigned long> pages = large_object_test::ChunkArray(store.get(), directory);
    LO_CHECK_EQ(pages.size(), 4u);
    std::vector<uint32_t> words = FrameWords(store.get(), pages, {0, 0, 0, 0});
    LO_CHECK_EQ(words[0], 0x01100000u);  // first object at 16, frames to the end, 8-byte objects
    LO_CHECK_EQ(words[1], 0x02100D00u);  // inside the object begun 8 bytes before: bits 11, 10-9 = 2, 8
    LO_CHECK_EQ(words[2], 0x40100E00u);  // wholly inside one object: first = end = 256
    LO_CHECK_EQ(words[3], 0x0200AE00u);  // first object at 32, frames end at 40
    // Raw pages: the word, then the bytes.
    LO_CHECK_EQ(ObjectBytes(store.get(), pages[0]).size(), 4u + 1024u);
    LO_CHECK_EQ(ObjectBytes(store.get(), pages[3]).size(), 4u + 40u);
  });
}

TEST(StorePackagePagesTest, FramesWalkWithFourByteObjectsAndTinyObjects) {
  // Any first object but an aligning one gives 4-byte rounding (bit 6); an object of size below 8 ends
  // the walk, the rest counting as plain data; a head split between chunks is carried.
  TFrameRelocationGenerator generator;
  std::vector<uint8_t> data(64, 0);
  PutHead(data, 0, 10, 0x01);  // rounded to 12, flags bit 0: rounded byte
  PutHead(data, 12, 20, 0);    // 12..32
  PutHead(data, 32, 0, 0);     // size 0: the walk ends
  generator.Update(0, reinterpret_cast<char*>(data.data()), 14, true);
  generator.Update(14, reinterpret_cast<char*>(data.data() + 14), 50, true);
  FrameRelocationHeader header;
  generator.GetHeader(&header);
  EXPECT_EQ(header.word, (0u << 22) | (16u << 12) | 0x40u);
  generator.Update(0, reinterpret_cast<char*>(data.data()), 64, true);
  generator.GetHeader(&header);
  // Still stopped: nothing begins and the end stays 0.
  EXPECT_EQ(header.word, 0x40u);
}

TEST(StorePackagePagesTest, RelocationPageHeadersAndIndexes) {
  RunWithRegistry([] {
    HostStorePtr store = FormattedStore();
    unsigned long directory = 0;
    store->NewObject(0, &directory);
    // Block head, then entries for page 0 (words 1 and 5) and page 2 (five words).
    std::vector<uint8_t> head(20, 0);
    PutWord(head, 4, 20 + 8 + 12);
    PutWord(head, 8, 1024);
    PutWord(head, 16, 0x00400000);
    std::vector<uint8_t> entries = {0, 0, 0, 2, 1, 5, 0, 0, 0, 2, 0, 5, 1, 2, 3, 4, 6, 0, 0, 0};
    TStorePackageWriter writer;
    LO_CHECK_EQ(
        writer.Init(store.get(), directory, 3100, nullptr, head.data(), entries.data(), entries.size()), 0);
    std::vector<char> bytes(3100, 0x33);
    LO_CHECK_EQ(writer.WriteChunk(bytes.data(), 3100, false), 0);
    LO_CHECK_EQ(writer.Flush(), 0);
    std::vector<unsigned long> pages = large_object_test::ChunkArray(store.get(), directory);
    LO_CHECK_EQ(pages.size(), 4u);
    const long sizes[] = {20 + 4 + 1024, 16 + 4 + 1024, 24 + 4 + 1024, 16 + 4 + 28};
    for (size_t k = 0; k < 4; ++k)
      LO_CHECK_EQ(static_cast<long>(ObjectBytes(store.get(), pages[k]).size()), sizes[k]);
    std::string page0 = ObjectBytes(store.get(), pages[0]);
    const uint8_t expected0[] = {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4, 0, 0, 0x40, 0, 0, 1, 5, 0, 0};
    LO_CHECK(std::memcmp(page0.data(), expected0, sizeof expected0) == 0);
    std::string page1 = ObjectBytes(store.get(), pages[1]);
    LO_CHECK_EQ(GetBigEndian16(page1.data() + 4), 0);  // no entry: count 0
    std::string page2 = ObjectBytes(store.get(), pages[2]);
    LO_CHECK_EQ(GetBigEndian16(page2.data() + 4), 5);
    LO_CHECK(std::memcmp(page2.data() + 16, "\x01\x02\x03\x04\x06\x00\x00\x00", 8) == 0);
  });
}

// One round-trip case: the package's size, whether it has a relocation block, and the flags that
// choose its pages' decompressor.
struct RoundTripCase {
  const char* decompressor;
  unsigned long flags;
  long size;
  bool relocation;
};

// A package of exactly `size` bytes (at least about 600), with a frames part of objects that cross
// page boundaries (its length not a multiple of 4, so that padding follows it), a raw part, and
// bytes after the last part.
BuiltPackage MakePackage(const RoundTripCase& c) {
  TestPackage package;
  package.flags = c.flags;
  package.relocation = c.relocation;
  long framesSize = std::max<long>(64, c.size / 2) & ~7L;
  TestPart frames;
  frames.flags = 1;
  frames.data.assign(static_cast<size_t>(framesSize + 2), 0);
  PutHead(frames.data, 0, 16, 0x01);
  for (long at = 16; at + 8 <= framesSize; at += 200) {
    long size = std::min<long>(200, framesSize - at);
    PutHead(frames.data, static_cast<size_t>(at), static_cast<uint32_t>(size), 0);
    for (long k = 4; k < size; ++k)
      frames.data[static_cast<size_t>(at + k)] = static_cast<uint8_t>(at * 7 + k);
  }
  TestPart raw;
  raw.flags = 2;
  raw.type = TestCode("raw ");
  for (long k = 0; k < std::max<long>(8, c.size - framesSize - 400); ++k)
    raw.data.push_back(static_cast<uint8_t>(k * 13 + 1));
  package.parts = {frames, raw};
  if (c.relocation) package.relocations = {{0, {20, 21, 200}}, {1, {3}}, {3, {255, 0}}};
  BuiltPackage built = BuildPackage(package);
  for (long k = static_cast<long>(built.bytes.size()); k < c.size; ++k)
    built.bytes.push_back(static_cast<uint8_t>(k));
  PutWord(built.bytes, 28, built.bytes.size());
  return built;
}

// The image as it is stored: its modification date set by the writer.
std::string Expected(const BuiltPackage& built, const std::string& backup) {
  std::string image(built.bytes.begin(), built.bytes.end());
  if (backup.size() >= 40) image.replace(36, 4, backup.substr(36, 4));
  return image;
}

TCallbackCompressor* CompressorFor(const char* decompressor) {
  if (std::strstr(decompressor, "Simple") != nullptr) return nullptr;
  TCallbackCompressor* compressor =
      ProtocolCast<TCallbackCompressor>(NewByName("TCallbackCompressor", nullptr, decompressor));
  if (compressor != nullptr) compressor->Init(nullptr);
  return compressor;
}

void RoundTrip(const RoundTripCase& c) {
  InitializeStorePackageDecompressors();
  HostStorePtr store = FormattedStore();
  BuiltPackage built = MakePackage(c);
  const long size = static_cast<long>(built.bytes.size());
  unsigned long root = 0;
  store->NewObject(0, &root);
  TChunkPipe pipe(built.bytes, {1000, 333});
  TCallbackCompressor* compressor = CompressorFor(c.decompressor);
  long result = AllocatePackage(&pipe, store.get(), root, c.decompressor, nullptr, 0, compressor);
  if (compressor != nullptr) compressor->Delete();
  LO_CHECK_EQ(result, 0);
  std::string record = ObjectBytes(store.get(), root);
  LO_CHECK_EQ(record.size(), 20u);
  LO_CHECK_EQ(WordAt(record, 12), 1u);
  LO_CHECK_EQ(WordAt(record, 16), 0x70616F6Bu);
  LO_CHECK(ObjectBytes(store.get(), WordAt(record, 4)) == c.decompressor);
  LO_CHECK_EQ(ObjectBytes(store.get(), WordAt(record, 8)).size(), 0u);
  std::vector<unsigned long> pages = Directory(store.get(), root);
  LO_CHECK_EQ(static_cast<long>(pages.size()), (size + 1023) / 1024);

  // Page sizes: H + 4 + the page's bytes when raw.
  TPackageIterator iterator(built.bytes.data(), built.bytes.size());
  LO_CHECK_EQ(iterator.Init(), 0);
  iterator.GetRelocationChunkInfo();
  TCRelocationGenerator relocation;
  relocation.Init(c.relocation ? iterator.RelocationHeaderBytes() : nullptr, iterator.RelocationEntries(),
                  iterator.RelocationEntriesSize());
  for (size_t k = 0; k < pages.size(); ++k) {
    long h = relocation.GetRelocDataSizeForBlock(k);
    LO_CHECK_EQ(h, !c.relocation ? 0 : k == 0 ? 20 : k == 1 ? 20 : k == 3 ? 20 : 16);
    if (std::strstr(c.decompressor, "Simple") != nullptr) {
      long pageBytes = std::min<long>(1024, size - static_cast<long>(k) * 1024);
      LO_CHECK_EQ(static_cast<long>(ObjectBytes(store.get(), pages[k]).size()), h + 4 + pageBytes);
    }
  }

  // The backup gives back the image.
  TCollectPipe backup;
  LO_CHECK_EQ(BackupPackagePages(&backup, store.get(), root, static_cast<unsigned long>(size)), 0);
  std::string expected = Expected(built, backup.fBytes);
  LO_CHECK_EQ(backup.fBytes.size(), expected.size());
  LO_CHECK(backup.fBytes == expected);

  // Relocated reads equal the relocated image.
  const bool relocating = std::strstr(c.decompressor, "Reloc") != nullptr;
  TStoreDecompressor* decompressor = TStoreDecompressor::New(c.decompressor);
  LO_CHECK(decompressor != nullptr);
  if (decompressor == nullptr) return;
  std::vector<char> scratch(kLZScratchSize);
  LO_CHECK_EQ(decompressor->Init(store.get(),
                                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(scratch.data()))),
              0);
  const uint32_t base = 0x00400000;
  const uint32_t newBase = 0x01230000;
  for (size_t k = 0; k < pages.size(); ++k) {
    char page[1024];
    LO_CHECK_EQ(decompressor->Read(pages[k], page, 1024, newBase), 0);
    long pageBytes = std::min<long>(1024, size - static_cast<long>(k) * 1024);
    std::string want = expected.substr(k * 1024, static_cast<size_t>(pageBytes));
    if (relocating) {
      const char* header = nullptr;
      const char* indexes = nullptr;
      long headerLength = 0;
      long indexLength = 0;
      relocation.GetRelocDataForBlock(k, &header, &headerLength, &indexes, &indexLength);
      long count = header != nullptr ? GetBigEndian16(header + 4) : 0;
      for (long n = 0; n < count; ++n) {
        size_t at = 4u * static_cast<uint8_t>(indexes[n]);
        if (at + 4 > want.size()) continue;
        PutBigEndian32(want.data() + at, GetBigEndian32(want.data() + at) + newBase - base);
      }
    }
    LO_CHECK(std::string(page, static_cast<size_t>(pageBytes)) == want);
    // Base 0 leaves the words as stored.
    LO_CHECK_EQ(decompressor->Read(pages[k], page, 1024, 0), 0);
    LO_CHECK(std::string(page, static_cast<size_t>(pageBytes)) == expected.substr(k * 1024, pageBytes));
  }
  decompressor->Delete();
}

class StorePackageRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(StorePackageRoundTripTest, StoresAndReadsBack) {
  RoundTripCase c = GetParam();
  RunWithRegistry([c] { RoundTrip(c); });
}

constexpr unsigned long kRaw = 0x10000000;
constexpr unsigned long kBrevix = 0x02000000;

INSTANTIATE_TEST_SUITE_P(
    AllDecompressors, StorePackageRoundTripTest,
    ::testing::Values(RoundTripCase{"TSimpleStoreDecompressor", kRaw, 1024 * 1024, false},
                      RoundTripCase{"TSimpleStoreDecompressor", kRaw, 1024 * 1024 + 1, false},
                      RoundTripCase{"TSimpleStoreDecompressor", kRaw, 300, false},
                      RoundTripCase{"TSimpleRelocStoreDecompressor", kRaw, 5000, true},
                      RoundTripCase{"TSimpleRelocStoreDecompressor", kRaw, 1024 * 1024 + 1, true},
                      RoundTripCase{"TLZStoreDecompressor", 0, 1024 * 1024, false},
                      RoundTripCase{"TLZStoreDecompressor", 0, 1500, false},
                      RoundTripCase{"TLZRelocStoreDecompressor", 0, 1024 * 1024 + 1, true},
                      RoundTripCase{"TLZRelocStoreDecompressor", 0, 4100, true},
                      RoundTripCase{"TBrevixStoreDecompressor", kBrevix, 1024 * 1024 + 1, false},
                      RoundTripCase{"TBrevixStoreDecompressor", kBrevix, 700, false},
                      RoundTripCase{"TBrevixRelocStoreDecompressor", kBrevix, 6000, true}));

// A store whose n-th object made within a transaction fails.
class TFailingNewStore : public THostStore {
 public:
  static const TClassInfo kClassInfo;
  long fFailAt = 0;
  long fMade = 0;
  long NewWithinTransaction(long size, unsigned long* id) override {
    if (++fMade == fFailAt) return -10617;
    return THostStore::NewWithinTransaction(size, id);
  }
};
constinit const TClassInfo TFailingNewStore::kClassInfo =
    MakeClassInfo<TFailingNewStore>("TFailingNewStore", "TStore");

long ObjectCount(TStore* store) {
  long count = 0;
  unsigned long id = 0;
  while (store->NextObject(id, &id) == 0 && id != 0)
    ++count;
  return count;
}

TEST(StorePackagePagesTest, AStoreFailureOnTheThirdPageLeavesNothing) {
  RunWithRegistry([] {
    InitializeStorePackageDecompressors();
    TFailingNewStore* store = NewProtocolFrom<TFailingNewStore>(TFailingNewStore::kClassInfo);
    store->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
    store->Format();
    unsigned long root = 0;
    store->NewObject(0, &root);
    const long before = ObjectCount(store);
    // Directory, name, parameters, then pages 0, 1 and 2.
    store->fFailAt = 6;
    BuiltPackage built = MakePackage({"TSimpleStoreDecompressor", kRaw, 5000, false});
    TChunkPipe pipe(built.bytes, {4096});
    LO_CHECK_EQ(AllocatePackage(&pipe, store, root, "TSimpleStoreDecompressor", nullptr, 0, nullptr), -10617);
    LO_CHECK_EQ(ObjectCount(store), before);
    static_cast<TStore*>(store)->Delete();
  });
}

TEST(StorePackagePagesTest, PagesThatCannotBeReadSafelyAreRefused) {
  RunWithRegistry([] {
    InitializeStorePackageDecompressors();
    HostStorePtr store = FormattedStore();
    char buffer[1024];
    // A relocation header with a nonzero reserved word, then one that lists more words than a page.
    std::string reserved(16 + 4 + 8, '\0');
    reserved[3] = 1;
    std::string tooMany(16 + 4 + 8, '\0');
    PutBigEndian16(tooMany.data() + 4, 300);
    // A raw relocating page longer than the caller's buffer.
    std::string longRaw(16 + 4 + 1024, '\0');
    unsigned long ids[3];
    store->NewObject(tooMany.data(), static_cast<long>(tooMany.size()), &ids[1]);
    store->NewObject(reserved.data(), static_cast<long>(reserved.size()), &ids[0]);
    store->NewObject(longRaw.data(), static_cast<long>(longRaw.size()), &ids[2]);
    TStoreDecompressor* raw = TStoreDecompressor::New("TSimpleRelocStoreDecompressor");
    raw->Init(store.get(), 0);
    LO_CHECK_EQ(raw->Read(ids[0], buffer, 1024, 0), kBadRelocationPage);
    LO_CHECK_EQ(raw->Read(ids[1], buffer, 1024, 0), kBadRelocationPage);
    LO_CHECK_EQ(raw->Read(ids[2], buffer, 100, 0), kBadRelocationPage);
    LO_CHECK_EQ(raw->Read(ids[2], buffer, 1024, 0), 0);
    raw->Delete();
    // The non-relocating raw reader reads no more than asked.
    std::string plain(4 + 1024, 'x');
    unsigned long plainId = 0;
    store->NewObject(plain.data(), static_cast<long>(plain.size()), &plainId);
    TStoreDecompressor* simple = TStoreDecompressor::New("TSimpleStoreDecompressor");
    simple->Init(store.get(), 0);
    char small[10] = {};
    char guard = 0;
    LO_CHECK_EQ(simple->Read(plainId, small, 9, 0), 0);
    LO_CHECK_EQ(small[9], guard);
    simple->Delete();
    // A compressed page larger than the scratch buffer, and one whose data is not LZ data.
    std::string huge(4 + 2000, '\0');
    std::string garbage(4 + 40, '\x7F');
    unsigned long hugeId = 0;
    unsigned long garbageId = 0;
    store->NewObject(huge.data(), static_cast<long>(huge.size()), &hugeId);
    store->NewObject(garbage.data(), static_cast<long>(garbage.size()), &garbageId);
    std::vector<char> scratch(kLZScratchSize);
    TStoreDecompressor* lz = TStoreDecompressor::New("TLZStoreDecompressor");
    LO_CHECK_EQ(lz->Init(store.get(), 0), kPackageErrNoMemory);
    LO_CHECK_EQ(
        lz->Init(store.get(), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(scratch.data()))), 0);
    LO_CHECK_EQ(lz->Read(hugeId, buffer, 1024, 0), kBadRelocationPage);
    LO_CHECK(lz->Read(garbageId, buffer, 1024, 0) != 0);
    lz->Delete();
  });
}

TEST(StorePackagePagesTest, TheWrapperMapsOffsetsToPagesAndIsReadOnly) {
  RunWithRegistry([] {
    InitializeStorePackageDecompressors();
    HostStorePtr store = FormattedStore();
    BuiltPackage built = MakePackage({"TSimpleStoreDecompressor", kRaw, 3000, false});
    unsigned long root = 0;
    store->NewObject(0, &root);
    TChunkPipe pipe(built.bytes, {4096});
    LO_CHECK_EQ(AllocatePackage(&pipe, store.get(), root, "TSimpleStoreDecompressor", nullptr, 0, nullptr),
                0);
    auto* wrapper =
        ProtocolCast<TStoreCompanderWrapper>(NewByName("TStoreCompander", "TStoreCompanderWrapper"));
    LO_CHECK(wrapper != nullptr);
    if (wrapper == nullptr) return;
    LO_CHECK_EQ(wrapper->Init(store.get(), "TNoSuchDecompressor", root, 0), kPackageErrBadSource);
    LO_CHECK_EQ(wrapper->Init(store.get(), "TSimpleStoreDecompressor", root, 0), 0);
    char page[1024];
    LO_CHECK_EQ(wrapper->Read(1023, page, 1024, 0), 0);
    LO_CHECK(std::memcmp(page + 52, built.bytes.data() + 52, 1024 - 52) == 0);
    LO_CHECK_EQ(wrapper->Read(1024, page, 1024, 0), 0);
    LO_CHECK(std::memcmp(page, built.bytes.data() + 1024, 1024) == 0);
    LO_CHECK_EQ(wrapper->BlockSize(), 1024);
    LO_CHECK_EQ(wrapper->IsReadOnly(), 1);
    LO_CHECK_EQ(wrapper->Write(0, page, 1024, 0), -10005);
    LO_CHECK_EQ(wrapper->Init(store.get(), 0, 0, 0, 0), -10005);
    static_cast<TStoreCompander*>(wrapper)->Delete();
  });
}

}  // namespace store_package_pages_test
