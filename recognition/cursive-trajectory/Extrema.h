// Extremum extraction: for every stroke that is not a special stroke, a BEG element, the extrema of
// up to four projections of its points (found with a depth so that small wobbles are ignored, maxima
// and minima of one kind alternating) and an END element.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// A general projection f(j) = (a x[j] + b y[j]) / d over ibeg..iend with its depth and the marks of
// a maximum and a minimum.
struct _ENVIRONS {
  int16_t ibeg;
  int16_t iend;
  int16_t depth;
  int16_t a;
  int16_t b;
  int16_t d;
  uint8_t mark_max;
  uint8_t mark_min;
};

int Extr(low_type* low, int16_t depth2, int16_t depth1, int16_t depth4, int16_t depth8, int16_t passes,
         int16_t flags);
int BigExtr(low_type* low, int16_t ibeg, int16_t iend, int16_t kind, int16_t depth);
void DirectExtr(low_type* low, _ENVIRONS* env, SPEC_TYPE* templ, int16_t i);
