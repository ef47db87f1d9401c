// The alert primitives, the glyph cell and the glyph reader. The screen pixel map's pixels are packed
// from the most significant bit of each byte; a set pixel (all its bits set) is black. Lines subtract
// the pixel map's bounds top and left from their coordinates, glyph cells do not: the alerts take the
// screen pixel map's bounds to begin at 0, 0. Whatever falls outside the pixel map is not written.
#include "system/AlertDrawing.h"

#include <algorithm>
#include <cstring>

#include "graphics/BigEndian.h"
#include "graphics/ScreenBridge.h"
#include "graphics/fonts/FontEngine.h"
#include "kernel/UserTasks.h"
#include "kernel/host/TaskGlobals.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "recognition/framework/TabletBuffer.h"

uint8_t gAlertGlyphBuf[kAlertCellSize * kAlertCellRowBytes];
PixelMap gAlertGlyphPixMap = {gAlertGlyphBuf,
                              kAlertCellRowBytes,
                              Rect{0, 0, kAlertCellSize, kAlertCellSize},
                              kPixMapPointerStorage | 1,
                              Point{72, 72},
                              nullptr};

namespace alert_drawing {
namespace {

constexpr unsigned long kPollWaitUnits = 3686;  // 1 ms

// The screen's pixels and their extent; false when there is nothing to draw into.
struct ScreenBits {
  uint8_t* base;
  long rowBytes;
  long depth;
  Rect bounds;
};

bool AlertScreen(ScreenBits* bits) {
  const PixelMap& map = gAlertScreenInfo.pixelMap;
  bits->base = static_cast<uint8_t*>(GetPixelMapBits(&map));
  bits->rowBytes = map.rowBytes;
  bits->depth = static_cast<long>(map.pixMapFlags & kPixMapDepthMask);
  bits->bounds = map.bounds;
  return bits->base != nullptr && bits->rowBytes > 0;
}

// The depth that lines write: 1 and 2 as they are, any other as 4.
long LineDepth(long depth) {
  return depth == 1 || depth == 2 ? depth : 4;
}

// Pixel (row, column) of the map's own origin-based grid; false when it lies outside the map.
void WritePixel(const ScreenBits& bits, long depth, long row, long column, long mode) {
  long rows = bits.bounds.bottom - bits.bounds.top;
  long columns = bits.bounds.right - bits.bounds.left;
  if (row < 0 || row >= rows || column < 0 || column >= columns) return;
  long bit = column * depth;
  if ((bit + depth + 7) / 8 > bits.rowBytes) return;
  uint8_t* byte = bits.base + row * bits.rowBytes + bit / 8;
  uint8_t mask = static_cast<uint8_t>(((1u << depth) - 1) << (8 - depth - bit % 8));
  if (mode == kAlertSetPixels)
    *byte |= mask;
  else if (mode == kAlertInvertPixels)
    *byte ^= mask;
  else
    *byte &= static_cast<uint8_t>(~mask);
}

void (*gPollWaitDefault)() = [] {
  if (gCurrentTaskId != 0) Sleep(kPollWaitUnits);
};

uint32_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(ReadBig16(p));
}
uint32_t U32(const uint8_t* p) {
  return ReadBig32(p);
}
bool Fits(uint64_t offset, uint64_t count, uint64_t limit) {
  return offset <= limit && count <= limit - offset;
}

// sfnt strike record fields (see graphics/fonts/FontEngine.cpp for the whole layout).
constexpr size_t kStrikeArrayOffset = 0;
constexpr size_t kStrikeSubtableCount = 8;
constexpr size_t kStrikeMaxBeforeBL = 24;
constexpr size_t kStrikeMinAfterBL = 25;
constexpr size_t kStrikeStartGlyph = 40;
constexpr size_t kStrikeEndGlyph = 42;
constexpr size_t kStrikeRecordSize = 48;
constexpr size_t kIndexArrayEntry = 8;
constexpr size_t kIndexSubtableHeader = 8;
constexpr size_t kSmallMetrics = 5;
constexpr size_t kBigMetrics = 8;

Ref AlertFontRef() {
  if (gMagicPointerTables[0] == nullptr || kROMIndex_alertfont >= gMagicPointerTableCounts[0]) return NILREF;
  return gMagicPointerTables[0][kROMIndex_alertfont];
}

}  // namespace
}  // namespace alert_drawing

namespace ad = alert_drawing;

void (*gAlertPollWaitHook)() = nullptr;

void AlertPollWait() {
  if (gAlertPollWaitHook != nullptr)
    gAlertPollWaitHook();
  else
    ad::gPollWaitDefault();
}

// ----- Primitives -----

