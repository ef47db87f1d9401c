// The classification of a word's strokes before the line is estimated: the labels (`attr`) that keep
// t-bars, dashes, i-dots, umlauts, punctuation and a few shapes of extrema out of the border lists.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Labels the extrema and stroke ends of the list in text mode; answers the number of strokes.
// `t_height` and `t_height_right` keep the largest t heights found (they start from the caller's
// values); `short_strokes` becomes 1, or 0 when a stroke has more than 3 tops or 3 bottoms.
int classify_strokes(low_type* low, long med_ampl, long max_ampl, long n_ampl, long* t_height_right, long* t_height,
                     unsigned long* short_strokes);
