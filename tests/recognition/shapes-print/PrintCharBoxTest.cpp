// Boxed character classification: an empty cell, held-out letters read in their cells, fewer
// possible characters than choices asked for, the seventh stroke, a centroid on the cell's border,
// characters outside the legal set; then letters written into successive cells of a grid area and
// reported one by one through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "recognition/shapes-print/PrintCharBox.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "tools/print/PrintCorpus.h"
#include "tools/print/PrintWordReading.h"

namespace print_char_box_test {
namespace {

constexpr Fixed kOne = kFixedOne;

// The strokes of a sample moved and scaled from its own cell into the given one.
std::vector<std::vector<FPoint>> Place(const print_corpus::Sample& s, const FRect& cell) {
  // The ratio also converts units: the target cell is in 16.16, so multiplying an offset in sample
  // units by it gives a Fixed directly. With a sample cell 80 units wide and a target 40.0 wide,
  // sx is 32768, and an offset of 10 units lands 5.0 from the left edge. The two axes scale
  // independently, so the letter keeps its relative place in the cell even if the proportions
  // differ.
  const double sx = static_cast<double>(cell.right - cell.left) / (s.cell_right - s.cell_left);
  const double sy = static_cast<double>(cell.bottom - cell.top) / (s.cell_bottom - s.cell_top);
  std::vector<std::vector<FPoint>> out;
  for (const auto& stroke : s.strokes) {
    // A stroke is a flat list of x, y pairs; the loop bound ignores a trailing value without a
    // partner.
    std::vector<FPoint> points;
    for (size_t i = 0; i + 1 < stroke.size(); i += 2)
      points.push_back(FPoint{cell.left + static_cast<Fixed>((stroke[i] - s.cell_left) * sx),
                              cell.top + static_cast<Fixed>((stroke[i + 1] - s.cell_top) * sy)});
    out.push_back(points);
  }
  return out;
}

// Gives each test fresh character information and a net, but no box: a test calls Make, directly
// or through ReadInCell, before it adds strokes.
class PrintCharBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CharInitialize(0);
    fNet = BPNetCreateNumOut(kTesNetOutputs);
    BPNetLoad(fNet, nullptr);
    // Saved because the seventh-stroke test changes this global; TearDown puts it back even when
    // an assertion ends the test early.
    fRomBugs = RomBugFixedState();
  }
  void TearDown() override {
    // The box goes before the net it was created with. fBox is still null here if a test was
    // skipped before calling Make.
    CharBoxDestroy(fBox);
    BPNetDestroy(fNet);
    // Releases the character information together with any legal set a test installed, so such
    // tests need no cleanup of their own.
    RSfRcl();
    RomBugFixedState() = fRomBugs;
  }
  void Make(const FRect& cell) {
    CharBoxDestroy(fBox);
    // Cleared so that TearDown cannot destroy the old box a second time if no new one is stored.
    fBox = nullptr;
    CharBoxIntialize(&fBox, 30 * kOne, &cell, cell.bottom, fNet);
  }
  // Returns the box's own answer, 0 for a stroke taken. The stroke lives only for this call, so
  // the box must not rely on the pointer afterwards.
  long Add(const std::vector<FPoint>& points) {
    TesStroke* s = StrokeCreate(static_cast<int16_t>(points.size()), points.data());
    long r = CharBoxAddStroke(fBox, s);
    StrokeDestroy(s);
    return r;
  }
  // Writes the letter by the writer into the test's cell and asks for five choices: their count.
  short ReadInCell(const print_corpus::Font& font, const print_corpus::Writer& writer, unsigned code,
                   CharBoxChoice* choices) {
    const print_corpus::Sample sample =
        print_corpus::DrawSample(print_corpus::CharacterGlyph(font, code), writer, code, 1);
    // A new box for each letter, otherwise the strokes of successive letters would pile up in one
    // cell.
    Make(fCell);
    for (const auto& points : Place(sample, fCell))
      EXPECT_EQ(Add(points), 0);
    // The count goes in as the room in choices and comes back as the number of entries found.
    short count = 5;
    CharBoxGetChars(fBox, choices, &count);
    return count;
  }
  // False means the font data could not be read; the tests then skip instead of failing.
  bool Font(const char* name, print_corpus::Font* font) {
    return print_corpus::ReadHersheyFont(std::string(VELTOR_HERSHEY_FONTS) + "/" + name + ".jhf", font);
  }
  BPNet* fNet = nullptr;
  CharBox* fBox = nullptr;
  int32_t fRomBugs = -1;
  const FRect fCell{0, 0, 40 * kOne, 50 * kOne};
};

