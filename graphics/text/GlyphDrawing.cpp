// Glyph drawing. A chunk takes one of two paths: the direct path sets the glyphs' bits in the port's
// pixels, cut to the clip; the slab path sets them in a zeroed 1-bit buffer aligned to the
// destination's 32-pixel grid with two spare words a row (so that smears and shears stay inside the
// row), cut to the buffer, applies the style effects there and hands the buffer to the stretching
// blitter. Neither path keeps memory beyond the chunk.
#include "graphics/text/GlyphDrawing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/RomBugs.h"
#include "graphics/Blitter.h"
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/text/TextObjects.h"

namespace {

// One half in 16.16 fixed point. Added before a shift right by 16, it turns truncation into
// rounding to the nearest whole pixel.
constexpr Fixed kHalfPixel = 0x8000;

// The environment is read once, on the first call. Setting the variable to anything, even an empty
// value, turns tracing on for the rest of the process.
bool TraceDrText() {
  static const bool trace = std::getenv("VELTOR_TRACE_DRTEXT") != nullptr;
  return trace;
}

// The metrics and style adjustments a chunk reads from an open font.
struct SChunkFont {
  // A and B count rows upward from the baseline, so a strike reaching below it has a negative B.
  // The baseline itself is slab row A.
  long A, B, L, R, W;  // strike ascent and bottom, left adjustment, right trim, extra width
  // b counts bold smear passes, s is the slant in sixteenths of a pixel per row, u places the
  // underline below the baseline, t is its thickness and o drives the outline.
  long b, s, u, between, t, o;
  // A value other than 0 keeps the chunk off the direct path. A negative one also sets an extra
  // flag on the slab's pixel map.
  long F;
  Fixed hs, vs;
};

// The values are matched to the members of SChunkFont by position alone. Reordering members of the
// same type there without reordering them here would still compile and mix up the metrics.
SChunkFont ChunkFontOf(const FontEngineInfo& font) {
  return SChunkFont{font.strikeMetrics[2], font.strikeMetrics[3],
                    font.strikeMetrics[0], font.strikeMetrics[1],
                    font.extraAdvance,     font.faceAdjust[0],
                    font.faceAdjust[1],    font.faceAdjust[2],
                    font.faceAdjust[3],    font.faceAdjust[4],
                    font.faceAdjust[5],    font.reserved3,
                    font.xScale,           font.yScale};
}

// Sets the bits of one glyph into rows of a 1-, 2-, 4- or 8-bit pixel buffer: glyph row r goes to
// buffer row firstRow + r and glyph column c to buffer column firstColumn + c, for the rows and
// columns inside [rowLimit0, rowLimit1) and [columnLimit0, columnLimit1).
struct SGlyphTarget {
  uint8_t* base;
  long rowBytes;
  long depth;
  // The limits are in buffer coordinates, not port coordinates, and are the only bounds PutGlyph
  // checks. Whoever fills them must keep them inside the buffer.
  long rowLimit0, rowLimit1;
  long columnLimit0, columnLimit1;
};

// The visible part of the glyph is worked out once, before the loops. With firstColumn -3 and
// columnLimit0 0, c0 becomes 3 and the first three glyph columns are dropped. A glyph wholly
// outside gives an empty range. Bits are only ORed in, so overlapping glyphs add up.
void PutGlyph(const SGlyphTarget& target, const FontEngineInfo& glyph, long firstRow, long firstColumn) {
  const long r0 = std::max(0L, target.rowLimit0 - firstRow);
  const long r1 = std::min(glyph.height, target.rowLimit1 - firstRow);
  const long c0 = std::max(0L, target.columnLimit0 - firstColumn);
  const long c1 = std::min(glyph.width, target.columnLimit1 - firstColumn);
  for (long r = r0; r < r1; ++r) {
    const uint8_t* source = glyph.bits + r * glyph.rowBytes;
    uint8_t* row = target.base + (firstRow + r) * target.rowBytes;
    for (long c = c0; c < c1; ++c) {
      if ((source[c >> 3] & (0x80 >> (c & 7))) == 0) continue;
      const long x = firstColumn + c;
      if (target.depth == 1) {
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        const long bit = x * target.depth;
        // A set glyph bit becomes a pixel of all ones. At depth 4 and x 3, bit is 12, so 0x0F goes
        // unshifted into the low half of byte 1.
        const uint8_t ones = static_cast<uint8_t>((1u << target.depth) - 1);
        row[bit >> 3] |= static_cast<uint8_t>(ones << (8 - target.depth - (bit & 7)));
      }
    }
  }
}

// A row shifted right by n bits (vacated bits 0, bits shifted out lost).
void ShiftRowRight(uint8_t* row, long rowBytes, long n) {
  // A negative count also ends here, so a negative slant leaves the rows as they are.
  if (n <= 0) return;
  const long bytes = n >> 3;
  const long bits = n & 7;
  // Working from the last byte down keeps the source bytes, which lie to the left, unread by no
  // one and still unshifted. For n = 11, byte 5 takes byte 4 shifted right by 3 and the low 3 bits
  // of byte 3.
  for (long i = rowBytes - 1; i >= 0; --i) {
    const long from = i - bytes;
    const uint8_t high = from >= 0 ? row[from] : 0;
    const uint8_t low = from - 1 >= 0 ? row[from - 1] : 0;
    row[i] = bits == 0 ? high : static_cast<uint8_t>((high >> bits) | (low << (8 - bits)));
  }
}

// Each bit ORed with its left neighbour, the bytes taken as one bit stream: a one-pixel smear right.
void SmearRight(uint8_t* bytes, long count) {
  // Running from the end means the carry comes from a byte not yet smeared, so one call widens the
  // ink by exactly one pixel: 0x80 becomes 0xC0.
  for (long i = count - 1; i >= 0; --i) {
    const uint8_t carry = i > 0 ? static_cast<uint8_t>(bytes[i - 1] << 7) : 0;
    bytes[i] |= static_cast<uint8_t>((bytes[i] >> 1) | carry);
  }
}

// The mirror of SmearRight. It runs forward because the carry comes from the next byte, which must
// still be unsmeared: the bytes 00 80 become 01 80.
void SmearLeft(uint8_t* bytes, long count) {
  for (long i = 0; i < count; ++i) {
    const uint8_t carry = i + 1 < count ? static_cast<uint8_t>(bytes[i + 1] >> 7) : 0;
    bytes[i] |= static_cast<uint8_t>((bytes[i] << 1) | carry);
  }
}

// Draws an underline that breaks around the ink crossing it. The ink near the line is gathered
// into one mask row, widened by a pixel on both sides and inverted, and the result is ORed into
// the t underline rows. The line fills the whole buffer row; the source rectangle of the later
// transfer trims it.
void Underline(uint8_t* base, long rowBytes, long height, long firstRow, long t) {
  if (t <= 0) return;
  // Without memory for the mask the underline is left out and the text still draws.
  uint8_t* mask = reinterpret_cast<uint8_t*>(GfxNewTempPtr(rowBytes + 4));
  if (mask == nullptr) return;
  std::memset(mask, 0, rowBytes + 4);
  // The gap also reaches g rows above and below the line. For t = 4, g is 2, and ink from firstRow
  // - 2 through firstRow + 5 interrupts it.
  const long g = std::max(1L, t >> 1);
  for (long r = firstRow - g; r < firstRow - g + t + 2 * g; ++r) {
    if (r < 0 || r >= height) continue;
    const uint8_t* row = base + r * rowBytes;
    for (long i = 0; i < rowBytes; ++i) {
      const uint8_t carry = i > 0 ? static_cast<uint8_t>(row[i - 1] << 7) : 0;
      mask[i] |= static_cast<uint8_t>(row[i] | (row[i] >> 1) | carry);
    }
  }
  // The gathering loop already spread the ink one pixel right, so this adds the left side of the
  // gap.
  SmearLeft(mask, rowBytes);
  for (long i = 0; i < rowBytes; ++i)
    mask[i] = static_cast<uint8_t>(~mask[i]);
  for (long r = firstRow; r < firstRow + t; ++r) {
    if (r < 0 || r >= height) continue;
    uint8_t* row = base + r * rowBytes;
    for (long i = 0; i < rowBytes; ++i)
      row[i] |= mask[i];
  }
  GfxDisposeTempPtr(reinterpret_cast<Ptr>(mask));
}

// Both callers pass the scaled advance as sum, not the plain total of the widths.
void Trace(long count, long x0, long y0, const Rect& slab, const Rect& destination, const Rect& clip,
           bool direct, const SChunkFont& f, long mode, UniChar c0, Fixed sum) {
  std::fprintf(
      stderr,
      "DrTextChunk n=%ld x0=%ld y0=%ld slab=(%d,%d,%d,%d) dst=(%d,%d,%d,%d) clip=(%d,%d,%d,%d) direct=%d "
      "adj=%ld,%ld,%ld,%ld,%ld,%ld mode=%ld c0=%x sum=%x\n",
      count, x0, y0, slab.left, slab.top, slab.right, slab.bottom, destination.left, destination.top,
      destination.right, destination.bottom, clip.left, clip.top, clip.right, clip.bottom, direct ? 1 : 0,
      f.b, f.s, f.u, f.between, f.t, f.o, mode, static_cast<unsigned>(c0), static_cast<unsigned>(sum));
}

// The foreground pattern of the port while a coloured chunk draws.
class TTextColour {
 public:
  // The port's pattern is replaced only for a style pattern that BlackOrWhitePat answers 0 for.
  // Otherwise the port is left alone and Coloured() stays false.
  TTextColour(GrafPort* port, const StyleRecord* style) : fPort(port), fSaved(port->fgPat) {
    if (style->pattern != nullptr && BlackOrWhitePat(style->pattern) == 0) {
      fColoured = true;
      port->fgPat = style->pattern;
    }
  }
  ~TTextColour() { Restore(); }
  TTextColour(const TTextColour&) = delete;
  TTextColour& operator=(const TTextColour&) = delete;
  // Can be called early and again by the destructor: clearing fColoured makes the second call do
  // nothing. Coloured() answers false afterwards.
  void Restore() {
    if (fColoured) fPort->fgPat = fSaved;
    fColoured = false;
  }
  bool Coloured() const { return fColoured; }

