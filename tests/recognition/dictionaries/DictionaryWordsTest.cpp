// The word functions over the example dictionary ("a", "at", "be") and small dictionaries made in
// memory: verify codes with the next character, completions, walks, edits with their codes, and the
// refusal of words longer than the shared buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognition/dictionaries/DictionaryWords.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace dictionary_words_test {
namespace {

// Runs the C-style word functions against a three-word trie rebuilt from bytes before each test,
// or against small dictionaries that a test creates and disposes itself. Lookups, completions and
// walks go to the fixture's dictionary, while edits mostly go to the created ones. Besides its
// return value, VerifyString leaves its code in the global zerithResult, and PositionToHandle
// reports there too. CopyBufferHack takes no dictionary and depends on whichever one CheckDictPtrs
// was last called for, so that call has to come first.
const uint8_t* Text(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.c_str());
}

// The bytes are copied into a new handle for every test, so an edit or a changed link in one test
// can't reach the next.
class DictionaryWordsTest : public ::testing::Test {
 protected:
  void SetUp() override { fExample = FromBytes(kExample); }
  void TearDown() override { DisposDictionary(&fExample); }
  ZerithDictionary fExample = nullptr;
};

// The next character comes from the trie: "a" is a word and "at" continues it, so the code is
// word-and-prefix with 't', while "b" is just the way to "be" and gives 'e'.
TEST_F(DictionaryWordsTest, VerifyStringTellsWordPrefixOrNeitherWithTheNextCharacter) {
  struct SCase {
    const char* word;
    int64_t code;
    char next;  // 0: none
  };
  for (SCase c : {SCase{"a", kZerithWordAndPrefix, 't'}, SCase{"at", kZerithWordOnly, 0},
                  SCase{"b", kZerithOnlyPrefix, 'e'}, SCase{"x", kZerithNotThere, 0}}) {
    // Both pointers start as a non-null dummy, so finding null afterwards proves that the call
    // wrote them. The example trie has no attributes, so the attribute pointer must come back null
    // even for the words it holds.
    const void* next = reinterpret_cast<const void*>(1);
    const uint64_t* attribute = reinterpret_cast<const uint64_t*>(1);
    EXPECT_EQ(VerifyString(fExample, c.word, &next, &attribute, nullptr), c.code) << c.word;
    EXPECT_EQ(zerithResult, c.code);
    EXPECT_EQ(attribute, nullptr) << c.word;
    if (c.next == 0) {
      EXPECT_EQ(next, nullptr) << c.word;
    } else {
      ASSERT_NE(next, nullptr) << c.word;
      EXPECT_EQ(*static_cast<const char*>(next), c.next) << c.word;
    }
  }
}

TEST_F(DictionaryWordsTest, CompletionsRunInOrderBelowThePrefix) {
  uint8_t buffer[kZerithWordBufferSize];
  EXPECT_EQ(FirstCompletion(fExample, "b", buffer, nullptr, nullptr), kZerithOK);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "be");
  // The third argument receives the completion and the fourth is the word to go on from. Passing
  // one buffer for both must work, since the loop below steps through the dictionary that way.
  EXPECT_EQ(NextCompletion(fExample, "b", buffer, buffer, nullptr, nullptr), kZerithNoMoreCompletions);
  EXPECT_EQ(FirstCompletion(fExample, "x", buffer, nullptr, nullptr), kZerithNotThere);

  std::vector<std::string> words;
  // An empty prefix matches the whole dictionary, so the loop collects the three words in trie
  // order, a word before its extensions.
  ASSERT_EQ(FirstCompletion(fExample, "", buffer, nullptr, nullptr), kZerithOK);
  words.emplace_back(reinterpret_cast<char*>(buffer));
  while (NextCompletion(fExample, "", buffer, buffer, nullptr, nullptr) == kZerithOK)
    words.emplace_back(reinterpret_cast<char*>(buffer));
  EXPECT_EQ(words, (std::vector<std::string>{"a", "at", "be"}));
  // An empty current word is not a request to start over: it answers not-there, and the first word
  // has to come from FirstCompletion.
  EXPECT_EQ(NextCompletion(fExample, "", buffer, "", nullptr, nullptr), kZerithNotThere);

  // With no words at all, the code tells an empty dictionary apart from a prefix that is missing.
  ZerithDictionary empty = NewDictionary(kZerithTrie8 | kZerithModifiable, 0);
  EXPECT_EQ(FirstCompletion(empty, "", buffer, nullptr, nullptr), kZerithEmptyDictionary);
  DisposDictionary(&empty);
}

