// Strokes and shapes made for re-recognition: strokes built from integer points and prepared as if
// just drawn, the stroke units that wrap them, and the context shape units made from a view's
// polygon. Every failure answers null and frees what the call made.
#pragma once

#include "graphics/Rectangles.h"
#include "recognition/framework/Strokes.h"

class PUnitPublic;
class RefVar;
class TArray;
class TGeneralShapeUnit;
class TStrokeUnit;

// The largest whole-pixel coordinate a sample holds; larger ones are clamped to it.
constexpr long kLargestSamplePixel = 2047;

// Packs a tablet point: coordinates at or below 0 become 0, larger ones keep whole eighths of a pixel
// up to the field's largest; the pressure (at most 7) and bit 1 of the flags as the sample flag.
void SetTabPt(SamplePt* out, const TabPt* in);
// Bounds, a duration of 2 ticks ending now, the done flag; the far edges of the bounds excluded.
void PrepStrokeForRecognition(TStroke* stroke);
// A stroke of the points moved by the offset, each with pressure 1 and no flag; not prepared. Null
// when out of memory.
TStroke* MakeStroke(const Point* points, long count, Point offset);
// Prepares the stroke and wraps it (it becomes the unit's) in a stroke unit of level 2 in the domain
// of the 'STRK' recognizer; null when there is no such recognizer or no memory.
TStrokeUnit* MakeStrokeUnit(TStroke* stroke, TArray* areas, long contextID);
// The same from points; the stroke is freed when the unit cannot be made.
TStrokeUnit* MakeStrokeUnit(const Point* points, long count, TArray* areas, Point offset, long contextID);

// The points of a view's polygon, read from its `points` binary: a 16-bit kind, a 16-bit count and
// the points as {v, h} 16-bit pairs, all in host order, relative to the view's top-left corner.
//   offset 0  kind
//   offset 2  count (only as many points as the binary holds are read)
//   offset 4  count x {v, h}
struct PolygonPoints {
  long kind = 0;
  long count = 0;
  const Point* points = nullptr;
};
// A context shape unit of the polygon for the view's bounds, or null (a polygon without points
// makes none; neither does a missing 'STRK' or 'GSHP' recognizer).
TGeneralShapeUnit* MakeGeneralShape(PUnitPublic* unit, const PolygonPoints& polygon, const Rect& bounds,
                                    long contextID);
// The same from a `points` binary; null for a value that is not one.
TGeneralShapeUnit* MakeGeneralShape(PUnitPublic* unit, const RefVar& points, const Rect& bounds,
                                    long contextID);