void AlertFastLine(Point a, Point b, long mode) {
  ad::ScreenBits bits;
  if (!ad::AlertScreen(&bits)) return;
  long depth = ad::LineDepth(bits.depth);
  long top = bits.bounds.top;
  long left = bits.bounds.left;
  if (a.v == b.v) {
    long from = std::min<long>(a.h, b.h);
    long to = std::max<long>(a.h, b.h);
    for (long h = from; h <= to; ++h)
      ad::WritePixel(bits, depth, a.v - top, h - left, mode);
    return;
  }
  long column = std::min<long>(a.h, b.h);
  long from = std::min<long>(a.v, b.v);
  long to = std::max<long>(a.v, b.v);
  for (long v = from; v <= to; ++v)
    ad::WritePixel(bits, depth, v - top, column - left, mode);
}

void DrawDLine(long va, long ha, long vb, long hb) {
  AlertFastLine(Point{static_cast<int16_t>(va), static_cast<int16_t>(ha)},
                Point{static_cast<int16_t>(vb), static_cast<int16_t>(hb)}, kAlertSetPixels);
}

void DrawDChar(long v, long h, const PixelMap* cell) {
  ad::ScreenBits bits;
  if (!ad::AlertScreen(&bits) || cell == nullptr) return;
  long depth = bits.depth;
  if (depth != 1 && depth != 2 && depth != 4) return;
  const auto* cellBits = static_cast<const uint8_t*>(GetPixelMapBits(cell));
  if (cellBits == nullptr) return;
  long cellRows = std::min<long>(cell->bounds.bottom - cell->bounds.top, kAlertCellSize);
  long cellColumns = std::min<long>(cell->bounds.right - cell->bounds.left, cell->rowBytes * 8L);
  for (long row = 0; row < cellRows; ++row) {
    for (long column = 0; column < cellColumns; ++column) {
      if ((cellBits[row * cell->rowBytes + column / 8] & (0x80 >> (column % 8))) == 0) continue;
      ad::WritePixel(bits, depth, v + row, h + column, kAlertSetPixels);
    }
  }
}

bool PtInDRect(long v, long h, const Rect& rect) {
  return rect.top < v && v < rect.bottom && rect.left < h && h < rect.right;
}

void InsetDRect(Rect* rect, long dv, long dh) {
  rect->top = static_cast<int16_t>(rect->top + dv);
  rect->bottom = static_cast<int16_t>(rect->bottom - dv);
  rect->left = static_cast<int16_t>(rect->left + dh);
  rect->right = static_cast<int16_t>(rect->right - dh);
}

void PaintDRect(const Rect& rect, long mode) {
  if (rect.right <= rect.left) return;
  for (long v = rect.bottom - 1; v >= rect.top; --v)
    AlertFastLine(Point{static_cast<int16_t>(v), rect.left},
                  Point{static_cast<int16_t>(v), static_cast<int16_t>(rect.right - 1)}, mode);
}

void EraseDRect(const Rect& rect) {
  PaintDRect(rect, kAlertClearPixels);
}

void InvertDRect(const Rect& rect) {
  PaintDRect(rect, kAlertInvertPixels);
}

void FrameDRect(const Rect& rect, long mode) {
  auto point = [](long v, long h) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; };
  long bottom = rect.bottom - 1;
  long right = rect.right - 1;
  AlertFastLine(point(rect.top, rect.left), point(rect.top, right), mode);
  AlertFastLine(point(rect.top, right), point(bottom, right), mode);
  AlertFastLine(point(bottom, right), point(bottom, rect.left), mode);
  AlertFastLine(point(rect.top, rect.left), point(bottom, rect.left), mode);
}

long AlertGetPoint(long point[2]) {
  for (;;) {
    long x = 0;
    long y = 0;
    unsigned long kind = 0;
    unsigned char penUp = 0;
    long result = PollTablet(&x, &y, &kind, &penUp);
    if (penUp != 0) return penUp;
    if (result == 0 && kind <= kSampleLastPoint) {
      point[0] = RoundedTabletPixel(y);
      point[1] = RoundedTabletPixel(x);
      return 0;
    }
    AlertPollWait();
  }
}

// ----- The glyph reader -----
//
// The tables it reads (big-endian):
//   cmap: numTables u16 at 2; encoding records of 8 bytes from 4 (platform u16, encoding u16, subtable
//     offset u32); the first record whose subtable is of format 0, 2, 4 or 6 is used.
//   bloc: strike records of 48 bytes from 8: index subtable array offset u32 at 0, subtable count u32
//     at 8, horizontal line metrics from 16 (maxBeforeBL i8 at 24, minAfterBL i8 at 25), first and
//     last glyph u16 at 40 and 42.
//   index subtable array: {first u16, last u16, additional offset u32}; a subtable: indexFormat u16,
//     imageFormat u16, imageDataOffset u32, then offsets (format 1: u32, format 3: u16) per glyph.
//   bdat images, formats 1 (5-byte small metrics) and 6 (8-byte big metrics): height u8, width u8,
//     bearingX i8, bearingY i8, advance u8, then rows of (width + 7) / 8 bytes.

