// The drawing port the graphics fuzz targets share: a 4-bit off-screen pixel map of 64 x 48 pixels,
// made current, on the one object heap of the run.
#pragma once

#include <cstdint>

#include "fuzz/FuzzObjectHeap.h"
#include "graphics/GrafPorts.h"

inline GrafPort* MakeFuzzPort() {
  constexpr long kWidth = 64;
  constexpr long kHeight = 48;
  constexpr long kDepth = 4;
  static uint8_t pixels[kWidth * kDepth / 8 * kHeight];
  static GrafPort port;
  MakeFuzzObjectHeap();
  InitGraf();
  OpenPort(&port);
  PixelMap bits{};
  bits.baseAddr = pixels;
  bits.rowBytes = kWidth * kDepth / 8;
  bits.bounds = Rect{0, 0, kHeight, kWidth};
  bits.pixMapFlags = kPixMapPointerStorage | kDepth;
  bits.deviceRes = Point{72, 72};
  SetPortBits(&bits);
  port.portRect = bits.bounds;
  RectRgn(port.visRgn, &port.portRect);
  return &port;
}
