// The Unicode text coder: the coded form of known texts, random round trips through pieces of random
// sizes on both sides, and damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "soups/compression/CompressionErrors.h"
#include "soups/compression/UnicodeCompressor.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One call of the output callback. Keeping the calls apart lets tests check piece sizes and the
// last flag as well as the bytes.
struct OutputCall {
  Bytes data;
  unsigned char last;
};

// Copies the bytes, so the record does not depend on the coder's buffer after the call returns.
long CollectOutput(void* refCon, void* data, unsigned long size, unsigned char last) {
  auto* calls = static_cast<std::vector<OutputCall>*>(refCon);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  calls->push_back({Bytes(bytes, bytes + size), last});
  return -1;  // ignored by the coder
}

// Hands out the coded stream in pieces of at most fPiece bytes (fPiece 0: as many as asked), setting
// the end flag with the last byte.
struct InputSource {
  Bytes data;
  size_t position = 0;
  size_t piece = 0;
  // When false, the source simply gives 0 bytes at its end and never sets the end flag.
  bool flagEnd = true;
  // When set, each call gives a random part of what was asked; when null, it gives as much as it
  // can.
  std::mt19937* random = nullptr;
};

// On entry *size is the room in the buffer, on return the number of bytes given. With 10 bytes
// available and a generator set, give becomes 1 to 10, so a call makes progress as long as data is
// left.
long FeedInput(void* refCon, void* buffer, long* size, unsigned char* ended) {
  auto* source = static_cast<InputSource*>(refCon);
  size_t give = std::min<size_t>(static_cast<size_t>(*size), source->data.size() - source->position);
  if (source->random != nullptr && give > 1) give = 1 + (*source->random)() % give;
  // An empty vector may have a null data pointer, so memcpy is skipped when there is nothing to
  // copy.
  if (give > 0) std::memcpy(buffer, source->data.data() + source->position, give);
  source->position += give;
  *size = static_cast<long>(give);
  *ended = source->flagEnd && source->position == source->data.size();
  return 0;
}

// Writes each character high byte first, the order the coder works on: 0x0410 becomes 04 10.
Bytes Utf16(const std::vector<uint16_t>& characters) {
  Bytes bytes;
  for (uint16_t c : characters) {
    bytes.push_back(static_cast<uint8_t>(c >> 8));
    bytes.push_back(static_cast<uint8_t>(c));
  }
  return bytes;
}

// The compressor holds a pointer to calls, so a Coder must stay where it was built; a copy or move
// would leave the pointer at the old object.
struct Coder {
  TUnicodeCompressor* compressor = NewProtocolFrom<TUnicodeCompressor>(TUnicodeCompressor::kClassInfo);
  std::vector<OutputCall> calls;
  Coder() {
    EXPECT_EQ(compressor->Init(nullptr), 0);
    compressor->fCallback = CollectOutput;
    compressor->fRefCon = &calls;
  }
  // The destructor body runs before the members are destroyed, so calls still exists while the
  // compressor is deleted.
  ~Coder() { compressor->Delete(); }
  Bytes Joined() const {
    Bytes all;
    for (const OutputCall& call : calls)
      all.insert(all.end(), call.data.begin(), call.data.end());
    return all;
  }
};

// Flush is needed because the coder holds an open run back until it knows the run's length.
Bytes Compress(const Bytes& text) {
  Coder coder;
  EXPECT_EQ(coder.compressor->WriteChunk(const_cast<uint8_t*>(text.data()), long(text.size())), 0);
  EXPECT_EQ(coder.compressor->Flush(), 0);
  return coder.Joined();
}

// Like Coder, it must not be copied or moved, since fRefCon points at its own source member.
struct Decoder {
  TUnicodeDecompressor* decompressor =
      NewProtocolFrom<TUnicodeDecompressor>(TUnicodeDecompressor::kClassInfo);
  InputSource source;
  explicit Decoder(Bytes coded) {
    source.data = std::move(coded);
    EXPECT_EQ(decompressor->Init(nullptr), 0);
    decompressor->fCallback = FeedInput;
    decompressor->fRefCon = &source;
  }
  ~Decoder() { decompressor->Delete(); }
  // Reads everything in requests of the given size; answers the first error and the text so far.
  long ReadAll(Bytes* text, long request, std::mt19937* random = nullptr) {
    // The limit turns a decoder that keeps answering 0 without ever being done into a test failure
    // instead of an endless loop.
    for (int guard = 0; guard < 100000; guard++) {
      long size = request;
      // Gives even sizes from 2 to 400 bytes, because a request must hold whole characters. The
      // request argument is then ignored.
      if (random != nullptr) size = 2 * long(1 + (*random)() % 200);
      Bytes buffer(size_t(size) + 4, 0xEE);
      unsigned char done = 0;
      long result = decompressor->ReadChunk(buffer.data(), &size, &done);
      EXPECT_GE(size, 0);
      // The bytes are kept before the result is looked at, so text decoded ahead of an error is
      // still there to compare.
      text->insert(text->end(), buffer.begin(), buffer.begin() + size);
      // The byte just past the reported size must still be the filling, which catches a decoder
      // that writes more than it reports.
      EXPECT_EQ(buffer[size_t(size)], 0xEE);
      if (result != 0) return result;
      if (done) return 0;
    }
    ADD_FAILURE() << "the decoder never finished";
    return 1;
  }
};

