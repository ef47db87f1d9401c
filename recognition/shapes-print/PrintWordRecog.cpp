// The print engine's word recognizer: its record and buffers, the writer statistics with their
// learning rules, and the reporting of finished words. The statistics block survives suspension and
// clearing; only a revert (after a doubtful word) takes back what was learned since the last save.
#include "recognition/shapes-print/PrintWordRecog.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintLists.h"
#include "recognition/shapes-print/PrintNetPatterns.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/PrintWordIntake.h"

// Keeps the word recognizer's record: its buffers, its held strokes and what it has learned of the
// writer, and passes finished words to the callback. WordRecogCreate2 makes a record, and
// WordRecogReset gives it starting statistics and a grammar and then clears it. The learned values
// sit in one block with a saved copy, so WordRecogSaveRun and WordRecogInvalRun keep or take back
// everything with one assignment. Strokes and segments are destroyed by WordRecogClear, while
// WordRecogDeallocate frees only the arrays that point to them, so clearing has to come first.
// Suspending does both in that order and leaves the statistics and settings for WordRecogResume.
const WordRecogStats kWordRecogStartStats = {
    {
        {1235353, 27589345},  // stroke extent
        {407633, 3557294},    // gap inside words
        {1513881, 42157342},  // gap between words
        {962723, 18551275},   // advance inside words
        {2281963, 88117084},  // advance between words
        {22478, 10761},       // gap ratio inside words
        {86546, 140089},      // gap ratio between words
        {51675, 51203},       // advance ratio inside words
        {128483, 278226},     // advance ratio between words
    },
    0,
    0,
    0,
    0,
};

namespace {

// Learning moves a mean by one eighth of the difference.
constexpr Fixed kWordLearnKeep = 57344;  // 0.875
// The two shares add up to exactly 1 (57344 + 8192 = 65536), so a sample equal to the mean leaves
// it in place, apart from rounding.
constexpr Fixed kWordLearnTake = 8192;   // 0.125
// The combined size is a fifth of the weighted sum, times the size weight.
constexpr Fixed kWordSizeFifth = 13107;
// 2.5: a cap height estimate at or above this many times the learned one is not learned from.
constexpr Fixed kWordCapLimit = 5 * kFixedOne / 2;
constexpr const char* kWordGeneralGrammar = "General";

// The failure word, copied afresh for each report so that a callback may change its copy.
char gWordRecogUnread[8];

// A size measure that agrees with the starting stroke extent under its weight.
Fixed WordStartMeasure(Fixed weight) {
  // Weight times measure comes out the same for each measure: the extent 18.85 under its weight
  // 1.319 gives 24.87, so a cap height under weight 0.826 starts at about 30.1.
  return FixedMultiply(kWordRecogStartStats.runs[kRunStrokeExtent].mean,
                       FixedDivide(kSizeWeightExtent, weight));
}

// The table holds zeros for the four plain sizes; they are worked out here from the stroke extent,
// so copying kWordRecogStartStats alone is not enough for a start.
WordRecogStats WordStartStats() {
  WordRecogStats s = kWordRecogStartStats;
  s.char_height = WordStartMeasure(kSizeWeightCharHeight);
  s.max_char_height = WordStartMeasure(kSizeWeightMaxHeight);
  s.cap_height = WordStartMeasure(kSizeWeightCapHeight);
  s.char_width = WordStartMeasure(kSizeWeightCharWidth);
  return s;
}

// A cut on either side marks a piece of a split stroke; the first piece has only cut_after, the
// last only cut_before.
bool WordStrokeIsFragment(const TesStroke* stroke) {
  return stroke->cut_before != 0 || stroke->cut_after != 0;
}

// The whole pen strokes among the next n held strokes from reported_strokes on: fragments that
// continue a stroke are not counted.
long WordRecogWholeStrokes(const WordRecog* wr, long n) {
  // Counts down from n, so four strokes of which two continue a cut stroke give 2. The loop stops
  // at stroke_count, but n itself is not reduced to the strokes held.
  long whole = n;
  for (long i = wr->reported_strokes; i < wr->reported_strokes + n && i < wr->stroke_count; ++i)
    if (i >= 0 && wr->strokes[i]->cut_before != 0) --whole;
  return whole;
}

// The failure word's choice when the record has no buffers.
char* gWordRecogUnreadWords[1];
// These one-element arrays are shared by the records without buffers; their content holds only
// until the next failure report.
unsigned short gWordRecogUnreadScores[1];
long gWordRecogUnreadData[1];

// Fills the recognizer's own first choice with the failure word (a record without buffers uses
// arrays of its own).
void WordRecogUnreadChoice(WordRecog* wr, char*** words, unsigned short** scores, long** data) {
  std::strcpy(gWordRecogUnread, kTesUnreadWord);
  // All three arrays must exist, since the choice is written into the same slot of each.
  const bool own = wr->words != nullptr && wr->scores != nullptr && wr->word_data != nullptr;
  *words = own ? wr->words : gWordRecogUnreadWords;
  *scores = own ? wr->scores : gWordRecogUnreadScores;
  *data = own ? wr->word_data : gWordRecogUnreadData;
  (*words)[0] = gWordRecogUnread;
  (*scores)[0] = kTesUnreadCost;
  (*data)[0] = 0;
}

// Common path of WordRecogEndWord and WordRecogReturnWords. Learning comes before the callback,
// which is free to change the words it is given.
long WordRecogReport(WordRecog* wr, char** words, unsigned short* scores, long* data, long strokes,
                     long count, bool learn) {
  if (count < 1) {
    WordRecogUnreadChoice(wr, &words, &scores, &data);
    // The failure word covers the whole held set, whatever number of strokes the caller passed.
    strokes = wr->stroke_count;
    count = 1;
  } else if (learn) {
    WordRecogComputeCapHeight(wr, words);
  }
  // Must be counted before reported_strokes moves on, because the count starts at that index.
  const long whole = WordRecogWholeStrokes(wr, strokes);
  wr->reported_strokes = static_cast<int16_t>(wr->reported_strokes + strokes);
  // Without a callback the strokes still count as reported, and the answer is 0.
  if (wr->callback == nullptr) return 0;
  // The callback is told of at least one stroke, even when the word consists only of fragments
  // that continue an earlier stroke.
  return wr->callback(words, scores, data, static_cast<unsigned long>(whole > 1 ? whole : 1),
                      static_cast<unsigned long>(count));
}

void WordRecogDestroyStroke(const WordRecog* wr, TesStroke* stroke) {
  // Fragments are destroyed even when the caller owns the strokes, because they are pieces cut
  // from a stroke and not the caller's own.
  if (stroke == nullptr || (wr->owns_strokes == 0 && !WordStrokeIsFragment(stroke))) return;
  // The split-stroke references are globals, so they must let go of the stroke before its memory
  // does.
  WordRecogForgetSplitStroke(stroke);
  StrokeDestroy(stroke);
}

}  // namespace

