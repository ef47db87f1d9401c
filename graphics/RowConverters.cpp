// The source row converters. Members that keep or shrink the pixel size run forward (output byte k
// depends only on input bytes at k or later); those that widen to 8 bits run backwards from the end.
#include "graphics/RowConverters.h"

#include <array>

#include "base/RomBugs.h"
#include "graphics/Colours.h"

namespace {

// Each converter rewrites one row buffer where it lies, computing a pixel's new value before
// storing it over bytes that are no longer needed. Indexed pixels go through the caller's table,
// while direct pixels are split into components and become a 4-bit gray or a palette index through
// the four single-pixel functions. Multi-byte pixels are assembled byte by byte, high byte first,
// so the result does not depend on host byte order. The gray table for 16-bit pixels is built on
// first use and only read afterwards.
constexpr uint32_t kWiden5to16 = 2114;  // a 5-bit field repeated over 16 bits
constexpr uint32_t kWiden8to16 = 257;

uint8_t* Bytes(char* row) {
  return reinterpret_cast<uint8_t*>(row);
}

// 4-bit grays of all 1-5-5-5 pixels, made once: the conversion runs for every pixel of a row.
const std::array<uint8_t, 32768>& Gray16Table() {
  // The table is never freed, so the returned reference stays valid until the program ends, even
  // during static destruction.
  static const auto* table = [] {
    auto* made = new std::array<uint8_t, 32768>;
    for (uint32_t pixel = 0; pixel < 32768; ++pixel) {
      (*made)[pixel] = static_cast<uint8_t>(
          RGBtoGray((pixel >> 10 & 31) << 11, (pixel >> 5 & 31) << 11, (pixel & 31) << 11, 5, 4));
    }
    return made;
  }();
  return *table;
}

// The forward conversion to 4 bits of n pixels whose grays `gray(i)` gives, two a byte.
template <class Gray>
void PackGrays(uint8_t* out, long n, Gray gray) {
  // Both grays of a pair are computed before out[k] is stored, which in-place callers rely on:
  // byte 0 may itself be an input of pixel 0 or 1.
  long k = 0;
  for (; 2 * k + 1 < n; ++k)
    out[k] = static_cast<uint8_t>(gray(2 * k) << 4 | gray(2 * k + 1));
  // An odd last pixel takes the high nibble and leaves the low one 0; three pixels fill two bytes.
  if (2 * k < n) out[k] = static_cast<uint8_t>(gray(2 * k) << 4);
}

// The backward widening of count packed pixels of depth bits to one byte each.
template <long kDepth>
void WidenTo8(char* row, const unsigned char* table, long count) {
  uint8_t* bytes = Bytes(row);
  constexpr uint32_t kMax = (1u << kDepth) - 1;
  // The scale is exact at each depth used: 255, 85 and 17 for 1, 2 and 4 bits, so the largest
  // value becomes 255.
  constexpr uint32_t kScale = 255 / kMax;
  // Pixel i's source byte is never above i, so going down overwrites only pixels already read. At
  // depth 2, pixel 5 starts at bit 10: byte 1, shifted right by 4.
  for (long i = count - 1; i >= 0; --i) {
    long bit = i * kDepth;
    uint32_t v = bytes[bit >> 3] >> (8 - kDepth - (bit & 7)) & kMax;
    bytes[i] = static_cast<uint8_t>(table != nullptr ? table[v] : v * kScale);
  }
}

}  // namespace

uint8_t Gray16to4(uint32_t pixel) {
  // The mask drops the unused top bit and keeps the index inside the 32768 entries.
  return Gray16Table()[pixel & 0x7FFF];
}

uint8_t GrayRGBto4(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<uint8_t>(RGBtoGray(red << 8, green << 8, blue << 8, 8, 4));
}

// Full intensity widens to 31 * 2114 = 65534, while an 8-bit component of 255 reaches 65535.
uint8_t Index16to8(uint32_t pixel) {
  return static_cast<uint8_t>(ColourToIndex((pixel >> 10 & 31) * kWiden5to16, (pixel >> 5 & 31) * kWiden5to16,
                                            (pixel & 31) * kWiden5to16));
}

uint8_t IndexRGBto8(uint32_t red, uint32_t green, uint32_t blue) {
  return static_cast<uint8_t>(ColourToIndex(red * kWiden8to16, green * kWiden8to16, blue * kWiden8to16));
}

void NoConversion(char*, const unsigned char*, long) {}

// Here count is bytes, four pixels each. Table entries must be at most 3, or they spill into the
// neighbouring fields.
void ConvertIndex2(char* row, const unsigned char* table, long count) {
  uint8_t* bytes = Bytes(row);
  for (long k = 0; k < count; ++k) {
    uint32_t b = bytes[k];
    bytes[k] = static_cast<uint8_t>(table[b >> 6] << 6 | table[b >> 4 & 3] << 4 | table[b >> 2 & 3] << 2 |
                                    table[b & 3]);
  }
}

