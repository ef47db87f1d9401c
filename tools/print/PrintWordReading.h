// Printed words read end to end for the word benchmark and its floor test: held-out writers write
// words, numbers and lines (PrintCorpus.h) and the print engine takes their strokes one by one as the
// framework hands them on, reporting each word it reads. The caller boots the objects and binds the
// dictionaries; nothing here decides what is right beyond comparing strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/print/PrintCorpus.h"

namespace print_corpus {

// Words of the Debian list (/usr/share/dict/american-english-small) of 2 to 10 small letters, picked
// by the seed; every other one is written with a capital first letter. Empty without the list.
std::vector<std::string> DictionaryWords(size_t count, uint32_t seed);
// Whole numbers of 1 to 6 digits, picked by the seed.
std::vector<std::string> NumberWords(size_t count, uint32_t seed);

// One word the engine reported: its choices, best first, with their scores, and its pen strokes.
struct ReadWord {
  std::vector<std::string> choices;
  std::vector<unsigned short> scores;
  unsigned long strokes = 0;
};

// What one written text gave: the words reported, the pen strokes of each written word, the processor
// time of each stroke's intake and of the word end (from the last stroke to the last report).
struct TextReading {
  std::vector<ReadWord> reports;
  std::vector<size_t> strokes;
  std::vector<double> strokeSeconds;
  double endSeconds = 0;
};

// Starts the engine at 72 units an inch with a callback of its own, and gives it an area of the flags
// (the area's letter spacing 5 unless given, every symbol allowed); `StopReading` puts it to sleep.
bool StartReading(uint32_t areaFlags);
void SetReadingArea(uint32_t areaFlags, uint8_t letterSpacing = 5);
void StopReading();
// The engine's area of a grid of boxed letters: cells 40 pixels wide from x 0, between y 50 and 100,
// the baseline at 100 and small letters 30 high; every symbol allowed.
void SetBoxedGridArea();

// The words written on one line by the writer at the baseline y, then the end of writing.
TextReading ReadText(const Font& font, const Writer& writer, const std::vector<std::string>& words,
                     uint32_t seed, double y = 100);

// Held-out writers take turns, each writing ten words in a row with the engine started afresh for it
// (a new writer: nothing learned of the last one): word i is written by writer
// base + 100 x f + (i / 10 / fonts) % 2 in font f = (i / 10) % fonts.
// With `ligatures` the writers join their small letters (`MakeLigatureWriter`).
constexpr size_t kWordsPerWriter = 10;
Writer WriterOfWord(size_t i, size_t fonts, uint32_t base, size_t* font, bool ligatures = false);
// Reads each word by its writer in an area of the flags, and answers the readings in order.
std::vector<TextReading> ReadWordsByWriter(const std::vector<const Font*>& fonts, uint32_t base,
                                           const std::vector<std::string>& words, uint32_t seed,
                                           uint32_t areaFlags, bool ligatures = false);

// The network inputs of the segments the recognizer makes of a word written by the writer (the
// engine started by `StartReading`; the word's strokes are taken without word breaks, then fragmented,
// sorted and segmented as the word end does, the references measured over the segments): per segment
// its 384 input bytes and the code of the character it holds exactly (all the strokes and fragments of
// that one character), or 0 for a false segment (parts of one character, or of several), and its
// height relative to the word as the character context's height fit measures it, and its box in the
// writer's Hershey units (pixels over the writer's size; y upwards from the word's baseline). The word is
// then dropped unread, or with `readWord` read as the engine reads it (so that the engine learns the writer's
// sizes from it as it does from words it reads).
struct SegmentSample {
  unsigned code;
  std::vector<uint8_t> inputs;
  double relativeHeight;
  double left, bottom, right, top;  // the segment's box, writer's Hershey units
  // The true segment that begins where this one ends: its code, the ink gap from this segment's right
  // edge to its left edge (writer's Hershey units), and the two as the geometric context normalises a
  // pair of boxes (width, lower, upper, left, right of each); next_code 0 and zeros for none.
  unsigned next_code;
  double gap_after;
  double pair[2][5];
  uint8_t cutStart;  // the segment's strokes hold a fragment cut at its start
  uint8_t cutEnd;    // ... cut at its end
};
std::vector<SegmentSample> WordSegmentSamples(const Font& font, const Writer& writer, const std::string& word,
                                              uint32_t seed, bool readWord = false);

// Whether the reports are the words, one report each with the right pen strokes; and whether the best
// choice (or any of the first n) of a single report is the text.
bool BrokenAsWritten(const TextReading& reading);
bool ReadAs(const TextReading& reading, const std::string& text, size_t n);

}  // namespace print_corpus
