// The filters of the crossing-bar test: how the rest of a stroke that begins with a bar relates to
// the stroke it crosses (how close it comes back, whether the crossed stroke reaches down to the
// writing's base, whether the crossing sits under a left extremum, whether the rest stays away from
// the bar's right end), and three small decisions the bar test also makes inline. They only read.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// R, the carrier of RMinCalc's secondary results: ibeg = kind (2, 3 or 4), iend = a horizontal
// distance (32767 none), ipoint0 = a point of the crossed stroke (-2 none).
constexpr int16_t kRMinKindTwoMeasures = 2;
constexpr int16_t kRMinKindOneMeasure = 3;
constexpr int16_t kRMinKindNone = 4;
constexpr int16_t kRMinNone = 32767;

// The smallest distance between the stroke's rest and the crossed stroke (the group numbered
// stick.other); 32767 when it cannot be measured, 0 when it does not count.
int16_t RMinCalc(low_type* low, SPEC_TYPE* bar, SPEC_TYPE* stick, SPEC_TYPE* stroke, SPEC_TYPE* r);
// 1 when point lies inside the first right extremum (mark 19) after the stick's end in its stroke.
int LeFiltr(low_type* low, SPEC_TYPE* stick, int16_t point);
// 1 when the crossed stroke reaches low enough and the bar part z (attr: LeFiltr's flag, ibeg and
// iend: its range, ipoint0: the distance from the crossing to the bar's left end) is acceptable.
int LowStFiltr(low_type* low, int16_t* h, SPEC_TYPE* stick, SPEC_TYPE* z);
// 1 when q.y is at least (2d + 2) / 5, d the distance from c to the bar's rightmost point.
int RDFiltr(low_type* low, PS_point_type* q, SPEC_TYPE* bar, PS_point_type* c);
// *d = the distance from c to the bar's leftmost point; 1 when the bar's top zone is above 3 or
// *d is above 29.
int SCutFiltr(low_type* low, int16_t* h, SPEC_TYPE* bar, PS_point_type* c, int16_t* d);
// 1 when the directions of two slopes (hundredths, 32767 vertical) differ by an angle whose tangent
// exceeds 0.60 (0.40 with the wide-bar context flag).
int InvTanDel(low_type* low, int16_t s1, int16_t s2);
// 1 when q.x and q.y both exceed the limit of the bar's kind k (16, 22, 6; never for others).
int Oracle(low_type* low, PS_point_type* q, long k);
// The limit of kind k that Oracle uses.
int16_t OracleLimit(long k);
// Whether bit 11 of the control block's flags (offset 144) asks for wider bars.
bool WideBarContext(low_type* low);