void ConvertIndex4(char* row, const unsigned char* table, long count) {
  uint8_t* bytes = Bytes(row);
  for (long k = 0; k < count; ++k)
    bytes[k] = static_cast<uint8_t>(table[bytes[k] >> 4] << 4 | table[bytes[k] & 15]);
}

void ConvertIndex8(char* row, const unsigned char* table, long count) {
  uint8_t* bytes = Bytes(row);
  for (long k = 0; k < count; ++k)
    bytes[k] = table[bytes[k]];
}

void ConvertIndex8to4(char* row, const unsigned char* table, long count) {
  uint8_t* bytes = Bytes(row);
  bool fixed = RomBugFixed();
  // Two pixels make one byte, and an odd last one is dropped. Table values A3 and 5C (hex) give A5
  // when fixed is true and 35 otherwise.
  for (long k = 0; k < count / 2; ++k) {
    uint32_t first = table[bytes[2 * k]];
    uint32_t second = table[bytes[2 * k + 1]];
    // The handheld's ROM took the first pixel's low four bits.
    bytes[k] = static_cast<uint8_t>((fixed ? first & 0xF0 : first << 4) | second >> 4);
  }
}

void ConvertDirect16to4(char* row, const unsigned char*, long count) {
  uint8_t* bytes = Bytes(row);
  // Four bytes hold two pixels, so an unpaired last pixel is not converted.
  for (long k = 0; k < count / 4; ++k) {
    uint32_t left = static_cast<uint32_t>(bytes[4 * k] << 8 | bytes[4 * k + 1]);
    uint32_t right = static_cast<uint32_t>(bytes[4 * k + 2] << 8 | bytes[4 * k + 3]);
    bytes[k] = static_cast<uint8_t>(Gray16to4(left) << 4 | Gray16to4(right));
  }
}

void ConvertDirect32to4(char* row, const unsigned char*, long count) {
  uint8_t* bytes = Bytes(row);
  PackGrays(bytes, count / 4,
            [bytes](long i) { return GrayRGBto4(bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]); });
}

// Here count stands for four bytes a pixel although each occupies three: 12 converts three pixels
// from nine bytes.
void ConvertDirectNoPad32to4(char* row, const unsigned char*, long count) {
  uint8_t* bytes = Bytes(row);
  PackGrays(bytes, count / 4,
            [bytes](long i) { return GrayRGBto4(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]); });
}

void ConvertDirectComp32to4(char* row, const unsigned char*, long count) {
  uint8_t* bytes = Bytes(row);
  // The three component planes lie m bytes apart, and m is also the pixel count: 40 gives m = 9
  // and planes at 0, 9 and 18.
  long m = count / 4 - 1;
  PackGrays(bytes, m, [bytes, m](long i) { return GrayRGBto4(bytes[i], bytes[m + i], bytes[2 * m + i]); });
}

// For the three widening converters count is pixels, not source bytes, so the row must have room
// for count bytes.
void ConvertIndex1to8(char* row, const unsigned char* table, long count) {
  WidenTo8<1>(row, table, count);
}

void ConvertIndex2to8(char* row, const unsigned char* table, long count) {
  WidenTo8<2>(row, table, count);
}

void ConvertIndex4to8(char* row, const unsigned char* table, long count) {
  WidenTo8<4>(row, table, count);
}

void ConvertDirect16to8(char* row, const unsigned char*, long count) {
  uint8_t* bytes = Bytes(row);
  for (long i = 0; i < count / 2; ++i)
    bytes[i] = Index16to8(static_cast<uint32_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
}

void ConvertDirect32to8(char* row, const unsigned char*, long count) {
  uint8_t* bytes = Bytes(row);
  for (long i = 0; i < count / 4; ++i)
    bytes[i] = IndexRGBto8(bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]);
}

void ConvertDirectNoPad32to8(char* row, const unsigned char*, long count) {
  uint8_t* bytes = Bytes(row);
  // Unlike the 4-bit counterpart, count is the packed byte length here; a remainder of one or two
  // bytes is ignored.
  for (long i = 0; i < count / 3; ++i)
    bytes[i] = IndexRGBto8(bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
}

void ConvertDirectComp32to8(char* row, const unsigned char*, long count) {
  uint8_t* bytes = Bytes(row);
  long m = count / 4 - 1;
  for (long i = 0; i < m; ++i)
    bytes[i] = IndexRGBto8(bytes[i], bytes[m + i], bytes[2 * m + i]);
}
