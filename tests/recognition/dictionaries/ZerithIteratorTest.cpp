// The dictionary iterator: case-folded order, the insertion rule of equal characters, groups of at
// most four paths, resets with and without completions only, backward iteration, and the 64-character
// words that nothing may overrun.
#include <gtest/gtest.h>

#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/ZerithIterator.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace ZerithIteratorTest {

// The attribute stored with a word is the word's own length, so a number read back tells which
// word it belongs to: "cat" gives 3. The words are added one by one in the order of the list, and
// the tests with case variants depend on that order.
ZerithDictionary MakeDictionary(std::initializer_list<const char*> words) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 1);
  for (const char* word : words)
    Add(dictionary, word, static_cast<uint64_t>(std::strlen(word)));
  return dictionary;
}

const uint8_t* Text(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Reset already stands on the first word, so the walk reads the current word before it steps, and
// a 0 from Reset or from a step ends it. The limit turns an iteration without an end into a wrong
// list instead of a test that hangs.
std::vector<std::string> Walk(TZerithIterator& iterator, const char* prefix, bool completionsOnly, bool backward,
                              long most = 1000) {
  std::vector<std::string> words;
  long more = iterator.Reset(Text(prefix), completionsOnly, backward);
  while (more && static_cast<long>(words.size()) < most) {
    words.push_back(reinterpret_cast<const char*>(iterator.CurrentWord()));
    more = backward ? iterator.PreviousWord() : iterator.NextWord();
  }
  return words;
}

}  // namespace ZerithIteratorTest

using namespace ZerithIteratorTest;

TEST(ZerithIterator, CaseVariantsComeTogetherInTheOrderOfTheirPaths) {
  ZerithDictionary dictionary = MakeDictionary({"berry", "Berry", "cherry"});
  TZerithIterator iterator(dictionary);
  EXPECT_EQ(Walk(iterator, "", false, false), (std::vector<std::string>{"berry", "Berry", "cherry"}));
  DisposDictionary(&dictionary);
}

TEST(ZerithIterator, ForwardAndBackwardOverTheExample) {
  ZerithDictionary dictionary = MakeDictionary({"a", "at", "be"});
  TZerithIterator iterator(dictionary);
  EXPECT_EQ(Walk(iterator, "", false, false), (std::vector<std::string>{"a", "at", "be"}));
  // The walk above ended on a step that answered 0; one more step answers 0 again, and the current
  // word is then empty, not the last word found.
  EXPECT_EQ(iterator.NextWord(), 0);
  EXPECT_EQ(iterator.CurrentWord()[0], 0);
  EXPECT_EQ(Walk(iterator, nullptr, false, true), (std::vector<std::string>{"be", "at", "a"}));
  EXPECT_EQ(Walk(iterator, "b", true, false), (std::vector<std::string>{"be"}));
  EXPECT_EQ(Walk(iterator, "x", true, false), (std::vector<std::string>{}));
  // Without completions only, the words under the prefix come first and the other words follow:
  // "at", then "a" and "be". With completions only, the prefix "a" gives just its own words, here
  // from the last to the first.
  EXPECT_EQ(Walk(iterator, "at", false, false), (std::vector<std::string>{"at", "a", "be"}));
  EXPECT_EQ(Walk(iterator, "a", true, true), (std::vector<std::string>{"at", "a"}));
  DisposDictionary(&dictionary);
}

TEST(ZerithIterator, ThisWordGivesTheWordAndItsAttribute) {
  ZerithDictionary dictionary = MakeDictionary({"cat", "dog"});
  TZerithIterator iterator(dictionary);
  uint8_t buffer[kIteratorWordSize];
  uint64_t attribute = 0;
  // The starting value 9 would survive if ThisWord left the byte alone, so the 0 checked at the
  // end shows that it was written.
  uint8_t data = 9;
  EXPECT_EQ(iterator.ThisWord(buffer, &attribute, &data), 0);
  iterator.Reset(nullptr, false, false);
  EXPECT_EQ(iterator.ThisWord(buffer, &attribute, &data), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "cat");
  EXPECT_EQ(attribute, 3u);
  EXPECT_EQ(data, 0);
  DisposDictionary(&dictionary);
}

TEST(ZerithIterator, OrderIgnoresCaseAcrossTheWholeDictionary) {
  ZerithDictionary dictionary = MakeDictionary({"Zebra", "apple", "Banana", "cherry", "Apple", "banana"});
  TZerithIterator iterator(dictionary);
  std::vector<std::string> forward = Walk(iterator, "", false, false);
  ASSERT_EQ(forward.size(), 6u);
  EXPECT_EQ(forward[5], "Zebra");
  EXPECT_EQ(forward[4], "cherry");
  for (size_t i = 1; i < forward.size(); i++)
    EXPECT_LE(strcasecmp(forward[i - 1].c_str(), forward[i].c_str()), 0) << forward[i];
  DisposDictionary(&dictionary);
}

