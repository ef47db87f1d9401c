// Region and polygon recording: while a recording is open on the current port every line drawn
// through `DoLine` (and every framed shape, through the standard procedures) adds its outline to the
// global point buffer or polygon, and the pen stays hidden. The buffers are global: one region and
// one polygon recording at a time. Nothing here throws; a buffer that cannot grow drops the edge or
// vertex and recording goes on.
#include <cstdlib>

#include "graphics/Shapes.h"

namespace {

constexpr long kRegionBufferStart = 256;
constexpr long kLineGrowth = 512;
constexpr long kPolygonStart = 256;
constexpr long kPolygonGrowth = 256;
constexpr long kRecordedPointBytes = 4;

}  // namespace

// The recording state of the graphics globals.
struct SRecordingGlobals {
  Handle regionBuffer = nullptr;
  long regionUsed = 0;
  long regionCapacity = 0;
  Polygon** polygon = nullptr;
  long polygonCapacity = 0;
};
SRecordingGlobals gRecording;

// Used by the standard procedures to add framed outlines to an open region.
Handle RecordingRegionBuffer(long** used, long** capacity) {
  GrafPort* port = GetCurrentPort();
  if (port->rgnSave == nullptr) return nullptr;
  *used = &gRecording.regionUsed;
  *capacity = &gRecording.regionCapacity;
  return port->rgnSave;
}

void OpenRgn() {
  gRecording.regionCapacity = kRegionBufferStart;
  gRecording.regionUsed = 0;
  gRecording.regionBuffer = NewHandle(kRegionBufferStart);
  if (gRecording.regionBuffer == nullptr) return;
  GrafPort* port = GetCurrentPort();
  port->rgnSave = gRecording.regionBuffer;
  HidePen();
}

void CloseRgn(RgnHandle rgn) {
  GrafPort* port = GetCurrentPort();
  Handle buffer = port->rgnSave;
  if (buffer == nullptr) return;
  long count = gRecording.regionUsed / kRecordedPointBytes;
  port->rgnSave = nullptr;
  ShowPen();
  HLock(buffer);
  auto* points = reinterpret_cast<Point*>(*buffer);
  SortPoints(points, count);
  CullPoints(points, &count);
  PackRgn(points, count, rgn);
  DisposHandle(buffer);
  gRecording.regionBuffer = nullptr;
}

Polygon** OpenPoly() {
  gRecording.polygonCapacity = kPolygonStart;
  auto** poly = reinterpret_cast<Polygon**>(NewHandle(kPolygonStart));
  if (poly == nullptr) return nullptr;
  gRecording.polygon = poly;
  **poly = Polygon{static_cast<uint16_t>(kPolygonHeaderSize), 0, Rect{0, 0, 0, 0}};
  GetCurrentPort()->polySave = reinterpret_cast<Handle>(poly);
  HidePen();
  return poly;
}

void ClosePoly() {
  GetCurrentPort()->polySave = nullptr;
  Polygon** poly = gRecording.polygon;
  if (poly == nullptr) return;
  gRecording.polygon = nullptr;
  Polygon* record = *poly;
  record->polyBBox = Rect{0, 0, 0, 0};
  const long count = PolygonPointCount(poly);
  if (count > 0) {
    const Point* points = PolygonPoints(record);
    Rect box{points[0].v, points[0].h, points[0].v, points[0].h};
    for (long k = 1; k < count; ++k) {
      if (points[k].v < box.top) box.top = points[k].v;
      if (points[k].v > box.bottom) box.bottom = points[k].v;
      if (points[k].h < box.left) box.left = points[k].h;
      if (points[k].h > box.right) box.right = points[k].h;
    }
    record->polyBBox = box;
  }
  SetHandleSize(reinterpret_cast<Handle>(poly), record->polySize);
  ShowPen();
}

