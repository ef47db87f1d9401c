// Colons: two dots written one above the other in consecutive strokes belong between letters,
// framed by breaks, not to a letter. `RestoreColons` finds such pairs among the points and short
// marks the delayed-strokes stage placed, and `PutColonAtItsPlace` moves each pair to the gap of the
// word where its x falls. Also the small list functions about dots and angles.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Finds and moves colons; returns 0 (never fails).
int RestoreColons(low_type* low);
// Moves the dots a and b to the gap nearest their x: 1 when done or already in place, 0 when no
// place was found or no slot was free for a break.
int PutColonAtItsPlace(low_type* low, SPEC_TYPE* a, SPEC_TYPE* b);
// Makes the breaks next to e skip it, before e is taken out of the list.
void AdjustBegEndWithoutPoint(SPEC_TYPE* e);
// True when e's successor is an upper element and point ipt lies left of its top, or above it and
// less than dxmax to its right.
bool LooksLikeIAndPoint(SPEC_TYPE* e, long ipt, int16_t dxmax, const int16_t* x, const int16_t* y);
// The first element after (before) e whose code is not 13, 14, 16 or 17; null when none; e when e
// is null.
SPEC_TYPE* SkipRealAnglesAndPointsAfter(SPEC_TYPE* e);
SPEC_TYPE* SkipRealAnglesAndPointsBefore(SPEC_TYPE* e);
// True when something between a and b (both excluded) is more than a point or a bar, or an angle
// (codes 14, 17) outside lo..hi.
bool IsSmthRelevant_InBetween(SPEC_TYPE* a, SPEC_TYPE* b, long lo, long hi);
// Codes 1, 18, 19, 20: the breaks between strokes.
bool IsBreakSpecl(const SPEC_TYPE* e);