TEST_F(PrintCharBoxTest, EmptyCellGivesNoChoicesWithoutEvaluating) {
  Make(fCell);
  CharBoxChoice choices[5];
  short count = 5;
  CharBoxGetChars(fBox, choices, &count);
  EXPECT_EQ(count, 0);
  for (uint16_t cost : fBox->costs)
    EXPECT_EQ(cost, kTesImpossibleCost);
}

TEST_F(PrintCharBoxTest, HeldOutLettersAreReadInTheirCellsCheapestFirst) {
  print_corpus::Font font;
  if (!Font("futural", &font)) GTEST_SKIP() << "no hershey-fonts-data";
  const print_corpus::Writer writer = print_corpus::MakeWriter(9001);
  const std::string letters = "abdekmrstwxyzABEGKMR2479";
  long first = 0;
  long five = 0;
  for (char letter : letters) {
    const unsigned code = static_cast<unsigned char>(letter);
    CharBoxChoice choices[5];
    const short count = ReadInCell(font, writer, code, choices);
    // Has to be an ASSERT: with a count of 0 the later look at choices[0] would judge an entry
    // that holds no reading.
    ASSERT_GE(count, 1) << letter;
    for (short i = 1; i < count; ++i)
      EXPECT_LE(choices[i - 1].cost, choices[i].cost);
    for (short i = 0; i < count; ++i)
      five += choices[i].ch == code ? 1 : 0;
    first += choices[0].ch == code ? 1 : 0;
  }
  // With 24 letters this asks for at least 20 right first choices (200 >= 192), and the next line
  // for at least 22 letters among the five (220 >= 216).
  EXPECT_GE(first * 10, static_cast<long>(letters.size()) * 8);
  EXPECT_GE(five * 10, static_cast<long>(letters.size()) * 9);
}

TEST_F(PrintCharBoxTest, CapitalsAndSmallLettersOfOneShapeAreToldApartByTheirSizeInTheCell) {
  // Letters whose capital is their small letter written larger: only their size and place in the
  // cell tell them apart.
  const std::string letters = "cCoOsSuUvVwWxXzZ";
  long right = 0;
  long total = 0;
  for (const char* name : {"futural", "rowmans"}) {
    print_corpus::Font font;
    if (!Font(name, &font)) GTEST_SKIP() << "no hershey-fonts-data";
    for (uint32_t seed : {9001u, 9101u}) {
      const print_corpus::Writer writer = print_corpus::MakeWriter(seed);
      for (char letter : letters) {
        const unsigned code = static_cast<unsigned char>(letter);
        CharBoxChoice choices[5];
        ASSERT_GE(ReadInCell(font, writer, code, choices), 1) << letter;
        right += choices[0].ch == code ? 1 : 0;
        ++total;
      }
    }
  }
  // 16 letters, two fonts and two writers make 64 readings, of which at least 58 must be right
  // (580 >= 576).
  EXPECT_GE(right * 10, total * 9) << right << " of " << total;
}

