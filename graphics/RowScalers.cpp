// The row scalers, one template per kind instantiated for each pair of depths. Source words are loaded
// once each as row words; a source word at or past the bound reads as 0, and a shrink that has run out
// of source finishes its row at once (the rest of it is 0). Output words are built from zero and
// stored whole; a member stops once its write position reaches scaledEnd.
#include "graphics/RowScalers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>

namespace {

enum class Kind { kUnscaled, kStretch, kShrink };

constexpr uint32_t kPhaseOne = 65536;
constexpr uint32_t kPhaseFraction = 0xFFFF;

// One source value of depth S as a value of depth D.
template <int S, int D>
constexpr uint32_t Convert(uint32_t v) {
  if constexpr (S == D) {
    return v;
  } else if constexpr (D == 1) {
    return v != 0 ? 1 : 0;
  } else if constexpr (S > D) {
    return v >> (S - D);
  } else if constexpr (S == 1) {
    return v * ((1u << D) - 1);
  } else {
    return v * 5;  // 2 to 4 bits: the two bits repeated
  }
}

// Source words in order; words at or past `end` (when set) read as 0.
struct TSourceWords {
  const uint8_t* at;
  const uint8_t* end;

  bool Exhausted() const { return end != nullptr && at >= end; }
  uint32_t Next() {
    uint32_t word = end == nullptr ? LoadRowWord(at) : at < end ? LoadRowWordBefore(at, end) : 0;
    at += 4;
    return word;
  }
};

TSourceWords SourceOf(const unsigned int* srcRow, const unsigned int* srcEnd) {
  return TSourceWords{reinterpret_cast<const uint8_t*>(srcRow), reinterpret_cast<const uint8_t*>(srcEnd)};
}

// Source pixels of depth S in order, from a register refilled one word at a time.
template <int S>
struct TSourcePixels {
  TSourceWords words;
  uint32_t reg = 0;
  int left = 0;

  uint32_t Next() {
    if (left == 0) {
      reg = words.Next();
      left = 32 / S;
    }
    uint32_t v = reg >> (32 - S);
    reg <<= S;
    --left;
    return v;
  }
};

// Output fields of D bits, from the most significant; Put answers true once the write position has
// reached the end. Rows of 8-bit pixels are written a byte at a time.
template <int D>
struct TOutput {
  uint8_t* out;
  const uint8_t* end;
  uint32_t word = 0;
  int at = 32 - D;

