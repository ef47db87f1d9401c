// Writes the print network's training corpus: seeded writers draw every legal character from the
// Hershey fonts, and each sample's 384 network inputs are computed by the recognizer's own patterns.
//
//   print_corpus FONT_DIR OUTPUT_FILE [TRAINING_WRITERS_PER_FONT [SAMPLES_PER_CHARACTER]]
//   print_corpus --boxes FONT_DIR OUTPUT_FILE
//   print_corpus --journal FONT_DIR OUTPUT_FILE
//   print_corpus --word-segments FONT_DIR OUTPUT_FILE [WRITERS_PER_FONT [WORDS_PER_WRITER
//                [JOINING_WRITERS_PER_FONT]]]
//   print_corpus --word-heights FONT_DIR OUTPUT_FILE
//   print_corpus --word-cuts FONT_DIR OUTPUT_FILE
//
// Sets (disjoint writer seeds): 0 training and 1 validation writers of futural, rowmans and scripts;
// 2 held-out writers of the same fonts; 3 held-out writers of the cursive font, an unseen hand.
// Each record is 388 bytes: code, set, first output, second output (255 = none), the 384 inputs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "tools/print/PrintCorpus.h"
#include "tools/print/PrintWordReading.h"
#include "tools/print/StrokeJournalWriter.h"

