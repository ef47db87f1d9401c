// The picture stage: every stroke is looked at as a whole and recorded as an ordinary stroke, a dot
// (mark 8), a straight stroke or crossing bar (mark 7, cut off the rest of its stroke when it goes
// on), bars inside it and slash arcs (mark 5). Straight strokes and dots are redrawn in the trace as
// straight segments. The stage never changes the point count; a cut replaces a point by a pen lift.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// The most near-vertical sticks the stage keeps.
constexpr int16_t kPictMaxSticks = 80;

// Runs the stage: 0, or 1 on failure (which ends the analysis).
int Pict(low_type* low);
// 1 with out's range set when a near-vertical stick lies between the extremum e and its successor
// in the SPECL array.
int VertStickBorders(low_type* low, SPEC_TYPE* e, POINTS_GROUP* out);
// Rebuilds the stick list into the work block's existing list.
void VertSticksSelector(low_type* low);
// Redraws the stroke ibeg..iend as a straight segment (between its leftmost and rightmost points for
// mark 7, between its top-right and bottom-left corners otherwise), using bx and by as scratch.
// Returns 0.
int FantomSt(int16_t* npoints, int16_t* x, int16_t* y, low_buffer* bx, low_buffer* by, int16_t ibeg,
             int16_t iend, uint8_t mark);
