// Printed words read end to end through the print engine (PrintWordReading.h).
#include "tools/print/PrintWordReading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGeoContext.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintNetPatterns.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/PrintWordEnd.h"
#include "recognition/shapes-print/PrintWordRecog.h"
#include "recognition/shapes-print/TessalyEngine.h"

namespace print_corpus {
namespace {

// Seventy-two as a 16.16 fixed-point number, passed for both resolution arguments when the engine
// starts.
constexpr Fixed kSeventyTwo = 72 << 16;
// The baseline, in pixels, of the words whose segments are measured.
constexpr double kWordBaseline = 100;
// Where `RecordReport` puts the engine's words. It is set only while `ReadText` runs and is null
// at other times, when reports are dropped.
std::vector<ReadWord>* gReports = nullptr;

// The callback has no argument for the caller's own data, so it finds its target through
// `gReports`. The choices are copied into strings of our own, and scores[i] belongs to words[i].
long RecordReport(char** words, unsigned short* scores, unsigned long strokes, unsigned long count) {
  if (gReports == nullptr) return 0;
  ReadWord r;
  for (unsigned long i = 0; i < count; ++i) {
    r.choices.emplace_back(words[i]);
    r.scores.push_back(scores[i]);
  }
  r.strokes = strokes;
  gReports->push_back(r);
  return 0;
}

// Processor time of the whole process rather than wall-clock time, so waiting is not counted. Only
// the difference of two calls is meaningful.
double Seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Keeps lines made only of a to z, so names with capitals and forms such as "cat's" are left out.
// If the list cannot be opened, the loop never runs and the result is empty.
std::vector<std::string> SmallWords() {
  std::vector<std::string> words;
  std::ifstream in("/usr/share/dict/american-english-small");
  std::string w;
  while (std::getline(in, w)) {
    if (w.size() < 2 || w.size() > 10) continue;
    if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
    words.push_back(w);
  }
  return words;
}

// A written stroke's points (16.16 x, y pairs) as the block the engine takes and frees.
FPoint* EngineBlock(const std::vector<int32_t>& stroke) {
  // The vector holds x and y alternately, so six numbers make three points.
  const size_t n = stroke.size() / 2;
  auto* block = static_cast<FPoint*>(TesAllocate(static_cast<long>(n * sizeof(FPoint))));
  for (size_t i = 0; i < n; ++i)
    block[i] = FPoint{stroke[2 * i], stroke[2 * i + 1]};
  return block;
}

}  // namespace

std::vector<std::string> DictionaryWords(size_t count, uint32_t seed) {
  std::vector<std::string> all = SmallWords();
  std::vector<std::string> out;
  // Must come before the modulo below, which would divide by zero on an empty list.
  if (all.empty()) return out;
  std::mt19937 rng(seed);
  for (size_t i = 0; i < count; ++i) {
    // Drawn with replacement, so a word may come up more than once. One random number is spent per
    // word, so a shorter request gives the beginning of a longer one with the same seed.
    std::string w = all[rng() % all.size()];
    // Words at odd indexes get the capital. The arithmetic relies on `SmallWords` returning
    // nothing but small letters: 'c' - 'a' + 'A' is 'C'.
    if (i % 2 == 1) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    out.push_back(w);
  }
  return out;
}

std::vector<std::string> NumberWords(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) {
    const size_t digits = 1 + rng() % 6;
    // The first digit is 1 to 9, so no number starts with a zero and "0" itself never occurs.
    std::string n(1, static_cast<char>('1' + rng() % 9));
    while (n.size() < digits)
      n.push_back(static_cast<char>('0' + rng() % 10));
    out.push_back(n);
  }
  return out;
}

bool StartReading(uint32_t areaFlags) {
  ROMGrammar();
  // A nonzero result counts as failure, and then no area is set.
  if (TessalyInitialize(kSeventyTwo, kSeventyTwo, RecordReport) != 0) return false;
  SetReadingArea(areaFlags);
  return true;
}

