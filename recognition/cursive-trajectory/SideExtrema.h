// Side extrema: the sharp sideways corner that the trace may make between an upper and a lower
// extremum (the nose of a c, the corner of a z). Measured on the current points and confirmed on the
// unfiltered ones; nothing here changes the points.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// What `SideExtr` finds.
constexpr int kSideNone = 0;
constexpr int kSideFirstStrong = 1;   // toward i1
constexpr int kSideSecondStrong = 2;  // toward i2
constexpr int kSideFirstWeak = 3;
constexpr int kSideSecondWeak = 4;

// Whether points i1..i2 have a side extremum, and on which half; *k gets its point (current numbering)
// whatever the result. x0, y0 are the unfiltered points and map takes a current index to them; slope
// is in hundredths; strict makes the shape on the unfiltered points count as consistent.
int SideExtr(const int16_t* x, const int16_t* y, long i1, long i2, long slope, const int16_t* x0,
             const int16_t* y0, const int16_t* map, long* k, unsigned long strict);

// The stage: a stroke's first element is stretched forward, its last backward, toward a side extremum
// between it and its neighbour. Returns 1.
int FindSideExtr(low_type* low);
