// Pixel maps, the in-memory pixel record of every drawing surface, and patterns, the small 8 x 8
// pixel maps that fill shapes. Host byte order; pixels are packed from the most significant bit of
// each byte, `depth` bits each, rows of `rowBytes` bytes from the top. Pixel value 0 is white and all
// ones black (or a palette index on the colour screen).
#pragma once

#include <cstdint>

#include "graphics/Rectangles.h"
#include "objects/Ref.h"

class RefVar;

struct PixelMap {
  void* baseAddr;  // a handle, a pointer or a byte offset from this record, by the storage kind
  int16_t rowBytes;
  Rect bounds;
  unsigned long pixMapFlags;  // the low 32 bits carry meaning (below)
  Point deviceRes;            // dots per inch
  void* grayTable;            // maps pixel values to gray levels; null when absent
};

// pixMapFlags.
constexpr unsigned long kPixMapDepthMask = 0xFF;              // bits per pixel
constexpr unsigned long kPixMapDeviceMask = 0xF00;            // 0 screen and off-screen; printers other
constexpr unsigned long kPixMapDeviceKindBits = 0x300;        // non-zero: patterns take the screen's depth
constexpr unsigned long kPixMapGrayTableMask = 0xF000;        // the map carries a gray table
constexpr unsigned long kPixMapPerComponentRows = 1ul << 25;  // 32-bit pixels: a row of reds, greens, blues
constexpr unsigned long kPixMapNoPadPixels = 1ul << 26;       // 32-bit pixels: three bytes red, green, blue
constexpr unsigned long kPixMapIndexedGray = 1ul << 27;       // values index the gray table
constexpr unsigned long kPixMapStorageMask = 0xC0000000ul;
constexpr unsigned long kPixMapHandleStorage = 0;
constexpr unsigned long kPixMapPointerStorage = 0x40000000ul;
constexpr unsigned long kPixMapOffsetStorage = 0x80000000ul;
constexpr unsigned long kPixMapNoStorage = 0xC0000000ul;

constexpr long kStoredPixMapSize = 24;
constexpr long kStoredPixMapSizeWithGrayTable = 28;
constexpr int16_t kDefaultDeviceRes = 72;

inline long PixelMapDepth(const PixelMap* map) {
  return static_cast<long>(map->pixMapFlags & kPixMapDepthMask);
}

void* GetPixelMapBits(const PixelMap* map);
long GetPixelMapSize(const PixelMap* map);
unsigned long GetPixel(const PixelMap* map, long h, long v);  // frame coordinates, unchecked
void SetPixel(PixelMap* map, long h, long v, unsigned long value);
// x and y are the column and row within the map.
bool PtInPixelMap(const PixelMap* map, long x, long y);
long PtInCPixelMap(const PixelMap* map, long x, long y);  // -1 outside, else the pixel value
long PtInMask(const PixelMap* map, long x, long y);       // 0 where the mask pixel is set, else -1

// Patterns: handles of a PixelMap with bounds 0,0,8,8 whose pixels follow the record in the same
// block (offset storage), rowBytes = depth. The five standard patterns are made once and never freed.
using PatternHandle = PixelMap**;
constexpr long kStdPatternCount = 5;
constexpr long kWhitePattern = 0;
constexpr long kLightGrayPattern = 1;
constexpr long kGrayPattern = 2;
constexpr long kDarkGrayPattern = 3;
constexpr long kBlackPattern = 4;
extern PatternHandle stdPatterns[kStdPatternCount];
void MakeStdPatterns();  // once; later calls keep the patterns made first
bool IsStdPattern(PatternHandle pattern);

PatternHandle MakeSimplePattern(const char* rows);
PatternHandle MakeSimplePattern(long r0, long r1, long r2, long r3, long r4, long r5, long r6, long r7);
PatternHandle GetStdPattern(long index);  // above 4: black
// The pixel bytes of a pattern.
uint8_t* PatternBits(PatternHandle pattern);

// The depth that patterns are made at: the current port's, or the screen's for printer ports.
long PatternDepth();
PatternHandle GetStdGrayPattern(long r, long g, long b);
PatternHandle MakeSimpleGrayPattern(const char* rows, unsigned long fg, unsigned long bg);
PatternHandle MakeGrayPattern(const RefVar& triples);
Ref MakeVSPattern(PixelMap* pattern, long count);
long BlackOrWhitePat(PatternHandle pattern);  // 1 all black, 2 all white, else 0
bool MonochromePat(PatternHandle pattern, unsigned long* value);
PatternHandle CopyPattern(PatternHandle pattern);
void DisposePattern(PatternHandle pattern);
unsigned long PatternPixel(PatternHandle pattern, long x, long y, long depth);
// Pixels x to x + count - 1 of row y as `PatternPixel` reads them, into out: the pattern's place and
// the port's pattern origin found once for the whole run.
void PatternRowPixels(PatternHandle pattern, long x, long y, long depth, long count, unsigned long* out);