 private:
  GrafPort* fPort;
  PatternHandle fSaved;
  bool fColoured = false;
};

// Closes the chunk's font once, on whichever return is taken. It must be built only after OpenFont
// has succeeded. Close() lets a chunk give the font up before it draws itself in halves.
class TOpenChunkFont {
 public:
  TOpenChunkFont(FontEngineInfo* info) : fInfo(info) {}
  ~TOpenChunkFont() { Close(); }
  TOpenChunkFont(const TOpenChunkFont&) = delete;
  TOpenChunkFont& operator=(const TOpenChunkFont&) = delete;
  void Close() {
    if (fInfo != nullptr) CloseFont(fInfo);
    fInfo = nullptr;
  }

 private:
  FontEngineInfo* fInfo;
};

// Zeroed scratch memory, freed at the end of the scope. Get() is null when the allocation failed,
// so callers test it before use.
class TTempBuffer {
 public:
  explicit TTempBuffer(long size) : fPointer(GfxNewTempPtr(size)) {
    if (fPointer != nullptr) std::memset(fPointer, 0, static_cast<size_t>(std::max(size, 4L)));
  }
  ~TTempBuffer() { GfxDisposeTempPtr(fPointer); }
  TTempBuffer(const TTempBuffer&) = delete;
  TTempBuffer& operator=(const TTempBuffer&) = delete;
  uint8_t* Get() const { return reinterpret_cast<uint8_t*>(fPointer); }

