// Quadratic curves and the paths record: the curve segment, the outline record of counted paths, the
// walker that turns one path into its segments, and the geometry of both (bounds, offset, scale,
// map). Nothing here draws, allocates (except `CopyPaths`' resize) or throws.
//
// The paths record (host byte order, in a relocatable handle whose byte size is the record's size):
//
//   offset 0   i32          pathCount
//   then pathCount paths back to back, each:
//              i32          pointCount n
//              u32 x ceil(n/32)  offCurve bits: point i is bit 31 - (i & 31) of word i >> 5; set = off
//              FPoint x n   the points, x then y, 16.16 each
//
// Records come from pictures and from ink, so every operation on a whole record first checks that
// its counts are not negative and stay inside the handle; a record that fails is read as one without
// paths.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/Memory.h"
#include "graphics/Rectangles.h"

// One quadratic Bezier segment: on-curve start, off-curve control, on-curve end.
struct curve {
  FPoint start;
  FPoint control;
  FPoint end;
};

struct path {
  int32_t pointCount;  // followed by the offCurve words and the points
};

struct paths {
  int32_t pathCount;  // followed by the paths
};

// The state of a walk over one path. It points into the record: the handle must not move meanwhile.
struct pathWalker {
  int32_t isLine;  // 1 a straight segment, 0 a curve
  curve segment;   // segment.end also holds the walk's position between segments
  long index;      // the last point consumed; -1 before point 0 when the walk starts from the end
  long lastIndex;  // n - 1
  const int32_t* offCurve;
  FPoint* points;
};

// The nearest integer of a 16.16 coordinate, halves going up.
inline int16_t RoundFixedCoordinate(Fixed value) {
  return static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(value) + 0x8000u) >> 16);
}

void SetCurve(curve* c, FPoint start, FPoint control, FPoint end);
bool EqualCurve(const curve* a, const curve* b);
void OffsetCurve(curve* c, int dh, int dv);  // 16.16 offsets, wrapping
void ScaleCurve(curve* c, int sx, int sy);   // 16.16 factors about the origin
void MapCurve(curve* c, const Rect* src, const Rect* dst);
// right and bottom are the greatest rounded coordinates themselves, not one past them.
void GetCurveBounds(const curve* c, Rect* bounds);

// The midpoint of two points: each coordinate the 32-bit sum halved, truncated toward zero.
FPoint MidFPoint(const FPoint& a, const FPoint& b);
path* NextPath(path* p);
bool OnCurve(const int* offCurve, long i);
void InitPathWalker(pathWalker* w, path* p);
bool NextPathSegment(pathWalker* w);

// True when the counts of the record fit its handle; the whole-record operations below treat a record
// that fails as one without paths.
bool PathsRecordSound(paths** h);
void GetPathsBounds(paths** h, Rect* bounds);
void OffsetPaths(paths** h, int dh, int dv);
void ScalePaths(paths** h, int sx, int sy);
void MapPaths(paths** h, const Rect* src, const Rect* dst);
long SizeOfPaths(paths** h);
void CopyPaths(paths** src, paths** dst);
void DisposePaths(paths** h);
