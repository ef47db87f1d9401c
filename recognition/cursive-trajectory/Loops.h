// The circle stage: where a lower extremum sits between two upper ones like the bottom of a loop (an
// o, a, d or g written in one movement), the two flanks of the loop are searched for the pair of
// points where the trace comes closest to itself; when they come close enough for the loop's size
// and shape, a pair of CLASH elements (mark 6) records them: `other` 99 at the later point, 100 at
// the earlier.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Codes of the two CLASH elements of a closed loop.
constexpr uint8_t kClashLater = 99;
constexpr uint8_t kClashEarlier = 100;

// 1 when the upper part of the element p before the lower extremum e comes down steeply (its last
// rising-to-the-left stretch is narrow against the drop into e), else 0.
int is_narrow_prev(const int16_t* x, const int16_t* y, int16_t pbeg, int16_t pend, const SPEC_TYPE* e);

// 1 when the loop whose bottom is e (between p and n, ANGLE elements skipped) closes: a and b get the
// closest pair of points, one on each flank. T is the height below which an upper element counts as
// high; dir is 0 for a bottom drawn rightward, 1 leftward.
int Clash_my(const int16_t* x, const int16_t* y, int16_t slope, int16_t T, SPEC_TYPE* e, SPEC_TYPE* p,
             SPEC_TYPE* n, int16_t* a, int16_t* b, int16_t dir);

// The stage: 0 on success, 1 when the element list refuses an element.
int Circle(low_type* low);
