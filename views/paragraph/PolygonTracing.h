// Tracing along a drawn shape: the segment geometry (parameters and hit ratio), the interval list that
// merges traced stretches, the matcher that follows a trace along the outline, and the snapping of a
// traced end to vertices, midpoints, hilite ends and crossings with other shapes.
//
// Positions on a shape are 16.16 values: vertex index x 65536 + the fraction towards the next vertex.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/Rectangles.h"
#include "views/paragraph/PolygonView.h"

class TUnitList;

// The hit slop: how far from the outline a trace may run, in pixels and in 16.16.
constexpr long gHiliteHitSlop = 6;
constexpr Fixed gHiliteHitSlopF = 6 * kFixedOne;
// Half-widths of a circle of radius 1 at heights 0, 1/16 ... 1 (16.16).
extern const Fixed kHiliteTracedCurve[17];
// `SegHitRatio`'s answer for a point that misses the segment.
constexpr long kSegMiss = kPolyMiss;
// A position that is not there (no hilite end).
constexpr long kNoPosition = kPolyMiss;
// The most intervals the tracer's list holds.
constexpr long kMaxTracedIntervals = 6;

// The segment geometry, the hit ratio, the interval list, the matcher and the snapping search are
// TPolygonView's static members (`CalcSegParameters`, `SegHitRatio`, `AddInterval`, `HiliteTracedFrom`,
// `SearchForSnap`); what they share is below.

// The index in the sorted ends of the first end at or beyond x (one further when that end starts an
// interval at exactly x); odd indexes lie inside an interval, even ones in a gap.
long IntervalIndex(long x, const long* list, long count);

// Kinds whose outline does not come back to its start, for tracing.
bool IsOpenForTracing(long kind);
// Whether the trace (moved by offset into the shape's point coordinates) follows the outline of count
// points from the vertex in the direction (+1 or -1); the traced stretch then goes to start and end.
bool TracedFromVertex(const Point* points, long count, long kind, long vertex, long direction,
                      const Point* trace, long traceCount, Point offset, long* start, long* end);
// Scans the outline for the segments the trace's first point hits and tries the matcher from each;
// the stretch with the closest start wins. False when none is traced.
bool FindTracedStretch(const Point* points, long count, long kind, const Point* trace, long traceCount,
                       Point offset, long* start, long* end);

// One straight-edged stroke of another shape, in screen coordinates, for snapping to crossings.
struct SnapEdges {
  const Point* points;
  long count;
};
// Moves a traced position onto a vertex, a midpoint or a hilite end within a pixel, else onto the
// nearest crossing with the edges within the slop. points: the shape's, relative to the view's top-left
// corner (top, left); hiliteStart, hiliteEnd: `kNoPosition` when there is no hilite.
void SearchForSnapAmong(const Point* points, long count, long top, long left, long hiliteStart,
                        long hiliteEnd, const SnapEdges* edges, long edgeCount, long* position);
// The same with the edges of the straight-edged shapes among the context units (may be null).
void SearchForSnapInShape(const Point* points, long count, long top, long left, long hiliteStart,
                          long hiliteEnd, TUnitList* contextUnits, long* position);

// The hilite that a traced stretch and the current hilite (hiliteStart, hiliteEnd: `kNoPosition` when
// none) make together on a shape of count points. True with the hilite's start and end positions when
// the stretch and the hilite make one run (across the closing point of a closed shape too).
bool MergeTracedStretch(long start, long end, long hiliteStart, long hiliteEnd, long count, bool closed,
                        long* hiliteFrom, long* hiliteTo);

class TView;
class PUnitPublic;
// The view left out of the context units the edit view offers while a traced stroke looks for shapes
// to snap to (the view being traced); null at rest.
extern TView* gSkipView;
// The shapes around a unit, from the shape recognizer's context search, and their disposal; null
// until the shape recognizer installs them, when traced ends snap to vertices, midpoints and hilite
// ends only.
extern TUnitList* (*gPolygonContextUnitsHook)(PUnitPublic* unit);
extern void (*gPolygonDisposeContextUnitsHook)(TUnitList* units);