namespace {

// Adds newPt (and first the pen location, for the first line) to the polygon being recorded. The
// polygon stops growing where its 16-bit size would pass 65535 bytes, as when its handle cannot grow.
void RecordPolygonVertex(Polygon** poly, Point penLocation, Point newPt) {
  long count = PolygonPointCount(poly);
  const long newSize = kPolygonHeaderSize + kRecordedPointBytes * (count == 0 ? 2 : count + 1);
  if (newSize > kMaxPolySize) return;
  if (gRecording.polygonCapacity <= (*poly)->polySize + 8) {
    if (SetHandleSize(reinterpret_cast<Handle>(poly),
                      static_cast<Size>(gRecording.polygonCapacity + kPolygonGrowth)) != 0)
      return;
    gRecording.polygonCapacity += kPolygonGrowth;
  }
  Point* points = PolygonPoints(*poly);
  if (count == 0) points[count++] = penLocation;
  points[count] = newPt;
  (*poly)->polySize = static_cast<uint16_t>(newSize);
}

// A point buffer being appended to: the handle grows when a pair would not fit, so it is never
// overrun whatever the reservation made beforehand.
struct PointAppender {
  Handle buffer;
  long used;
  long* capacity;

  OSErr Pair(long v, long h1, long h2) {
    if (used + 2 * kRecordedPointBytes > *capacity) {
      if (SetHandleSize(buffer, static_cast<Size>(*capacity + kLineGrowth)) != 0) return FailedMemoryError();
      *capacity += kLineGrowth;
    }
    auto* points = reinterpret_cast<Point*>(*buffer + used);
    points[0] = Point{static_cast<int16_t>(v), static_cast<int16_t>(h1)};
    points[1] = Point{static_cast<int16_t>(v), static_cast<int16_t>(h2)};
    used += 2 * kRecordedPointBytes;
    return 0;
  }
};

}  // namespace

void DoLine(Point newPt) {
  GrafPort* port = GetCurrentPort();
  if (port->polySave != nullptr) {
    RecordPolygonVertex(reinterpret_cast<Polygon**>(port->polySave), port->pnLoc, newPt);
  } else if (port->rgnSave != nullptr) {
    // A failed growth leaves this edge out of the region.
    PutLine(port->pnLoc, newPt, port->rgnSave, &gRecording.regionUsed, &gRecording.regionCapacity);
  }
  DrawLine(port->pnLoc, newPt);
  port->pnLoc = newPt;
}

OSErr PutLine(Point from, Point to, Handle buffer, long* used, long* capacity) {
  const long dv = std::labs(long{to.v} - from.v);
  const long dh = std::labs(long{to.h} - from.h);
  const long need = *used + 2 * kRecordedPointBytes * ((dv < dh ? dv : dh) + 1);
  if (*capacity < need) {
    if (SetHandleSize(buffer, static_cast<Size>(need + kLineGrowth)) != 0) return FailedMemoryError();
    *capacity = need + kLineGrowth;
  }
  PointAppender out{buffer, *used, capacity};
  OSErr error = 0;
  if (from.v == to.v) {
    error = out.Pair(from.v, from.h, to.h);
  } else {
    const Point upper = from.v < to.v ? from : to;
    const Point lower = from.v < to.v ? to : from;
    const Fixed s = FixedDivide(lower.h - upper.h, lower.v - upper.v);
    // The column where each row's crossing lies: half a pixel in, half a row's slope along, nudged
    // so that shallow and steep falling edges land on the pixel they cover.
    int64_t x = int64_t{upper.h} * kFixedOne + 0x8000 + s / 2;
    if (s >= 0 && s < kFixedOne) x += s;
    if (s < -kFixedOne) x += kFixedOne;
    long column = upper.h;
    for (long y = upper.v; y < lower.v && error == 0; ++y) {
      const long next = static_cast<long>(x >> 16);
      if (next != column) {
        error = out.Pair(y, column, next);
        column = next;
      }
      x += s;
    }
    if (error == 0 && column != lower.h) error = out.Pair(lower.v, column, lower.h);
  }
  // An edge cut short would upset the pairing of the region's points: it is left out whole.
  if (error == 0) *used = out.used;
  return error;
}
