// Punctuation among the delayed strokes: a point or bar that belongs to no letter (an apostrophe,
// quotes, a dash, a final point, a low comma-like point) is marked and, where the word needs a break
// there, followed by a drop (mark 68, code 20, height zone 7) or a recoded break.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// True when e was handled as punctuation or must stay where it is; false lets the caller move e
// before the target.
bool punctuation(low_type* low, SPEC_TYPE* target, SPEC_TYPE* e);
// Marks a break after e: a following break becomes wide, else a drop is put after e.
void insert_drop(SPEC_TYPE* e, low_type* low);
bool RestoreApostroph(low_type* low, SPEC_TYPE* a);
// The squared length of the point a from its first to its last point, in 32 bits.
long ApostropheSquaredLength(const low_type* low, const SPEC_TYPE* a);
// The element after which the point a belongs; with `place` a is moved there between two drops.
SPEC_TYPE* PlaceApostrophe(low_type* low, SPEC_TYPE* a, bool place, short* inside);
bool IsNearI(const SPEC_TYPE* e);
bool is_X_crossing_XT(SPEC_TYPE* e, low_type* low, uint8_t* drop);
// Quotes: true when e and its neighbour were put as leading or trailing quotes.
bool FindQuotes(SPEC_TYPE* e, low_type* low);
// 1 when the points first..last lie left of all other ink, 2 when right of it, else 0.
int QuoteSide(low_type* low, long first, long last);
void PutLeadingQuotes(low_type* low, SPEC_TYPE* q1, SPEC_TYPE* q2);
void PutTrailingQuotes(low_type* low, SPEC_TYPE* q1);
bool IsStick(const SPEC_TYPE* s, const SPEC_TYPE* n);
