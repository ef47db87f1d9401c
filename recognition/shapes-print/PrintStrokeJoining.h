// Stroke joining and forced boundaries of the print engine: each stroke of a word is compared with the
// strokes before it; strokes that overlap strongly and touch or cross are joined into a group that
// must stay inside one character, and a stroke clearly apart from everything before it gets a forced
// segment boundary in front of it. Nothing here allocates.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct TesCIBlock;
struct TesStroke;
struct TesSegment;

// The closest approach of two strokes.
struct SegmentDistance {
  Fixed dist;  // Euclidean distance of the closest point pair
  Fixed dx;    // absolute coordinate differences of that pair
  Fixed dy;
  TesStroke* later;
  TesStroke* earlier;
  int16_t later_point;  // the pair's point indices
  int16_t earlier_point;
  uint8_t has_dot;  // either stroke is a dot
};

// Join types of a stroke (TesStroke::join_type).
constexpr uint16_t kSegAlone = 0;
constexpr uint16_t kSegGroupFirst = 1;
constexpr uint16_t kSegGroupInside = 2;
constexpr uint16_t kSegGroupLast = 3;

// The engine's tuning block while it is awake, else its compiled-in template.
const TesCIBlock* SegmentTuning();
// The length of (dx, dy) rounded to the nearest 1/65536, at most 0x7FFFFFFF.
Fixed SegmentHypot(Fixed dx, Fixed dy);

// The mean of the covered fractions of [a0, a1] and [b0, b1], each length counted + 1.0 (16.16).
Fixed SegmentOverlapAr(Fixed a0, Fixed a1, Fixed b0, Fixed b1);
// The overlap of the horizontal extents.
Fixed SegmentOverlap(const FRect* a, const FRect* b);
// The overlaps of a segment's own strokes: its first with the last stroke of prev (0 without prev),
// each further one with the stroke before it.
void SegmentSetStrokeOverlaps(TesSegment* seg, const TesSegment* prev);
// The closest point pair of two strokes; a stroke without points counts as infinitely far.
void SegmentStrokeMinDistance(TesStroke* earlier, TesStroke* later, SegmentDistance* out);
// The strokes come within 3.0 of each other away from the ends of both.
long SegmentCrossed(const SegmentDistance* d);
// The strokes come within 3.0 of each other away from the end of at least one of them.
long SegmentNonTailLinked(const SegmentDistance* d);
// The closest approach of stroke i to the strokes before it (also of a following stroke that starts
// further left); first is the approach of strokes i - 1 and i alone.
void SegmentMultiStrokeMinDistance(short i, TesStroke* const* strokes, Fixed limit, short n,
                                   SegmentDistance* best, SegmentDistance* first);
// The smallest horizontal gap between stroke i (or a following stroke that starts further left) and
// the strokes before it.
Fixed SegmentMultiStrokeMinDistBoundX(short i, TesStroke* const* strokes, Fixed limit, short n);
// Joins stroke i to stroke i - 1, or appends i to the forced boundaries (breaks has room for n).
void SegmentStroke(short i, short n, TesStroke* const* strokes, Fixed gap_limit, Fixed join_limit,
                   unsigned char simple, short* breaks, short* nbreaks);
