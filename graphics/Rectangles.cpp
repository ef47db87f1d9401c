// Points and rectangles. Coordinates are stored with a 16-bit wrap; products and quotients that could
// overflow are computed in 64 bits (or, where the result is defined to wrap, on unsigned 32 bits).
#include "graphics/Rectangles.h"

#include <cstdarg>
#include <cstdlib>

#include "base/Exceptions.h"

namespace {

// Works on 16-bit points and rectangles through pointers the caller owns, computing in wider types
// and narrowing on the way out. Intersection rests on `RSect`, which `SectRect` and `Intersects`
// call and which `Overlaps` and `CoveredBy` reach after widening lines. Mapping rests on
// `MapCoord` and `ScaleSigned`, applied to each axis separately. `Union` and `UnionPt` grow an
// accumulator over repeated calls, so its top must be set to the unset mark before the first one.
long Min(long a, long b) {
  return a < b ? a : b;
}
long Max(long a, long b) {
  return a > b ? a : b;
}

// A line (zero width or height) widened to one pixel, on the 16-bit values.
Rect Thickened(const Rect* rect) {
  Rect copy = *rect;
  // Only equal edges are widened; an inverted rectangle passes through unchanged and so still
  // counts as empty.
  if (copy.right == copy.left) copy.right = Wrap16(copy.left + 1);
  if (copy.bottom == copy.top) copy.bottom = Wrap16(copy.top + 1);
  return copy;
}

// The magnitude scaled by dst/src with half-up rounding, the sign kept; 0 for a source extent of 0.
long ScaleSigned(long d, long srcExtent, long dstExtent) {
  if (srcExtent == 0) return 0;
  // Taking the sign off first makes rounding symmetric about zero: 5 scaled from 10 to 3 is (15 +
  // 5) / 10 = 2, and -5 gives -2.
  int64_t magnitude = d < 0 ? -static_cast<int64_t>(d) : d;
  int64_t q = (magnitude * dstExtent + (srcExtent >> 1)) / srcExtent;
  return static_cast<long>(d < 0 ? -q : q);
}

}  // namespace

void SetPt(Point* point, long h, long v) {
  point->h = Wrap16(h);
  point->v = Wrap16(v);
}

void SetRect(Rect* rect, long left, long top, long right, long bottom) {
  rect->top = Wrap16(top);
  rect->left = Wrap16(left);
  rect->bottom = Wrap16(bottom);
  rect->right = Wrap16(right);
}

void SetEmptyRect(Rect* rect) {
  *rect = Rect{0, 0, 0, 0};
}

void OffsetRect(Rect* rect, long dh, long dv) {
  rect->top = Wrap16(rect->top + dv);
  rect->bottom = Wrap16(rect->bottom + dv);
  rect->left = Wrap16(rect->left + dh);
  rect->right = Wrap16(rect->right + dh);
}

// Negative amounts grow the rectangle. An inset larger than half the extent inverts it: edges 0
// and 10 inset by 6 become 6 and 4, which `EmptyRect` reports as empty.
void InsetRect(Rect* rect, long dh, long dv) {
  rect->top = Wrap16(rect->top + dv);
  rect->bottom = Wrap16(rect->bottom - dv);
  rect->left = Wrap16(rect->left + dh);
  rect->right = Wrap16(rect->right - dh);
}

// The points may be any two opposite corners. The larger coordinates become the excluded edges, so
// two points sharing a row or column give an empty rectangle.
void Pt2Rect(Point a, Point b, Rect* out) {
  out->top = static_cast<int16_t>(Min(a.v, b.v));
  out->bottom = static_cast<int16_t>(Max(a.v, b.v));
  out->left = static_cast<int16_t>(Min(a.h, b.h));
  out->right = static_cast<int16_t>(Max(a.h, b.h));
}

bool PtInRect(Point point, const Rect* rect) {
  return point.v >= rect->top && point.v < rect->bottom && point.h >= rect->left && point.h < rect->right;
}

bool EmptyRect(const Rect* rect) {
  return rect->top >= rect->bottom || rect->left >= rect->right;
}

