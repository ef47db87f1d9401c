// Ovals, rounded rectangles, arcs and wedges: their entry points and standard procedures, the oval
// stepper (exact squares summed in 128 bits, integer additions only per row), oval regions made from
// its inversion points, the arc-region cache and `DrawArc`, the one rasteriser of all four shapes.
#include <algorithm>
#include <cstdlib>

#include "base/Angles.h"
#include "graphics/Blitter.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"

Handle RecordingRegionBuffer(long** used, long** capacity);

namespace {

constexpr long kOvalBufferStart = 512;
constexpr long kOvalGrowth = 512;
constexpr long kOvalStartRoom = 32;
constexpr long kOvalRowRoom = 24;
constexpr long kOvalPointBytes = 4;
constexpr long kArcCacheSlots = 16;
constexpr long kFullCircle = 360;
constexpr long kHalfCircle = 180;
constexpr long kFirstPatternMode = 8;
constexpr long kLastPatternMode = 15;

// The ring of whole shapes drawn lately, keyed by Rect, corner size and pen (-1 x -1 when filled).
struct SArcCacheEntry {
  Rect rect;
  long ovalWidth;
  long ovalHeight;
  long penWidth;
  long penHeight;
  RgnHandle region;
};
SArcCacheEntry sArcCache[kArcCacheSlots];
long sArcCacheNext = 0;

// The region of the first slot, in slot order, whose key is equal.
RgnHandle FindArcRegion(const Rect* rect, long ovalWidth, long ovalHeight, long penWidth, long penHeight) {
  for (const SArcCacheEntry& entry : sArcCache) {
    if (entry.region != nullptr && EqualRect(&entry.rect, rect) && entry.ovalWidth == ovalWidth &&
        entry.ovalHeight == ovalHeight && entry.penWidth == penWidth && entry.penHeight == penHeight)
      return entry.region;
  }
  return nullptr;
}

int64_t HighWord(unsigned __int128 value) {
  return static_cast<int64_t>(value >> 32);
}

long Clamp(long value, long low, long high) {
  return value < low ? low : (value > high ? high : value);
}

// The rows of a rounded rect whose edges stay those of the last stepped row: from top + H/2 (H/2
// toward minus infinity) for R - H rows. Empty for ovals, whose H is R.
bool InStraightBand(const Rect* rect, long ovalHeight, long y) {
  const long height = rect->bottom - rect->top;
  const long half = ovalHeight >= 0 ? ovalHeight / 2 : -((1 - ovalHeight) / 2);
  const long first = rect->top + half;
  return y >= first && y < first + (height - ovalHeight);
}

Rect OvalRegionBox(RgnHandle rgn) {
  return rgn != nullptr ? (*rgn)->rgnBBox : Rect{0, 0, 0, 0};
}

// Appends (v, h) unless the buffer's last point is that same point, which is removed instead.
void AppendCancelling(Handle buffer, long* used, long v, long h) {
  auto* points = reinterpret_cast<Point*>(*buffer);
  if (*used >= kOvalPointBytes) {
    const Point& last = points[*used / kOvalPointBytes - 1];
    if (last.v == v && last.h == h) {
      *used -= kOvalPointBytes;
      return;
    }
  }
  points[*used / kOvalPointBytes] = Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
  *used += kOvalPointBytes;
}

OSErr EnsureRoom(Handle buffer, long used, long* capacity, long room) {
  if (*capacity - used > room) return 0;
  if (SetHandleSize(buffer, static_cast<Size>(*capacity + kOvalGrowth)) != 0) return FailedMemoryError();
  *capacity += kOvalGrowth;
  return 0;
}

// Draws the whole shape from the cache, making and caching its region on a miss.
void DrawWholeShape(const Rect* rect, bool frame, long ovalWidth, long ovalHeight, long mode,
                    PatternHandle pattern) {
  const Point pen = GetCurrentPort()->pnSize;
  const long penWidth = frame ? pen.h : -1;
  const long penHeight = frame ? pen.v : -1;
  if (RgnHandle cached = FindArcRegion(rect, ovalWidth, ovalHeight, penWidth, penHeight)) {
    DrawRgn(cached, mode, pattern);
    return;
  }
  RgnHandle region = OvalRgn(rect, ovalWidth, ovalHeight);
  if (region == nullptr) return;
  if (frame) {
    Rect inner = *rect;
    InsetRect(&inner, pen.h, pen.v);
    if (!EmptyRect(&inner)) {
      // Without the inner region the frame stays filled.
      if (RgnHandle hole = OvalRgn(&inner, ovalWidth - 2 * pen.h, ovalHeight - 2 * pen.v)) {
        DiffRgn(region, hole, region);
        DisposeRgn(hole);
      }
    }
  }
  SArcCacheEntry& slot = sArcCache[sArcCacheNext];
  DisposeRgn(slot.region);
  slot = SArcCacheEntry{*rect, ovalWidth, ovalHeight, penWidth, penHeight, region};
  sArcCacheNext = (sArcCacheNext + 1) % kArcCacheSlots;
  DrawRgn(region, mode, pattern);
}

// One of an arc's two rays: its column on the current row (16.16), the step per row and its side
// (negative when the ray points up).
struct SArcRay {
  int64_t x;
  int64_t step;
  long side;
};

SArcRay MakeRay(long angle, const Rect* rect) {
  const long width = rect->right - rect->left;
  const long height = rect->bottom - rect->top;
  const Fixed step = FixedMultiply(SlopeFromAngle(angle), FixedDivide(width, height));
  const int64_t center = int64_t{(rect->left + rect->right) >> 1} * kFixedOne;
  return SArcRay{center - int64_t{step} * (height >> 1), step,
                 angle < kHalfCircle ? angle - 90 : 270 - angle};
}

long RayColumn(const SArcRay& ray) {
  return static_cast<long>(ray.x >> 16);
}

// Draws the covered part [left, right) of row y, cut to the clip's columns.
void DrawSpan(long y, long left, long right, const Rect& clip, long mode, PatternHandle pattern) {
  if (left < clip.left) left = clip.left;
  if (right > clip.right) right = clip.right;
  if (left >= right) return;
  Rect row;
  SetRect(&row, left, y, right, y + 1);
  DrawRect(&row, mode, pattern);
}

// Draws the span [left, right) less the inner oval's [innerLeft, innerRight) when there is one.
void DrawRingSpan(long y, long left, long right, bool hasInner, long innerLeft, long innerRight,
                  const Rect& clip, long mode, PatternHandle pattern) {
  if (!hasInner || innerLeft >= innerRight) {
    DrawSpan(y, left, right, clip, mode, pattern);
    return;
  }
  DrawSpan(y, left, innerLeft < right ? innerLeft : right, clip, mode, pattern);
  DrawSpan(y, innerRight > left ? innerRight : left, right, clip, mode, pattern);
}

// Scans an arc or wedge of less than a full turn row by row between its two rays.
void DrawPartialArc(const Rect* rect, bool frame, long ovalWidth, long ovalHeight, long mode,
                    PatternHandle pattern, long startAngle, long arcAngle, const Rect& clip) {
  const long a = std::labs(arcAngle);
  long start = (startAngle + (arcAngle < 0 ? arcAngle : 0)) % kFullCircle;
  if (start < 0) start += kFullCircle;
  long end = start + a;
  if (end >= kFullCircle) end -= kFullCircle;
  SArcRay startRay = MakeRay(start, rect);
  SArcRay endRay = MakeRay(end, rect);

  OvalRec outer;
  InitOval(rect, &outer, ovalWidth, ovalHeight);
  const Point pen = GetCurrentPort()->pnSize;
  Rect innerRect = *rect;
  InsetRect(&innerRect, pen.h, pen.v);
  const bool hasInner = frame && !EmptyRect(&innerRect);
  OvalRec inner{};
  if (hasInner) InitOval(&innerRect, &inner, ovalWidth - 2 * pen.h, ovalHeight - 2 * pen.v);
  const long centerRow = (rect->top + rect->bottom) >> 1;

  // In the upper half the start ray bounds the sector on the left; below the center the rays trade.
  SArcRay* leftRay = &startRay;
  SArcRay* rightRay = &endRay;
  long leftSide = startRay.side;
  long rightSide = endRay.side;
  bool skip =
      (a < kHalfCircle && startRay.side >= 0 && endRay.side >= 0) || (a == kHalfCircle && start == 90);
  for (long y = rect->top; y < clip.bottom; ++y) {
    if (!InStraightBand(rect, ovalHeight, y)) {
      BumpOval(&outer, y);
      if (hasInner) BumpOval(&inner, y);
    }
    if (y == centerRow) {
      if ((a == kHalfCircle && start == 270) || (a < kHalfCircle && startRay.side <= 0 && endRay.side <= 0))
        break;
      leftRay = &endRay;
      rightRay = &startRay;
      leftSide = -endRay.side;
      rightSide = -startRay.side;
      skip = false;
    }
    if (y >= clip.top && !skip) {
      const long ovalLeft = outer.leftEdge >> 16;
      const long ovalRight = outer.rightEdge >> 16;
      const long left = leftSide >= 0 ? ovalLeft : std::max(ovalLeft, RayColumn(*leftRay));
      const long right = rightSide >= 0 ? ovalRight : std::min(RayColumn(*rightRay), ovalRight);
      const bool innerRow = hasInner && y >= innerRect.top && y < innerRect.bottom;
      const long innerLeft = inner.leftEdge >> 16;
      const long innerRight = inner.rightEdge >> 16;
      if (left < right) {
        DrawRingSpan(y, left, right, innerRow, innerLeft, innerRight, clip, mode, pattern);
      } else if (a > kHalfCircle && leftSide < 0 && rightSide < 0) {
        DrawRingSpan(y, ovalLeft, std::min(right, ovalRight), innerRow, innerLeft, innerRight, clip, mode,
                     pattern);
        DrawRingSpan(y, std::max(left, ovalLeft), ovalRight, innerRow, innerLeft, innerRight, clip, mode,
                     pattern);
      }
    }
    startRay.x += startRay.step;
    endRay.x += endRay.step;
  }
}

}  // namespace

