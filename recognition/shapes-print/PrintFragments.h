// Stroke fragmentation of the print engine: letters written without lifting the pen are cut at their
// probable connections (stretches moving rightwards and not steeply down, through x positions the
// stroke covers only once), three quarters of the way along each. The pieces share their cut points
// and carry cut_before / cut_after, so segmentation can group them and join them again.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct List;
struct ListEntry;
struct TesStroke;
struct TesStrokeList;

// The difference of consecutive points k and k + 1, and its length.
struct StrokeDelta {
  Fixed dx;
  Fixed dy;
  Fixed len;
};

// A candidate connection: points first .. last (deltas first .. last - 1). Kept in a List.
struct FragmentRun {
  long first;
  long last;
};

// How often the stroke passes over each column of 1/8 unit, and the cover seen at each point.
struct XProjection {
  Fixed origin;  // the stroke's left edge
  long ncols;
  uint16_t* cover;        // ncols columns
  uint16_t* point_cover;  // one per point
};

// The cut points, ascending.
struct StrokeBreaks {
  long count;
  long* breaks;  // one slot per candidate run
};

// The word recognizer's statistics block as fragmentation last saw it (22 values); the unit length is
// the length of (RUN[20], RUN[21]).
constexpr long kFragmentRunStats = 22;
extern int RUN[kFragmentRunStats];

// The fragments of s (a new list; empty for a stroke without points). stats is the word recognizer's
// statistics block of 22 values.
TesStrokeList* FragmentStroke(TesStroke* s, const int* stats);
void FindStrokeFragments(TesStroke* s, StrokeBreaks* out);

// n - 1 deltas of a stroke of n points, null for fewer than 2.
StrokeDelta* CalcDeltas(const TesStroke* s);
bool StrokeIsHorizontal(const TesStroke* s);
// Rightwards and not descending more steeply than 45 degrees (y grows downwards).
bool IsThisRunGood(Fixed dx, Fixed dy);
// The summed length of deltas a .. b - 1.
Fixed FindFragmentLength(const StrokeDelta* deltas, long a, long b);
// The point at which the length from a reaches target, rounded to the nearer point; b when never.
long FindBreakPoint(const StrokeDelta* deltas, long a, long b, Fixed target);
// A new stroke of points start .. start + count - 1, marked cut where it does not reach s's ends.
TesStroke* StrokeSubsection(const TesStroke* s, short start, short count);
void FSfree(void* run);

// The candidate runs of a stroke of n points (n >= 3) appended to list.
void FindGoodRuns(const StrokeDelta* deltas, long n, List* list);
// Splits the run at *at at a cusp; *at then addresses the run's second part when it was split.
void CheckCusps(List* list, ListEntry** at, const TesStroke* s, const StrokeDelta* deltas);
void ProcessCusps(List* list, const TesStroke* s, const StrokeDelta* deltas);
XProjection* CalcXProjection(const TesStroke* s);
// The point cover of point k (k >= 1) from the step between points k - 1 and k.
void XProjectionSetPtVals(XProjection* proj, const TesStroke* s, long k);
void XProjectionDestroy(XProjection* proj);
// Drops the run at *at (moving *at to the next) where the stroke passes more than once, else narrows it
// to its longest stretch of least cover.
void CheckXProjection(List* list, ListEntry** at, const XProjection* proj);
void ProcessXProjection(List* list, const XProjection* proj);
void DefineBreakPoints(const TesStroke* s, const StrokeDelta* deltas, const List* list, StrokeBreaks* out);