WordRecog* WordRecogNew() {
  auto* wr = static_cast<WordRecog*>(TesAllocate(sizeof(WordRecog)));
  std::memset(wr, 0, sizeof(WordRecog));
  // Zero would give the word arrays no room in WordRecogAllocate, which sizes them by max_words.
  wr->max_words = 1;
  wr->char_rect.top = -1;
  return wr;
}

// Frees the arrays, not the strokes and segments they point to; a record that holds any must be
// cleared first.
void WordRecogDeallocate(WordRecog* wr) {
  ListZap();
  TesFree(wr->strokes);
  TesFree(wr->segments);
  TesFree(wr->words);
  TesFree(wr->scores);
  TesFree(wr->word_data);
  TesFree(wr->char_probs);
  TesFree(wr->size_probs);
  if (wr->pattern != nullptr) NetPatternDestroy(static_cast<NetPattern*>(wr->pattern));
  if (wr->patternizer != nullptr) NetPatternizerDestroy(static_cast<NetPatternizer*>(wr->patternizer));
  // Null pointers let this run twice on one record, as happens when WordRecogAllocate fails inside
  // WordRecogCreate2, and they are what WordRecogResume tests.
  wr->strokes = nullptr;
  wr->segments = nullptr;
  wr->words = nullptr;
  wr->scores = nullptr;
  wr->word_data = nullptr;
  wr->char_probs = nullptr;
  wr->size_probs = nullptr;
  wr->pattern = nullptr;
  wr->patternizer = nullptr;
}

