// The row combiners. Source words are read as row words through byte loads, so a source row need not
// be word-aligned in memory; the row buffer is changed only where the merged value is greater.
#include "graphics/RowCombiners.h"

#include <algorithm>

#include "base/RomBugs.h"
#include "graphics/Colours.h"
#include "graphics/RowConverters.h"

namespace {

// Source word i realigned to the row: (S[i] << shift) | (S[i + 1] >> rshift), S[0] being the word
// before *cursor; a part whose shift count is 32 or more is neither read nor used.
uint32_t SourceWord(const uint8_t* first, long i, uint32_t shift, uint32_t rshift) {
  uint32_t word = ShiftLeft(LoadRowWord(first + 4 * i), shift);
  if (rshift < 32) word |= LoadRowWord(first + 4 * i + 4) >> rshift;
  return word;
}

const uint8_t* FirstSourceByte(unsigned int** cursor) {
  return reinterpret_cast<const uint8_t*>(*cursor) - 4;
}

// Field-wise maximum of the row and the source's (table) values, kBits bits a field.
template <long kBits, bool kIndexed>
void CombineFields(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   const unsigned char* table) {
  constexpr uint32_t kField = (1u << kBits) - 1;
  const uint8_t* first = FirstSourceByte(cursor);
  if (kBits == 8 && shift % 8 == 0 && lastWord >= 0) {
    // Whole bytes: the source row is the bytes from shift / 8 on, merged byte by byte.
    auto* bytes = reinterpret_cast<uint8_t*>(row);
    const uint8_t* source = first + shift / 8;
    long n = 4 * (static_cast<long>(lastWord) + 1);
    for (long k = 0; k < n; ++k) {
      uint8_t v = kIndexed ? table[source[k]] : source[k];
      bytes[k] = std::max(bytes[k], v);
    }
    return;
  }
  for (long i = 0; i <= lastWord; ++i) {
    uint32_t w = SourceWord(first, i, shift, rshift);
    if (w == 0 && !kIndexed) continue;
    uint32_t r = LoadRowWord(row + 4 * i);
    uint32_t merged = r;
    for (long at = 32 - kBits; at >= 0; at -= kBits) {
      uint32_t v = w >> at & kField;
      if constexpr (kIndexed) v = table[v];
      if ((merged >> at & kField) < v) merged = (merged & ~(kField << at)) | v << at;
    }
    if (merged != r) StoreRowWord(row + 4 * i, merged);
  }
}

// Merges gray g into nibble j of the row.
void MergeNibble(char* row, long j, uint32_t g) {
  auto* byte = reinterpret_cast<uint8_t*>(row) + j / 2;
  uint32_t at = (j & 1) != 0 ? 0 : 4;
  if ((*byte >> at & 15) < g) *byte = static_cast<uint8_t>((*byte & ~(15u << at)) | g << at);
}

}  // namespace

void KeepFirstRow(char*, unsigned int**, int, unsigned int, unsigned int, unsigned char*) {}

void CombineIndex1(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char*) {
  const uint8_t* first = FirstSourceByte(cursor);
  for (long i = 0; i <= lastWord; ++i) {
    uint32_t w = SourceWord(first, i, shift, rshift);
    if (w != 0) StoreRowWord(row + 4 * i, LoadRowWord(row + 4 * i) | w);
  }
}

void CombineIndex2(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table) {
  CombineFields<2, true>(row, cursor, lastWord, shift, rshift, table);
}

void CombineTones2(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table) {
  CombineFields<2, false>(row, cursor, lastWord, shift, rshift, table);
}

void CombineIndex4(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table) {
  CombineFields<4, true>(row, cursor, lastWord, shift, rshift, table);
}

void CombineTones4(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table) {
  CombineFields<4, false>(row, cursor, lastWord, shift, rshift, table);
}

void CombineIndex8(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table) {
  CombineFields<8, true>(row, cursor, lastWord, shift, rshift, table);
}

void CombineTones8(char* row, unsigned int** cursor, int lastWord, unsigned int shift, unsigned int rshift,
                   unsigned char* table) {
  CombineFields<8, false>(row, cursor, lastWord, shift, rshift, table);
}

void CombineDirect16to4(char* row, unsigned int** cursor, int lastWord, unsigned int shift,
                        unsigned int rshift, unsigned char*) {
  const uint8_t* first = FirstSourceByte(cursor);
  for (long i = 0; i <= lastWord; ++i) {
    uint32_t w = SourceWord(first, i, shift, rshift);
    MergeNibble(row, 2 * i, Gray16to4(w >> 16));
    MergeNibble(row, 2 * i + 1, Gray16to4(w & 0xFFFF));
    ++*cursor;
  }
}

void CombineDirect32to4(char* row, unsigned int** cursor, int lastWord, unsigned int, unsigned int,
                        unsigned char*) {
  const uint8_t* first = FirstSourceByte(cursor);
  if (!RomBugFixed()) {
    // The handheld's ROM started one pixel late and left the components unshifted.
    for (long j = 0; j < lastWord; ++j) {
      const uint8_t* pixel = first + 4 * (j + 1);
      MergeNibble(row, j, static_cast<uint32_t>(RGBtoGray(pixel[1], pixel[2], pixel[3], 8, 4)));
    }
    return;
  }
  for (long j = 0; j <= lastWord; ++j)
    MergeNibble(row, j, GrayRGBto4(first[4 * j + 1], first[4 * j + 2], first[4 * j + 3]));
}

void CombineDirectNoPad32to4(char* row, unsigned int** cursor, int lastWord, unsigned int, unsigned int,
                             unsigned char*) {
  const uint8_t* first = FirstSourceByte(cursor);
  for (long j = 0; j <= lastWord; ++j)
    MergeNibble(row, j, GrayRGBto4(first[3 * j], first[3 * j + 1], first[3 * j + 2]));
}

void CombineDirectComp32to4(char* row, unsigned int** cursor, int lastWord, unsigned int, unsigned int,
                            unsigned char*) {
  const uint8_t* first = FirstSourceByte(cursor);
  long n = lastWord + 1;
  for (long j = 0; j <= lastWord; ++j)
    MergeNibble(row, j, GrayRGBto4(first[j], first[n + j], first[2 * n + j]));
}
