// Circle and ellipse recognition: a closed shape (or a small closed blob) is tested against the circle
// of its bounding box, then fitted with a general ellipse by least squares on a conic, checked by the
// sum of focal distances and by winding once around its centre. Only the shape's first stroke is
// examined. The linear solver is a small fixed-point Gaussian elimination.
#pragma once

#include "base/FixedMath.h"

class TArray;
class TGeneralShapeUnit;
class TStrokeUnit;

// The size of the conic's normal equations.
constexpr unsigned long kConicUnknowns = 5;

// Whether the shape is a circle (type 0) or an ellipse (type 1); fills the interpretation's centre,
// axes and rotation and drops the general shape when it is. type 6, score 10000 and angle 0 otherwise.
bool FindEllipses(TGeneralShapeUnit* u, long* type, long* score, long* angle);
// Whether the major semi-axis (16.16) agrees with the box's diagonal: |4 M^2 - D| / D below 0.3125,
// with whole pixels M (truncated) and D = w^2 + h^2 (rounded sides).
bool EllipseFitsBox(Fixed width, Fixed height, long major);
// Whether the stroke fits the circle of centre c and radius r; score 0 .. 133.
bool IsCircle(TStrokeUnit* s, FPoint* c, long* r, long* score);
// Whether the stroke is an ellipse; c, ra >= rb, angle (16.16 degrees) and score are outputs.
bool IsEllipse(TStrokeUnit* s, FPoint* c, long* ra, long* rb, long* angle, long* score);
// Whether the points wind around c in one direction.
bool TraceContour(TArray* pts, FPoint* c);
// A new array of the stroke's samples as FPoints (the caller disposes it), or null.
TArray* GetPts(TStrokeUnit* s);
// The fixed-point elimination on an n x n matrix kept column by column (element (r, c) at c x ndim + r),
// without row exchanges; columns with a pivot of 1/10000 or less are skipped.
void Decomp(unsigned long n, long ndim, int* a, long* ipvt, int* det);
// Solves with the decomposition. Modes 7, 8 and 9 solve five unknowns and replace a positive last
// unknown by -24.0, -10.0 or -1.0.
void Solve(unsigned long mode, long ndim, int* a, long* ipvt, int* b);
