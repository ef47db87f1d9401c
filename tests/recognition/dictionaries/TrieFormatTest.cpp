// The trie format: the example dictionaries byte for byte, the header the builders accept, the
// right-pointer classes, 2-byte symbols, and the checker that refuses malformed data from outside.
#include <gtest/gtest.h>

#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace TrieFormatTest {

// What AddAll must give for "a", "at" and "be" with a one-byte attribute, 0x80 on "a" and 0 on the
// other two. The attribute follows the flag only where a word ends, so the "b" above "be" has
// none.
const Bytes kExampleWithAttributes{0x61, 0x17, 0x61, 0x53, 0x80, 0x74, 0x30, 0x00, 0x62, 0x00, 0x65, 0x30, 0x00};

Bytes AddAll(uint8_t kind, long attributeSize, const std::vector<std::pair<std::string, uint64_t>>& words) {
  ZerithDictionary dictionary = NewDictionary(kind, attributeSize);
  // EXPECT rather than ASSERT: a fatal assertion returns void and would not compile in a function
  // that returns Bytes. A refused word is named and the rest are still added.
  for (const auto& [word, attribute] : words)
    EXPECT_EQ(Add(dictionary, word, attribute), kEditDone) << word;
  // The bytes are taken while the dictionary still exists; the comparison in the caller happens
  // after its disposal.
  Bytes bytes = DataOf(dictionary);
  DisposDictionary(&dictionary);
  return bytes;
}

}  // namespace TrieFormatTest

using namespace TrieFormatTest;

TEST(TrieFormat, AddingTheExampleWordsGivesTheExampleBytesInAnyOrder) {
  EXPECT_EQ(AddAll(kZerithTrie8, 0, {{"a", 0}, {"at", 0}, {"be", 0}}), kExample);
  EXPECT_EQ(AddAll(kZerithTrie8, 0, {{"be", 0}, {"at", 0}, {"a", 0}}), kExample);
  // With "at" added first, "a" is already a node when its turn comes, so the edit has to mark a
  // word end there and open room for 0x80 ahead of the child. The next line meets "a" before it
  // has children.
  EXPECT_EQ(AddAll(kZerithTrie8, 1, {{"at", 0}, {"a", 0x80}, {"be", 0}}), kExampleWithAttributes);
  EXPECT_EQ(AddAll(kZerithTrie8, 1, {{"be", 0}, {"a", 0x80}, {"at", 0}}), kExampleWithAttributes);
}

TEST(TrieFormat, OneWordDictionary) { EXPECT_EQ(AddAll(kZerithTrie8, 0, {{"a", 0}}), (Bytes{0x61, 0x07, 0x61, 0x30})); }

TEST(TrieFormat, BuilderAcceptsOnlyMarkedHeadersOfKnownTypes) {
  struct SCase {
    Bytes data;
    bool accepted;
  };
  // A header with nothing after it passes as an empty dictionary, while types 0 and 4 are refused
  // even though the first byte is right.
  const SCase cases[] = {
      {{0x61, 0x07}, true},  {{0x61, 0x06}, true},  {{0x61, 0x04}, false}, {{0x61, 0x00}, false},
      {{0x61}, false},       {{}, false},           {{0x62, 0x07}, false}, {{0x61, 0x03}, true},
      {{0x61, 0x05}, true},  {{0x61, 0x01}, true},  {{0x61, 0x02}, true},  {kExample, true},
      {{0x61, 0x06, 0xFF, 0x00, 0x12}, true},  // type 6 is never read
  };
  for (const SCase& c : cases) {
    ZerithDictionary dictionary = BuildDictionaryFromPtr(c.data.data(), c.data.size());
    EXPECT_EQ(dictionary != nullptr, c.accepted) << testing::PrintToString(c.data);
    EXPECT_EQ(zerithResult, c.accepted ? kZerithOK : kZerithNotDictionary);
    // Runs for refused data too, so disposal has to accept a null dictionary.
    DisposDictionary(&dictionary);
  }
}

TEST(TrieFormat, TypeSixAnswersNothing) {
  const Bytes data{0x61, 0x06};
  ZerithDictionary dictionary = BuildDictionaryFromPtr(data.data(), data.size());
  ASSERT_NE(dictionary, nullptr);
  for (long operation : {0L, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 9L}) {
    // 77 is a marker set again before each call: getting it back shows that the operation left the
    // result field untouched.
    ZerithBlock(dictionary)->result = 77;
    EXPECT_EQ(CallZerithA(dictionary, operation), 77) << operation;
  }
  EXPECT_EQ(DataOf(dictionary), data);
  DisposDictionary(&dictionary);
}

TEST(TrieFormat, RightPointerOfSixteenNeedsClassTwoAnd4096ClassThree) {
  // "a" over 8 two-byte leaves has 16 bytes of descendants.
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 0);
  for (char c = 'a'; c < 'a' + 8; c++)
    Add(dictionary, std::string("a") + c);
  // Gives "a" a sibling to its right, so that its node needs a right pointer over the 16 bytes.
  Add(dictionary, "b");
  Bytes bytes = DataOf(dictionary);
  EXPECT_EQ(bytes[3], 0x80);  // class 2, nibble 0, no word ends at "a"
  EXPECT_EQ(bytes[4], 0x10);
  // In a 2-byte trie with 1-byte attributes, "a" over 1024 four-byte leaves has 4096.
  ZerithDictionary wide = NewDictionary(kZerithTrie16, 1);
  // Counting starts at 1 because a zero symbol is invalid. The mask keeps the attribute within its
  // one byte, so symbol 256 gets 0.
  for (uint16_t c = 1; c <= 1024; c++)
    Add(wide, Symbols{'a', c}, c & 0xFF);
  Add(wide, Symbols{'b'});
  Bytes wideBytes = DataOf(wide);
  // Offset 4 is the flag of "a": two header bytes and a two-byte symbol come before it.
  EXPECT_EQ(Bytes(wideBytes.begin() + 4, wideBytes.begin() + 8), (Bytes{0xC0, 0x00, 0x10, 0x00}));
  EXPECT_TRUE(CheckTrieData(wideBytes.data(), wideBytes.size()));
  DisposDictionary(&dictionary);
  DisposDictionary(&wide);
}