void InitOval(const Rect* rect, OvalRec* rec, long ovalWidth, long ovalHeight) {
  const long w = Clamp(ovalWidth, 0, rect->right - rect->left);
  const long h = Clamp(ovalHeight, 0, rect->bottom - rect->top);
  rec->top = rect->top;
  rec->bottom = rect->bottom;
  rec->rowOdd = 1 - h;
  rec->target = 2 * h - 1;
  const int64_t r = FixedDivide(static_cast<Fixed>(h), static_cast<Fixed>(w));
  const auto square = static_cast<unsigned __int128>(r * r);
  rec->acc = 0;
  rec->inc = square;
  rec->inc2 = 2 * square;
  rec->leftEdge = int64_t{rect->left} * kFixedOne + w * (kFixedOne / 2);
  rec->rightEdge = int64_t{rect->right} * kFixedOne + kFixedOne / 2 - w * (kFixedOne / 2);
  rec->step = kFixedOne / 2;
  rec->widenings = 0;
}

void BumpOval(OvalRec* rec, long y) {
  if (y < rec->top || y >= rec->bottom) return;
  // A zero ratio never reaches its target: such a row keeps its edges.
  while (rec->inc2 != 0 && HighWord(rec->acc) < rec->target) {
    rec->rightEdge += rec->step;
    rec->leftEdge -= rec->step;
    rec->acc += rec->inc;
    rec->inc += rec->inc2;
    ++rec->widenings;
  }
  while (rec->widenings > 0 && HighWord(rec->acc) > rec->target) {
    rec->rightEdge -= rec->step;
    rec->leftEdge += rec->step;
    rec->inc -= rec->inc2;
    rec->acc -= rec->inc;
    --rec->widenings;
  }
  rec->target = rec->target - 4 * rec->rowOdd - 4;
  rec->rowOdd += 2;
}