TAlertGlyph::TAlertGlyph() {
  // Without the ROM's objects there is no font, and no object heap to hold one: nothing is read.
  Ref font = ad::AlertFontRef();
  if (ISNIL(font)) return;
  RefVar held(font);
  InitGlyph(held, kAlertFontSize);
}

TAlertGlyph::TAlertGlyph(const RefVar& font, Fixed size) {
  InitGlyph(font, size);
}

TAlertGlyph::~TAlertGlyph() {
  delete fFont;
}

const uint8_t* TAlertGlyph::Font(size_t* length) const {
  if (fFont == nullptr || !IsBinary(*fFont)) return nullptr;
  *length = static_cast<size_t>(Length(*fFont));
  return reinterpret_cast<const uint8_t*>(BinaryData(fFont->Get()));
}

void TAlertGlyph::InitGlyph(const RefVar& font, Fixed size) {
  fOpen = false;
  if (!IsBinary(font)) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(font.Get()));
  size_t length = static_cast<size_t>(Length(font));
  size_t cmap = 0;
  size_t cmapLength = 0;
  if (!FindFontTable(bytes, length, FontTag("cmap"), &cmap, &cmapLength) || cmapLength < 4) return;
  uint64_t records = ad::U16(bytes + cmap + 2);
  if (!ad::Fits(4, records * 8, cmapLength)) return;
  bool mapped = false;
  for (uint64_t k = 0; k < records && !mapped; ++k) {
    uint64_t subtable = ad::U32(bytes + cmap + 4 + 8 * k + 4);
    if (!ad::Fits(subtable, 2, cmapLength)) continue;
    uint32_t format = ad::U16(bytes + cmap + subtable);
    if (format != 0 && format != 2 && format != 4 && format != 6) continue;
    fCmapSubtable = cmap + static_cast<size_t>(subtable);
    fCmapLength = cmapLength - static_cast<size_t>(subtable);
    mapped = true;
  }
  if (!mapped) return;
  size_t strike = LocateEntry(size, bytes, length);
  if (strike == 0 || !FindFontTable(bytes, length, FontTag("bloc"), &fBloc, &fBlocLength)) return;
  if (!ad::Fits(strike, ad::kStrikeRecordSize, fBloc + uint64_t{fBlocLength})) return;
  if (!FindFontTable(bytes, length, FontTag("bdat"), &fBdat, &fBdatLength)) return;
  const uint8_t* record = bytes + strike;
  fIndexArray = fBloc + ad::U32(record + ad::kStrikeArrayOffset);
  fIndexCount = ad::U32(record + ad::kStrikeSubtableCount);
  fFirstGlyph = static_cast<long>(ad::U16(record + ad::kStrikeStartGlyph));
  fLastGlyph = static_cast<long>(ad::U16(record + ad::kStrikeEndGlyph));
  fMaxBeforeBL = static_cast<int8_t>(record[ad::kStrikeMaxBeforeBL]);
  fMinAfterBL = static_cast<int8_t>(record[ad::kStrikeMinAfterBL]);
  fFont = new RefStruct(font);
  fOpen = true;
}

uint8_t TAlertGlyph::GetAlertHeight() const {
  return static_cast<uint8_t>(fMaxBeforeBL - fMinAfterBL);
}

long TAlertGlyph::MapCharacter(UniChar character, const uint8_t* font) const {
  const uint8_t* subtable = font + fCmapSubtable;
  switch (ad::U16(subtable)) {
    case 0:
      return MapFormat0(character, subtable, fCmapLength);
    case 2:
      return MapFormat2(character, subtable, fCmapLength);
    case 4:
      return MapFormat4(character, subtable, fCmapLength);
    default:
      return MapFormat6(character, subtable, fCmapLength);
  }
}

