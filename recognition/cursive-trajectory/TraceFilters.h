// Cleaning, thinning and resampling of the current points before extrema are looked for. Every
// operation keeps, for each new point, the index of the trace point it stands for (`buffers[2]`), so
// that results can be reported in the numbering of the trace given to `low_level`.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

extern const int16_t sqrtab[128];

void Errorprov(low_type* low);
int PreFilt(int16_t eps2, low_type* low);
// x and y must be the trace copies (`xbuf`, `ybuf`), not the buffers the output goes to.
int Filt(low_type* low, int16_t eps2, int16_t mode);
int PSProc(low_type* low, int16_t last);
int16_t NewIndex(const int16_t* map, const int16_t* y, int16_t idx, int16_t n, int16_t mode);
