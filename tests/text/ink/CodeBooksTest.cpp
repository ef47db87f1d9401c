// The system's own ink code books: their layout as the build makes them, the same bytes in the ROM,
// and handwriting written and read back through them, in fewer bytes than the tests' plain books.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/text/ink/InkWords.h"
#include "tests/text/ink/TestCodeBooks.h"
#include "text/ink/CICStream.h"
#include "text/ink/InkCodecs.h"

namespace CodeBooksTest {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> BuiltBook(int book) {
  return ReadFile(std::string(VELTOR_INK_CODE_BOOKS_DIR) + "/codebook-" + std::to_string(book) + ".bin");
}

using Strokes = std::vector<std::vector<InkPoint>>;

short CollectStrokes(short code, InkPoint* point, void* context) {
  auto* strokes = static_cast<Strokes*>(context);
  if (code == kInkProcStart) {
    strokes->assign(1, {});
  } else if (code == kInkProcPoint) {
    strokes->back().push_back(*point);
  } else if (code == kInkProcEndStroke) {
    strokes->emplace_back();
  } else if (code == kInkProcEndInk && !strokes->empty() && strokes->back().empty()) {
    strokes->pop_back();
  }
  return 1;
}

// Whether code a (la bits, first bit sent = bit 0) begins code b (lb bits).
bool IsPrefix(uint32_t a, long la, uint32_t b, long lb) {
  if (la > lb) return false;
  uint32_t mask = la >= 32 ? 0xFFFFFFFFu : (1u << la) - 1;
  return (b & mask) == a;
}

TEST(InkCodeBooks, EachBookIsEightPrefixFreeTablesThatReachEveryValue) {
  for (int b = 1; b <= 2; ++b) {
    std::vector<uint8_t> book = BuiltBook(b);
    ASSERT_FALSE(book.empty()) << "book " << b;
    size_t offset = 0;
    for (int t = 0; t < kCodeTablesPerBook; ++t) {
      SCOPED_TRACE("book " + std::to_string(b) + " table " + std::to_string(t));
      ASSERT_LE(offset + kCodeTableHeaderBytes, book.size());
      const uint8_t* table = book.data() + offset;
      ASSERT_EQ(table, CodeBookTable(book.data(), t));
      long count = CodeTableCount(table);
      ASSERT_EQ(CodeTableSize(table), static_cast<long>(kCodeTableHeaderBytes + kCodeEntryBytes * count));
      long up = CodeTableBaseUp(table), down = CodeTableBaseDown(table);
      ASSERT_GT(up, 0);
      ASSERT_LT(down, 0);
      // The escapes lie outside the values written directly, so no direct value reads as an escape.
      EXPECT_FALSE(CodeTableEscapeUp(table) > down && CodeTableEscapeUp(table) < up);
      EXPECT_FALSE(CodeTableEscapeDown(table) > down && CodeTableEscapeDown(table) < up);
      double kraft = 0;
      std::vector<bool> direct(static_cast<size_t>(up - down + 1), false);
      bool escapeUp = false, escapeDown = false;
      for (long i = 0; i < count; ++i) {
        long length = CodeTableLength(table, i);
        ASSERT_GE(length, 1);
        ASSERT_LE(length, 20);
        if (i > 0) {
          ASSERT_LE(CodeTableLength(table, i - 1), length) << "entries sorted by length";
        }
        ASSERT_EQ(CodeTableCode(table, i) >> length, 0u);
        kraft += 1.0 / static_cast<double>(1u << length);
        long value = CodeTableValue(table, i);
        if (value == CodeTableEscapeUp(table)) {
          escapeUp = true;
        } else if (value == CodeTableEscapeDown(table)) {
          escapeDown = true;
        } else if (value > down && value < up) {
          direct[static_cast<size_t>(value - down)] = true;
        }
        for (long j = 0; j < i; ++j)
          ASSERT_FALSE(IsPrefix(CodeTableCode(table, j), CodeTableLength(table, j), CodeTableCode(table, i),
                                length))
              << "entry " << j << " begins entry " << i;
      }
      EXPECT_LE(kraft, 1.0);
      EXPECT_TRUE(escapeUp);
      EXPECT_TRUE(escapeDown);
      for (long v = down + 1; v < up; ++v)
        EXPECT_TRUE(direct[static_cast<size_t>(v - down)]) << "no code for " << v;
      offset += static_cast<size_t>(CodeTableSize(table));
    }
    EXPECT_EQ(offset, book.size()) << "book " << b;
  }
}

// Every value of a table, direct or through escapes, is written and read back through the encoder's and
// the decoder's own word routines.
TEST(InkCodeBooks, ValuesOfEveryTableSurviveTheWordRoutines) {
  std::vector<uint8_t> books[2] = {BuiltBook(1), BuiltBook(2)};
  ASSERT_TRUE(InstallCodeBook(1, books[0].data(), books[0].size()));
  ASSERT_TRUE(InstallCodeBook(2, books[1].data(), books[1].size()));
  std::mt19937 random(168);
  std::vector<long> values = {-32768, -32767, 32767, 32766, 0};
  for (long v = -1100; v <= 1100; ++v)
    values.push_back(v);
  for (int i = 0; i < 40; ++i)
    values.push_back(std::uniform_int_distribution<long>(-32768, 32767)(random));
  for (int b = 0; b < 2; ++b) {
    for (int t = 0; t < kCodeTablesPerBook; ++t) {
      // The largest values take thousands of escapes in the tables of small ranges: the buffer grows.
      std::vector<uint8_t> out(4096);
      CICEncoder e;
      ASSERT_TRUE(EncoderOpen(&e, nullptr, nullptr, out.data(), static_cast<long>(out.size()), b == 0 ? 1 : 3));
      e.growable = &out;
      e.growLimit = size_t{64} << 20;
      for (long v : values)
        ASSERT_TRUE(EncodeWord_OLD(&e, v, t)) << "book " << b + 1 << " table " << t << " value " << v;
      uint64_t bits = 0;
      EncoderClose(&e, &bits);
      CICDecoder d;
      DecoderOpen(&d, out.data(), static_cast<long>((bits + 7) / 8), nullptr, nullptr, 1);
      for (int k = 0; k < kCodeTablesPerBook; ++k)
        d.tables[k] = CodeBookTable(books[b].data(), k);
      for (long v : values) {
        int16_t read = 0;
        ASSERT_TRUE(DecodeWord_OLD(&d, t, &read)) << "book " << b + 1 << " table " << t << " value " << v;
        ASSERT_EQ(read, v) << "book " << b + 1 << " table " << t;
      }
    }
  }
  InstallCodeBook(1, nullptr, 0);
  InstallCodeBook(2, nullptr, 0);
}

long StreamBytes(const std::vector<std::vector<InkPoint>>& words, long format, long* points, long* failures) {
  long total = 0;
  for (const std::vector<InkPoint>& word : words) {
    TCICInkCodec codec;
    long length = 0;
    uint8_t* stream = InkWords::Encode(&codec, word, &length);
    if (stream == nullptr) {
      ++*failures;
      continue;
    }
    uint8_t* converted = stream;
    long convertedLength = length;
    if (format != 1 && !ConvertData(&converted, &convertedLength, format)) ++*failures;
    Strokes back;
    if (!codec.Decode(converted, convertedLength, 1, CollectStrokes, &back) ||
        static_cast<long>(back.size()) != InkWords::StrokeCount(word))
      ++*failures;
    total += convertedLength;
    *points += InkWords::PointCount(word);
    if (converted != stream) delete[] converted;
    delete[] stream;
  }
  return total;
}

// The books are made for handwriting: Hershey script words take fewer bytes than with the tests' plain
// Elias-gamma books, in both books, and every word reads back with its strokes.
TEST(InkCodeBooks, HandwritingTakesFewerBytesThanWithPlainCodes) {
  // A word in eight: the encoder's segment fit is slow under the sanitizers.
  std::vector<std::vector<InkPoint>> words = InkWords::Read(VELTOR_CURSIVE_WORDS_FILE, 8);
  if (words.empty()) GTEST_SKIP() << "no word traces (hershey-fonts-data)";
  std::vector<uint8_t> books[2] = {BuiltBook(1), BuiltBook(2)};
  for (long format : {1L, 3L}) {
    long points = 0, failures = 0;
    TestCodeBooks::InstallTestBooks();
    long plain = StreamBytes(words, format, &points, &failures);
    ASSERT_TRUE(InstallCodeBook(1, books[0].data(), books[0].size()));
    ASSERT_TRUE(InstallCodeBook(2, books[1].data(), books[1].size()));
    long own = StreamBytes(words, format, &points, &failures);
    EXPECT_EQ(failures, 0) << "format " << format;
    // Measured when the books were made: 0.66 of the plain books' bytes and 5.6 bits a point in format
    // 1, 0.61 and 4.0 bits in format 3; the floor leaves room for changes to the encoder.
    EXPECT_LT(own * 10, plain * 8) << "format " << format << ": " << own << " bytes against " << plain;
    points /= 2;  // counted in both runs
    EXPECT_LT(own * 8, points * 8) << "format " << format << ": 8 bits a point or more";
  }
  InstallCodeBook(1, nullptr, 0);
  InstallCodeBook(2, nullptr, 0);
}

class ROMCodeBooks : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 4 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
  }
  void TearDown() override {
    InstallCodeBook(1, nullptr, 0);
    InstallCodeBook(2, nullptr, 0);
    ObjectSystemTest::TearDown();
  }
};

TEST_F(ROMCodeBooks, StartUpInstallsTheROMsBooks) {
  InstallCodeBook(1, nullptr, 0);
  InstallCodeBook(2, nullptr, 0);
  InitializeQuillmarkCompression();
  for (int b = 1; b <= 2; ++b) {
    const uint8_t* book = LockCodeBook(b);
    ASSERT_NE(book, nullptr) << "book " << b;
    std::vector<uint8_t> built = BuiltBook(b);
    EXPECT_EQ(std::vector<uint8_t>(book, book + built.size()), built) << "book " << b;
    Ref binary = gMagicPointerTables[0][ROMMagicPointerIndex(b == 1 ? "quillmarkcodebook1" : "quillmarkcodebook2")];
    EXPECT_EQ(Length(binary), static_cast<long>(built.size()));
    UnlockCodeBook(b);
  }
}

}  // namespace CodeBooksTest
