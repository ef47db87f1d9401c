// The one entry of the trajectory analysis: `low_level` turns the pen trace of one written word into
// xr elements. Its work block lives on the caller's stack and takes two blocks from the recognizer's
// allocator (the element array and one point block), both freed before it returns on every path.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// 0 on success (the elements are in `xrdata`), 1 on failure with `len` 0 (untouched for a trace of
// fewer than 3 points). The number of points, pen lifts included, is the control block's offset 150.
int low_level(PS_point_type* trace, xrdata_type* xrdata, rc_type* rc);

// Whether VELTOR_TRACE_CURSIVE is set (to anything); read once.
bool TracingCursive();

int PrepareLowData(low_type* low, PS_point_type* trace, rc_type* rc, int16_t** pblock);
int BaselineAndScale(low_type* low);
int AnalyzeLowData(low_type* low, PS_point_type* trace);

void SetXYToInitial(low_type* low);
void FillLowDataTrace(low_type* low, PS_point_type* trace);
void GetLowDataRect(low_type* low);
int LowAlloc(int16_t** pblock, int16_t nbuf, int16_t bufsize, low_type* low);
void low_dealloc(int16_t** pblock);
bool AllocSpecl(SPEC_TYPE** pspecl, int16_t n);
void DeallocSpecl(SPEC_TYPE** pspecl);
int16_t MaxPointsGrown(int16_t n);

// The bytes of a point block for `max_points` point slots and buffers of 3303 values.
unsigned long LowPointBlockSize(long maxPoints);
// Whether every drawable point of the trace (its last point aside, which becomes a pen lift) lies
// where the stages' 32-bit products cannot overflow: x and y at most 16,383, y not below -1.
bool TraceWithinTablet(const PS_point_type* trace, long count);
