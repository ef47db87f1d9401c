// A slice of the word benchmark's held-out corpus (bench/CursiveWordsBench.cpp): words of the word
// lists in the script and cursive glyphs and numbers, written at run time with seeds the prototypes
// never saw, read in the benchmark's three ways. The figures are printed; the floors lie a little below
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "tests/recognition/cursive-words/HeldOutWords.h"

namespace held_out_words_test {
namespace {

using namespace held_out_words;

TEST(HeldOutWords, TheDrawnWordsAreDifferentTieredAndNoneOfTheTestsWords) {
  STieredWords lists = ReadTieredWords(3);
  if (lists.tiers[0].empty()) GTEST_SKIP() << "no wamerican-small";
  std::vector<std::string> words = DrawWords(lists, 200, kScriptsSeed);
  ASSERT_EQ(words.size(), 200u);
  std::set<std::string> seen(words.begin(), words.end());
  EXPECT_EQ(seen.size(), words.size());
  for (const std::string& w : words)
    EXPECT_EQ(kTestWords.count(w), 0u) << w;
  // The commonest tier is drawn most.
  std::set<std::string> small(lists.tiers[0].begin(), lists.tiers[0].end());
  long common = 0;
  for (const std::string& w : words)
    common += small.count(w) != 0 ? 1 : 0;
  EXPECT_GT(common, 60);
  // The same seed draws the same words; another seed others.
  EXPECT_EQ(DrawWords(lists, 200, kScriptsSeed), words);
  EXPECT_NE(DrawWords(lists, 200, kCursiveSeed), words);
}

TEST(HeldOutWords, ASliceOfTheCorpusIsReadInTheBenchmarksThreeWays) {
  STieredWords lists = ReadTieredWords(3);
  if (lists.tiers[0].empty()) GTEST_SKIP() << "no word lists";
  const std::vector<std::string> scripts = DrawWords(lists, 16, kScriptsSeed);
  const std::vector<std::string> cursive = DrawWords(lists, 8, kCursiveSeed);
  // The vocabulary of the slice: its words among every twentieth word of the commonest tier, a small
  // trie that builds quickly under the sanitizers.
  std::vector<std::string> vocabulary = scripts;
  vocabulary.insert(vocabulary.end(), cursive.begin(), cursive.end());
  for (size_t k = 0; k < lists.tiers[0].size(); k += 20)
    vocabulary.push_back(lists.tiers[0][k]);
  long blocks = HWRMemoryBlocksInUse();
  {
    TReader reader(vocabulary);
    if (!reader.Ready()) GTEST_SKIP() << "no letter prototypes";
    struct SSet {
      const char* name;
      std::vector<WordTraces::Word> words;
      bool numbers;
    };
    const SSet sets[] = {{"words, scripts.jhf", Write("scripts.jhf", scripts, kScriptsSeed), false},
                         {"words, cursive.jhf", Write("cursive.jhf", cursive, kCursiveSeed), false},
                         {"numbers", Write(kNumberGlyphs, DrawNumbers(8, kNumbersSeed), kNumbersSeed), true}};
    if (sets[0].words.empty()) GTEST_SKIP() << "no prototype tool or glyphs";
    for (const SSet& set : sets)
      for (EMode mode : {EMode::kDictionaries, EMode::kFreeSymbols, EMode::kNoRules}) {
        SFigures f = reader.Read(set.words, mode, set.numbers);
        std::printf("%s, %s: %ld words, top-1 %.1f %%, top-5 %.1f %%\n", set.name, ModeName(mode), f.words,
                    f.Percent(f.top1), f.Percent(f.top5));
        for (const SMiss& m : f.misses)
          std::printf("  missed %s: %s\n", m.text.c_str(), m.answers.c_str());
        EXPECT_EQ(f.words, static_cast<long>(set.words.size())) << set.name;
        EXPECT_LE(f.top1, f.top5);
        // Floors a little below the slice's figures: every word but one, with the dictionaries and with
        // free symbols and triads (whose letters the post-processing rules put right).
        if (!set.numbers) {
          EXPECT_GE(f.Percent(f.top1), 85.0) << set.name << ", " << ModeName(mode);
        }
        // The digits and signs have prototypes of their own hand: six of the eight numbers are read.
        if (set.numbers) {
          EXPECT_GE(f.Percent(f.top1), 60.0) << set.name << ", " << ModeName(mode);
        }
      }
  }
  // The reader gives back every block it and the words' readings took.
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
}

// Numbers as a hand writes them (the corpus's number glyphs) come through the word driver as their
// written text: the number recognizer reads each and its answer is the driver's first. The script glyphs'
// shaded figures, drawn with the thick parts retraced, are taken by the number recognizer not once.
TEST(HeldOutWords, NumbersInTheNumberGlyphsAreReadThroughTheDriverAsWritten) {
  const std::vector<std::string> texts = {"5228", "98", "28", "629", "$26"};
  long blocks = HWRMemoryBlocksInUse();
  {
    TReader reader({"the", "and"});
    if (!reader.Ready()) GTEST_SKIP() << "no letter prototypes";
    std::vector<WordTraces::Word> hand = Write(kNumberGlyphs, texts, kNumbersSeed);
    if (hand.empty()) GTEST_SKIP() << "no prototype tool or glyphs";
    ASSERT_EQ(hand.size(), texts.size());
    for (EMode mode : {EMode::kDictionaries, EMode::kFreeSymbols}) {
      SFigures f = reader.Read(hand, mode, true);
      EXPECT_EQ(f.top1, static_cast<long>(texts.size())) << ModeName(mode);
    }
    std::vector<WordTraces::Word> shaded = Write("scripts.jhf", texts, kNumbersSeed);
    ASSERT_EQ(shaded.size(), texts.size());
    for (WordTraces::Word& w : shaded) {
      rc_type rc{};
      *RCByte(&rc, kRCNumbersOn) = 1;
      void* context = nullptr;
      ChunkAllocCtx(&context, &rc);
      ChunkProcessor(context, w.trace.data(), static_cast<long>(w.trace.size()));
      EXPECT_EQ(IsChunkNumbers(context), 0) << w.text;
      ChunkCleanUp(&context);
    }
  }
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
}

// The signs of times, dates and percents have prototypes drawn beside the digits of the same hand, so
// that the search reads the times the number recognizer leaves to it and the signs beside its digits.
TEST(HeldOutWords, TimesDatesAndPercentsWrittenByHandAreReadWithTheirSigns) {
  const std::vector<std::string> texts = {"3:45", "8:20", "9/3/68", "6/25/40", "25%", "40%", "$35", "$260"};
  long blocks = HWRMemoryBlocksInUse();
  {
    TReader reader({"the", "and"});
    if (!reader.Ready()) GTEST_SKIP() << "no letter prototypes";
    std::vector<WordTraces::Word> hand = Write(kNumberGlyphs, texts, kNumbersSeed);
    if (hand.empty()) GTEST_SKIP() << "no prototype tool or glyphs";
    ASSERT_EQ(hand.size(), texts.size());
    SFigures f = reader.Read(hand, EMode::kDictionaries, true);
    for (const SMiss& m : f.misses)
      std::printf("  missed %s: %s\n", m.text.c_str(), m.answers.c_str());
    std::printf("times, dates, percents and amounts: %ld of %ld read first\n", f.top1, f.words);
    EXPECT_GE(f.top1, 6);
  }
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
}

bool SameTrace(const std::vector<PS_point_type>& a, const std::vector<PS_point_type>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const PS_point_type& p, const PS_point_type& q) { return p.x == q.x && p.y == q.y; });
}