void SetReadingArea(uint32_t areaFlags, uint8_t letterSpacing) {
  // The braces zero every field, so whatever is not assigned below reaches the engine as 0.
  TessalyAreaInfo info{};
  for (uint32_t& bits : info.symbol_set)
    bits = 0xFFFFFFFF;
  for (auto& pair : info.dict_map)
    pair[0] = -1;
  info.flags = areaFlags;
  info.letter_spacing = letterSpacing;
  TessalySetArea(&info);
}

void SetBoxedGridArea() {
  TessalyAreaInfo info{};
  info.flags = kTesAreaBoxed | kTesAreaSingleLetters;
  for (uint32_t& w : info.symbol_set)
    w = 0xFFFFFFFF;
  for (auto& pair : info.dict_map)
    pair[0] = -1;
  // These are whole pixels, not 16.16 values. The baseline lies on the bottom edge of the cell,
  // and `x_space` equals the cell's width.
  info.base_line = 100;
  info.box_left = 0;
  info.box_right = 40;
  info.box_top = 50;
  info.box_bottom = 100;
  info.small_height = 30;
  info.x_space = 40;
  info.letter_spacing = 5;
  TessalySetArea(&info);
}

void StopReading() {
  TessalySleep();
}

TextReading ReadText(const Font& font, const Writer& writer, const std::vector<std::string>& words,
                     uint32_t seed, double y) {
  TextReading reading;
  std::string line;
  // The word index of each character of `line`. A space is counted with the word after it, so "ab
  // cd" gives 0, 0, 1, 1, 1. Without an entry for the space, the character indexes in
  // `written.owner` would point at the wrong words.
  std::vector<size_t> wordOf;
  for (size_t w = 0; w < words.size(); ++w) {
    if (w > 0) {
      line += ' ';
      wordOf.push_back(w);
    }
    line += words[w];
    wordOf.insert(wordOf.end(), words[w].size(), w);
  }
  const Written written = DrawText(font, writer, line, seed, 20, y);
  reading.strokes.assign(words.size(), 0);
  // Points into a local object, so it has to be reset before the function returns. It is set
  // before the first stroke because a word may be reported during intake as well as at the end.
  gReports = &reading.reports;
  for (size_t k = 0; k < written.strokes.size(); ++k) {
    // Built before the clock is read, so that the copying is not counted as the engine's time.
    FPoint* block = EngineBlock(written.strokes[k]);
    const double start = Seconds();
    TessalyClassify(written.strokes[k].size() / 2, block, 1, 2);
    reading.strokeSeconds.push_back(Seconds() - start);
    // A stroke that a ligature carries on into the next letter counts once, for the word of its
    // first character.
    ++reading.strokes[wordOf[written.owner[k]]];
  }
  const double start = Seconds();
  // A call with no points and no block marks the end of writing.
  TessalyClassify(0, nullptr, 0, 0);
  reading.endSeconds = Seconds() - start;
  gReports = nullptr;
  return reading;
}

Writer WriterOfWord(size_t i, size_t fonts, uint32_t base, size_t* font, bool ligatures) {
  // With 3 fonts, word 47 falls in turn 4: the font is 4 % 3 = 1 and the seed is base + 100 + (4 /
  // 3) % 2 = base + 101. Each font thus has two writers, and the cycle repeats after twice as many
  // turns as there are fonts. `fonts` must not be 0.
  const size_t turn = i / kWordsPerWriter;
  *font = turn % fonts;
  const uint32_t seed = base + static_cast<uint32_t>(*font * 100 + (turn / fonts) % 2);
  return ligatures ? MakeLigatureWriter(seed) : MakeWriter(seed);
}

