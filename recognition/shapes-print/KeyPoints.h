// Key-point extraction: turns a shape's strokes into its general shape and decides the special cases
// (a dot, a blob, no shape).
#pragma once

class TGeneralShapeUnit;

// Builds the shape's general shape; may change the type (to 2, 3 or 15) and the score (1000 or 10000).
void FindKeyPoints(TGeneralShapeUnit* shape, long* type, long* score);
