// What the stretched blit and its four stages share: row words (big-endian, as a pixel map row holds
// them) and host words (the mask rows), the three depth tables, the pixel map flags that steer the
// stages, and the four stage contracts. Nothing here allocates or keeps state.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "graphics/PixelMaps.h"

// Indexed by the depth 0 to 32; zero at every depth that is not 1, 2, 4, 8, 16 or 32.
inline constexpr uint8_t kDepthLog2[33] = {0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
inline constexpr uint8_t kDepthPixelsPerWordShift[33] = {0, 5, 4, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1,
                                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t kDepthPixelsPerWordMask[33] = {0, 31, 15, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1,
                                                        0, 0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The pixel map flags of the stretched blit.
constexpr unsigned long kPixMapAntialias = 1ul << 24;                 // 1-bit, may shrink into gray
constexpr unsigned long kPixMapDirectComp = kPixMapPerComponentRows;  // 32-bit: component planes
constexpr unsigned long kPixMapDirectNoPad = kPixMapNoPadPixels;      // 32-bit: three bytes a pixel
constexpr unsigned long kPixMapIndexed = kPixMapIndexedGray;          // values index `grayTable`

inline bool IsPixelDepth(long depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
}

// The table handed to converters and combiners: the gray table of an indexed map, else null.
inline unsigned char* BlitTable(const PixelMap* map) {
  return (map->pixMapFlags & kPixMapIndexed) != 0 ? static_cast<unsigned char*>(map->grayTable) : nullptr;
}

// A row word: four bytes of a row, the first byte in bits 31-24, whatever the host's byte order.
inline uint32_t LoadRowWord(const void* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

inline void StoreRowWord(void* at, uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  std::memcpy(at, &word, sizeof word);
}

// A row word at `at` of which only the bytes before `end` exist; the others read as 0.
inline uint32_t LoadRowWordBefore(const uint8_t* at, const uint8_t* end) {
  if (at + 4 <= end) return LoadRowWord(at);
  uint32_t word = 0;
  for (long k = 0; k < 4; ++k)
    word = word << 8 | (at + k < end ? at[k] : 0u);
  return word;
}

// `value` << count and `value` >> count, 0 when the count is 32 or more.
inline uint32_t ShiftLeft(uint32_t value, uint32_t count) {
  return count >= 32 ? 0 : value << count;
}
inline uint32_t ShiftRight(uint32_t value, uint32_t count) {
  return count >= 32 ? 0 : value >> count;
}

// The four stages, chosen once a call and called through pointers.
// Converts the source row buffer in place; count is the buffer's whole size in bytes.
using RowConvertProc = void (*)(char* row, const unsigned char* table, long count);
// Merges one more source row into the source row buffer; *cursor points one word past the first
// source word to merge.
using RowCombineProc = void (*)(char* row, unsigned int** cursor, int lastWord, unsigned int shift,
                                unsigned int rshift, unsigned char* table);
// Scales the converted row to the destination's width and depth, writing whole words from scaledRow
// until the write position reaches scaledEnd.
using RowScaleProc = void (*)(unsigned int* srcRow, unsigned int* scaledRow, unsigned int* scaledEnd,
                              int fraction);
// Combines one scaled row into one destination row under the mask (host words).
using WordBlitProc = void (*)(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord,
                              int shift, int invert);