TEST(ZerithIterator, AtMostFourPathsAreFollowed) {
  // Five spellings of one word need five paths once every letter has branched by case. A group
  // follows four, so one spelling does not appear in the walk; the test leaves open which.
  ZerithDictionary dictionary = MakeDictionary({"abc", "abC", "aBc", "Abc", "ABC"});
  TZerithIterator iterator(dictionary);
  std::vector<std::string> words = Walk(iterator, "", false, false);
  EXPECT_EQ(words.size(), 4u);
  DisposDictionary(&dictionary);
}

TEST(ZerithIterator, ALevelKeepsTheFirst255Characters) {
  // Below "a" and "A" 255 characters each: 510 offered, the first 255 inserted kept.
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 0);
  for (int c = 1; c < 256; c++) {
    Add(dictionary, Symbols{'a', static_cast<uint16_t>(c)});
    Add(dictionary, Symbols{'A', static_cast<uint16_t>(c)});
  }
  TZerithIterator iterator(dictionary);
  // The exact number is not fixed, only its bounds: at least the 255 characters a level keeps, and
  // fewer than the 510 words that were added.
  std::vector<std::string> words = Walk(iterator, "", false, false, 2000);
  EXPECT_GE(words.size(), 255u);
  EXPECT_LT(words.size(), 510u);
  DisposDictionary(&dictionary);
}

TEST(ZerithIterator, LongWordsAndPrefixesStayWithinTheWords) {
  // A word of 100 characters (data from outside; add refuses it) and a prefix of 100 characters.
  WordMap words{{Symbols(100, 'a'), 0}, {Symbols(10, 'a'), 0}};
  Bytes bytes = TCanonicalTrie(kZerithTrie8).Encode(words);
  ZerithDictionary dictionary = BuildDictionaryFromPtr(bytes.data(), bytes.size());
  ASSERT_NE(dictionary, nullptr);
  TZerithIterator iterator(dictionary);
  std::string prefix(100, 'a');
  EXPECT_EQ(Walk(iterator, "", false, false), (std::vector<std::string>{std::string(10, 'a')}));
  // The lists from these three walks are not compared. The calls matter for what they must not do,
  // which is write past a word's buffer while they take in a prefix longer than a word.
  Walk(iterator, prefix.c_str(), true, false);
  Walk(iterator, prefix.c_str(), false, false);
  Walk(iterator, prefix.c_str(), false, true);
  DisposDictionary(&dictionary);
}

TEST(ZerithIterator, ACopyGoesOnFromTheSamePlace) {
  ZerithDictionary dictionary = MakeDictionary({"a", "b", "c", "d"});
  TZerithIterator iterator(dictionary);
  iterator.Reset(nullptr, false, false);
  iterator.NextWord();
  TZerithIterator copy(iterator);
  // Both iterators stood on "b". The copy steps to "c" first, and the original still finds "c" as
  // its own next word, so the two share no position.
  EXPECT_EQ(copy.NextWord(), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(copy.CurrentWord()), "c");
  EXPECT_EQ(iterator.NextWord(), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(iterator.CurrentWord()), "c");
  DisposDictionary(&dictionary);
}

TEST(ZerithIterator, EmptyDictionaryAndOtherKindsGiveNothing) {
  ZerithDictionary empty = NewDictionary(kZerithTrie8, 0);
  TZerithIterator iterator(empty);
  EXPECT_EQ(iterator.Reset(nullptr, false, false), 0);
  EXPECT_EQ(iterator.Reset(Text("a"), false, false), 0);
  EXPECT_EQ(iterator.Reset(nullptr, false, true), 0);
  DisposDictionary(&empty);
  ZerithDictionary wide = NewDictionary(kZerithTrie16, 0);
  Add(wide, Symbols{'a'});
  TZerithIterator wideIterator(wide);
  EXPECT_EQ(wideIterator.Reset(nullptr, false, false), 0);
  DisposDictionary(&wide);
  // A list dictionary whose only node loops back to itself: "a", "aa", ... without end.
  const Bytes loop{0x61, 0x01, 0x00, 0x07, 0x05, 0x00, 0x02, 'a', 0};
  ZerithDictionary list = BuildDictionaryFromPtr(loop.data(), loop.size());
  ASSERT_NE(list, nullptr);
  // Verify follows the loop for four letters, so the bytes do form a working dictionary. The 0
  // from Reset below therefore comes from the kind of dictionary and not from unreadable data.
  EXPECT_EQ(Verify(list, "aaaa").result, kVerifyWordAndPrefix);
  TZerithIterator listIterator(list);
  EXPECT_EQ(listIterator.Reset(nullptr, false, false), 0);
  DisposDictionary(&list);
}
