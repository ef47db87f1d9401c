/*
 * Checks how ink codecs are registered and chosen, how the first byte of ink gives its format, and
 * how code books are installed, locked and counted. The codec cases run on a process-wide registry
 * that their fixture empties around each test, with fakes standing in for real codecs. The code
 * book cases share installed books in the same way, so the ones that replace book 1 put the test
 * books back before they end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/text/ink/TestCodeBooks.h"
#include "text/ink/InkCodecs.h"

namespace InkCodecsTest {

// Answers for a single format and a fixed encoding flag, which is what the lookups ask about.
// Decode fails and Encode gives null with length 0, so no ink passes through it.
class FakeCodec : public TInkCodec {
 public:
  explicit FakeCodec(long format, bool encodes) : format_(format), encodes_(encodes) {}
  const char* Name() const override { return "fake"; }
  bool CanDecode(long format) const override { return format == format_; }
  bool CanEncode() const override { return encodes_; }
  bool Decode(const void*, long, long, InkPointProc, void*) override { return false; }
  uint8_t* Encode(InkPointProc, void*, long* length, InkEncodeError*) override {
    *length = 0;
    return nullptr;
  }

 private:
  long format_;
  bool encodes_;
};

// The fakes live on a test body's stack while the registry holds their addresses, so TearDown must
// drop those before another test looks a codec up.
class InkCodecRegistry : public ::testing::Test {
 protected:
  void SetUp() override { ResetInkCodecs(); }
  void TearDown() override { ResetInkCodecs(); }
};

TEST_F(InkCodecRegistry, KeepsFourCodecsInOrderAndIgnoresDuplicatesAndNull) {
  FakeCodec a(1, false), b(2, true), c(3, true), d(0, false), e(1, true);
  RegisterInkCodec(nullptr);
  RegisterInkCodec(&a);
  RegisterInkCodec(&a);
  EXPECT_EQ(CountInkCodecs(), 1);
  RegisterInkCodec(&b);
  RegisterInkCodec(&c);
  RegisterInkCodec(&d);
  // The registry is full at four, so this fifth codec is dropped and index 4 stays null.
  RegisterInkCodec(&e);
  EXPECT_EQ(CountInkCodecs(), 4);
  EXPECT_EQ(IndexedInkCodec(0), &a);
  EXPECT_EQ(IndexedInkCodec(3), &d);
  EXPECT_EQ(IndexedInkCodec(-1), nullptr);
  EXPECT_EQ(IndexedInkCodec(4), nullptr);
  // The first encoder in registration order wins: a cannot encode, so b is chosen ahead of c.
  EXPECT_EQ(InkCodecForWriting(), &b);
  const uint8_t format3[] = {0x58};
  EXPECT_EQ(InkCodecFor(format3), &c);
}

TEST_F(InkCodecRegistry, AnswersNullWhenNothingFits) {
  const uint8_t format1[] = {0x18};
  EXPECT_EQ(InkCodecFor(format1), nullptr);
  EXPECT_EQ(InkCodecForWriting(), nullptr);
  // This codec takes format 2 and cannot encode, while 0x18 means format 1, so both lookups must
  // pass it over.
  FakeCodec a(2, false);
  RegisterInkCodec(&a);
  EXPECT_EQ(InkCodecFor(format1), nullptr);
  EXPECT_EQ(InkCodecForWriting(), nullptr);
}

TEST_F(InkCodecRegistry, StartUpRegistersTheCICCodecForEveryFormat) {
  InitializeInkCodecs();
  // A second start-up must not add a second codec.
  InitializeInkCodecs();
  ASSERT_EQ(CountInkCodecs(), 1);
  TInkCodec* codec = InkCodecForWriting();
  ASSERT_NE(codec, nullptr);
  EXPECT_STREQ(codec->Name(), "CIC");
  for (uint8_t first : {0x01, 0x18, 0x58, 0x98})
    EXPECT_EQ(InkCodecFor(&first), codec) << int(first);
}

// When the low five bits are 0x18, the top two bits decide: 00 gives 1, 01 gives 3, and 10 or 11
// gives 0. The other bytes here, such as 0x19, give 2.
TEST(InkFormat, ComesFromTheFirstByte) {
  struct Case {
    uint8_t first;
    long format;
  } cases[] = {{0x01, 2}, {0x18, 1}, {0x58, 3}, {0x98, 0}, {0x00, 2},
               {0x38, 1}, {0x78, 3}, {0xF8, 0}, {0x19, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(GetInkFormat(&c.first), c.format) << int(c.first);
}

TEST(CodeBooks, LocksCountNestingAndKeepTheAddress) {
  TestCodeBooks::InstallTestBooks();
  const uint8_t* first = LockCodeBook(2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LockCodeBook(2), first);
  EXPECT_TRUE(UnlockCodeBook(2));
  EXPECT_EQ(CodeBookUseCount(2), 1);
  // The count goes 2, 1, 0, and the extra unlock leaves it at 0 instead of going negative.
  UnlockCodeBook(2);
  UnlockCodeBook(2);
  EXPECT_EQ(CodeBookUseCount(2), 0);
  EXPECT_EQ(LockCodeBook(2), first);
  UnlockCodeBook(2);
  EXPECT_EQ(CodeBookUseCount(3), 0);
}

TEST(CodeBooks, AMissingBookPrintsTheMessageAndLocksNothing) {
  InstallCodeBook(1, nullptr, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(LockCodeBook(1), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\rCannot load the code book !!!\r");
  EXPECT_EQ(CodeBookUseCount(1), 0);
  TestCodeBooks::InstallTestBooks();
}

TEST(CodeBooks, ABookThatDoesNotFitItsLengthIsRefused) {
  std::vector<uint8_t> book = TestCodeBooks::MakeBook();
  EXPECT_TRUE(InstallCodeBook(1, book.data(), book.size()));
  // A refused install also removes the book accepted just before, so the lock below finds nothing.
  EXPECT_FALSE(InstallCodeBook(1, book.data(), book.size() - 1));
  testing::internal::CaptureStdout();
  EXPECT_EQ(LockCodeBook(1), nullptr);
  testing::internal::GetCapturedStdout();
  std::vector<uint8_t> unsorted = book;
  // Swap the lengths of the first and last entry of table 0.
  size_t last = 12 + 8 * (CodeTableCount(book.data()) - 1);
  // Entries start after 12 header bytes and take 8 bytes, with the length in byte 3. With 5
  // entries the last starts at 12 + 8 * 4 = 44.
  std::swap(unsorted[12 + 3], unsorted[last + 3]);
  EXPECT_FALSE(InstallCodeBook(1, unsorted.data(), unsorted.size()));
  TestCodeBooks::InstallTestBooks();
}

TEST(CodeBooks, NamedLocksChooseTheBookByTheFifthCharacter) {
  TestCodeBooks::InstallTestBooks();
  std::vector<uint8_t> other = TestCodeBooks::MakeBook();
  ASSERT_TRUE(InstallCodeBook(1, other.data(), other.size()));
  struct Case {
    const char* name;
    // Names shorter than five characters, such as "bk1", fall back to book 2.
    int book;
  } cases[] = {{"book1", 1}, {"book2", 2}, {"bk1", 2}, {"", 2}, {"xxxx1yy", 1}};
  for (const Case& c : cases) {
    CodeBookLock entry;
    const uint8_t* book = LockBook(c.name, &entry);
    EXPECT_EQ(book, c.book == 1 ? other.data() : LockCodeBook(2)) << c.name;
    // The comparison above took its own lock on book 2, which is given back here.
    if (c.book == 2) UnlockCodeBook(2);
    EXPECT_EQ(LockBook(c.name, &entry), book);
    EXPECT_EQ(entry.useCount, 2);
    UnlockBook(&entry);
    EXPECT_EQ(entry.useCount, 1);
  }
  // A lock returns the vector's own address, so the book must be replaced before the vector is
  // freed.
  TestCodeBooks::InstallTestBooks();
}

TEST(CodeBooks, FileFormDoesNothing) {
  char buffer[4];
  EXPECT_EQ(HWRFileOpen("x", 0), 0);
  EXPECT_EQ(HWRFileSeek(0, 0, 0), 0);
  EXPECT_EQ(HWRFileTell(0), 0);
  EXPECT_EQ(HWRFileRead(0, buffer, 4), 0);
  EXPECT_EQ(HWRFileClose(0), 0);
}

TEST(CodeBooks, TestBookIsSortedPrefixFreeAndReachesEveryValue) {
  std::vector<uint8_t> book = TestCodeBooks::MakeBook();
  ASSERT_TRUE(InstallCodeBook(1, book.data(), book.size()));
  const uint8_t* table = book.data();
  for (int t = 0; t < kCodeTablesPerBook; ++t, table += CodeTableSize(table)) {
    long count = CodeTableCount(table);
    EXPECT_EQ(CodeTableSize(table), 12 + 8 * count);
    for (long i = 0; i < count; ++i)
      for (long j = 0; j < count; ++j) {
        if (i == j) continue;
        long li = CodeTableLength(table, i), lj = CodeTableLength(table, j);
        if (li > lj) continue;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case. A length of 3 gives
        // mask 7, comparing the low bits where a shorter code would be a prefix.
        uint32_t mask = li == 32 ? 0xFFFFFFFFu : (1u << li) - 1;
        EXPECT_NE(CodeTableCode(table, i) & mask, CodeTableCode(table, j) & mask)
            << t << " " << i << " " << j;
      }
    EXPECT_GT(CodeTableBaseUp(table), 0);
    EXPECT_LT(CodeTableBaseDown(table), 0);
  }
  TestCodeBooks::InstallTestBooks();
}

}  // namespace InkCodecsTest
