// Small text helpers of the mesh library, used by the contact code and available to hosts. The number
// texts live in static buffers: the next call of the same helper overwrites them.
#pragma once

#include <cstddef>
#include <cstdint>

class StrHelper {
 public:
  // At most `size` - 1 characters and always a terminating NUL (nothing at all when `size` is 0).
  static void strncpy(char* dest, const char* src, size_t size);
  // The same, with the rest of the buffer filled with zero bytes.
  static void strzcpy(char* dest, const char* src, size_t size);
  static bool isBlank(const char* s);
  // The value of the leading hexadecimal digits.
  static uint32_t fromHex(const char* s);
  // "0.0" for zero; "0" below 2^-23 or from 2^31 on; else up to seven fraction digits.
  static const char* ftoa(float f);
  // Rounded half away from zero to three decimals, trailing zeros and point removed.
  static const char* ftoa3(float f);
};
