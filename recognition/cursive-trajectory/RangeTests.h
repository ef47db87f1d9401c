// Range tests of the picture stage over the current points: where two ranges of the trace cross
// (narrowing both to the crossing segments), whether one range's box covers another's, which element
// of the array relates to a range, two box tests, and the crossing marks that a straight stroke
// records of the near-vertical sticks it crosses. A range is a POINTS_GROUP whose box is not read.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Narrows g1 by halves to a short part that still meets g2's box: 1 when the boxes meet (touching
// counts), else 0 with g1 set to -2, -2.
int Close_To(low_type* low, POINTS_GROUP* g1, POINTS_GROUP* g2);
// 1 when a segment of g1 crosses one of g2: pt the crossing, g1 and g2 the two segments; else 0.
int Find_Cross(low_type* low, PS_point_type* pt, POINTS_GROUP* g1, POINTS_GROUP* g2);
// 1 when g1's box contains g2's.
int Box_Cover(low_type* low, POINTS_GROUP* g1, POINTS_GROUP* g2);
// The array index of the first element of the mark that relates to g, or -2; flags in and out.
int16_t SpcElemFirstOccArr(low_type* low, int16_t* flags, POINTS_GROUP* g, uint8_t mark);
// 1 when g2's x edge side2 (0 left, 1 right) is at or left of g1's edge side1 (and for other sides).
int IsAnythingShift(low_type* low, POINTS_GROUP* g1, POINTS_GROUP* g2, int16_t side1, int16_t side2);
// 1 when the box of points i1..i2 is less than 27 wide and less than 27 tall.
int BoxSmallOK(int16_t i1, int16_t i2, const int16_t* x, const int16_t* y);
// Records in a straight stroke's element (mark 7, not cut) the first points of the crossing
// segments of at most two sticks of the work block's stick list that cross it.
void FillCross(low_type* low, SPEC_TYPE* stroke);
