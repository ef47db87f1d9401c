// The classification of a word's strokes before the line is estimated: the labels (`attr`) that keep
// t-bars, dashes, i-dots, umlauts, punctuation and a few shapes of extrema out of the border lists.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Labels the extrema and stroke ends of the list in text mode; answers the number of strokes.
// `t_height` and `t_height_right` keep the largest t heights found (they start from the caller's
// values); `short_strokes` becomes 1, or 0 when a stroke has more than 3 tops or 3 bottoms.
int classify_strokes(low_type* low, long med_ampl, long max_ampl, long n_ampl, long* t_height_right,
                     long* t_height, unsigned long* short_strokes);

// Labels the stroke ends in numbers mode with digit-stroke classes (1, 4, 201-205, 207, 208); answers
// the number of strokes. `stroke_height` (may be null) receives the mean box height of the strokes
// of class 1 or 202, or of all strokes when there is none.
int classify_num_strokes(low_type* low, long* stroke_height);

// 1 when a word written in text mode looks like a number (digit strokes of like heights that reach
// below or above the middle zone together). Runs `classify_num_strokes` first.
int numbers_in_text(low_type* low, const int16_t* u_bord, const int16_t* d_bord);
