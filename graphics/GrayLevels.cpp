// The level table and the gray row functions of the gray shrink.
#include "graphics/GrayLevels.h"

#include <algorithm>

#include "base/FixedMath.h"
#include "graphics/BlitRows.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace {

constexpr long kThousand = 1000;
constexpr int64_t kHalf = 0x8000;

int64_t Signed16Of(int64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// A band's share of M = (N + 1) in 16.16. Up to N + 1 = 32767 as the fixed-point routines give it;
// above that M no longer fits 32 bits, so the same product is taken in 64 bits.
int64_t ShareOf(long thousandths, int64_t n) {
  const Fixed share = FixedDivide(static_cast<Fixed>(thousandths) << 16, static_cast<Fixed>(kThousand) << 16);
  if (n + 1 < 32767) return FixedMultiply(share, static_cast<Fixed>((n + 1) << 16));
  return (static_cast<int64_t>(share) * ((n + 1) << 16) + kHalf) >> 16;
}

// Rounds a 16.16 band length half up; below N = 16382 as a signed 16-bit number.
int64_t RoundedBand(int64_t share, int64_t n) {
  const int64_t rounded = (share + kHalf) >> 16;
  return n < 16382 ? Signed16Of(rounded) : rounded;
}

// Brings the total of the bands to N + 1.
void CorrectTotal(int64_t* length, int64_t n) {
  const int64_t total = length[0] + length[1] + length[2] + length[3];
  if (total == n) {
    if (length[0] == 0) {
      length[0] = 1;
    } else {
      length[3] += 1;
    }
  } else if (total < n) {
    length[3] += 1;
    if (length[0] == 0) length[0] = 1;
    const int64_t now = length[0] + length[1] + length[2] + length[3];
    if (now < n + 1) length[3] += n + 1 - now;
  } else if (total == n + 2) {
    if (length[1] > 0) {
      length[1] -= 1;
    } else if (length[2] > 0) {
      length[2] -= 1;
    } else {
      length[0] -= 1;
    }
  } else if (total > n + 2) {
    if (length[1] > 0) length[1] -= 1;
    if (length[2] > 0) {
      length[2] -= 1;
    } else if (length[1] > 0) {
      length[1] -= 1;
    } else {
      length[0] -= 1;
    }
  }
  // Only wide tables can still be off: band 3 takes up what is missing, the longest band gives up
  // what is too much, so that exactly N + 1 entries are written.
  int64_t now = length[0] + length[1] + length[2] + length[3];
  if (now < n + 1) length[3] += n + 1 - now;
  while (now > n + 1) {
    int64_t* longest = std::max_element(length, length + 4);
    const int64_t take = std::min(*longest, now - (n + 1));
    *longest -= take;
    now -= take;
  }
}

// The four runs of a band of length L: levels base to base + 3.
void BandRuns(int64_t band, int64_t length, int64_t run[4]) {
  run[0] = run[1] = run[2] = run[3] = 0;
  if (length <= 0) return;
  if (length == 1) {
    run[band == 0 ? 0 : 3] = 1;
    return;
  }
  run[0] = length < 10 ? 1 : (length - 10) / 6 + 2;
  if (length < 7) {
    run[2] = length / 2 - 1;
    run[3] = 1;
  } else {
    run[2] = (length + 1) / 3 + 1;
    run[3] = (length - 1) / 6;
  }
  run[1] = length - run[0] - run[2] - run[3];
}

// Packs two bytes of `in` into one byte of `out` through the table, while out is below end.
void PackLevels(const unsigned char* in, unsigned char* out, const unsigned char* end, const unsigned char* levels) {
  do {
    const unsigned char left = levels[in[0]];
    const unsigned char right = levels[in[1]];
    *out++ = static_cast<unsigned char>((left << 4) | right);
    in += 2;
  } while (out < end);
}

}  // namespace

GrayBands BuiltInGrayBands(int64_t n) {
  GrayBands bands{};
  bands.length[0] = n < 10 ? 1 : (n - 10) / 6 + 2;
  bands.length[2] = n <= 6 ? n / 2 : (n + 1) / 3 + 1;
  bands.length[3] = (n - 1) / 6 + 1;
  bands.length[1] = n + 1 - bands.length[0] - bands.length[2] - bands.length[3];
  return bands;
}

