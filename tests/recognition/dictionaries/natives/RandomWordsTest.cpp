// Random words: the weighted choice of a letter (with the handheld's comparison under the ROM-bug
// switch), its distribution over many seeded draws, random words of a dictionary with their lengths
// and capitals, the letter-pair counts and the two natives.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "base/Random.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/natives/RandomWords.h"
#include "tests/recognition/dictionaries/natives/NativesTestSupport.h"
#include "tests/support/RomBugsSwitch.h"

namespace random_words_test {
namespace {

using natives_test_support::DictionaryNativesTest;

// Tests random words from the bottom up: the weight of a letter, the weighted choice, whole words
// drawn from small tries, the letter-pair counts that steer the distributed word, and finally the
// natives over a dictionary list. The generator state gRandState and the pair table gLetterPairs
// are global, so tests that seed the generator put the old state back and tests that change the
// table reset it. Fixed seeds make the draws repeat from run to run, which is what lets the
// statistical bounds be firm.
const uint8_t* Bytes8(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}

// The next number the generator will give, without taking it.
long PeekRandom() {
  // Drawing a number moves gRandState on, so the state is put back and the code under test then
  // draws this same number.
  long saved = gRandState;
  long next = VeltorRand();
  gRandState = saved;
  return next;
}

std::string Text8(const UniChar* word) {
  std::string text;
  for (; *word != 0; ++word)
    text += static_cast<char>(*word);
  return text;
}

class RandomWordsTest : public DictionaryNativesTest {
 protected:
  void SetUp() override {
    DictionaryNativesTest::SetUp();
    // The state must be saved before seeding, or TearDown would restore the test's own seed.
    fSavedState = gRandState;
    VeltorSrand(4242);
    InitLetterPairs();
    // The flags are cleared apart from the counts, so that a flag found set later was set by the
    // test itself.
    gLetterPairs.flags = 0;
  }
  void TearDown() override {
    if (fDictionary != nullptr) DisposDictionary(&fDictionary);
    gRandState = fSavedState;
    InitLetterPairs();
    gLetterPairs.flags = 0;
    DictionaryNativesTest::TearDown();
  }
  // Call it once in a test: fDictionary is the one dictionary TearDown disposes of, and a second
  // call would overwrite it.
  ZerithDictionary Words(std::initializer_list<std::pair<const char*, uint64_t>> words) {
    fDictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    for (const auto& [word, attribute] : words)
      AddWord(fDictionary, 0, word, attribute);
    return fDictionary;
  }

