// A port drawing into a small pixel map, and the pixel map as text art: one line a row, '.' for a
// white pixel, '#' for black at depth 1 and the pixel's hex digit at deeper maps.
#pragma once

#include <string>

#include "graphics/Shapes.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/graphics/TestPixelMap.h"

class ShapePortTest : public PortObjectTest {
 protected:
  void TearDown() override {
    // The arc cache keeps regions across calls; they go before the fixture counts handles.
    ForgetArcRegions();
    SetGfxSlowBlitter(false);
    PortObjectTest::TearDown();
  }
  // Makes the port draw into a fresh white map of the size and depth.
  TestPixelMap& Canvas(long width, long height, long depth = 1) {
    fCanvas = std::make_unique<TestPixelMap>(width, height, depth);
    Depth(depth);
    SetPortBits(fCanvas->Map());
    fPort.portBits.pixMapFlags = fCanvas->Map()->pixMapFlags;
    fPort.portRect = fCanvas->Map()->bounds;
    RectRgn(fPort.visRgn, &fPort.portRect);
    return *fCanvas;
  }
  std::string Art() const { return Art(*fCanvas); }
  static std::string Art(const TestPixelMap& map) {
    const PixelMap* pm = const_cast<TestPixelMap&>(map).Map();
    const long depth = PixelMapDepth(pm);
    std::string art;
    for (long v = pm->bounds.top; v < pm->bounds.bottom; ++v) {
      for (long h = pm->bounds.left; h < pm->bounds.right; ++h) {
        uint32_t pixel = map.Get(h, v);
        art += pixel == 0 ? '.' : depth == 1 ? '#' : "0123456789ABCDEF"[pixel & 15];
      }
      art += '\n';
    }
    return art;
  }
  // The pixels of a region in the canvas's frame, as art.
  std::string RegionArt(RgnHandle rgn) {
    std::string art;
    const Rect& b = fCanvas->Map()->bounds;
    for (long v = b.top; v < b.bottom; ++v) {
      for (long h = b.left; h < b.right; ++h)
        art += PtInRgn(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, rgn) ? '#' : '.';
      art += '\n';
    }
    return art;
  }

  std::unique_ptr<TestPixelMap> fCanvas;
};

// Joins art lines given one per argument.
inline std::string Rows(std::initializer_list<const char*> rows) {
  std::string art;
  for (const char* row : rows) {
    art += row;
    art += '\n';
  }
  return art;
}
