// The store companders over an in-memory host store: zero pages, round trips of every sample kind,
// the pixel-map row transform against a row-difference model, headers that are made, refused or
// damaged, and the shared LZ objects' reference count.
#include <gtest/gtest.h>

#include "CompressionSamples.h"
#include "base/RomBugs.h"
#include "soups/compression/CompressionErrors.h"
#include "soups/compression/LZCompressor.h"
#include "soups/compression/StoreCompander.h"
#include "stores/BigEndian.h"
#include "stores/HostStore.h"

namespace {

using namespace compression_samples;

// Each page object covers 1024 bytes, so the tests address offsets 0 to 3072. The round-trip test
// also indexes kSampleKinds by page, so that array needs at least this many entries.
constexpr long kPages = 4;

// A large object on a fresh host store: its root record, chunk array, empty page objects and an empty
// compander-parameters object.
class CompanderTest : public testing::Test {
 protected:
  // Builds the large object from the bottom up, because each level holds the ids of the one below:
  // page objects first, then the chunk array, then the root that names the array.
  void SetUp() override {
    InitializeStoreCompanders();
    fStore = NewProtocolFrom<TStore>(THostStore::kClassInfo);
    ASSERT_EQ(fStore->Init(nullptr, 4 << 20, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(fStore->Format(), 0);
    Bytes chunkArray;
    for (long i = 0; i < kPages; i++) {
      // Size 0 makes an object with no bytes, the state the companders must read back as a page of
      // zeros.
      ASSERT_EQ(fStore->NewObject(0, &fPageIds[i]), 0);
      // Appends the id high byte first, as the store's words are laid out: id 0x0102 becomes 00 00
      // 01 02. Four pages give an array of 16 bytes.
      for (int shift = 24; shift >= 0; shift -= 8)
        chunkArray.push_back(uint8_t(fPageIds[i] >> shift));
    }
    ASSERT_EQ(fStore->NewObject(reinterpret_cast<char*>(chunkArray.data()), long(chunkArray.size()),
                                &fChunkArrayId),
              0);
    PackageRoot root;
    PutBigEndian32(root.bytes, uint32_t(fChunkArrayId));
    ASSERT_EQ(fStore->NewObject(reinterpret_cast<char*>(root.bytes), kLargeObjectRootSize, &fRootId), 0);
    // The parameters object also starts at length 0, which a pixel-map compander takes as a header
    // still to be made.
    ASSERT_EQ(fStore->NewObject(0, &fParametersId), 0);
  }
  void TearDown() override { fStore->Delete(); }

  // The caller owns the result and must call Delete on it. All companders made in one test work on
  // the same root and parameters objects, so a later one sees what an earlier one stored.
  TStoreCompander* Make(const TClassInfo& record, bool shared) {
    TStoreCompander* compander = NewProtocolFrom<TStoreCompander>(record);
    EXPECT_EQ(compander->Init(fStore, fRootId, fParametersId, 0, shared), 0) << record.ImplementationName();
    return compander;
  }
  // Reads the stored form directly from the store, past any compander. An empty page object gives
  // an empty vector and skips the read.
  Bytes PageObject(long page) {
    long size = 0;
    EXPECT_EQ(fStore->GetObjectSize(fPageIds[page], &size), 0);
    Bytes bytes(size_t(size), 0);
    if (size > 0) {
      EXPECT_EQ(fStore->Read(fPageIds[page], 0, reinterpret_cast<char*>(bytes.data()), size), 0);
    }
    return bytes;
  }
  // Decodes a stored page with a decompressor of its own, so a test can check the coded bytes
  // without relying on the compander's Read. The result is cut to the decoded size, so a short
  // page fails a comparison with 1024 bytes.
  static Bytes Expand(const Bytes& chunk) {
    TLZDecompressor* decompressor = NewProtocolFrom<TLZDecompressor>(TLZDecompressor::kClassInfo);
    Bytes page(1024, 0);
    unsigned long size = 0;
    EXPECT_EQ(
        decompressor->Decompress(&size, page.data(), 1024, const_cast<uint8_t*>(chunk.data()), chunk.size()),
        0);
    decompressor->Delete();
    page.resize(size);
    return page;
  }
  // Replaces the parameters object with zeros plus two fields: the size word 44 at offset 0 and
  // the row length at offset 8. Together they need 8 + 2 = 10 bytes, so a shorter object gets
  // neither. The size word stays 44 whatever objectSize is, which lets a test make an object whose
  // real length disagrees with it.
  void SetHeader(long objectSize, int16_t rowBytes) {
    Bytes header(size_t(objectSize), 0);
    if (objectSize >= 10) {
      PutBigEndian32(header.data(), 44);
      PutBigEndian16(header.data() + 8, uint16_t(rowBytes));
    }
    ASSERT_EQ(fStore->ReplaceObject(fParametersId, reinterpret_cast<char*>(header.data()), objectSize), 0);
  }

  TStore* fStore = nullptr;
  unsigned long fPageIds[kPages] = {};
  unsigned long fChunkArrayId = 0;
  unsigned long fRootId = 0;
  unsigned long fParametersId = 0;
};

// One compander class together with the value for Init's last argument, which selects the shared
// LZ objects.
struct Kind {
  const TClassInfo* record;
  bool shared;
};
// The order matters: the block sizes in the next test are matched to these entries by index.
const Kind kKinds[] = {{&TSimpleStoreCompander::kClassInfo, false},
                       {&TLZStoreCompander::kClassInfo, false},
                       {&TLZStoreCompander::kClassInfo, true},
                       {&TPixelMapCompander::kClassInfo, false},
                       {&TPixelMapCompander::kClassInfo, true}};

TEST_F(CompanderTest, ClassRecordsAndPageSizes) {
  EXPECT_STREQ(TSimpleStoreCompander::kClassInfo.InterfaceName(), "TStoreCompander");
  EXPECT_EQ(TSimpleStoreCompander::kClassInfo.Version(), 0u);
  EXPECT_EQ(TLZStoreCompander::kClassInfo.Version(), 0u);
  EXPECT_EQ(TPixelMapCompander::kClassInfo.Version(), 0x00010000u);
  EXPECT_STREQ(TPixelMapCompander::kClassInfo.GetCapability("TLZDecompressor; TLZCompressor"), "");
  // One block size per entry of kKinds: 1024 for the simple and LZ companders, 4096 for both
  // pixel-map entries.
  const long sizes[] = {1024, 1024, 1024, 4096, 4096};
  for (size_t i = 0; i < std::size(kKinds); i++) {
    TStoreCompander* compander = Make(*kKinds[i].record, kKinds[i].shared);
    EXPECT_EQ(compander->BlockSize(), sizes[i]);
    EXPECT_EQ(compander->IsReadOnly(), 0);
    EXPECT_EQ(compander->DoTransactionAgainst(kCompanderTransactionCommit, 0), 0);
    compander->Delete();
  }
  EXPECT_EQ(TStoreCompander::New("TLZStoreCompander"), nullptr);  // no class registry runs here
}

TEST_F(CompanderTest, EmptyPageObjectsReadAsZeros) {
  for (const Kind& kind : kKinds) {
    TStoreCompander* compander = Make(*kind.record, kind.shared);
    // The 0xEE filling makes a Read that answers 0 without touching the buffer fail the
    // comparison.
    Bytes page(1024, 0xEE);
    EXPECT_EQ(compander->Read(1024, reinterpret_cast<char*>(page.data()), 1024, 0), 0);
    EXPECT_EQ(page, Bytes(1024, 0)) << kind.record->ImplementationName();
    compander->Delete();
  }
}

TEST_F(CompanderTest, PagesRoundTripThroughEveryCompander) {
  // The store is not reset between kinds, so each writer replaces page objects left by the kind
  // before it, and the second pixel-map entry starts with the parameters object the first one
  // left.
  for (const Kind& kind : kKinds) {
    TStoreCompander* writer = Make(*kind.record, kind.shared);
    std::vector<Bytes> pages;
    for (long i = 0; i < kPages; i++) {
      pages.push_back(MakeSample(kSampleKinds[i], 1024, uint32_t(i)));
      // Write takes a non-const pointer, so it gets a copy; the expected bytes in pages stay
      // intact even if the buffer is altered.
      Bytes source = pages.back();
      ASSERT_EQ(writer->Write(unsigned(i) * 1024, reinterpret_cast<char*>(source.data()), 1024, 0), 0);
    }
    writer->Delete();
    // A fresh instance reads what the first wrote.
    TStoreCompander* reader = Make(*kind.record, kind.shared);
    // Reads from the last page to the first, so a result cannot depend on pages being read in the
    // order they were written.
    for (long i = kPages - 1; i >= 0; i--) {
      Bytes page(1024, 0xEE);
      ASSERT_EQ(reader->Read(unsigned(i) * 1024, reinterpret_cast<char*>(page.data()), 1024, 0), 0);
      EXPECT_EQ(page, pages[size_t(i)]) << kind.record->ImplementationName() << " page " << i;
    }
    reader->Delete();
    // The simple compander stores the page as it is, so the object equals the sample byte for
    // byte.
    if (kind.record == &TSimpleStoreCompander::kClassInfo) {
      EXPECT_EQ(PageObject(3), pages[3]);
    }
    // An LZ page object is one complete LZ chunk that a plain decompressor can expand. The
    // pixel-map kinds are left out because their coded page may hold row differences.
    if (kind.record == &TLZStoreCompander::kClassInfo) {
      EXPECT_EQ(Expand(PageObject(1)), pages[1]);
    }
  }
}

TEST_F(CompanderTest, PixelMapZeroPageLeavesAnEmptyPageObject) {
  // Offset 2048 is page 2 (2048 / 1024), the object examined below.
  TStoreCompander* compander = Make(TPixelMapCompander::kClassInfo, false);
  Bytes page(1024, 0);
  ASSERT_EQ(compander->Write(2048, reinterpret_cast<char*>(page.data()), 1024, 0), 0);
  EXPECT_TRUE(PageObject(2).empty());
  Bytes back(1024, 0xEE);
  ASSERT_EQ(compander->Read(2048, reinterpret_cast<char*>(back.data()), 1024, 0), 0);
  EXPECT_EQ(back, page);
  compander->Delete();
}

// The coded page holds every row but the first as its difference to the row above.
TEST_F(CompanderTest, PixelMapTransformMatchesTheRowDifferenceModel) {
  // The lengths cover one-word rows, rows that leave a remainder, a length that is no multiple of
  // 4, a row as long as the page, and one longer than it.
  for (int16_t rowBytes : {int16_t(4), int16_t(40), int16_t(100), int16_t(6), int16_t(1024), int16_t(2000)}) {
    SetHeader(44, rowBytes);
    TStoreCompander* compander = Make(TPixelMapCompander::kClassInfo, true);
    Bytes page = MakeSample(SampleKind::kPointerWords, 1024, uint32_t(rowBytes));
    Bytes source = page;
    ASSERT_EQ(compander->Write(0, reinterpret_cast<char*>(source.data()), 1024, 0), 0);
    Bytes model = page;
    long rowWords = rowBytes / 4;
    // Only whole rows are transformed. With 40 bytes a row, 1024 / 40 * 40 = 1000, so words 10 to
    // 249 become differences and the last 24 bytes stay plain. With 6, the row counts as one word
    // and whole is 1020. With 1024 the loop starts at its own limit, and with 2000 whole is 0, so
    // nothing changes.
    long whole = 1024 / rowBytes * rowBytes;
    for (long word = rowWords; word < whole / 4; word++)
      for (long b = 0; b < 4; b++)
        model[size_t(4 * word + b)] = page[size_t(4 * word + b)] ^ page[size_t(4 * (word - rowWords) + b)];
    // The difference is taken against the original row above, not the already coded one, which is
    // why the model reads both operands from page.
    EXPECT_EQ(Expand(PageObject(0)), model) << rowBytes;
    Bytes back(1024, 0xEE);
    ASSERT_EQ(compander->Read(0, reinterpret_cast<char*>(back.data()), 1024, 0), 0);
    EXPECT_EQ(back, page) << rowBytes;
    compander->Delete();
  }
}

// A parameters object that is not 44 bytes, or a row length below one word, means no transform; the
// object is left as it is.
TEST_F(CompanderTest, PixelMapDamagedHeaderMeansNoTransform) {
  // The first four have the right size but rows of 0, -4, -32768 and 2 bytes, each giving no
  // positive count of whole words. The last two have a usable row length of 40 but the wrong
  // object size.
  const std::pair<long, int16_t> headers[] = {{44, 0}, {44, -4}, {44, int16_t(0x8000)},
                                              {44, 2}, {40, 40}, {100, 40}};
  for (auto [size, rowBytes] : headers) {
    SetHeader(size, rowBytes);
    TStoreCompander* compander = Make(TPixelMapCompander::kClassInfo, false);
    Bytes page = MakeSample(SampleKind::kText, 1024, 1);
    Bytes source = page;
    ASSERT_EQ(compander->Write(0, reinterpret_cast<char*>(source.data()), 1024, 0), 0);
    // Without a transform the expanded chunk is the page itself, not its row differences.
    EXPECT_EQ(Expand(PageObject(0)), page) << size << " " << rowBytes;
    Bytes back(1024, 0xEE);
    ASSERT_EQ(compander->Read(0, reinterpret_cast<char*>(back.data()), 1024, 0), 0);
    EXPECT_EQ(back, page);
    compander->Delete();
    // An empty parameters object gets a header on writing, but one with a wrong size must keep
    // that size.
    long parametersSize = 0;
    EXPECT_EQ(fStore->GetObjectSize(fParametersId, &parametersSize), 0);
    EXPECT_EQ(parametersSize, size);
  }
}

TEST_F(CompanderTest, PixelMapHeaderIsMadeFromTheBaseAddressOrTheFirstPage) {
  // The record lands in the header behind the 4-byte size word, so record offset n becomes header
  // offset n + 4.
  Bytes record(28, 0);
  PutBigEndian16(record.data() + 4, 64);  // rowBytes, header offset 8
  record[19] = 1;                         // the flags word's low byte, header offset 23
  struct Case {
    const char* name;
    bool base;
    unsigned long offset;
    bool fromRecord;
  };
  // A base address supplies the record even when the page written is not the first. Without one,
  // the first page can supply it, depending on RomBugFixed(), and a later page never does.
  const Case cases[] = {{"base address", true, 1024, true},
                        {"first page", false, 0, RomBugFixed()},
                        {"later page", false, 1024, false}};
  for (const Case& c : cases) {
    SetHeader(0, 0);
    TStoreCompander* compander = Make(TPixelMapCompander::kClassInfo, false);
    Bytes page = MakeSample(SampleKind::kRandom, 1024, 2);
    // The record is put at the front of every sample, so the later-page case shows that its bytes
    // are not mistaken for a header.
    std::copy(record.begin(), record.end(), page.begin());
    Bytes source = page;
    unsigned long base = c.base ? reinterpret_cast<unsigned long>(record.data()) : 0;
    ASSERT_EQ(compander->Write(c.offset, reinterpret_cast<char*>(source.data()), 1024, base), 0);
    compander->Delete();
    long size = 0;
    ASSERT_EQ(fStore->GetObjectSize(fParametersId, &size), 0);
    ASSERT_EQ(size, 44) << c.name;
    Bytes header(44, 0);
    ASSERT_EQ(fStore->Read(fParametersId, 0, reinterpret_cast<char*>(header.data()), 44), 0);
    // Without a record the header is zeros after the size word. With one, the row length of 64
    // bytes gives 64 / 4 = 16 words at offset 28, replacing the record's last four bytes.
    Bytes expected(44, 0);
    PutBigEndian32(expected.data(), 44);
    if (c.fromRecord) {
      std::copy(record.begin(), record.end(), expected.begin() + 4);
      PutBigEndian32(expected.data() + 28, 16);  // the row length in words
    }
    EXPECT_EQ(header, expected) << c.name;
    // A new instance reads the header and undoes the transform.
    TStoreCompander* reader = Make(TPixelMapCompander::kClassInfo, false);
    // The page must come back in all three cases, including the zero header, whose row length of 0
    // means no transform.
    Bytes back(1024, 0xEE);
    ASSERT_EQ(reader->Read(c.offset, reinterpret_cast<char*>(back.data()), 1024, 0), 0);
    EXPECT_EQ(back, page) << c.name;
    reader->Delete();
  }
}

TEST_F(CompanderTest, SharedCompressorLivesUntilItsLastUserIsDeleted) {
  // Counts are compared with this starting value, so references held elsewhere do not upset the
  // test.
  long before = SharedLZCompressorReferences();
  TStoreCompander* first = Make(TLZStoreCompander::kClassInfo, true);
  TStoreCompander* second = Make(TLZStoreCompander::kClassInfo, true);
  EXPECT_EQ(SharedLZCompressorReferences(), before + 2);
  first->Delete();
  EXPECT_EQ(SharedLZCompressorReferences(), before + 1);
  Bytes page = MakeSample(SampleKind::kText, 1024, 3);
  // Writing after the first compander is gone shows that its Delete did not take the compressor
  // away from the second.
  ASSERT_EQ(second->Write(0, reinterpret_cast<char*>(page.data()), 1024, 0), 0);
  second->Delete();
  EXPECT_EQ(SharedLZCompressorReferences(), before);
  TCompressor* compressor = nullptr;
  TDecompressor* decompressor = nullptr;
  char* workArea = nullptr;
  long size = 0;
  ASSERT_EQ(GetSharedLZObjects(&compressor, &decompressor, &workArea, &size), 0);
  EXPECT_NE(compressor, nullptr);
  EXPECT_NE(decompressor, nullptr);
  EXPECT_NE(workArea, nullptr);
  EXPECT_EQ(size, kSharedLZWorkAreaSize);
  ReleaseSharedLZObjects(compressor, decompressor, workArea);
  // Null is accepted for every result pointer.
  EXPECT_EQ(GetSharedLZObjects(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(CompanderTest, StoreFailuresAndOversizedPagesAreAnswered) {
  TStoreCompander* compander = NewProtocolFrom<TStoreCompander>(TLZStoreCompander::kClassInfo);
  // No object with id 9999 was made in SetUp, so Init must report an error. The compander still
  // has to be deleted after a failed Init.
  EXPECT_NE(compander->Init(fStore, 9999, 0, 0, 0), 0);
  compander->Delete();
  // The stored object of 2000 bytes is larger than the 1024-byte page it stands for. The LZ-based
  // companders must answer an error for it.
  Bytes large(2000, 1);
  ASSERT_EQ(fStore->ReplaceObject(fPageIds[1], reinterpret_cast<char*>(large.data()), 2000), 0);
  for (const Kind& kind : kKinds) {
    if (kind.record == &TSimpleStoreCompander::kClassInfo) continue;
    TStoreCompander* lz = Make(*kind.record, kind.shared);
    Bytes page(1024, 0);
    EXPECT_EQ(lz->Read(1024, reinterpret_cast<char*>(page.data()), 1024, 0), kCompressionErrNoMemory);
    lz->Delete();
  }
}

}  // namespace
