// Two tests of the picture stage over the stroke descriptors: whether a whole stroke is a straight,
// nearly horizontal stroke (a bar written on its own: mark 7), and the slash arcs inside an ordinary
// stroke, downstrokes that bend one way and then the other (mark 5 elements with graded flags).
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// 7 with stroke->mark = 7 when the stroke (top zone in `code`, bottom zone in `attr`) is straight,
// else 0 with stroke->mark = 0. head is its header descriptor. Mode 1 widens the limits by 22
// percent; modes 1 and 2 also apply YFilter.
int SPDClass(low_type* low, int16_t mode, SPEC_TYPE* stroke, _SDS_TYPE* head);
// 1 when a gently rising candidate piece is crossed far from its right end by the stick of a
// neighbouring stroke that reaches the base line.
int YFilter(low_type* low, _SDS_TYPE* piece, SPEC_TYPE* stroke);
// Adds the slash arcs found in the stroke ibeg..iend: 1 when an addition was refused, else 0.
int SlashArcs(low_type* low, long ibeg, long iend);
// 1 when i1..i2, perhaps widened by one point at either end, bulges to side 6 (left) or 7 (right)
// by more than 7 percent of its chord.
int ArcTurnsOK(low_type* low, long side, long i1, long i2);
// 1 when point e2.ipoint0 lies more than 7 below point e1.iend.
int DownStepOK(low_type* low, SPEC_TYPE* e1, SPEC_TYPE* e2);
