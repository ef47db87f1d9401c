// The number recognizer's four search: whether a straight stick (or a flat arc) that the digit search K
// offers is the stick of a 4 - an open 4 drawn upward in one stroke, a closed 4 in one stroke, or a
// stick and a bar in strokes of their own - proposed as a candidate of class 1300 (code 1504, or 1541
// for the open form).
#pragma once

#include "recognition/cursive-words/NumberRecords.h"

// 1 when a 4 was proposed around the drawn chunk of ordinal `ord` (or the shape was taken as a 4 with
// a long top bar, without a candidate), else 0. `work` holds the last bar ordinal that form 3 used.
int FourK(tag_CHUNK_STAFF* staff, int32_t code, long ord, long* work);
// Whether the shallow run through element `element` of stroke `stroke` is short.
int ShortTopBar(const tag_CHUNK_STAFF* staff, long element, const tag_STK* stroke);
