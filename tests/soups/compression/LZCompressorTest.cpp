// The LZ page coder: the chunk bytes of the known edge cases, round trips of every sample kind and
// size, hand-made streams for the decoder's rules, and damaged or short buffers on both sides.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "CompressionSamples.h"
#include "base/Memory.h"
#include "soups/compression/CompressionErrors.h"
#include "soups/compression/LZCompressor.h"

namespace {

using namespace compression_samples;

using LZ = PageCoder<TLZCompressor, TLZDecompressor>;

uint32_t Length(const Bytes& chunk) {
  return uint32_t(chunk[0]) << 24 | uint32_t(chunk[1]) << 16 | uint32_t(chunk[2]) << 8 | chunk[3];
}

// Writes codewords bit by bit, as a damaged or hand-made block needs.
struct BlockWriter {
  uint8_t buffer[4096] = {};
  Pushpopper writer;
  BlockWriter() {
    writer.setupwritebuffer(buffer, sizeof buffer);
    writer.pushbits(16, 0);  // the chunk length, filled in by Chunk
    writer.pushbits(16, 0);
    writer.pushbits(8, 0);
    writer.pushbits(8, 1);
    writer.pushbits(16, 0);
  }
  void Bits(long count, long value) { writer.pushbits(count, value); }
  Bytes Chunk() {
    writer.flushbits();
    Bytes chunk(buffer, buffer + writer.ByteCount());
    chunk[2] = uint8_t(chunk.size() >> 8);
    chunk[3] = uint8_t(chunk.size());
    return chunk;
  }
};

TEST(LZCompressor, EmptyInputIsTheFourByteChunk) {
  LZ lz;
  Bytes chunk = lz.Compress({});
  EXPECT_EQ(chunk, (Bytes{0, 0, 0, 4}));
  Bytes output;
  EXPECT_EQ(lz.Decompress(chunk, &output, 0), 0);
  EXPECT_TRUE(output.empty());
}

TEST(LZCompressor, OneValuePageIsOneLiteralThenCopiesThroughTheOffsetModes) {
  LZ lz;
  Bytes page(1024, 'a');
  Bytes chunk = lz.Compress(page);
  ASSERT_GT(chunk.size(), 15u);
  EXPECT_LT(chunk.size(), 64u);
  EXPECT_EQ(Length(chunk), chunk.size());
  // Header, then: escape 00, count 0 (one literal), 'a', copy-length 61 (64 after a literal), offset 1
  // (short, mode 10); then copy-length 62 (64) and offset 65 at position 65: escapes from modes 10 and
  // 9, then the long range of mode 8 (k = 6, 65 - 21 = 44).
  EXPECT_EQ(Bytes(chunk.begin() + 4, chunk.begin() + 15),
            (Bytes{0x00, 0x01, 0x00, 0x00, 0x0C, 0x3F, 0xD6, 0xFE, 0xCF, 0xFF, 0xF6}));
  Bytes output;
  EXPECT_EQ(lz.Decompress(chunk, &output, 1024), 0);
  EXPECT_EQ(output, page);
}

TEST(LZCompressor, RandomPageIsOneStoredBlock) {
  LZ lz;
  Bytes page = MakeSample(SampleKind::kRandom, 1024, 7);
  Bytes chunk = lz.Compress(page);
  ASSERT_EQ(chunk.size(), 1032u);
  EXPECT_EQ(Length(chunk), 1032u);
  EXPECT_EQ(chunk[4], 0x01);
  EXPECT_EQ(Bytes(chunk.begin() + 8, chunk.end()), page);
}

TEST(LZCompressor, InputBeyondAPageIsCutIntoBlocksOf1024) {
  LZ lz;
  for (SampleKind kind : {SampleKind::kText, SampleKind::kRandom}) {
    Bytes input = MakeSample(kind, 1500, 3);
    Bytes chunk = lz.Compress(input);
    uint8_t out[2048];
    long produced = 0, consumed = 0;
    ASSERT_EQ(LZDecodeBlock(chunk.data() + 4, long(chunk.size()) - 4, out, sizeof out, &produced, &consumed),
              0);
    EXPECT_EQ(produced, 1024) << SampleName(kind);
    long first = consumed;
    ASSERT_EQ(LZDecodeBlock(chunk.data() + 4 + first, long(chunk.size()) - 4 - first, out, sizeof out,
                            &produced, &consumed),
              0);
    EXPECT_EQ(produced, 1500) << SampleName(kind);
    EXPECT_EQ(4 + first + consumed, long(chunk.size()));
    EXPECT_EQ(Bytes(out, out + 1500), input);
  }
}

TEST(LZCompressor, ARunOf63LiteralsIsFollowedByTheEscapeAgain) {
  LZ lz;
  Bytes input;
  for (int i = 0; i < 70; i++)
    input.push_back(uint8_t(i * 37));
  input.insert(input.end(), input.begin(), input.begin() + 20);
  Bytes chunk = lz.Compress(input);
  ASSERT_EQ(chunk[4], 0x00);
  Pushpopper reader;
  reader.setupreadbuffer(chunk.data() + 8, long(chunk.size()) - 8);
  EXPECT_EQ(reader.popbits(2), 0);       // escape
  EXPECT_EQ(reader.popbits(10), 0x3FF);  // 63 literals: 11111 11111
  Bytes literals(63);
  reader.popString(literals.data(), 63);
  EXPECT_EQ(literals, Bytes(input.begin(), input.begin() + 63));
  EXPECT_EQ(reader.popbits(2), 0);        // the escape again
  EXPECT_EQ(reader.popbits(5), 0b11011);  // 7 literals: 110 11
  Bytes output;
  EXPECT_EQ(lz.Decompress(chunk, &output, input.size()), 0);
  EXPECT_EQ(output, input);
}

// Random bytes take a node or two per position, so the 512-node pool runs out early in the page; the
// tree then stays as it is, and a repeat of its first bytes at the page's end is still found.
TEST(LZCompressor, ExhaustedNodePoolStillFindsEarlierStrings) {
  LZ lz;
  Bytes page = MakeSample(SampleKind::kRandom, 1024, 21);
  std::copy(page.begin(), page.begin() + 124, page.begin() + 900);
  Bytes chunk = lz.Compress(page);
  EXPECT_EQ(chunk[4], 0x00);  // coded: the repeat pays for the literals' overhead
  EXPECT_LT(chunk.size(), 1032u);
  Bytes output;
  ASSERT_EQ(lz.Decompress(chunk, &output, 1024), 0);
  EXPECT_EQ(output, page);
}

// Pages of few symbols (a fax page's rows, mostly white; two values; three letters) make deep trees
// with many children to a node, and exhaust the node pool late. Their chunks are pinned by size and
// digest: a tree that lost or mislinked an edge still codes a chunk that decodes, only a longer or
// different one.
TEST(LZCompressor, PagesOfFewSymbolsCodeToTheirKnownBytes) {
  struct Case {
    unsigned long size;
    uint64_t digest;
  };
  const Case expected[] = {{2424, 0x519113f71ad4d469}, {1151, 0x64df44d8404a3109}, {1607, 0xae90e91a6db509bd}};
  LZ lz;
  for (int kind = 0; kind < 3; ++kind) {
    std::mt19937 random(1000 + kind);
    Bytes page(4096);
    for (uint8_t& b : page) {
      if (kind == 0)
        b = random() % 4 == 0 ? uint8_t(random()) : 0;
      else if (kind == 1)
        b = uint8_t(random() % 2);
      else
        b = uint8_t("abc"[random() % 3]);
    }
    Bytes chunk = lz.Compress(page);
    uint64_t digest = 14695981039346656037ull;  // FNV-1a
    for (uint8_t b : chunk)
      digest = (digest ^ b) * 1099511628211ull;
    EXPECT_EQ(chunk.size(), expected[kind].size) << kind;
    EXPECT_EQ(digest, expected[kind].digest) << kind;
    Bytes output;
    ASSERT_EQ(lz.Decompress(chunk, &output, page.size()), 0);
    EXPECT_EQ(output, page) << kind;
  }
}

TEST(LZDecompressor, IgnoresACopyThatWouldPassTheBlocksEnd) {
  BlockWriter block;
  block.Bits(2, 0), block.Bits(1, 0), block.Bits(8, 'z');  // one literal
  block.Bits(12, 0b111111101011), block.Bits(1, 0);        // copy 64 (61 + 3), offset 1
  for (int i = 0; i < 15; i++)
    block.Bits(12, 0b111111101100), block.Bits(1, 0);  // copy 64 (62 + 2), offset 1: up to 1025
  block.Bits(12, 0b111111101011), block.Bits(1, 0);    // copy 63: to 1024
  LZ lz;
  Bytes output;
  ASSERT_EQ(lz.Decompress(block.Chunk(), &output, 2048), 0);
  EXPECT_EQ(output, Bytes(1024, 'z'));
}

TEST(LZDecompressor, StopsAtTheChunksEndWithoutCarryingOutACutCodeword) {
  BlockWriter block;
  block.Bits(2, 0), block.Bits(1, 0), block.Bits(8, 'x');  // one literal
  block.Bits(2, 0), block.Bits(1, 0);                      // copy 3 (0 + 3), offset 1: "xxxx"
  block.Bits(2, 0), block.Bits(5, 0b11011);                // seven literals announced, none present
  LZ lz;
  Bytes output;
  ASSERT_EQ(lz.Decompress(block.Chunk(), &output, 1024), 0);
  EXPECT_EQ(output, (Bytes{'x', 'x', 'x', 'x'}));
}

TEST(LZDecompressor, RefusesDamagedChunksWithoutTouchingMemoryOutsideThem) {
  LZ lz;
  Bytes text = MakeSample(SampleKind::kText, 1024, 5);
  Bytes chunk = lz.Compress(text);
  Bytes output;
  // Output that would pass the destination.
  EXPECT_EQ(lz.Decompress(chunk, &output, 1000), kCompressionErrBadData);
  Bytes stored = lz.Compress(MakeSample(SampleKind::kRandom, 1024, 5));
  EXPECT_EQ(lz.Decompress(stored, &output, 1000), kCompressionErrBadData);
  // A length word beyond the source, or below its own size.
  Bytes longer = chunk;
  longer[3] = uint8_t(longer[3] + 1);
  longer[2] = uint8_t(longer[2] + (longer[3] == 0));
  EXPECT_EQ(lz.Decompress(longer, &output, 2048), kCompressionErrBadData);
  EXPECT_EQ(lz.Decompress(Bytes{0, 0, 0, 3}, &output, 2048), kCompressionErrBadData);
  EXPECT_EQ(lz.Decompress(Bytes{0, 0}, &output, 2048), kCompressionErrBadData);
  // A copy from before the output's start: copy-length 1 (3 bytes), offset 1, at position 0.
  BlockWriter before;
  before.Bits(2, 1), before.Bits(1, 0);
  EXPECT_EQ(lz.Decompress(before.Chunk(), &output, 2048), kCompressionErrBadData);
}

TEST(LZCompressor, NeverWritesPastTheDestination) {
  LZ lz;
  Bytes page = MakeSample(SampleKind::kRandom, 1024, 9);
  for (unsigned long room : {0ul, 3ul, 4ul, 100ul, 1031ul}) {
    Bytes chunk(room + 8, 0xEE);
    unsigned long size = 0;
    EXPECT_EQ(lz.compressor->Compress(&size, chunk.data(), room, page.data(), page.size()),
              kCompressionErrBadData);
    for (size_t i = room; i < chunk.size(); i++)
      ASSERT_EQ(chunk[i], 0xEE) << room;
  }
}

TEST(LZCompressor, EstimateCoversAStoredBlockPerPage) {
  LZ lz;
  for (unsigned long n : {0ul, 1ul, 1024ul, 1025ul, 5000ul})
    EXPECT_EQ(lz.compressor->EstimatedCompressedSize(nullptr, n), 4 + n + 4 * ((n + 1023) / 1024)) << n;
  EXPECT_EQ(lz.compressor->EstimatedCompressedSize(nullptr, 1024), 1032u);
}

TEST(LZCompressor, HeaderOperations) {
  LZ lz;
  uint8_t header[8] = {};
  EXPECT_EQ(lz.compressor->HeaderSize(), 8);
  EXPECT_EQ(lz.compressor->SetHeader(header, 7), kCompressionErrBadData);
  EXPECT_EQ(lz.compressor->SetHeader(header, 8), 0);
  EXPECT_EQ(Bytes(header, header + 8), (Bytes{0x80, 0, 0, 4, 0, 0, 0, 0}));
  EXPECT_EQ(lz.compressor->Finish(nullptr, 8), 0);
  EXPECT_EQ(lz.compressor->Finish(header, 0), 0);
}

TEST(Pushpopper, NotesArgumentsOutOfRangeAndOverflowOnStandardOutput) {
  uint8_t buffer[2] = {};
  Pushpopper writer;
  writer.setupwritebuffer(buffer, 2);
  testing::internal::CaptureStdout();
  writer.pushbits(3, 9);
  writer.pushbits(21, 1);
  writer.pushbits(8, 0xAB);
  writer.flushbits();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "NOTE: pushbits(3,9) argument is out of range\n"
            "NOTE: pushbits(21,1) argument is out of range\n"
            "NOTE: bytecount=3 overflow in pushbits()\n");
  EXPECT_EQ(writer.ByteCount(), 4);
  EXPECT_EQ(buffer[0], 0x20);  // 001, then the first five of 21 bits
}

