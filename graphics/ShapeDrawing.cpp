// Shape drawing: the entry points and dispatchers of the shape families, their standard procedures
// (an open picture first, then the outline into an open region for framing, then the pixels), and
// the rasterisers of rectangles, regions, lines and polygons. Ovals, rounded rectangles and arcs are
// in Ovals.cpp. Every pixel goes through the blitter, clipped by the port's visRgn and clipRgn.
#include <cstdlib>

#include "graphics/Blitter.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"

// Draws rectangles, regions, lines and polygons in the current port and sends ovals, rounded
// rectangles and arcs to their procedures. An entry point hands a verb to its family's dispatcher,
// which calls the port's own procedure or the standard one. The standard procedures record first,
// then settle mode and pattern and go on to rasterisers that end in RgnBlt. Pen, patterns,
// clipping and procedures are read from the current port throughout. A hidden pen is tested only
// in the rasterisers, so shapes drawn with it are still recorded.
Handle RecordingRegionBuffer(long** used, long** capacity);

namespace {

GfxProcs* PortProcs() {
  return GetCurrentPort()->grafProcs;
}

// Calls the family's slot with verb 4 while the port's pen pattern is the fill pattern.
template <typename Call>
void WithFillPattern(PatternHandle pattern, Call call) {
  // The family procedures take a verb but no pattern, so the fill pattern travels in the port's
  // fgPat. The port is fetched once, so the saved pattern returns to the same port even if a
  // replaced procedure changes the current one.
  GrafPort* port = GetCurrentPort();
  PatternHandle saved = port->fgPat;
  port->fgPat = pattern;
  call();
  port->fgPat = saved;
}

// Only negative levels hide the pen; 0 and above draw.
bool PenHidden() {
  return GetCurrentPort()->pnVis < 0;
}

}  // namespace

// Rectangles.

void CallRect(uint8_t verb, const Rect* rect) {
  GfxProcs* procs = PortProcs();
  // The port may have no table at all or a table with empty slots, and either way the standard
  // procedure steps in. A port can therefore replace one family and leave the others alone.
  auto proc = procs != nullptr && procs->rectProc != nullptr ? procs->rectProc : &StdRect;
  proc(verb, const_cast<Rect*>(rect));
}

void FrameRect(const Rect* rect) {
  CallRect(kVerbFrame, rect);
}
void PaintRect(const Rect* rect) {
  CallRect(kVerbPaint, rect);
}
void EraseRect(const Rect* rect) {
  CallRect(kVerbErase, rect);
}
void InvertRect(const Rect* rect) {
  CallRect(kVerbInvert, rect);
}
void FillRect(const Rect* rect, PatternHandle pattern) {
  WithFillPattern(pattern, [&] { CallRect(kVerbFill, rect); });
}

void StdRect(uint8_t verb, Rect* rect) {
  PicRecordRect(verb, rect);
  long* used;
  long* capacity;
  if (verb == kVerbFrame) {
    // The open region receives the rectangle itself, whatever the pen size, while FrRect below
    // paints a band as wide as the pen.
    if (Handle buffer = RecordingRegionBuffer(&used, &capacity)) PutRect(rect, buffer, used, capacity);
    FrRect(rect);
    return;
  }
  long mode;
  PatternHandle pattern;
  // Framing has returned by now with the port's own pen mode and pattern; the other verbs get
  // theirs from PushVerb. The buffer pointers used and capacity are still unset here and must not
  // be read.
  PushVerb(verb, &mode, &pattern);
  DrawRect(rect, mode, pattern);
}

void DrawRect(const Rect* rect, long mode, PatternHandle pattern) {
  if (PenHidden()) return;
  GrafPort* port = GetCurrentPort();
  // The shape is the rectangle, so two region places go to visRgn and clipRgn and wideHandle fills
  // the third without limiting anything. DrawRgn needs that place for the region it draws.
  RgnBlt(&port->portBits, &port->portBits, rect, rect, mode, pattern, port->visRgn, port->clipRgn,
         wideHandle);
}

