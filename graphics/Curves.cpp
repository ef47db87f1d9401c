// Quadratic curves and paths records: the record arithmetic, the path walker and the whole-record
// operations. All coordinate arithmetic wraps in 32 bits except where `FixedMultiply` and
// `FixedDivide` saturate; nothing here reads beyond a record's handle.
#include "graphics/Curves.h"

#include <initializer_list>

#include "base/RomBugs.h"

namespace {

// Geometry on single curves and on whole paths records, built on shared helpers for wrapping sums,
// mapping and bounds. The operations that alter or measure a record go through ForEachPoint, which
// checks the counts once and then steps from path to path by their sizes. The walker is separate:
// InitPathWalker sets the starting position, and NextPathSegment is then called until it answers
// false. The walker does not check the record, so its caller must know that the path fits its
// handle.
constexpr int16_t kBoundsMinStart = 32767;
constexpr int16_t kBoundsMaxStart = -32768;
// The handheld's own starting maximum, kept under the ROM-bug switch.
constexpr int16_t kRomBoundsMaxStart = -32678;

// The sum is made unsigned because signed overflow is undefined in C++; 0x7FFFFFFF plus 1 gives
// 0x80000000, the lowest Fixed.
Fixed WrapAdd(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

Fixed WrapSub(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Half the 32-bit sum, truncated toward zero.
FPoint Midpoint(const FPoint& a, const FPoint& b) {
  return FPoint{WrapAdd(a.x, b.x) / 2, WrapAdd(a.y, b.y) / 2};
}

// Bytes of the path with n points.
int64_t PathBytes(int64_t n) {
  // The count, one bit word for each started group of 32 points, then 8 bytes a point: n = 33
  // gives 4 + 8 + 264 = 276. The 64-bit type keeps a huge count from overflowing before it is
  // compared with the handle size.
  return 4 + 4 * ((n + 31) >> 5) + 8 * n;
}

int32_t* OffCurveWords(path* p) {
  return reinterpret_cast<int32_t*>(p) + 1;
}

FPoint* PathPoints(path* p) {
  // The points have no fixed offset: pointCount decides how many bit words precede them, so it
  // must be right before this is called.
  return reinterpret_cast<FPoint*>(OffCurveWords(p) + ((p->pointCount + 31) >> 5));
}

// The factors that map the extents of src onto those of dst.
void MapFactors(const Rect* src, const Rect* dst, Fixed* sx, Fixed* sy) {
  *sx = FixedDivide(dst->right - dst->left, src->right - src->left);
  *sy = FixedDivide(dst->bottom - dst->top, src->bottom - src->top);
}

// The source edge is subtracted before scaling, so it lands on the destination edge whatever the
// factor. With src left 10, dst left 100 and sx 2.0, x = 15.0 becomes 5.0, then 10.0, then 110.0.
void MapPoint(FPoint* point, const Rect* src, const Rect* dst, Fixed sx, Fixed sy) {
  point->x = WrapAdd(FixedMultiply(WrapSub(point->x, static_cast<Fixed>(src->left) * kFixedOne), sx),
                     static_cast<Fixed>(dst->left) * kFixedOne);
  point->y = WrapAdd(FixedMultiply(WrapSub(point->y, static_cast<Fixed>(src->top) * kFixedOne), sy),
                     static_cast<Fixed>(dst->top) * kFixedOne);
}

// Calls visit on every point of every path of a sound record.
template <typename Visit>
void ForEachPoint(paths** h, Visit visit) {
  // PathPoints and NextPath trust pointCount, so nothing may be stepped over before this check.
  // The raw pointers below also require that visit neither moves the handle nor changes a count.
  if (!PathsRecordSound(h)) return;
  path* p = reinterpret_cast<path*>(&(*h)->pathCount + 1);
  for (int32_t k = 0; k < (*h)->pathCount; ++k) {
    FPoint* points = PathPoints(p);
    for (int32_t i = 0; i < p->pointCount; ++i)
      visit(points[i]);
    p = NextPath(p);
  }
}

// Least and greatest of one axis: independent by default, the handheld's chained compare under the
// ROM-bug switch.
struct AxisBounds {
  int16_t least = kBoundsMinStart;
  int16_t greatest;
  explicit AxisBounds(int16_t maxStart) : greatest(maxStart) {}
  void Take(int16_t v, bool independent) {
    if (v < least) {
      least = v;
      // In the chained compare a value that lowers the least is not tried as the greatest. Values
      // 30, 20, 10 each lower it, so the greatest keeps its starting value.
      if (!independent) return;
    }
    if (v > greatest) greatest = v;
  }
};

}  // namespace

void SetCurve(curve* c, FPoint start, FPoint control, FPoint end) {
  c->start = start;
  c->control = control;
  c->end = end;
}

bool EqualCurve(const curve* a, const curve* b) {
  if (a == b) return true;
  return a->start.x == b->start.x && a->start.y == b->start.y && a->control.x == b->control.x &&
         a->control.y == b->control.y && a->end.x == b->end.x && a->end.y == b->end.y;
}

void OffsetCurve(curve* c, int dh, int dv) {
  for (FPoint* point : {&c->start, &c->control, &c->end}) {
    point->x = WrapAdd(point->x, dh);
    point->y = WrapAdd(point->y, dv);
  }
}

void ScaleCurve(curve* c, int sx, int sy) {
  for (FPoint* point : {&c->start, &c->control, &c->end}) {
    point->x = FixedMultiply(point->x, sx);
    point->y = FixedMultiply(point->y, sy);
  }
}

void MapCurve(curve* c, const Rect* src, const Rect* dst) {
  Fixed sx;
  Fixed sy;
  // Dividing the integer extents gives a 16.16 ratio: a source 50 wide and a destination 100 wide
  // give 2.0.
  MapFactors(src, dst, &sx, &sy);
  for (FPoint* point : {&c->start, &c->control, &c->end})
    MapPoint(point, src, dst, sx, sy);
}

void GetCurveBounds(const curve* c, Rect* bounds) {
  const bool independent = RomBugFixed();
  const int16_t maxStart = independent ? kBoundsMaxStart : kRomBoundsMaxStart;
  AxisBounds x(maxStart);
  AxisBounds y(maxStart);
  // The control point is counted like the ends, so the box holds the curve but can be larger. With
  // y values 0, 20, 0 the bottom is 20, though the curve itself reaches only 10.
  for (const FPoint* point : {&c->start, &c->control, &c->end}) {
    x.Take(RoundFixedCoordinate(point->x), independent);
    y.Take(RoundFixedCoordinate(point->y), independent);
  }
  *bounds = Rect{y.least, x.least, y.greatest, x.greatest};
}

FPoint MidFPoint(const FPoint& a, const FPoint& b) {
  return Midpoint(a, b);
}

// After the last path this gives the end of the record, which must not be read as a path; the
// caller counts paths to know when to stop.
path* NextPath(path* p) {
  return reinterpret_cast<path*>(reinterpret_cast<char*>(p) + PathBytes(p->pointCount));
}

// For i = 33 this tests word 1 with mask 0x40000000; a clear bit means the point lies on the
// curve.
bool OnCurve(const int* offCurve, long i) {
  return (static_cast<uint32_t>(offCurve[i >> 5]) & (0x80000000u >> (i & 31))) == 0;
}

void InitPathWalker(pathWalker* w, path* p) {
  // For an empty path this is -1, so with index 0 NextPathSegment answers false at once.
  w->lastIndex = p->pointCount - 1;
  w->index = 0;
  w->offCurve = OffCurveWords(p);
  w->points = PathPoints(p);
  // A path without points has no segment; neither its bits nor its points are read.
  if (p->pointCount <= 0) return;
  // Point 0 is consumed here as the starting position, so a path of one on-curve point yields no
  // segment.
  if (OnCurve(w->offCurve, 0)) {
    w->segment.end = w->points[0];
    return;
  }
  // Point 0 is off the curve and still has to serve as a control, hence the index before it. The
  // walk starts at the last point, or halfway between last and first if both are off, and so ends
  // where it began.
  w->index = -1;
  const long last = w->lastIndex;
  w->segment.end = OnCurve(w->offCurve, last) ? w->points[last] : Midpoint(w->points[0], w->points[last]);
}

bool NextPathSegment(pathWalker* w) {
  // The test is >= because a final curve that wraps to point 0 can leave index at lastIndex + 1.
  // When the first and last points are both on the curve, no closing line is produced.
  if (w->index >= w->lastIndex) return false;
  // Segments are chained through segment.end, so a caller must not change it between calls.
  w->segment.start = w->segment.end;
  const long j = w->index + 1;
  if (OnCurve(w->offCurve, j)) {
    w->segment.end = w->points[j];
    // The control point keeps its earlier value here and has meaning only when isLine is 0.
    w->isLine = 1;
    w->index = j;
    return true;
  }
  w->isLine = 0;
  w->segment.control = w->points[j];
  // Past the last point the path wraps round to its first.
  const long k = w->index + 2 > w->lastIndex ? 0 : w->index + 2;
  // An on-curve k ends the segment and is consumed with the control, so index moves by two.
  if (OnCurve(w->offCurve, k)) {
    w->segment.end = w->points[k];
    w->index += 2;
  } else {
    // Two off-curve points in a row imply an on-curve point halfway between them. Point k is not
    // consumed, since it is the control of the next curve.
    w->segment.end = Midpoint(w->points[k], w->points[j]);
    w->index = j;
  }
  return true;
}

bool PathsRecordSound(paths** h) {
  if (h == nullptr || *h == nullptr) return false;
  const int64_t size = static_cast<int64_t>(GetHandleSize(reinterpret_cast<Handle>(h)));
  if (size < 4 || (*h)->pathCount < 0) return false;
  int64_t offset = 4;
  const char* base = reinterpret_cast<const char*>(*h);
  for (int32_t k = 0; k < (*h)->pathCount; ++k) {
    // The count itself must lie inside the handle before it is read.
    if (offset + 4 > size) return false;
    const int32_t n = reinterpret_cast<const path*>(base + offset)->pointCount;
    if (n < 0) return false;
    offset += PathBytes(n);
    // This also covers the last path, which no later pass would check. Bytes left over are
    // allowed: one path of 3 points ends at 4 + 32 = 36, so a 40-byte handle passes.
    if (offset > size) return false;
  }
  return true;
}

void GetPathsBounds(paths** h, Rect* bounds) {
  // The ROM switch changes only the starting maximum here; the compares stay independent. Without
  // points the result is inverted, with top and left 32767 above bottom and right.
  const int16_t maxStart = RomBugFixed() ? kBoundsMaxStart : kRomBoundsMaxStart;
  AxisBounds x(maxStart);
  AxisBounds y(maxStart);
  ForEachPoint(h, [&](FPoint& point) {
    x.Take(RoundFixedCoordinate(point.x), true);
    y.Take(RoundFixedCoordinate(point.y), true);
  });
  *bounds = Rect{y.least, x.least, y.greatest, x.greatest};
}

void OffsetPaths(paths** h, int dh, int dv) {
  ForEachPoint(h, [&](FPoint& point) {
    point.x = WrapAdd(point.x, dh);
    point.y = WrapAdd(point.y, dv);
  });
}

void ScalePaths(paths** h, int sx, int sy) {
  ForEachPoint(h, [&](FPoint& point) {
    point.x = FixedMultiply(point.x, sx);
    point.y = FixedMultiply(point.y, sy);
  });
}

void MapPaths(paths** h, const Rect* src, const Rect* dst) {
  Fixed sx;
  Fixed sy;
  MapFactors(src, dst, &sx, &sy);
  ForEachPoint(h, [&](FPoint& point) { MapPoint(&point, src, dst, sx, sy); });
}

long SizeOfPaths(paths** h) {
  return static_cast<long>(GetHandleSize(reinterpret_cast<Handle>(h)));
}

void CopyPaths(paths** src, paths** dst) {
  if (src == dst) return;
  auto* source = reinterpret_cast<Handle>(src);
  auto* destination = reinterpret_cast<Handle>(dst);
  const Size size = GetHandleSize(source);
  Size room = GetHandleSize(destination);
  if (room != size) {
    // A failed resize matters only if the source holds more than a count; a source of 4 bytes or
    // fewer still goes on to the copy below.
    if (SetHandleSize(destination, size) != 0) {
      // The destination keeps its old size and reads as a record without paths.
      if (size >= 5) {
        // The count is written only if the old block has room for its 4 bytes.
        if (room >= 4) (*dst)->pathCount = 0;
        return;
      }
    } else {
      room = size;
    }
  }
  // The handles are dereferenced only here, since resizing may move the destination. The smaller
  // size keeps the copy inside both blocks.
  BlockMove(*source, *destination, size < room ? size : room);
}

void DisposePaths(paths** h) {
  DisposHandle(reinterpret_cast<Handle>(h));
}