TEST(Pushpopper, ReadsMostSignificantBitFirstAndZerosPastItsBuffer) {
  const uint8_t bytes[3] = {0xA5, 0x0F, 0xFF};
  Pushpopper reader;
  reader.setupreadbuffer(bytes, 2);
  EXPECT_EQ(reader.popbits(3), 0b101);
  EXPECT_EQ(reader.popFewBits(4), 0b0010);
  reader.restorebits(5);
  EXPECT_EQ(reader.popbits(9), 0b100101000);
  uint8_t string[2];
  reader.popString(string, 2);  // the second byte runs past the buffer: its last bits read as 0
  EXPECT_EQ(string[0], 0x78);
  EXPECT_EQ(string[1], 0x00);
  EXPECT_EQ(reader.BitsTaken(), 27);
}

TEST(LZCoder, RoundTripsEverySampleKindAndSize) {
  LZ lz;
  for (SampleKind kind : kSampleKinds) {
    for (size_t size : SampleSizes(45, 40)) {
      Bytes input = MakeSample(kind, size, uint32_t(size));
      Bytes chunk = lz.Compress(input);
      ASSERT_LE(chunk.size(), LZChunkBound(size));
      Bytes output;
      ASSERT_EQ(lz.Decompress(chunk, &output, size), 0) << SampleName(kind) << " " << size;
      ASSERT_EQ(output, input) << SampleName(kind) << " " << size;
      if (kind == SampleKind::kText && size >= 1024) {
        EXPECT_LT(chunk.size(), size / 2) << size;
      }
    }
  }
}