GrayBands PreferenceGrayBands(int64_t n, long first, long second, long third) {
  long threshold[3] = {first, second, third};
  for (long& value : threshold) value = value < 1 ? 0 : (value > 999 ? kThousand : value);
  std::sort(threshold, threshold + 3);
  const long share[4] = {threshold[0], threshold[1] - threshold[0], threshold[2] - threshold[1],
                         kThousand - threshold[2]};
  GrayBands bands{};
  int64_t* length = bands.length;
  for (int b = 0; b < 3; ++b) length[b] = RoundedBand(ShareOf(share[b], n), n);
  const int64_t last = ShareOf(share[3], n);
  if (last >= kHalf) {
    length[3] = RoundedBand(last, n);
  } else {
    // Band 3 always holds the level of an all-black cell: its one entry comes from the nearest band
    // below that has one.
    length[3] = 1;
    if (length[2] >= 1) {
      length[2] -= 1;
    } else if (length[1] >= 1) {
      length[1] -= 1;
    } else {
      length[0] -= 1;
    }
  }
  CorrectTotal(length, n);
  return bands;
}

GrayBands GrayLevelBands(int64_t n) {
  RefVar name(MakeSymbol("grayLevels"));
  RefVar value(GetPreference(name));
  if (NOTNIL(value.Get()) && IsArray(value.Get()) && Length(value) == 3) {
    long threshold[3];
    for (long k = 0; k < 3; ++k) {
      Ref slot = GetArraySlotRef(value.Get(), k);
      if (!ISINT(slot)) _RINTError(slot);
      threshold[k] = static_cast<long>(std::clamp<int64_t>(RINT(slot), -1, kThousand + 1));
    }
    return PreferenceGrayBands(n, threshold[0], threshold[1], threshold[2]);
  }
  return BuiltInGrayBands(n);
}

void FillGrayLevels(const GrayBands& bands, unsigned char* levels) {
  for (int b = 0; b < 4; ++b) {
    int64_t run[4];
    BandRuns(b, bands.length[b], run);
    for (int r = 0; r < 4; ++r) {
      levels = std::fill_n(levels, std::max<int64_t>(run[r], 0), static_cast<unsigned char>(4 * b + r));
    }
  }
  const int64_t n = bands.length[0] + bands.length[1] + bands.length[2] + bands.length[3] - 1;
  if (n < 255) std::fill_n(levels, 255 - n, levels[-1]);
}

int GrayLevelOfCount(const GrayBands& bands, int64_t count) {
  const int64_t n = bands.length[0] + bands.length[1] + bands.length[2] + bands.length[3] - 1;
  int64_t rest = std::clamp<int64_t>(count, 0, n);
  for (int b = 0; b < 4; ++b) {
    int64_t run[4];
    BandRuns(b, bands.length[b], run);
    for (int r = 0; r < 4; ++r) {
      if (rest < run[r]) return 4 * b + r;
      rest -= run[r];
    }
  }
  return 15;
}

void ConvertToGray(char* counts, char* gray, char*, char* grayEnd, char* levels, long) {
  PackLevels(reinterpret_cast<unsigned char*>(counts), reinterpret_cast<unsigned char*>(gray),
             reinterpret_cast<unsigned char*>(grayEnd), reinterpret_cast<unsigned char*>(levels));
}

void HorizGrayShrink(char* counts, char* gray, char*, char* grayEnd, char* levels, long fraction) {
  auto* in = reinterpret_cast<const unsigned char*>(counts);
  auto* out = reinterpret_cast<unsigned char*>(gray);
  auto* end = reinterpret_cast<unsigned char*>(grayEnd);
  std::fill(out, end, static_cast<unsigned char>(0));
  long phase = fraction >> 1;
  for (unsigned char* pixel = out; pixel < end; ++in) {
    // The rounded fraction can hand a pixel one column more than its cell holds: the sum stays at 255
    // rather than wrapping, and the padded table gives it the level of N.
    *pixel = static_cast<unsigned char>(std::min(*pixel + *in, 255));
    phase += fraction;
    if (phase >= 65536) {
      phase -= 65536;
      ++pixel;
    }
  }
  PackLevels(out, out, end, reinterpret_cast<unsigned char*>(levels));
}

void HorizGrayStretch(char* counts, char* gray, char* countsEnd, char* grayEnd, char* levels, long fraction) {
  auto* packed = reinterpret_cast<unsigned char*>(counts);
  PackLevels(packed, packed, reinterpret_cast<unsigned char*>(countsEnd), reinterpret_cast<unsigned char*>(levels));
  long phase = fraction >> 1;
  long source = 0;
  uint32_t word = 0;
  int filled = 0;
  while (true) {
    const unsigned char pair = packed[source >> 1];
    const uint32_t pixel = (source & 1) == 0 ? pair >> 4 : pair & 0x0F;
    word |= pixel << (28 - 4 * filled);
    phase += fraction;
    if (phase >= 65536) {
      phase -= 65536;
      ++source;
    }
    if (++filled == 8) {
      StoreRowWord(gray, word);
      gray += 4;
      word = 0;
      filled = 0;
      if (gray >= grayEnd) return;
    }
  }
}
