// The number recognizer's decision maker: every digit search over the chunks of one word, the conflicts
// between their candidates settled, the number cut into digit-sized groups of strokes, the second looks
// and the number search, the reading written into the symbol records, the strokes the symbols use set
// apart from the letter parts, and the verdict. Everything it makes lives in the word's low-object list.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/NumberRecords.h"

constexpr int32_t kClassUsedStrokes = 2000;
constexpr int32_t kClassLetterParts = 2100;

// Verdicts: no number, a number with letter parts, a pure number (bit 1 set).
constexpr int kNoNumber = 0;
constexpr int kNumberWithLetters = 1;
constexpr int kPureNumber = 3;

// The verdict. `boxes` receives the reading (room for `kMaxNumBoxes` records, the last used one ending
// it); `pieces` receives the letter parts as pairs of first and last trace point, allocated with
// HWRMemoryAlloc and the caller's to free (null and 0 when there are none).
int Digits(tag_CHUNK_STAFF* staff, tag_BOX box, long strokeHeight, tagNumBox* boxes, int32_t** pieces,
           long* nPieces);
// The live further symbols of the searches (class 2200) put into a reading of n records by their left
// edges, each with its symbol, box and the first and last trace points of its chunks; the new count
// (at most 23 records).
long InsertSearchSymbols(const tag_CHUNK_STAFF* staff, tagNumBox* boxes, long n);
// The number of groups made (0 without a drawn chunk); one class-1200 object per group.
long CutNumberInDigits(tag_CHUNK_STAFF* staff);
