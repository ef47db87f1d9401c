// The print engine's word recognizer: the strokes of the word being written, the writer's sizes and
// spacing learned as writing goes on (with a saved copy, so that a badly read word can be forgotten),
// the settings the engine keeps in it, and the reporting of a finished word through its callback. The
// intake and word breaking are PrintWordIntake's, the reading of a finished word PrintWordEnd's; a
// word that cannot be read is reported as the one choice "????" (cost 32766).
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/Memory.h"

struct BiGrammar;
struct BiGrammars;
struct TesSegment;
struct TesStroke;

// The word recognizer's callback: choices (best first), their costs, per-word data, the number of
// strokes of the word, the number of choices.
using WordRecogCallback = long (*)(char** words, unsigned short* scores, long* data, unsigned long strokes,
                                   unsigned long count);
// The engine's results callback, given to TessalyInitialize.
using TesResultsCallback = long (*)(char** words, unsigned short* scores, unsigned long strokes,
                                    unsigned long count);

// Classification modes.
constexpr long kTesReadWords = 0;
constexpr long kTesSegmentWordsOnly = 1;
constexpr long kTesSegmentOnly = 2;

// The word reported while no search can read one, and its cost.
inline constexpr const char* kTesUnreadWord = "????";
constexpr unsigned short kTesUnreadCost = 32766;

// The area dictionaries: the single-letter dictionary, then five custom ones.
constexpr long kTesAreaDicts = 6;

// Room of the record's buffers.
constexpr long kWordRecogStrokes = 150;
constexpr long kWordRecogSegments = 900;
constexpr long kWordRecogCodes = 256;

// The run records of the statistics block, in order.
enum EWordRun : long {
  kRunStrokeExtent = 0,
  kRunGapInside = 1,
  kRunGapBetween = 2,
  kRunAdvanceInside = 3,
  kRunAdvanceBetween = 4,
  kRunGapRatioInside = 5,
  kRunGapRatioBetween = 6,
  kRunAdvanceRatioInside = 7,
  kRunAdvanceRatioBetween = 8,
};
constexpr long kWordRunCount = 9;

// A learned run: its mean and mean² + spread² (16.16).
struct WordRun {
  Fixed mean;
  Fixed mean_sq;
};

// Everything learned of the writer, saved and restored as a whole.
struct WordRecogStats {
  WordRun runs[kWordRunCount];
  Fixed char_height;
  Fixed max_char_height;
  Fixed cap_height;
  Fixed char_width;
};

// The weights of the size measures in the combined size (16.16).
constexpr Fixed kSizeWeightExtent = 86468;
constexpr Fixed kSizeWeightCharHeight = 71637;
constexpr Fixed kSizeWeightMaxHeight = 28383;
constexpr Fixed kSizeWeightCapHeight = 54126;
constexpr Fixed kSizeWeightCharWidth = 72712;
constexpr Fixed kSizeWeightSize = 64697;

// The statistics a reset starts from.
extern const WordRecogStats kWordRecogStartStats;

// WordRecogResume's answers.
constexpr long kWordRecogResumed = 0;
constexpr long kWordRecogNotSuspended = 2;
constexpr long kWordRecogNoRecord = 3;

