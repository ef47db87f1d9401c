// Gaps and glitches in a border list: records that step away from their neighbours and come back.
// The marks go into the records' `susp` codes (30/20 a single record lower/higher, 50/40 two records
// dipping/rising, 70/60 three or more); nothing else changes. Percent thresholds are compared as
// 64-bit products, so no input overflows them.
#pragma once

#include "recognition/cursive-trajectory/ExtrLists.h"

// Threshold tables indexed base + 4 x position class + direction (base 0 upper, 2 lower list;
// direction 1 for a step downward).
extern const int32_t TG1[12];
extern const int32_t H1[12];
extern const int32_t TG2[12];
extern const int32_t H2[12];

// State codes of the gap and glitch marks.
constexpr int16_t kGapLow = 30;
constexpr int16_t kGapHigh = 20;
constexpr int16_t kGlitchPairLow = 50;
constexpr int16_t kGlitchPairHigh = 40;
constexpr int16_t kGlitchRunLow = 70;
constexpr int16_t kGlitchRunHigh = 60;

// How far the record's extremum lies from its neighbouring opposite extrema (>= 0); `mark` is the
// list's mark (YMAX lower, YMIN upper). A record without element has amplitude 0.
long calc_ampl(EXTR record, const int16_t* y, uint8_t mark);
void find_gaps_in_line(EXTR* list, long n, long n_line, long med_ampl, uint8_t mark, long x_first,
                       long x_last, const int16_t* d_bord, const int16_t* y, unsigned long coarse,
                       unsigned long wide);
// `x` and `y` (the element points) may be null: no slant correction then.
void find_glitches_in_line(EXTR* list, long n, long med_ampl, uint8_t mark, long x_first, long x_last,
                           const int16_t* d_bord, const int16_t* x, const int16_t* y, long max_width,
                           unsigned long fixed, unsigned long wide);
