// The phrase generator: the order of the candidate phrases, hits that block the overlapping
// candidates of the same or a shorter length, the words no hit covers, the fifteen-word limit, the
// diagnostics' lines, and a seeded comparison with a brute-force model of random requests and hits.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/system/assistant/AssistantTestSupport.h"

namespace PhraseGeneratorTest {

using namespace assistant_test_support;

class PhraseGenerator : public AssistantTest {
 protected:
  static std::vector<std::string> Drain() {
    std::vector<std::string> phrases;
    for (RefVar phrase(NextPhrase()); NOTNIL(phrase.Get()); phrase = NextPhrase())
      phrases.push_back(Text(phrase));
    return phrases;
  }
  static std::string Request(long words) {
    std::string text;
    for (long k = 0; k < words; ++k)
      text += (k > 0 ? " w" : "w") + std::to_string(k + 1);
    return text;
  }
};

TEST_F(PhraseGenerator, ThreeWordsComeLongestFirstThenLeftToRight) {
  IPhraseGenerator(RefVar(Str("a b c")));
  EXPECT_EQ(Drain(), (std::vector<std::string>{"a b c", "a b", "b c", "a", "b", "c"}));
  EXPECT_EQ(NextPhrase(), NILREF);
  EXPECT_EQ(Texts(UnmatchedWords()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PhraseGenerator, AWholeMatchEndsTheEnumerationAndLeavesNoWordUnmatched) {
  IPhraseGenerator(RefVar(Str("a b c")));
  EXPECT_EQ(Text(NextPhrase()), "a b c");
  EXPECT_EQ(PhraseHitExt(), 3);
  EXPECT_EQ(NextPhrase(), NILREF);
  EXPECT_EQ(Length(UnmatchedWords()), 0);
  EXPECT_EQ(Texts(OrigPhrase()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PhraseGenerator, AHitInTheMiddleBlocksItsNeighboursAndTheirWords) {
  IPhraseGenerator(RefVar(Str("a b c d")));
  std::vector<std::string> seen;
  for (RefVar phrase(NextPhrase()); NOTNIL(phrase.Get()); phrase = NextPhrase()) {
    seen.push_back(Text(phrase));
    if (Text(phrase) == "b c") PhraseHitExt();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a b c d", "a b c", "b c d", "a b", "b c", "a", "d"}));
  EXPECT_EQ(getPhraseElem(2, 1), kPhraseCellBlocked);
  EXPECT_EQ(getPhraseElem(2, 2), kPhraseCellHit);
  EXPECT_EQ(getPhraseElem(2, 3), kPhraseCellBlocked);
  EXPECT_EQ(getPhraseElem(1, 2), kPhraseCellBlocked);
  EXPECT_EQ(getPhraseElem(3, 1), kPhraseCellCandidate);
  EXPECT_EQ(Texts(UnmatchedWords()), (std::vector<std::string>{"a", "d"}));
}

TEST_F(PhraseGenerator, OnlyTheFirstFifteenWordsTakePart) {
  IPhraseGenerator(RefVar(Str(Request(20).c_str())));
  std::vector<std::string> phrases = Drain();
  ASSERT_EQ(phrases.size(), 120u);
  EXPECT_EQ(phrases.front(), Request(15));
  EXPECT_EQ(phrases.back(), "w15");
  EXPECT_EQ(Texts(UnmatchedWords()).size(), 20u);
  // A hit on the fifteen words leaves the five beyond them unmatched.
  IPhraseGenerator(RefVar(Str(Request(20).c_str())));
  NextPhrase();
  PhraseHitExt();
  EXPECT_EQ(Texts(UnmatchedWords()), (std::vector<std::string>{"w16", "w17", "w18", "w19", "w20"}));
}

TEST_F(PhraseGenerator, AnEmptyRequestHasNoPhrasesAndPeekFollowsTheCursor) {
  EXPECT_EQ(OrigPhrase(), NILREF);
  EXPECT_EQ(Length(UnmatchedWords()), 0);
  IPhraseGenerator(RefVar(Str("")));
  EXPECT_EQ(NextPhrase(), NILREF);
  EXPECT_EQ(Length(UnmatchedWords()), 0);
  EXPECT_EQ(PhraseHitExt(), 0);
  IPhraseGenerator(RefVar(Str("x y")));
  EXPECT_EQ(PeekValidPhrase(), kPhraseCellCandidate);
  EXPECT_EQ(gPhrasalGlobals->lastLength, 2);
  EXPECT_EQ(Text(NextPhrase()), "x y");
  EXPECT_EQ(Drain(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(PeekValidPhrase(), 0);
  EXPECT_EQ(gPhrasalGlobals->currentLength, 0);
}

TEST_F(PhraseGenerator, IntervalIntersectionTable) {
  struct Case {
    long l1, s1, l2, s2, expected;
  };
  const Case cases[] = {{1, 1, 1, 1, 1}, {1, 1, 1, 2, 0}, {2, 1, 1, 2, 1}, {2, 1, 2, 3, 0},
                        {3, 2, 1, 4, 1}, {3, 2, 1, 5, 0}, {1, 5, 3, 3, 1}, {0, 3, 0, 3, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(interval_intersection_p(c.l1, c.s1, c.l2, c.s2), c.expected)
        << c.l1 << "," << c.s1 << " / " << c.l2 << "," << c.s2;
}

TEST_F(PhraseGenerator, GenPhrasesPrintsTheStateTwiceAndThePhrasesWithReturns) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  gPhraseGeneratorOutput = out;
  EXPECT_EQ(GeneratePhrases(RefVar(Str("a b c d e"))), TRUEREF);
  gPhraseGeneratorOutput = nullptr;
  std::rewind(out);
  std::string printed;
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out))
    printed.push_back(static_cast<char>(c));
  std::fclose(out);
  EXPECT_EQ(printed.find('\n'), std::string::npos);
  EXPECT_EQ(printed.rfind("\r[1,5] : a b c d e = 4", 0), 0u);
  EXPECT_NE(printed.find("\r[3,3] : c d e = 1"), std::string::npos);
  EXPECT_NE(printed.find("\r[2,2] : b c = 3"), std::string::npos);
  EXPECT_NE(printed.find("\r[1,1] : a = 4"), std::string::npos);
  // Left after the fixed hit: the phrases of lengths 5 and 4, the first of length 3, a b, a and b.
  std::string tail = "\ra b c d e\ra b c d\rb c d e\ra b c\ra b\ra\rb\r";
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
  // An empty text and a single word print their state and answer TRUE.
  gPhraseGeneratorOutput = std::tmpfile();
  EXPECT_EQ(GeneratePhrases(RefVar(Str(""))), TRUEREF);
  EXPECT_EQ(GeneratePhrases(RefVar(Str("solo"))), TRUEREF);
  std::fclose(gPhraseGeneratorOutput);
  gPhraseGeneratorOutput = nullptr;
}

// The model: every candidate (L, s) in enumeration order, with its cell value; the enumeration takes
// the next candidate still at 4 after the last one returned, and a hit sets every overlapping
// candidate of the same or a shorter length to 3 and itself to 1.
struct SModelCell {
  long length;
  long start;
  int value;
};

TEST_F(PhraseGenerator, RandomRequestsAndHitsMatchABruteForceModel) {
  std::mt19937 random(176);
  for (int round = 0; round < 1500; ++round) {
    long n = std::uniform_int_distribution<long>(0, 20)(random);
    std::vector<std::string> words;
    for (long k = 0; k < n; ++k)
      words.push_back(std::string(1, static_cast<char>('a' + k % 26)) + std::to_string(k));
    std::string text;
    for (const std::string& w : words)
      text += w + " ";
    long m = std::min(n, 15L);
    std::vector<SModelCell> order;
    for (long length = m; length >= 1; --length)
      for (long start = 1; start <= m + 1 - length; ++start)
        order.push_back({length, start, 4});
    int hitPercent = std::uniform_int_distribution<int>(0, 60)(random);

    IPhraseGenerator(RefVar(Str(text.c_str())));
    size_t next = 0;
    while (true) {
      while (next < order.size() && order[next].value != 4)
        ++next;
      RefVar phrase(NextPhrase());
      if (next == order.size()) {
        ASSERT_EQ(phrase.Get(), NILREF) << "round " << round;
        break;
      }
      const SModelCell current = order[next];
      std::string expected;
      for (long k = current.start; k < current.start + current.length; ++k)
        expected += (k > current.start ? " " : "") + words[static_cast<size_t>(k - 1)];
      ASSERT_EQ(Text(phrase), expected) << "round " << round;
      ++next;
      if (std::uniform_int_distribution<int>(0, 99)(random) < hitPercent) {
        EXPECT_EQ(PhraseHitExt(), n);
        for (SModelCell& cell : order) {
          bool overlaps =
              cell.start < current.start + current.length && current.start < cell.start + cell.length;
          if (cell.length <= current.length && cell.value == 4 && overlaps) cell.value = 3;
        }
        for (SModelCell& cell : order)
          if (cell.length == current.length && cell.start == current.start) cell.value = 1;
      }
    }
    for (const SModelCell& cell : order)
      ASSERT_EQ(getPhraseElem(cell.length, cell.start), cell.value)
          << "round " << round << " cell " << cell.length << "," << cell.start;
    std::vector<std::string> unmatched;
    for (long s = 1; s <= n; ++s) {
      int value = 4;
      for (const SModelCell& cell : order)
        if (cell.length == 1 && cell.start == s) value = cell.value;
      if (s > 15 || (value != 1 && value != 3)) unmatched.push_back(words[static_cast<size_t>(s - 1)]);
    }
    ASSERT_EQ(Texts(UnmatchedWords()), unmatched) << "round " << round;
  }
}

}  // namespace PhraseGeneratorTest
