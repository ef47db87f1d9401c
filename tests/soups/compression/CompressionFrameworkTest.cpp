// The compression framework: the ten class records, creation by name without a class registry, the
// registration functions, and compressing a handle in place.
#include <gtest/gtest.h>

#include <cstring>

#include "CompressionSamples.h"
#include "base/Memory.h"
#include "soups/compression/ArithmeticCompressor.h"
#include "soups/compression/BrevixCompressor.h"
#include "soups/compression/Compression.h"
#include "soups/compression/LZCompressor.h"
#include "soups/compression/UnicodeCompressor.h"

namespace {

using namespace compression_samples;

// Walks a table with one row per class record and compares the strings each record reports. The
// checks are EXPECT, so a bad row does not hide the rows after it, and the implementation name in
// the message tells which row failed.
TEST(CompressionClassRecords, NameTheirInterfacesAndCapabilities) {
  struct Case {
    const TClassInfo* record;
    const char* implementation;
    const char* interface;
    std::vector<const char*> capabilities;
  };
  const Case cases[] = {
      {&TLZCompressor::kClassInfo, "TLZCompressor", "TCompressor", {}},
      {&TLZDecompressor::kClassInfo, "TLZDecompressor", "TDecompressor", {}},
      {&TLZCallbackCompressor::kClassInfo,
       "TLZCallbackCompressor",
       "TCallbackCompressor",
       {"TLZRelocStoreDecompressor", "TLZStoreDecompressor"}},
      {&TBrevixCompressor::kClassInfo, "TBrevixCompressor", "TCompressor", {}},
      {&TBrevixDecompressor::kClassInfo, "TBrevixDecompressor", "TDecompressor", {}},
      {&TBrevixCallbackCompressor::kClassInfo,
       "TBrevixCallbackCompressor",
       "TCallbackCompressor",
       {"TBrevixRelocStoreDecompressor", "TBrevixStoreDecompressor"}},
      {&TArithmeticCompressor::kClassInfo, "TArithmeticCompressor", "TCallbackCompressor", {}},
      {&TArithmeticDecompressor::kClassInfo, "TArithmeticDecompressor", "TCallbackDecompressor", {}},
      {&TUnicodeCompressor::kClassInfo, "TUnicodeCompressor", "TCallbackCompressor", {}},
      {&TUnicodeDecompressor::kClassInfo, "TUnicodeDecompressor", "TCallbackDecompressor", {}},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.record->ImplementationName(), c.implementation);
    EXPECT_STREQ(c.record->InterfaceName(), c.interface) << c.implementation;
    EXPECT_EQ(c.record->Version(), 0u) << c.implementation;
    // A capability that is present has the empty string as its value, an absent one gives nullptr.
    // EXPECT_STREQ tells the two apart, so a missing capability fails here.
    for (const char* capability : c.capabilities)
      EXPECT_STREQ(c.record->GetCapability(capability), "") << c.implementation << " " << capability;
    EXPECT_EQ(c.record->GetCapability("TSimpleStoreDecompressor"), nullptr) << c.implementation;
    // The null name is put only to the eight records whose list is empty.
    if (c.capabilities.empty()) {
      EXPECT_EQ(c.record->GetCapability(nullptr), nullptr) << c.implementation;
    }
  }
}

TEST(CompressionClassRecords, WithoutARegistryNothingIsMadeByNameAndRegistrationIsHarmless) {
  // Called twice in a row because a repeated call has to be harmless too.
  InitializeCompression();
  InitializeCompression();
  InitLZDecompression();
  InitArithmeticCompression();
  InitUnicodeCompression();
  InitBrevixCompression();
  InitBrevixDecompression();
  // The lookup gives nullptr even for names that do have a record; only the third name is unknown
  // altogether.
  EXPECT_EQ(TCompressor::New("TLZCompressor"), nullptr);
  EXPECT_EQ(TDecompressor::New("TLZDecompressor"), nullptr);
  EXPECT_EQ(TCallbackCompressor::New("TNoSuchCompressor"), nullptr);
  EXPECT_EQ(TCallbackDecompressor::New("TArithmeticDecompressor"), nullptr);
  // The streaming page coders make their inner compressor from its record instead.
  TCallbackCompressor* compressor =
      NewProtocolFrom<TCallbackCompressor>(TBrevixCallbackCompressor::kClassInfo);
  EXPECT_EQ(compressor->Init(nullptr), 0);
  compressor->Delete();
}

