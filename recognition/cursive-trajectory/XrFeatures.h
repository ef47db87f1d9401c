// Features of the xr elements that the letter matcher compares with its prototypes: the word's slant
// from the raw trace, the relative height and shift classes of every element (bytes 3 and 4) and the
// direction in which the trajectory leaves or reaches it (byte 5, one of 32 sectors).
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Class limits: a value has class 1 below limit[1], class i from limit[i-1] up to limit[i], class 15
// from limit[14] on.
extern const int32_t kSHRShiftLimits[16];
extern const int32_t kSHRRatioLimits[16];
// 100 x the tangents near the borders of the 11.25-degree sectors.
extern const int16_t ratio_to_angle[8];

// A direction walk: from origin `ipoint`, starting at `istart`, stopping at `ilimit` at the latest
// (0: no limit); the vector found runs from (x1, y1) to (x2, y2).
struct vect_type {
  int64_t ipoint;
  int64_t istart;
  int64_t ilimit;
  int64_t x1;
  int64_t y1;
  int64_t x2;
  int64_t y2;
};

// The slant of the first n trace points in hundredths, downstrokes weighted eight times; 0 below 10.
long GetCurSlope(long n, const PS_point_type* trace);
// The direction sector 0..31 of (dx, dy), dy counted upward: 0 right, 8 up, 16 left, 24 down.
int GetAngle(long dx, long dy);
// Bytes 3 and 4 of every element: 1 when the array has fewer than 3 elements, else 0.
int FillSHR(long slant, xrdata_type* xr, low_type* low);
// Byte 5 of elements 1 .. len - 1. Returns 0.
int FillOrients(long slant, xrdata_type* xr, low_type* low);
// The limit of a walk from element k: the nearest upper, lower or bit-16 element after it (forward)
// or before it. Returns 0.
int GetBlp(long forward, vect_type* v, long k, xrdata_type* xr);
// The walk itself over trace points 1 .. npoints - 1. Returns 0.
int GetVect(long forward, vect_type* v, const PS_point_type* trace, long npoints, long dist);
// The slant, then heights, shifts and orientations; `FillSHR`'s result.
int FillXrFeatures(xrdata_type* xr, low_type* low);
