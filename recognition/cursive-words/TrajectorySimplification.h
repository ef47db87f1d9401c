// Geometry of the post-processing rules over trace points: which xr types are strong, the kind of
// extremum at a point, a piece of trajectory reduced to its characteristic points (stroke ends,
// extrema, corners), its sharpest turn (its beak) and whether it crosses itself. The point arrays end
// with a pen lift (y = -1), as the evaluation's arrays do; nothing here allocates.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/LowTypes.h"

bool X_IsStrongElem(const xrd_el_type* xr);
// 0 none, 1 top (smallest y), 2 bottom, 3 left (smallest x), 4 right.
int IsAnyExtr(const int16_t* x, const int16_t* y, long i, long eps);
long iXmin_left(const int16_t* x, const int16_t* y, long i, long eps);
long iXmax_left(const int16_t* x, const int16_t* y, long i, long eps);
// The point of a..b farthest from the chord a-b when it marks a real corner, else -1.
long CheckChord(const int16_t* x, const int16_t* y, long a, long b, long cosLimit, long eps);
// Simplifies the n points into xo, yo and io (source indices), at most *count points (n when *count is
// below 1); *count becomes the number kept. 0, or 1 when the room runs out or the input is empty. The
// first and last of more than two points are treated as pen lifts during the run (y is restored).
int filtr_gid(long n, const int16_t* x, int16_t* y, int16_t* xo, int16_t* yo, int16_t* io, long* count,
              long cosLimit, long eps);
// 0 with the sharpest turn of i1..i2 in *beak, or 1 when there is none.
int FindBeak(const int16_t* x, int16_t* y, long i1, long i2, long* beak);
// 1 when i1..i2 crosses itself (with the two segments' start points), 0 otherwise; with minArea above 0
// a crossing counts only when the loop it closes has at least that area.
int CurveHasSelfCrossing(const int16_t* x, const int16_t* y, long i1, long i2, long* first, long* second,
                         long minArea);