struct WordRecog {
  void* user_data1;
  void* user_data2;
  WordRecogCallback callback;
  long max_words;
  // The choices of a finished word, max_words each.
  char** words;
  unsigned short* scores;
  long* word_data;
  char* best_text;  // the search's best reading so far; none in this system
  uint16_t stroke_count;
  uint16_t whole_count;  // strokes of the word counted for size learning
  TesStroke** strokes;   // 150
  int16_t res_x;         // whole units; -1 after a reset
  int16_t res_y;
  Fixed x_scale;
  Fixed y_scale;
  uint16_t owns_strokes;
  int16_t reported_strokes;  // strokes already reported by word ends of this stroke set
  int16_t segment_count;
  TesSegment** segments;  // 900
  uint8_t seg_option;
  int32_t* char_probs;  // 256
  int32_t* size_probs;  // 256
  uint8_t suspended;    // the large buffers are freed
  void* net;
  void* patternizer;  // made on first use
  void* pattern;
  Fixed stroke_extent;
  Fixed stroke_height;
  Fixed avg_char_height;
  WordRecogStats stats;
  WordRecogStats saved_stats;
  Fixed size;
  // The word reference, current and saved values alternating.
  Fixed word_left, saved_left, word_right, saved_right, word_top, saved_top, word_bottom, saved_bottom;
  Fixed word_cx, saved_cx, word_cy, saved_cy, band_top, saved_band_top, band_bottom, saved_band_bottom;
  Fixed word_ext;
  Fixed word_h;
  Fixed last_ink[8];  // left, right, top, bottom, cx, cy, height + 1, largest extent + 1
  Fixed pending_prob;
  int16_t pending_break;
  Fixed last_mid_x;
  const BiGrammars* grammars;
  long grammar_index;  // >= 0 a loaded grammar; -1 - index a private copy of one; -1 a context
  BiGrammar* grammar;
  long decision;
  TesStroke* pending;  // held back until the next stroke decides its word
  long word_strokes;
  // The engine's per-area and boxed-input state.
  Handle area_dicts[kTesAreaDicts];
  TesResultsCallback final_callback;
  FRect word_line_rect;  // left 0, top = baseline - mean height, right = width, bottom = baseline
  FRect char_rect;       // top -1: no box set
  void* char_box;        // the boxed-character reader, none yet
  long classify_mode;
  uint32_t area_flags;
  int16_t box_base;
  int16_t box_left;
  int16_t box_right;
  int16_t box_top;
  int16_t box_bottom;
  int16_t char_box_strokes;
  uint8_t box_height;
  uint8_t box_x_space;
  uint8_t box_y_space;
  long word_spacing;
};

// A record with its buffers, reset. No grammar set: "evt.ex.Tessaly" with data -1; an empty or
// unloadable one: data 1. Everything made is freed before an exception passes on.
WordRecog* WordRecogCreate2(void* userData1, void* userData2, WordRecogCallback callback, long maxWords,
                            const BiGrammars* grammars, void* net, long ownsStrokes);
// A bare record without buffers.
WordRecog* WordRecogNew();
void WordRecogAllocate(WordRecog* wr);
void WordRecogDeallocate(WordRecog* wr);
void WordRecogDestroy(WordRecog* wr);
WordRecog* WordRecogReset(WordRecog* wr);
// Clears without revert and frees the large buffers; WordRecogResume makes them again.
void WordRecogSuspend(WordRecog* wr);
long WordRecogResume(WordRecog* wr);
// Forgets the pending word; revert also forgets what was learned since the last save.
WordRecog* WordRecogClear(WordRecog* wr, uint8_t revert);
WordRecog* WordRecogClearStrokes(WordRecog* wr);
// 0 when a loaded grammar has the name (it becomes the grammar), else 1.
long WordRecogSetContext(WordRecog* wr, const char* name);
WordRecog* WordRecogSaveRun(WordRecog* wr);
WordRecog* WordRecogInvalRun(WordRecog* wr);
// Learning from a sample that belongs to the run, the mean kept within lo..hi times m0.
void LearnRunPair(WordRun* run, Fixed x, Fixed m0, Fixed s0, Fixed lo, Fixed hi);
// Learning from a sample that may belong to the run: only one within half to twice the mean.
void RelearnRunSpread(WordRun* run, Fixed x, Fixed m0, Fixed s0);
Fixed WordRecogDetermineMaxHeight(WordRecog* wr);
void WordRecogComputeCapHeight(WordRecog* wr, char** words);
// The combined size estimate from the statistics.
Fixed WordRecogComputeSize(const WordRecog* wr);
long WordRecogDotIsHigh(WordRecog* wr, int16_t first, int16_t n, Fixed y, Fixed h);
// Reports a word of the search (strokes of the held ones from reported_strokes on); count < 1 reports
// "????" over all held strokes. The callback's answer.
long WordRecogEndWord(WordRecog* wr, char** words, unsigned short* scores, long* data, long strokes,
                      long count);
long WordRecogReturnWords(WordRecog* wr, char** words, unsigned short* scores, long* data, long strokes,
                          long count);
// Takes a stroke into the word being written, or ends the word (PrintWordIntake).
void WordRecogAddStroke(WordRecog* wr, TesStroke* stroke, long mode, long breakMode);
