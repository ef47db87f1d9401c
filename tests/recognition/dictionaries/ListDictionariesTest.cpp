// List dictionaries: verify taking the first matching class, the one next character, next-class sets
// and strings of both widths, and the filtering of repeated characters.
#include <gtest/gtest.h>

#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/ListDictionaries.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace ListDictionariesTest {

// One root node, a leaf ending a word, whose class is every digit; the class's word data is "W".
const Bytes kDigits{0x61, 0x01, 0x00, 0x05, 0x07, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 'W'};

// A root node "a" with two children whose classes are given by offset: 15 is "-", 17 is "/".
Bytes TwoChildren(uint8_t secondClass) {
  return {0x61, 0x01, 0x00, 13, 0x04, 0x00, 7,   // root: class "a", last, child list at 7
          0x00, 15, 0x03,                        // "-", leaf, word end
          0x00, secondClass, 0x07,               // leaf, word end, last
          'a', 0, '-', 0, '/', 0};
}

struct SListDictionary {
  explicit SListDictionary(const Bytes& bytes) : data(bytes) {
    dictionary = BuildDictionaryFromPtr(data.data(), data.size());
  }
  ~SListDictionary() { DisposDictionary(&dictionary); }
  Bytes data;
  ZerithDictionary dictionary;
};

std::string NextString(ZerithDictionary dictionary, int64_t node) {
  static uint8_t buffer[kZerithWordBufferSize];
  ZerithBlock(dictionary)->word = buffer;
  ZerithBlock(dictionary)->node = node;
  if (CallZerithA(dictionary, kZerithNextString) != kScanDone) return "(none)";
  return reinterpret_cast<char*>(buffer);
}

}  // namespace ListDictionariesTest

using namespace ListDictionariesTest;

TEST(ListDictionaries, AClassOfDigitsMatchesEachDigit) {
  SListDictionary list(kDigits);
  ASSERT_NE(list.dictionary, nullptr);
  for (char c = '0'; c <= '9'; c++) {
    SVerify v = Verify(list.dictionary, std::string(1, c));
    EXPECT_EQ(v.result, kVerifyWordOnly) << c;
    EXPECT_EQ(v.node, 2);
    EXPECT_EQ(*ZerithBlock(list.dictionary)->wordData, 'W');
  }
  EXPECT_EQ(Verify(list.dictionary, "x").result, kVerifyNotThere);
  EXPECT_EQ(Verify(list.dictionary, "55").result, kVerifyNotThere);
}

TEST(ListDictionaries, TheOneNextCharacterNeedsEqualSingleCharacterClasses) {
  SListDictionary same(TwoChildren(15));
  SVerify v = Verify(same.dictionary, "a");
  EXPECT_EQ(v.result, kVerifyPrefix);
  EXPECT_EQ(v.next, '-');
  EXPECT_EQ(Verify(same.dictionary, "a-").result, kVerifyWordOnly);
  SListDictionary different(TwoChildren(17));
  EXPECT_EQ(Verify(different.dictionary, "a").next, -1);
  EXPECT_EQ(Verify(different.dictionary, "a/").result, kVerifyWordOnly);
  EXPECT_EQ(NextString(different.dictionary, 2), "-/");
  EXPECT_EQ(NextString(same.dictionary, 2), "-");
}

TEST(ListDictionaries, OverlappingClassesTakeTheFirstMatchingSibling) {
  // Root: "ab" (leaf, word end, attribute 1) then "bc" (leaf, word end, last, attribute 2); attribute
  // size 1 in the kind byte.
  const Bytes data{0x61, 0x11, 0x00, 10, 0x03, 0x01, 0x00, 13, 0x07, 0x02, 'a', 'b', 0, 'b', 'c', 0};
  SListDictionary list(data);
  ASSERT_NE(list.dictionary, nullptr);
  EXPECT_EQ(Verify(list.dictionary, "b").attribute, 1u);
  EXPECT_EQ(Verify(list.dictionary, "c").attribute, 2u);
  EXPECT_EQ(NextString(list.dictionary, 0), "abc");
  std::vector<SReported> reported = NextSet(list.dictionary, 0);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(reported[0].symbol), list.data.data() + 10);
  EXPECT_EQ(reported[0].state, 2u | kZerithStateWordEnd | kZerithStateLeaf);
  EXPECT_EQ(reported[1].attribute, 2u);
}