void WordRecogAllocate(WordRecog* wr) {
  // If an allocation throws, the destructor frees the buffers made so far and leaves the record
  // without any. The record must have none on entry, since the pointers are overwritten.
  struct Releaser {
    WordRecog* wr;
    bool done = false;
    ~Releaser() {
      if (!done) WordRecogDeallocate(wr);
    }
  } releaser{wr};
  const long n = wr->max_words;
  wr->strokes =
      static_cast<TesStroke**>(TesAllocate(kWordRecogStrokes * static_cast<long>(sizeof(TesStroke*))));
  wr->segments =
      static_cast<TesSegment**>(TesAllocate(kWordRecogSegments * static_cast<long>(sizeof(TesSegment*))));
  // Only the segment and word pointers are zeroed; entries of strokes mean something only below
  // stroke_count.
  std::memset(wr->segments, 0, kWordRecogSegments * sizeof(TesSegment*));
  wr->words = static_cast<char**>(TesAllocate(n * static_cast<long>(sizeof(char*))));
  std::memset(wr->words, 0, static_cast<size_t>(n) * sizeof(char*));
  wr->scores = static_cast<unsigned short*>(TesAllocate(n * static_cast<long>(sizeof(unsigned short))));
  wr->word_data = static_cast<long*>(TesAllocate(n * static_cast<long>(sizeof(long))));
  wr->char_probs = static_cast<int32_t*>(TesAllocate(kWordRecogCodes * static_cast<long>(sizeof(int32_t))));
  wr->size_probs = static_cast<int32_t*>(TesAllocate(kWordRecogCodes * static_cast<long>(sizeof(int32_t))));
  releaser.done = true;
}

void WordRecogDestroy(WordRecog* wr) {
  if (wr == nullptr) return;
  SegmentQuiesce();
  // A suspended record has no stroke array and was already cleared by WordRecogSuspend.
  if (wr->strokes != nullptr) WordRecogClear(wr, 0);
  WordRecogDeallocate(wr);
  TesFree(wr);
}

WordRecog* WordRecogCreate2(void* userData1, void* userData2, WordRecogCallback callback, long maxWords,
                            const BiGrammars* grammars, void* net, long ownsStrokes) {
  if (grammars == nullptr)
    Throw("evt.ex.Tessaly", reinterpret_cast<void*>(static_cast<intptr_t>(-1)), nullptr);
  WordRecog* wr = WordRecogNew();
  // More than one choice is kept only when there is a callback to receive them.
  wr->max_words = callback != nullptr && maxWords > 1 ? maxWords : 1;
  // Covers the steps that can throw, up to the grammar check; the settings after it are plain
  // assignments.
  struct Releaser {
    WordRecog* wr;
    bool done = false;
    ~Releaser() {
      if (done) return;
      SegmentQuiesce();
      WordRecogDeallocate(wr);
      TesFree(wr);
    }
  } releaser{wr};
  WordRecogAllocate(wr);
  wr->grammars = BiGrammarsLoad(grammars);
  if (wr->grammars == nullptr || wr->grammars->count < 1)
    Throw("evt.ex.Tessaly", reinterpret_cast<void*>(static_cast<intptr_t>(1)), nullptr);
  releaser.done = true;
  wr->suspended = 0;
  wr->user_data1 = userData1;
  wr->user_data2 = userData2;
  wr->callback = callback;
  wr->owns_strokes = static_cast<uint16_t>(ownsStrokes);
  wr->net = net;
  wr->stroke_count = 0;
  wr->segment_count = 0;
  wr->pending = nullptr;
  // The word box starts inside out, left 1 and right -1, top 1 and bottom -1, so it encloses
  // nothing.
  wr->word_left = kFixedOne;
  wr->word_right = -kFixedOne;
  wr->word_top = kFixedOne;
  wr->word_bottom = -kFixedOne;
  wr->word_cx = -kFixedOne;
  wr->word_cy = -kFixedOne;
  wr->band_top = 0;
  wr->band_bottom = 0;
  return WordRecogReset(wr);
}

WordRecog* WordRecogReset(WordRecog* wr) {
  wr->res_x = -1;
  wr->res_y = -1;
  wr->x_scale = kFixedOne;
  wr->y_scale = kFixedOne;
  // The saved copy is set first and copied to the current statistics below, so a revert straight
  // after a reset gives the starting values again.
  wr->saved_stats = WordStartStats();
  wr->size = WordStartMeasure(kSizeWeightSize);
  wr->seg_option = 0;
  wr->grammar_index = 0;
  wr->grammar = nullptr;
  if (wr->grammars != nullptr && wr->grammars->count > 0) {
    // The first grammar stands in when none is named "General".
    wr->grammar = wr->grammars->list[0];
    for (long i = 0; i < wr->grammars->count; ++i) {
      const BiGrammar* g = wr->grammars->list[i];
      if (g->name != nullptr && std::strcmp(g->name, kWordGeneralGrammar) == 0) {
        wr->grammar_index = i;
        wr->grammar = wr->grammars->list[i];
        break;
      }
    }
  }
  wr->stats = wr->saved_stats;
  // Clearing comes last because it takes the running stroke extent from the statistics just set.
  return WordRecogClear(wr, 0);
}

