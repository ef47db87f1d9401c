// The print engine alone reading the booted world's sentence journals (bench/handwriting-world.sh):
// the strokes the world's tablet gets from each journal (every record's samples but its last, which
// the replay hands over as the pen-up), each line handed to the engine whole and ended when the pen
// rests, as the framework's word unit hands a line over, in the area the booted notepad gives the
// engine, one engine for each run of one writer's sentences as the world reads them. What it prints,
// one line a journal in the world's form ("sentence N 0 words read"), scores as the world's reading
// does, so the difference between the two is what the wiring loses. Asserts nothing.
//
//   print_journal_words <directory of sentence-NNN.journal and sentence-jobs.txt>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "interpreter/ObjectStartup.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"
#include "tools/print/PrintWordReading.h"

namespace {

// The booted notepad's area as its recognition configuration sets it: text with numbers, the General
// grammar's slices (input mask bits 12 to 15), the user's letter spacing 4 and the screen's 100 dots
// an inch, which the recognizer's binding gives the engine as 100 x 64 / 85.
constexpr uint32_t kNotepadAreaFlags =
    kTesAreaNumbersMoney | kTesAreaSlices20 | kTesAreaMask14 | kTesAreaSlices200;
constexpr uint8_t kNotepadLetterSpacing = 4;
constexpr int64_t kScreenDotsPerInch = 100;
// The pen rests 90 ticks after a line; strokes within a line follow 12 ticks apart.
constexpr uint32_t kLineRestTicks = 60;

struct JournalStroke {
  std::vector<FPoint> points;
  uint32_t start = 0;
  uint32_t end = 0;
};

// The journal's bytes, big-endian, read through bounds-checked accessors: a read past the end
// answers 0 and marks the file short.
struct Bytes {
  std::vector<uint8_t> data;
  bool shortFile = false;
  uint32_t Get16(size_t at) {
    if (at + 2 > data.size()) {
      shortFile = true;
      return 0;
    }
    return (static_cast<uint32_t>(data[at]) << 8) | data[at + 1];
  }
  uint32_t Get32(size_t at) { return (Get16(at) << 16) | Get16(at + 2); }
};

// The stroke records of a version-2 journal (tools/print/StrokeJournalWriter.h draws the layout):
// a 24-byte header whose word at 4 counts the records; each record its length (16 + 12 n), n, the
// start and end ticks, then per sample x and y (16.16 pixels), the pen flags and a spare half-word.
// Each stroke keeps the samples the replay hands the tablet: all but the record's last.
bool ReadStrokes(const std::string& path, std::vector<JournalStroke>* strokes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Bytes b;
  b.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const uint32_t count = b.Get16(4);
  size_t at = 24;
  for (uint32_t s = 0; s < count; ++s) {
    const uint64_t length = b.Get32(at);
    const uint64_t samples = b.Get32(at + 4);
    if (length < 16 || 16 + 12 * samples > length || at + length > b.data.size()) return false;
    JournalStroke stroke;
    stroke.start = b.Get32(at + 8);
    stroke.end = b.Get32(at + 12);
    for (uint64_t i = 0; i + 1 < samples; ++i) {
      const size_t p = at + 16 + 12 * i;
      stroke.points.push_back(FPoint{static_cast<Fixed>(b.Get32(p)), static_cast<Fixed>(b.Get32(p + 4))});
    }
    if (!stroke.points.empty()) strokes->push_back(stroke);
    at += length;
  }
  return !b.shortFile;
}

std::vector<std::string>* gRead = nullptr;

long RecordWord(char** words, unsigned short*, unsigned long, unsigned long count) {
  if (gRead != nullptr && count > 0) gRead->emplace_back(words[0]);
  return 0;
}

void Classify(const JournalStroke& stroke) {
  const size_t n = stroke.points.size();
  auto* block = static_cast<FPoint*>(TesAllocate(static_cast<long>(n * sizeof(FPoint))));
  for (size_t i = 0; i < n; ++i)
    block[i] = stroke.points[i];
  TessalyClassify(n, block, stroke.start, stroke.end);
}

// Ends the word being written, as the framework's classification does, and readies the next.
void EndWord() {
  TessalyClassify(0, nullptr, 0, 0);
  TessalyInitializeValues();
}

void StartEngine() {
  const Fixed resolution = static_cast<Fixed>(((kScreenDotsPerInch << 16) / 85) << 6);
  TessalyInitialize(resolution, resolution, RecordWord);
  print_corpus::SetReadingArea(kNotepadAreaFlags, kNotepadLetterSpacing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: print_journal_words <journal directory>\n");
    return 1;
  }
  const std::string dir = argv[1];
  InitHostStandaloneHeap(64 * 1024 * 1024);
  InitROMSymbols();
  gObjectHeapSize = 2 * 1024 * 1024;
  RequireOrExit("print_journal_words", ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE) == 0,
                "cannot read the ROM objects");
  InitObjects();
  InitROMDictionaryData();
  InstallPrintDictionaryHooks();
  ROMGrammar();
  std::ifstream jobs(dir + "/sentence-jobs.txt");
  std::string job;
  while (std::getline(jobs, job)) {
    StartEngine();
    std::stringstream numbers(job);
    std::string number;
    while (std::getline(numbers, number, ',')) {
      const int k = std::atoi(number.c_str());
      char name[32];
      std::snprintf(name, sizeof name, "/sentence-%03d.journal", k);
      std::vector<JournalStroke> strokes;
      if (!ReadStrokes(dir + name, &strokes)) continue;
      std::vector<std::string> read;
      gRead = &read;
      TessalyInitializeValues();
      for (size_t s = 0; s < strokes.size(); ++s) {
        if (s > 0 && strokes[s].start > strokes[s - 1].end + kLineRestTicks) EndWord();
        Classify(strokes[s]);
      }
      EndWord();
      gRead = nullptr;
      std::printf("sentence %d 0", k);
      for (const std::string& w : read)
        std::printf(" %s", w.c_str());
      std::printf("\n");
    }
    TessalySleep();
  }
  return 0;
}
