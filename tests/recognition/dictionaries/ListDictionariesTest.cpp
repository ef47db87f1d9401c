// List dictionaries: verify taking the first matching class, the one next character, next-class sets
// and strings of both widths, and the filtering of repeated characters.
#include <gtest/gtest.h>

#include <random>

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

namespace ListDictionariesTest {

// The checker's walk as first written, with its marks and pending lists in growing containers: what
// the checker must answer for any data.
bool ReferenceClassEnds(const Bytes& data, size_t width, size_t offset) {
  for (size_t at = offset; at + width <= data.size(); at += width) {
    bool zero = width == 2 ? (data[at] | data[at + 1]) == 0 : data[at] == 0;
    if (zero) return true;
  }
  return false;
}

bool ReferenceCheck(const Bytes& data) {
  const size_t length = data.size();
  const size_t width = (data[1] & kZerithTypeMask) == kZerithList16 ? 2 : 1;
  const size_t attributeSize = data[1] >> kZerithAttributeShift;
  if (length == 2) return true;
  std::vector<bool> nodeSeen(length, false);
  std::vector<bool> classSeen(length, false);
  std::vector<size_t> lists{2};
  while (!lists.empty()) {
    size_t node = lists.back();
    lists.pop_back();
    for (;;) {
      if (node + 3 > length) return false;
      if (nodeSeen[node]) break;
      nodeSeen[node] = true;
      size_t characterClass = (size_t{data[node]} << 8) | data[node + 1];
      uint8_t flags = data[node + 2];
      bool leaf = (flags & kListLeaf) != 0;
      size_t size = (leaf ? 3 : 5) + attributeSize;
      if (node + size > length || characterClass >= length) return false;
      if (!classSeen[characterClass]) {
        if (!ReferenceClassEnds(data, width, characterClass)) return false;
        classSeen[characterClass] = true;
      }
      if (!leaf) {
        size_t child = (size_t{data[node + 3]} << 8) | data[node + 4];
        if (child < 2 || child >= length) return false;
        lists.push_back(child);
      }
      if (flags & kListLast) break;
      node += size;
    }
  }
  return true;
}

// List data of about `length` bytes: nodes laid one after another from the root, each over a class
// of the class area at the end and, when not a leaf, with a child list at another node (ahead or
// behind, often not where a node starts); then a few bytes overwritten at random.
Bytes RandomListData(std::mt19937& random, size_t length, bool wide) {
  std::uniform_int_distribution<int> byte(0, 255);
  uint8_t attributeSize = static_cast<uint8_t>(random() % 3);
  Bytes data{0x61, static_cast<uint8_t>((attributeSize << kZerithAttributeShift) |
                                        (wide ? kZerithList16 : kZerithList8))};
  const size_t classArea = length - length / 4;
  std::vector<size_t> starts;
  while (data.size() + 5 + attributeSize < classArea) {
    starts.push_back(data.size());
    size_t characterClass = classArea + random() % (length - classArea);
    uint8_t flags = static_cast<uint8_t>(random() % 8);
    data.push_back(static_cast<uint8_t>(characterClass >> 8));
    data.push_back(static_cast<uint8_t>(characterClass));
    data.push_back(flags);
    if ((flags & kListLeaf) == 0) {
      data.push_back(0);  // the child, set below
      data.push_back(0);
    }
    for (uint8_t k = 0; k < attributeSize; ++k)
      data.push_back(static_cast<uint8_t>(byte(random)));
  }
  while (data.size() < length)
    data.push_back(random() % 3 == 0 ? 0 : static_cast<uint8_t>(byte(random)));
  for (size_t start : starts) {
    if ((data[start + 2] & kListLeaf) != 0) continue;
    size_t child = starts[random() % starts.size()] + (random() % 4 == 0 ? random() % 3 : 0);
    data[start + 3] = static_cast<uint8_t>(child >> 8);
    data[start + 4] = static_cast<uint8_t>(child);
  }
  for (size_t damaged = random() % 3; damaged > 0; --damaged)
    data[2 + random() % (length - 2)] = static_cast<uint8_t>(byte(random));
  return data;
}

// A valid list of `count` root nodes, each but the last with a child list (one shared leaf).
Bytes LongValidList(size_t count) {
  Bytes data{0x61, kZerithList8};
  const size_t leafAt = 2 + count * 5;
  const size_t classAt = leafAt + 3;
  for (size_t k = 0; k < count; ++k) {
    data.push_back(static_cast<uint8_t>(classAt >> 8));
    data.push_back(static_cast<uint8_t>(classAt));
    data.push_back(k + 1 == count ? kListLast : 0);
    data.push_back(static_cast<uint8_t>(leafAt >> 8));
    data.push_back(static_cast<uint8_t>(leafAt));
  }
  data.insert(data.end(), {static_cast<uint8_t>(classAt >> 8), static_cast<uint8_t>(classAt),
                           static_cast<uint8_t>(kListLeaf | kListLast), 'a', 0});
  return data;
}

// Damaged list data where a node starts at every offset, so that two chains of nodes, five bytes apart
// and overlapping, each add a list at every node before the walk fails: the bytes alternate 0x01 and
// 0x08, and each node's class (264 or 2049) ends at the zero that closes the data.
Bytes OverlappingChains(size_t length) {
  Bytes data{0x61, kZerithList8};
  while (data.size() + 1 < length)
    data.push_back(data.size() % 2 == 0 ? 0x01 : 0x08);
  data.push_back(0);
  // The root's chain ends at a last node; the chain at 264 runs on past the end.
  size_t last = 2 + ((length - 12) / 5) * 5;
  data[last + 2] |= kListLast;
  return data;
}

}  // namespace ListDictionariesTest

TEST(ListDictionaries, TheCheckerAnswersAsTheFirstWalkForDataOfAnyLength) {
  std::mt19937 random(20261221);
  long accepted = 0;
  long refused = 0;
  for (long round = 0; round < 4000; ++round) {
    // Mostly around the length up to which the checker keeps its marks in place.
    size_t length = round % 4 == 0 ? 3 + random() % 6000 : 1900 + random() % 300;
    Bytes data = RandomListData(random, length, round % 5 == 0);
    bool expected = ReferenceCheck(data);
    ASSERT_EQ(CheckDictionaryData(data.data(), data.size()), expected) << "round " << round;
    ++(expected ? accepted : refused);
  }
  EXPECT_GT(accepted, 400);
  EXPECT_GT(refused, 400);
  for (size_t length : {2100, 3000, 9001}) {
    Bytes data = OverlappingChains(length);
    EXPECT_EQ(CheckDictionaryData(data.data(), data.size()), ReferenceCheck(data)) << length << " bytes";
  }
  for (size_t count : {1, 408, 409, 410, 2000, 13000}) {
    Bytes data = LongValidList(count);
    EXPECT_TRUE(CheckDictionaryData(data.data(), data.size())) << count << " nodes";
    data[data.size() - 1] = 'b';  // the class no longer ends
    EXPECT_FALSE(CheckDictionaryData(data.data(), data.size())) << count << " nodes";
  }
}
