// Printed words through the engine end to end: words of held-out writers drawn letter by letter from
// the Hershey fonts are fed stroke by stroke as the framework feeds them; each word is reported once
// with its pen strokes and scores from 0 to 1000, and a line of words breaks between its words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyEngine.h"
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

// The strokes of a word written by the writer from the given x on the baseline y (pixels, 16.16
// points); x moves past the word.
std::vector<std::vector<FPoint>> DrawWord(const print_corpus::Font& font, const print_corpus::Writer& writer,
                                          const std::string& text, uint32_t seed, double* x, double y) {
  std::vector<std::vector<FPoint>> strokes;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned code = static_cast<unsigned char>(text[i]);
    const print_corpus::Sample s = print_corpus::DrawSample(print_corpus::CharacterGlyph(font, code), writer,
                                                            code, seed + static_cast<uint32_t>(i));
    const print_corpus::Point margins = print_corpus::CharacterMargins(font, code);
    const double advance = (margins.y - margins.x) * s.unit * writer.width;
    const double centre = (s.cell_left + s.cell_right) / 2.0 / 65536.0;
    const double dx = *x + advance / 2 - centre;
    const double dy = y - s.baseline;
    for (const auto& stroke : s.strokes) {
      std::vector<FPoint> points;
      for (size_t k = 0; k + 1 < stroke.size(); k += 2)
        points.push_back(FPoint{stroke[k] + static_cast<Fixed>(dx * 65536),
                                stroke[k + 1] + static_cast<Fixed>(dy * 65536)});
      strokes.push_back(points);
    }
    *x += advance;
  }
  return strokes;
}

void Classify(const std::vector<FPoint>& points) {
  auto* block = static_cast<FPoint*>(TesAllocate(static_cast<long>(points.size() * sizeof(FPoint))));
  std::memcpy(block, points.data(), points.size() * sizeof(FPoint));
  ASSERT_EQ(TessalyClassify(points.size(), block, 1, 2), 0);
}

// A free symbol dictionary: one list state that is its own child, whose symbols are the letters and
// digits, each of which may end a word. The block is a 4-byte length in host order, then the data.
std::vector<uint8_t> FreeSymbols() {
  const std::string symbols = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::vector<uint8_t> data = {0, 1, 0, 7, 1 | 4, 0, 2};
  data.insert(data.end(), symbols.begin(), symbols.end());
  data.push_back(0);
  uint8_t length[4];
  const auto size = static_cast<uint32_t>(data.size());
  std::memcpy(length, &size, sizeof(length));
  data.insert(data.begin(), length, length + 4);
  return data;
}
// The ROM's two symbol rows, which the free symbol slices read; no other row has data, so no word of
// a dictionary is read.
const uint8_t* SymbolRowsOnly(long id) {
  static const std::vector<uint8_t> block = FreeSymbols();
  return id == 119 || id == 128 ? block.data() : nullptr;
}

class PrintWordsRead : public testing::Test {
 protected:
  void SetUp() override {
    if (!print_corpus::ReadHersheyFont(std::string(VELTOR_HERSHEY_FONTS) + "/futural.jhf", &fFont))
      GTEST_SKIP() << "no hershey-fonts-data";
    ROMGrammar();
    gRead.clear();
    ASSERT_EQ(TessalyInitialize(72 * kOne, 72 * kOne, Record), 0);
    SetArea(0);
  }
  void TearDown() override { EXPECT_EQ(TessalySleep(), 0); }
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
  // Writes the words on one line with a word gap between them; the pen strokes of each word.
  std::vector<size_t> Write(const print_corpus::Writer& writer, const std::vector<std::string>& words,
                            double y) {
    std::vector<size_t> counts;
    double x = 20;
    for (const std::string& text : words) {
      auto strokes = DrawWord(fFont, writer, text, 7, &x, y);
      for (const auto& points : strokes)
        Classify(points);
      counts.push_back(strokes.size());
      x += 40;
    }
    return counts;
  }
  print_corpus::Font fFont;
};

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
    gTesROMDictionaryDataHook = SymbolRowsOnly;
    PrintWordsRead::SetUp();
  }
  void TearDown() override {
    PrintWordsRead::TearDown();
    gTesROMDictionaryDataHook = nullptr;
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
