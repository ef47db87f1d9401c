// The word blitters, one template over the combining rule. The previous scaled word is carried from one
// step to the next; row words are loaded and stored through byte order helpers, so rows need not be
// word-aligned in memory.
#include "graphics/WordBlitters.h"

namespace {

// All ones over every field of `bits` bits that is not zero in v.
template <int kBits>
uint32_t NonZeroFields(uint32_t v) {
  if constexpr (kBits == 2) {
    // Each pair's high bit folds onto its low one and the constant drops what came from the
    // neighbouring pair, so 10 becomes 01 and times 3 gives 11, with no carry between pairs.
    return ((v | v >> 1) & 0x55555555u) * 3;
  } else if constexpr (kBits == 4) {
    // Two folds bring all four bits down to bit 0 of the field: 0x40 becomes 0x50, then 0x78, the
    // constant leaves 0x10, and times 15 gives 0xF0.
    uint32_t t = v | v >> 2;
    return ((t | t >> 1) & 0x11111111u) * 15;
  } else {
    uint32_t t = v | v >> 4;
    t |= t >> 2;
    return ((t | t >> 1) & 0x01010101u) * 255;
  }
}

enum class Rule { kCopy, kOr, kOr2, kOr4, kOr8, kXor, kBic };

template <Rule kRule>
void BlitRow(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
             int invert) {
  auto* scaled = reinterpret_cast<const uint8_t*>(scaledRow);
  auto* out = reinterpret_cast<uint8_t*>(dst);
  auto bits = static_cast<uint32_t>(shift) & 0xFF;
  // With shift 8 this is 24, so the low 8 bits of the previous word become the top 8 of s. With
  // shift 0 it is 32, a count the built-in operator leaves undefined on 32-bit values, hence
  // ShiftLeft.
  uint32_t carryBits = (32 - static_cast<uint32_t>(shift)) & 0xFF;
  auto flip = static_cast<uint32_t>(invert);
  uint32_t previous = 0;
  for (long i = 0; i <= lastWord; ++i) {
    uint32_t current = LoadRowWord(scaled + 4 * i);
    uint32_t s = ShiftLeft(previous, carryBits) | ShiftRight(current, bits);
    // Must precede the mask test: a skipped word still supplies the leading bits of the next one.
    previous = current;
    uint32_t m = mask[i];
    if (m == 0) continue;
    // The inversion comes before the mask, so v is zero outside m and the or, exclusive-or and
    // clear rules leave those bits alone.
    uint32_t v = (s ^ flip) & m;
    uint32_t d = LoadRowWord(out + 4 * i);
    if constexpr (kRule == Rule::kCopy) {
      d = (d & ~m) | v;
    } else if constexpr (kRule == Rule::kOr) {
      d |= v;
    } else if constexpr (kRule == Rule::kOr2) {
      d = (d & ~NonZeroFields<2>(v)) | v;
    } else if constexpr (kRule == Rule::kOr4) {
      // A nonzero source field replaces the whole destination field: 5 over 0xA gives 5, where kOr
      // would give 0xF. The field is cleared even where m covers only part of it, so mask edges
      // must fall on field boundaries.
      d = (d & ~NonZeroFields<4>(v)) | v;
    } else if constexpr (kRule == Rule::kOr8) {
      d = (d & ~NonZeroFields<8>(v)) | v;
    } else if constexpr (kRule == Rule::kXor) {
      d ^= v;
    } else {
      d &= ~v;
    }
    StoreRowWord(out + 4 * i, d);
  }
}

}  // namespace

void BlitModeCopy(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                  int invert) {
  BlitRow<Rule::kCopy>(mask, scaledRow, dst, lastWord, shift, invert);
}

void BlitModeOr(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                int invert) {
  BlitRow<Rule::kOr>(mask, scaledRow, dst, lastWord, shift, invert);
}

void BlitModeOr2(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert) {
  BlitRow<Rule::kOr2>(mask, scaledRow, dst, lastWord, shift, invert);
}

void BlitModeOr4(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert) {
  BlitRow<Rule::kOr4>(mask, scaledRow, dst, lastWord, shift, invert);
}

void BlitModeOr8(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert) {
  BlitRow<Rule::kOr8>(mask, scaledRow, dst, lastWord, shift, invert);
}

// A second call with the same arguments restores the row, provided dst overlaps neither input.
void BlitModeXor(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert) {
  BlitRow<Rule::kXor>(mask, scaledRow, dst, lastWord, shift, invert);
}

// With invert all ones this keeps, under the mask, only destination bits that are also set in the
// source.
void BlitModeBic(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert) {
  BlitRow<Rule::kBic>(mask, scaledRow, dst, lastWord, shift, invert);
}
