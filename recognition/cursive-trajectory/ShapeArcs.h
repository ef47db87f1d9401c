// S, Z and D arcs: the piece of trace running down from an upper element to the lower element after
// it in the same stroke. Halves bending opposite ways make an S (35) or Z (36) element; one bow
// bulging far to a side makes a D element (37 to the right, 38 to the left); a stroke's first upper
// arc and last lower arc may become tips by that piece's shape.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

constexpr uint8_t kCodeS = 35;
constexpr uint8_t kCodeZ = 36;
constexpr uint8_t kCodeDRight = 37;
constexpr uint8_t kCodeDLeft = 38;

// The figures of one pair under examination, reused for every pair.
struct SZD_FEATURES {
  low_type* plow;
  SPEC_TYPE* pel1;
  SPEC_TYPE* pel2;
  SPEC_TYPE* pnew;
  const int16_t* x;
  const int16_t* y;
  const int16_t* xbuf;
  const int16_t* ybuf;
  const int16_t* map;
  int16_t h1, h2;
  int16_t i1b, i1e, i2b, i2e;
  int16_t i_mid, i_start, i_end;
  int16_t i_far1, i_far2;
  int16_t curv1, curv2;
  int16_t dx_mid;
  int64_t is_back;
};

int FindDArcs(low_type* low);
bool FillComplexFeatures(SZD_FEATURES* f);
bool FillCurvFeatures(SZD_FEATURES* f);
bool CheckBackDArcs(SZD_FEATURES* f);
int CheckSZArcs(SZD_FEATURES* f);
int CheckDArcs(SZD_FEATURES* f);
void ArrangeAnglesNearNew(SZD_FEATURES* f);
bool LooksLikeSZ(const int16_t* x, const int16_t* y, long i1, long i2);
bool CurvConsistent(const int16_t* x, const int16_t* y, long i1, long i2, const int16_t* map);
bool CurvLikeSZ(short a, short b, short lim);