// The corpus's writers write a "1" as a hand does, a down stroke that some begin with a short lead-in,
// and the number recognizer reads it as a 1 (the glyphs' own serif, a lead-in 51 degrees from the stem,
// made nearly every 1 of the corpus a 7). Nothing else they write changes with it: texts without a 1
// are written point for point as with the glyphs' own 1.
TEST(HeldOutWords, OnesWrittenAsAHandWritesThemAreReadAsOnes) {
  const std::vector<std::string> texts = {"1",   "11",  "10",  "17",   "41", "1/12/19",
                                          "$14", "31%", "101", "1961", "$1", "7/1/51"};
  const std::vector<std::string> others = {"25", "3:45", "$260", "9/3/68", "40%"};
  long blocks = HWRMemoryBlocksInUse();
  {
    TReader reader({"the", "and"});
    if (!reader.Ready()) GTEST_SKIP() << "no letter prototypes";
    std::vector<WordTraces::Word> hand = Write(kNumberGlyphs, texts, kNumbersSeed);
    if (hand.empty()) GTEST_SKIP() << "no prototype tool or glyphs";
    ASSERT_EQ(hand.size(), texts.size());
    std::vector<WordTraces::Word> serifs = Write(kNumberGlyphs, texts, kNumbersSeed, false);
    ASSERT_EQ(serifs.size(), texts.size());
    long differ = 0;
    for (size_t k = 0; k < texts.size(); ++k)
      if (!SameTrace(hand[k].trace, serifs[k].trace)) ++differ;
    EXPECT_EQ(differ, static_cast<long>(texts.size()));
    SFigures f = reader.Read(hand, EMode::kDictionaries, true);
    for (const SMiss& m : f.misses)
      std::printf("  missed %s: %s\n", m.text.c_str(), m.answers.c_str());
    EXPECT_GE(f.top1, static_cast<long>(texts.size()) - 1);
    SFigures typeface = reader.Read(serifs, EMode::kDictionaries, true);
    std::printf("texts with a 1: %ld of %ld read first, %ld with the glyphs' own 1\n", f.top1, f.words,
                typeface.top1);
    EXPECT_LT(typeface.top1, f.top1);
    std::vector<WordTraces::Word> plain = Write(kNumberGlyphs, others, kNumbersSeed);
    std::vector<WordTraces::Word> asBefore = Write(kNumberGlyphs, others, kNumbersSeed, false);
    ASSERT_EQ(plain.size(), others.size());
    ASSERT_EQ(asBefore.size(), others.size());
    for (size_t k = 0; k < others.size(); ++k)
      EXPECT_TRUE(SameTrace(plain[k].trace, asBefore[k].trace)) << others[k];
  }
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
}

