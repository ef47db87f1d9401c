// The Brevix page coder: the chunk bytes of the known edge cases, round trips of every sample kind and
// size, and damaged chunks and short destinations.
#include <gtest/gtest.h>

#include "CompressionSamples.h"
#include "soups/compression/BrevixCompressor.h"
#include "soups/compression/CompressionErrors.h"

namespace {

using namespace compression_samples;

using Brevix = PageCoder<TBrevixCompressor, TBrevixDecompressor>;

// Lays out words with the high byte first whatever the host's byte order: 0x12345678 becomes 12 34
// 56 78.
Bytes Words(const std::vector<uint32_t>& words) {
  Bytes bytes;
  for (uint32_t word : words)
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(uint8_t(word >> shift));
  return bytes;
}

TEST(BrevixCompressor, ZeroPageIsTwoBitsAWord) {
  Brevix brevix;
  Bytes page(1024, 0);
  Bytes chunk = brevix.Compress(page);
  // The first four bytes are the chunk's whole length, high byte first, and byte 4 is 0 for a
  // coded chunk. The 256 zero words take 2 bits each, 512 bits or 64 bytes, and with the 8-byte
  // header that is 72.
  Bytes expected = {0, 0, 0, 72, 0, 1, 0, 0};
  expected.resize(72, 0);
  EXPECT_EQ(chunk, expected);
  Bytes output;
  ASSERT_EQ(brevix.Decompress(chunk, &output, 1024), 0);
  EXPECT_EQ(output, page);
}

TEST(BrevixCompressor, PageOfDistantWordsIsStored) {
  Brevix brevix;
  std::vector<uint32_t> words;
  // The words all differ in their upper halves, so none can borrow from an earlier one and coding
  // would enlarge the page. It is stored instead, with byte 4 set to 1 and a length of 1024 + 8 =
  // 1032, which is 0x408.
  for (uint32_t i = 0; i < 256; i++)
    words.push_back((i + 1) << 16 | 1);
  Bytes page = Words(words);
  Bytes chunk = brevix.Compress(page);
  ASSERT_EQ(chunk.size(), 1032u);
  EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 8), (Bytes{0, 0, 4, 8, 1, 0, 0, 0}));
  EXPECT_EQ(Bytes(chunk.begin() + 8, chunk.end()), page);
  Bytes output;
  ASSERT_EQ(brevix.Decompress(chunk, &output, 1024), 0);
  EXPECT_EQ(output, page);
}

TEST(BrevixCompressor, RepeatedWordIsAFullCodeThenAnExactCode) {
  Brevix brevix;
  Bytes chunk = brevix.Compress(Words({0x12345678, 0x12345678}));
  // The full code is the bits 11 and the 32-bit word. The exact code is 10 and a 4-bit position,
  // here 0. That makes 34 + 6 = 40 bits, exactly 5 bytes, so the length is 13 and no filling is
  // needed.
  EXPECT_EQ(chunk, (Bytes{0, 0, 0, 13, 0, 1, 0, 0, 0xC4, 0x8D, 0x15, 0x9E, 0x20}));
}

TEST(BrevixCompressor, WordDifferingInBitFiveIsANearMatch) {
  Brevix brevix;
  uint32_t first = 0x12345678, second = first ^ 0x20;
  Bytes chunk = brevix.Compress(Words({first, second}));
  ASSERT_EQ(chunk.size(), 8u + 7u);  // 34 + 17 bits, the last byte filled with five 1 bits
  Pushpopper reader;
  reader.setupreadbuffer(chunk.data() + 8, 7);
  EXPECT_EQ(reader.popbits(2), 0b11);
  EXPECT_EQ(uint32_t(reader.popbits(16)) << 16 | uint32_t(reader.popbits(16)), first);
  EXPECT_EQ(reader.popbits(2), 0b01);
  EXPECT_EQ(reader.popbits(4), 0);
  // The near code carries only bits 3 to 13 of the new word, which include the changed bit 5. The
  // rest has to come from the remembered word at the position just read.
  EXPECT_EQ(uint32_t(reader.popbits(11)), (second >> 3) & 0x7FF);
  EXPECT_EQ(reader.popbits(5), 0b11111);
  Bytes output;
  ASSERT_EQ(brevix.Decompress(chunk, &output, 8), 0);
  EXPECT_EQ(output, Words({first, second}));
}

