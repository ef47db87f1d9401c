// UTF-8 sequences and UTF-16 surrogate pairs, one character at a time.
#include "base/UTF8Codec.h"

namespace {

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kFirstSupplementary = 0x10000;
constexpr uint32_t kLastCodePoint = 0x10FFFF;

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

long DecodeUTF8Sequence(const unsigned char* bytes, size_t available, uint32_t* character) {
  // A sequence here has at least two bytes, so a single remaining byte cannot begin one.
  if (available < 2) return 0;
  unsigned char lead = bytes[0];
  long length;
  uint32_t smallest;  // the least character of that length: anything below is an overlong form
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    smallest = kFirstSupplementary;
  } else {
    // Reached by plain bytes below 0x80, by stray continuation bytes (0x80 to 0xBF) and by leads
    // from 0xF8 up.
    return 0;
  }
  if (available < static_cast<size_t>(length)) return 0;
  // The shift leaves just the lead's data bits: mask 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
  uint32_t c = lead & (0x7Fu >> length);
  for (long k = 1; k < length; ++k) {
    if (!IsContinuation(bytes[k])) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (bytes[k] & 0x3Fu);
  }
  // The bit patterns alone let bad values through: C0 80 gives 0, below the 0x80 that two bytes
  // require, and F4 90 80 80 gives 0x110000, above the last code point.
  if (c < smallest || c > kLastCodePoint || (c >= kHighSurrogateFirst && c <= kLowSurrogateLast)) return 0;
  *character = c;
  return length;
}

// The value is not checked, so callers must keep it within 0x10FFFF and give room for up to four
// bytes. For example, 0x20AC becomes E2 82 AC.
long EncodeUTF8(uint32_t c, unsigned char* out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < kFirstSupplementary) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

long EncodeUTF16(uint32_t character, UniChar* out) {
  if (character < kFirstSupplementary) {
    out[0] = static_cast<UniChar>(character);
    return 1;
  }
  out[0] = HighSurrogateOf(character);
  out[1] = LowSurrogateOf(character);
  return 2;
}

// The offset above 0x10000 has 20 bits, of which this unit carries the upper ten. For 0x1F600 the
// offset is 0xF600, giving 0xD83D here and 0xDE00 from LowSurrogateOf.
UniChar HighSurrogateOf(uint32_t character) {
  return static_cast<UniChar>(kHighSurrogateFirst + (((character - kFirstSupplementary) >> 10) & 0x3FF));
}

UniChar LowSurrogateOf(uint32_t character) {
  return static_cast<UniChar>(kLowSurrogateFirst + ((character - kFirstSupplementary) & 0x3FF));
}

// Both units must already be known to be surrogates of the right kind; other values make the
// unsigned subtractions wrap or give a wrong character.
uint32_t JoinSurrogates(UniChar high, UniChar low) {
  return kFirstSupplementary + ((uint32_t{high} - kHighSurrogateFirst) << 10) + (uint32_t{low} - kLowSurrogateFirst);
}

bool IsHighSurrogate(uint32_t unit) {
  return unit >= kHighSurrogateFirst && unit <= kHighSurrogateLast;
}

bool IsLowSurrogate(uint32_t unit) {
  return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast;
}