void FrRect(const Rect* rect) {
  if (PenHidden()) return;
  GrafPort* port = GetCurrentPort();
  const long pv = port->pnSize.v;
  const long ph = port->pnSize.h;
  const long top = rect->top;
  const long left = rect->left;
  const long bottom = rect->bottom;
  const long right = rect->right;
  // The four bands never overlap, so an XOR pen inverts each pixel once. For a rectangle from 0 to
  // 10 each way and a 2 by 2 pen, the sides take 0 to 2 and 8 to 10 at full height, and top and
  // bottom fill only 2 to 8 between them.
  if (left + ph < right - ph && top + pv < bottom - pv) {
    Rect bands[4];
    SetRect(&bands[0], left, top, left + ph, bottom);
    SetRect(&bands[1], right - ph, top, right, bottom);
    SetRect(&bands[2], left + ph, top, right - ph, top + pv);
    SetRect(&bands[3], left + ph, bottom - pv, right - ph, bottom);
    for (const Rect& band : bands)
      DrawRect(&band, port->pnMode, port->fgPat);
  } else {
    // No hollow is left: with a width of 4 and a pen of 2 the test compares 2 < 2. One solid
    // rectangle replaces bands that would meet or overlap.
    DrawRect(rect, port->pnMode, port->fgPat);
  }
}

// Regions.

void CallRgn(uint8_t verb, RgnHandle rgn) {
  GfxProcs* procs = PortProcs();
  auto proc = procs != nullptr && procs->rgnProc != nullptr ? procs->rgnProc : &StdRgn;
  proc(verb, rgn);
}

void FrameRgn(RgnHandle rgn) {
  CallRgn(kVerbFrame, rgn);
}
void PaintRgn(RgnHandle rgn) {
  CallRgn(kVerbPaint, rgn);
}
void EraseRgn(RgnHandle rgn) {
  CallRgn(kVerbErase, rgn);
}
void InvertRgn(RgnHandle rgn) {
  CallRgn(kVerbInvert, rgn);
}
void FillRgn(RgnHandle rgn, PatternHandle pattern) {
  WithFillPattern(pattern, [&] { CallRgn(kVerbFill, rgn); });
}

void StdRgn(uint8_t verb, RgnHandle rgn) {
  PicRecordRgn(verb, rgn);
  if (verb == kVerbFrame) {
    long* used;
    long* capacity;
    if (Handle buffer = RecordingRegionBuffer(&used, &capacity)) PutRgn(rgn, buffer, used, capacity);
    GrafPort* port = GetCurrentPort();
    FrRgn(rgn, port->pnMode, port->fgPat);
    return;
  }
  long mode;
  PatternHandle pattern;
  PushVerb(verb, &mode, &pattern);
  DrawRgn(rgn, mode, pattern);
}

void DrawRgn(RgnHandle rgn, long mode, PatternHandle pattern) {
  if (PenHidden() || rgn == nullptr) return;
  GrafPort* port = GetCurrentPort();
  PixelMap* bits = &port->portBits;
  // The blit spans the whole pixel map with equal source and destination, so nothing shifts; the
  // three regions alone decide which pixels change.
  RgnBlt(bits, bits, &bits->bounds, &bits->bounds, mode, pattern, rgn, port->visRgn, port->clipRgn);
}

void FrRgn(RgnHandle rgn, long mode, PatternHandle pattern) {
  if (PenHidden() || rgn == nullptr) return;
  // A rectangular region needs no temporary regions, as its bounding box is its exact shape.
  if (IsRectRgn(*rgn)) {
    Rect box = (*rgn)->rgnBBox;
    FrRect(&box);
    return;
  }
  RgnHandle frame = NewRgn();
  if (frame == nullptr) return;
  const Point pen = GetCurrentPort()->pnSize;
  // The frame is the region minus a copy shrunk by the pen size, so the band lies inside the
  // outline, as it does in FrRect. If the copy fails nothing is drawn, but the temporary region is
  // still disposed of.
  if (CopyRgn(rgn, frame)) {
    InsetRgn(frame, pen.h, pen.v);
    DiffRgn(rgn, frame, frame);
    DrawRgn(frame, mode, pattern);
  }
  DisposeRgn(frame);
}

// Lines.

void CallLine(Point end) {
  GfxProcs* procs = PortProcs();
  auto proc = procs != nullptr && procs->lineProc != nullptr ? procs->lineProc : &StdLine;
  proc(end);
}

void LineTo(long h, long v) {
  Point end;
  SetPt(&end, h, v);
  CallLine(end);
}