TEST(BrevixCompressor, InputOfPartWordsIsStoredWhole) {
  Brevix brevix;
  for (size_t size : {size_t(1), size_t(3), size_t(5), size_t(1023)}) {
    Bytes input = MakeSample(SampleKind::kZeros, size, 1);
    // Without this byte the input would be all zeros. The size alone decides here: none of these
    // is a multiple of four, so even easily coded input is stored.
    input.back() = 0x5A;
    Bytes chunk = brevix.Compress(input);
    EXPECT_EQ(chunk.size(), size + 8);
    EXPECT_EQ(chunk[4], 0x01);
    Bytes output;
    ASSERT_EQ(brevix.Decompress(chunk, &output, size), 0);
    EXPECT_EQ(output, input) << size;
  }
  EXPECT_EQ(brevix.Compress({}), (Bytes{0, 0, 0, 8, 0, 1, 0, 0}));
}

TEST(BrevixCoder, RoundTripsEverySampleKindAndSize) {
  Brevix brevix;
  for (SampleKind kind : kSampleKinds) {
    for (size_t size : SampleSizes(46, 40)) {
      Bytes input = MakeSample(kind, size, uint32_t(size));
      Bytes chunk = brevix.Compress(input);
      // A chunk is at most the input and its header, since input that does not shrink is stored.
      ASSERT_LE(chunk.size(), size + 8);
      Bytes output;
      ASSERT_EQ(brevix.Decompress(chunk, &output, size), 0) << SampleName(kind) << " " << size;
      ASSERT_EQ(output, input) << SampleName(kind) << " " << size;
    }
  }
}

TEST(BrevixDecompressor, RefusesDamagedChunksAndShortDestinations) {
  Brevix brevix;
  Bytes output;
  Bytes stored = brevix.Compress(MakeSample(SampleKind::kRandom, 1024, 3));
  Bytes coded = brevix.Compress(MakeSample(SampleKind::kPointerWords, 1024, 3));
  // The damage below is meant for the coded form, so the sample must not have been stored.
  ASSERT_EQ(coded[4], 0x00);
  EXPECT_EQ(brevix.Decompress(stored, &output, 1000), kBrevixErrOverflow);
  EXPECT_EQ(brevix.Decompress(coded, &output, 1000), kBrevixErrOverflow);
  Bytes longer = coded;
  // Adds one to the length in the header, carrying into byte 2 if byte 3 wraps to 0. The chunk
  // then claims one byte more than it has.
  longer[3] = uint8_t(longer[3] + 1);
  longer[2] = uint8_t(longer[2] + (longer[3] == 0));
  EXPECT_EQ(brevix.Decompress(longer, &output, 2048), kCompressionErrBadData);
  // A length of 7 is less than the header itself, and the next chunk ends in the middle of its
  // header.
  EXPECT_EQ(brevix.Decompress(Bytes{0, 0, 0, 7, 0, 1, 0, 0}, &output, 2048), kCompressionErrBadData);
  EXPECT_EQ(brevix.Decompress(Bytes{0, 0, 0, 8}, &output, 2048), kCompressionErrBadData);
  // A full-word code cut off by the chunk's end ends the stream.
  EXPECT_EQ(brevix.Decompress(Bytes{0, 0, 0, 10, 0, 1, 0, 0, 0xC4, 0x8D}, &output, 2048), 0);
  EXPECT_TRUE(output.empty());
}

TEST(BrevixCompressor, NeverWritesPastTheDestination) {
  Brevix brevix;
  for (SampleKind kind : {SampleKind::kRandom, SampleKind::kPointerWords}) {
    Bytes page = MakeSample(kind, 1024, 5);
    // The buffer is larger than the 200 bytes the compressor is told about, so a write past that
    // limit lands in the 0xEE filling and is seen, not lost in other memory.
    Bytes chunk(1000 + 8, 0xEE);
    unsigned long size = 0;
    EXPECT_EQ(brevix.compressor->Compress(&size, chunk.data(), 200, page.data(), page.size()),
              kCompressionErrBadData);
    for (size_t i = 200; i < chunk.size(); i++)
      ASSERT_EQ(chunk[i], 0xEE);
  }
}

}  // namespace