// Reads the glyph's metrics and finds its rows; a glyph that the font does not hold whole keeps no
// rows (it draws nothing) and advances 0.
bool TAlertGlyph::ReadGlyph(UniChar character) {
  fBits = 0;
  size_t length = 0;
  const uint8_t* font = fOpen ? Font(&length) : nullptr;
  if (font == nullptr) {
    fHeight = fWidth = fBearingX = fBearingY = fAdvance = fRowBytes = 0;
    return false;
  }
  long glyph = MapCharacter(character, font);
  if (glyph < fFirstGlyph || glyph > fLastGlyph) glyph = 0;
  uint64_t blocEnd = uint64_t{fBloc} + fBlocLength;
  for (uint64_t k = 0; k < fIndexCount; ++k) {
    uint64_t entry = fIndexArray + k * ad::kIndexArrayEntry;
    if (!ad::Fits(entry, ad::kIndexArrayEntry, blocEnd)) break;
    long first = static_cast<long>(ad::U16(font + entry));
    long last = static_cast<long>(ad::U16(font + entry + 2));
    if (last < glyph) continue;
    // The first entry that reaches the glyph; a glyph below its first draws nothing.
    if (glyph < first) break;
    uint64_t subtable = fIndexArray + ad::U32(font + entry + 4);
    if (!ad::Fits(subtable, ad::kIndexSubtableHeader, blocEnd)) break;
    uint32_t indexFormat = ad::U16(font + subtable);
    uint32_t imageFormat = ad::U16(font + subtable + 2);
    uint64_t imageData = ad::U32(font + subtable + 4);
    uint64_t index = static_cast<uint64_t>(glyph - first);
    uint64_t offset = 0;
    if (indexFormat == 1 || indexFormat == 3) {
      uint64_t step = indexFormat == 1 ? 4 : 2;
      uint64_t at = subtable + ad::kIndexSubtableHeader + index * step;
      if (!ad::Fits(at, step, blocEnd)) break;
      offset = step == 4 ? ad::U32(font + at) : ad::U16(font + at);
    }
    if (imageFormat != 1 && imageFormat != 6) return false;  // the previous metrics stay
    uint64_t metrics = imageFormat == 1 ? ad::kSmallMetrics : ad::kBigMetrics;
    uint64_t image = uint64_t{fBdat} + imageData + offset;
    uint64_t bdatEnd = uint64_t{fBdat} + fBdatLength;
    if (!ad::Fits(image, metrics, bdatEnd)) break;
    const uint8_t* p = font + image;
    long height = p[0];
    long width = p[1];
    long rowBytes = (width + 7) / 8;
    if (!ad::Fits(image + metrics, static_cast<uint64_t>(height * rowBytes), bdatEnd)) break;
    fHeight = height;
    fWidth = width;
    fBearingX = std::max<long>(static_cast<int8_t>(p[2]), 0);
    fBearingY = static_cast<int8_t>(p[3]);
    fAdvance = p[4];
    fRowBytes = rowBytes;
    fTopRow = fMaxBeforeBL - fBearingY;
    if (fBearingY - fMinAfterBL < fHeight) fHeight = std::max<long>(fBearingY - fMinAfterBL, 0);
    fBits = static_cast<size_t>(image + metrics);
    return true;
  }
  fHeight = fWidth = fBearingX = fBearingY = fAdvance = fRowBytes = 0;
  return false;
}

long TAlertGlyph::GetAlertGlyphWidth(UniChar character) {
  ReadGlyph(character);
  return fAdvance;
}

long TAlertGlyph::GetAlertGlyph(UniChar character, PixelMap* cell) {
  ReadGlyph(character);
  Portrait(cell);
  return fAdvance;
}

void TAlertGlyph::Portrait(PixelMap* cell) {
  auto* cellBits = static_cast<uint8_t*>(GetPixelMapBits(cell));
  if (cellBits == nullptr || cell->rowBytes <= 0) return;
  long cellRows = cell->bounds.bottom - cell->bounds.top;
  long cellBytes = cell->rowBytes;
  std::memset(cellBits, 0, static_cast<size_t>(std::max(cellRows, 0L) * cellBytes));
  size_t length = 0;
  const uint8_t* font = Font(&length);
  if (font == nullptr || fBits == 0 || fBits > length) return;
  long rowBytes = fRowBytes;
  long cellWidth = cellBytes * 8;
  if (fBearingX + fWidth > cellWidth) rowBytes = std::max<long>((cellWidth - fBearingX) / 8, 0);
  long shift = fBearingX % 8;
  for (long row = 0; row < fHeight; ++row) {
    long cellRow = fTopRow + row;
    if (cellRow < 0) continue;
    if (cellRow >= cellRows) break;
    const uint8_t* source = font + fBits + row * fRowBytes;
    uint8_t* target = cellBits + cellRow * cellBytes;
    for (long byte = 0; byte < rowBytes; ++byte) {
      long at = fBearingX / 8 + byte;
      if (at < cellBytes) target[at] |= static_cast<uint8_t>(source[byte] >> shift);
      if (shift != 0 && at + 1 < cellBytes)
        target[at + 1] |= static_cast<uint8_t>(source[byte] << (8 - shift));
    }
  }
}
