// The in-stroke bar test of the picture stage: a flat, left-to-right piece that crosses the steep
// piece two places before it in the same stroke (a t or an f written without lifting the pen)
// becomes an element of mark 5 whose two points surround the crossing.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// head: the stroke's header descriptor; stroke: its element, the template of the added elements
// (its mark becomes 5 when a bar is found); h: the height scale. 0, or a refused addition's result.
int InStr(low_type* low, _SDS_TYPE* head, SPEC_TYPE* stroke, int16_t* h);
