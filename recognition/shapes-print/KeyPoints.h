// Key-point extraction: walks a shape's strokes in chain order (with the strokes of context shapes
// joined end to end), finds each stroke's key points and pieces, joins them into one chain and writes
// it as the shape's general shape; decides the special cases (a dot, a small blob, a scribble, no
// shape). The work areas are three handles made and freed within each call.
#pragma once

class TGeneralShapeUnit;

// A stroke of this many samples or more is no shape.
constexpr unsigned long kMaxShapeSamples = 2500;

// Builds the shape's general shape. On entry type holds the grouping label (6 closed, 7 open); on
// return it is unchanged or 2 (a small blob), 3 (a dot) or 15 (no shape), and score is 1000 (a general
// shape was made) or 10000 (no shape).
void FindKeyPoints(TGeneralShapeUnit* shape, long* type, long* score);