void Line(long dh, long dv) {
  const Point location = GetCurrentPort()->pnLoc;
  // The relative move becomes an end point here, so a line procedure receives the same kind of
  // argument from Line and LineTo.
  LineTo(location.h + dh, location.v + dv);
}

void StdLine(Point end) {
  // Recording is done here and not left to the rasteriser. FrPoly calls DoLine directly, so the
  // edges of a polygon, already recorded whole by StdPoly, do not pass through this step as
  // separate lines.
  PicRecordLine(end);
  DoLine(end);
}

void DrawLine(Point from, Point to) {
  if (PenHidden()) return;
  GrafPort* port = GetCurrentPort();
  const long ph = port->pnSize.h;
  const long pv = port->pnSize.v;
  const long dh = long{to.h} - from.h;
  const long dv = long{to.v} - from.v;
  // The line advances one pixel at a time along its longer axis, and a tie goes to the vertical.
  // Since minor never exceeds major, one correction always brings error back to 0 or more.
  const bool majorIsH = std::labs(dh) > std::labs(dv);
  const long major = majorIsH ? std::labs(dh) : std::labs(dv);
  const long minor = majorIsH ? std::labs(dv) : std::labs(dh);
  const long majorStep = (majorIsH ? dh : dv) < 0 ? -1 : 1;
  const long minorStep = (majorIsH ? dv : dh) < 0 ? -1 : 1;
  // Runs of equal minor coordinate go as one rectangle unless XOR would invert overlapping pen
  // rectangles twice, or the per-pixel path was asked for; both give the same pixels otherwise.
  const bool thinPen = ph == 1 && pv == 1;
  // A pen with a zero or negative side must also take the per-pixel path. There its rectangles are
  // empty, whereas a grouped run from 0 to 5 with pen width 0 would come out 5 pixels wide.
  const bool grouped = ph >= 1 && pv >= 1 && !GfxSlowBlitter() &&
                       !((port->pnMode & kModeOperationMask) == kModeXor && !thinPen);
  long h = from.h;
  long v = from.v;
  // Starting at half of major centres the steps. From (0,0) to (5,2), error starts at 2 and falls
  // below 0 on reaching h = 2 and h = 4, so the runs are h 0 to 1 at v 0, 2 to 3 at v 1 and 4 to 5
  // at v 2.
  long error = major / 2;
  long runH = h;
  long runV = v;
  auto blit = [&](long h0, long v0, long h1, long v1) {
    Rect r;
    // Lines may run left or up, so the ends are sorted first. The pen hangs right and down from
    // its point: a run from h 2 to 3 with a pen width of 1 covers 2 up to, but not including, 4.
    SetRect(&r, h0 < h1 ? h0 : h1, v0 < v1 ? v0 : v1, (h0 < h1 ? h1 : h0) + ph, (v0 < v1 ? v1 : v0) + pv);
    DrawRect(&r, port->pnMode, port->fgPat);
  };
  for (long k = 0; k <= major; ++k) {
    if (!grouped) blit(h, v, h, v);
    // Leaving before the step keeps the end point in the line and draws nothing beyond it, giving
    // major + 1 positions.
    if (k == major) break;
    long& majorCoordinate = majorIsH ? h : v;
    long& minorCoordinate = majorIsH ? v : h;
    majorCoordinate += majorStep;
    error -= minor;
    if (error < 0) {
      // The major coordinate has already moved on while the minor one has not, so the finished run
      // ends one major step back.
      if (grouped) blit(runH, runV, majorIsH ? h - majorStep : h, majorIsH ? v : v - majorStep);
      minorCoordinate += minorStep;
      error += major;
      // The new run starts only after both coordinates have moved.
      runH = h;
      runV = v;
    }
  }
  // The loop draws a run only when the minor coordinate changes, so the last one is still pending.
  // For a line of zero length this is the single pen mark.
  if (grouped) blit(runH, runV, h, v);
}

// Ovals, rounded rectangles and arcs.

void CallOval(uint8_t verb, const Rect* rect) {
  GfxProcs* procs = PortProcs();
  auto proc = procs != nullptr && procs->ovalProc != nullptr ? procs->ovalProc : &StdOval;
  proc(verb, const_cast<Rect*>(rect));
}

