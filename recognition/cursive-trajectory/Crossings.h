// The crossing stage: every place where the trace passes close to an earlier part of itself becomes
// a pair of adjacent elements, the later passage first: CROSS (mark 9) for a real crossing within a
// stroke, CLASH (mark 6) for a near touch within a stroke or a meeting of two strokes, mark 10 where
// a bar stroke is involved. Each place is recorded once.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Squared distances below which two points count as close, by their index gap (entry 63 for more).
extern const int16_t eps0[64];  // scanning within a stroke
extern const int16_t eps1[64];  // growing a place within a stroke
extern const int16_t eps2[64];  // scanning and growing between two strokes
extern const int16_t eps3[64];  // whether a place within a stroke is a crossing

// The stage: 0 when done, 1 when the element list refuses an element or a point pair it examines
// names no trace point or a pen lift.
int Cross(low_type* low);
