// The print recognizer's rasterizers: pen stencils, Bresenham lines rejected whole when any stamp
// would leave the bitmap, and the box filter from the super-sampled bitmap into the gray map.
#include "recognition/shapes-print/PrintRasterizers.h"

#include <array>
#include <cstring>

#include "base/Memory.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace {

// A pen's eight shifted stencils, with every row stored two bytes wide (the second byte unused when
// the stencil is one byte wide).
template <int kRows>
struct RasterPen {
  std::array<std::array<uint8_t, 2 * kRows>, 8> bytes{};
  std::array<RenderStencil, 8> stencils{};
};

// The pen shape, one row a byte with the first pixel in the lowest bit.
template <int kRows>
constexpr std::array<std::array<uint8_t, 2 * kRows>, 8> RasterShift(const std::array<uint8_t, kRows>& shape) {
  std::array<std::array<uint8_t, 2 * kRows>, 8> out{};
  // OR-ing the rows gives the widest extent, so all rows of one shift get the same width. For the
  // 4-pixel shape that is 0x0F: shifted by 4 it is 0xF0 and fits one byte, shifted by 5 it is
  // 0x1E0 and needs two.
  uint16_t widest = 0;
  for (uint8_t row : shape)
    widest |= row;
  for (int shift = 0; shift < 8; ++shift) {
    bool two = (static_cast<uint16_t>(widest << shift) & 0xFF00) != 0;
    int wide = two ? 2 : 1;
    for (int r = 0; r < kRows; ++r) {
      uint16_t v = static_cast<uint16_t>(shape[r] << shift);
      // Rows are packed with a stride of `wide`, low byte first, because RasterStamp reads the
      // stencil as one unbroken run of bytes. Row 0x06 shifted by 6 is 0x180 and is stored as
      // 0x80, 0x01.
      out[shift][r * wide] = static_cast<uint8_t>(v & 0xFF);
      if (two) out[shift][r * wide + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  return out;
}

// This must reach the same width as RasterShift for the same shape and shift. If the two differed,
// RasterStamp would step through the packed rows with the wrong stride.
template <int kRows>
constexpr uint8_t RasterWide(const std::array<uint8_t, kRows>& shape, int shift) {
  uint16_t widest = 0;
  for (uint8_t row : shape)
    widest |= row;
  return (static_cast<uint16_t>(widest << shift) & 0xFF00) != 0 ? 2 : 1;
}

constexpr std::array<uint8_t, 1> kRasterShape1{0x01};
constexpr std::array<uint8_t, 2> kRasterShape2{0x03, 0x03};
// 0110, 1111, 1111, 0110: a 4 x 4 disc without its corners.
constexpr std::array<uint8_t, 4> kRasterShape4{0x06, 0x0F, 0x0F, 0x06};

// The stencils keep pointers into these arrays, so they live at namespace scope and stay in place
// for the whole run.
constexpr auto kRasterRaw1 = RasterShift<1>(kRasterShape1);
constexpr auto kRasterRaw2 = RasterShift<2>(kRasterShape2);
constexpr auto kRasterRaw4 = RasterShift<4>(kRasterShape4);

template <int kRows, const std::array<uint8_t, kRows>& kShape,
          const std::array<std::array<uint8_t, 2 * kRows>, 8>& kRaw>
constexpr std::array<RenderStencil, 8> RasterStencils() {
  std::array<RenderStencil, 8> out{};
  for (int shift = 0; shift < 8; ++shift)
    out[shift] =
        RenderStencil{RasterWide<kRows>(kShape, shift), static_cast<uint8_t>(kRows), kRaw[shift].data()};
  return out;
}

constexpr std::array<RenderStencil, 8> kRasterPen1 = RasterStencils<1, kRasterShape1, kRasterRaw1>();
constexpr std::array<RenderStencil, 8> kRasterPen2 = RasterStencils<2, kRasterShape2, kRasterRaw2>();
constexpr std::array<RenderStencil, 8> kRasterPen4 = RasterStencils<4, kRasterShape4, kRasterRaw4>();

// The box-filter tables: for byte b and gray pixel k of the 8 >> L it covers, w x the number of set
// bits of b in bits k x s .. k x s + s - 1, with w = 255, 63, 15, 3 for L = 0..3.
template <int kLog>
constexpr std::array<uint8_t, 256 * (8 >> kLog)> RasterAATable() {
  constexpr int kScale = 1 << kLog;
  constexpr int kPer = 8 >> kLog;
  // The weights keep a fully set block within one byte after all its bitmap rows are added: 1 x
  // 255 = 255, 4 x 63 = 252, 16 x 15 = 240 and 64 x 3 = 192.
  constexpr int kWeight = kLog == 0 ? 255 : kLog == 1 ? 63 : kLog == 2 ? 15 : 3;
  std::array<uint8_t, 256 * kPer> out{};
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < kPer; ++k) {
      int bits = 0;
      for (int i = 0; i < kScale; ++i)
        bits += (b >> (k * kScale + i)) & 1;
      // With kLog = 1, byte 0x07 gives pixel 0 two set bits (126) and pixel 1 one set bit (63),
      // stored at out[28] and out[29].
      out[b * kPer + k] = static_cast<uint8_t>(kWeight * bits);
    }
  return out;
}

constexpr auto kRasterRat0 = RasterAATable<0>();
constexpr auto kRasterRat1 = RasterAATable<1>();
constexpr auto kRasterRat2 = RasterAATable<2>();
constexpr auto kRasterRat3 = RasterAATable<3>();

// Does no bounds check of its own: x and y are the pen's top-left pixel, and RenderLine has
// already made sure that the whole pen fits.
void RasterStamp(RenderRec* rec, long x, long y) {
  const RenderStencil& stencil = rec->stencils[x & 7];
  if (stencil.rows == 0 || stencil.wide == 0) return;
  // Pixel 13 lies in byte 1 at bit 5, so the stencil for shift 5 is used. A two-byte stencil has
  // pen pixels in its second byte, so that byte still belongs to the row when the pen fits.
  uint8_t* row = rec->bits + y * rec->row_bytes + (x >> 3);
  const uint8_t* source = stencil.bytes;
  for (int r = 0; r < stencil.rows; ++r, row += rec->row_bytes)
    for (int b = 0; b < stencil.wide; ++b)
      row[b] |= *source++;
}

}  // namespace

const RenderStencil* RenderDotStencils(long size) {
  switch (size) {
    case 1:
      return kRasterPen1.data();
    case 2:
      return kRasterPen2.data();
    case 4:
      return kRasterPen4.data();
    default:
      // RenderSetDotSize relies on this null to ignore a size without a pen.
      return nullptr;
  }
}

const uint8_t* RenderAATable(long logScale) {
  switch (logScale) {
    case 0:
      return kRasterRat0.data();
    case 1:
      return kRasterRat1.data();
    case 2:
      return kRasterRat2.data();
    case 3:
      return kRasterRat3.data();
    default:
      return nullptr;
  }
}

RenderRec* RenderRecNew() {
  auto* rec = static_cast<RenderRec*>(TesAllocate(sizeof(RenderRec)));
  // With `bits` and `stencils` null, RenderLine returns at once, so an unfinished record draws
  // nothing.
  std::memset(rec, 0, sizeof(RenderRec));
  return rec;
}

RenderRec* RenderRecCreate(long width, long height) {
  RenderRec* rec = RenderRecNew();
  TesOwnedBlock guard(rec);
  rec->width = width;
  rec->height = height;
  // Rounds up to whole bytes: a width of 12 gives 2 bytes per row.
  rec->row_bytes = (width + 7) / 8;
  rec->size = rec->row_bytes * height;
  // An empty bitmap keeps the null `bits` from RenderRecNew, which drawing, clearing and flushing
  // all test for.
  if (rec->size >= 1) {
    rec->bits = static_cast<uint8_t*>(TesAllocate(rec->size));
    std::memset(rec->bits, 0, static_cast<size_t>(rec->size));
  }
  RenderSetDotSize(rec, 1);
  guard.Release();
  return rec;
}

void RenderRecDestroy(RenderRec* rec) {
  if (rec == nullptr) return;
  TesFree(rec->bits);
  TesFree(rec);
}

// Clears the bitmap alone; a gray map made from it keeps its old pixels until the next
// RenderAAFlush.
void RenderClear(RenderRec* rec) {
  if (rec->size >= 1 && rec->bits != nullptr) std::memset(rec->bits, 0, static_cast<size_t>(rec->size));
}

void RenderSetDotSize(RenderRec* rec, long size) {
  const RenderStencil* stencils = RenderDotStencils(size);
  // A size without a pen leaves the old pen whole, so dot_size, dot_half and stencils always
  // change together.
  if (stencils == nullptr) return;
  rec->dot_size = size;
  rec->dot_half = size / 2;
  rec->stencils = stencils;
}

void RenderLine(RenderRec* rec, long x1, long y1, long x2, long y2) {
  if (rec->bits == nullptr || rec->stencils == nullptr) return;
  // Moves both ends from the pen's centre to its top-left pixel. With a pen of 4, a point at 10
  // becomes 8 and the stamp covers pixels 8 to 11.
  x1 -= rec->dot_half;
  y1 -= rec->dot_half;
  x2 -= rec->dot_half;
  y2 -= rec->dot_half;
  // The last top-left position at which the pen still fits. A width of 32 and a pen of 4 give 28,
  // so points from 2 to 30 are accepted. Testing the two ends is enough, since the stamps between
  // them stay within their range.
  long maxX = rec->width - rec->dot_size;
  long maxY = rec->height - rec->dot_size;
  if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0 || x1 > maxX || x2 > maxX || y1 > maxY || y2 > maxY) return;
  long dx = x2 - x1;
  long dy = y2 - y1;
  // The product is dx² - dy², so it is negative just when |dy| > |dx|. An exact diagonal counts as
  // not steep and steps along x.
  bool steep = (dx - dy) * (dx + dy) < 0;
  long major = steep ? dy : dx;
  // The loop can only step forwards along the major axis. Swapping the ends also makes a line
  // stamp the same pixels whichever end it is drawn from.
  if (major < 0) {
    std::swap(x1, x2);
    std::swap(y1, y2);
    dx = -dx;
    dy = -dy;
  }
  long majorDelta = steep ? dy : dx;
  long minorDelta = steep ? dx : dy;
  long minorStep = minorDelta < 0 ? -1 : 1;
  long minorAbs = minorDelta < 0 ? -minorDelta : minorDelta;
  // Starting at half the major length centres the minor steps. From (0,0) to (4,2) the error
  // starts at 2 and the stamps fall on (0,0), (1,0), (2,1), (3,1), (4,2).
  long error = majorDelta / 2;
  long x = x1;
  long y = y1;
  // Makes majorDelta + 1 stamps, so a line of zero length still leaves one dot.
  for (long i = 0; i <= majorDelta; ++i) {
    RasterStamp(rec, x, y);
    error -= minorAbs;
    if (error < 0) {
      if (steep) {
        x += minorStep;
      } else {
        y += minorStep;
      }
      // One correction per step is enough, because minorAbs is never larger than majorDelta.
      error += majorDelta;
    }
    if (steep) {
      ++y;
    } else {
      ++x;
    }
  }
}