// Passed through the walk's reference argument. An empty stopAt matches no reported word, so such
// a walk runs to its end.
struct SWalked {
  std::vector<std::string> words;
  std::vector<long> counts;
  std::string stopAt;
};

// Returning 0 ends the walk and 1 continues it. The word is stored before the decision, so the one
// that stops the walk is recorded too.
long Record(const uint8_t* word, uint64_t, uint8_t, long count, void* reference) {
  auto* walked = static_cast<SWalked*>(reference);
  walked->words.emplace_back(reinterpret_cast<const char*>(word));
  walked->counts.push_back(count);
  return walked->words.back() == walked->stopAt ? 0 : 1;
}

TEST_F(DictionaryWordsTest, AWalkReportsEachWordBeforeItsExtensionsUntilTheFunctionSaysStop) {
  SWalked walked;
  EXPECT_EQ(WalkDictionary(fExample, Text("a"), Record, &walked), 2);
  EXPECT_EQ(walked.words, (std::vector<std::string>{"a", "at"}));
  // The count handed to the function is a running total that already includes the current word, so
  // it starts at 1.
  EXPECT_EQ(walked.counts, (std::vector<long>{1, 2}));

  SWalked stopped{{}, {}, "a"};
  // The stopping word is counted in the answer: "a" is reported, the walk ends, and the result is
  // 1.
  EXPECT_EQ(WalkDictionary(fExample, Text("a"), Record, &stopped), 1);
  SWalked all;
  EXPECT_EQ(WalkDictionary(fExample, nullptr, Record, &all), 3);
  EXPECT_EQ(all.words, (std::vector<std::string>{"a", "at", "be"}));
  SWalked none;
  EXPECT_EQ(WalkDictionary(fExample, Text("q"), Record, &none), 0);
  // A prefix longer than the walk's buffer is refused, not copied.
  SWalked longWalk;
  EXPECT_EQ(WalkDictionary(fExample, Text(std::string(200, 'a')), Record, &longWalk), 0);
}

TEST_F(DictionaryWordsTest, EditsAnswerTheirCodes) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  // The second argument picks a block along the chain. This dictionary has no second block, so
  // position 1 fails before anything is added.
  EXPECT_EQ(AddWord(dictionary, 1, "cat", 5), kZerithNoSuchBlock);
  EXPECT_EQ(AddWord(dictionary, 0, "", 5), kZerithEmptyWord);
  EXPECT_EQ(AddWord(dictionary, 0, "cat", 0x105), kZerithOK);
  const uint64_t* attribute = nullptr;
  EXPECT_EQ(VerifyString(dictionary, "cat", nullptr, &attribute, nullptr), kZerithWordOnly);
  ASSERT_NE(attribute, nullptr);
  EXPECT_EQ(*attribute, 5u);  // masked to the attribute's 8 bits
  // Adding a word that is already there does not update its attribute: 9 is dropped and 5 stays.
  // ChangeAttribute is the call that replaces it.
  EXPECT_EQ(AddWord(dictionary, 0, "cat", 9), kZerithNoChange);
  // The word is verified again after each edit, so the attribute is read through a freshly
  // returned pointer and not one obtained before the edit.
  EXPECT_EQ(VerifyString(dictionary, "cat", nullptr, &attribute, nullptr), kZerithWordOnly);
  EXPECT_EQ(*attribute, 5u);
  EXPECT_EQ(ChangeAttribute(dictionary, Text("cat"), 7), kZerithOK);
  EXPECT_EQ(VerifyString(dictionary, "cat", nullptr, &attribute, nullptr), kZerithWordOnly);
  EXPECT_EQ(*attribute, 7u);
  EXPECT_EQ(ChangeAttribute(dictionary, Text("cow"), 7), kZerithNotThere);
  EXPECT_EQ(AddWord(dictionary, 0, "cats", 1), kZerithOK);
  EXPECT_EQ(AddWord(dictionary, 0, "cattle", 1), kZerithOK);
  // A missing word gives no-change here, whereas ChangeAttribute above answers not-there for the
  // same word.
  EXPECT_EQ(DeleteWord(dictionary, "cow"), kZerithNoChange);
  EXPECT_EQ(DeleteWord(dictionary, ""), kZerithEmptyWord);
  EXPECT_EQ(DeleteWord(dictionary, "cats"), kZerithOK);
  // Removes "cat" itself together with "cattle" below it. The two bytes left are the magic and
  // kind that open the format, with no nodes after them.
  EXPECT_EQ(DeletePrefix(dictionary, "cat"), kZerithOK);
  EXPECT_EQ(DataOf(dictionary), (Bytes{0x61, 0x1F}));
  DisposDictionary(&dictionary);

  // The word is present, so the refusal comes from the dictionary having no attribute field.
  EXPECT_EQ(ChangeAttribute(fExample, Text("at"), 1), kZerithNoAttributes);
  EXPECT_EQ(AttributeLength(fExample), 0);
  EXPECT_FALSE(HasActualOrImpliedAtr(fExample));
}