OSErr PutOval(const Rect* rect, long ovalWidth, long ovalHeight, Handle buffer, long* used, long* capacity) {
  long at = *used;
  if (OSErr error = EnsureRoom(buffer, at, capacity, kOvalStartRoom)) return error;
  OvalRec rec;
  InitOval(rect, &rec, ovalWidth, ovalHeight);
  long left = rec.leftEdge >> 16;
  long right = rec.rightEdge >> 16;
  // Equal edges cancel: the unstepped span is then empty.
  AppendCancelling(buffer, &at, rect->top, left);
  AppendCancelling(buffer, &at, rect->top, right);
  for (long y = rect->top; y < rect->bottom; ++y) {
    if (InStraightBand(rect, ovalHeight, y)) continue;
    if (OSErr error = EnsureRoom(buffer, at, capacity, kOvalRowRoom)) return error;
    BumpOval(&rec, y);
    const long newLeft = rec.leftEdge >> 16;
    const long newRight = rec.rightEdge >> 16;
    if (newLeft != left) {
      AppendCancelling(buffer, &at, y, newLeft);
      AppendCancelling(buffer, &at, y, left);
      left = newLeft;
    }
    if (newRight != right) {
      AppendCancelling(buffer, &at, y, newRight);
      AppendCancelling(buffer, &at, y, right);
      right = newRight;
    }
  }
  AppendCancelling(buffer, &at, rect->bottom, left);
  AppendCancelling(buffer, &at, rect->bottom, right);
  *used = at;
  return 0;
}