void FrameOval(const Rect* rect) {
  CallOval(kVerbFrame, rect);
}
void PaintOval(const Rect* rect) {
  CallOval(kVerbPaint, rect);
}
void EraseOval(const Rect* rect) {
  CallOval(kVerbErase, rect);
}
void InvertOval(const Rect* rect) {
  CallOval(kVerbInvert, rect);
}
void FillOval(const Rect* rect, PatternHandle pattern) {
  WithFillPattern(pattern, [&] { CallOval(kVerbFill, rect); });
}

void CallRRect(uint8_t verb, const Rect* rect, long ovalWidth, long ovalHeight) {
  // Only when both diameters are 0 does the shape become a plain rectangle, and it then goes
  // through the port's rectProc. One zero diameter alone still reaches the rounded rectangle
  // procedure.
  if (ovalWidth == 0 && ovalHeight == 0) {
    CallRect(verb, rect);
    return;
  }
  GfxProcs* procs = PortProcs();
  auto proc = procs != nullptr && procs->rRectProc != nullptr ? procs->rRectProc : &StdRRect;
  proc(verb, const_cast<Rect*>(rect), ovalWidth, ovalHeight);
}

void FrameRoundRect(const Rect* rect, long ovalWidth, long ovalHeight) {
  CallRRect(kVerbFrame, rect, ovalWidth, ovalHeight);
}
void PaintRoundRect(const Rect* rect, long ovalWidth, long ovalHeight) {
  CallRRect(kVerbPaint, rect, ovalWidth, ovalHeight);
}
void EraseRoundRect(const Rect* rect, long ovalWidth, long ovalHeight) {
  CallRRect(kVerbErase, rect, ovalWidth, ovalHeight);
}
void InvertRoundRect(const Rect* rect, long ovalWidth, long ovalHeight) {
  CallRRect(kVerbInvert, rect, ovalWidth, ovalHeight);
}
void FillRoundRect(const Rect* rect, long ovalWidth, long ovalHeight, PatternHandle pattern) {
  WithFillPattern(pattern, [&] { CallRRect(kVerbFill, rect, ovalWidth, ovalHeight); });
}

void CallArc(uint8_t verb, const Rect* rect, long startAngle, long arcAngle) {
  GfxProcs* procs = PortProcs();
  auto proc = procs != nullptr && procs->arcProc != nullptr ? procs->arcProc : &StdArc;
  proc(verb, const_cast<Rect*>(rect), startAngle, arcAngle);
}

void FrameArc(const Rect* rect, long startAngle, long arcAngle) {
  CallArc(kVerbFrame, rect, startAngle, arcAngle);
}
void PaintArc(const Rect* rect, long startAngle, long arcAngle) {
  CallArc(kVerbPaint, rect, startAngle, arcAngle);
}
void EraseArc(const Rect* rect, long startAngle, long arcAngle) {
  CallArc(kVerbErase, rect, startAngle, arcAngle);
}
void InvertArc(const Rect* rect, long startAngle, long arcAngle) {
  CallArc(kVerbInvert, rect, startAngle, arcAngle);
}
void FillArc(const Rect* rect, long startAngle, long arcAngle, PatternHandle pattern) {
  WithFillPattern(pattern, [&] { CallArc(kVerbFill, rect, startAngle, arcAngle); });
}

// Polygons.

void CallPoly(uint8_t verb, Polygon** poly) {
  GfxProcs* procs = PortProcs();
  auto proc = procs != nullptr && procs->polyProc != nullptr ? procs->polyProc : &StdPoly;
  proc(verb, poly);
}

void FramePoly(Polygon** poly) {
  CallPoly(kVerbFrame, poly);
}
void PaintPoly(Polygon** poly) {
  CallPoly(kVerbPaint, poly);
}
void ErasePoly(Polygon** poly) {
  CallPoly(kVerbErase, poly);
}
void InvertPoly(Polygon** poly) {
  CallPoly(kVerbInvert, poly);
}
void FillPoly(Polygon** poly, PatternHandle pattern) {
  WithFillPattern(pattern, [&] { CallPoly(kVerbFill, poly); });
}

namespace {

// A missing region counts as an empty box, which leaves StdPoly no common area to draw in.
Rect RegionBox(RgnHandle rgn) {
  return rgn != nullptr ? (*rgn)->rgnBBox : Rect{0, 0, 0, 0};
}

}  // namespace