WordRecog* WordRecogClear(WordRecog* wr, uint8_t revert) {
  // The revert must come before the next line, or the running extent would still hold the doubtful
  // word's value.
  if (revert != 0) WordRecogInvalRun(wr);
  wr->stroke_extent = wr->stats.runs[kRunStrokeExtent].mean;
  // The handheld left the running stroke height of the last word in place.
  if (RomBugFixed()) wr->stroke_height = wr->stats.char_height;
  wr->decision = 0;
  // The pending stroke is held outside the strokes array, so WordRecogClearStrokes would not reach
  // it.
  WordRecogDestroyStroke(wr, wr->pending);
  wr->pending = nullptr;
  return WordRecogClearStrokes(wr);
}

WordRecog* WordRecogClearStrokes(WordRecog* wr) {
  // The checks for missing arrays let a suspended record be cleared too.
  if (wr->segments != nullptr)
    for (long i = 0; i < wr->segment_count && i < kWordRecogSegments; ++i) {
      SegmentDestroy(wr->segments[i]);
      wr->segments[i] = nullptr;
    }
  wr->segment_count = 0;
  if (wr->strokes != nullptr)
    for (long i = 0; i < wr->stroke_count && i < kWordRecogStrokes; ++i) {
      WordRecogDestroyStroke(wr, wr->strokes[i]);
      wr->strokes[i] = nullptr;
    }
  wr->stroke_count = 0;
  wr->whole_count = 0;
  wr->word_strokes = 0;
  // This is an index into the held strokes, so it has to return to zero together with them.
  wr->reported_strokes = 0;
  if (wr->best_text != nullptr) wr->best_text[0] = 0;
  return wr;
}

void WordRecogSuspend(WordRecog* wr) {
  if (wr == nullptr) return;
  // Needs the arrays to find the strokes and segments, so it runs before they are freed.
  WordRecogClear(wr, 0);
  WordRecogDeallocate(wr);
  wr->suspended = 1;
}

long WordRecogResume(WordRecog* wr) {
  if (wr == nullptr) return kWordRecogNoRecord;
  const bool buffers = wr->strokes != nullptr || wr->segments != nullptr || wr->words != nullptr ||
                       wr->scores != nullptr || wr->word_data != nullptr || wr->char_probs != nullptr ||
                       wr->size_probs != nullptr;
  // Any buffer still present would be lost in WordRecogAllocate, so the record is refused even if
  // it is marked suspended.
  if (buffers || wr->suspended == 0) return kWordRecogNotSuspended;
  WordRecogAllocate(wr);
  // Set only after the allocation succeeded: a throw leaves the record suspended and without
  // buffers, and resuming can be tried again.
  wr->suspended = 0;
  return kWordRecogResumed;
}

long WordRecogSetContext(WordRecog* wr, const char* name) {
  if (wr->grammars == nullptr || name == nullptr) return 1;
  // The name must match exactly, case included; without a match the current grammar stays.
  for (long i = 0; i < wr->grammars->count; ++i) {
    const BiGrammar* g = wr->grammars->list[i];
    if (g->name != nullptr && std::strcmp(g->name, name) == 0) {
      wr->grammar_index = i;
      wr->grammar = wr->grammars->list[i];
      return 0;
    }
  }
  return 1;
}

WordRecog* WordRecogSaveRun(WordRecog* wr) {
  wr->saved_stats = wr->stats;
  return wr;
}

WordRecog* WordRecogInvalRun(WordRecog* wr) {
  // The combined size and the running stroke sizes lie outside the block and keep their values
  // here.
  wr->stats = wr->saved_stats;
  return wr;
}

// With mean 20 and sample 28 the mean becomes 17.5 + 3.5 = 21, then is held within lo and hi times
// m0.
void LearnRunPair(WordRun* run, Fixed x, Fixed m0, Fixed s0, Fixed lo, Fixed hi) {
  Fixed mean = FixedMultiply(kWordLearnKeep, run->mean) + FixedMultiply(kWordLearnTake, x);
  const Fixed low = FixedMultiply(lo, m0);
  const Fixed high = FixedMultiply(hi, m0);
  if (mean < low)
    mean = low;
  else if (mean > high)
    mean = high;
  run->mean = mean;
  // The spread is not measured but scaled with the mean: s0 = 8 at m0 = 20 gives 8.4 at mean 21,
  // and mean_sq becomes 441 + 70.56.
  const Fixed s = FixedMultiply(s0, FixedDivide(mean, m0));
  run->mean_sq = FixedMultiply(mean, mean) + FixedMultiply(s, s);
}

