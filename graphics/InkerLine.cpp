// Live ink: paints a pen line straight into a pixel map, every bit of each pixel set, without the
// blitter, the pen's pattern or the port's clipping, so that ink keeps up with the pen. The writes sit
// inside the drawing bracket so the screen shows them.
#include <algorithm>

#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"

long InkerLine(Point p0, Point p1, Rect* touched, Point penSize, PixelMap* bits) {
  Rect line;
  Pt2Rect(p0, p1, &line);
  line.right = static_cast<int16_t>(line.right + penSize.h);
  line.bottom = static_cast<int16_t>(line.bottom + penSize.v);
  if (!SectRect(&line, &bits->bounds, touched)) return 0;

  int64_t left;
  int64_t right;
  Fixed s = 0;
  if (p0.v == p1.v) {
    left = int64_t{p0.h < p1.h ? p0.h : p1.h} * kFixedOne + kFixedOne / 2;
    right = int64_t{touched->right} * kFixedOne + kFixedOne / 2;
  } else {
    const Point upper = p0.v < p1.v ? p0 : p1;
    const Point lower = p0.v < p1.v ? p1 : p0;
    s = FixedDivide(lower.h - upper.h, lower.v - upper.v);
    const int64_t base = int64_t{upper.h} * kFixedOne + kFixedOne / 2 + (s >> 1);
    const int64_t pv = penSize.v;
    const int64_t ph = int64_t{penSize.h} * kFixedOne;
    if (s < 0) {
      left = base + (s < -kFixedOne ? kFixedOne : 0);
      right = base + ph - int64_t{s} * pv + (s >= -kFixedOne ? s : 0);
    } else {
      left = base - int64_t{s} * pv + (s < kFixedOne ? s : 0);
      right = base + ph - (s >= kFixedOne ? kFixedOne : 0);
    }
    const int64_t skipped = touched->top - line.top;
    left += skipped * s;
    right += skipped * s;
  }

  const long depth = PixelMapDepth(bits);
  const unsigned long ink = depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
  GfxStartDrawing(bits, touched);
  for (long y = touched->top; y < touched->bottom; ++y) {
    const int64_t first = std::max<int64_t>(left >> 16, touched->left);
    const int64_t stop = std::min<int64_t>(right >> 16, touched->right);
    for (int64_t x = first; x < stop; ++x)
      SetPixel(bits, static_cast<long>(x), y, GetPixel(bits, static_cast<long>(x), y) | ink);
    left += s;
    right += s;
  }
  GfxStopDrawing(bits, touched);
  return 1;
}

long InkerLine(Point p0, Point p1, Rect* touched, Point penSize) {
  return InkerLine(p0, p1, touched, penSize, &gfxGlobals.screenBits);
}