// Whether `answer` is `text` with any of its m (none or more) read as nn.
bool MsReadAsNs(const std::string& text, const std::string& answer) {
  if (text.empty()) return answer.empty();
  if (text[0] == 'm' && answer.compare(0, 2, "nn") == 0 && MsReadAsNs(text.substr(1), answer.substr(2)))
    return true;
  return !answer.empty() && text[0] == answer[0] && MsReadAsNs(text.substr(1), answer.substr(1));
}

// With free letters and triads a long letter is read as itself, not as two short letters covering the
// same elements: an m is seldom read as nn (it was in one word of seven of the benchmark's before the
// prototypes' feature scores were lowered).
TEST(HeldOutWords, AnMIsSeldomReadAsTwoNsWithFreeLetters) {
  const std::vector<std::string> texts = {"mom",  "summer", "image", "number", "common", "name",
                                          "time", "ham",    "money", "moment", "small",  "family"};
  TReader reader({"the", "and"});
  if (!reader.Ready()) GTEST_SKIP() << "no letter prototypes";
  std::vector<WordTraces::Word> words = Write("scripts.jhf", texts, kScriptsSeed);
  if (words.empty()) GTEST_SKIP() << "no prototype tool or glyphs";
  ASSERT_EQ(words.size(), texts.size());
  SFigures f = reader.Read(words, EMode::kFreeSymbols, false);
  long doubled = 0;
  for (const SMiss& m : f.misses) {
    std::printf("  missed %s: %s\n", m.text.c_str(), m.answers.c_str());
    if (MsReadAsNs(m.text, m.answer)) ++doubled;  // a miss is never the text itself
  }
  std::printf("m words with free letters: %ld of %ld read first, %ld with an m read as nn\n", f.top1, f.words,
              doubled);
  EXPECT_LE(doubled, 2);
  EXPECT_GE(f.top1, 8);
}

}  // namespace
}  // namespace held_out_words_test