void RelearnRunSpread(WordRun* run, Fixed x, Fixed m0, Fixed s0) {
  // 64 bits keep the doubling below from overflowing. Both limits are exclusive, so mean 20 takes
  // samples between 10 and 40, and a mean of zero or less takes none.
  const int64_t mean = run->mean;
  if (!(mean / 2 < x && x < 2 * mean)) return;
  // The handheld learned only the spread here, never the mean.
  if (RomBugFixed()) run->mean = FixedMultiply(kWordLearnKeep, run->mean) + FixedMultiply(kWordLearnTake, x);
  const Fixed s = FixedMultiply(s0, FixedDivide(run->mean, m0));
  run->mean_sq = FixedMultiply(run->mean, run->mean) + FixedMultiply(s, s);
}

Fixed WordRecogDetermineMaxHeight(WordRecog* wr) {
  if (wr->stroke_count == 0 || wr->strokes == nullptr) return wr->stats.char_height;
  int64_t best = INT64_MIN;
  for (long i = 0; i < wr->stroke_count; ++i) {
    const FRect& b = wr->strokes[i]->bounds;
    // Both edges count as part of the stroke, hence the added 1: top 10 and bottom 29 give height
    // 20.
    best = std::max<int64_t>(best, static_cast<int64_t>(b.bottom) - b.top + kFixedOne);
  }
  return Wrap32(best);
}

void WordRecogComputeCapHeight(WordRecog* wr, char** words) {
  if (words == nullptr || words[0] == nullptr || TesCI == nullptr) return;
  // Unsigned, so that codes above 127 do not become negative table indexes.
  const auto* word = reinterpret_cast<const unsigned char*>(words[0]);
  const long length = static_cast<long>(std::strlen(words[0]));
  if (length == 0 || std::strcmp(words[0], kTesUnreadWord) == 0) return;
  int64_t sum = 0;
  for (long i = 0; i < length; ++i)
    sum += TesCI->char_measures[1][word[i]];
  const auto r = static_cast<Fixed>(sum / length);
  if (r <= 0) return;
  // Divides the written height by the word's average table measure: height 19 and average 0.5 give
  // 38, which moves a cap height of 30 to 31. The check for r above zero guards this division.
  const Fixed e = FixedDivide(wr->avg_char_height, r);
  if (e > TesCI->min_stroke_size && e < FixedMultiply(kWordCapLimit, wr->stats.cap_height))
    wr->stats.cap_height =
        FixedMultiply(kWordLearnKeep, wr->stats.cap_height) + FixedMultiply(kWordLearnTake, e);
}

Fixed WordRecogComputeSize(const WordRecog* wr) {
  const WordRecogStats& s = wr->stats;
  // Averages the five weighted measures and applies the size weight. At the starting values each
  // term is about 24.87, so the result is about 24.55.
  const int64_t sum = static_cast<int64_t>(FixedMultiply(kSizeWeightExtent, s.runs[kRunStrokeExtent].mean)) +
                      FixedMultiply(kSizeWeightCharHeight, s.char_height) +
                      FixedMultiply(kSizeWeightMaxHeight, s.max_char_height) +
                      FixedMultiply(kSizeWeightCapHeight, s.cap_height) +
                      FixedMultiply(kSizeWeightCharWidth, s.char_width);
  return FixedMultiply(FixedMultiply(kSizeWeightSize, kWordSizeFifth), Wrap32(sum));
}

long WordRecogDotIsHigh(WordRecog* wr, int16_t first, int16_t n, Fixed y, Fixed h) {
  // The limit lies a quarter of h beyond y. With y 10 and h 8 it is 12, so a dot from 12 to 14,
  // with its middle at 13, answers 1.
  const int64_t limit = static_cast<int64_t>(y) + (h >> 2);
  for (long i = first; i < first + n; ++i) {
    if (i < 0 || i >= wr->stroke_count || wr->strokes == nullptr) continue;
    const TesStroke* s = wr->strokes[i];
    if (s->is_dot == 0) continue;
    if (((static_cast<int64_t>(s->bounds.top) + s->bounds.bottom) >> 1) > limit) return 1;
  }
  return 0;
}

long WordRecogEndWord(WordRecog* wr, char** words, unsigned short* scores, long* data, long strokes,
                      long count) {
  // Differs from WordRecogReturnWords only in that the first choice also teaches the cap height.
  return WordRecogReport(wr, words, scores, data, strokes, count, true);
}

long WordRecogReturnWords(WordRecog* wr, char** words, unsigned short* scores, long* data, long strokes,
                          long count) {
  return WordRecogReport(wr, words, scores, data, strokes, count, false);
}
