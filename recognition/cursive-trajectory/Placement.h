// Placement of delayed strokes: each bar (code 13) and point (code 16) written after its letter is
// moved to just before the element of the letter it belongs to, or left to the punctuation rules.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

int placement_XT_ST(low_type* low);
// A last slanted stroke of two elements written left of its word across earlier ink goes into the
// word after the lower turn it crosses, between a break and a drop.
int placement_X(low_type* low);
void Placement_XT_CUTTED(SPEC_TYPE* e, low_type* low);
// True when it placed the bar e (as two bars, one before each stem it crosses).
bool DoubleXT(SPEC_TYPE* e, low_type* low);
void Placement_XT_With_HATCH(SPEC_TYPE* e, SPEC_TYPE* first_crossing, low_type* low);
void Placement_XT_WO_HATCH_AND_ST(SPEC_TYPE* e, low_type* low);
// From the first element after `from` that is not a point, bar, tie or an element starting at or
// before `index`, back to the nearest upper element starting at or before it; `from` when none.
SPEC_TYPE* FindClosestUpperElement(SPEC_TYPE* from, long index);
// The first and last point of the stroke group of the nearest element before e that is not a break
// or point; 0 and 0 when there is none.
void GetStrokeWhichBelongsToRestricted(SPEC_TYPE* e, low_type* low, long* gbeg, long* gend);
// Moves e to just before t unless the punctuation rules keep it, nothing was found or t is the head.
void Put_XT_ST(low_type* low, SPEC_TYPE* t, SPEC_TYPE* e, bool found);
