// Corner finding: the recursive line splitter that cuts a stroke at its farthest samples until every
// piece is straight within a tolerance, the detector of dwell runs (where the pen paused, as it does
// at a corner), and the collapser that merges key points too close together or on one line. Works on
// the caller's arrays only; nothing allocates.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

// A dwell run: samples start .. end. A list holds at most kMaxRuns runs and ends with {-1, -1}; a
// first start of kRunsDisabled means that dwell runs are not to be used.
struct Run {
  int32_t start;
  int32_t end;
};
constexpr unsigned long kMaxRuns = 29;
constexpr unsigned long kRunSlots = 30;
constexpr int32_t kRunEnd = -1;
constexpr int32_t kRunsDisabled = -2;

// Marks of the splitter: a key point at an end of a one-step piece, or of a longer piece accepted as
// straight within the tolerance (which may still be a gentle curve).
constexpr char kMarkOneStep = 1;
constexpr char kMarkLonger = 2;
// The splitter accepts a piece unsplit at this depth.
constexpr long kMaxSplitDepth = 21;

// The current stroke's total path length (16.16), from RSmallDists.
extern Fixed gGSInkLength;

// Splits pts[from .. to], marking key points and placing each split point in the breakpoint list.
void RLineOut2(FPoint* pts, char* marks, unsigned int* breakpoints, long depth, unsigned long from,
               unsigned long to);
// Fills the run list with the dwell runs of pts[0 .. last]; returns the total path length.
Fixed RSmallDists(const FPoint* pts, unsigned long last, Run* runs);
// RSmallDists into gGSInkLength, then RLineOut2; true.
bool RLineOut(FPoint* pts, char* marks, unsigned int* breakpoints, Run* runs, long depth, unsigned long from,
              unsigned long to);
// Removes the k entries just before index at from the three key-point arrays (whose capacity is
// kKeyPointSlots); count is lowered by k.
void DeleteStrokes(unsigned long at, unsigned char k, unsigned int* count, FPoint* pts, char* marks,
                   unsigned int* idx);
constexpr unsigned long kKeyPointSlots = 30;
// Merges key points that lie too close together, then those on one straight line.
void Collapser(unsigned int* count, FPoint* pts, char* marks, unsigned int* idx);
// Whether a key point is a smooth join: a and b the tangents on either side, c and d the chords.
bool CheckSmooth(FPoint a, FPoint b, FPoint c, FPoint d);
