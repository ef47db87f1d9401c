// The number recognizer's second looks: all digit answers read again together in their left-to-right
// order and corrected by context (low ones as commas, slanted ones as slashes, commas as dots, ones as
// brackets, eights from three arcs, sevens as closing brackets, crossbars, doubled angle brackets as
// guillemets, parts of letters and styles the writer does not use), then written as the final symbol
// list with placeholders for the ink that no answer explains. Nothing outside the low-object list and
// the answers' codes changes.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberRecords.h"

constexpr int32_t kClassPieces = 1200;
constexpr int32_t kClassFinalSymbols = 1900;
constexpr long kMostSecondLookAnswers = 30;
constexpr long kMostListedPieces = 33;

// The number of objects it added to class 1900 (0 when class 1300 holds no answer). `variants` holds
// one byte per digit whose bits 0-3 allow its prototype variants; `box` is the number's box.
long DigitsSecondLooks(LOBlock* lo, const tag_CHUNK* chunks, const int32_t* realInd, const tag_STK* strokes,
                       long nStrokes, const tag_wapx_type* apx, const uint8_t* variants, const tag_BOX& box);
