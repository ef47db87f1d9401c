// Umlauts and ring accents: a small stroke written apart above the letters becomes a point element
// (code 16) standing for umlaut dots (`other` 2) or for a ring over the letter before it (`other`
// 66); and the crossing test of strokes that the delayed-strokes stage shares.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

int find_umlaut(low_type* low);
int find_angstrem(low_type* low);
// Whether some element outside the stroke s..e lies inside the stroke's box from below.
bool IsPartOfTrajectoryInside(low_type* low, SPEC_TYPE* s, SPEC_TYPE* e);
// Whether the stroke s..e is part of a sign of its own.
bool IsExclamationOrQuestionSign(low_type* low, SPEC_TYPE* s, SPEC_TYPE* e);
// Whether a crossing pair ties the index range first..last to ink outside it: in storage order, the
// first element of a pair inside the range while its partner, stored after it, lies outside. *found
// gets the pair's first element.
bool find_CROSS(low_type* low, long first, long last, SPEC_TYPE** found);
