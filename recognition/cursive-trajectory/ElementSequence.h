// The element-sequence stage: the SPECL list of marks becomes a coded sequence. Each stroke's BEG and
// END take over its first and last extremum (or the bar or dot that the stroke is), a drop element
// stands between strokes unless two strokes join, angles clear of crossings get their codes and the
// remaining extrema are coded by the width of their turn. Nothing here allocates: the drop elements
// reuse the slots of absorbed elements or take a free slot of the array.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Codes the stage gives.
constexpr uint8_t kCodeWideUpper = 2;
constexpr uint8_t kCodeInStroke = 15;
constexpr uint8_t kCodeSharpAngleRight = 17;
constexpr uint8_t kCodeBreak = 18;
constexpr uint8_t kCodeCutBreak = 20;
constexpr uint8_t kCodeSlashArc = 39;

// `other` of a closure pair's later element, and the flag of a stroke cut off a bar.
constexpr uint8_t kCutFlag = 8;

// Prepares bars, dots, closure pairs and stroke ends for the coding: closures inside a crossing pair
// of their stroke go, stick crossings stand after the bar they cross, high narrow bars become dots and
// low flat dots bars, and the last extremum of a stroke stands right before its END. 0, or 1 when an
// END has no element to take.
int init_proc_XT_ST_CROSS(low_type* low);
// Stroke begins and ends absorb their first and last element; drop elements go between strokes, or
// two strokes close enough whose ends meet as an upper and a lower turn are joined. 0, or 1 when a
// stroke begin finds nothing to absorb, or no slot is left for a drop element.
int process_ZZ(low_type* low);
// Angles that stand clear of their neighbours are coded 14 or 17; the others leave the list. 0.
int process_AN(low_type* low);
// Codes the remaining extrema (2, 3, 7, 8 by the width of their turn) and in-stroke elements. 0.
int process_curves(low_type* low);
// The stage: 0, or 1 when the analysis must end.
int lk_begin(low_type* low);
// A narrow lower element between two upper ones that looks like the sharp bottom of a letter becomes
// code 8 or 7.
void Adjust_I_U(low_type* low);
