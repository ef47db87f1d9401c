// The number recognizer's digit search K: the symbols built from straight pieces, flat arcs and small
// rings - the hash sign, x, 4 (through the four search), 7, the percent sign and the 8 of two S-shaped
// halves - proposed as candidate low objects of class 1300.
#pragma once

#include "recognition/cursive-words/NumberRecords.h"

// -1 when there are no class-500 objects, else 1 when the last one examined gave an 8, else 0. The
// work class is restored.
int SearchDigit_K(tag_CHUNK_STAFF* staff);
// Whether the drawn chunk of ordinal `ord` (0 or 1) and the word's second stroke form an x (the
// candidate then added).
int TwoStrokeX(tag_CHUNK_STAFF* staff, long ord);
// Adds the x candidate over elements first ... last when chunks a and b cross as an x's strokes do.
int CrossedX(tag_CHUNK_STAFF* staff, long a, long b, long first, long last);
// Whether stroke `stroke` is a small closed ring of about `size`.
int SmallRing(const tag_CHUNK* chunks, const tag_STK* strokes, long stroke, int32_t size);