TEST_F(DictionaryWordsTest, WordsLongerThanTheBuffersAreRefused) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 0);
  // The limit is tested from both sides: 64 characters are refused, and the 63 left by substr(1)
  // are accepted.
  std::string sixtyFour(64, 'w');
  EXPECT_EQ(AddWord(dictionary, 0, sixtyFour.c_str(), 0), kZerithBadWord);
  EXPECT_EQ(AddWord(dictionary, 0, sixtyFour.substr(1).c_str(), 0), kZerithOK);
  EXPECT_EQ(DeleteWord(dictionary, sixtyFour.c_str()), kZerithBadWord);
  std::string huge(1000, 'w');
  EXPECT_EQ(VerifyString(dictionary, huge.c_str(), nullptr, nullptr, nullptr), kZerithBadWord);
  uint8_t buffer[kZerithWordBufferSize];
  EXPECT_EQ(FirstCompletion(dictionary, huge.c_str(), buffer, nullptr, nullptr), kZerithBadWord);
  // This dictionary has no attributes either, yet the answer is bad-word, so the length is judged
  // first.
  EXPECT_EQ(ChangeAttribute(dictionary, Text(huge), 1), kZerithBadWord);
  // The accepted word is still found after the refused calls, so they left the trie intact.
  EXPECT_EQ(VerifyString(dictionary, sixtyFour.substr(1).c_str(), nullptr, nullptr, nullptr),
            kZerithWordOnly);
  DisposDictionary(&dictionary);
}

TEST_F(DictionaryWordsTest, PositionToHandleFollowsTheLinks) {
  ZerithDictionary second = NewDictionary(kZerithTrie8 | kZerithModifiable, 0);
  // Position 1 means one link on from the given block, and a position past the last link gives
  // null with its own code.
  ZerithBlock(fExample)->nextBlock = second;
  EXPECT_EQ(PositionToHandle(fExample, 1), second);
  EXPECT_EQ(zerithResult, kZerithOK);
  EXPECT_EQ(PositionToHandle(fExample, 2), nullptr);
  EXPECT_EQ(zerithResult, kZerithNoSuchBlock);
  // The add through the first block lands in the second, which is then asked directly.
  EXPECT_EQ(AddWord(fExample, 1, "dog", 0), kZerithOK);
  EXPECT_EQ(VerifyString(second, "dog", nullptr, nullptr, nullptr), kZerithWordOnly);
  // The link is cut before the second dictionary goes, so the fixture's block holds no pointer to
  // it when TearDown runs.
  ZerithBlock(fExample)->nextBlock = nullptr;
  DisposDictionary(&second);
}