RenderAA* RenderAANew() {
  auto* aa = static_cast<RenderAA*>(TesAllocate(sizeof(RenderAA)));
  std::memset(aa, 0, sizeof(RenderAA));
  return aa;
}

RenderAA* RenderAACreate(long width, long height, long logScale) {
  // The unsigned cast turns a negative scale into a huge one, so this single test refuses both
  // ends of the range.
  if (static_cast<unsigned long>(logScale) > static_cast<unsigned long>(kRenderLargestLogScale))
    return nullptr;
  if (width < 1 || height < 1) return nullptr;
  RenderAA* aa = RenderAANew();
  TesOwnedBlock guard(aa);
  aa->width = width;
  aa->height = height;
  aa->log_scale = logScale;
  aa->scale = 1L << logScale;
  // The gray bytes are not set here; RenderAAFlush clears each row before it adds to it.
  aa->gray = static_cast<uint8_t*>(TesAllocate(width * height));
  TesOwnedBlock grayGuard(aa->gray);
  aa->bitmap = RenderRecCreate(aa->scale * width, aa->scale * height);
  // RenderRecCreate leaves a pen of 1. A pen as wide as the scale draws strokes one gray pixel
  // thick.
  RenderSetDotSize(aa->bitmap, aa->scale);
  grayGuard.Release();
  guard.Release();
  return aa;
}