 private:
  Ptr fPointer;
};

// At these depths a pixel never straddles two bytes, which PutGlyph's single-byte write depends
// on.
bool DirectDepth(long depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

// Glyph loop of the direct path: bits straight into the port's pixels, cut to the clip.
void DrawDirect(DrTextInfo* info, const FontEngineInfo& font, long count, const UniChar* chars,
                const Fixed* widths, long x0, long y0, const Rect& clip) {
  // The clip was already intersected with the port's bounds, so subtracting the bounds' corner
  // gives limits inside the pixel buffer. With bounds.left 10 and clip.left 25, columnLimit0 is
  // 15.
  PixelMap* bits = &info->port->portBits;
  const Rect& bounds = bits->bounds;
  SGlyphTarget target{static_cast<uint8_t*>(GetPixelMapBits(bits)),
                      bits->rowBytes,
                      PixelMapDepth(bits),
                      clip.top - bounds.top,
                      clip.bottom - bounds.top,
                      clip.left - bounds.left,
                      clip.right - bounds.left};
  // getGlyph fills in the record it is handed, so a copy is used and the open font's own record
  // stays unchanged.
  FontEngineInfo glyph = font;
  // The pen keeps its fraction between glyphs, so rounding errors do not build up. Starting at
  // column 10 with widths of 6.25, p runs 10.5, 16.75, 23.0 and the glyphs land at 10, 16 and 23.
  Fixed p = static_cast<Fixed>(((x0 - bounds.left) << 16) | kHalfPixel);
  // The pen moves in the loop's step, before i changes, so glyphs skipped with continue still take
  // up their width.
  for (long i = 0; i < count; p += widths[i], ++i) {
    glyph.getGlyph(chars[i], 0, &glyph);
    if (glyph.bits == nullptr || glyph.width <= 0 || glyph.height <= 0) continue;
    const long column = glyph.left + (p >> 16);
    if (column + glyph.width <= target.columnLimit0) continue;
    // A glyph starting at or beyond the right limit ends the chunk. When RomBugFixed() answers
    // true the loop goes on, since a later glyph may reach back left through its own offset or a
    // negative width.
    if (column >= target.columnLimit1) {
      if (!RomBugFixed()) break;
      continue;
    }
    PutGlyph(target, glyph, y0 - glyph.top - bounds.top, column);
  }
}

// The style effects on the slab, in their order.
void SlabEffects(uint8_t* base, long rowBytes, long height, const SChunkFont& f) {
  // The slab is smeared as one bit stream, so a row's last bit would run into the next row. The
  // spare words at the row ends absorb it.
  for (long pass = 0; pass < f.b; ++pass)
    SmearRight(base, rowBytes * height);
  // Rows shift in proportion to their distance from the bottom row, which stays put. With height
  // 17 and s = 4, the top row moves 4 pixels and row 12 moves 1.
  if (f.s != 0 && height >= 2) {
    for (long r = 0; r < height - 1; ++r)
      ShiftRowRight(base + r * rowBytes, rowBytes, ((height - 1 - r) * f.s) >> 4);
  }
  // The underline comes last so that it is neither thickened by the bold passes nor slanted.
  if (f.t > 0) Underline(base, rowBytes, height, f.A + f.u, f.t);
}

// The outline buffer: the slab four rows taller, smeared right and down, with the slab shifted one
// pixel right and one row down XORed in.
void Outline(const uint8_t* slab, uint8_t* out, long rowBytes, long height, long o) {
  // Only the slab's own rows are copied. The four rows below must already be zero, as a
  // TTempBuffer supplies them.
  std::memcpy(out, slab, static_cast<size_t>(rowBytes * height));
  const long tall = height + 4;
  // One to four passes: o = 1 gives 2 and o = 3 gives 4. The four added rows are just enough for
  // the largest growth downward.
  const long passes = 1 + (o & 3);
  for (long pass = 0; pass < passes; ++pass) {
    for (long r = 0; r < tall; ++r)
      SmearRight(out + r * rowBytes, rowBytes);
  }
  for (long pass = 0; pass < passes; ++pass) {
    // Going bottom up, each row takes in the row above before that one changes, so a pass grows
    // the shape by a single row.
    for (long r = tall - 1; r >= 1; --r) {
      for (long i = 0; i < rowBytes; ++i)
        out[r * rowBytes + i] |= out[(r - 1) * rowBytes + i];
    }
  }
  // The grown shape covers the shifted original, so the XOR clears the inside. A single pixel with
  // o = 1 grows to a 3 by 3 block and loses its centre, leaving a ring; more passes leave extra
  // ink to the right and below.
  for (long r = 0; r < height; ++r) {
    const uint8_t* row = slab + r * rowBytes;
    uint8_t* below = out + (r + 1) * rowBytes;
    for (long i = 0; i < rowBytes; ++i)
      below[i] ^= static_cast<uint8_t>((row[i] >> 1) | (i > 0 ? row[i - 1] << 7 : 0));
  }
}

}  // namespace

// Edges scale about the pen position, which stays fixed, and round to the nearest pixel. With
// origin 10 and factor 1.5, edge 13 is 4.5 away after scaling and lands on 15. The product is
// 64-bit so that large distances do not overflow.
void ScaleSlabRect(Rect* rect, long x0, long y0, Fixed hScale, Fixed vScale) {
  auto scale = [](long edge, long origin, Fixed factor) {
    return static_cast<int16_t>(((static_cast<int64_t>(edge - origin) * factor + kHalfPixel) >> 16) + origin);
  };
  rect->top = scale(rect->top, y0, vScale);
  rect->bottom = scale(rect->bottom, y0, vScale);
  rect->left = scale(rect->left, x0, hScale);
  rect->right = scale(rect->right, x0, hScale);
}

Ptr MakeGrayText(PixelMap* slab, GrafPort* port) {
  const long depth = PixelMapDepth(&port->portBits);
  const Rect& b = slab->bounds;
  const long rows = b.bottom - b.top;
  uint8_t* base = static_cast<uint8_t*>(slab->baseAddr);
  // With one bit per pixel, colour becomes a checkerboard: even slab rows keep the pixels of 0xAA
  // and odd rows those of 0x55.
  if (depth == 1) {
    if (rows <= 0 || slab->rowBytes < 4) return nullptr;
    for (long r = 0; r < rows; ++r) {
      const uint8_t mask = (r & 1) == 0 ? 0xAA : 0x55;
      uint8_t* row = base + r * slab->rowBytes;
      for (long i = 0; i + 4 <= slab->rowBytes; i += 4) {
        for (long k = 0; k < 4; ++k)
          row[i + k] &= mask;
      }
    }
    return nullptr;
  }
  if (depth != 2 && depth != 4 && depth != 8) return nullptr;
  const long rowBytes = slab->rowBytes * depth;
  // The pixel map stores rowBytes in 16 bits, so a wider row is refused before anything is
  // allocated.
  if (rowBytes > INT16_MAX) return nullptr;
  Ptr deep = GfxNewTempPtr(rowBytes * std::max(rows, 1L));
  if (deep == nullptr) return nullptr;
  std::memset(deep, 0, static_cast<size_t>(rowBytes * std::max(rows, 1L)));
  // The text takes one flat pixel value from the top bits of the pattern's first byte. At depth 2,
  // 0xAA gives 2, and the pixel at x = 5 puts 0x20 into byte 1. The pattern is the style's, which
  // TTextColour has put in the port.
  const uint8_t first = port->fgPat != nullptr ? PatternBits(port->fgPat)[0] : 0xFF;
  const uint8_t value = static_cast<uint8_t>(first >> (8 - depth));
  uint8_t* out = reinterpret_cast<uint8_t*>(deep);
  for (long r = 0; r < rows; ++r) {
    const uint8_t* row = base + r * slab->rowBytes;
    uint8_t* deepRow = out + r * rowBytes;
    for (long x = 0; x < slab->rowBytes * 8; ++x) {
      if ((row[x >> 3] & (0x80 >> (x & 7))) == 0) continue;
      const long bit = x * depth;
      deepRow[bit >> 3] |= static_cast<uint8_t>(value << (8 - depth - (bit & 7)));
    }
  }
  // The slab now points at the new buffer, so the caller must keep that until the transfer is
  // done. The former buffer remains the caller's too.
  slab->baseAddr = deep;
  slab->rowBytes = static_cast<int16_t>(rowBytes);
  slab->pixMapFlags = (slab->pixMapFlags & ~kPixMapDepthMask) | static_cast<unsigned long>(depth);
  return deep;
}

// Draws one run and moves info->pen past it. The pen moves whether or not anything becomes
// visible, because the next run starts from it.
void DrTextChunk(DrTextInfo* info, long count, const UniChar* chars, Fixed* widths) {
  if (count < 1) return;
  GrafPort* port = info->port;
  Fixed S = 0;
  for (long i = 0; i < count; ++i)
    S += widths[i];
  FontEngineInfo font;
  // The scale to apply to the advance comes from the open font, so without one the pen moves by
  // the plain sum of the widths.
  if (OpenFont(&port->portBits, info->style, info->xScale, info->yScale, &font) == kFontOpenFailed) {
    info->pen.x += S;
    return;
  }
  TOpenChunkFont closer(&font);
  const SChunkFont f = ChunkFontOf(font);
  const long x0 = FixedToWholePixels(info->pen.x);
  const long y0 = FixedToWholePixels(info->pen.y);
  Rect slabRect;
  slabRect.top = static_cast<int16_t>(y0 - f.A);
  // A slant widens the box on the left for the rows below the baseline and on the right for those
  // above it.
  slabRect.left = static_cast<int16_t>(x0 + f.L + ((f.s * f.B) >> 4));
  slabRect.right = static_cast<int16_t>(x0 + f.b + (S >> 16) + ((f.s * f.A) >> 4) - (f.W + f.R) +
                                        (f.o == 0 ? 0 : std::min(f.o + 1, 4L)));
  // Below the baseline come the strike's descent and then as many rows again, or u + 2t + 1 if
  // that is more. With B = -3, u = 1 and t = 1, the bottom is y0 + 7.
  slabRect.bottom = static_cast<int16_t>(y0 - f.B - std::min(f.B, -(f.u + 2 * f.t) - 1));
  const bool scaled = f.hs != kFixedOne || f.vs != kFixedOne;
  Rect destination = slabRect;
  const Fixed advance = scaled ? FixedMultiply(S, f.hs) : S;
  if (scaled) ScaleSlabRect(&destination, x0, y0, f.hs, f.vs);
  info->pen.x += advance;

  const Rect& bounds = port->portBits.bounds;
  Rect clip;
  // A missing region counts as an empty box. Only bounding boxes are compared here; the regions'
  // real shapes matter further down.
  Rect visBox = port->visRgn ? (*port->visRgn)->rgnBBox : Rect{0, 0, 0, 0};
  Rect clipBox = port->clipRgn ? (*port->clipRgn)->rgnBBox : Rect{0, 0, 0, 0};
  if (!RSect(&clip, 4, &destination, &visBox, &clipBox, &bounds)) return;

  TTextColour colour(port, info->style);
  // PutGlyph can only OR solid, unscaled pixels within a rectangle, so whatever needs more goes
  // through the slab.
  bool direct = f.b == 0 && f.s == 0 && f.t == 0 && f.o == 0 && info->mode == 1 && !scaled &&
                !colour.Coloured() && f.F == 0 && IsRectRgn(*port->clipRgn) &&
                DirectDepth(PixelMapDepth(&port->portBits));
  if (direct && !IsRectRgn(*port->visRgn)) {
    // A negative answer means nothing is left to draw, and 0 that the trimmed clip can serve
    // alone. Otherwise the slab path hands the region itself to StretchBits.
    const long trimmed = TrimRect(port->visRgn, &clip);
    if (trimmed < 0) return;
    direct = trimmed == 0;
  }
  if (direct) {
    if (TraceDrText())
      Trace(count, x0, y0, slabRect, destination, clip, true, f, info->mode, chars[0], advance);
    GfxStartDrawing(&port->portBits, &clip);
    DrawDirect(info, font, count, chars, widths, x0, y0, clip);
    GfxStopDrawing(&port->portBits, &clip);
    return;
  }

  // The mask rounds down to a multiple of 32 for negative offsets too. With bounds.left 0, a slab
  // from 37 to 100 starts at 32, and its 68 columns need 2 + 2 words.
  const long alignedLeft = ((slabRect.left - bounds.left) & ~31L) + bounds.left;
  const long words = static_cast<long>(static_cast<uint32_t>(slabRect.right - alignedLeft) >> 5) + 2;
  const long height = slabRect.bottom - slabRect.top;
  if (height <= 0 || slabRect.right <= slabRect.left) return;
  // The estimate is 4 bytes for each word of each row plus a fixed 128. An outline adds 16 bytes
  // per word for its four extra rows.
  const int64_t slabBytes =
      (f.o == 0 ? 128 : 16 * static_cast<int64_t>(words) + 128) + 4 * static_cast<int64_t>(words) * height;
  if (slabBytes > kSlabByteLimit) {
    if (count > 1) {
      // The halves advance the pen themselves, so this chunk's advance is taken back first. The
      // pattern and the font are given up as well, so that deeper splits do not pile up open
      // fonts.
      info->pen.x -= advance;
      colour.Restore();
      closer.Close();
      const long half = count / 2;
      DrTextChunk(info, half, chars, widths);
      DrTextChunk(info, count - half, chars + half, widths + half);
      return;
    }
    // A single character cannot be split. It is left undrawn, with the pen already past it, unless
    // RomBugFixed() answers true.
    if (!RomBugFixed()) return;
  }
  const long rowBytes = words * 4;
  // The 8 extra bytes leave 4 unused on each side of the slab.
  TTempBuffer buffer(rowBytes * height + 8);
  if (buffer.Get() == nullptr) return;
  uint8_t* base = buffer.Get() + 4;
  if (TraceDrText())
    Trace(count, x0, y0, slabRect, destination, clip, false, f, info->mode, chars[0], advance);

  // Glyphs into the slab, each cut to the slab's rows and columns.
  const SGlyphTarget target{base, rowBytes, 1, 0, height, 0, rowBytes * 8};
  FontEngineInfo glyph = font;
  // Columns are counted from the aligned left edge, which is column 0 of the buffer, not from
  // slabRect.left.
  Fixed p = static_cast<Fixed>(((x0 - alignedLeft) << 16) | kHalfPixel);
  for (long i = 0; i < count; p += widths[i], ++i) {
    glyph.getGlyph(chars[i], 0, &glyph);
    if (glyph.bits == nullptr || glyph.width <= 0 || glyph.height <= 0) continue;
    const long firstRow = f.A - glyph.top;
    // Glyph rows outside the strike are cut even where the slab is taller. With A = 12, B = -3,
    // top = 14 and height = 20, firstRow is -2, skipTop 2 and skipBottom 3, so rows 0 to 14 are
    // kept.
    const long skipTop = std::max(0L, glyph.top - f.A);
    const long skipBottom = std::max(0L, glyph.height + f.B - glyph.top);
    SGlyphTarget rows = target;
    rows.rowLimit0 = std::max(rows.rowLimit0, firstRow + skipTop);
    rows.rowLimit1 = std::min(rows.rowLimit1, firstRow + glyph.height - skipBottom);
    PutGlyph(rows, glyph, firstRow, glyph.left + (p >> 16));
  }
  SlabEffects(base, rowBytes, height, f);

  PixelMap slab{};
  slab.baseAddr = base;
  slab.rowBytes = static_cast<int16_t>(rowBytes);
  slab.bounds = Rect{slabRect.top, static_cast<int16_t>(alignedLeft), slabRect.bottom, slabRect.right};
  slab.pixMapFlags = f.F < 0 ? 0x41000001ul : 0x40000001ul;
  slab.deviceRes = port->portBits.deviceRes;
  Rect source = slabRect;
  Rect target2 = destination;

  TTempBuffer outline(f.o > 0 ? rowBytes * (height + 4) + 8 : 0);
  // If the outline buffer cannot be had, the slab is transferred without an outline.
  if (f.o > 0 && outline.Get() != nullptr) {
    uint8_t* outlineBase = outline.Get() + 4;
    Outline(base, outlineBase, rowBytes, height, f.o);
    slab.baseAddr = outlineBase;
    slab.bounds.bottom = static_cast<int16_t>(slab.bounds.bottom + 4);
    source.bottom = static_cast<int16_t>(source.bottom + 4);
    // The target is derived again from the taller source, so the four added rows are scaled like
    // the rest.
    target2 = source;
    if (scaled) ScaleSlabRect(&target2, x0, y0, f.hs, f.vs);
  }
  // Colouring follows the outline because it works on whichever buffer the slab points at by then.
  Ptr deep = colour.Coloured() ? MakeGrayText(&slab, port) : nullptr;
  RgnHandle mask = NewRgn();
  if (mask != nullptr) {
    RectRgn(mask, &bounds);
    StretchBits(&slab, &port->portBits, &source, &target2, info->mode, port->visRgn, port->clipRgn, mask);
    DisposeRgn(mask);
  }
  GfxDisposeTempPtr(deep);
}

// Lays the text out and draws it run by run, with one DrTextInfo carrying the pen from each run to
// the next. Once HostLayOut has succeeded, each way out must call HostDoneLayOut.
void DrText(long h, Fixed xScale, Fixed yScale) {
  GrafPort* port = GetCurrentPort();
  TextObject* object = TextOf(h);
  if (port->pnVis < 0 || object->length == 0) return;
  UpdateLayoutState(h, kTextLevelMeasure, xScale, yScale);
  TextLayout layout{};
  Fixed lineStart = 0;
  if (!HostLayOut(object, &layout, &lineStart, nullptr)) return;
  if (layout.count == 0) {
    HostDoneLayOut(&layout);
    return;
  }
  const TextOptions* options = object->options;
  Rect savedClip{};
  const bool condense =
      (object->flags & kTextCondenseFlag) != 0 && options != nullptr && port->clipRgn != nullptr;
  // Condensed text gets a clip box widened by a sixteenth of each edge's coordinate: 160 and 320
  // become 150 and 340. The port's own region is edited in place, so the saved box must go back
  // after drawing.
  if (condense) {
    Rect& box = (*port->clipRgn)->rgnBBox;
    savedClip = box;
    // Coordinates are 16-bit: a widened edge that leaves their range (a wide-open clip) is not kept.
    const int16_t left = static_cast<int16_t>(box.left - (box.left >> 4));
    if (left >= 0) box.left = left;
    const int16_t right = static_cast<int16_t>(box.right + (box.right >> 4));
    if (right >= 1) box.right = right;
    const Fixed excess = LayoutAdvance(object, &layout, layout.count) - options->width;
    // Whole pixels are taken from the widths in turn until the excess is gone, wrapping back to
    // index 1 and sparing index 0. An excess of 2.5 over four characters takes one from each of
    // widths 1, 2 and 3. With a single character there is no width 1 to shorten.
    if (excess >= 1 && layout.count >= 2) {
      Fixed left2 = excess;
      for (long i = 1; left2 > 0; i = i + 1 < layout.count ? i + 1 : 1) {
        layout.widths[i] -= kFixedOne;
        left2 -= kFixedOne;
      }
    }
  }
  DrTextInfo info{};
  info.mode = options != nullptr ? (options->mode & 7) : 1;
  info.xScale = xScale;
  info.yScale = yScale;
  info.pen = FPoint{object->origin.x + lineStart, object->origin.y};
  info.port = port;
  info.spare = options != nullptr ? options->spare : 0;
  info.lineStart = lineStart;
  {
    TTextObjectChars access(object);
    const UniChar* chars = access.Chars();
    // Runs are cut to the laid-out characters; a run of no characters ends the walk.
    const long end = std::min(object->length, layout.count);
    for (long run = 0, position = 0; position < end; ++run) {
      const long left = end - position;
      // Without run lengths the whole text is one run in styles[0]. With 10 characters and run
      // lengths 4 and 9, the chunks are 4 and 6.
      const long chunk =
          object->runLengths ? std::min(static_cast<long>(object->runLengths[run]), left) : left;
      // An empty run would leave position unchanged, so the loop has to stop here.
      if (chunk < 1) break;
      info.style = object->styles[run];
      DrTextChunk(&info, chunk, chars + position, layout.widths + position);
      position += chunk;
    }
  }
  if (condense) (*port->clipRgn)->rgnBBox = savedClip;
  HostDoneLayOut(&layout);
}
