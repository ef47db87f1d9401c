// Small geometric and list operations of the late stages (crossings, loops and their neighbours) that
// the word matcher's rules call too, so their results are contracts. All read the point arrays x and
// y (y = -1 marks a pen lift) and none of them allocates or changes the points.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Where `IsPointInsideArea` puts a point.
constexpr int kAreaBorder = 0;
constexpr int kAreaInside = 1;
constexpr int kAreaOutside = 2;

// Whether (px, py) lies on the border of, inside or outside the polygon of the n points x[0..n-1],
// y[0..n-1], closed by the edge from n-1 back to 0. The answer is exact: the crossings of the polygon
// with the horizontal segment from (1, py) to (px, py) are counted, a vertex or a horizontal run on
// that line counting only when the polygon passes from one side of it to the other. 1 with *where
// unchanged on bad arguments (a null array or n < 3), else 0.
int IsPointInsideArea(const int16_t* x, const int16_t* y, long n, int16_t px, int16_t py, int* where);
// Whether (px, py) lies on the edge i1-i2 (ends included); *crossed tells whether the horizontal
// segment from (1, py) to (px, py) crosses that edge.
bool IsPointOnBorder(const int16_t* x, const int16_t* y, long i1, long i2, int16_t px, int16_t py,
                     int* crossed);
// Whether i1..i2 (i1 above i2) holds a gulf open to the right: three forward searches for the greatest
// 2x - y, y - 2x and 2x + y, each giving up a tolerance below its best. *index gets the gulf's deepest
// point, or the rightmost point of i1..i2 when the answer is false.
bool IsRightGulfLikeIn3(const int16_t* x, const int16_t* y, long i1, long i2, long* index);
// The least octagonal distance between five samples of b1..e1 and five of b2..e2; 32767 with
// *failed 1 when an end of either piece is a pen lift.
long CalcDistBetwXr(const int16_t* x, const int16_t* y, long b1, long e1, long b2, long e2, int* failed);
// The first point of i1..i2 (pen lifts skipped) whose y is closest to value; -1 when i1 > i2 or an end
// is a pen lift.
long iClosestToY(const int16_t* y, long i1, long i2, int16_t value);
// The rightmost (leftmost) point reached walking forward from i + 1 until the x falls more than tol
// back from the best, or the stroke ends; the middle of its run of equal x.
long iXmax_right(const int16_t* x, const int16_t* y, long i, long tol);
long iXmin_right(const int16_t* x, const int16_t* y, long i, long tol);
// The same walk on wx x + wy y, without the plateau step.
long iXYweighted_max_right(const int16_t* x, const int16_t* y, long i, long tol, long wx, long wy);
// 100 x the cosine of the vector i1 -> i2 against the slant vector (100, slope).
long cos_normalslope(long i1, long i2, long slope, const int16_t* x, const int16_t* y);
// Signed curvature -1000..1000 of i1..i2: 100 x its closed area over its squared chord.
long CurvNonQuadr(const int16_t* x, const int16_t* y, long i1, long i2);

// The first element after (before) e whose code is not an angle or side extremum (14, 17, 40, 41);
// null when e is null or there is none. `SkipAnglesAndHMoves` also passes slash arcs (39).
SPEC_TYPE* SkipAnglesAfter(SPEC_TYPE* e);
SPEC_TYPE* SkipAnglesBefore(SPEC_TYPE* e);
SPEC_TYPE* SkipAnglesAndHMoves(SPEC_TYPE* e);
// Codes 14, 17, 40 and 41.
bool IsAngleOrSideCode(uint8_t code);
