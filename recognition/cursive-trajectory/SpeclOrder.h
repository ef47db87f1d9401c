// Tidying of the SPECL list between the analysis stages: strokes left without elements are dropped,
// the elements are put in trajectory order with each stroke's BEG and END in place, the extrema that
// only the picture stage needed are cut away, and the stroke structure is checked. A crossing or
// closure pair (marks 6, 9, 10) is stepped over, moved and removed as one element, never split.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// Removes every BEG directly followed by an END from the array (slots in list order, no special
// stroke marked yet) and relinks the remaining slots in slot order when anything was removed.
void OperateSpeclArray(low_type* low);
// Orders the list by `ibeg`, each BEG before everything starting at its point with the shortest
// extremum or special stroke starting there right after it, each END after the elements ending at
// its point. At most len x len moves. 0, or 1 when the moves run out, a BEG has no eligible element
// starting at its point, or the walk back from a BEG passes the head.
int Sort_specl(SPEC_TYPE* specl, int16_t len);
// Drops BEG-END pairs, then checks that strokes neither nest nor close unopened: 0 when well formed,
// 1 otherwise (also for fewer than 4 slots or an empty list).
int Clear_specl(SPEC_TYPE* specl, int16_t len);
// Keeps only the special strokes that the picture stage appended behind the extrema, moved down to
// slot 1, with `special` rebuilt; resets the list when there is none. Returns 0.
int Surgeon(low_type* low);
// 1 when a lies like the bottom of a loop under the two upper extrema b and c (normalised y).
int look_like_circle(SPEC_TYPE* a, SPEC_TYPE* b, SPEC_TYPE* c, const int16_t* y);
