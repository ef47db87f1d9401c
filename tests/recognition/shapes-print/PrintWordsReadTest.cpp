// Printed words through the engine end to end: words of held-out writers drawn letter by letter from
// the Hershey fonts are fed stroke by stroke as the framework feeds them; each word is reported once
// with its pen strokes and scores from 0 to 1000, and a line of words breaks between its words.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "objects/ObjectFiles.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintLangNodes.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tools/print/PrintCorpus.h"

namespace print_words_read_test {
namespace {

constexpr Fixed kOne = kFixedOne;

struct Read {
  std::vector<std::string> words;
  std::vector<unsigned short> scores;
  unsigned long strokes = 0;
};
std::vector<Read> gRead;

long Record(char** words, unsigned short* scores, unsigned long strokes, unsigned long count) {
  Read r;
  for (unsigned long i = 0; i < count; ++i) {
    r.words.emplace_back(words[i]);
    r.scores.push_back(scores[i]);
  }
  r.strokes = strokes;
  gRead.push_back(r);
  return 0;
}

void Classify(const std::vector<FPoint>& points) {
  auto* block = static_cast<FPoint*>(TesAllocate(static_cast<long>(points.size() * sizeof(FPoint))));
  std::memcpy(block, points.data(), points.size() * sizeof(FPoint));
  ASSERT_EQ(TessalyClassify(points.size(), block, 1, 2), 0);
}

// The ROM's two free symbol rows alone: only the free symbol slices can be entered, so no word of a
// dictionary is read.
const uint8_t* SymbolRowsOnly(long id) {
  return id == 119 || id == 128 ? PrintROMDictionaryData(id) : nullptr;
}

// The engine over the build's ROM objects, with the dictionary rows bound through the print
// recognizer's dictionary hooks.
class PrintWordsRead : public ObjectSystemTest {
 protected:
  void SetUp() override {
    if (!print_corpus::ReadHersheyFont(std::string(VELTOR_HERSHEY_FONTS) + "/futural.jhf", &fFont))
      GTEST_SKIP() << "no hershey-fonts-data";
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    InitROMDictionaryData();
    InstallPrintDictionaryHooks();
    ROMGrammar();
    gRead.clear();
    ASSERT_EQ(TessalyInitialize(72 * kOne, 72 * kOne, Record), 0);
    SetArea(0);
  }
  void TearDown() override {
    if (fFont.glyphs.empty()) return;
    EXPECT_EQ(TessalySleep(), 0);
    RemovePrintDictionaryHooks();
    for (const uint8_t*& row : gROMDictionaryData)
      row = nullptr;
    ObjectSystemTest::TearDown();
  }
  static void SetArea(uint32_t flags) {
    TessalyAreaInfo info{};
    for (uint32_t& bits : info.symbol_set)
      bits = 0xFFFFFFFF;
    for (auto& pair : info.dict_map)
      pair[0] = -1;
    info.flags = flags;
    info.letter_spacing = 5;
    TessalySetArea(&info);
  }
  // Writes the words on one line with the writer's word gap between them, stroke by stroke; the pen
  // strokes of each word.
  std::vector<size_t> Write(const print_corpus::Writer& writer, const std::vector<std::string>& words,
                            double y) {
    std::string line;
    std::vector<size_t> wordOf;
    for (size_t w = 0; w < words.size(); ++w) {
      if (w > 0) {
        line += ' ';
        wordOf.push_back(w);
      }
      line += words[w];
      wordOf.insert(wordOf.end(), words[w].size(), w);
    }
    const print_corpus::Written written = print_corpus::DrawText(fFont, writer, line, 7, 20, y);
    std::vector<size_t> counts(words.size(), 0);
    for (size_t k = 0; k < written.strokes.size(); ++k) {
      const auto& stroke = written.strokes[k];
      std::vector<FPoint> points;
      for (size_t i = 0; i + 1 < stroke.size(); i += 2)
        points.push_back(FPoint{stroke[i], stroke[i + 1]});
      Classify(points);
      ++counts[wordOf[written.owner[k]]];
    }
    return counts;
  }
  print_corpus::Font fFont;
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
      {108, "word-like strings start with a small letter", "abcdefghijklmnopqrstuvwxyz", true},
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

TEST_F(PrintWordsRead, EachWordOfAHeldOutWriterIsReportedOnceWithItsPenStrokes) {
  const std::vector<std::string> texts = {"the", "word", "Tom", "2718", "apple"};
  for (uint32_t w = 0; w < 2; ++w) {
    const print_corpus::Writer writer = print_corpus::MakeWriter(9001 + w * 100);
    for (const std::string& text : texts) {
      gRead.clear();
      const std::vector<size_t> counts = Write(writer, {text}, 100);
      ASSERT_EQ(TessalyClassify(0, nullptr, 0, 0), 0);
      ASSERT_EQ(gRead.size(), 1u) << text;
      EXPECT_EQ(gRead[0].strokes, counts[0]) << text;
      ASSERT_FALSE(gRead[0].words.empty()) << text;
      for (unsigned short score : gRead[0].scores)
        EXPECT_LE(score, 1000);
    }
  }
}

TEST_F(PrintWordsRead, ALineOfWordsBreaksBetweenTheWords) {
  const std::vector<std::string> line = {"the", "pen", "reads", "lines"};
  for (uint32_t w = 0; w < 2; ++w) {
    gRead.clear();
    const std::vector<size_t> counts = Write(print_corpus::MakeWriter(9002 + w * 100), line, 100);
    ASSERT_EQ(TessalyClassify(0, nullptr, 0, 0), 0);
    ASSERT_EQ(gRead.size(), line.size()) << "writer " << w;
    for (size_t i = 0; i < line.size(); ++i)
      EXPECT_EQ(gRead[i].strokes, counts[i]) << line[i];
  }
}

// The engine bound to the ROM's symbol rows alone: only the free symbol slices can be entered.
class PrintWordsReadInFreeSymbols : public PrintWordsRead {
 protected:
  void SetUp() override {
    PrintWordsRead::SetUp();
    gTesROMDictionaryDataHook = SymbolRowsOnly;
    SetArea(0);
  }
};

TEST_F(PrintWordsReadInFreeSymbols, AWordIsReadLetterByLetterWithTheAreasGrammar) {
  struct Case {
    const char* grammar;
    uint32_t flags;
  };
  const Case cases[] = {{"the area's context grammar", 0}, {"the Numbers grammar", kTesAreaNumbers}};
  for (const Case& c : cases) {
    SetArea(c.flags);
    gRead.clear();
    Write(print_corpus::MakeWriter(9001), {"the"}, 100);
    ASSERT_EQ(TessalyClassify(0, nullptr, 0, 0), 0);
    ASSERT_EQ(gRead.size(), 1u) << c.grammar;
    ASSERT_FALSE(gRead[0].words.empty()) << c.grammar;
    EXPECT_EQ(gRead[0].words[0], "the") << c.grammar;
  }
}

}  // namespace
}  // namespace print_words_read_test
