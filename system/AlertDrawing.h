// What system alerts draw with when the view system cannot be trusted: a few primitives that write
// straight into the alert screen's pixel map (`gAlertScreenInfo`), a 16 x 16 one-bit glyph cell and
// a glyph reader over an sfnt bitmap font, and a pen poll. Every write is cut to the pixel map's bounds
// and every count and offset of a font is checked before it is read; nothing here allocates or throws.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/UnicodeText.h"
#include "graphics/PixelMaps.h"
#include "objects/RefHandles.h"

// Line modes.
constexpr long kAlertSetPixels = 0;
constexpr long kAlertInvertPixels = 1;
constexpr long kAlertClearPixels = 2;

// One-pixel lines between two points that share a row or a column, ends included. Points whose rows
// differ draw the column at the smaller h from the smaller to the larger v.
void AlertFastLine(Point a, Point b, long mode);
void DrawDLine(long va, long ha, long vb, long hb);
// ORs the glyph cell into the screen with its top-left pixel at (v, h); a set bit becomes a fully set
// pixel at depths 2 and 4; other depths than 1, 2 and 4 draw nothing.
void DrawDChar(long v, long h, const PixelMap* cell);
// Strictly inside: a point on the top or left edge is outside.
bool PtInDRect(long v, long h, const Rect& rect);
void InsetDRect(Rect* rect, long dv, long dh);
void PaintDRect(const Rect& rect, long mode);
void EraseDRect(const Rect& rect);
void InvertDRect(const Rect& rect);
void FrameDRect(const Rect& rect, long mode);
// Waits for a fresh pen sample with the pen down: answers nonzero as soon as a poll reports the pen
// up, else stores the position rounded to whole pixels (v, h) and answers 0.
long AlertGetPoint(long point[2]);
// A 16.16 tablet coordinate rounded to whole pixels.
inline long RoundedTabletPixel(long value) {
  return (value + 0x8000) >> 16;
}
// Called on every poll that finds no fresh sample: lets other tasks (and a test's pen) run. The
// default lets the scheduler switch tasks inside a task and does nothing outside one.
extern void (*gAlertPollWaitHook)();
void AlertPollWait();

// The glyph cell: 16 rows of 2 bytes.
constexpr long kAlertCellSize = 16;
constexpr long kAlertCellRowBytes = 2;
extern uint8_t gAlertGlyphBuf[kAlertCellSize * kAlertCellRowBytes];
extern PixelMap gAlertGlyphPixMap;

// The size value with which alerts read the alert font: as 16.16 it is nearly 0 pixels, so the
// smallest strike is taken.
constexpr Fixed kAlertFontSize = 9;

// A glyph reader over an sfnt font binary with 'cmap', 'bloc' and 'bdat' tables. A font that lacks
// them, or whose tables do not lie within it, reads no glyphs: every glyph then draws nothing and
// advances 0. The binary must stay alive and unchanged while the reader is used.
class TAlertGlyph {
 public:
  // The ROM's alert font at the alerts' size value.
  TAlertGlyph();
  TAlertGlyph(const RefVar& font, Fixed size);
  ~TAlertGlyph();
  TAlertGlyph(const TAlertGlyph&) = delete;
  TAlertGlyph& operator=(const TAlertGlyph&) = delete;

  bool IsOpen() const { return fOpen; }
  // maxBeforeBL - minAfterBL of the strike, as a byte.
  uint8_t GetAlertHeight() const;
  long GetAlertGlyphWidth(UniChar character);
  long GetAlertGlyph(UniChar character, PixelMap* cell);
  // Renders the glyph read last into the cell.
  void Portrait(PixelMap* cell);

  long Height() const { return fHeight; }
  long Width() const { return fWidth; }
  long BearingX() const { return fBearingX; }
  long BearingY() const { return fBearingY; }
  long Advance() const { return fAdvance; }

 private:
  void InitGlyph(const RefVar& font, Fixed size);
  const uint8_t* Font(size_t* length) const;
  long MapCharacter(UniChar character, const uint8_t* font) const;
  bool ReadGlyph(UniChar character);

  RefStruct* fFont = nullptr;  // the font binary; made only for a font that opens
  bool fOpen = false;
  size_t fCmapSubtable = 0;
  size_t fCmapLength = 0;
  size_t fBloc = 0;
  size_t fBlocLength = 0;
  size_t fIndexArray = 0;
  size_t fIndexCount = 0;
  size_t fBdat = 0;
  size_t fBdatLength = 0;
  long fFirstGlyph = 0;
  long fLastGlyph = 0;
  long fMaxBeforeBL = 0;
  long fMinAfterBL = 0;
  // The glyph read last.
  long fHeight = 0;
  long fWidth = 0;
  long fBearingX = 0;
  long fBearingY = 0;
  long fAdvance = 0;
  long fRowBytes = 0;
  long fTopRow = 0;
  size_t fBits = 0;  // offset of its rows in the font; 0 for none
};