TEST_F(PrintCharBoxTest, FewerPossibleCharactersThanAskedEndTheListAndZeroTheRest) {
  // Allocated with TesAllocate because TesCISetLegalUse takes the set over: it is freed with the
  // character information in TearDown, also when the test skips below.
  auto* legal = static_cast<TesCharSet*>(TesAllocate(sizeof(TesCharSet)));
  *legal = TesCharSet{};
  // One bit per code in 32-bit words: 'o' is 111, so word 3, bit 15.
  for (unsigned c : {'o', 'a', 'e'})
    legal->words[c >> 5] |= 1u << (c & 31);
  TesCISetLegalUse(legal);
  print_corpus::Font font;
  if (!Font("futural", &font)) GTEST_SKIP() << "no hershey-fonts-data";
  print_corpus::Sample sample = print_corpus::DrawSample(print_corpus::CharacterGlyph(font, 'o'),
                                                         print_corpus::MakeWriter(9003), 'o', 1);
  Make(fCell);
  for (const auto& points : Place(sample, fCell))
    Add(points);
  CharBoxChoice choices[5];
  // Filled with recognizable values, so that zeros after the call prove the entries were cleared
  // and a 7 proves the fourth byte was not written.
  for (CharBoxChoice& c : choices)
    c = CharBoxChoice{999, 'q', 7};
  short count = 5;
  CharBoxGetChars(fBox, choices, &count);
  EXPECT_GE(count, 1);
  EXPECT_LE(count, 3);
  for (short i = 0; i < count; ++i)
    EXPECT_TRUE(choices[i].ch == 'o' || choices[i].ch == 'a' || choices[i].ch == 'e');
  for (short i = count; i < 5; ++i) {
    EXPECT_EQ(choices[i].cost, 0);
    EXPECT_EQ(choices[i].ch, 0);
    EXPECT_EQ(choices[i].unused, 7);  // the fourth byte of cleared entries is left alone
  }
}

TEST_F(PrintCharBoxTest, SeventhStrokeIsRefusedAndTheFirstSixStillRead) {
  // Both settings keep six strokes and the same reading; only the answer to the seventh differs, 1
  // with the state at 1 and 0 with the state at 0.
  for (int rom = 0; rom < 2; ++rom) {
    RomBugFixedState() = rom == 0 ? 1 : 0;
    Make(fCell);
    // Six upright lines at x = 5, 10, ... 30.
    for (int k = 0; k < 6; ++k)
      ASSERT_EQ(Add({{(5 + 5 * k) * kOne, 10 * kOne}, {(5 + 5 * k) * kOne, 40 * kOne}}), 0);
    CharBoxChoice before[5];
    short n1 = 5;
    CharBoxGetChars(fBox, before, &n1);
    // A horizontal line across all six, which would change the shape noticeably if it were taken
    // into the reading.
    EXPECT_EQ(Add({{2 * kOne, 25 * kOne}, {38 * kOne, 25 * kOne}}), rom == 0 ? 1 : 0);
    EXPECT_EQ(fBox->count, 6);
    CharBoxChoice after[5];
    short n2 = 5;
    CharBoxGetChars(fBox, after, &n2);
    ASSERT_EQ(n1, n2);
    for (short i = 0; i < n1; ++i) {
      EXPECT_EQ(before[i].cost, after[i].cost);
      EXPECT_EQ(before[i].ch, after[i].ch);
    }
  }
}

TEST_F(PrintCharBoxTest, CentroidOnTheBorderIsOutsideTheCell) {
  Make(fCell);
  // For a two-point stroke the centroid is the midpoint: x from -5 to 5 gives 0, exactly the left
  // edge, and y from 45 to 55 gives 50, the bottom. The last case is only 2 raw units long, to
  // show that a tiny stroke still has a usable centroid.
  struct Case {
    Fixed x0, y0, x1, y1;
    long inside;
  } cases[] = {
      {10 * kOne, 10 * kOne, 30 * kOne, 40 * kOne, 1},
      {-5 * kOne, 10 * kOne, 5 * kOne, 40 * kOne, 0},   // centroid x on the left edge
      {35 * kOne, 10 * kOne, 45 * kOne, 40 * kOne, 0},  // on the right edge
      {10 * kOne, 45 * kOne, 30 * kOne, 55 * kOne, 0},  // on the bottom
      {10 * kOne, -1 * kOne, 30 * kOne, 1 * kOne, 0},   // on the top
      {1 * kOne, 1 * kOne, 1 * kOne + 2, 1 * kOne + 2, 1},
  };
  for (const Case& c : cases) {
    const FPoint points[2] = {{c.x0, c.y0}, {c.x1, c.y1}};
    TesStroke* s = StrokeCreate(2, points);
    EXPECT_EQ(CharBoxStrokeInBox(fBox, s), c.inside) << (c.x0 >> 16) << "," << (c.y0 >> 16);
    StrokeDestroy(s);
  }
}

