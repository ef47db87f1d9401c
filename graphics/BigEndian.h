// Big-endian Rects (top, left, bottom, right) of the handheld's stored graphics records (pictures,
// stored pixel maps), beside the 16-bit and 32-bit fields. Callers check that the bytes are there.
#pragma once

#include "base/BigEndian.h"
#include "graphics/Rectangles.h"

inline Rect ReadBigRect(const uint8_t* at) {
  return Rect{static_cast<int16_t>(ReadBig16(at)), static_cast<int16_t>(ReadBig16(at + 2)),
              static_cast<int16_t>(ReadBig16(at + 4)), static_cast<int16_t>(ReadBig16(at + 6))};
}
inline void WriteBigRect(uint8_t* at, const Rect& rect) {
  WriteBig16(at, rect.top);
  WriteBig16(at + 2, rect.left);
  WriteBig16(at + 4, rect.bottom);
  WriteBig16(at + 6, rect.right);
}
