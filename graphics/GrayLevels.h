// Gray levels for the gray shrink: the table that turns a count of black source pixels (0 to N, N the
// most that one destination pixel can receive) into one of 16 gray levels, built from the
// "grayLevels" preference or the built-in bands, and the three row functions that bring a row of
// per-column counts to the destination's width as 4-bit gray pixels, two a byte, left pixel high.
#pragma once

#include <cstdint>

// The lengths of the four bands of a level table: band b holds levels 4b to 4b + 3. They add up to
// N + 1.
struct GrayBands {
  int64_t length[4];
};

// The bands for N >= 1, from the "grayLevels" preference when it is an array of three integers (a
// slot that is not an integer throws -48406), else the built-in ones.
GrayBands GrayLevelBands(int64_t n);
// The bands from three thresholds in thousandths (clamped to 0..1000 and sorted here).
GrayBands PreferenceGrayBands(int64_t n, long first, long second, long third);
GrayBands BuiltInGrayBands(int64_t n);

// Writes the N + 1 entries of the table described by `bands` into `levels`, then, for N below 255,
// repeats entry N up to entry 255, so that `levels` must hold max(N + 1, 256) bytes.
void FillGrayLevels(const GrayBands& bands, unsigned char* levels);
// The level of one count (clamped to 0..N) without building the table, for counts too wide for it.
int GrayLevelOfCount(const GrayBands& bands, int64_t count);

// The row functions: `counts` the count row (srcW counted bytes, zero-padded to 2 x srcW + 8),
// `gray` the gray row (2 x dstW + 8 bytes), the two ends at counts + srcW and gray + dstW, `levels` a
// table of at least 256 entries, `fraction` the smaller width over the larger in 1/65536 (0 for equal
// widths).
using GrayRowProc = void (*)(char* counts, char* gray, char* countsEnd, char* grayEnd, char* levels,
                             long fraction);
void ConvertToGray(char* counts, char* gray, char* countsEnd, char* grayEnd, char* levels, long fraction);
// Sums the columns falling into each destination pixel; a sum that would pass 255 stays at 255, so
// with a padded table it takes the level of N.
void HorizGrayShrink(char* counts, char* gray, char* countsEnd, char* grayEnd, char* levels, long fraction);
void HorizGrayStretch(char* counts, char* gray, char* countsEnd, char* grayEnd, char* levels, long fraction);
