// The angle stage: the sharp turns of the resampled trace (runs of points where the trace turns by a
// right angle or more within a short stretch) become ANGLE elements (mark 11) whose `other` byte tells
// where the inside of the angle opens. Bars, dots, the ends of the trace and the neighbourhood of pen
// lifts are left out.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Where the inside of an angle opens, from the vector (dx, dy) pointing from the apex into the angle.
constexpr uint8_t kAngleInsideBelow = 16;  // an angle pointing up
constexpr uint8_t kAngleInsideAbove = 32;  // an angle pointing down
constexpr uint8_t kAngleInsideRight = 64;  // an angle pointing left
constexpr uint8_t kAngleInsideLeft = 128;  // an angle pointing right

// The direction code (16, 32, 64 or 128) of the vector (dx, dy); the slope parting the sectors is
// tan 75 degrees, so that only steep vectors count as up or down.
uint8_t angle_direction(int16_t dx, int16_t dy, int16_t unused = 0);

// Adds the ANGLE element for the run first..last with the given apex, its direction taken from the
// points apex - k and apex + k, `attr` 1 when c (the run's largest cosine) is negative. Adds nothing
// and returns 0 for a run of one point, or of two whose inside opens up or down; else `Mark`'s result.
int store_angle(low_type* low, int16_t apex, int16_t k, int16_t first, int16_t last, int16_t c);

// The stage: 0 when done (nothing is found in a trace of fewer than 22 points), 1 when the element
// list refuses an element. Uses buffers[3] as scratch.
int angl(low_type* low);
