// Big-endian numbers in byte buffers, the byte order of every stored structure. Callers check bounds.
#pragma once

#include <cstdint>

// Builds and splits numbers with shifts on single bytes, so results do not depend on the host's
// byte order and the buffer needs no alignment.
inline uint32_t GetBigEndian32(const void* at) {
  const uint8_t* bytes = static_cast<const uint8_t*>(at);
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

inline uint16_t GetBigEndian16(const void* at) {
  const uint8_t* bytes = static_cast<const uint8_t*>(at);
  // The bytes widen to int before the shift, so 0x12, 0x34 give 0x1234.
  return uint16_t(bytes[0] << 8 | bytes[1]);
}

inline void PutBigEndian32(void* at, uint32_t value) {
  uint8_t* bytes = static_cast<uint8_t*>(at);
  bytes[0] = uint8_t(value >> 24);
  bytes[1] = uint8_t(value >> 16);
  bytes[2] = uint8_t(value >> 8);
  bytes[3] = uint8_t(value);
}

inline void PutBigEndian16(void* at, uint16_t value) {
  uint8_t* bytes = static_cast<uint8_t*>(at);
  bytes[0] = uint8_t(value >> 8);
  bytes[1] = uint8_t(value);
}