TEST(ListDictionaries, EmptyClassesAreNeverMatchedButReported) {
  // Root: an empty class (leaf, word end), then "x" (leaf, word end, last).
  const Bytes data{0x61, 0x01, 0x00, 8, 0x03, 0x00, 9, 0x07, 0, 'x', 0};
  SListDictionary list(data);
  ASSERT_NE(list.dictionary, nullptr);
  EXPECT_EQ(Verify(list.dictionary, "x").node, 5);
  EXPECT_EQ(NextSet(list.dictionary, 0).size(), 2u);
  // The root nodes are reported even when the first is a leaf.
  EXPECT_EQ(NextString(list.dictionary, 0), "x");
  int64_t result;
  NextSet(list.dictionary, 2, &result);
  EXPECT_EQ(result, kScanNothing);
}

TEST(ListDictionaries, SixteenBitClasses) {
  // Root: class {U+3042, U+0041} (leaf, word end, last).
  const Bytes data{0x61, 0x02, 0x00, 5, 0x07, 0x30, 0x42, 0x00, 0x41, 0x00, 0x00};
  SListDictionary list(data);
  ASSERT_NE(list.dictionary, nullptr);
  EXPECT_EQ(Verify(list.dictionary, Symbols{0x0041}).result, kVerifyWordOnly);
  EXPECT_EQ(Verify(list.dictionary, Symbols{0x3042}).result, kVerifyWordOnly);
  EXPECT_EQ(Verify(list.dictionary, Symbols{0x4230}).result, kVerifyNotThere);
  static uint16_t buffer[kZerithWordBuffer16Size];
  ZerithBlock(list.dictionary)->word = buffer;
  ZerithBlock(list.dictionary)->node = 0;
  EXPECT_EQ(CallZerithA(list.dictionary, kZerithNextString), kScanDone);
  EXPECT_EQ(buffer[0], 0x3042);
  EXPECT_EQ(buffer[1], 0x0041);
  EXPECT_EQ(buffer[2], 0);
}

TEST(ListDictionaries, OnlyVerifyAndTheNextOperationsDoAnything) {
  SListDictionary list(kDigits);
  for (long operation : {0L, 1L, 3L, 4L, 5L, 6L, 7L}) {
    ZerithBlock(list.dictionary)->result = 42;
    EXPECT_EQ(CallZerithA(list.dictionary, operation), 42) << operation;
  }
}

TEST(ListDictionaries, FilterKeepsFirstOccurrences) {
  struct SCase {
    const char* in;
    const char* out;
  };
  const SCase cases[] = {{"abcabc", "abc"}, {"", ""}, {"aaaa", "a"}, {"0123456789", "0123456789"}, {"baab", "ba"}};
  for (const SCase& c : cases) {
    uint8_t text[32];
    std::strcpy(reinterpret_cast<char*>(text), c.in);
    AL_FilterString(text);
    EXPECT_STREQ(reinterpret_cast<char*>(text), c.out) << c.in;
  }
  const uint8_t text[] = "hello";
  EXPECT_EQ(Astrchr(text, 'l'), text + 2);
  EXPECT_EQ(Astrchr(text, 'z'), nullptr);
  EXPECT_EQ(Astrchr(text, 0), nullptr);
}

TEST(ListDictionaries, TheNextStringOfManyRepeatedClassesStaysWithinTheBuffer) {
  // 40 root nodes, each a leaf over the same class of the ten digits: 400 characters before the
  // repeats go, ten after.
  Bytes data{0x61, 0x01};
  const long nodes = 40;
  uint16_t classAt = static_cast<uint16_t>(2 + nodes * 3);
  for (long i = 0; i < nodes; i++) {
    data.push_back(static_cast<uint8_t>(classAt >> 8));
    data.push_back(static_cast<uint8_t>(classAt));
    data.push_back(i == nodes - 1 ? 0x07 : 0x03);
  }
  for (char c = '0'; c <= '9'; c++)
    data.push_back(static_cast<uint8_t>(c));
  data.push_back(0);
  SListDictionary list(data);
  ASSERT_NE(list.dictionary, nullptr);
  EXPECT_EQ(NextString(list.dictionary, 0), "0123456789");
}
