// The conversion of the final SPECL list into the caller's xr elements: one element per coded special
// element, framed by a start element and a closing break and ended by a terminator, with point
// indices in the numbering of the trace given to `low_level`.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Fills `xrdata`; 0, or 1 when its array cannot hold the start element, a break and the terminator
// (a `size` below 3). Never writes more than `size` elements (at most 120), terminator included.
int exchange(low_type* low, xrdata_type* xrdata);
int AssignInputPenaltyAndStrict(SPEC_TYPE* e, xrd_el_type* xr);
int MarkXrAsLastInLetter(xrd_el_type* xr, low_type* low, SPEC_TYPE* e);
// Inserts link elements where the pattern asks for one, within an array of 120 elements.
int check_xrdata(xrd_el_type* xrd, low_type* low);
// The same within an array of `capacity` elements (terminator included).
int CheckXrDataWithin(xrd_el_type* xrd, low_type* low, long capacity);
// The array must have room for one more element after `dst` (the terminator's place).
int PutZintoXrd(low_type* low, xrd_el_type* dst, xrd_el_type* prev, xrd_el_type* at, uint8_t penalty,
                int16_t k, int16_t* pcount);
