// What the region tests share: regions made from rectangles, a pixel-grid model of a region, and a
// region owned for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "graphics/Regions.h"
#include "graphics/RegionChecker.h"

#define EXPECT_REGION_SOUND(rgn) EXPECT_EQ(CheckRegion(rgn), "")

// A region handle freed at the end of the scope.
class TOwnedRegion {
 public:
  TOwnedRegion() : fRegion(NewRgn()) {}
  explicit TOwnedRegion(const Rect& rect) : fRegion(NewRgn()) { RectRgn(fRegion, &rect); }
  ~TOwnedRegion() { DisposeRgn(fRegion); }
  TOwnedRegion(const TOwnedRegion&) = delete;
  TOwnedRegion& operator=(const TOwnedRegion&) = delete;
  operator RgnHandle() const { return fRegion; }

 private:
  RgnHandle fRegion;
};

// A pixel set over a window of the plane: pixel (h, v) for left <= h < left + width and
// top <= v < top + height.
struct TGrid {
  long left;
  long top;
  long width;
  long height;
  std::vector<bool> pixels;

  TGrid(long l, long t, long w, long h) : left(l), top(t), width(w), height(h), pixels(w * h, false) {}
  bool Contains(long h, long v) const {
    return h >= left && h < left + width && v >= top && v < top + height;
  }
  bool At(long h, long v) const { return Contains(h, v) && pixels[(v - top) * width + (h - left)]; }
  void Set(long h, long v, bool on) {
    if (Contains(h, v)) pixels[(v - top) * width + (h - left)] = on;
  }
};

// The region's pixels over the grid's window.
inline TGrid RegionPixels(RgnHandle rgn, long left, long top, long width, long height) {
  TGrid grid(left, top, width, height);
  for (long v = top; v < top + height; ++v) {
    for (long h = left; h < left + width; ++h) {
      grid.Set(h, v, PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, rgn));
    }
  }
  return grid;
}

// A region of the grid's pixels, built as the union of one-pixel-high runs.
inline void RegionFromGrid(const TGrid& grid, RgnHandle out) {
  SetEmptyRgn(out);
  TOwnedRegion run;
  for (long v = grid.top; v < grid.top + grid.height; ++v) {
    for (long h = grid.left; h < grid.left + grid.width;) {
      if (!grid.At(h, v)) {
        ++h;
        continue;
      }
      long start = h;
      while (grid.At(h, v))
        ++h;
      SetRectRgn(run, start, v, h, v + 1);
      UnionRgn(out, run, out);
    }
  }
}
