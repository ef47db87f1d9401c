// The height zones of the normalised writing line and the writing slope. After the line stage the
// core band lies between y 10134 and 10214; twelve borders around it name thirteen zones (1 the
// highest). Nothing here allocates or changes the points.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// The band's top and bottom in normalised y.
constexpr int16_t kLineTop = 10134;
constexpr int16_t kLineBottom = 10214;

// Sets `hght`, `hght_max`, `thr_small` and `thr_length` from the box of the normalised points and
// the line mode (rc offset 148).
void DefLineThresholds(low_type* low);
// The zone of y: the least z in 1..12 with y <= hght[z - 1], else 13.
int16_t HeightInLine(int16_t y, low_type* low);
// The slant in hundredths (horizontal over vertical run of the downstrokes), positive when the tops
// lie right of the bottoms; 0 without a downstroke. The sums are 32-bit and the result is clamped to
// 16 bits.
int16_t measure_slope(low_type* low);
