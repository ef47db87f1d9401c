// Strokes as script objects. A stroke is a binary of class 'stroke holding 4 bytes a point (y then x,
// each a signed 16-bit big-endian count of eighths of a pixel, no header); a stroke bundle is a frame
// of class 'strokeBundle holding an array of strokes, their bounds and their times. Here are the
// conversions between these, points arrays and the framework's strokes, drawing a bundle, polygons
// made of strokes and the script functions that read strokes, units and gestures.
#pragma once

#include "base/Memory.h"
#include "graphics/Rectangles.h"
#include "objects/Objects.h"
#include "recognition/framework/Strokes.h"

class TUnitPublic;

// Bits of the format word of the points conversions.
constexpr long kStrokeFormatEighths = 2;       // unit values 2 and 3: eighths of a pixel
constexpr long kStrokeFormatKeepAll = 1;       // bit 0: every point is kept
constexpr long kStrokeFormatXFirst = 0x10000;  // x before y in a points array

// A nil-terminated array of strokes: how many before the terminator (0 for none), and disposing them
// with the array (made with new[]).
long CountTStrokes(TStroke** strokes);
void DisposeTStrokes(TStroke** strokes);

// A new stroke binary of the stroke's samples.
Ref MakeStrokeRef(TStroke* stroke);
// A new stroke binary of a points array: elements 2i and 2i + 1 are point i's y and x; with format 2
// or more they are eighths, else pixels. Values beyond the 16-bit range are clamped to it; a
// non-integer element throws the integer error.
Ref MakeStrokeRef(const RefVar& points, long format);

long CountStrokes(const RefVar& bundle);
Ref GetStroke(const RefVar& bundle, long index);
long CountPoints(const RefVar& stroke);
// The point in pixels, rounded, or in eighths when format > 1. The index must be within the stroke.
Point GetStrokePoint(const RefVar& stroke, long index, long format);
// The union of the points in whole pixels; top -32768 for a stroke of no points.
void GetStrokeBounds(const RefVar& stroke, Rect* bounds);
void GetBundleBounds(const RefVar& bundle, Rect* bounds);
// Throws "not a stroke bundle" unless the object is one; sets its `bounds`.
void CalcBundleBounds(const RefVar& bundle);
Ref GetStrokePointsArray(const RefVar& stroke, long format);
// NIL unless given a non-empty array of points arrays.
Ref MakeStrokeBundle(const RefVar& pointsArrays, long format);
// A bundle of the first stroke of each unit of a nil-terminated array, bounds grown by 2 on every
// side, with the first unit's start and the last unit's end.
Ref StrokeBundle(TUnitPublic** units, Rect* bounds);
// A nil-terminated array (new[]) of new strokes, one per stroke binary; null when memory runs out.
TStroke** StrokeBundleToTStrokes(const RefVar& bundle);
void DrawStrokeBundle(const RefVar& bundle, const Rect* from, const Rect* to);
// A polygon of a stroke binary's points relative to its bounds; null when out of memory or when the
// points would not fit a polygon's 16-bit size.
Handle AsPolygon(const RefVar& stroke);
// A bundle of the first stroke of every stroke unit of the unit; NIL when it has none.
Ref ExpandUnit(TUnitPublic* unit);

// The bundle ROM object cloned (throws the magic pointer error without the ROM's objects).
Ref NewStrokeBundleFrame();

void RegisterStrokeBundleNatives();