  TOutput(unsigned int* scaledRow, unsigned int* scaledEnd)
      : out(reinterpret_cast<uint8_t*>(scaledRow)), end(reinterpret_cast<const uint8_t*>(scaledEnd)) {}
  bool Put(uint32_t v) {
    if constexpr (D == 8) {
      *out++ = static_cast<uint8_t>(v);
      return out >= end;
    } else {
      word |= v << at;
      at -= D;
      if (at >= 0) return false;
      StoreRowWord(out, word);
      out += 4;
      word = 0;
      at = 32 - D;
      return out >= end;
    }
  }
};

template <int S, int D>
void StretchRow(const unsigned int* srcRow, const unsigned int* srcEnd, unsigned int* scaledRow,
                unsigned int* scaledEnd, int fraction) {
  TSourcePixels<S> pixels{SourceOf(srcRow, srcEnd)};
  TOutput<D> output(scaledRow, scaledEnd);
  auto step = static_cast<uint32_t>(fraction);
  uint32_t phase = step >> 1;
  uint32_t value = Convert<S, D>(pixels.Next());
  while (!output.Put(value)) {
    phase += step;
    if (phase >= kPhaseOne) {
      phase &= kPhaseFraction;
      value = Convert<S, D>(pixels.Next());
    }
  }
}

// 8 bits to 8 bits, a byte at a time: each output byte is the largest of its run of source bytes.
void ShrinkBytes(const unsigned int* srcRow, const unsigned int* srcEnd, unsigned int* scaledRow,
                 unsigned int* scaledEnd, int fraction) {
  const auto* source = reinterpret_cast<const uint8_t*>(srcRow);
  long available = srcEnd != nullptr ? reinterpret_cast<const uint8_t*>(srcEnd) - source : LONG_MAX;
  auto* out = reinterpret_cast<uint8_t*>(scaledRow);
  const auto* end = reinterpret_cast<const uint8_t*>(scaledEnd);
  auto step = static_cast<uint32_t>(fraction);
  uint32_t phase = step >> 1;
  long i = 0;
  for (;;) {
    uint32_t pending = 0;
    do {
      uint32_t v = i < available ? source[i] : 0;
      ++i;
      pending = std::max(pending, v);
      phase += step;
    } while (phase < kPhaseOne);
    phase &= kPhaseFraction;
    *out++ = static_cast<uint8_t>(pending);
    if (out >= end) return;
  }
}

template <int S, int D>
void ShrinkRow(const unsigned int* srcRow, const unsigned int* srcEnd, unsigned int* scaledRow,
               unsigned int* scaledEnd, int fraction) {
  if constexpr (S == 8 && D == 8) {
    ShrinkBytes(srcRow, srcEnd, scaledRow, scaledEnd, fraction);
    return;
  }
  constexpr int kPerWord = 32 / S;
  constexpr bool kSkipZeroWords = D != 8;
  TSourceWords words = SourceOf(srcRow, srcEnd);
  TOutput<D> output(scaledRow, scaledEnd);
  auto step = static_cast<uint32_t>(fraction);
  uint32_t phase = step >> 1;
  uint32_t pending = 0;
  for (;;) {
    if (words.Exhausted()) {
      // All further source pixels are 0: the pending value completes the current output pixel.
      if (output.Put(pending)) return;
      while (!output.Put(0)) {
      }
      return;
    }
    uint32_t word = words.Next();
    if (kSkipZeroWords && word == 0) {
      phase += kPerWord * step;
      uint32_t completed = phase >> 16;
      phase &= kPhaseFraction;
      for (uint32_t k = 0; k < completed; ++k) {
        if (output.Put(pending)) return;
        pending = 0;
      }
      continue;
    }
    for (int k = 0; k < kPerWord; ++k) {
      uint32_t v = Convert<S, D>(word >> (32 - S));
      word <<= S;
      pending = std::max(pending, v);
      phase += step;
      if (phase >= kPhaseOne) {
        phase &= kPhaseFraction;
        if (output.Put(pending)) return;
        pending = 0;
      }
    }
  }
}

// One source byte of 1-bit pixels as eight 2-bit and eight 4-bit pixels.
struct TBitTables {
  std::array<uint16_t, 256> two{};
  std::array<uint32_t, 256> four{};
  constexpr TBitTables() {
    for (uint32_t b = 0; b < 256; ++b) {
      for (uint32_t k = 0; k < 8; ++k) {
        if ((b >> k & 1) == 0) continue;
        two[b] = static_cast<uint16_t>(two[b] | 3u << (2 * k));
        four[b] |= 15u << (4 * k);
      }
    }
  }
};
constexpr TBitTables kBitTables;

// The unscaled members write whole steps of output words (at least one step).
template <int S, int D>
constexpr long kUnscaledStep = S == D               ? 2
                               : (S == 1 && D == 4) ? 4
                                                    : 1;

template <int S, int D>
void UnscaledRow(const unsigned int* srcRow, const unsigned int* srcEnd, unsigned int* scaledRow,
                 unsigned int* scaledEnd, int) {
  TSourceWords words = SourceOf(srcRow, srcEnd);
  auto* out = reinterpret_cast<uint8_t*>(scaledRow);
  if constexpr (S == 8 && D == 8) {
    // Exactly the bytes up to scaledEnd.
    long n = reinterpret_cast<uint8_t*>(scaledEnd) - out;
    for (long k = 0; k < n; k += 4) {
      uint32_t word = words.Next();
      for (long b = 0; b < 4 && k + b < n; ++b)
        out[k + b] = static_cast<uint8_t>(word >> (24 - 8 * b));
    }
    return;
  } else {
    constexpr long kStep = kUnscaledStep<S, D>;
    long wanted = scaledEnd - scaledRow;
    long count = std::max(kStep, (wanted + kStep - 1) / kStep * kStep);
    if constexpr (S == D) {
      for (long k = 0; k < count; ++k)
        StoreRowWord(out + 4 * k, words.Next());
    } else if constexpr (S == 1 && D == 2) {
      for (long k = 0; k < count; k += 2) {
        uint32_t word = words.Next();
        StoreRowWord(out + 4 * k, static_cast<uint32_t>(kBitTables.two[word >> 24]) << 16 |
                                      kBitTables.two[word >> 16 & 255]);
        if (k + 1 < count)
          StoreRowWord(out + 4 * k + 4, static_cast<uint32_t>(kBitTables.two[word >> 8 & 255]) << 16 |
                                            kBitTables.two[word & 255]);
      }
    } else if constexpr (S == 1 && D == 4) {
      for (long k = 0; k < count; k += 4) {
        uint32_t word = words.Next();
        for (long b = 0; b < 4; ++b)
          StoreRowWord(out + 4 * (k + b), kBitTables.four[word >> (24 - 8 * b) & 255]);
      }
    } else {
      TSourcePixels<S> pixels{words};
      TOutput<D> output(scaledRow, scaledRow + count);
      while (!output.Put(Convert<S, D>(pixels.Next()))) {
      }
    }
  }
}

void NotDrawnRow(const unsigned int*, const unsigned int*, unsigned int*, unsigned int*, int) {}

alignas(4) uint8_t gWideRow[kWideRowBytes];

// An 8-bit row made from the 4-bit row of kInner, each pixel's four bits in both halves of a byte.
template <BoundedRowScaleProc kInner>
void WidenRow(const unsigned int* srcRow, const unsigned int* srcEnd, unsigned int* scaledRow,
              unsigned int* scaledEnd, int fraction) {
  long n = reinterpret_cast<uint8_t*>(scaledEnd) - reinterpret_cast<uint8_t*>(scaledRow);
  long count = n < 1 ? 4 : std::min((n + 3) & ~3L, kWideRowPixels);
  auto* wide = reinterpret_cast<unsigned int*>(gWideRow);
  kInner(srcRow, srcEnd, wide, wide + (count + 7) / 8, fraction);
  auto* out = reinterpret_cast<uint8_t*>(scaledRow);
  for (long i = 0; i < count; i += 2) {
    uint32_t pair = gWideRow[i / 2];
    out[i] = static_cast<uint8_t>((pair >> 4) * 17);
    out[i + 1] = static_cast<uint8_t>((pair & 15) * 17);
  }
}

template <BoundedRowScaleProc kBounded>
void UnboundedRow(unsigned int* srcRow, unsigned int* scaledRow, unsigned int* scaledEnd, int fraction) {
  kBounded(srcRow, nullptr, scaledRow, scaledEnd, fraction);
}

struct SScaler {
  RowScaleProc member;
  BoundedRowScaleProc bounded;
};

template <BoundedRowScaleProc kBounded>
constexpr SScaler Entry() {
  return SScaler{&UnboundedRow<kBounded>, kBounded};
}

// The 48 members, in one table that the names below point into.
constexpr SScaler kScalers[] = {
    Entry<NotDrawnRow>(),                  // 0
    Entry<UnscaledRow<1, 1>>(),            // 1 Unscaled
    Entry<UnscaledRow<1, 2>>(),            // 2
    Entry<UnscaledRow<1, 4>>(),            // 3
    Entry<UnscaledRow<2, 1>>(),            // 4
    Entry<UnscaledRow<2, 4>>(),            // 5
    Entry<UnscaledRow<4, 1>>(),            // 6
    Entry<UnscaledRow<4, 2>>(),            // 7
    Entry<UnscaledRow<8, 1>>(),            // 8
    Entry<UnscaledRow<8, 2>>(),            // 9
    Entry<UnscaledRow<8, 4>>(),            // 10
    Entry<UnscaledRow<8, 8>>(),            // 11
    Entry<StretchRow<1, 1>>(),             // 12
    Entry<StretchRow<1, 2>>(),             // 13
    Entry<StretchRow<1, 4>>(),             // 14
    Entry<StretchRow<2, 1>>(),             // 15
    Entry<StretchRow<2, 2>>(),             // 16
    Entry<StretchRow<2, 4>>(),             // 17
    Entry<StretchRow<4, 1>>(),             // 18
    Entry<StretchRow<4, 2>>(),             // 19
    Entry<StretchRow<4, 4>>(),             // 20
    Entry<StretchRow<8, 1>>(),             // 21
    Entry<StretchRow<8, 2>>(),             // 22
    Entry<StretchRow<8, 4>>(),             // 23
    Entry<StretchRow<8, 8>>(),             // 24
    Entry<ShrinkRow<1, 1>>(),              // 25
    Entry<ShrinkRow<1, 2>>(),              // 26
    Entry<ShrinkRow<1, 4>>(),              // 27
    Entry<ShrinkRow<2, 1>>(),              // 28
    Entry<ShrinkRow<2, 2>>(),              // 29
    Entry<ShrinkRow<2, 4>>(),              // 30
    Entry<ShrinkRow<4, 1>>(),              // 31
    Entry<ShrinkRow<4, 2>>(),              // 32
    Entry<ShrinkRow<4, 4>>(),              // 33
    Entry<ShrinkRow<8, 1>>(),              // 34
    Entry<ShrinkRow<8, 2>>(),              // 35
    Entry<ShrinkRow<8, 4>>(),              // 36
    Entry<ShrinkRow<8, 8>>(),              // 37
    Entry<WidenRow<UnscaledRow<1, 1>>>(),  // 38 over Unscaled
    Entry<WidenRow<UnscaledRow<1, 2>>>(),  // 39 over Unscaled1to2
    Entry<WidenRow<UnscaledRow<1, 4>>>(),  // 40 over Unscaled1to4
    Entry<WidenRow<UnscaledRow<2, 4>>>(),  // 41 over Unscaled2to4
    Entry<WidenRow<StretchRow<1, 4>>>(),   // 42 over Stretch1to4
    Entry<WidenRow<StretchRow<2, 4>>>(),   // 43 over Stretch2to4
    Entry<WidenRow<StretchRow<4, 4>>>(),   // 44 over Stretch4to4
    Entry<WidenRow<ShrinkRow<1, 4>>>(),    // 45 over Shrink1to4
    Entry<WidenRow<ShrinkRow<2, 4>>>(),    // 46 over Shrink2to4
    Entry<WidenRow<ShrinkRow<4, 4>>>(),    // 47 over Shrink4to4
};

// The inner member of each `WidenFrom4` instance, by table index.
constexpr long kWidenInner[][2] = {{1, 38},  {2, 39},  {3, 40},  {5, 41},  {14, 42},
                                   {17, 43}, {20, 44}, {27, 45}, {30, 46}, {33, 47}};

}  // namespace

