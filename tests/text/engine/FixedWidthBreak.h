// The line break of a test run whose characters are all one width: breaks after the last blank that
// fits; a word longer than the line is cut where the line is full. The formatter's and the line
// layout's tests share it, so that both lay out the same lines.
#pragma once

#include <algorithm>

#include "text/engine/TXRun.h"

namespace fixed_width_break {

inline int FixedWidthLineBreak(long unitPixels, const unsigned short* chars, long end, long start, int* width,
                               unsigned char mayForce, long* count) {
  long unit = unitPixels << 16;
  long n = end - start;
  long fit = *width <= 0 ? 0 : std::min(n, *width / unit);
  if (fit >= n) {
    *count = n;
    *width -= static_cast<int>(n * unit);
    return kTXBreakFits;
  }
  *width = 0;
  long at = start + fit;
  if (chars[at] == ' ') {
    long blanksEnd = at;
    while (blanksEnd < end && chars[blanksEnd] == ' ')
      ++blanksEnd;
    *count = blanksEnd - start;
    return kTXBreakInside;
  }
  long wordStart = at;
  while (wordStart > 0 && chars[wordStart - 1] != ' ' && chars[wordStart - 1] >= 32)
    --wordStart;
  if (mayForce && wordStart == 0) {
    *count = start == 0 && fit == 0 ? 1 : fit;
    return kTXBreakForced;
  }
  *count = wordStart - start;
  return kTXBreakInside;
}

}  // namespace fixed_width_break
