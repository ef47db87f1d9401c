// Big-endian fields of the handheld's stored graphics records (pictures, stored pixel maps): reading
// and writing 16-bit and 32-bit numbers and Rects (top, left, bottom, right). Callers check that the
// bytes are there.
#pragma once

#include <cstdint>

#include "graphics/Rectangles.h"

inline long ReadBig16(const uint8_t* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] << 8 | at[1]));
}
inline uint32_t ReadBig32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3];
}
inline void WriteBig16(uint8_t* at, long value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}
inline void WriteBig32(uint8_t* at, uint32_t value) {
  WriteBig16(at, static_cast<long>(value >> 16));
  WriteBig16(at + 2, static_cast<long>(value & 0xFFFF));
}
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
