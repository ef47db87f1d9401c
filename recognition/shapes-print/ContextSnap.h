// Snapping a beautified shape's free ends onto the context shapes its grouping linked them to: onto
// a vertex, onto a side (at the crossing with the shape's own end side, or at the nearer end of that
// side), or onto a circle (where the end side becomes a tangent, at a quadrant point, or by radial
// projection). A straight line between two circles of one size becomes their common tangent.
#pragma once

#include "base/FixedMath.h"

class TGeneralShapeUnit;
class TStroke;
struct GeneralPt;

// Snaps the first key point by the start link and the last by the end link.
void SnapPtToLC(TGeneralShapeUnit* shape);
// Snaps pt (an end key point) by link which (0 start, 1 end) onto the context polyline whose
// corners are the stroke's samples; nb is the key point next to pt.
void SnapPtToLine(TGeneralShapeUnit* shape, long which, GeneralPt* pt, GeneralPt* nb, TStroke* stroke);
// Snaps pt onto the circle; 1 when pt and nb were both placed as the ends of a common tangent of the
// circle and other (a circle of the same size), else 0.
long CircleTan(TGeneralShapeUnit* circle, TGeneralShapeUnit* other, FPoint* pt, FPoint* nb, long dist);
// The circle step of SnapPtToLC for one end.
long SnapPtToCircle(TGeneralShapeUnit* shape, long which, FPoint* pt, FPoint* nb, TGeneralShapeUnit* circle);