// These high bytes mark the blocks coded as runs; characters with other high bytes are copied as
// two bytes.
TEST(UnicodeLookupTable, MarksTheThirteenRunHighBytes) {
  std::vector<int> marked;
  for (int high = 0; high < 256; high++)
    if (IsUnicodeRunHighByte(uint8_t(high))) marked.push_back(high);
  EXPECT_EQ(marked,
            (std::vector<int>{0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x10}));
}

// A run is its high byte, a count and then the low bytes, so "hello" takes 7 bytes instead of 10.
// A character outside the run blocks is copied whole and ends the open run, as 0x0102 does between
// 'A' and 'B'.
TEST(UnicodeCompressor, CodesKnownTexts) {
  struct Case {
    const char* name;
    std::vector<uint16_t> text;
    Bytes coded;
  };
  // The count is a single byte, so 300 equal characters split into runs of 255 and 45.
  std::vector<uint16_t> latin300(300, 'x');
  Bytes runs300 = {0x00, 255};
  runs300.insert(runs300.end(), 255, 'x');
  runs300.push_back(0x00);
  runs300.push_back(45);
  runs300.insert(runs300.end(), 45, 'x');
  const std::vector<Case> cases = {
      {"hello", {'H', 'e', 'l', 'l', 'o'}, {0x00, 5, 'H', 'e', 'l', 'l', 'o'}},
      {"300 Latin-1", latin300, runs300},
      {"a non-run block between runs", {0x0041, 0x0102, 0x0042}, {0x00, 1, 0x41, 0x01, 0x02, 0x00, 1, 0x42}},
      {"CJK copied", {0x4E00, 0x4E01}, {0x4E, 0x00, 0x4E, 0x01}},
      {"change of run block", {0x0041, 0x0410, 0x0411}, {0x00, 1, 0x41, 0x04, 2, 0x10, 0x11}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Compress(Utf16(c.text)), c.coded) << c.name;
}

TEST(UnicodeCompressor, HandsOutPiecesOfAtMost128BytesAndAlwaysALastCall) {
  // Even with no text, Flush makes one call without bytes, so a receiver can rely on seeing the
  // last flag.
  Coder empty;
  EXPECT_EQ(empty.compressor->Flush(), 0);
  ASSERT_EQ(empty.calls.size(), 1u);
  EXPECT_TRUE(empty.calls[0].data.empty());
  EXPECT_EQ(empty.calls[0].last, 1);

  Coder coder;
  // 0x4E is not a run block, so 200 characters stay 400 bytes: three pieces of 128 and one of 16,
  // which alone carries the last flag.
  Bytes text = Utf16(std::vector<uint16_t>(200, 0x4E01));  // 400 coded bytes
  EXPECT_EQ(coder.compressor->WriteChunk(text.data(), long(text.size())), 0);
  EXPECT_EQ(coder.compressor->Flush(), 0);
  ASSERT_EQ(coder.calls.size(), 4u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(coder.calls[i].data.size(), 128u);
    EXPECT_EQ(coder.calls[i].last, 0);
  }
  EXPECT_EQ(coder.calls[3].data.size(), 16u);
  EXPECT_EQ(coder.calls[3].last, 1);
}

TEST(UnicodeCompressor, RefusesOddCountsAndIgnoresSingleBytes) {
  Coder coder;
  uint8_t bytes[3] = {0, 'a', 0};
  // Three bytes would end in half a character, so an odd count is refused; a count of 0 is
  // accepted.
  EXPECT_EQ(coder.compressor->WriteChunk(bytes, 3), kCompressionErrBadData);
  EXPECT_EQ(coder.compressor->WriteChunk(bytes, 0), 0);
  long size = 3;
  unsigned char done = 0;
  // The decoder applies the same rule to the size of a request.
  Decoder decoder(Bytes{0x00, 1, 'a'});
  EXPECT_EQ(decoder.decompressor->ReadChunk(bytes, &size, &done), kCompressionErrBadData);
}

TEST(UnicodeCompressor, ResetForgetsTheOpenRun) {
  Coder coder;
  Bytes first = Utf16({'a', 'b'});
  EXPECT_EQ(coder.compressor->WriteChunk(first.data(), 4), 0);
  // The run of 'a' and 'b' has not been handed out yet, so Reset must discard it. If it survived,
  // the output would hold more than the single 'c'. The callback stays set.
  EXPECT_EQ(coder.compressor->Reset(), 0);
  Bytes second = Utf16({'c'});
  EXPECT_EQ(coder.compressor->WriteChunk(second.data(), 2), 0);
  EXPECT_EQ(coder.compressor->Flush(), 0);
  EXPECT_EQ(coder.Joined(), (Bytes{0x00, 1, 'c'}));
}

TEST(UnicodeCoder, RoundTripsRandomTextInRandomPieces) {
  // A fixed seed repeats the same texts and piece sizes on each run, so a failing round can be
  // reproduced.
  std::mt19937 random(20261214);
  // Block 0x00 appears three times to make neighbouring Latin-1 characters, and so real runs, more
  // likely. 0x04, 0x0E and 0x10 are run blocks too; 0x01, 0x4E, 0xFF and 0x20 are copied.
  const std::vector<uint16_t> blocks = {0x00, 0x00, 0x00, 0x01, 0x04, 0x0E, 0x10, 0x4E, 0xFF, 0x20};
  for (int round = 0; round < 200; round++) {
    std::vector<uint16_t> text(random() % 1200);
    for (uint16_t& c : text)
      c = uint16_t(blocks[random() % blocks.size()] << 8 | (random() & 0xFF));
    // Long runs of one block now and then.
    if (!text.empty() && round % 3 == 0)
      for (size_t i = 0; i < text.size() / 2; i++)
        text[i] = uint16_t(0x0041 + i % 26);
    Bytes plain = Utf16(text);

    Coder coder;
    for (size_t at = 0; at < plain.size();) {
      // Pieces are even, from 0 to 298 bytes, and plain has an even length, so no character is
      // split. A piece of 0 leaves at unchanged and the loop tries again.
      size_t piece = std::min(plain.size() - at, 2 * size_t(random() % 150));
      ASSERT_EQ(coder.compressor->WriteChunk(plain.data() + at, long(piece)), 0);
      at += piece;
    }
    ASSERT_EQ(coder.compressor->Flush(), 0);
    for (const OutputCall& call : coder.calls)
      ASSERT_LE(call.data.size(), 128u);
    ASSERT_EQ(coder.calls.back().last, 1);

    Decoder decoder(coder.Joined());
    // Input pieces and request sizes both come from the one generator, so runs and characters get
    // cut at arbitrary places on the coded side.
    decoder.source.random = &random;
    Bytes decoded;
    ASSERT_EQ(decoder.ReadAll(&decoded, 0, &random), 0) << round;
    EXPECT_EQ(decoded, plain) << round;
  }
}

// Every chunk a decoder answers: its result, its bytes and its done flag.
struct Chunk {
  long result;
  Bytes bytes;
  unsigned char done;
  bool operator==(const Chunk&) const = default;
};

// Decodes the stream in the given requests, handing the rest of it over whole in memory before the
// request numbered wholeFrom (never, when past the last), and answers each chunk.
std::vector<Chunk> DecodeInRequests(const Bytes& coded, const std::vector<long>& requests, size_t wholeFrom) {
  Decoder decoder(coded);
  std::vector<Chunk> chunks;
  for (size_t k = 0; k < requests.size(); k++) {
    if (k == wholeFrom) {
      // The callback has already handed over everything before position, so only the rest may be
      // given in memory; passing the whole stream would decode those bytes twice.
      const size_t at = decoder.source.position;
      decoder.decompressor->TakeWholeInput(coded.data() + at, long(coded.size() - at));
      // Nothing more may come through the callback.
      decoder.source.position = coded.size();
    }
    long size = requests[k];
    Bytes buffer(size_t(size) + 2, 0xEE);
    unsigned char done = 0;
    long result = decoder.decompressor->ReadChunk(buffer.data(), &size, &done);
    EXPECT_EQ(buffer[size_t(size)], 0xEE);
    chunks.push_back({result, Bytes(buffer.begin(), buffer.begin() + size), done});
    // Stops at the first error or at the end, so the two ways of reading must also agree on how
    // many chunks they produce.
    if (result != 0 || done) break;
  }
  return chunks;
}

TEST(UnicodeDecompressor, DecodesAWholeInputInMemoryChunkForChunkAsThroughItsCallback) {
  std::mt19937 random(20261220);
  const std::vector<uint16_t> blocks = {0x00, 0x00, 0x01, 0x04, 0x4E, 0xFF, 0x20};
  // Damaged streams are included so that errors, and the bytes answered before them, must match as
  // well.
  std::vector<Bytes> streams = {
      {},
      {0x00, 1, 'a', 0x00, 0},  // damaged: a run count of 0
      {0x00, 1, 'a', 0x4E},     // damaged: ends after a unit's first byte
      {0x4E},                   // damaged: ends inside a single character
      {0x00, 5, 'a', 'b'},      // damaged: ends inside a run
      {0x00, 2, 'a', 'b'},
  };
  for (int round = 0; round < 150; round++) {
    std::vector<uint16_t> text(random() % 300);
    for (uint16_t& c : text)
      c = uint16_t(blocks[random() % blocks.size()] << 8 | (random() & 0xFF));
    streams.push_back(Compress(Utf16(text)));
  }
  for (size_t n = 0; n < streams.size(); n++) {
    for (int trial = 0; trial < 4; trial++) {
      std::vector<long> requests;
      // Sizes are even, from 0 to 178 bytes, so empty requests are tried too.
      for (int k = 0; k < 400; k++)
        requests.push_back(2 * long(random() % 90));
      const size_t wholeFrom = random() % 6;
      // No request has the number requests.size(), so this run uses the callback alone. The other
      // switches to memory before one of the first six requests, unless it has ended by then.
      std::vector<Chunk> through = DecodeInRequests(streams[n], requests, requests.size());
      std::vector<Chunk> whole = DecodeInRequests(streams[n], requests, wholeFrom);
      EXPECT_TRUE(through == whole) << "stream " << n << ", whole from request " << wholeFrom;
    }
  }
}

TEST(UnicodeDecompressor, AnswersDamagedStreamsWithoutInventingBytes) {
  struct Case {
    const char* name;
    Bytes coded;
    bool flagEnd;
    // Complete characters ahead of the damage must be delivered, but a broken run gives nothing:
    // in the case promising 5 characters, the 'a' and 'b' that did arrive are withheld.
    Bytes decodedBeforeError;
  };
  const std::vector<Case> cases = {
      {"a run count of 0", {0x00, 1, 'a', 0x00, 0}, true, Utf16({'a'})},
      {"ends after a unit's first byte", {0x00, 1, 'a', 0x4E}, true, Utf16({'a'})},
      {"ends inside a single character", {0x4E}, true, {}},
      {"ends inside a run", {0x00, 5, 'a', 'b'}, true, {}},
      {"stops giving without an end flag", {0x00, 3, 'a'}, false, {}},
  };
  for (const Case& c : cases) {
    Decoder decoder(c.coded);
    // With the flag off the callback keeps giving 0 bytes, which the decoder must take as the end
    // of the input rather than ask forever.
    decoder.source.flagEnd = c.flagEnd;
    Bytes decoded;
    EXPECT_EQ(decoder.ReadAll(&decoded, 64), kCompressionErrBadData) << c.name;
    EXPECT_EQ(decoded, c.decodedBeforeError) << c.name;
  }
}

TEST(UnicodeDecompressor, EndsCleanlyAndReportsDoneWithAFilledRequest) {
  Decoder decoder(Bytes{0x00, 2, 'a', 'b'});
  uint8_t buffer[8];
  // Two characters are exactly 4 bytes, so the request is filled and done must be set in the same
  // call, not by a further empty one. Reading on after the end answers 0 bytes without an error.
  long size = 4;
  unsigned char done = 0;
  EXPECT_EQ(decoder.decompressor->ReadChunk(buffer, &size, &done), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(done, 1);
  size = 8;
  EXPECT_EQ(decoder.decompressor->ReadChunk(buffer, &size, &done), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(done, 1);

  // A source that gives nothing from the start is an empty text, not damage, even without the end
  // flag.
  Decoder empty(Bytes{});
  empty.source.flagEnd = false;
  size = 8;
  EXPECT_EQ(empty.decompressor->ReadChunk(buffer, &size, &done), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(done, 1);
}

TEST(UnicodeDecompressor, PassesTheInputCallbacksFailureOn) {
  TUnicodeDecompressor* decompressor =
      NewProtocolFrom<TUnicodeDecompressor>(TUnicodeDecompressor::kClassInfo);
  // FeedInput always answers 0, so this test sets a failing callback directly. The error must come
  // back unchanged, with size lowered from 4 to 0.
  decompressor->fCallback = [](void*, void*, long*, unsigned char*) -> long { return -12345; };
  uint8_t buffer[4];
  long size = 4;
  unsigned char done = 0;
  EXPECT_EQ(decompressor->ReadChunk(buffer, &size, &done), -12345);
  EXPECT_EQ(size, 0);
  decompressor->Delete();
}

}  // namespace