std::vector<TextReading> ReadWordsByWriter(const std::vector<const Font*>& fonts, uint32_t base,
                                           const std::vector<std::string>& words, uint32_t seed,
                                           uint32_t areaFlags, bool ligatures) {
  std::vector<TextReading> readings;
  for (size_t i = 0; i < words.size(); ++i) {
    // Also true for word 0, so an engine left running by an earlier caller is put to sleep first.
    if (i % kWordsPerWriter == 0) {
      StopReading();
      StartReading(areaFlags);
    }
    size_t font = 0;
    const Writer writer = WriterOfWord(i, fonts.size(), base, &font, ligatures);
    readings.push_back(ReadText(*fonts[font], writer, {words[i]}, seed + static_cast<uint32_t>(i)));
  }
  return readings;
}

namespace {

// A segment's height against the word's size as the character context's height fit takes it: the
// box height scaled by the writer's stroke extent against the word's reference height, over the
// word's size.
double RelativeHeight(const FRect& box, Fixed lineHeight, Fixed refHeight, Fixed normHeight) {
  const double line = lineHeight / 65536.0;
  const double ref = refHeight / 65536.0;
  // The added 1 counts both edge pixels: a box from 10 to 19 is 10 high.
  const double hb = (box.bottom - box.top) / 65536.0 + 1.0;
  // Guards the divisions by `ref`, `t` and `normHeight`; a height of 0 then means that there was
  // nothing to measure against.
  if (line < 1.0 / 65536 || ref <= 0 || normHeight <= 0) return 0;
  const double t = line / ref;
  double s = 0;
  // From four fifths of the reference height upwards, the box is scaled by the square root of the
  // ratio.
  if (1.25 * line >= ref) {
    s = hb * std::sqrt(t);
  } else if (1.5 * line >= ref) {
    // Blends from the square root to the plain ratio as t falls from 4/5 to 2/3. At t = 0.8 the
    // weight (1 / t - 1.25) * 4 is 0, leaving sqrt(t); at t = 2/3 it is 1, leaving t. The scale
    // therefore has no jump at either limit.
    s = hb * (((1 / t - 1.25) * 4) * (t - std::sqrt(t)) + std::sqrt(t));
  } else {
    // A box exactly as high as the reference takes the line height itself, which `hb * t` would
    // equal but for rounding.
    s = box.bottom - box.top + kFixedOne == refHeight ? line : hb * t;
  }
  return s / (normHeight / 65536.0);
}

}  // namespace

