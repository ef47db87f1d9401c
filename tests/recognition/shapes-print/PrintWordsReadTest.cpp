// Printed words through the engine end to end, over the build's ROM with its dictionary rows bound
// through the print recognizer's dictionary hooks: words of held-out writers of the corpus are written
// stroke by stroke as the framework hands them on; each word is reported once with its pen strokes and
// scores from 0 to 1000, a line of words breaks between its words, and the words of the benchmark's
// first writers are read above its floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "objects/ObjectFiles.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintLangNodes.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"
#include "tests/recognition/shapes-print/PrintROMWorld.h"
#include "tools/print/PrintWordReading.h"

namespace print_words_read_test {
namespace {

// The ROM's two free symbol rows alone: only the free symbol slices can be entered, so no word of a
// dictionary is read.
const uint8_t* SymbolRowsOnly(long id) {
  return id == 119 || id == 128 ? PrintROMDictionaryData(id) : nullptr;
}

// The engine over the build's ROM objects, reading in an area of the context grammar.
class PrintWordsRead : public print_rom_world::PrintROMTest {
 protected:
  void SetUp() override {
    const std::string fonts = VELTOR_HERSHEY_FONTS;
    if (!print_corpus::ReadHersheyFont(fonts + "/rowmans.jhf", &fRowmans) ||
        !print_corpus::ReadHersheyFont(fonts + "/scripts.jhf", &fScripts))
      GTEST_SKIP() << "no hershey-fonts-data";
    PrintROMTest::SetUp();
    if (fFont.glyphs.empty()) return;
    ASSERT_TRUE(print_corpus::StartReading(0));
  }
  void TearDown() override {
    if (!fFont.glyphs.empty()) print_corpus::StopReading();
    PrintROMTest::TearDown();
  }
  print_corpus::TextReading Read(const print_corpus::Writer& writer, const std::vector<std::string>& words) {
    return print_corpus::ReadText(fFont, writer, words, 7);
  }
  print_corpus::Font fRowmans;
  print_corpus::Font fScripts;
};

// The symbols a row's root state reads, with whether each may end a word and the state it leads to.
struct RowSymbols {
  std::string symbols;
  std::set<long> next;
  bool allEnd = true;
};
RowSymbols SymbolsOf(long row) {
  RowSymbols out;
  const auto dict = reinterpret_cast<uintptr_t>(PrintROMDictionaryData(row));
  const long n = LELangNodeNumOut(dict, kLangRootState);
  for (long i = 0; i < n; ++i) {
    out.symbols.push_back(static_cast<char>(LELangSymbol(dict, LELTranCache[i])));
    const long next = LELangNextState(dict, LELTranCache[i]);
    out.allEnd = out.allEnd && (next & kLangWordEnd) != 0;
    out.next.insert(next & ~kLangWordEnd);
  }
  return out;
}

TEST_F(PrintWordsRead, TheROMsSymbolRowsHoldTheCharactersTheirSlicesRead) {
  struct Case {
    long row;
    const char* name;
    std::string symbols;  // empty: every legal code of one half
    bool loops;
  };
  std::string low;
  std::string high;
  for (unsigned c = 1; c < 256; ++c)
    if (TesCharSetHas(&tesCharLegalUse, c)) (c < 0x80 ? low : high).push_back(static_cast<char>(c));
  const Case cases[] = {
      {119, "the first free symbol row: the printable ASCII codes", low, true},
      {128, "the second free symbol row: the other codes", high, true},
      {112, "end punctuation", ".,!?;:", false},
      {110, "closing quotes", "'\")]}\xC8", false},
      {117, "opening quotes", "'\"([{\xC7\xC0\xC1\xE3", false},
      {113, "the hyphen", "-", false},
      {108, "word-like strings start with a letter", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t length = 0;
    const uint8_t* data = GetROMDictionaryData(c.row, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(CheckDictionaryData(data, length));
    const RowSymbols got = SymbolsOf(c.row);
    EXPECT_EQ(got.symbols, c.symbols);
    EXPECT_TRUE(got.allEnd);
    // A free row reads a string of any length (its only state is its own child); a mark is read alone.
    EXPECT_EQ(got.next.count(0) == 0, c.loops);
  }
  // Together the free rows read every code the recognizer reads, each exactly once.
  EXPECT_EQ(low.size() + high.size(), 166u);
}

// The script digits draw each line twice, a second pen path alongside the first; the corpus's writers
// draw it once. Glyphs that never retrace keep every stroke that does not run on from the last.
TEST_F(PrintWordsRead, AGlyphsPenPathsThatRetraceItsEarlierOnesAreLeftOut) {
  const struct {
    const print_corpus::Font* font;
    char code;
    size_t strokes;
  } cases[] = {
      {&fScripts, '0', 1}, {&fScripts, '8', 2}, {&fScripts, '5', 3}, {&fScripts, '7', 3}, {&fScripts, 'p', 3},
      {&fFont, 'E', 4},    {&fFont, 'm', 3},    {&fFont, '4', 2},    {&fRowmans, 'W', 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(print_corpus::CharacterGlyph(*c.font, static_cast<unsigned char>(c.code)).size(), c.strokes)
        << c.code << " of " << (c.font == &fScripts ? "scripts" : "futural or rowmans");
}

// A glyph's pen path that starts where the last one ended goes on from it, as a writer draws it: the
// script m's humps, each drawn from the stem it returns up, are one stroke. Paths that start elsewhere
// (the cross of an x, the stem of a d, futural's humps from the middle of the m's stem) stay apart.
TEST_F(PrintWordsRead, APenPathThatStartsWhereTheLastEndedRunsOn) {
  const struct {
    const print_corpus::Font* font;
    char code;
    size_t strokes;
  } cases[] = {
      {&fScripts, 'm', 1}, {&fScripts, 'n', 1}, {&fScripts, 'h', 1}, {&fScripts, 'k', 1}, {&fScripts, 'v', 1},
      {&fScripts, 'u', 1}, {&fScripts, 'w', 2}, {&fScripts, 'x', 2}, {&fScripts, 'd', 2}, {&fFont, 'm', 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(print_corpus::CharacterGlyph(*c.font, static_cast<unsigned char>(c.code)).size(), c.strokes)
        << c.code << " of " << (c.font == &fScripts ? "scripts" : "futural");
}

// A writer changes the stroke order of at most one letter in ten.
TEST_F(PrintWordsRead, WritersSeldomChangeALettersStrokeOrder) {
  double most = 0;
  for (uint32_t seed : {1000u, 1100u, 1223u, 3000u, 9000u, 9101u, 9700u}) {
    const print_corpus::Writer writer = print_corpus::MakeWriter(seed);
    EXPECT_GE(writer.reorder, 0.0) << seed;
    EXPECT_LE(writer.reorder, 0.1) << seed;
    most = std::max(most, writer.reorder);
  }
  EXPECT_GT(most, 0.0);
}

TEST_F(PrintWordsRead, EachWordOfAHeldOutWriterIsReportedOnceWithItsPenStrokes) {
  const std::vector<std::string> texts = {"the", "word", "Tom", "2718", "apple"};
  for (uint32_t w = 0; w < 2; ++w) {
    const print_corpus::Writer writer = print_corpus::MakeWriter(9001 + w * 100);
    for (const std::string& text : texts) {
      const print_corpus::TextReading r = Read(writer, {text});
      ASSERT_EQ(r.reports.size(), 1u) << text;
      EXPECT_EQ(r.reports[0].strokes, r.strokes[0]) << text;
      ASSERT_FALSE(r.reports[0].choices.empty()) << text;
      for (unsigned short score : r.reports[0].scores)
        EXPECT_LE(score, 1000);
    }
  }
}

TEST_F(PrintWordsRead, ALineOfWordsBreaksBetweenTheWords) {
  const std::vector<std::string> line = {"the", "pen", "reads", "lines"};
  for (uint32_t w = 0; w < 2; ++w) {
    const print_corpus::TextReading r = Read(print_corpus::MakeWriter(9002 + w * 100), line);
    EXPECT_TRUE(print_corpus::BrokenAsWritten(r)) << "writer " << w;
  }
}

// A writer who joins small letters runs the pen on from one letter into the next: the same words take
// fewer strokes than the same writer lifting the pen, every point keeps the letter it was drawn for (in
// writing order along a stroke), and the word end cuts the joined strokes into fragments whose segments
// carry the cut flags that the cut factors are fitted on.
TEST_F(PrintWordsRead, AWriterWhoJoinsLettersRunsThePenOnAndTheWordEndCutsTheJoins) {
  const std::vector<std::string> words = {"minimum", "tune", "human", "cannon"};
  long lifted = 0;
  long joined = 0;
  for (uint32_t w = 0; w < 3; ++w) {
    const print_corpus::Writer plain = print_corpus::MakeWriter(9700 + w);
    const print_corpus::Writer joining = print_corpus::MakeLigatureWriter(9700 + w);
    EXPECT_EQ(plain.ligature, 0.0);
    EXPECT_GE(joining.ligature, 0.5);
    for (size_t i = 0; i < words.size(); ++i) {
      const print_corpus::Written a = print_corpus::DrawText(fFont, plain, words[i], 5 + i, 20, 100);
      const print_corpus::Written b = print_corpus::DrawText(fFont, joining, words[i], 5 + i, 20, 100);
      lifted += static_cast<long>(a.strokes.size());
      joined += static_cast<long>(b.strokes.size());
      for (const print_corpus::Written* written : {&a, &b}) {
        ASSERT_EQ(written->point_owner.size(), written->strokes.size());
        for (size_t k = 0; k < written->strokes.size(); ++k) {
          const std::vector<size_t>& owners = written->point_owner[k];
          ASSERT_EQ(owners.size() * 2, written->strokes[k].size());
          EXPECT_EQ(owners.front(), written->owner[k]);
          EXPECT_TRUE(std::is_sorted(owners.begin(), owners.end()));
          if (written == &a) {
            EXPECT_EQ(owners.back(), written->owner[k]);
          }
        }
      }
    }
  }
  EXPECT_LT(joined, lifted);
  print_corpus::StopReading();
  ASSERT_TRUE(print_corpus::StartReading(kTesAreaWords | kTesAreaNoWordBreaks));
  long cut = 0;
  long segments = 0;
  for (size_t i = 0; i < words.size(); ++i)
    for (const print_corpus::SegmentSample& sample : print_corpus::WordSegmentSamples(
             fFont, print_corpus::MakeLigatureWriter(9700), words[i], static_cast<uint32_t>(i), true)) {
      if (sample.code == 0) continue;
      ++segments;
      cut += sample.cutStart != 0 || sample.cutEnd != 0 ? 1 : 0;
    }
  EXPECT_GT(segments, 0);
  EXPECT_GT(cut, 0);
}

// The script f is the only one written in one pen stroke, and a larger letter than the other fonts'
// f. Its stroke's extent is expected at the f's mean size, the size the geometric context brings a pair
// of neighbours to, so an f inside a word costs no more than a word break beside it: the words are
// read whole, one report each.
TEST_F(PrintWordsRead, AScriptFInsideAWordDoesNotBreakTheWord) {
  const struct {
    const char* word;
    uint32_t writer;
  } cases[] = {
      {"Scaffolds", 9200}, {"Sniffling", 9200}, {"Offed", 9200},   {"Befalling", 9200},
      {"Proffered", 9200}, {"ruffling", 9200},  {"Leaflet", 9200}, {"waffling", 9200},
      {"Scaffolds", 9201}, {"Sniffling", 9201}, {"Offed", 9201},   {"Befalling", 9201},
      {"Proffered", 9201}, {"ruffling", 9201},  {"Leaflet", 9201}, {"waffling", 9201},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " by writer " + std::to_string(c.writer));
    print_corpus::StopReading();
    ASSERT_TRUE(print_corpus::StartReading(kTesAreaWords));
    const print_corpus::TextReading r =
        print_corpus::ReadText(fScripts, print_corpus::MakeWriter(c.writer), {c.word}, 11);
    EXPECT_TRUE(print_corpus::BrokenAsWritten(r));
    EXPECT_TRUE(print_corpus::ReadAs(r, c.word, 1));
  }
}

// The benchmark's first dictionary words, numbers and words of writers joining letters, by the same
// held-out writers in the same turns, are read at least as well as the benchmark reads its thousand
// words, two hundred numbers and three hundred joined words, less five points (bench/PrintWordsBench.cpp:
// 96.4 % of the words in a text area, 98.5 % of the numbers in an area of numbers, 72.7 % of the joined
// words).
TEST_F(PrintWordsRead, HeldOutWritersWordsAreReadAboveTheBenchmarksFloor) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    uint32_t area;
    uint32_t seed;
    double floor;
    bool joining;
  };
  const std::vector<std::string> words = print_corpus::DictionaryWords(120, 145);
  if (words.empty()) GTEST_SKIP() << "no wamerican-small";
  const Case cases[] = {{"dictionary words", words, kTesAreaWords, 1, 91.4, false},
                        {"numbers", print_corpus::NumberWords(30, 147), kTesAreaNumbers, 3, 93.5, false},
                        {"words of writers joining letters", print_corpus::DictionaryWords(60, 149),
                         kTesAreaWords, 4, 67.7, true}};
  for (const Case& c : cases) {
    const std::vector<print_corpus::TextReading> readings = print_corpus::ReadWordsByWriter(
        {&fFont, &fRowmans, &fScripts}, c.joining ? 9700 : 9000, c.words, c.seed, c.area, c.joining);
    long right = 0;
    for (size_t i = 0; i < c.words.size(); ++i)
      right += print_corpus::ReadAs(readings[i], c.words[i], 1) ? 1 : 0;
    EXPECT_GE(100.0 * static_cast<double>(right) / static_cast<double>(c.words.size()), c.floor) << c.what;
  }
}

// The engine bound to the ROM's symbol rows alone: only the free symbol slices can be entered.
class PrintWordsReadInFreeSymbols : public PrintWordsRead {
 protected:
  void SetUp() override {
    PrintWordsRead::SetUp();
    gTesROMDictionaryDataHook = SymbolRowsOnly;
    print_corpus::SetReadingArea(0);
  }
};

TEST_F(PrintWordsReadInFreeSymbols, AWordIsReadLetterByLetterWithTheAreasGrammar) {
  struct Case {
    const char* grammar;
    uint32_t flags;
  };
  const Case cases[] = {{"the area's context grammar", 0}, {"the Numbers grammar", kTesAreaNumbers}};
  for (const Case& c : cases) {
    print_corpus::SetReadingArea(c.flags);
    const print_corpus::TextReading r = Read(print_corpus::MakeWriter(9001), {"the"});
    ASSERT_EQ(r.reports.size(), 1u) << c.grammar;
    ASSERT_FALSE(r.reports[0].choices.empty()) << c.grammar;
    EXPECT_EQ(r.reports[0].choices[0], "the") << c.grammar;
  }
}

}  // namespace
}  // namespace print_words_read_test
