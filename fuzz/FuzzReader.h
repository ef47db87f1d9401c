// Reads a fuzzer's input as a stream of big-endian fields; past the end every field reads as 0, so a
// target never runs off its input.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int16_t Short() {
    uint8_t high = Byte();
    return static_cast<int16_t>(high << 8 | Byte());
  }
  int32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
  bool Done() const { return at >= size; }
};
