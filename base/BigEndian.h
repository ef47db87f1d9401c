// Big-endian 16-bit and 32-bit fields of the handheld's stored records and files. Callers check that
// the bytes are there.
#pragma once

#include <cstdint>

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