void StdPoly(uint8_t verb, Polygon** poly) {
  if (poly == nullptr) return;
  PicRecordPoly(verb, reinterpret_cast<Handle>(poly));
  GrafPort* port = GetCurrentPort();
  if (verb == kVerbFrame) {
    // There is no region buffer step as in StdRect, because the lines FrPoly draws add themselves
    // to an open region; DrawPoly relies on the same thing.
    FrPoly(poly, port->pnMode);
    return;
  }
  Rect box = (*poly)->polyBBox;
  Rect clipBox = RegionBox(port->clipRgn);
  Rect visBox = RegionBox(port->visRgn);
  Rect common;
  // This cheap test on boxes spares building a region for a polygon that lies wholly outside the
  // clipping. It depends on polyBBox being kept in step with the points.
  if (!RSect(&common, 3, &box, &clipBox, &visBox)) return;
  long mode;
  PatternHandle pattern;
  PushVerb(verb, &mode, &pattern);
  DrawPoly(poly, mode, pattern);
}

void KillPoly(Polygon** poly) {
  DisposHandle(reinterpret_cast<Handle>(poly));
}

void OffsetPoly(Polygon** poly, long dh, long dv) {
  if (poly == nullptr) return;
  // Box and points have to move together, or StdPoly would reject the polygon by its old place.
  OffsetRect(&(*poly)->polyBBox, dh, dv);
  // This raw pointer holds only while nothing in the loop moves memory; a call that allocates
  // would require reading the handle again for each point.
  Point* points = PolygonPoints(*poly);
  for (long k = 0; k < PolygonPointCount(poly); ++k)
    SetPt(&points[k], points[k].h + dh, points[k].v + dv);
}

void MapPoly(Polygon** poly, const Rect* src, const Rect* dst) {
  if (poly == nullptr || EqualRect(src, dst)) return;
  // The box is mapped by itself and not worked out again from the mapped points.
  MapRect(&(*poly)->polyBBox, src, dst);
  Point* points = PolygonPoints(*poly);
  for (long k = 0; k < PolygonPointCount(poly); ++k)
    MapPt(&points[k], src, dst);
}

void FrPoly(Polygon** poly, long mode) {
  if (poly == nullptr) return;
  const long count = PolygonPointCount(poly);
  // Without this test the next line would read a first point that does not exist.
  if (count == 0) return;
  const Point first = PolygonPoints(*poly)[0];
  MoveTo(first.h, first.v);
  // The handle is read afresh for each point: recording may move memory.
  if ((mode & kModeOperationMask) == kModeXor) {
    // The second, zero-length line puts back the vertex that the two lines meeting there inverted
    // twice, so every vertex of a closed polygon ends inverted once.
    for (long k = 0; k < count; ++k) {
      const Point point = PolygonPoints(*poly)[k];
      // Take a closed triangle A, B, C, A and a one-pixel pen. B and C are each inverted three
      // times: by the line arriving, by its repeat and by the line leaving. A gets two at the
      // start, one on leaving and two at the end. All the counts are odd, so each vertex shows
      // inverted.
      DoLine(point);
      DoLine(point);
    }
  } else {
    // MoveTo has already put the pen on point 0, so the lines begin with point 1 and a polygon of
    // one point draws nothing here.
    for (long k = 1; k < count; ++k)
      DoLine(PolygonPoints(*poly)[k]);
  }
}

void DrawPoly(Polygon** poly, long mode, PatternHandle pattern) {
  if (PenHidden() || poly == nullptr) return;
  RgnHandle rgn = NewRgn();
  // The region is made before recording starts, so a failure leaves no open region behind.
  if (rgn == nullptr) return;
  OpenRgn();
  FrPoly(poly, mode);
  // The outline must be closed to enclose an area, and FrPoly stops at the last point. If that
  // point repeats the first, this line has no length.
  if (PolygonPointCount(poly) > 0) DoLine(PolygonPoints(*poly)[0]);
  CloseRgn(rgn);
  // The interior is painted in one go from the finished region, so edges that cross or touch do
  // not apply the mode twice.
  DrawRgn(rgn, mode, pattern);
  DisposeRgn(rgn);
}
