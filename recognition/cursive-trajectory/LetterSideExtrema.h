// The analysis's last stage: side extrema on the downstrokes and upstrokes between the upper and
// lower elements of a letter. A stroke that bulges sideways on its way gets an element of its own:
// code 14 (`_AN_`) or 40 on a downstroke, 41 on an upstroke. It takes only free slots of the element
// array, and skips a stroke when none is left.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Codes of the side extrema this stage adds.
constexpr uint8_t kCodeSideDown = 40;
constexpr uint8_t kCodeSideUp = 41;
// The xr penalty (`other`) of a strong and of a weak side extremum.
constexpr uint8_t kSidePenaltyStrong = 6;
constexpr uint8_t kSidePenaltyWeak = 2;

// The stage. Returns 1: it never fails.
int PostFindSideExtr(low_type* low);
