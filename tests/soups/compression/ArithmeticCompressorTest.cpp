// The arithmetic byte coder: the start of every stream, the model's ordering and halving, supplied
// models, round trips through pieces of random sizes on both sides, and input that ends early or
// never ends.
#include <gtest/gtest.h>

#include "CompressionSamples.h"
#include "soups/compression/ArithmeticCompressor.h"
#include "soups/compression/CompressionErrors.h"

namespace {

using namespace compression_samples;

// Tables of the caller's, filled with the starting model.
struct Tables {
  unsigned long cumFreq[258];
  unsigned long charToIndex[256];
  unsigned char indexToChar[258] = {};
  unsigned long freq[258];
  // Byte b starts at index b + 1, index 257 is the end symbol and index 0 stands for no symbol.
  // Cumulative counts run downwards, so symbol i owns the range from cumFreq[i] up to cumFreq[i -
  // 1] and cumFreq[0] is the total. With a frequency of 3, cumFreq[256] is 3 and cumFreq[0] is 257
  // * 3 = 771.
  explicit Tables(unsigned long frequency = 1UL << 18) {
    for (int b = 0; b < 256; b++) {
      charToIndex[b] = unsigned(b + 1);
      indexToChar[b + 1] = uint8_t(b);
    }
    freq[0] = 0;
    for (int i = 1; i <= 257; i++)
      freq[i] = frequency;
    cumFreq[257] = 0;
    for (int i = 257; i > 0; i--)
      cumFreq[i - 1] = cumFreq[i] + freq[i];
  }
  // The model only points at these arrays, so the Tables object must outlive every coder using it,
  // and an adaptive coder's updates show up in it.
  SArithmeticModel Model(bool adaptive) {
    return {cumFreq, charToIndex, indexToChar, freq, uint8_t(adaptive)};
  }
};

// Runs one compressor over the whole input and joins what its callback received. A null model
// selects the coder's own, and callsOut gives the separate output calls to tests that look at how
// the stream was delivered.
Bytes Encode(const Bytes& input, void* model = nullptr, std::mt19937* random = nullptr,
             std::vector<OutputCall>* callsOut = nullptr) {
  TCallbackCompressor* compressor = NewProtocolFrom<TCallbackCompressor>(TArithmeticCompressor::kClassInfo);
  EXPECT_EQ(compressor->Init(model), 0);
  std::vector<OutputCall> calls;
  compressor->fCallback = CollectOutput;
  compressor->fRefCon = &calls;
  for (size_t at = 0; at < input.size();) {
    // Random pieces are 0 to 599 bytes long. A piece of 0 does not advance the position, so the
    // loop also tries empty writes. Empty input skips the loop and reaches only Flush.
    size_t piece = random != nullptr ? std::min<size_t>(input.size() - at, (*random)() % 600) : input.size();
    EXPECT_EQ(compressor->WriteChunk(const_cast<uint8_t*>(input.data()) + at, long(piece)), 0);
    at += piece;
  }
  EXPECT_EQ(compressor->Flush(), 0);
  compressor->Delete();
  if (callsOut != nullptr) *callsOut = calls;
  return Joined(calls);
}

// Decodes everything in requests of random sizes; answers the first failure.
long Decode(InputSource* source, Bytes* output, void* model = nullptr, std::mt19937* random = nullptr) {
  TCallbackDecompressor* decompressor =
      NewProtocolFrom<TCallbackDecompressor>(TArithmeticDecompressor::kClassInfo);
  EXPECT_EQ(decompressor->Init(model), 0);
  decompressor->fCallback = FeedInput;
  decompressor->fRefCon = source;
  // A result of 1 means still running, and the loop turns it into 0 or the failure. If the decoder
  // is not done after 100000 requests the 1 is returned, so a decoder that makes no progress fails
  // the caller's check instead of hanging the test.
  long result = 1;
  for (int guard = 0; guard < 100000 && result == 1; guard++) {
    long size = random != nullptr ? long((*random)() % 700) : 1 << 20;
    // The extra byte keeps the buffer valid for a request of 0. After the call, size is the count
    // delivered, and the byte just behind that must still hold 0xEE.
    Bytes buffer(size_t(size) + 1, 0xEE);
    unsigned char done = 0;
    long answer = decompressor->ReadChunk(buffer.data(), &size, &done);
    EXPECT_EQ(buffer[size_t(size)], 0xEE);
    // The bytes are kept before the answer is looked at, so output delivered together with a
    // failure is not lost to the caller.
    output->insert(output->end(), buffer.begin(), buffer.begin() + size);
    if (answer != 0)
      result = answer;
    else if (done)
      result = 0;
  }
  decompressor->Delete();
  return result;
}

TEST(ArithmeticCoder, EmptyStreamBeginsWithAOneBitAndDecodesToNothing) {
  std::vector<OutputCall> calls;
  Bytes stream = Encode({}, nullptr, nullptr, &calls);
  ASSERT_FALSE(stream.empty());
  EXPECT_LE(stream.size(), 4u);
  // The first bit of the stream is the lowest bit of its first byte.
  EXPECT_EQ(stream[0] & 1, 1);
  // Flush marks the last output call, and here that call carries a single byte.
  EXPECT_EQ(calls.back().last, 1);
  EXPECT_EQ(calls.back().data.size(), 1u);
  InputSource source{stream};
  Bytes output;
  EXPECT_EQ(Decode(&source, &output), 0);
  EXPECT_TRUE(output.empty());
}

TEST(ArithmeticCoder, RoundTripsEverySampleKindAndSizeInRandomPieces) {
  std::mt19937 random(47);
  for (SampleKind kind : kSampleKinds) {
    for (size_t size : SampleSizes(47, 20)) {
      Bytes input = MakeSample(kind, size, uint32_t(size));
      InputSource source{Encode(input, nullptr, &random)};
      // The input source cuts its data by its own generator. Seeding it from the size makes a
      // failing case repeatable.
      source.random.seed(uint32_t(size));
      Bytes output;
      ASSERT_EQ(Decode(&source, &output, nullptr, &random), 0) << SampleName(kind) << " " << size;
      ASSERT_EQ(output, input) << SampleName(kind) << " " << size;
      // A run of one byte value must shrink to under a quarter once the model has had 1024 bytes
      // to adapt. Shorter inputs are not held to a ratio.
      if (kind == SampleKind::kZeros && size >= 1024) {
        EXPECT_LT(source.data.size(), size / 4);
      }
    }
  }
}

TEST(ArithmeticCoder, FrequentByteMovesToIndexOneAndTheModelHalves) {
  Tables tables;
  SArithmeticModel model = tables.Model(true);
  // The total starts at 257 << 18 and each byte adds 1 << 18. After 255 bytes it is 512 << 18,
  // exactly 2^27, and the 256th byte takes it past that. The frequency of 'a' is then 257 << 18,
  // which halves to 257 << 17.
  Encode(Bytes(256, 'a'), &model);
  EXPECT_EQ(tables.charToIndex[uint8_t('a')], 1u);
  EXPECT_EQ(tables.indexToChar[1], 'a');
  EXPECT_EQ(tables.charToIndex[0], 'a' + 1u);  // the byte it swapped with
  // 256 updates pass 2^27: every frequency halved, and the increment with them.
  EXPECT_EQ(tables.freq[1], 257UL << 17);
  EXPECT_EQ(tables.freq[2], 1UL << 17);
  // An adaptive model starts afresh with each coder, whatever the tables held. The first 256 bytes
  // bring 'a' to 257 << 17 again, and the 257th adds the halved increment of 1 << 17, giving 258
  // << 17. The other 256 symbols have 1 << 17 each, hence the total below.
  Encode(Bytes(257, 'a'), &model);
  EXPECT_EQ(tables.freq[1], 258UL << 17);
  EXPECT_EQ(tables.cumFreq[0], (258UL + 256) << 17);
}

TEST(ArithmeticCoder, SuppliedFixedModelIsNeverChanged) {
  Tables tables(3);
  tables.freq[1] = 0;  // not consulted by a fixed model
  // The copy is taken after freq[1] is cleared, so the final comparison covers that entry too.
  Tables copy = tables;
  SArithmeticModel model = tables.Model(false);
  Bytes input = MakeSample(SampleKind::kText, 3000, 8);
  InputSource source{Encode(input, &model)};
  Bytes output;
  // Encoder and decoder can share one set of tables because a fixed model stays as it was. With an
  // adaptive one the decoder would need the same starting state as the encoder.
  ASSERT_EQ(Decode(&source, &output, &model), 0);
  EXPECT_EQ(output, input);
  EXPECT_EQ(0, std::memcmp(&tables, &copy, sizeof tables));
}

TEST(ArithmeticCoder, InitRefusesModelsThatCannotCode) {
  struct Case {
    const char* name;
    void (*damage)(Tables&);
  };
  // Each row makes one change to valid tables whose total is 257 * 5 = 1285. Setting cumFreq[9]
  // equal to cumFreq[10] leaves index 10, which is byte 9, an empty range. Index 257 belongs to
  // the end symbol, so a byte may map only to 1 through 256.
  const Case cases[] = {
      {"total of zero", [](Tables& t) { std::fill(t.cumFreq, t.cumFreq + 258, 0ul); }},
      {"total above the coding range", [](Tables& t) { t.cumFreq[0] = (1UL << 30) + 1; }},
      {"a byte of frequency zero", [](Tables& t) { t.cumFreq[9] = t.cumFreq[10]; }},
      {"end symbol of frequency zero", [](Tables& t) { t.cumFreq[256] = 0; }},
      {"char-to-index of zero", [](Tables& t) { t.charToIndex[3] = 0; }},
      {"char-to-index past the tables", [](Tables& t) { t.charToIndex[200] = 257; }},
  };
  for (const Case& c : cases) {
    Tables tables(5);
    c.damage(tables);
    SArithmeticModel model = tables.Model(false);
    TCallbackCompressor* compressor = NewProtocolFrom<TCallbackCompressor>(TArithmeticCompressor::kClassInfo);
    EXPECT_EQ(compressor->Init(&model), kCompressionErrBadData) << c.name;
    uint8_t byte = 3;
    // A compressor whose Init failed goes on refusing, so a caller that ignored the first error
    // gets no stream.
    EXPECT_EQ(compressor->WriteChunk(&byte, 1), kCompressionErrBadData) << c.name;
    compressor->Delete();
    TCallbackDecompressor* decompressor =
        NewProtocolFrom<TCallbackDecompressor>(TArithmeticDecompressor::kClassInfo);
    EXPECT_EQ(decompressor->Init(&model), kCompressionErrBadData) << c.name;
    decompressor->Delete();
  }
  Tables tables;
  SArithmeticModel missing = tables.Model(true);
  // Only freq is taken away. An adaptive model has to update it, while a fixed one does not
  // consult it.
  missing.freq = nullptr;
  TCallbackCompressor* compressor = NewProtocolFrom<TCallbackCompressor>(TArithmeticCompressor::kClassInfo);
  EXPECT_EQ(compressor->Init(&missing), kCompressionErrBadData);
  compressor->Delete();
}

TEST(ArithmeticDecompressor, InputEndingEarlyGetsFourZeroBytesThenFails) {
  Bytes stream = Encode(MakeSample(SampleKind::kRandom, 2000, 2));
  // Random bytes hardly compress, so 40 bytes of the stream hold only a small part of the 2000
  // bytes. Some output must come before the failure.
  InputSource source{Bytes(stream.begin(), stream.begin() + 40)};
  Bytes output;
  EXPECT_EQ(Decode(&source, &output), kArithmeticErrInputEnded);
  EXPECT_GT(output.size(), 0u);
  EXPECT_LT(output.size(), 2000u);
}

TEST(ArithmeticDecompressor, InputThatGivesNothingWithoutEndingCountsAsEnded) {
  TCallbackDecompressor* decompressor =
      NewProtocolFrom<TCallbackDecompressor>(TArithmeticDecompressor::kClassInfo);
  ASSERT_EQ(decompressor->Init(nullptr), 0);
  // The callback succeeds but gives no bytes and does not report the end. A decoder that simply
  // asked again would loop forever.
  decompressor->fCallback = [](void*, void*, long* size, unsigned char* ended) -> long {
    *size = 0;
    *ended = 0;
    return 0;
  };
  // The decoder prints its message to standard output, which is captured so that its exact text
  // can be compared.
  testing::internal::CaptureStdout();
  uint8_t buffer[64];
  long size = sizeof buffer;
  unsigned char done = 0;
  EXPECT_EQ(decompressor->ReadChunk(buffer, &size, &done), kArithmeticErrInputEnded);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Arithmetic Encoder: Bad input file (1)\r");
  decompressor->Delete();
}

TEST(ArithmeticDecompressor, PassesTheInputCallbacksFailureBack) {
  TCallbackDecompressor* decompressor =
      NewProtocolFrom<TCallbackDecompressor>(TArithmeticDecompressor::kClassInfo);
  ASSERT_EQ(decompressor->Init(nullptr), 0);
  decompressor->fCallback = [](void*, void*, long*, unsigned char*) -> long { return -777; };
  uint8_t buffer[8];
  long size = sizeof buffer;
  unsigned char done = 0;
  EXPECT_EQ(decompressor->ReadChunk(buffer, &size, &done), -777);
  // The size is set to 0 on failure, so the caller does not take the untouched buffer for decoded
  // bytes.
  EXPECT_EQ(size, 0);
  decompressor->Delete();
}

}  // namespace
