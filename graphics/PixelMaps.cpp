// Pixel maps and patterns: pixel addressing by storage kind, single-pixel access, the standard
// patterns and the pattern makers (solid, expanded from one bit, from script colour triples), the
// script binary of a pattern, and pattern sampling for the blitter.
#include "graphics/PixelMaps.h"

#include <algorithm>
#include <cstring>

#include "base/Memory.h"
#include "graphics/Colours.h"
#include "graphics/GrafPorts.h"
#include "objects/Objects.h"

namespace {

constexpr long kPatternSide = 8;
constexpr long kTripleBytes = 6;

// The test for 32 keeps the shift below the width of `unsigned long`, which may be only 32 bits;
// shifting by the full width would be undefined. Depth 4 gives 0xF.
unsigned long AllOnes(long depth) {
  return depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
}

// The value of pixel `column` of a row of pixels at depth, packed from the most significant bit.
unsigned long RowPixel(const uint8_t* row, long column, long depth) {
  // Depth 0 reads as pixel value 0, and the row isn't touched.
  if (depth <= 0) return 0;
  // From 8 bits up a pixel is a whole number of bytes, most significant first: at depth 16, column
  // 3 is bytes 6 and 7 of the row.
  if (depth >= 8) {
    long bytes = depth / 8;
    unsigned long value = 0;
    for (long k = 0; k < bytes; ++k)
      value = value << 8 | row[column * bytes + k];
    return value;
  }
  // Below 8 bits a pixel must lie within one byte, which holds for depths 1, 2 and 4. At depth 2,
  // column 5 starts at bit 10, so it is in byte 1 with a shift of 8 - 2 - 2 = 4.
  long bit = column * depth;
  long shift = 8 - depth - bit % 8;
  return (row[bit / 8] >> shift) & AllOnes(depth);
}

// The inverse of `RowPixel`, with the same layout. Value bits above the depth are dropped, so they
// can't spill into neighbouring pixels.
void SetRowPixel(uint8_t* row, long column, long depth, unsigned long value) {
  if (depth <= 0) return;
  if (depth >= 8) {
    long bytes = depth / 8;
    // Runs from the last byte to the first because the low byte of the value is peeled off first.
    for (long k = bytes - 1; k >= 0; --k) {
      row[column * bytes + k] = static_cast<uint8_t>(value);
      value >>= 8;
    }
    return;
  }
  long bit = column * depth;
  long shift = 8 - depth - bit % 8;
  // The mask covers just this pixel's bits; the others in the byte are kept. At depth 4, column 3
  // has shift 0 and mask 0x0F, so column 2 in the high half survives.
  auto mask = static_cast<uint8_t>(AllOnes(depth) << shift);
  uint8_t& byte = row[bit / 8];
  byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

// Counts whole rows, padding included. An empty frame or a rowBytes of zero or less gives 0, so
// callers can use the result directly as a copy length.
long PixelBytes(const PixelMap* map) {
  long rows = map->bounds.bottom - map->bounds.top;
  return rows > 0 && map->rowBytes > 0 ? rows * map->rowBytes : 0;
}

// A new pattern at depth with cleared pixels, or null.
PatternHandle NewPattern(long depth) {
  // Eight pixels of `depth` bits fill exactly `depth` bytes, so a row takes `depth` bytes and the
  // pattern eight times that: 32 bytes at depth 4.
  long pixelBytes = depth > 0 ? kPatternSide * depth : 0;
  Handle block = NewHandleClear(sizeof(PixelMap) + static_cast<Size>(pixelBytes));
  if (block == nullptr) return nullptr;
  auto pattern = reinterpret_cast<PatternHandle>(block);
  PixelMap* map = *pattern;
  // The pixels follow the record in the same block, and baseAddr holds their offset, not an
  // address. The pattern therefore stays valid when the handle's block moves.
  map->baseAddr = reinterpret_cast<void*>(sizeof(PixelMap));
  map->rowBytes = static_cast<int16_t>(depth > 0 ? depth : 0);
  map->bounds = Rect{0, 0, kPatternSide, kPatternSide};
  map->pixMapFlags = kPixMapOffsetStorage | (static_cast<unsigned long>(depth) & kPixMapDepthMask);
  map->deviceRes = Point{kDefaultDeviceRes, kDefaultDeviceRes};
  map->grayTable = nullptr;
  return pattern;
}

// Eight pixels packed, most significant first, into the depth bytes of one pattern row.
void PackPatternRow(uint8_t* row, const unsigned long* pixels, long depth) {
  // At other depths the row is left as it was, which for a pattern from `NewPattern` means
  // cleared.
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return;
  for (long k = 0; k < kPatternSide; ++k)
    SetRowPixel(row, k, depth, pixels[k]);
}

}  // namespace

// Turns each storage kind into a plain address. For handle and offset storage that address points
// into a block that can move, so fetch it again after anything that may allocate. An unknown kind
// gives null.
void* GetPixelMapBits(const PixelMap* map) {
  switch (map->pixMapFlags & kPixMapStorageMask) {
    case kPixMapHandleStorage:
      return map->baseAddr != nullptr ? *static_cast<Handle>(map->baseAddr) : nullptr;
    case kPixMapPointerStorage:
      return map->baseAddr;
    case kPixMapOffsetStorage:
      return const_cast<char*>(reinterpret_cast<const char*>(map)) +
             reinterpret_cast<uintptr_t>(map->baseAddr);
    default:
      return nullptr;
  }
}

long GetPixelMapSize(const PixelMap* map) {
  return (map->pixMapFlags & kPixMapGrayTableMask) != 0 ? kStoredPixMapSizeWithGrayTable : kStoredPixMapSize;
}

// Takes h and v in the map's own bounds coordinates and checks neither them nor the pixel address;
// `PtInCPixelMap` does the range check first.
unsigned long GetPixel(const PixelMap* map, long h, long v) {
  const auto* bits = static_cast<const uint8_t*>(GetPixelMapBits(map));
  return RowPixel(bits + (v - map->bounds.top) * map->rowBytes, h - map->bounds.left, PixelMapDepth(map));
}

void SetPixel(PixelMap* map, long h, long v, unsigned long value) {
  auto* bits = static_cast<uint8_t*>(GetPixelMapBits(map));
  SetRowPixel(bits + (v - map->bounds.top) * map->rowBytes, h - map->bounds.left, PixelMapDepth(map), value);
}

// Here x and y count from the top left corner of the map, whatever its bounds. -1 means outside,
// which keeps it apart from a pixel of value 0.
long PtInCPixelMap(const PixelMap* map, long x, long y) {
  if (x < 0 || y < 0 || x >= map->bounds.right - map->bounds.left ||
      y >= map->bounds.bottom - map->bounds.top)
    return -1;
  return static_cast<long>(GetPixel(map, x + map->bounds.left, y + map->bounds.top));
}

bool PtInPixelMap(const PixelMap* map, long x, long y) {
  return PtInCPixelMap(map, x, y) > 0;
}

// Gives 0 on a nonzero pixel, and -1 both on a zero pixel and outside the map.
long PtInMask(const PixelMap* map, long x, long y) {
  return PtInCPixelMap(map, x, y) > 0 ? 0 : -1;
}

// Shared patterns, null until `MakeStdPatterns` has run. `GetStdPattern` hands out these very
// handles, not copies, so a change to one shows everywhere it is used.
PatternHandle stdPatterns[kStdPatternCount] = {};

void MakeStdPatterns() {
  static const char kRows[kStdPatternCount][kPatternSide] = {
      {0, 0, 0, 0, 0, 0, 0, 0},
      {'\x88', '\x22', '\x88', '\x22', '\x88', '\x22', '\x88', '\x22'},
      {'\xAA', '\x55', '\xAA', '\x55', '\xAA', '\x55', '\xAA', '\x55'},
      {'\x77', '\xDD', '\x77', '\xDD', '\x77', '\xDD', '\x77', '\xDD'},
      {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'},
  };
  for (long k = 0; k < kStdPatternCount; ++k) {
    // Fills only the empty slots: a second call keeps handles already handed out and tries again
    // where an allocation failed.
    if (stdPatterns[k] == nullptr) stdPatterns[k] = MakeSimplePattern(kRows[k]);
  }
}

bool IsStdPattern(PatternHandle pattern) {
  for (PatternHandle standard : stdPatterns) {
    // The null test matters while slots are unfilled; without it a null pattern would count as
    // standard.
    if (pattern == standard && standard != nullptr) return true;
  }
  return false;
}

uint8_t* PatternBits(PatternHandle pattern) {
  return static_cast<uint8_t*>(GetPixelMapBits(*pattern));
}

PatternHandle MakeSimplePattern(const char* rows) {
  PatternHandle pattern = NewPattern(1);
  if (pattern != nullptr) std::memcpy(PatternBits(pattern), rows, kPatternSide);
  return pattern;
}

PatternHandle MakeSimplePattern(long r0, long r1, long r2, long r3, long r4, long r5, long r6, long r7) {
  const char rows[kPatternSide] = {static_cast<char>(r0), static_cast<char>(r1), static_cast<char>(r2),
                                   static_cast<char>(r3), static_cast<char>(r4), static_cast<char>(r5),
                                   static_cast<char>(r6), static_cast<char>(r7)};
  return MakeSimplePattern(rows);
}

// An index out of range gives the black pattern. The handle remains owned by the table, and
// `DisposePattern` ignores it.
PatternHandle GetStdPattern(long index) {
  return stdPatterns[index >= 0 && index < kStdPatternCount ? index : kBlackPattern];
}

// The depth new patterns are made at: that of the screen when the current port's map has device
// kind bits set, otherwise that of the port's own map.
long PatternDepth() {
  const PixelMap& bits = GetCurrentPort()->portBits;
  if ((bits.pixMapFlags & kPixMapDeviceKindBits) != 0) return PixelMapDepth(&gfxGlobals.screenBits);
  return PixelMapDepth(&bits);
}

PatternHandle GetStdGrayPattern(long r, long g, long b) {
  long depth = PatternDepth();
  PatternHandle pattern = NewPattern(depth);
  if (pattern == nullptr) return nullptr;
  // One byte is enough for the whole pattern, since at depths up to 8 each byte holds whole pixels
  // of the same value. At a depth not handled below, the fill stays 0.
  uint8_t fill = 0;
  if (ColourScreen() && depth == 8) {
    fill = static_cast<uint8_t>(ColourToIndex(r, g, b));
  } else {
    unsigned long v = ColourDarkness(r, g, b, 16, depth);
    switch (depth) {
      case 1:
        fill = v != 0 ? 0xFF : 0;
        break;
      case 2:
        fill = static_cast<uint8_t>(v * 0x55);
        // Multiplying copies the value into each pixel of the byte: 2 * 0x55 is 0xAA at depth 2,
        // and 0xA * 0x11 is 0xAA at depth 4.
        break;
      case 4:
        fill = static_cast<uint8_t>(v * 0x11);
        break;
      case 8:
        fill = static_cast<uint8_t>(v);
        break;
      default:
        break;
    }
  }
  std::memset(PatternBits(pattern), fill, static_cast<size_t>(PixelBytes(*pattern)));
  return pattern;
}

PatternHandle MakeSimpleGrayPattern(const char* rows, unsigned long fg, unsigned long bg) {
  long depth = PatternDepth();
  // Full ink on zero needs no deep pattern: `PatternRowPixels` widens the set pixels of a 1-bit
  // pattern to all ones at the depth asked for, so the result is the same in 8 bytes of pixels.
  if (bg == 0 && fg == AllOnes(depth)) return MakeSimplePattern(rows);
  PatternHandle pattern = NewPattern(depth);
  if (pattern == nullptr) return nullptr;
  uint8_t* bits = PatternBits(pattern);
  if (depth == 1) {
    std::memcpy(bits, rows, kPatternSide);
  } else if (depth == 2 || depth == 4 || depth == 8) {
    for (long row = 0; row < kPatternSide; ++row) {
      unsigned long pixels[kPatternSide];
      for (long k = 0; k < kPatternSide; ++k)
        pixels[k] = (rows[row] >> (7 - k) & 1) != 0 ? fg : bg;
      PackPatternRow(bits + row * depth, pixels, depth);
    }
  }
  // At any other depth the pixels stay cleared.
  return pattern;
}

// Builds the pattern from six-byte triples and repeats them when there are too few. If there is no
// whole triple or no memory, the result is the shared black pattern rather than null; callers may
// still pass it to `DisposePattern`, which leaves standard patterns alone.
PatternHandle MakeGrayPattern(const RefVar& triples) {
  long count = IsBinary(triples) ? Length(triples) / kTripleBytes : 0;
  if (count < 1) return GetStdPattern(kBlackPattern);
  long depth = PatternDepth();
  PatternHandle pattern = NewPattern(depth);
  if (pattern == nullptr) return GetStdPattern(kBlackPattern);
  // With eight or more triples, whole rows of eight are used and repeated downwards: 20 triples
  // make 2 data rows, the last 4 go unused, and pattern row 5 takes data row 1.
  long dataRows = count >= kPatternSide ? count / kPatternSide : 1;
  const auto* data = reinterpret_cast<const uint8_t*>(BinaryData(triples));
  uint8_t* bits = PatternBits(pattern);
  for (long row = 0; row < kPatternSide; ++row) {
    long dataRow = row % dataRows;
    unsigned long pixels[kPatternSide];
    for (long k = 0; k < kPatternSide; ++k) {
      // With fewer than eight, each row cycles through them: 3 triples give the columns 0 1 2 0 1
      // 2 0 1.
      long triple = count >= kPatternSide ? dataRow * kPatternSide + k : k % count;
      const uint8_t* t = data + triple * kTripleBytes;
      // Each component is 16 bits, high byte first, the order in which `MakeVSPattern` writes
      // them.
      pixels[k] = RGBtoGray(t[0] << 8 | t[1], t[2] << 8 | t[3], t[4] << 8 | t[5], 16, depth);
    }
    PackPatternRow(bits + row * depth, pixels, depth);
  }
  return pattern;
}

Ref MakeVSPattern(PixelMap* pattern, long count) {
  long depth = PixelMapDepth(pattern);
  // The pixel bytes are copied before the binary is made: nothing is read from the pattern after an
  // object is allocated.
  uint8_t bytes[kPatternSide * kPatternSide] = {};
  long available = PixelBytes(pattern);
  // The local buffer holds 64 bytes, which is a full 8 by 8 pattern at depth 8; anything beyond
  // that is left out.
  if (available > static_cast<long>(sizeof bytes)) available = sizeof bytes;
  if (available > 0 && GetPixelMapBits(pattern) != nullptr)
    std::memcpy(bytes, GetPixelMapBits(pattern), static_cast<size_t>(available));
  const auto* grayTable = static_cast<const uint8_t*>(pattern->grayTable);

  if (depth == 1) {
    // For a 1-bit pattern `count` only chooses between all eight rows and an empty binary.
    RefVar binary(AllocateBinary(RefVar(Intern("pattern")), count > 0 ? kPatternSide : 0));
    if (count > 0) std::memcpy(BinaryData(binary), bytes, kPatternSide);
    return binary;
  }
  // At other depths `count` is a number of pixel bytes. At depth 4, 32 bytes hold 2 pixels each,
  // giving 64 triples and a 384-byte binary. A depth other than 2, 4 or 8 makes an empty one.
  if (count > available) count = available;
  long perByte = depth == 2 || depth == 4 || depth == 8 ? 8 / depth : 0;
  long triples = count > 0 ? count * perByte : 0;
  RefVar binary(AllocateBinary(RefVar(Intern("graypattern")), triples * kTripleBytes));
  auto* out = reinterpret_cast<uint8_t*>(BinaryData(binary));
  for (long k = 0; k < triples; ++k) {
    // Reads the copied bytes as one long row, which works because a pattern row of eight pixels
    // ends on a byte boundary with no padding.
    unsigned long value = RowPixel(bytes, k, depth);
    if (grayTable != nullptr) value = grayTable[value];
    long component[3];
    GrayToRGB(value, &component[0], &component[1], &component[2], depth);
    for (long c = 0; c < 3; ++c) {
      out[k * kTripleBytes + 2 * c] = static_cast<uint8_t>(component[c] >> 8);
      out[k * kTripleBytes + 2 * c + 1] = static_cast<uint8_t>(component[c]);
    }
  }
  return binary;
}

// Answers 1 when all bytes are 0xFF, 2 when all are zero and 0 for a mixture. Only raw bits are
// compared; a gray table isn't consulted.
long BlackOrWhitePat(PatternHandle pattern) {
  const uint8_t* bits = PatternBits(pattern);
  long bytes = PixelBytes(*pattern);
  bool black = true;
  bool white = true;
  for (long k = 0; k < bytes; ++k) {
    black = black && bits[k] == 0xFF;
    white = white && bits[k] == 0;
  }
  return black ? 1 : (white ? 2 : 0);
}

// True when all pixels are equal, at depths 1, 2 and 4 only. The first byte must repeat one pixel
// value, and the other bytes must then match it: at depth 2, 0xAA passes with value 2. `*value`
// may already be written when a later byte makes the answer false, so use it only on true.
bool MonochromePat(PatternHandle pattern, unsigned long* value) {
  const uint8_t* bits = PatternBits(pattern);
  long bytes = PixelBytes(*pattern);
  if (bytes == 0) return false;
  uint8_t first = bits[0];
  switch (PixelMapDepth(*pattern)) {
    case 1:
      if (first != 0x00 && first != 0xFF) return false;
      *value = first & 1;
      break;
    case 2:
      if (first != 0x00 && first != 0x55 && first != 0xAA && first != 0xFF) return false;
      *value = first & 3;
      break;
    case 4:
      if ((first >> 4) != (first & 0xF)) return false;
      *value = first & 0xF;
      break;
    default:
      return false;
  }
  for (long k = 1; k < bytes; ++k) {
    if (bits[k] != first) return false;
  }
  return true;
}

// Makes a copy that holds its own pixels behind the record, whatever storage the source uses. The
// grayTable pointer is copied as it is, so both patterns refer to the same table.
PatternHandle CopyPattern(PatternHandle pattern) {
  long bytes = PixelBytes(*pattern);
  Handle block = NewHandle(sizeof(PixelMap) + static_cast<Size>(bytes));
  if (block == nullptr) return nullptr;
  auto copy = reinterpret_cast<PatternHandle>(block);
  // Both handles are dereferenced only after the allocation, which may move blocks.
  PixelMap* map = *copy;
  *map = **pattern;
  if (const void* bits = GetPixelMapBits(*pattern); bits != nullptr && bytes > 0)
    std::memcpy(reinterpret_cast<char*>(map) + sizeof(PixelMap), bits, static_cast<size_t>(bytes));
  // The record copied above still describes the source's storage, so address and storage kind are
  // set anew; otherwise disposing of the copy could free the source's pixels.
  map->baseAddr = reinterpret_cast<void*>(sizeof(PixelMap));
  map->pixMapFlags = (map->pixMapFlags & ~kPixMapStorageMask) | kPixMapOffsetStorage;
  return copy;
}

void DisposePattern(PatternHandle pattern) {
  // Callers can pass null or a shared standard pattern without checking first.
  if (pattern == nullptr || IsStdPattern(pattern)) return;
  const PixelMap* map = *pattern;
  // Pixels kept in a separate block are freed before the record that points to them. Offset
  // storage needs nothing here, as its pixels go with the pattern's own handle.
  switch (map->pixMapFlags & kPixMapStorageMask) {
    case kPixMapHandleStorage:
      if (map->baseAddr != nullptr) DisposHandle(static_cast<Handle>(map->baseAddr));
      break;
    case kPixMapPointerStorage:
    case kPixMapNoStorage:
      if (map->baseAddr != nullptr) DisposPtr(static_cast<Ptr>(map->baseAddr));
      break;
    default:
      break;
  }
  DisposHandle(reinterpret_cast<Handle>(pattern));
}

unsigned long PatternPixel(PatternHandle pattern, long x, long y, long depth) {
  unsigned long value;
  PatternRowPixels(pattern, x, y, depth, 1, &value);
  return value;
}

// Writes `count` pixels of the endlessly tiled pattern, going right from x, y and converted to
// `depth`. The row and starting column are worked out once, so a run costs less than repeated
// `PatternPixel` calls.
void PatternRowPixels(PatternHandle pattern, long x, long y, long depth, long count, unsigned long* out) {
  const PixelMap* map = *pattern;
  long width = map->bounds.right - map->bounds.left;
  long height = map->bounds.bottom - map->bounds.top;
  if (width <= 0 || height <= 0) {
    // An empty pattern yields zeros, which also avoids a division by zero in the remainders below.
    std::fill(out, out + count, 0UL);
    return;
  }
  Point origin = GetCurrentPort()->patOrigin;
  // The remainder of a negative number is negative in C++, hence the second step: with width 8 and
  // x + origin.h = -3, -3 % 8 is -3, plus 8 is 5, so column 5.
  long column = ((x + origin.h) % width + width) % width;
  long row = ((y + origin.v) % height + height) % height;
  long patternDepth = PixelMapDepth(map);
  const auto* bits = static_cast<const uint8_t*>(GetPixelMapBits(map)) + row * map->rowBytes;
  unsigned long ones = AllOnes(depth);
  bool packed = patternDepth > 0 && patternDepth < 8;  // pixels within bytes, as RowPixel reads them
  unsigned long patternOnes = packed ? AllOnes(patternDepth) : 0;
  for (long k = 0; k < count; ++k) {
    unsigned long value;
    if (packed) {
      long bit = column * patternDepth;
      value = (bits[bit >> 3] >> (8 - patternDepth - (bit & 7))) & patternOnes;
    } else {
      value = RowPixel(bits, column, patternDepth);
    }
    // Between different depths the pattern acts as a mask, not as shades: any nonzero pixel
    // becomes all ones. A 2-bit pixel of value 1 comes out as 15 at depth 4.
    out[k] = patternDepth == depth ? value : (value != 0 ? ones : 0);
    if (++column == width) column = 0;
  }
}