// A handle of up to a page of bytes that do not compress becomes its size + 8 with both page coders.
TEST(CompressionHandles, IncompressibleHandleGrowsByEightBytes) {
  const TClassInfo* records[] = {&TLZCompressor::kClassInfo, &TBrevixCompressor::kClassInfo};
  for (const TClassInfo* record : records) {
    // 1024 is the largest size with a single block. At 1025 the LZ estimate is already 4 + 1025 +
    // 2 * 4 = 1037, which is size + 12.
    for (size_t size : {size_t(8), size_t(600), size_t(1024)}) {
      TCompressor* compressor = NewProtocolFrom<TCompressor>(*record);
      Bytes input = MakeSample(SampleKind::kRandom, size, 17);
      Handle handle = NewHandle(size);
      ASSERT_NE(handle, nullptr);
      std::memcpy(*handle, input.data(), size);
      // Asked before Compress, which replaces the handle's contents and size. For these bytes the
      // estimate is the exact result, not just an upper bound.
      EXPECT_EQ(compressor->EstimatedCompressedSize(handle), long(size + 8));
      ASSERT_EQ(compressor->Compress(handle), 0);
      // An ASSERT, since the comparison below reads size bytes from offset 8. It goes through
      // *handle again because growing a handle may move its block.
      ASSERT_EQ(GetHandleSize(handle), size + 8) << record->ImplementationName() << " " << size;
      EXPECT_EQ(0, std::memcmp(*handle + 8, input.data(), size));
      DisposHandle(handle);
      compressor->Delete();
    }
  }
}

// The page coders' streaming kinds: one chunk per 1024 bytes written in pieces of random sizes, the
// last (partial) one handed out by Flush with last = 1.
TEST(PageCallbackCompressors, HandOutOneChunkPerPageInRandomPieces) {
  struct Kind {
    const TClassInfo* streaming;
    const TClassInfo* decoder;
  };
  const Kind kinds[] = {{&TLZCallbackCompressor::kClassInfo, &TLZDecompressor::kClassInfo},
                        {&TBrevixCallbackCompressor::kClassInfo, &TBrevixDecompressor::kClassInfo}};
  // The fixed seed repeats the same pieces on every run. Both kinds draw from this one generator,
  // so they are cut differently.
  std::mt19937 random(12);
  for (const Kind& kind : kinds) {
    // One decoder serves all the sizes of its kind, so each chunk must decode without anything
    // kept from the chunk before.
    TDecompressor* decompressor = NewProtocolFrom<TDecompressor>(*kind.decoder);
    // No page, one partial page, exactly one page, two pages and 452 bytes, four pages and 903
    // bytes.
    for (size_t size : {size_t(0), size_t(1022), size_t(1024), size_t(2500), size_t(4999)}) {
      TCallbackCompressor* compressor = NewProtocolFrom<TCallbackCompressor>(*kind.streaming);
      ASSERT_EQ(compressor->Init(nullptr), 0);
      std::vector<OutputCall> calls;
      // Both fields must be set before the first WriteChunk, which may already hand out a page.
      // CollectOutput copies the bytes, so calls stays usable after the compressor is deleted.
      compressor->fCallback = CollectOutput;
      compressor->fRefCon = &calls;
      Bytes input = MakeSample(SampleKind::kPointerWords, size, uint32_t(size));
      for (size_t at = 0; at < size;) {
        // A piece is 0 to 899 bytes: an empty write must succeed as well, a full page takes at
        // least two writes, and a piece may straddle a page boundary.
        size_t piece = std::min<size_t>(size - at, random() % 900);
        ASSERT_EQ(compressor->WriteChunk(input.data() + at, long(piece)), 0);
        at += piece;
      }
      ASSERT_EQ(compressor->Flush(), 0);
      compressor->Delete();
      // Rounds up: 0 gives no call, 1024 gives one, 2500 gives three. Flush must not add an empty
      // chunk after a full page.
      ASSERT_EQ(calls.size(), (size + 1023) / 1024);
      Bytes all;
      for (size_t i = 0; i < calls.size(); i++) {
        // For 2500 the flags are 0, 0, 1. For 1024 the only call has 0, so input that ends on a
        // page boundary never sets the flag.
        EXPECT_EQ(calls[i].last, i + 1 == calls.size() && size % 1024 != 0 ? 1 : 0);
        Bytes page(1024);
        unsigned long produced = 0;
        ASSERT_EQ(decompressor->Decompress(&produced, page.data(), 1024, calls[i].data.data(),
                                           calls[i].data.size()),
                  0);
        // Takes only the bytes produced: the third chunk of 2500 fills 452 of the 1024.
        all.insert(all.end(), page.begin(), page.begin() + long(produced));
      }
      EXPECT_EQ(all, input) << kind.streaming->ImplementationName() << " " << size;
    }
    decompressor->Delete();
  }
}

}  // namespace
