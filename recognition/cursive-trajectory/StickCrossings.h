// The first and last steps of the crossing stage: stick crossings (the pen down and back up, or up
// and back down, along nearly the same path) decided and merged into one element, and the elements
// inside classified loops kept, moved out or dropped before each loop becomes one element.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

int analize_sticks(low_type* low);
int del_inside_circles(low_type* low);
// Whether the stroke end b, an arc, lies on the stick whose earlier passage is n; sets the code of
// n's partner (n->prev) when it does.
bool EndIUIDNearStick(SPEC_TYPE* b, SPEC_TYPE* n, const int16_t* x, const int16_t* y);
// Sets the direction, or turns into a stroke start or end, a merged element of code 3 or 7.
void check_IU_ID_in_crossing(SPEC_TYPE** pe, const int16_t* x, const int16_t* y);
// Puts back after e's partner the first angle of the array, in storage order, that was taken out
// with the bits of `mask` and overlaps e; false when there is none.
bool Restore_AN(low_type* low, SPEC_TYPE* e, uint8_t mask);
// Removes the crossing pair that begins at e; returns the element that followed it.
SPEC_TYPE* cross_little(SPEC_TYPE* e);
