// Points and rectangles: the coordinate records of all drawing and the plain operations on them.
// Nothing here allocates or keeps state; coordinates wrap at 16 bits and nothing clamps. Only
// `DistanceFromLine` throws ("evt.ex.div0" for a zero-length line).
#pragma once

#include <cstdint>

#include "objects/Rect.h"

// The low 16 bits of a wider coordinate, as a 16-bit field holding it reads them.
inline int16_t Wrap16(int64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value)));
}

// A pixel position: v grows downwards, h to the right. The field order (v, then h) is the record's.
struct Point {
  int16_t v;
  int16_t h;
};

// A rectangle covers top <= v < bottom and left <= h < right: `bottom` and `right` are outside it.
// Empty when top >= bottom or left >= right. A `top` of -32768 marks an accumulator that `Union` and
// `UnionPt` have not yet filled.
constexpr int16_t kUnsetRectTop = -32768;

void SetPt(Point* point, long h, long v);
// Note the argument order (left, top, right, bottom) against the record's (top, left, bottom, right).
void SetRect(Rect* rect, long left, long top, long right, long bottom);
void SetEmptyRect(Rect* rect);
void OffsetRect(Rect* rect, long dh, long dv);
void InsetRect(Rect* rect, long dh, long dv);
void Pt2Rect(Point a, Point b, Rect* out);
bool PtInRect(Point point, const Rect* rect);
bool EmptyRect(const Rect* rect);
bool EqualRect(const Rect* a, const Rect* b);

// Intersections. The operands are read before `out` is written, so `out` may be one of them; an empty
// result is written as 0,0,0,0 and answers false.
bool SectRect(const Rect* a, const Rect* b, Rect* out);
bool RSect(Rect* out, long count, ...);
bool Intersects(const Rect* a, const Rect* b);

// Bounding boxes: an empty operand gives the other one, copied whole.
void UnionRect(const Rect* a, const Rect* b, Rect* out);
void JoinRect(const Rect* a, const Rect* b, Rect* out);
void Union(Rect* accumulator, const Rect* rect);
void UnionPt(Rect* accumulator, Point point);

bool Encloses(const Rect* outer, const Rect* inner);
// Lines (zero width or height) count one pixel thick in these two.
bool Overlaps(const Rect* a, const Rect* b);
long CoveredBy(const Rect* rect, const Rect* cover);  // percentage 0..100 of rect's area inside cover
void Flip(Rect* rect);
void PinTo(Point* point, const Rect* rect);  // may land on the excluded right or bottom edge

// Proportional mapping from one rectangle's frame to another's, rounding the magnitude half up.
long MapCoord(long value, long srcOrigin, long srcExtent, long dstOrigin, long dstExtent);
void MapPt(Point* point, const Rect* src, const Rect* dst);
void MapRect(Rect* rect, const Rect* src, const Rect* dst);
void ScalePt(Point* point, const Rect* src, const Rect* dst);  // a size: never below 1

long CheapDistance(const Point& a, const Point& b);
long DistanceFromLine(const Point& point, const Point& a, const Point& b);
// Where p lies against the segment a-b: 0 off the line, 1 beyond a, 2 beyond b, 3 between them.
long Aligned(Point point, const Point& a, const Point& b);
