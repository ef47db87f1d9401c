// Exact measures of a stretch of trace for the later stages and the word matcher's rules: signed
// areas (positive when the path turns clockwise on the screen, y downward), trajectory length, how
// triangular or curved a stretch is, and where its pen lifts are. Areas and lengths are 32-bit
// results: a loop 200 units across does not fit 16 bits.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Signed area of the triangle i1, i2, i3; 0 when a point is a pen lift or i1 <= i2 <= i3 fails.
long TriangleSquare(const int16_t* x, const int16_t* y, long i1, long i2, long i3);
// Signed area of the trace i1..i2 closed by its chord, err 0; 32767 with err 1 when i2 < i1, with
// err 2 when a point of i1..i2 is a pen lift; 0 when i1 = i2.
long ClosedSquare(const int16_t* x, const int16_t* y, long i1, long i2, int16_t* err);
// Signed curvature -1000..1000 of i1..i2 from its closed area against its chord (about 250 (S/D)^2);
// 0 when i1 >= i2 or a point is a pen lift.
int16_t CurvFromSquare(const int16_t* x, const int16_t* y, long i1, long i2);
// Trajectory length of i1..i2 and its chord; 0 with err 1 when i2 < i1, 0 with err 2 and chord 1
// on a pen lift, 0 with chord 1 when i1 = i2.
long LengthOfTraj(const int16_t* x, const int16_t* y, long i1, long i2, long* chord, int16_t* err);
// 1 when i1..i2 looks like two straight sides meeting at im (the farthest point when im < 1).
int IsTriangledPath(const int16_t* x, const int16_t* y, long i1, long i2, long im);
// The sharpest point of the stretch; with dir nonzero only points bending to dir's side count.
long iMostCurvedPoint(const int16_t* x, const int16_t* y, long i1, long i2, long dir);
// 100 x the cosine between P(i2) - P(i1) and P(i4) - P(i3).
long cos_vect(long i1, long i2, long i3, long i4, const int16_t* x, const int16_t* y);
// The horizontal shift of the vertical distance dy under the writing slope (hundredths), rounded.
int16_t SlopeShiftDx(int16_t dy, long slope);
long brk_right(const int16_t* y, long i, long iend);
long brk_left(const int16_t* y, long i, long ibeg);
long nobrk_right(const int16_t* y, long i, long iend);
long nobrk_left(const int16_t* y, long i, long ibeg);
// The height zone (1..13) of e's middle point.
int16_t MidPointHeight(const SPEC_TYPE* e, low_type* low);
// kind 1: the point of least v in i1..i2, kind 3: of greatest v, moved to the middle of its run of
// equal values; any other kind: 0.
long extremum(uint8_t kind, int16_t i1, int16_t i2, const int16_t* v);
