// Small functions over point arrays that every stage of the trajectory analysis and the word
// matcher's rules call: boxes, extreme points and their plateaus, the point farthest from a chord,
// distances, integer square roots and a signed curvature. Ranges include both ends; where stated, a
// point whose y is -1 (a pen lift) is skipped. The values for "none" are part of each contract.
// The plateau functions follow a run of equal values past iend up to the next pen lift: the point
// arrays must end with one (as the analysis's current points always do).
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

void GetTraceBox(const int16_t* x, const int16_t* y, long ibeg, long iend, _RECT* box);
int GetBoxFromTrace(const PS_point_type* trace, long ibeg, long iend, _RECT* box);
int xMinMax(long ibeg, long iend, const int16_t* x, const int16_t* y, int16_t* pmin, int16_t* pmax);
int yMinMax(long ibeg, long iend, const int16_t* y, int16_t* pmin, int16_t* pmax);
void trace_to_xy(int16_t* x, int16_t* y, long n, const PS_point_type* trace);

long ixMin(long ibeg, long iend, const int16_t* x, const int16_t* y);
long ixMax(long ibeg, long iend, const int16_t* x, const int16_t* y);
long iMidPointPlato(long i, long iend, const int16_t* x, const int16_t* y);
long iyMin(long ibeg, long iend, const int16_t* y);
long iyMax(long ibeg, long iend, const int16_t* y);
long iYup_range(const int16_t* y, long ibeg, long iend);
long iYdown_range(const int16_t* y, long ibeg, long iend);
long iMostFarFromChord(const int16_t* x, const int16_t* y, long ibeg, long iend);
long iClosestToXY(long ibeg, long iend, const int16_t* x, const int16_t* y, int16_t px, int16_t py);
long R_ClosestToLine(const int16_t* x, const int16_t* y, const PS_point_type* p, const POINTS_GROUP* range,
                     int16_t* pidx);

long HWRLAbs(long v);
int16_t HWRMathISqrt(int16_t v);
int16_t HWRMathILSqrt(long v);
long DistanceSquare(long i, long j, const int16_t* x, const int16_t* y);
long Distance8(long x1, long y1, long x2, long y2);

// 100 x (distance of the farthest point / chord)^2, negative when the point lies on the right of the
// chord as travelled; 1000 for a chord of no length. Results beyond 16 bits saturate at +-32767.
int16_t CurvMeasure(const int16_t* x, const int16_t* y, long ibeg, long iend, long imid);