namespace {

struct SetPlan {
  int set;
  const char* const* fonts;
  int fontCount;
  uint32_t seedBase;
  int writers;
  int samples;
};

const char* const kTrainingFonts[] = {"futural", "rowmans", "scripts"};
const char* const kCursiveFonts[] = {"cursive"};

// The boxes of the training writers' characters for tools/print/fit-measures.py, one line a sample:
// code, strokes, then in Hershey units of the writer (x as drawn, y upwards from the baseline) the
// box's left, bottom, right and top, the smallest stroke extent and the advance edges.
int WriteBoxes(const std::string& dir, const char* path) {
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 1;
  for (int f = 0; f < 3; ++f) {
    print_corpus::Font font;
    if (!print_corpus::ReadHersheyFont(dir + "/" + kTrainingFonts[f] + ".jhf", &font)) {
      std::fclose(out);
      return 1;
    }
    for (int w = 0; w < 12; ++w) {
      print_corpus::Writer writer = print_corpus::MakeWriter(1000 + static_cast<uint32_t>(f * 100 + w));
      for (unsigned code : print_corpus::LegalCodes()) {
        print_corpus::Glyph glyph = print_corpus::CharacterGlyph(font, code);
        print_corpus::Point margins = print_corpus::CharacterMargins(font, code);
        for (uint32_t s = 0; s < 3; ++s) {
          print_corpus::Sample sample = print_corpus::DrawSample(glyph, writer, code, s);
          double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9, extent = 1e9;
          for (const auto& stroke : sample.strokes) {
            double sl = 1e9, sr = -1e9, sb = 1e9, st = -1e9;
            for (size_t i = 0; i + 1 < stroke.size(); i += 2) {
              double x = (stroke[i] / 65536.0 - sample.shift) / sample.unit;
              double y = (sample.baseline - stroke[i + 1] / 65536.0) / sample.unit;
              sl = std::min(sl, x);
              sr = std::max(sr, x);
              sb = std::min(sb, y);
              st = std::max(st, y);
            }
            left = std::min(left, sl);
            right = std::max(right, sr);
            bottom = std::min(bottom, sb);
            top = std::max(top, st);
            extent = std::min(extent, std::max(sr - sl, st - sb));
          }
          std::fprintf(out, "%u %zu %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", code, sample.strokes.size(), left,
                       bottom, right, top, extent, margins.x * writer.width, margins.y * writer.width);
        }
      }
    }
  }
  std::fclose(out);
  return 0;
}

// The word replay's stroke journal: a held-out writer (9001, futural) prints two lines of words on
// a 320 by 480 screen, written as a version-2 stroke-journal file (StrokeJournalWriter.h) whose word
// section labels each word 'WREC' with its pen strokes and its text.
int WriteJournal(const std::string& dir, const char* path) {
  print_corpus::Font font;
  if (!print_corpus::ReadHersheyFont(dir + "/futural.jhf", &font)) return 1;
  const print_corpus::Writer writer = print_corpus::MakeWriter(9001);
  struct Line {
    std::vector<std::string> words;
    double baseline;
  };
  const Line lines[] = {{{"The", "pen"}, 150}, {{"reads", "42", "words"}, 230}};
  constexpr uint32_t kLineGapTicks = 60;
  print_corpus::StrokeJournalWriter journal;
  for (const Line& line : lines) {
    std::string text;
    std::vector<size_t> wordOf;
    for (size_t w = 0; w < line.words.size(); ++w) {
      if (w > 0) {
        text += ' ';
        wordOf.push_back(w);
      }
      text += line.words[w];
      wordOf.insert(wordOf.end(), line.words[w].size(), w);
    }
    const print_corpus::Written written = print_corpus::DrawText(font, writer, text, 3, 40, line.baseline);
    std::vector<uint32_t> perWord(line.words.size(), 0);
    for (size_t k = 0; k < written.strokes.size(); ++k) {
      journal.AddStroke(written.strokes[k]);
      ++perWord[wordOf[written.owner[k]]];
    }
    journal.Pause(kLineGapTicks);
    for (size_t w = 0; w < line.words.size(); ++w)
      journal.AddLabel(perWord[w], print_corpus::kWordLabelTag, line.words[w]);
  }
  return journal.Write(path) ? 0 : 1;
}

// Walks the writers of the training fonts as the engine reads them: in each font, `writers` writers
// made by `make(font index, writer index)`, the engine started afresh for each (a new writer: nothing
// learned of the last one); `write(font, writer)` writes what it wants of the writer's words. False
// when a font cannot be read.
template <typename Make, typename Write>
bool ForEachTrainingWriter(const std::string& dir, int writers, Make make, Write write) {
  for (int f = 0; f < 3; ++f) {
    print_corpus::Font font;
    if (!print_corpus::ReadHersheyFont(dir + "/" + kTrainingFonts[f] + ".jhf", &font)) return false;
    for (int w = 0; w < writers; ++w) {
      print_corpus::StopReading();
      print_corpus::StartReading(kTesAreaWords | kTesAreaNoWordBreaks);
      write(font, make(f, w));
    }
  }
  return true;
}

// A training writer who lifts the pen between letters.
print_corpus::Writer TrainingWriter(int font, int writer) {
  return print_corpus::MakeWriter(1000 + static_cast<uint32_t>(font * 100 + writer));
}

// A training writer who joins small letters (the writers of the word cuts).
print_corpus::Writer JoiningTrainingWriter(int font, int writer) {
  return print_corpus::MakeLigatureWriter(3000 + static_cast<uint32_t>(font * 100 + writer));
}

// The segments of the training writers' words and numbers (a number after every four words) as the
// word end makes them, as records of set 0: every true segment with its character's outputs, and about
// one false segment for every two true ones with no output lit, so that the network learns to doubt
// parts of a letter and runs over two; then the segments of the words of `joiningWriters` writers a
// font who join their small letters, whose segments hold the joins. The same records as the character
// corpus; the two files are joined for training.
int WriteWordSegments(const std::string& dir, const char* path, int writers, int wordsPerWriter,
                      int joiningWriters) {
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 1;
  if (!print_corpus::StartReading(kTesAreaWords | kTesAreaNoWordBreaks)) {
    std::fclose(out);
    return 1;
  }
  const std::vector<std::string> words =
      print_corpus::DictionaryWords(static_cast<size_t>(3 * writers * wordsPerWriter), 20261219);
  const std::vector<std::string> numbers =
      print_corpus::NumberWords(static_cast<size_t>(3 * writers * (wordsPerWriter / 4)), 20261220);
  size_t nextNumber = 0;
  if (words.empty()) {
    std::fclose(out);
    return 1;
  }
  std::mt19937 pick(77);
  long trueCount = 0;
  long falseCount = 0;
  size_t next = 0;
  const auto writeSample = [&](const print_corpus::SegmentSample& sample) {
    uint8_t head[4] = {static_cast<uint8_t>(sample.code), 0, 255, 255};
    if (sample.code != 0) {
      print_corpus::CodeOutputs(sample.code, &head[2], &head[3]);
      ++trueCount;
    } else {
      if (pick() % 100 >= 8) return;
      ++falseCount;
    }
    std::fwrite(head, 1, 4, out);
    std::fwrite(sample.inputs.data(), 1, sample.inputs.size(), out);
  };
  const bool read = ForEachTrainingWriter(
      dir, writers, TrainingWriter, [&](const print_corpus::Font& font, const print_corpus::Writer& writer) {
        for (int k = 0; k < wordsPerWriter + wordsPerWriter / 4; ++k) {
          const bool number = k >= wordsPerWriter;
          const std::string& text = number ? numbers[nextNumber++] : words[next++];
          for (const auto& sample : print_corpus::WordSegmentSamples(
                   font, writer, text, static_cast<uint32_t>(next * 7 + nextNumber)))
            writeSample(sample);
        }
      });
  const std::vector<std::string> joinedWords =
      print_corpus::DictionaryWords(static_cast<size_t>(3 * joiningWriters * wordsPerWriter), 20261224);
  size_t nextJoined = 0;
  const bool readJoined = ForEachTrainingWriter(
      dir, joiningWriters, JoiningTrainingWriter,
      [&](const print_corpus::Font& font, const print_corpus::Writer& writer) {
        for (int k = 0; k < wordsPerWriter && nextJoined < joinedWords.size(); ++k, ++nextJoined)
          for (const auto& sample : print_corpus::WordSegmentSamples(
                   font, writer, joinedWords[nextJoined], static_cast<uint32_t>(nextJoined * 5 + 3)))
            writeSample(sample);
      });
  print_corpus::StopReading();
  if (!read || !readJoined) {
    std::fclose(out);
    return 1;
  }
  std::fprintf(stderr, "print_corpus: %ld true and %ld false segments\n", trueCount, falseCount);
  return std::fclose(out) == 0 ? 0 : 1;
}

// The heights of the training writers' characters in their words, for tools/print/fit-measures.py: one
// line per true segment of 12 writers' words of each training font, read one after the other as the
// engine reads them (it learns each writer's sizes): the code, the height relative to the word as
// the character context's height fit measures it, and the segment's box in the writer's Hershey units
// (left, bottom, right, top; y upwards from the baseline), the letter's box as the word holds it;
// then the code of the true segment after it (0 for none), the ink gap to it in the same units, and
// the two boxes of the pair as the geometric context normalises them (width, lower, upper, left, right
// of each).
int WriteWordHeights(const std::string& dir, const char* path) {
  constexpr int kWriters = 12;
  constexpr int kWords = 20;
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 1;
  const std::vector<std::string> words =
      print_corpus::DictionaryWords(static_cast<size_t>(3 * kWriters * kWords), 20261221);
  const std::vector<std::string> numbers =
      print_corpus::NumberWords(static_cast<size_t>(3 * kWriters * (kWords / 4)), 20261222);
  if (words.empty() || !print_corpus::StartReading(kTesAreaWords | kTesAreaNoWordBreaks)) {
    std::fclose(out);
    return 1;
  }
  size_t next = 0;
  size_t nextNumber = 0;
  const bool read = ForEachTrainingWriter(
      dir, kWriters, TrainingWriter, [&](const print_corpus::Font& font, const print_corpus::Writer& writer) {
        for (int k = 0; k < kWords + kWords / 4; ++k) {
          const std::string& text = k >= kWords ? numbers[nextNumber++] : words[next++];
          for (const auto& sample : print_corpus::WordSegmentSamples(
                   font, writer, text, static_cast<uint32_t>(next * 7 + nextNumber), true))
            if (sample.code != 0 && sample.relativeHeight > 0) {
              std::fprintf(out, "%u %.4f %.3f %.3f %.3f %.3f %u %.3f", sample.code, sample.relativeHeight,
                           sample.left, sample.bottom, sample.right, sample.top, sample.next_code,
                           sample.gap_after);
              for (const auto& box : sample.pair)
                for (double v : box)
                  std::fprintf(out, " %.5f", v);
              std::fprintf(out, "\n");
            }
        }
      });
  print_corpus::StopReading();
  return std::fclose(out) == 0 && read ? 0 : 1;
}

// The cut flags of the true segments in the words of writers who join their small letters, for
// tools/print/fit-measures.py: one line per true segment of 12 such writers' words of each training
// font: the code, 1 when the segment holds a fragment cut at its start (else 0), and the same for a
// fragment cut at its end.
int WriteWordCuts(const std::string& dir, const char* path) {
  constexpr int kWriters = 12;
  constexpr int kWords = 20;
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 1;
  const std::vector<std::string> words =
      print_corpus::DictionaryWords(static_cast<size_t>(3 * kWriters * kWords), 20261223);
  if (words.empty() || !print_corpus::StartReading(kTesAreaWords | kTesAreaNoWordBreaks)) {
    std::fclose(out);
    return 1;
  }
  size_t next = 0;
  const bool read =
      ForEachTrainingWriter(dir, kWriters, JoiningTrainingWriter,
                            [&](const print_corpus::Font& font, const print_corpus::Writer& writer) {
                              for (int k = 0; k < kWords; ++k, ++next)
                                for (const auto& sample : print_corpus::WordSegmentSamples(
                                         font, writer, words[next], static_cast<uint32_t>(next), true))
                                  if (sample.code != 0)
                                    std::fprintf(out, "%u %d %d\n", sample.code, sample.cutStart != 0 ? 1 : 0,
                                                 sample.cutEnd != 0 ? 1 : 0);
                            });
  print_corpus::StopReading();
  return std::fclose(out) == 0 && read ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  if (argc == 4 && std::string(argv[1]) == "--boxes") return WriteBoxes(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--journal") return WriteJournal(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--word-heights") return WriteWordHeights(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--word-cuts") return WriteWordCuts(argv[2], argv[3]);
  if (argc >= 4 && std::string(argv[1]) == "--word-segments")
    return WriteWordSegments(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 24,
                             argc > 5 ? std::atoi(argv[5]) : 20, argc > 6 ? std::atoi(argv[6]) : 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: print_corpus FONT_DIR OUTPUT_FILE [WRITERS [SAMPLES]]\n");
    return 2;
  }
  std::string dir = argv[1];
  int writers = argc > 3 ? std::atoi(argv[3]) : 12;
  int samples = argc > 4 ? std::atoi(argv[4]) : 3;
  FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "print_corpus: cannot write %s\n", argv[2]);
    return 1;
  }
  const SetPlan plans[] = {
      {0, kTrainingFonts, 3, 1000, writers, samples},
      {1, kTrainingFonts, 3, 5000, 2, 1},
      {2, kTrainingFonts, 3, 9000, 2, 5},
      {3, kCursiveFonts, 1, 9500, 2, 5},
  };
  std::vector<unsigned> codes = print_corpus::LegalCodes();
  long written = 0;
  for (const SetPlan& plan : plans) {
    for (int f = 0; f < plan.fontCount; ++f) {
      print_corpus::Font font;
      std::string path = dir + "/" + plan.fonts[f] + ".jhf";
      if (!print_corpus::ReadHersheyFont(path, &font)) {
        std::fprintf(stderr, "print_corpus: cannot read %s\n", path.c_str());
        std::fclose(out);
        return 1;
      }
      for (int w = 0; w < plan.writers; ++w) {
        print_corpus::Writer writer =
            print_corpus::MakeWriter(plan.seedBase + static_cast<uint32_t>(f * 100 + w));
        for (unsigned code : codes) {
          print_corpus::Glyph glyph = print_corpus::CharacterGlyph(font, code);
          if (glyph.empty()) {
            std::fprintf(stderr, "print_corpus: no glyph for code 0x%02X\n", code);
            std::fclose(out);
            return 1;
          }
          uint8_t head[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(plan.set), 255, 255};
          print_corpus::CodeOutputs(code, &head[2], &head[3]);
          for (int s = 0; s < plan.samples; ++s) {
            print_corpus::Sample sample =
                print_corpus::DrawSample(glyph, writer, code, static_cast<uint32_t>(s));
            std::vector<uint8_t> inputs = print_corpus::SampleInputs(sample);
            std::fwrite(head, 1, 4, out);
            std::fwrite(inputs.data(), 1, inputs.size(), out);
            ++written;
          }
        }
      }
    }
  }
  std::fclose(out);
  std::fprintf(stderr, "print_corpus: %ld samples\n", written);
  return 0;
}