bool EqualRect(const Rect* a, const Rect* b) {
  return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

// Folds the operands into a running intersection. Each variable argument must be a Rect pointer,
// and `count` must not exceed the number passed, since nothing else marks the end. A count of 0 or
// less answers false.
bool RSect(Rect* out, long count, ...) {
  va_list rects;
  va_start(rects, count);
  bool met = count > 0;
  Rect running{0, 0, 0, 0};
  if (met) {
    running = *va_arg(rects, const Rect*);
    met = !EmptyRect(&running);
  }
  // Edges only ever move inwards here, so once the running rectangle is empty it stays so and the
  // remaining operands need not be read.
  for (long k = 1; met && k < count; ++k) {
    const Rect* next = va_arg(rects, const Rect*);
    running.top = static_cast<int16_t>(Max(running.top, next->top));
    running.left = static_cast<int16_t>(Max(running.left, next->left));
    running.bottom = static_cast<int16_t>(Min(running.bottom, next->bottom));
    running.right = static_cast<int16_t>(Min(running.right, next->right));
    met = !EmptyRect(&running);
  }
  va_end(rects);
  *out = met ? running : Rect{0, 0, 0, 0};
  return met;
}

bool SectRect(const Rect* a, const Rect* b, Rect* out) {
  return RSect(out, 2, a, b);
}

bool Intersects(const Rect* a, const Rect* b) {
  Rect scratch;
  return RSect(&scratch, 2, a, b);
}

void UnionRect(const Rect* a, const Rect* b, Rect* out) {
  if (EmptyRect(a)) {
    *out = *b;
  } else if (EmptyRect(b)) {
    *out = *a;
  } else {
    // Built in a local because `out` may be an operand: `Union` passes its accumulator as both.
    Rect result;
    result.top = static_cast<int16_t>(Min(a->top, b->top));
    result.left = static_cast<int16_t>(Min(a->left, b->left));
    result.bottom = static_cast<int16_t>(Max(a->bottom, b->bottom));
    result.right = static_cast<int16_t>(Max(a->right, b->right));
    *out = result;
  }
}

void JoinRect(const Rect* a, const Rect* b, Rect* out) {
  UnionRect(a, b, out);
}

void Union(Rect* accumulator, const Rect* rect) {
  // An unset accumulator takes the first rectangle even if it is empty. After that empty
  // rectangles are ignored, and an empty accumulator is replaced by the first non-empty one rather
  // than stretched to it.
  if (accumulator->top == kUnsetRectTop || (!EmptyRect(rect) && EmptyRect(accumulator))) {
    *accumulator = *rect;
  } else if (!EmptyRect(rect)) {
    UnionRect(accumulator, rect, accumulator);
  }
}

// The first point makes a zero-size box, and later ones push its edges out. `right` and `bottom`
// land on the outermost points themselves, so `PtInRect` does not count those points as inside.
void UnionPt(Rect* accumulator, Point point) {
  if (accumulator->top == kUnsetRectTop) {
    *accumulator = Rect{point.v, point.h, point.v, point.h};
    return;
  }
  // One test per axis is enough while left <= right: a point at or before `left` cannot also lie
  // past `right`.
  if (accumulator->left >= point.h) {
    accumulator->left = point.h;
  } else if (accumulator->right <= point.h) {
    accumulator->right = point.h;
  }
  if (accumulator->top >= point.v) {
    accumulator->top = point.v;
  } else if (accumulator->bottom <= point.v) {
    accumulator->bottom = point.v;
  }
}

// Compares edges only, so a rectangle encloses itself, and an empty `inner` gets no special
// treatment.
bool Encloses(const Rect* outer, const Rect* inner) {
  return inner->top >= outer->top && inner->bottom <= outer->bottom && inner->left >= outer->left &&
         inner->right <= outer->right;
}

bool Overlaps(const Rect* a, const Rect* b) {
  Rect first = Thickened(a);
  Rect second = Thickened(b);
  return Intersects(&first, &second);
}

long CoveredBy(const Rect* rect, const Rect* cover) {
  Rect r = Thickened(rect);
  Rect c = Thickened(cover);
  Rect common;
  if (!SectRect(&r, &c, &common)) return 0;
  // Scaled by 100 before dividing, so the percentage truncates: 1 pixel of 3 gives 33. The 64-bit
  // product leaves room for the largest areas.
  int64_t inside = int64_t{common.right - common.left} * (common.bottom - common.top) * 100;
  // Not zero: a non-empty intersection means `r` itself is not empty.
  int64_t whole = int64_t{r.right - r.left} * (r.bottom - r.top);
  return static_cast<long>(inside / whole);
}

void Flip(Rect* rect) {
  if (rect->right < rect->left) {
    int16_t swap = rect->left;
    rect->left = rect->right;
    rect->right = swap;
  }
  if (rect->bottom < rect->top) {
    int16_t swap = rect->top;
    rect->top = rect->bottom;
    rect->bottom = swap;
  }
}

// The lower limit is applied first, so for an inverted rectangle `right` and `bottom` win.
void PinTo(Point* point, const Rect* rect) {
  point->h = static_cast<int16_t>(Min(Max(point->h, rect->left), rect->right));
  point->v = static_cast<int16_t>(Min(Max(point->v, rect->top), rect->bottom));
}

// Value 15 from origin 10, extent 20 to origin 100, extent 50: d is 5, (250 + 10) / 20 = 13,
// giving 113. Equal extents need only a shift, and a source extent of 0 against another extent
// sends every value to `dstOrigin`.
long MapCoord(long value, long srcOrigin, long srcExtent, long dstOrigin, long dstExtent) {
  long d = value - srcOrigin;
  if (srcExtent == dstExtent) return d + dstOrigin;
  return dstOrigin + ScaleSigned(d, srcExtent, dstExtent);
}

void MapPt(Point* point, const Rect* src, const Rect* dst) {
  point->v = Wrap16(MapCoord(point->v, src->top, src->bottom - src->top, dst->top, dst->bottom - dst->top));
  point->h = Wrap16(MapCoord(point->h, src->left, src->right - src->left, dst->left, dst->right - dst->left));
}

void MapRect(Rect* rect, const Rect* src, const Rect* dst) {
  long srcHeight = src->bottom - src->top;
  long dstHeight = dst->bottom - dst->top;
  long srcWidth = src->right - src->left;
  long dstWidth = dst->right - dst->left;
  // Each edge is mapped as a coordinate instead of scaling the size, so rectangles that share an
  // edge still share it afterwards.
  rect->top = Wrap16(MapCoord(rect->top, src->top, srcHeight, dst->top, dstHeight));
  rect->bottom = Wrap16(MapCoord(rect->bottom, src->top, srcHeight, dst->top, dstHeight));
  rect->left = Wrap16(MapCoord(rect->left, src->left, srcWidth, dst->left, dstWidth));
  rect->right = Wrap16(MapCoord(rect->right, src->left, srcWidth, dst->left, dstWidth));
}

// Treats the point as a height and width, so origins play no part. An axis with equal extents
// keeps its value, apart from the minimum of 1.
void ScalePt(Point* point, const Rect* src, const Rect* dst) {
  long srcHeight = src->bottom - src->top;
  long dstHeight = dst->bottom - dst->top;
  long srcWidth = src->right - src->left;
  long dstWidth = dst->right - dst->left;
  long v = srcHeight == dstHeight ? point->v : ScaleSigned(point->v, srcHeight, dstHeight);
  long h = srcWidth == dstWidth ? point->h : ScaleSigned(point->h, srcWidth, dstWidth);
  point->v = Wrap16(v < 1 ? 1 : v);
  point->h = Wrap16(h < 1 ? 1 : h);
}

// The longer leg plus half the shorter, avoiding a square root: legs 3 and 4 give 4 + 1 = 5.
long CheapDistance(const Point& a, const Point& b) {
  long dh = std::labs(static_cast<long>(a.h) - b.h);
  long dv = std::labs(static_cast<long>(a.v) - b.v);
  return dh < dv ? dv + (dh >> 1) : dh + (dv >> 1);
}

// Divides the cross product by the approximate length of a-b. For a at h 0, b at h 10 and a point
// at h 5, v 3, with both ends at v 0, that is 30 / 10 = 3. The sign, which tells the side, is
// dropped.
long DistanceFromLine(const Point& point, const Point& a, const Point& b) {
  long length = CheapDistance(a, b);
  if (length == 0) Throw(exDivideByZero, nullptr, nullptr);
  // The cross product wraps at 32 bits: computed on unsigned words, then read back as signed.
  uint32_t first = static_cast<uint32_t>(a.h - point.h) * static_cast<uint32_t>(b.v - a.v);
  uint32_t second = static_cast<uint32_t>(point.v - a.v) * static_cast<uint32_t>(b.h - a.h);
  int32_t cross = static_cast<int32_t>(first + second);
  long quotient = static_cast<long>(cross) / length;
  return quotient < 0 ? -quotient : quotient;
}

long Aligned(Point point, const Point& a, const Point& b) {
  int64_t dv = int64_t{b.v} - a.v;
  int64_t dh = int64_t{b.h} - a.h;
  int64_t cross = dv * (point.h - a.h) - dh * (point.v - a.v);
  // On a horizontal or vertical segment this accepts points less than 10 pixels off the line; on a
  // 45-degree one, about 14. When a equals b the limit is 0, so the answer is 0.
  int64_t limit = 10 * ((dh < 0 ? -dh : dh) + (dv < 0 ? -dv : dv));
  if ((cross < 0 ? -cross : cross) >= limit) return 0;
  // Beyond a on either axis is enough, and this is tested before b, so a point past a on one axis
  // and past b on the other answers 1.
  if ((point.h > a.h && b.h < a.h) || (b.v < a.v && point.v > a.v) || (point.h < a.h && a.h < b.h) ||
      (a.v < b.v && point.v < a.v)) {
    return 1;
  }
  if ((point.h < b.h && b.h < a.h) || (a.v < b.v && point.v > b.v) || (a.h < b.h && point.h > b.h) ||
      (b.v < a.v && point.v < b.v)) {
    return 2;
  }
  return 3;
}
