// Curve and path drawing. Framing draws lines with `DoLine`, so it also feeds an open polygon or region
// recording; painting records the outline into a temporary region (the pen hidden meanwhile) and draws
// that region, so areas enclosed twice are left out. The paths handle stays locked while a walk holds
// pointers into it, since `DoLine` may allocate.
#include "graphics/CurveDrawing.h"

#include "graphics/Blitter.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"

namespace {

constexpr long kStandardFlattening = -1;
constexpr long kHalvings = 5;  // 32 lines a curve

Point Rounded(const FPoint& p) {
  return Point{RoundFixedCoordinate(p.y), RoundFixedCoordinate(p.x)};
}

void MoveToRounded(const FPoint& p) {
  const Point at = Rounded(p);
  MoveTo(at.h, at.v);
}

using CurveProc = void (*)(uint8_t, curve*);
using PathsProc = void (*)(uint8_t, paths**);

CurveProc CurrentCurveProc() {
  const GfxProcs* procs = GetCurrentPort()->grafProcs;
  return procs != nullptr && procs->curveProc != nullptr ? procs->curveProc : &StdCurve;
}

PathsProc CurrentPathsProc() {
  const GfxProcs* procs = GetCurrentPort()->grafProcs;
  return procs != nullptr && procs->pathsProc != nullptr ? procs->pathsProc : &StdPaths;
}

// Calls with verb 4 while pattern is the pen pattern of the port current at the start.
template <typename Call>
void WithPenPattern(PatternHandle pattern, Call call) {
  GrafPort* port = GetCurrentPort();
  const PatternHandle saved = port->fgPat;
  port->fgPat = pattern;
  call();
  port->fgPat = saved;
}

// True when the box meets the bounding boxes of the port's clip and visible regions.
bool Visible(const Rect* box) {
  const GrafPort* port = GetCurrentPort();
  if (port->clipRgn == nullptr || port->visRgn == nullptr) return false;
  Rect common;
  return RSect(&common, 3, &(*port->clipRgn)->rgnBBox, &(*port->visRgn)->rgnBBox, box);
}

// Records the lines that outline() draws into a temporary region and draws the region. Without the
// region or its recording buffer nothing is drawn: the outline would otherwise be framed with the pen.
template <typename Outline>
void DrawOutline(long mode, PatternHandle pattern, Outline outline) {
  if (GetCurrentPort()->pnVis < 0) return;
  RgnHandle rgn = NewRgn();
  if (rgn == nullptr) return;
  OpenRgn();
  if (GetCurrentPort()->rgnSave == nullptr) {
    DisposeRgn(rgn);
    return;
  }
  outline();
  CloseRgn(rgn);
  DrawRgn(rgn, mode, pattern);
  DisposeRgn(rgn);
}

}  // namespace

void CallCurve(uint8_t verb, curve* c) {
  CurrentCurveProc()(verb, c);
}
void FrameCurve(curve* c) {
  CurrentCurveProc()(kVerbFrame, c);
}
void PaintCurve(curve* c) {
  CurrentCurveProc()(kVerbPaint, c);
}
void EraseCurve(curve* c) {
  CurrentCurveProc()(kVerbErase, c);
}
void InvertCurve(curve* c) {
  CurrentCurveProc()(kVerbInvert, c);
}
void FillCurve(curve* c, PatternHandle pattern) {
  WithPenPattern(pattern, [&] { CurrentCurveProc()(kVerbFill, c); });
}

void CallPaths(uint8_t verb, paths** h) {
  CurrentPathsProc()(verb, h);
}
void FramePaths(paths** h) {
  CurrentPathsProc()(kVerbFrame, h);
}
void PaintPaths(paths** h) {
  CurrentPathsProc()(kVerbPaint, h);
}
void ErasePaths(paths** h) {
  CurrentPathsProc()(kVerbErase, h);
}
void InvertPaths(paths** h) {
  CurrentPathsProc()(kVerbInvert, h);
}
void FillPaths(paths** h, PatternHandle pattern) {
  WithPenPattern(pattern, [&] { CurrentPathsProc()(kVerbFill, h); });
}

void StdCurve(uint8_t verb, curve* c) {
  PicRecordCurve(verb, c);
  if (verb == kVerbFrame) {
    // Framing is never culled: the pen moves and open recordings take the lines in every case.
    MoveToRounded(c->start);
    FrCurve(c, kStandardFlattening);
    return;
  }
  Rect bounds;
  GetCurveBounds(c, &bounds);
  if (!Visible(&bounds)) return;
  long mode;
  PatternHandle pattern;
  PushVerb(verb, &mode, &pattern);
  DrawCurve(c, mode, pattern);
}

void StdPaths(uint8_t verb, paths** h) {
  if (h == nullptr) return;
  // The recorder reads the record while the picture grows.
  HLock(reinterpret_cast<Handle>(h));
  PicRecordPaths(verb, h);
  HUnlock(reinterpret_cast<Handle>(h));
  if (verb == kVerbFrame) {
    FrPaths(h);
    return;
  }
  Rect bounds;
  GetPathsBounds(h, &bounds);
  if (!Visible(&bounds)) return;
  long mode;
  PatternHandle pattern;
  PushVerb(verb, &mode, &pattern);
  DrawPaths(h, mode, pattern);
}

void FrCurve(const curve* c, long depth) {
  if (depth == kStandardFlattening) depth = kHalvings;
  if (depth <= 0) {
    DoLine(Rounded(c->end));
    return;
  }
  const FPoint m01 = MidFPoint(c->start, c->control);
  const FPoint m12 = MidFPoint(c->control, c->end);
  const FPoint m = MidFPoint(m01, m12);
  const curve first{c->start, m01, m};
  const curve second{m, m12, c->end};
  FrCurve(&first, depth - 1);
  FrCurve(&second, depth - 1);
}

void DrawCurve(const curve* c, long mode, PatternHandle pattern) {
  DrawOutline(mode, pattern, [&] {
    MoveToRounded(c->start);
    FrCurve(c, kStandardFlattening);
    DoLine(Rounded(c->start));
  });
}

path* FramePath(path* p) {
  pathWalker walker;
  InitPathWalker(&walker, p);
  if (!NextPathSegment(&walker)) return NextPath(p);
  MoveToRounded(walker.segment.start);
  do {
    if (walker.isLine != 0) {
      DoLine(Rounded(walker.segment.end));
    } else {
      FrCurve(&walker.segment, kStandardFlattening);
    }
  } while (NextPathSegment(&walker));
  return NextPath(p);
}

void FrPaths(paths** h) {
  if (!PathsRecordSound(h)) return;
  HLock(reinterpret_cast<Handle>(h));
  path* p = reinterpret_cast<path*>(&(*h)->pathCount + 1);
  for (int32_t k = (*h)->pathCount; k > 0; --k)
    p = FramePath(p);
  HUnlock(reinterpret_cast<Handle>(h));
}

void DrawPaths(paths** h, long mode, PatternHandle pattern) {
  DrawOutline(mode, pattern, [&] { FrPaths(h); });
}
