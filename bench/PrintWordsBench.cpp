// Printed words read end to end by held-out writers of the print corpus (disjoint from its training
// writers), through the print engine as the framework drives it, with the ROM's dictionary rows: 1,000
// dictionary words (small and capitalised, 2 to 10 letters), 200 numbers in the Numbers grammar, 200
// lines of 3 to 6 words, 300 words in the held-out cursive hand, and letters written one to a cell of
// a grid. Words and lines are written in a text area (words allowed: the context grammar's word slices
// chosen), numbers in an area of numbers. The writers take turns, ten words (two lines) each, the
// engine starting afresh for each. Prints
// top-1 and top-5 word accuracy with the dictionaries and with the free symbol slices alone (for the
// dictionary words and the numbers also per writers' font, with the words reported split in several), the
// lines broken at their words, the boxed letters read, and the median and 99th-percentile processor time per
// word (the word end: from the last stroke to the last report), per stroke taken in and per boxed letter,
// each also as a fraction of the pen's 12.5 ms sampling interval. Asserts nothing.
//
//   print_words_bench [FONT_DIR] [WORDS] [misses]
//
// With "misses" every word not read first is listed with what the engine reported for it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "interpreter/ObjectStartup.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"
#include "tools/print/PrintWordReading.h"

namespace {

constexpr double kSampleInterval = 0.0125;
const char* const kFonts[] = {"futural", "rowmans", "scripts"};

struct Fonts {
  print_corpus::Font held[3];
  print_corpus::Font cursive;
};

bool gListMisses = false;

void ListMiss(const char* what, size_t index, const print_corpus::TextReading& r, const std::string& text) {
  std::printf("miss %s %zu \"%s\" (%zu strokes):", what, index, text.c_str(),
              r.strokes.empty() ? 0 : r.strokes[0]);
  for (const auto& report : r.reports) {
    std::printf(" [%lu:", report.strokes);
    for (size_t c = 0; c < std::min<size_t>(3, report.choices.size()); ++c)
      std::printf(" %s/%u", report.choices[c].c_str(), report.scores[c]);
    std::printf("]");
  }
  std::printf("\n");
}

struct Accuracy {
  const char* what = "";
  long total = 0;
  long top1 = 0;
  long top5 = 0;
  long split = 0;  // words reported as several
  long fontTotal[3] = {};
  long fontTop1[3] = {};
  long fontTop5[3] = {};
  std::vector<double> wordSeconds;
  std::vector<double> strokeSeconds;
  void Add(const print_corpus::TextReading& r, const std::string& text, size_t font) {
    if (gListMisses && !print_corpus::ReadAs(r, text, 1)) ListMiss(what, static_cast<size_t>(total), r, text);
    ++total;
    const bool first = print_corpus::ReadAs(r, text, 1);
    const bool five = print_corpus::ReadAs(r, text, 5);
    top1 += first ? 1 : 0;
    top5 += five ? 1 : 0;
    split += r.reports.size() > 1 ? 1 : 0;
    ++fontTotal[font % 3];
    fontTop1[font % 3] += first ? 1 : 0;
    fontTop5[font % 3] += five ? 1 : 0;
    wordSeconds.push_back(r.endSeconds);
    strokeSeconds.insert(strokeSeconds.end(), r.strokeSeconds.begin(), r.strokeSeconds.end());
  }
};

double Percent(long part, long whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

void PrintTimes(const char* what, const std::vector<double>& seconds) {
  const double median = Quantile(seconds, 0.5);
  const double p99 = Quantile(seconds, 0.99);
  std::printf("  %-28s median %.3f ms (%.3f of 12.5 ms), p99 %.3f ms (%.3f)\n", what, median * 1e3,
              median / kSampleInterval, p99 * 1e3, p99 / kSampleInterval);
}

void PrintAccuracy(const char* what, const Accuracy& a) {
  std::printf("  %-44s top-1 %5.1f %%  top-5 %5.1f %%  (%ld)\n", what, Percent(a.top1, a.total),
              Percent(a.top5, a.total), a.total);
}

// The same figures per writers' font, and how many words were reported as several.
void PrintAccuracyByFont(const Accuracy& a) {
  std::printf("   ");
  for (size_t f = 0; f < 3; ++f)
    std::printf(" %s %.1f / %.1f %% (%ld);", kFonts[f], Percent(a.fontTop1[f], a.fontTotal[f]),
                Percent(a.fontTop5[f], a.fontTotal[f]), a.fontTotal[f]);
  std::printf(" split in several: %ld\n", a.split);
}

Accuracy ReadWords(const Fonts& fonts, const std::vector<std::string>& words, bool cursive, uint32_t seed,
                   uint32_t area, bool ligatures = false) {
  const std::vector<const print_corpus::Font*> held = {&fonts.held[0], &fonts.held[1], &fonts.held[2]};
  const std::vector<const print_corpus::Font*> hand = {&fonts.cursive};
  const std::vector<print_corpus::TextReading> readings =
      print_corpus::ReadWordsByWriter(cursive ? hand : held,
                                      cursive     ? 9500
                                      : ligatures ? 9700
                                                  : 9000,
                                      words, seed, area, ligatures);
  Accuracy a;
  a.what = cursive                   ? "cursive"
           : area == kTesAreaNumbers ? "number"
           : ligatures               ? "joined"
           : area == 0               ? "symbols"
                                     : "word";
  for (size_t i = 0; i < words.size(); ++i) {
    size_t font = 0;
    print_corpus::WriterOfWord(i, cursive ? 1 : 3, 9000, &font);
    a.Add(readings[i], words[i], font);
  }
  return a;
}

const uint8_t* SymbolRowsOnly(long id) {
  return id == 119 || id == 128 ? PrintROMDictionaryData(id) : nullptr;
}

// Letters written one to a 40-pixel cell of a grid; right when the best choice is the letter.
std::vector<unsigned long> gBoxStrokes;
std::vector<std::string> gBoxBest;
long RecordLetter(char** words, unsigned short*, unsigned long strokes, unsigned long count) {
  gBoxBest.emplace_back(count > 0 ? words[0] : "");
  gBoxStrokes.push_back(strokes);
  return 0;
}

// Each letter is placed as a user writing into comb boxes places it: every stroke's centre inside its
// cell (a stroke centred outside begins the next cell's letter); accents, descenders and bars may reach
// past the cell's edges. The letters whose strokes still all lie centred in their cells are counted
// apart, as a check of that placement.
void ReadBoxedLetters(const Fonts& fonts, long letters, long* right, long* inCells, long* rightInCells,
                      std::vector<double>* seconds) {
  const std::vector<unsigned> codes = print_corpus::LegalCodes();
  TessalyInitialize(72 << 16, 72 << 16, RecordLetter);
  print_corpus::SetBoxedGridArea();
  for (long k = 0; k < letters; ++k) {
    size_t font = 0;
    const print_corpus::Writer writer = print_corpus::WriterOfWord(static_cast<size_t>(k), 3, 9000, &font);
    const unsigned code = codes[static_cast<size_t>(k * 7) % codes.size()];
    print_corpus::Sample s =
        print_corpus::DrawSample(print_corpus::CharacterGlyph(fonts.held[font], code), writer, code, 3);
    print_corpus::PlaceStrokesInCell(&s);
    const long column = k % 8;
    const double sx = 40.0 / (s.cell_right - s.cell_left);
    const double sy = 50.0 / (s.cell_bottom - s.cell_top);
    gBoxBest.clear();
    double spent = 0;
    bool inCell = true;
    for (const auto& stroke : s.strokes) {
      const size_t n = stroke.size() / 2;
      auto* block = static_cast<FPoint*>(TesAllocate(static_cast<long>(n * sizeof(FPoint))));
      double cx = 0;
      double cy = 0;
      for (size_t i = 0; i < n; ++i) {
        block[i] = FPoint{static_cast<Fixed>((40 * column + (stroke[2 * i] - s.cell_left) * sx) * 65536),
                          static_cast<Fixed>((50 + (stroke[2 * i + 1] - s.cell_top) * sy) * 65536)};
        cx += block[i].x / 65536.0 / static_cast<double>(n);
        cy += block[i].y / 65536.0 / static_cast<double>(n);
      }
      inCell = inCell && cx > 40.0 * column && cx < 40.0 * column + 40 && cy > 50 && cy < 100;
      const double start = ProcessSeconds();
      TessalyClassify(n, block, 1, 2);
      spent += ProcessSeconds() - start;
    }
    const double start = ProcessSeconds();
    TessalyClassify(0, nullptr, 0, 0);
    spent += ProcessSeconds() - start;
    seconds->push_back(spent);
    const std::string want(1, static_cast<char>(code));
    const bool read = !gBoxBest.empty() && gBoxBest.back() == want;
    *right += read ? 1 : 0;
    if (gListMisses && !read)
      std::printf(
          "miss boxed 0x%02X (%zu strokes, %zu reports) read 0x%02X\n", code, s.strokes.size(),
          gBoxBest.size(),
          gBoxBest.empty() || gBoxBest.back().empty() ? 0U : static_cast<unsigned char>(gBoxBest.back()[0]));
    *inCells += inCell ? 1 : 0;
    *rightInCells += inCell && read ? 1 : 0;
  }
  TessalySleep();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/usr/share/hershey-fonts";
  const long scale = argc > 2 ? std::max(1L, std::atol(argv[2])) : 1000;
  gListMisses = argc > 3 && std::string(argv[3]) == "misses";
  InitHostStandaloneHeap(64 * 1024 * 1024);
  Fonts fonts;
  for (size_t f = 0; f < 3; ++f)
    if (!print_corpus::ReadHersheyFont(dir + "/" + kFonts[f] + ".jhf", &fonts.held[f])) {
      std::printf("print_words_bench: no Hershey fonts in %s (hershey-fonts-data)\n", dir.c_str());
      return 0;
    }
  if (!print_corpus::ReadHersheyFont(dir + "/cursive.jhf", &fonts.cursive)) return 0;
  const std::vector<std::string> words = print_corpus::DictionaryWords(static_cast<size_t>(scale), 145);
  if (words.empty()) {
    std::printf("print_words_bench: no /usr/share/dict/american-english-small (wamerican-small)\n");
    return 0;
  }
  InitROMSymbols();
  gObjectHeapSize = 2 * 1024 * 1024;
  RequireOrExit("print_words_bench", ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE) == 0,
                "cannot read the ROM objects");
  InitObjects();
  InitROMDictionaryData();
  InstallPrintDictionaryHooks();

  RequireOrExit("print_words_bench", print_corpus::StartReading(kTesAreaWords), "the engine does not start");
  const Accuracy dictionary = ReadWords(fonts, words, false, 1, kTesAreaWords);
  const std::vector<std::string> cursiveWords =
      print_corpus::DictionaryWords(static_cast<size_t>(scale * 3 / 10), 146);
  const Accuracy cursive = ReadWords(fonts, cursiveWords, true, 2, kTesAreaWords);
  const Accuracy numbers = ReadWords(fonts, print_corpus::NumberWords(static_cast<size_t>(scale / 5), 147),
                                     false, 3, kTesAreaNumbers);
  // Writers who join their small letters.
  const std::vector<std::string> joinedWords =
      print_corpus::DictionaryWords(static_cast<size_t>(scale * 3 / 10), 149);
  const Accuracy joined = ReadWords(fonts, joinedWords, false, 4, kTesAreaWords, true);
  // Lines of 3 to 6 words in a text area, two lines a writer.
  const std::vector<std::string> lineWords = print_corpus::DictionaryWords(static_cast<size_t>(scale), 148);
  long lines = 0;
  long brokenRight = 0;
  long fontLines[3] = {};
  long fontBrokenRight[3] = {};
  long breaks = 0;
  long breaksRight = 0;
  size_t next = 0;
  for (long i = 0; i < scale / 5 && next + 6 <= lineWords.size(); ++i) {
    const size_t n = 3 + static_cast<size_t>(i % 4);
    std::vector<std::string> line(lineWords.begin() + static_cast<long>(next),
                                  lineWords.begin() + static_cast<long>(next + n));
    next += n;
    if (i % 2 == 0) {
      print_corpus::StopReading();
      print_corpus::StartReading(kTesAreaWords);
    }
    size_t font = 0;
    const print_corpus::Writer writer = print_corpus::WriterOfWord(
        static_cast<size_t>(i / 2) * print_corpus::kWordsPerWriter, 3, 9000, &font);
    const print_corpus::TextReading r =
        print_corpus::ReadText(fonts.held[font], writer, line, 500 + static_cast<uint32_t>(i));
    ++lines;
    brokenRight += print_corpus::BrokenAsWritten(r) ? 1 : 0;
    ++fontLines[font];
    fontBrokenRight[font] += print_corpus::BrokenAsWritten(r) ? 1 : 0;
    if (gListMisses && !print_corpus::BrokenAsWritten(r)) {
      std::string text;
      for (const auto& w : line)
        text += (text.empty() ? "" : " ") + w + "/" + std::to_string(r.strokes[&w - line.data()]);
      ListMiss("line", static_cast<size_t>(i), r, text);
    }
    // A break between two written words is right when some report ends exactly there.
    std::vector<unsigned long> ends;
    unsigned long at = 0;
    for (const auto& report : r.reports)
      ends.push_back(at += report.strokes);
    at = 0;
    for (size_t k = 0; k + 1 < r.strokes.size(); ++k) {
      at += r.strokes[k];
      ++breaks;
      breaksRight += std::find(ends.begin(), ends.end(), at) != ends.end() ? 1 : 0;
    }
  }
  // The free symbol slices alone.
  gTesROMDictionaryDataHook = SymbolRowsOnly;
  const std::vector<std::string> someWords(words.begin(), words.begin() + std::min<long>(scale, 300));
  const Accuracy symbols = ReadWords(fonts, someWords, false, 1, 0);
  InstallPrintDictionaryHooks();
  print_corpus::StopReading();

  long boxedRight = 0;
  long boxedInCells = 0;
  long boxedRightInCells = 0;
  std::vector<double> boxedSeconds;
  const long boxed = std::max(1L, scale / 2);
  ReadBoxedLetters(fonts, boxed, &boxedRight, &boxedInCells, &boxedRightInCells, &boxedSeconds);

  std::printf("print words, held-out writers (futural, rowmans, scripts; cursive held out):\n");
  PrintAccuracy("dictionary words, with the dictionaries", dictionary);
  PrintAccuracyByFont(dictionary);
  PrintAccuracy("dictionary words, free symbol slices only", symbols);
  PrintAccuracy("numbers, Numbers grammar", numbers);
  PrintAccuracyByFont(numbers);
  PrintAccuracy("held-out hand (cursive), with the dictionaries", cursive);
  PrintAccuracy("held-out writers joining letters, dictionaries", joined);
  std::printf("  lines broken at their words: %.1f %% of %ld lines; breaks found %.1f %% of %ld\n",
              Percent(brokenRight, lines), lines, Percent(breaksRight, breaks), breaks);
  std::printf("   ");
  for (size_t f = 0; f < 3; ++f)
    std::printf(" %s %.1f %% (%ld);", kFonts[f], Percent(fontBrokenRight[f], fontLines[f]), fontLines[f]);
  std::printf("\n");
  std::printf(
      "  boxed letters read: %.1f %% of %ld; of the %ld with every stroke centred in its cell %.1f %%\n",
      Percent(boxedRight, boxed), boxed, boxedInCells, Percent(boxedRightInCells, boxedInCells));
  PrintTimes("per word (word end)", dictionary.wordSeconds);
  PrintTimes("per stroke taken in", dictionary.strokeSeconds);
  PrintTimes("per boxed letter", boxedSeconds);
  return 0;
}