TEST_F(PrintCharBoxTest, CharactersOutsideTheLegalSetStayImpossible) {
  Make(fCell);
  Add({{20 * kOne, 5 * kOne}, {20 * kOne, 45 * kOne}});
  CharBoxEvaluate(fBox);
  // Counts the legal codes left with a real cost; evaluation may leave at most kTesBestChars of
  // them.
  long possible = 0;
  for (unsigned c = 0; c < 256; ++c) {
    if (!TesCharSetHas(&tesCharLegalUse, c))
      EXPECT_EQ(fBox->costs[c], kTesImpossibleCost) << c;
    else
      possible += fBox->costs[c] < kTesImpossibleCost ? 1 : 0;
  }
  EXPECT_GE(possible, 1);
  EXPECT_LE(possible, kTesBestChars);
}

// The engine: a grid of cells 40 wide, letters written one per cell.
struct Letters {
  // Parallel lists with one entry per report from the engine.
  std::vector<std::string> words;
  std::vector<std::vector<unsigned short>> scores;
  std::vector<unsigned long> strokes;
};
Letters gLetters;

long RecordLetter(char** words, unsigned short* scores, unsigned long strokes, unsigned long count) {
  // Copies the best word, or an empty string when there are no choices, so the checks do not
  // depend on the engine's buffers after the callback returns.
  std::string best = count > 0 ? std::string(words[0]) : std::string();
  gLetters.words.push_back(best);
  gLetters.scores.emplace_back(scores, scores + count);
  gLetters.strokes.push_back(strokes);
  return 0;
}

void Classify(const std::vector<FPoint>& points) {
  // The engine gets its own block from TesAllocate, and nothing here frees it after the call. A
  // failed ASSERT below leaves only this helper; the calling test goes on.
  auto* block = static_cast<FPoint*>(TesAllocate(static_cast<long>(points.size() * sizeof(FPoint))));
  std::copy(points.begin(), points.end(), block);
  ASSERT_EQ(TessalyClassify(points.size(), block, 1, 2), 0);
}

TEST(PrintCharBoxEngine, LettersInSuccessiveCellsAreReportedOneByOne) {
  print_corpus::Font font;
  if (!print_corpus::ReadHersheyFont(std::string(VELTOR_HERSHEY_FONTS) + "/futural.jhf", &font))
    GTEST_SKIP() << "no hershey-fonts-data";
  gLetters = Letters{};
  ASSERT_EQ(TessalyInitialize(72 * kOne, 72 * kOne, RecordLetter), 0);
  print_corpus::SetBoxedGridArea();
  const std::string text = "kMt7";
  const print_corpus::Writer writer = print_corpus::MakeWriter(9102);
  std::vector<unsigned long> drawn;
  for (size_t k = 0; k < text.size(); ++k) {
    const unsigned code = static_cast<unsigned char>(text[k]);
    print_corpus::Sample sample =
        print_corpus::DrawSample(print_corpus::CharacterGlyph(font, code), writer, code, 2);
    // Cells lie side by side in one row: for k = 2 the cell runs from x = 80 to 120 and y = 50 to
    // 100.
    const FRect cell{static_cast<Fixed>(40 * k) * kOne, 50 * kOne, static_cast<Fixed>(40 * k + 40) * kOne,
                     100 * kOne};
    auto strokes = Place(sample, cell);
    // Kept to check later that each report covers exactly the strokes of its own letter, none lost
    // to a neighbour.
    drawn.push_back(strokes.size());
    for (const auto& points : strokes)
      Classify(points);
  }
  // An empty call ends the input. The last letter has no stroke in a following cell to close it,
  // yet all four must have been reported by the next line.
  ASSERT_EQ(TessalyClassify(0, nullptr, 0, 0), 0);
  // Guards the indexing below, which assumes one report per letter in writing order.
  ASSERT_EQ(gLetters.words.size(), text.size());
  long right = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    EXPECT_EQ(gLetters.strokes[k], drawn[k]) << k;
    ASSERT_FALSE(gLetters.scores[k].empty()) << k;
    EXPECT_LE(gLetters.scores[k].size(), 5u);
    for (unsigned short score : gLetters.scores[k])
      EXPECT_LE(score, 125);
    right += gLetters.words[k] == std::string(1, text[k]) ? 1 : 0;
  }
  EXPECT_GE(right, 3) << gLetters.words[0] << gLetters.words[1] << gLetters.words[2] << gLetters.words[3];
  EXPECT_EQ(TessalySleep(), 0);
}

}  // namespace
}  // namespace print_char_box_test
