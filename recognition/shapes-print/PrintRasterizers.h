// The print recognizer's rasterizers: a 1-bit bitmap with a round pen (`RenderRec`) and a gray map
// made from a super-sampled bitmap by box filtering (`RenderAA`). Drawing never clips: a line whose
// pen would leave the bitmap anywhere is not drawn at all, so no write ever lands outside a bitmap or
// a gray row. Nothing here allocates while drawing or flushing.
#pragma once

#include <cstdint>

// One pen stamp for one bit shift (x mod 8): `wide` bytes per row, `rows` rows, row-major bytes with
// the pen's first pixel in the lowest bit of the first byte.
struct RenderStencil {
  uint8_t wide;
  uint8_t rows;
  const uint8_t* bytes;
};

// The bitmap: row-major, `row_bytes` per row; pixel x of a row is bit (x mod 8) of byte x / 8.
struct RenderRec {
  uint8_t* bits;
  long width;
  long height;
  long row_bytes;                 // (width + 7) / 8
  long size;                      // row_bytes x height
  long dot_size;                  // the pen: 1, 2 or 4 pixels
  long dot_half;                  // dot_size / 2
  const RenderStencil* stencils;  // 8 stencils, by x mod 8
};

// A gray map (one byte per pixel) and the bitmap of scale x its size that is drawn into and flushed.
struct RenderAA {
  uint8_t* gray;
  long width;
  long height;
  long scale;      // 1 << log_scale
  long log_scale;  // 0, 1 or 2
  RenderRec* bitmap;
};

// The largest log scale with a pen: scale 8 would need a pen of size 8, which there is none of, so
// scales from 3 up are refused.
constexpr long kRenderLargestLogScale = 2;

// The pen of a size (1, 2 or 4), null for any other size.
const RenderStencil* RenderDotStencils(long size);
// The box-filter table of a log scale (0..3): 256 rows of 8 >> log_scale gray increments, null for
// larger scales.
const uint8_t* RenderAATable(long logScale);

RenderRec* RenderRecNew();
// A cleared bitmap with the pen of size 1.
RenderRec* RenderRecCreate(long width, long height);
void RenderRecDestroy(RenderRec* rec);
void RenderClear(RenderRec* rec);
// Sizes 1, 2 and 4 only; any other size is ignored.
void RenderSetDotSize(RenderRec* rec, long size);
// Draws a line in bitmap pixels, both ends included, with the pen centred on the points.
void RenderLine(RenderRec* rec, long x1, long y1, long x2, long y2);

RenderAA* RenderAANew();
// Null for a log scale (taken as unsigned) above kRenderLargestLogScale, or a width or height below 1.
RenderAA* RenderAACreate(long width, long height, long logScale);
void RenderAADestroy(RenderAA* aa);
// Turns the bitmap into the gray map.
void RenderAAFlush(RenderAA* aa);
