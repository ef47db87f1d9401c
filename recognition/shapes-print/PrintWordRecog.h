// The print engine's word recognizer as the engine interface sees it: the settings the engine keeps
// in it, the strokes of the pending word, and the word end that reports choices through the engine's
// callback. The word breaking, segmentation, net and search that read a word are not in yet: until
// they are, every word end reports the one choice "????" (cost 32766), the ink-grouping mode reports
// the word's strokes without choices, and the baseline pass measures the strokes' bounds.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/Memory.h"

struct BiGrammar;
struct BiGrammars;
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

struct WordRecog {
  // Set up by WordRecogCreate2.
  WordRecogCallback callback;
  long max_choices;
  const BiGrammars* grammars;
  void* net;
  uint8_t owns_strokes;
  // Set by the engine interface.
  TesResultsCallback final_callback;
  long res_x;  // whole units
  long res_y;
  uint32_t area_flags;
  long grammar_index;  // >= 0 a loaded grammar; -1 - index a private copy of one; -1 a context
  BiGrammar* grammar;
  Handle area_dicts[kTesAreaDicts];
  int16_t box_base;
  int16_t box_left;
  int16_t box_right;
  int16_t box_top;
  int16_t box_bottom;
  uint8_t box_height;
  uint8_t box_x_space;
  uint8_t box_y_space;
  FRect char_rect;  // top -1: no box set
  void* char_box;   // the boxed-character reader, none yet
  int16_t char_box_strokes;
  long classify_mode;
  long word_spacing;
  // The pending word.
  TesStroke** strokes;
  long stroke_count;
  long stroke_capacity;
  // The baseline rectangle of the last word: left 0, top = baseline - mean height, right = width,
  // bottom = baseline, relative to the word's top left (16.16).
  FRect word_line_rect;
};

WordRecog* WordRecogCreate2(void* userData, WordRecogCallback callback, long maxChoices,
                            const BiGrammars* grammars, void* net, uint8_t ownsStrokes);
void WordRecogDestroy(WordRecog* wr);
// Forgets the pending word.
void WordRecogClear(WordRecog* wr);
// Frees the large buffers; WordRecogResume makes them again.
void WordRecogSuspend(WordRecog* wr);
void WordRecogResume(WordRecog* wr);
// Adopts the stroke for the pending word; a null stroke ends the word and reports it.
void WordRecogAddStroke(WordRecog* wr, TesStroke* stroke, long mode, long breakMode);