void RenderAADestroy(RenderAA* aa) {
  if (aa == nullptr) return;
  TesFree(aa->gray);
  RenderRecDestroy(aa->bitmap);
  TesFree(aa);
}

void RenderAAFlush(RenderAA* aa) {
  if (aa == nullptr || aa->log_scale > kRenderLargestLogScale || aa->log_scale < 0) return;
  RenderRec* bitmap = aa->bitmap;
  if (bitmap == nullptr || bitmap->bits == nullptr || aa->gray == nullptr) return;
  const long log = aa->log_scale;
  const long per = 8 >> log;
  const uint8_t* table = RenderAATable(log);
  // The gray row is as wide as the bitmap's whole pixels allow and never wider than the gray map; a
  // partial last bitmap byte adds only to the gray pixels that exist.
  long grayWidth = bitmap->width >> log;
  if (grayWidth > aa->width) grayWidth = aa->width;
  // Runs on across the gray rows, so each gray row takes the next `scale` bitmap rows.
  long bitmapRow = 0;
  for (long g = 0; g < aa->height && bitmapRow < bitmap->height; ++g) {
    uint8_t* gray = aa->gray + g * aa->width;
    // The bitmap rows below are added into this row, so values left from an earlier flush must go
    // first.
    std::memset(gray, 0, static_cast<size_t>(aa->width));
    for (long r = 0; r < aa->scale && bitmapRow < bitmap->height; ++r, ++bitmapRow) {
      const uint8_t* bytes = bitmap->bits + bitmapRow * bitmap->row_bytes;
      long pixel = 0;
      for (long b = 0; b < bitmap->row_bytes; ++b) {
        // Each byte value owns `per` neighbouring table entries, one for each gray pixel that the
        // byte covers.
        const uint8_t* values = table + bytes[b] * per;
        for (long k = 0; k < per && pixel < grayWidth; ++k, ++pixel)
          gray[pixel] = static_cast<uint8_t>(gray[pixel] + values[k]);
      }
    }
  }
}