// Short blocks whose coded form ends in a lone literal run followed by 3 or 7 padding bits: the
// decoder would read the padding as one more copy, so such a block is kept stored.
TEST(LZCoder, ShortBlocksEndingInLiteralsDecodeToTheirOwnLength) {
  LZ lz;
  std::mt19937 random(4);
  for (int round = 0; round < 3000; round++) {
    size_t size = 3 + random() % 200;
    Bytes input = MakeSample(SampleKind::kText, size, random());
    input.back() = uint8_t(random());
    Bytes chunk = lz.Compress(input);
    Bytes output;
    ASSERT_EQ(lz.Decompress(chunk, &output, size + 64), 0);
    ASSERT_EQ(output, input) << round;
  }
}

TEST(LZCompressor, CompressesAHandleInPlace) {
  LZ lz;
  for (size_t size : {size_t(0), size_t(1000), size_t(3000)}) {
    Bytes input = MakeSample(SampleKind::kRandom, size, 11);
    Handle handle = NewHandle(size);
    ASSERT_NE(handle, nullptr);
    if (size > 0) std::memcpy(*handle, input.data(), size);
    EXPECT_EQ(lz.compressor->EstimatedCompressedSize(handle), long(LZChunkBound(size)));
    ASSERT_EQ(lz.compressor->Compress(handle), 0);
    // Bytes that do not compress: a stored block per page.
    EXPECT_EQ(GetHandleSize(handle), LZChunkBound(size));
    Bytes chunk(*handle, *handle + GetHandleSize(handle));
    DisposHandle(handle);
    Bytes output;
    ASSERT_EQ(lz.Decompress(chunk, &output, size), 0);
    EXPECT_EQ(output, input);
  }
}

TEST(LZCallbackCompressor, PassesTheCallbacksFailureBack) {
  TCallbackCompressor* compressor = NewProtocolFrom<TCallbackCompressor>(TLZCallbackCompressor::kClassInfo);
  ASSERT_EQ(compressor->Init(nullptr), 0);
  compressor->fCallback = [](void*, void*, unsigned long, unsigned char) -> long { return -12345; };
  Bytes input(1500, 'q');
  EXPECT_EQ(compressor->WriteChunk(input.data(), 1500), -12345);
  compressor->Delete();
}

}  // namespace
