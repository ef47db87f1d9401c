// Side checks of the post-processing: small marks (dots, accents, short bars) that no letter of an
// answer explains, letters that need such a mark and have none, crossings that the prototypes expect
// but the trajectory lacks, letter boxes that overlap the previous letter's the wrong way, and accents
// drawn in the direction of another accented letter. Each check answers a small signed correction;
// nothing here allocates, and every xr index and point index is checked against the word before use.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/PostRules.h"

// A list of xr types, the letters that explain (or need) them, an optional second list, a penalty and
// a height band (lowest and highest height code).
struct SideTable {
  const uint8_t* xrTypes;        // zero-ended
  const uint8_t* letters;        // zero-ended
  const uint8_t* secondLetters;  // zero-ended, or null
  int16_t penalty;
  uint8_t lowestHeight;
  uint8_t highestHeight;
};

// The dot table: marks high above the line and the letters that carry them.
extern const SideTable kXrToLetters0;
// The letter-to-dot table: letters that need a mark, and (second list) an xr type that spares the check.
extern const SideTable kLettersToXr;

constexpr uint8_t kNoNeighbourChar = 0xFF;
// The handheld offset of the control block's `language` field.
constexpr unsigned long kRCLanguage = 6;

// 0, or -penalty when the word's marks of the table are not explained by its letters.
long EvaluateXrToLetters(const uint8_t* word, const xrdata_type* xrdata, const SideTable& table);
long EvaluateWordUsingSideReasoning(const uint8_t* word, const xrdata_type* xrdata);
// 0, or a negative correction when the context's current letter needs a mark that is not there.
long EvaluateLetterUsingSideReasoning(uint8_t c, POST_PARAMS* pp);
bool SmthAboveOrBelowAtNeededHeight(POST_PARAMS* pp, long i, const SideTable& table);
bool BoxesXOverlapOK(const POST_PARAMS* pp, const SideTable& table, const _RECT& box, long j);
// 0, -2, -4 or -6 for the crossings the prototypes of symbols first ... first + count - 1 expect.
long EvaluateMissingCross(POST_PARAMS* pp, long first, long count);
// 0, -1 or -4 for the current letter's box against the previous letter's (previous kNoNeighbourChar
// when absent).
long CalculateBoxes_Side_Result(uint8_t c, uint8_t previous, POST_PARAMS* pp);
// True when the letters' xr range holds more than four strong xrs, or they have none.
bool TooManyStrongElems(const POST_PARAMS* pp, const uint16_t* letters);

// Accent direction codes: 0 a dot, 1 two dots, 2 circumflex, 3 ring, 4 acute, 5 grave, 6 tilde; 7
// ends a list.
constexpr uint8_t kDiacriticsEnd = 7;
constexpr int kDiacriticsCodes = 8;

// Classifies the mark drawn over the points b ... e into direction codes (`codes`, written from the
// first byte). h is the line height; `marks` the number of marks already analysed for the letter;
// `done` is shared by the letter's marks.
void AnalyseDiacriticsDirection(const int16_t* x, const int16_t* y, long b, long e, long h, long width,
                                long height, long marks, bool* done, uint8_t codes[kDiacriticsCodes]);
// The accent check of the current letter: true when it ran, with the penalty (0 or more).
bool CheckDiacriticsDirections(POST_PARAMS* pp, const xrdata_type* xrdata, long* penalty);
