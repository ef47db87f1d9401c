// The crossing-bar (hatching) test of the picture stage: a stroke that begins with a flat bar across
// a near-vertical stick of one of the three strokes before it is a crossing stroke (mark 7); when it
// goes on after the bar it is cut there by a pen lift put into the trace, and the rest becomes a
// stroke of its own once the stroke list is rebuilt.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// The marker x of the pen lift a cut puts into the trace.
constexpr int16_t kCutMarkerX = -4;

// stroke: the element the picture stage built (ipoint0: the previous stroke's number); h: the height
// scale. 0 (no bar, or a bar that only cut the stroke), 7 (a crossing bar), or 1 on failure.
int HatchureS(low_type* low, SPEC_TYPE* stroke, int16_t* h);
// The number (1 for the first piece) of the bar piece of the stroke being described, or -2.
int16_t ApprHorStroke(low_type* low);
// Crosses the stick extended upward with the bar extended leftward: 1 with pt and both elements'
// points set when they meet.
int DrawCross(low_type* low, int16_t* h, PS_point_type* pt, SPEC_TYPE* stick, SPEC_TYPE* bar);
// 1 when the stroke after the bar goes back too far to the left to be a bar's continuation.
int ShiftsAnalyse(low_type* low, SPEC_TYPE* stick, SPEC_TYPE* bar, SPEC_TYPE* stroke);
// Moves the bar's end back to the first upper extremum after the crossing: 2, or 1 when there is none.
int HatDenAnal(low_type* low, SPEC_TYPE* bar);
// The final decision over the bar: 7 (a bar), 2 (not one), 0 (judged ordinary) or 1 on failure.
int StrokeAnalyse(low_type* low, int16_t* h, SPEC_TYPE* bar, SPEC_TYPE* stroke, SPEC_TYPE* stick,
                  unsigned long constructed);
// Makes point i + 1 a pen lift of x marker_x after moving point i + 2 four fifths of the way toward
// pt (toward point i + 1 when pt->x is -2), rebuilds the stroke list and shortens or drops the sticks
// that held point i + 1. 1 on success or when there is nothing to do, 0 on failure.
int InsertBreakAfter(low_type* low, int16_t marker_x, int16_t i, PS_point_type* pt);
