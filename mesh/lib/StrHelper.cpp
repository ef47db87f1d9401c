// Text helpers: bounded copies, blank and hexadecimal tests, and short decimal texts of floats.
#include "mesh/lib/StrHelper.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kFtoaFractionDigits = 7;
constexpr uint64_t kFtoaFractionScale = 10000000;  // 10^7

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Removes trailing zeros after a decimal point, keeping at least one fraction digit when `keepOne`,
// else removing the point too when no digit is left.
void TrimFraction(char* text, bool keepOne) {
  char* point = std::strchr(text, '.');
  if (point == nullptr) return;
  char* end = text + std::strlen(text);
  char* last = point + (keepOne ? 1 : 0);
  while (end - 1 > last && end[-1] == '0')
    *--end = 0;
  if (!keepOne && end - 1 == point) *point = 0;
}

}  // namespace

void StrHelper::strncpy(char* dest, const char* src, size_t size) {
  if (size == 0) return;
  size_t i = 0;
  for (; i + 1 < size && src[i] != 0; ++i)
    dest[i] = src[i];
  dest[i] = 0;
}

void StrHelper::strzcpy(char* dest, const char* src, size_t size) {
  if (size == 0) return;
  strncpy(dest, src, size);
  size_t used = std::strlen(dest);
  std::memset(dest + used, 0, size - used);
}

bool StrHelper::isBlank(const char* s) {
  for (; *s != 0; ++s)
    if (*s != ' ') return false;
  return true;
}

uint32_t StrHelper::fromHex(const char* s) {
  uint32_t value = 0;
  for (int digit; (digit = HexDigitValue(*s)) >= 0; ++s)
    value = (value << 4) | static_cast<uint32_t>(digit);
  return value;
}

// The fraction is rounded to seven digits (0.7f, held as 0.69999998, prints as 0.7), a carry going into
// the integer digits.
const char* StrHelper::ftoa(float f) {
  static char text[32];
  if (f == 0.0f) return std::strcpy(text, "0.0");
  double magnitude = std::fabs(static_cast<double>(f));
  if (!(magnitude >= std::ldexp(1.0, -23)) || magnitude >= std::ldexp(1.0, 31)) return std::strcpy(text, "0");
  uint64_t whole = static_cast<uint64_t>(magnitude);
  uint64_t fraction =
      static_cast<uint64_t>(std::llround((magnitude - static_cast<double>(whole)) * kFtoaFractionScale));
  if (fraction >= kFtoaFractionScale) {
    whole += 1;
    fraction -= kFtoaFractionScale;
  }
  std::snprintf(text, sizeof text, "%s%llu.%0*llu", f < 0 ? "-" : "", static_cast<unsigned long long>(whole),
                kFtoaFractionDigits, static_cast<unsigned long long>(fraction));
  TrimFraction(text, true);
  return text;
}

// The sign is written apart from the digits, so that -0.5 prints as "-0.5" and not as "0.5". Values
// of 2^31 and more, and those that are no number, print as "0".
const char* StrHelper::ftoa3(float f) {
  static char text[24];
  double value = static_cast<double>(f);
  if (!std::isfinite(value) || std::fabs(value) >= std::ldexp(1.0, 31)) return std::strcpy(text, "0");
  long long thousandths = std::llround(value * 1000.0);  // halves away from zero
  unsigned long long magnitude =
      static_cast<unsigned long long>(thousandths < 0 ? -thousandths : thousandths);
  std::snprintf(text, sizeof text, "%s%llu.%03llu", thousandths < 0 ? "-" : "", magnitude / 1000,
                magnitude % 1000);
  TrimFraction(text, false);
  return text;
}