const RowScaleProc NotDrawn = kScalers[0].member;
const RowScaleProc Unscaled = kScalers[1].member;
const RowScaleProc Unscaled1to2 = kScalers[2].member;
const RowScaleProc Unscaled1to4 = kScalers[3].member;
const RowScaleProc Unscaled2to1 = kScalers[4].member;
const RowScaleProc Unscaled2to4 = kScalers[5].member;
const RowScaleProc Unscaled4to1 = kScalers[6].member;
const RowScaleProc Unscaled4to2 = kScalers[7].member;
const RowScaleProc Unscaled8to1 = kScalers[8].member;
const RowScaleProc Unscaled8to2 = kScalers[9].member;
const RowScaleProc Unscaled8to4 = kScalers[10].member;
const RowScaleProc Unscaled8to8 = kScalers[11].member;
const RowScaleProc Stretch = kScalers[12].member;
const RowScaleProc Stretch1to2 = kScalers[13].member;
const RowScaleProc Stretch1to4 = kScalers[14].member;
const RowScaleProc Stretch2to1 = kScalers[15].member;
const RowScaleProc Stretch2to2 = kScalers[16].member;
const RowScaleProc Stretch2to4 = kScalers[17].member;
const RowScaleProc Stretch4to1 = kScalers[18].member;
const RowScaleProc Stretch4to2 = kScalers[19].member;
const RowScaleProc Stretch4to4 = kScalers[20].member;
const RowScaleProc Stretch8to1 = kScalers[21].member;
const RowScaleProc Stretch8to2 = kScalers[22].member;
const RowScaleProc Stretch8to4 = kScalers[23].member;
const RowScaleProc Stretch8to8 = kScalers[24].member;
const RowScaleProc Shrink = kScalers[25].member;
const RowScaleProc Shrink1to2 = kScalers[26].member;
const RowScaleProc Shrink1to4 = kScalers[27].member;
const RowScaleProc Shrink2to1 = kScalers[28].member;
const RowScaleProc Shrink2to2 = kScalers[29].member;
const RowScaleProc Shrink2to4 = kScalers[30].member;
const RowScaleProc Shrink4to1 = kScalers[31].member;
const RowScaleProc Shrink4to2 = kScalers[32].member;
const RowScaleProc Shrink4to4 = kScalers[33].member;
const RowScaleProc Shrink8to1 = kScalers[34].member;
const RowScaleProc Shrink8to2 = kScalers[35].member;
const RowScaleProc Shrink8to4 = kScalers[36].member;
const RowScaleProc Shrink8to8 = kScalers[37].member;

RowScaleProc WidenFrom4(RowScaleProc inner) {
  for (const auto& [from, to] : kWidenInner) {
    if (kScalers[from].member == inner) return kScalers[to].member;
  }
  return nullptr;
}

BoundedRowScaleProc BoundedScaler(RowScaleProc member) {
  for (const SScaler& scaler : kScalers) {
    if (scaler.member == member) return scaler.bounded;
  }
  return nullptr;
}