std::vector<SegmentSample> WordSegmentSamples(const Font& font, const Writer& writer, const std::string& word,
                                              uint32_t seed, bool readWord) {
  std::vector<SegmentSample> samples;
  WordRecog* wr = gWordRecog;
  if (wr == nullptr) return samples;
  const Written written = DrawText(font, writer, word, seed, 20, kWordBaseline);
  // The character of each intake stroke (fragments included), by the stroke's order in the word.
  std::vector<size_t> ownerOf;
  // How many pieces each character was cut into; a segment is a whole character only if it holds
  // that many.
  std::vector<long> piecesOf(word.size(), 0);
  for (size_t k = 0; k < written.strokes.size(); ++k) {
    TessalyClassify(written.strokes[k].size() / 2, EngineBlock(written.strokes[k]), 1, 2);
    // The fragments of the stroke follow one another, each starting at the point where the one before
    // it ends; each belongs to the character that holds most of its points.
    size_t at = 0;
    const std::vector<size_t>& pointOwner = written.point_owner[k];
    // One pen stroke may add several pieces to the engine's list. Those past the end of `ownerOf`
    // are the new ones, which presumes that the engine held no strokes when the word began.
    while (ownerOf.size() < static_cast<size_t>(wr->stroke_count)) {
      const TesStroke* piece = wr->strokes[ownerOf.size()];
      // The extra last slot collects points whose owner lies outside the word.
      std::vector<size_t> votes(word.size() + 1, 0);
      const size_t count = piece != nullptr ? static_cast<size_t>(std::max<int16_t>(piece->count, 1)) : 1;
      for (size_t p = at; p < at + count && p < pointOwner.size(); ++p)
        ++votes[std::min(pointOwner[p], word.size())];
      // A piece past the drawn points (none to vote) keeps the stroke's own character.
      const auto most = std::max_element(votes.begin(), votes.end());
      // On a tie the earlier character wins, because `max_element` returns the first maximum.
      const size_t owner = *most != 0 ? static_cast<size_t>(most - votes.begin()) : written.owner[k];
      ownerOf.push_back(owner);
      if (owner < word.size()) ++piecesOf[owner];
      // One less than the count, because neighbouring pieces share a point: pieces of 10 and 6
      // points cover points 0 to 9 and 9 to 14.
      at += count - 1;
    }
  }
  const long n = wr->stroke_count;
  // If the engine's strokes and the owners noted here do not match in number, nothing is measured
  // and the samples stay empty.
  if (n > 0 && static_cast<size_t>(n) == ownerOf.size()) {
    // Sorting rearranges `wr->strokes`, while `ownerOf` stays in intake order. From here on an
    // owner must be looked up through the stroke's `order`, not its position.
    StrokeSortFrags(wr->strokes, static_cast<int16_t>(n));
    wr->segment_count = static_cast<int16_t>(SegmentChars(
        static_cast<short>(n), wr->strokes, wr->stroke_extent, wr->segments, wr->seg_option, wr->net));
    auto* net = static_cast<BPNet*>(wr->net);
    int base = 0, height = 0, width = 0, base2 = 0, maxHeight = 0, maxWidth = 0;
    // The word end's references: parameters 18 to 20 of the network (0.8, 1.0, 0).
    CharGetAvgBoxBHW(wr->segments, wr->segment_count, SegmentTuning()->min_stroke_size, wr->stroke_extent,
                     52428, 65536, 0, &base, &height, &width, &base2, &maxHeight, &maxWidth);
    const Fixed metrics[9] = {
        base,    height, width, base2, maxHeight, maxWidth, wr->stats.char_height, wr->stats.max_char_height,
        wr->size};
    // Made for this word from the engine's own network (a new engine has a new one), and given back
    // below: nothing of the engine's heap outlives the word.
    NetPatternizer* patternizer = NetPatternizerCreateFromBP(net);
    NetPattern* pattern = NetPatternCreate(patternizer);
    for (long i = 0; i < wr->segment_count; ++i) {
      const TesSegment* seg = wr->segments[i];
      size_t owner = word.size();
      bool one = true;
      for (long k = seg->first; k < seg->first + seg->nstrokes; ++k) {
        const long order = wr->strokes[k]->order;
        const size_t o =
            order >= 0 && static_cast<size_t>(order) < ownerOf.size() ? ownerOf[order] : word.size();
        if (owner == word.size()) owner = o;
        // One stroke of another character, or of none, is enough to make the segment false.
        one = one && o == owner && o < word.size();
      }
      SegmentSample sample;
      // The stem of an "i" without its dot has one stroke against two pieces, so its code is 0.
      // `one` is tested first because `owner` may be word.size(), which is past the end of
      // `piecesOf`.
      sample.code = one && piecesOf[owner] == seg->nstrokes ? static_cast<unsigned char>(word[owner]) : 0;
      WordRecogNetSetInputs(pattern, net, seg->strokes, metrics);
      // Copied at once, since the next segment's inputs are written to the same network.
      sample.inputs.assign(net->act, net->act + 384);
      sample.relativeHeight =
          RelativeHeight(seg->bounds, wr->stats.runs[kRunStrokeExtent].mean, wr->stroke_extent, wr->size);
      sample.left = seg->bounds.left / 65536.0 / writer.size;
      sample.right = seg->bounds.right / 65536.0 / writer.size;
      // Pixel y grows downward, so subtracting from the baseline turns it upward. With a size of
      // 2, a bottom edge at 110 becomes -5, below the baseline.
      sample.bottom = (kWordBaseline - seg->bounds.bottom / 65536.0) / writer.size;
      sample.top = (kWordBaseline - seg->bounds.top / 65536.0) / writer.size;
      sample.next_code = 0;
      sample.gap_after = 0;
      std::fill(&sample.pair[0][0], &sample.pair[0][0] + 10, 0.0);
      sample.cutStart = seg->stroke_flags[0];
      sample.cutEnd = seg->stroke_flags[1];
      samples.push_back(sample);
    }
    // Each true segment with the true segment that begins where it ends, as the geometric context
    // normalises the pair.
    for (long i = 0; i < wr->segment_count; ++i) {
      const TesSegment* seg = wr->segments[i];
      if (samples[static_cast<size_t>(i)].code == 0) continue;
      for (long j = 0; j < wr->segment_count; ++j) {
        const TesSegment* next = wr->segments[j];
        // `first` and `nstrokes` count in the sorted stroke order: a segment of 2 strokes starting
        // at 3 is followed by one starting at 5. `samples` runs parallel to `wr->segments`, so one
        // index serves both.
        if (samples[static_cast<size_t>(j)].code == 0 || next->first != seg->first + seg->nstrokes) continue;
        SegmentSample& sample = samples[static_cast<size_t>(i)];
        sample.next_code = samples[static_cast<size_t>(j)].code;
        sample.gap_after = (next->bounds.left - seg->bounds.right) / 65536.0 / writer.size;
        // The two normalised boxes are left in the globals `gGeoBox1` and `gGeoBox2`, so they are
        // read out before the next pair is worked on.
        GeoContextAux1(&seg->bounds, &next->bounds, seg->min_extent, next->min_extent);
        const GeoBox* boxes[2] = {gGeoBox1, gGeoBox2};
        for (int b = 0; b < 2; ++b) {
          const Fixed values[5] = {boxes[b]->width, boxes[b]->lower, boxes[b]->upper, boxes[b]->left,
                                   boxes[b]->right};
          for (int v = 0; v < 5; ++v)
            sample.pair[b][v] = values[v] / 65536.0;
        }
        // A true segment holds all pieces of one character, so its first stroke determines it and
        // no other successor need be sought.
        break;
      }
    }
    // Those pairs are not pairs the search asked for: nothing cached may stand for them.
    GeoContextClearCache();
    NetPatternDestroy(pattern);
    NetPatternizerDestroy(patternizer);
  }
  if (readWord) {
    // The word end segments the strokes again.
    for (long i = 0; i < wr->segment_count; ++i) {
      // The slots are cleared and the count zeroed along with this, so that the word end finds no
      // pointer to a destroyed segment.
      SegmentDestroy(wr->segments[i]);
      wr->segments[i] = nullptr;
    }
    wr->segment_count = 0;
    TessalyClassify(0, nullptr, 0, 0);
    return samples;
  }
  // The word is dropped unread.
  WordRecogClearStrokes(wr);
  return samples;
}

// Compares stroke counts in writing order, not text. Words of 3 and 2 strokes reported as 2 and 3
// fail, although the totals agree.
bool BrokenAsWritten(const TextReading& reading) {
  if (reading.reports.size() != reading.strokes.size()) return false;
  for (size_t i = 0; i < reading.strokes.size(); ++i)
    if (reading.reports[i].strokes != reading.strokes[i]) return false;
  return true;
}

// More or fewer reports than one is a failure even if one of them holds the text. The comparison
// is exact, capitals included, and `n` may exceed the number of choices.
bool ReadAs(const TextReading& reading, const std::string& text, size_t n) {
  if (reading.reports.size() != 1) return false;
  const auto& choices = reading.reports[0].choices;
  for (size_t i = 0; i < choices.size() && i < n; ++i)
    if (choices[i] == text) return true;
  return false;
}

}  // namespace print_corpus
