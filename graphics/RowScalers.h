// Horizontal row scalers: one converted source row (1, 2, 4 or 8 bits a pixel) becomes one row at the
// destination's depth and width, pixel for pixel (unscaled), by repeating source pixels (stretch) or
// by keeping the largest value of each run (shrink); `WidenFrom4` makes 8-bit rows from 4-bit ones.
// The phase of a stretch or shrink starts at fraction >> 1 and crosses a pixel at each 65536. Nothing
// here allocates; the `WidenFrom4` instances share one static row, so two may not run at once.
#pragma once

#include "graphics/BlitRows.h"

// The scratch row of `WidenFrom4`: a 4-bit row of up to 8192 pixels.
constexpr long kWideRowBytes = 4096;
constexpr long kWideRowPixels = 8192;

// A scaler that reads no source word at or past srcEnd: such words read as 0 (null: no bound).
using BoundedRowScaleProc = void (*)(const unsigned int* srcRow, const unsigned int* srcEnd,
                                     unsigned int* scaledRow, unsigned int* scaledEnd, int fraction);

extern const RowScaleProc NotDrawn;
extern const RowScaleProc Unscaled;  // same depth: 1, 2 or 4 bits
extern const RowScaleProc Unscaled1to2;
extern const RowScaleProc Unscaled1to4;
extern const RowScaleProc Unscaled2to1;
extern const RowScaleProc Unscaled2to4;
extern const RowScaleProc Unscaled4to1;
extern const RowScaleProc Unscaled4to2;
extern const RowScaleProc Unscaled8to1;
extern const RowScaleProc Unscaled8to2;
extern const RowScaleProc Unscaled8to4;
extern const RowScaleProc Unscaled8to8;
extern const RowScaleProc Stretch;  // 1 bit to 1 bit
extern const RowScaleProc Stretch1to2;
extern const RowScaleProc Stretch1to4;
extern const RowScaleProc Stretch2to1;
extern const RowScaleProc Stretch2to2;
extern const RowScaleProc Stretch2to4;
extern const RowScaleProc Stretch4to1;
extern const RowScaleProc Stretch4to2;
extern const RowScaleProc Stretch4to4;
extern const RowScaleProc Stretch8to1;
extern const RowScaleProc Stretch8to2;
extern const RowScaleProc Stretch8to4;
extern const RowScaleProc Stretch8to8;
extern const RowScaleProc Shrink;  // 1 bit to 1 bit
extern const RowScaleProc Shrink1to2;
extern const RowScaleProc Shrink1to4;
extern const RowScaleProc Shrink2to1;
extern const RowScaleProc Shrink2to2;
extern const RowScaleProc Shrink2to4;
extern const RowScaleProc Shrink4to1;
extern const RowScaleProc Shrink4to2;
extern const RowScaleProc Shrink4to4;
extern const RowScaleProc Shrink8to1;
extern const RowScaleProc Shrink8to2;
extern const RowScaleProc Shrink8to4;
extern const RowScaleProc Shrink8to8;

// The instance of `WidenFrom4` over a member that writes 4-bit pixels (`Unscaled`, `Unscaled1to2`,
// `Unscaled1to4`, `Unscaled2to4` and the stretching and shrinking members into 4 bits); null for any
// other member.
RowScaleProc WidenFrom4(RowScaleProc inner);
// The bounded form of any of the 48 members (the `WidenFrom4` instances included); null for others.
BoundedRowScaleProc BoundedScaler(RowScaleProc member);
