// Scrolling, zooming and coordinate operations on the current port. `ScrollRect` works only inside
// the port's pixel map: its rectangle is cut to the map's bounds and its move to the rectangle's size
// first, so that no 16-bit coordinate wraps and a far move simply uncovers everything.
#include "graphics/Scrolling.h"

#include <algorithm>

#include "base/FixedMath.h"
#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "kernel/UserTasks.h"

namespace {

constexpr long kMinZoomSteps = 5;
constexpr Fixed kZoomShrink = 0xD555;             // about 0.8333
constexpr Fixed kZoomGrow = 0x13333;              // about 1.2
constexpr unsigned long kZoomFrameTime = 122880;  // 1/30 second in clock units
constexpr long kZoomTrail = 3;
constexpr long kZoomPenMode = kModePattern | kModeInvertSource | kModeXor;  // drawn twice, gone again

long ClampToExtent(long value, long extent) {
  return std::clamp(value, -extent, extent);
}

// One side of a zoom step: the FixStep formula on 16-bit coordinates.
int16_t StepSide(int16_t a, int16_t b, Fixed t) {
  return static_cast<int16_t>(FixStep(a, b, t));
}

}  // namespace

void ScrollRect(const Rect* r, long dh, long dv, RgnHandle updateRgn) {
  GrafPort* port = GetCurrentPort();
  Rect area;
  if (!SectRect(r, &port->portBits.bounds, &area)) SetEmptyRect(&area);
  dh = ClampToExtent(dh, area.right - area.left);
  dv = ClampToExtent(dv, area.bottom - area.top);
  if ((dh == 0 && dv == 0) || port->pnVis < 0) {
    SetEmptyRgn(updateRgn);
    return;
  }
  RgnHandle visible = NewRgn();
  RgnHandle moved = NewRgn();
  if (visible == nullptr || moved == nullptr) {
    // Without its regions nothing can be moved; the caller is told that nothing was uncovered.
    DisposeRgn(visible);
    DisposeRgn(moved);
    SetEmptyRgn(updateRgn);
    return;
  }
  RectRgn(visible, &area);
  SectRgn(visible, port->visRgn, visible);
  SectRgn(visible, port->clipRgn, visible);
  CopyRgn(visible, moved);
  OffsetRgn(moved, dh, dv);
  DiffRgn(visible, moved, updateRgn);
  Rect source = area;
  OffsetRect(&source, -dh, -dv);
  PixelMap* bits = &port->portBits;
  RgnBlt(bits, bits, &source, &area, kModeCopy, nullptr, moved, visible, wideHandle);
  RgnBlt(bits, bits, &area, &area, kModePattern, port->bgPat, updateRgn, wideHandle, wideHandle);
  DisposeRgn(visible);
  DisposeRgn(moved);
}

void LocalToGlobal(Point* pt) {
  const Rect& bounds = GetCurrentPort()->portBits.bounds;
  pt->v = static_cast<int16_t>(pt->v - bounds.top);
  pt->h = static_cast<int16_t>(pt->h - bounds.left);
}

long FixStep(long a, long b, long t) {
  auto whole = [](long n) {
    return static_cast<Fixed>(static_cast<uint32_t>(static_cast<int16_t>(n)) << 16);
  };
  auto fraction = static_cast<Fixed>(t);
  uint32_t sum = static_cast<uint32_t>(FixedMultiply(whole(a), 0x10000 - fraction)) +
                 static_cast<uint32_t>(FixedMultiply(whole(b), fraction)) + 0x8000u;
  return static_cast<int32_t>(sum) >> 16;
}

void ZoomRect(const Rect* firstRect, const Rect* secondRect, long steps, uint8_t towardSecond) {
  GrafPort* port;
  GetPort(&port);
  RgnHandle savedClip = NewRgn();
  // Without room to keep the clip region the animation is left out: it draws nothing lasting anyway.
  if (savedClip == nullptr) return;
  GetClip(savedClip);
  SetClip(port->visRgn);
  SetFgPattern(GetStdPattern(kGrayPattern));
  PenMode(kZoomPenMode);
  long n = std::max(steps, kMinZoomSteps);
  Fixed t = 0x10000;
  Fixed factor = kZoomShrink;
  const Rect* start = secondRect;
  if (towardSecond != 0) {
    t = kZoomShrink;
    for (long k = 1; k < n; ++k)
      t = FixedMultiply(t, kZoomShrink);
    factor = kZoomGrow;
    start = firstRect;
  }
  FrameRect(start);
  Rect trail[kZoomTrail] = {*start, *start, *start};
  for (long k = 0; k <= n; ++k) {
    Rect step = {StepSide(firstRect->top, secondRect->top, t), StepSide(firstRect->left, secondRect->left, t),
                 StepSide(firstRect->bottom, secondRect->bottom, t),
                 StepSide(firstRect->right, secondRect->right, t)};
    Sleep(kZoomFrameTime);
    StartDrawing(nullptr, nullptr);
    FrameRect(&step);
    FrameRect(&trail[0]);
    StopDrawing(nullptr, nullptr);
    trail[0] = trail[1];
    trail[1] = trail[2];
    trail[2] = step;
    t = FixedMultiply(t, factor);
  }
  for (const Rect& old : trail) {
    Sleep(kZoomFrameTime);
    FrameRect(&old);
  }
  PenNormal();
  SetClip(savedClip);
  DisposeRgn(savedClip);
}

void StartProtectSrcBits(PixelMap*, Rect*) {}

void StopProtectSrcBits(PixelMap*) {}