  ZerithDictionary fDictionary = nullptr;
  long fSavedState = 0;
};

// Weights are relative: in a set holding both, a with 4 is drawn twice as often as b with 2, and a
// weight of 0 gives a character no share.
TEST(RandomWordChoice, LettersWeighByTheirTableCapitalsOnlyWhenAllowed) {
  struct Case {
    long c;
    bool capitals;
    long weight;
  } cases[] = {{'a', false, 4}, {'b', false, 2}, {'q', true, 2},  {'z', false, 2}, {'A', true, 4},
               {'A', false, 0}, {'\'', true, 0}, {'-', false, 2}, {'7', true, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(GetCharWeight(c.c, c.capitals), c.weight) << static_cast<char>(c.c) << c.capitals;
}

TEST(RandomWordChoice, AeqPicksByTheRemainderOfTen) {
  long saved = gRandState;
  for (unsigned long seed = 1; seed < 60; ++seed) {
    VeltorSrand(seed);
    // The peek has to come after seeding and before the choice. The weights 4, 4 and 2 add up to
    // 10, so remainders 0 to 3 give a, 4 to 7 give e, and 8 and 9 give q; a remainder of 5, for
    // instance, is past a's four and falls to e.
    long remainder = PeekRandom() % 10;
    long expected = remainder <= 3 ? 0 : remainder <= 7 ? 1 : 2;
    EXPECT_EQ(ChooseWeightedChar(Bytes8("aeq"), false), expected) << seed;
  }
  gRandState = saved;
}

// In these cases the weights add up to zero and there is nothing to draw. The answer 0 is then no
// proof of a usable letter: in the empty string it is the index of the terminator.
TEST(RandomWordChoice, AnEmptySetOrOnlyForbiddenCapitalsGiveTheFirstIndex) {
  EXPECT_EQ(ChooseWeightedChar(Bytes8(""), true), 0);
  EXPECT_EQ(ChooseWeightedChar(Bytes8("ABC"), false), 0);
  EXPECT_EQ(ChooseWeightedChar(nullptr, false), 0);
}

// Over many seeded draws from the alphabet every letter turns up as often as its weight says: the
// chi-square statistic stays below the 99.9 % point of its distribution (25 degrees of freedom: 52.6).
TEST(RandomWordChoice, DrawsFollowTheWeights) {
  long saved = gRandState;
  VeltorSrand(20261219);
  const char* alphabet = "abcdefghijklmnopqrstuvwxyz";
  long counts[26] = {};
  constexpr long kDraws = 78000;
  for (long k = 0; k < kDraws; ++k) {
    long index = ChooseWeightedChar(Bytes8(alphabet), false);
    // The bounds are asserted before the index is used to write into counts.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 26);
    ++counts[index];
  }
  gRandState = saved;
  long total = 0;
  for (int k = 0; k < 26; ++k)
    total += GetCharWeight('a' + k, false);
  double chiSquare = 0;
  for (int k = 0; k < 26; ++k) {
    // The cast makes the whole computation floating-point, so a letter's share, draws times weight
    // over total weight, is not cut to a whole number.
    double expected = static_cast<double>(kDraws) * GetCharWeight('a' + k, false) / total;
    double difference = counts[k] - expected;
    chiSquare += difference * difference / expected;
  }
  EXPECT_LT(chiSquare, 52.6);
}

TEST(RandomWordChoice, TheHandheldsComparisonCanDrawTheTerminatingZero) {
  long saved = gRandState;
  VeltorSrand(77);
  long fixedPastEnd = 0;
  long handheldPastEnd = 0;
  long handheldFirst = 0;
  for (int k = 0; k < 3000; ++k) {
    {
      // The inner braces end this switch before the other setting begins, so each draw runs under
      // its own comparison while both take numbers from one generator.
      TRomBugs fixed(true);
      if (ChooseWeightedChar(Bytes8("ab"), false) == 2) ++fixedPastEnd;
    }
    TRomBugs handheld(false);
    long index = ChooseWeightedChar(Bytes8("ab"), false);
    if (index == 2) ++handheldPastEnd;
    if (index == 0) ++handheldFirst;
  }
  gRandState = saved;
  EXPECT_EQ(fixedPastEnd, 0);
  // Weights 4 and 2: the handheld's a wins for r of 1 to 3 only and r = 6 runs past the end.
  EXPECT_GT(handheldPastEnd, 300);
  // Three values of r in six give a about 1500 times in 3000, against 2000 for four in six, so
  // 1700 separates the two comparisons. The bound of 300 above leaves room below the 500 expected
  // for r = 6.
  EXPECT_LT(handheldFirst, 1700);
}

TEST(RandomWordChoice, RangeRandStaysInItsBounds) {
  long saved = gRandState;
  VeltorSrand(5);
  // With the bounds the wrong way round the first one is returned.
  EXPECT_EQ(RangeRand(7, 3), 7);
  std::set<long> seen;
  for (int k = 0; k < 500; ++k) {
    long value = RangeRand(0, 4);
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 4);
    seen.insert(value);
  }
  // Five different values from 0 to 4 mean that both ends can be drawn.
  EXPECT_EQ(seen.size(), 5u);
  gRandState = saved;
}

TEST_F(RandomWordsTest, RandomWordsAreWordsOfTheDictionary) {
  // Cat and catch, like dog and doge, share a beginning, so a walk through the trie must be able
  // both to stop at the shorter word and to go on to the longer.
  ZerithDictionary dictionary =
      Words({{"cat", 0}, {"catch", 0}, {"dog", 0}, {"doge", 0}, {"bird", 0}, {"ox", 0}, {"zebra", 0}});
  std::set<std::string> words = {"cat", "catch", "dog", "doge", "bird", "ox", "zebra"};
  std::set<std::string> drawn;
  for (int k = 0; k < 300; ++k) {
    UniChar out[kRandomWordLongest + 1];
    GetRandomWord(dictionary, out, 1, 20);
    std::string word = Text8(out);
    ASSERT_EQ(words.count(word), 1u) << word;
    drawn.insert(word);
  }
  EXPECT_GE(drawn.size(), 5u);
}

TEST_F(RandomWordsTest, AWordLongerThanTheMinimumCannotBeFoundAndAnswersEmpty) {
  ZerithDictionary dictionary = Words({{"cat", 0}, {"dog", 0}, {"owl", 0}});
  // The x shows that the function itself writes the empty string. All three words have three
  // letters, fewer than the minimum of 5.
  UniChar out[kRandomWordLongest + 1] = {'x', 0};
  GetRandomWord(dictionary, out, 5, 20);
  EXPECT_EQ(out[0], 0);
}

TEST_F(RandomWordsTest, NoWordIsLongerThanItsCapEvenForALargerMaximum) {
  std::string longWord(25, 'e');
  std::string twenty(20, 'a');
  std::string twelve = "abcdefghijkl";
  std::string eleven = "bcdefghijkl";
  ZerithDictionary dictionary = Words(
      {{longWord.c_str(), 0}, {twenty.c_str(), 0}, {twelve.c_str(), 0}, {eleven.c_str(), 0}, {"it", 0}});
  // The buffers are sized by each function's own cap and not by the 30 asked for, so the caps also
  // keep the writes within them. The words of 12 and 11 letters lie on either side of the
  // distributed word's limit. Note the argument order: GetRandomWord takes the minimum first,
  // GetDistributedWord the maximum.
  for (int k = 0; k < 100; ++k) {
    UniChar out[kRandomWordLongest + 1];
    GetRandomWord(dictionary, out, 1, 30);
    EXPECT_LE(Text8(out).size(), 20u);
    EXPECT_NE(Text8(out), longWord);
    UniChar distributed[kDistributedWordLongest + 1];
    GetDistributedWord(dictionary, distributed, 30, 1);
    EXPECT_LE(Text8(distributed).size(), 11u);
  }
}

TEST_F(RandomWordsTest, AWordWithTheCapitalAttributeComesOutCapitalised) {
  ZerithDictionary dictionary = Words({{"paris", 128}});
  UniChar out[kRandomWordLongest + 1];
  GetRandomWord(dictionary, out, 1, 20);
  EXPECT_EQ(Text8(out), "Paris");
  // 127 has every bit below 128 set, so none of the lower bits capitalises a word. This second
  // dictionary is disposed of here because fDictionary holds the first.
  ZerithDictionary plain = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  AddWord(plain, 0, "paris", 127);
  GetRandomWord(plain, out, 1, 20);
  EXPECT_EQ(Text8(out), "paris");
  DisposDictionary(&plain);
}

TEST(LetterPairs, TheTwoHundredFiftyFifthCountHalvesEveryCount) {
  InitLetterPairs();
  AddLetterPairScore(Bytes8("xy"));
  for (int k = 0; k < 254; ++k)
    AddLetterPairScore(Bytes8("ab"));
  EXPECT_EQ(gLetterPairs.counts[0][1], 254);
  // This call takes the count from 254 to 255, which is halved to 127 with the remainder dropped.
  // The single count of xy, at row 23 and column 24, becomes 0 in the same sweep.
  AddLetterPairScore(Bytes8("ab"));
  EXPECT_EQ(gLetterPairs.counts[0][1], 127);
  EXPECT_EQ(gLetterPairs.counts[23][24], 0);
  InitLetterPairs();
}

TEST(LetterPairs, TheScoreCountsThePairsNotYetOffered) {
  InitLetterPairs();
  EXPECT_EQ(GetLetterPairScore(Bytes8("a")), 0);
  EXPECT_EQ(GetLetterPairScore(Bytes8("abc")), 2);
  // The capital is counted as its small letter, so ab is no longer new and only bc scores in abc.
  AddLetterPairScore(Bytes8("Ab"));
  EXPECT_EQ(GetLetterPairScore(Bytes8("abc")), 1);
  // Pairs that include the hyphen score nothing, which leaves bc.
  EXPECT_EQ(GetLetterPairScore(Bytes8("a-bc")), 1);
  // Halving turns the count of 1 for ab into 0, so the pair is new again.
  HalveLetterPairs();
  EXPECT_EQ(GetLetterPairScore(Bytes8("abc")), 2);
  EXPECT_EQ(ShiftLetter('q'), 16);
  EXPECT_EQ(ShiftLetter('Q'), 16);
  // Characters that are not letters get 26, just past the letters' 0 to 25.
  EXPECT_EQ(ShiftLetter('1'), 26);
  InitLetterPairs();
}

TEST_F(RandomWordsTest, TheDistributedWordPrefersPairsNotYetOffered) {
  ZerithDictionary dictionary = Words({{"abab", 0}, {"cdef", 0}});
  // Now cd, de and ef have each been counted once, so cdef scores 0 against 3 for abab.
  AddLetterPairScore(Bytes8("cdef"));
  UniChar out[kDistributedWordLongest + 1];
  long score = GetDistributedWord(dictionary, out, 11, 1);
  EXPECT_EQ(Text8(out), "abab");
  EXPECT_EQ(score, 3);  // ab, ba and ab again: the counts change only for the word chosen
  // Choosing abab adds its pairs to the table: ab twice and ba once.
  EXPECT_EQ(gLetterPairs.counts[0][1], 2);
  EXPECT_EQ(gLetterPairs.counts[1][0], 1);
}

TEST_F(RandomWordsTest, TheNativesDrawFromTheCommonWordsDictionary) {
  // Neither native is handed a dictionary, so both have to find this one, with id 6, through the
  // list.
  BuildList({{6, 0, 0, {{"apple", 0}, {"pear", 0}, {"plum", 0}}}});
  RefVar nil(NILREF);
  for (int k = 0; k < 20; ++k) {
    std::string word = Narrow(FGetRandomWord(nil, RefVar(MAKEINT(1)), RefVar(MAKEINT(40))));
    EXPECT_TRUE(word == "apple" || word == "pear" || word == "plum") << word;
    std::string common = Narrow(FGetRandomDictionaryWord(nil, RefVar(MAKEINT(1)), RefVar(MAKEINT(40))));
    EXPECT_TRUE(common == "apple" || common == "pear" || common == "plum") << common;
  }
  // SetUp cleared the flags, so bit 0 was set during the calls above.
  EXPECT_NE(gLetterPairs.flags & 1, 0);
}

}  // namespace
}  // namespace random_words_test
