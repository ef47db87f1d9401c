// The writing step: the word's typical horizontal distance between neighbouring downstrokes and
// upstrokes, 5/3 of the mean width of the diagonal pieces of the trace between its turning points,
// with the word's slant taken out. Gaps, dots, bars and breaks are measured against it.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// The step used when the trace gives none, and what a step from few pieces is blended with.
constexpr int16_t kDefaultWritingStep = 40;

// How far `writing_step` can be trusted.
constexpr int16_t kStepMeasured = 0;  // from more than seven pieces
constexpr int16_t kStepDefault = 1;   // not measurable: the default
constexpr int16_t kStepBlended = 2;   // from four to seven pieces, blended half-and-half with the default

// Measures the diagonal pieces (neither k times taller than wide nor k times wider than tall, more
// than four points) of points ibeg..iend: the sums of their slant-corrected widths and of their
// heights, and their number. With trim set and at least four pieces, the least and greatest width and
// height are left out and the count lowered by two. True when the count is not 0.
bool delta_interval(const int16_t* x, const int16_t* y, long ibeg, long iend, long k, long slope, long* sum_dx,
                    long* sum_dy, long* count, unsigned long trim);

// The slope the slant correction uses: none for a negative slope, steep slopes halved above 50.
long ClampedWritingSlope(long slope);

// The step of the work block's points into *step; returns the kind. With blend 0 the measured value
// (or 0) is left unblended and no default is put in.
int16_t DefineWritingStep(low_type* low, int16_t* step, unsigned long blend);