RgnHandle OvalRgn(const Rect* rect, long ovalWidth, long ovalHeight) {
  RgnHandle rgn = NewRgn();
  if (rgn == nullptr || EmptyRect(rect)) return rgn;
  Handle buffer = NewHandle(kOvalBufferStart);
  if (buffer == nullptr) return rgn;
  long used = 0;
  long capacity = kOvalBufferStart;
  if (PutOval(rect, ovalWidth, ovalHeight, buffer, &used, &capacity) == 0) {
    HLock(buffer);
    auto* points = reinterpret_cast<Point*>(*buffer);
    long count = used / kOvalPointBytes;
    SortPoints(points, count);
    CullPoints(points, &count);
    PackRgn(points, count, rgn);
  }
  DisposHandle(buffer);
  return rgn;
}

bool ArcRegionCached(const Rect* rect, long ovalWidth, long ovalHeight, long penWidth, long penHeight) {
  return FindArcRegion(rect, ovalWidth, ovalHeight, penWidth, penHeight) != nullptr;
}

void ForgetArcRegions() {
  for (SArcCacheEntry& entry : sArcCache) {
    DisposeRgn(entry.region);
    entry = SArcCacheEntry{};
  }
  sArcCacheNext = 0;
}

void DrawArc(const Rect* rect, bool frame, long ovalWidth, long ovalHeight, long mode, PatternHandle pattern,
             long startAngle, long arcAngle) {
  if (mode < kFirstPatternMode || mode > kLastPatternMode) return;
  GrafPort* port = GetCurrentPort();
  if (port->pnVis < 0) return;
  Rect clipBox = OvalRegionBox(port->clipRgn);
  Rect visBox = OvalRegionBox(port->visRgn);
  Rect clip;
  if (!RSect(&clip, 4, &clipBox, &visBox, &port->portBits.bounds, rect) || arcAngle == 0) return;
  if (std::labs(arcAngle) >= kFullCircle) {
    DrawWholeShape(rect, frame, ovalWidth, ovalHeight, mode, pattern);
    return;
  }
  DrawPartialArc(rect, frame, ovalWidth, ovalHeight, mode, pattern, startAngle, arcAngle, clip);
}

namespace {

// The standard procedure of ovals, rounded rects and arcs: a framed outline (an arc's whole oval)
// goes into an open region, then the shape is drawn.
void StdOvalShape(uint8_t verb, const Rect* rect, long ovalWidth, long ovalHeight, long startAngle,
                  long arcAngle) {
  long* used;
  long* capacity;
  if (verb == kVerbFrame) {
    if (Handle buffer = RecordingRegionBuffer(&used, &capacity))
      PutOval(rect, ovalWidth, ovalHeight, buffer, used, capacity);
  }
  long mode;
  PatternHandle pattern;
  PushVerb(verb, &mode, &pattern);
  DrawArc(rect, verb == kVerbFrame, ovalWidth, ovalHeight, mode, pattern, startAngle, arcAngle);
}

}  // namespace

void StdOval(uint8_t verb, Rect* rect) {
  PicRecordOval(verb, rect);
  StdOvalShape(verb, rect, rect->right - rect->left, rect->bottom - rect->top, 0, kFullCircle);
}

void StdRRect(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight) {
  PicRecordRRect(verb, rect, ovalWidth, ovalHeight);
  StdOvalShape(verb, rect, ovalWidth, ovalHeight, 0, kFullCircle);
}

void StdArc(uint8_t verb, Rect* rect, long startAngle, long arcAngle) {
  PicRecordArc(verb, rect, startAngle, arcAngle);
  StdOvalShape(verb, rect, rect->right - rect->left, rect->bottom - rect->top, startAngle, arcAngle);
}