TEST(TrieFormat, TwoByteSymbolsAreStoredBigEndianBeforeTheFlag) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie16, 0);
  Add(dictionary, Symbols{0x0041});
  EXPECT_EQ(DataOf(dictionary), (Bytes{0x61, 0x05, 0x00, 0x41, 0x30}));
  DisposDictionary(&dictionary);
}

TEST(TrieFormat, AddingThenDeletingAWordRestoresTheBytes) {
  // "a" and "at" are in the example already, so their addition is not kEditDone and deleting them
  // would change it. "atom" grows two nodes under the leaf "at", and both must go again; "b" only
  // marks a node that has to stay for "be".
  for (const char* word : {"ab", "a", "atom", "b", "bee", "c", "0", "at"}) {
    ZerithDictionary dictionary = FromBytes(kExample);
    ASSERT_NE(dictionary, nullptr);
    int64_t added = Add(dictionary, word);
    if (added == kEditDone) {
      EXPECT_EQ(Delete(dictionary, word), kEditDone) << word;
      EXPECT_EQ(DataOf(dictionary), kExample) << word;
    }
    DisposDictionary(&dictionary);
  }
}

TEST(TrieFormat, CheckerRefusesDataThatBreaksTheInvariants) {
  struct SCase {
    const char* what;
    Bytes data;
  };
  // Two cases traced: 0x5F points 15 bytes on where only 4 follow, and 0x51 allows the children 1
  // byte although the child "t" takes 2.
  const SCase cases[] = {
      {"right pointer past the end", {0x61, 0x07, 0x61, 0x5F, 0x74, 0x30, 0x62, 0x30}},
      {"class 0 with a nibble", {0x61, 0x07, 0x61, 0x32}},
      {"last sibling short of the end", {0x61, 0x07, 0x61, 0x30, 0x62}},
      {"child list runs past the right pointer", {0x61, 0x07, 0x61, 0x51, 0x74, 0x30, 0x62, 0x30}},
      {"leaf without word end", {0x61, 0x07, 0x61, 0x20}},
      {"siblings out of order", {0x61, 0x07, 0x62, 0x70, 0x61, 0x30}},
      {"equal siblings", {0x61, 0x07, 0x61, 0x70, 0x61, 0x30}},
      {"class 2 pointer below 16", {0x61, 0x07, 0x61, 0xB0, 0x00, 0x62, 0x30}},
      {"non-leaf without children", {0x61, 0x07, 0x61, 0x10}},
      {"leaf with a right pointer over nothing", {0x61, 0x07, 0x61, 0x71, 0x00, 0x62, 0x30}},
      {"zero symbol", {0x61, 0x07, 0x00, 0x30}},
      {"header cut", {0x61, 0x07, 0x61}},
      {"attribute cut", {0x61, 0x17, 0x61, 0x30}},
      {"class 3 extension cut", {0x61, 0x07, 0x61, 0xC0, 0x00}},
      {"list class past the end", {0x61, 0x01, 0x00, 0x40, 0x03}},
      {"list class never ended", {0x61, 0x01, 0x00, 0x05, 0x03, 0x31}},
      {"list child past the end", {0x61, 0x01, 0x00, 0x07, 0x04, 0x00, 0x40, 0x31, 0x00}},
      {"list node cut", {0x61, 0x01, 0x00, 0x08, 0x00, 0x00}},
  };
  for (const SCase& c : cases) {
    ZerithDictionary dictionary = BuildDictionaryFromPtr(c.data.data(), c.data.size());
    EXPECT_EQ(dictionary, nullptr) << c.what;
    EXPECT_EQ(zerithResult, kZerithNotDictionary) << c.what;
    DisposDictionary(&dictionary);
  }
}

TEST(TrieFormat, CheckerRefusesTriesDeeperThanTheWordBuffer) {
  // One word of a single repeated letter makes a chain without siblings, so depth alone decides.
  // The encoder of the test support writes the bytes, which lets the too deep trie reach the
  // checker without going through Add.
  WordMap words{{Symbols(kZerithMaxDepth, 'a'), 0}};
  Bytes fits = TCanonicalTrie(kZerithTrie8).Encode(words);
  EXPECT_TRUE(CheckTrieData(fits.data(), fits.size()));
  words = {{Symbols(kZerithMaxDepth + 1, 'a'), 0}};
  Bytes deep = TCanonicalTrie(kZerithTrie8).Encode(words);
  EXPECT_FALSE(CheckTrieData(deep.data(), deep.size()));
}

TEST(TrieFormat, BuilderOverAHandleLeavesARefusedHandleAlone) {
  Bytes bad{0x61, 0x07, 0x61, 0x5F};
  Handle handle = NewHandle(bad.size());
  std::memcpy(*handle, bad.data(), bad.size());
  EXPECT_EQ(BuildDictionaryFromHandle(handle), nullptr);
  EXPECT_EQ(zerithResult, kZerithNotDictionary);
  // After a refusal the handle still belongs to the caller, with its size unchanged. A builder
  // that disposed of it on failure would make the DisposHandle below a second release.
  EXPECT_EQ(GetHandleSize(handle), bad.size());
  DisposHandle(handle);
}