TEST_F(DictionaryWordsTest, TheFormWithoutAnEightBitTextFindsNothing) {
  const UniChar text[] = {'a', 't', 0};
  // "at" is in the dictionary, so -1 comes from the missing 8-bit text and not from a failed
  // lookup.
  EXPECT_EQ(FindLongestWord(fExample, text, 2), -1);
}

TEST_F(DictionaryWordsTest, CopyBufferHackFollowsTheCurrentDictionarysSymbolWidth) {
  // 1-byte symbols: widened into the 16-bit text (direction 0), narrowed back otherwise.
  CheckDictPtrs(ZerithBlock(fExample));
  uint8_t narrow[8] = "cat";
  UniChar wide[8] = {};
  CopyBufferHack(narrow, wide, 0, 7);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"cat");
  const UniChar dog[] = {'d', 'o', 'g', 0};
  // Four units are copied so that the terminating zero comes along with the three letters.
  std::copy(dog, dog + 4, wide);
  CopyBufferHack(narrow, wide, 1, 7);
  EXPECT_STREQ(reinterpret_cast<char*>(narrow), "dog");
  // At most count symbols, then the zero.
  CopyBufferHack(narrow, wide, 1, 2);
  EXPECT_STREQ(reinterpret_cast<char*>(narrow), "do");

  // 2-byte symbols: the first argument holds 16-bit symbols, copied as they are either way.
  ZerithDictionary wideDictionary = NewDictionary(kZerithTrie16 | kZerithModifiable, 0);
  CheckDictPtrs(ZerithBlock(wideDictionary));
  // Neither symbol fits in one byte, so a copy that narrowed them would change the values.
  uint16_t symbols[8] = {0x4E2D, 0x6587, 0};
  UniChar copy[8] = {};
  CopyBufferHack(symbols, copy, 0, 7);
  EXPECT_EQ(copy[0], 0x4E2D);
  EXPECT_EQ(copy[1], 0x6587);
  EXPECT_EQ(copy[2], 0);
  copy[0] = 0x3042;
  CopyBufferHack(symbols, copy, 1, 7);
  EXPECT_EQ(symbols[0], 0x3042);
  EXPECT_EQ(symbols[1], 0x6587);
  DisposDictionary(&wideDictionary);
}

TEST_F(DictionaryWordsTest, TheStringHelpersCountAndCopyUpToTheZero) {
  const uint8_t word[] = "word";
  uint8_t copy[8] = {};
  EXPECT_EQ(Astrlen(word), 4);
  EXPECT_EQ(Astrlen(reinterpret_cast<const uint8_t*>("")), 0);
  EXPECT_EQ(Astrcpy(copy, word), copy);
  EXPECT_STREQ(reinterpret_cast<char*>(copy), "word");
  // The low byte of these symbols is zero, so a scan for a single zero byte would stop too early.
  // Three symbols make 6 bytes, the terminator not counted.
  const uint16_t symbols[] = {0x100, 0x200, 0x300, 0};
  // The nines show where writing ends: index 3 takes the zero and index 4 must keep its 9.
  uint16_t symbolsCopy[8] = {9, 9, 9, 9, 9};
  EXPECT_EQ(Ashortstrlen(symbols), 6);  // bytes
  EXPECT_EQ(Ashortstrcpy(symbolsCopy, symbols), symbolsCopy);
  EXPECT_EQ(symbolsCopy[2], 0x300);
  EXPECT_EQ(symbolsCopy[3], 0);
  EXPECT_EQ(symbolsCopy[4], 9);
}

TEST_F(DictionaryWordsTest, SortOrderIgnoresCase) {
  struct SCase {
    char a;
    char b;
    int sign;
  };
  for (SCase c : {SCase{'a', 'A', 0}, SCase{'a', 'b', -1}, SCase{'B', 'a', 1}, SCase{'z', 'Z', 0},
                  SCase{'1', 'a', -1}}) {
    long order = SortOrder(static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b));
    // Just the sign of the order is promised, so it is reduced to -1, 0 or 1 before comparing.
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace dictionary_words_test
