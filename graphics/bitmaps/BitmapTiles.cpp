// The tiled quarter turn of fax pages kept in large binaries (see BitmapTiles.h). A source strip s of
// 64 rows and source tile j (columns 64j to 64j + 63) land in destination strip j (right turn) or
// strip tilesAcross - 1 - j (left turn), in the tile column that the strip's rows become. Pages whose
// height is not a multiple of 64 are taken as if white rows filled the last strip (at the top for a
// right turn, at the bottom for a left one), so the image lands exactly within its new bounds.
#include "graphics/bitmaps/BitmapTiles.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "graphics/GraphicsErrors.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/ScriptCalls.h"
#include "objects/Objects.h"

namespace {

constexpr long kTileRowBytes = 8;
constexpr long kBufferCountFine = 36;  // pages of 196 pixels per inch
constexpr long kBufferCountStandard = 27;
constexpr long kFineResolution = 196;
constexpr long kNotifyLevel = 3;

long TileMapWidth(const PixelMap* map) {
  return long{map->bounds.right} - map->bounds.left;
}
long TileMapHeight(const PixelMap* map) {
  return long{map->bounds.bottom} - map->bounds.top;
}
long TilesFor(long pixels) {
  return (pixels + kTileSide - 1) / kTileSide;
}

// The 8 x 8 block of 8 source bytes (row k of the block in bytes[k], its leftmost pixel in the high
// bit), turned a quarter right: out[i] is destination row i of the block, source row 0 in its low bit.
void TurnBlockRight(const uint8_t bytes[8], uint8_t out[8]) {
  for (long i = 0; i < 8; ++i) {
    uint8_t value = 0;
    for (long k = 0; k < 8; ++k)
      value = static_cast<uint8_t>(value | (((bytes[k] >> (7 - i)) & 1) << k));
    out[i] = value;
  }
}

// Turned a quarter left: out[i] is destination row 7 - i of the block, source row 0 in its high bit.
void TurnBlockLeft(const uint8_t bytes[8], uint8_t out[8]) {
  for (long i = 0; i < 8; ++i) {
    uint8_t value = 0;
    for (long k = 0; k < 8; ++k)
      value = static_cast<uint8_t>(value | (((bytes[k] >> (7 - i)) & 1) << (7 - k)));
    out[i] = value;
  }
}

}  // namespace

TTile::TTile(const PixelMap* source, const RefVar& options) {
  longsPerRow = source->rowBytes / 4;
  rowsLeft = TileMapHeight(source);
  tilesAcross = (long{source->rowBytes} * 8 + kTileSide - 1) / kTileSide;
  fullTiles = tilesAcross - 1;
  padLongs = 2 * tilesAcross - longsPerRow;
  lastTileLongs = 2 - padLongs;
  const bool fine = source->deviceRes.h == kFineResolution || source->deviceRes.v == kFineResolution;
  // One source strip is tilesAcross tiles; one destination strip is as many tiles as the source has
  // strips: there are always buffers for both.
  bufferCount = std::max(
      {fine ? kBufferCountFine : kBufferCountStandard, tilesAcross, TilesFor(TileMapHeight(source))});
  if (IsFrame(options)) {
    callback = SlotOf(options, "callback");
    hasCallback = NOTNIL(callback.Get());
  }
  buffers = static_cast<uint8_t**>(static_cast<void*>(NewPtrClear(static_cast<Size>(bufferCount * sizeof(uint8_t*)))));
  bool failed = buffers == nullptr;
  for (long k = 0; !failed && k < bufferCount; ++k) {
    buffers[k] = reinterpret_cast<uint8_t*>(NewPtr(kTileBufferSize));
    failed = buffers[k] == nullptr;
  }
  if (failed) {
    FreeBuffers();
    ErrorNotify(kTileErrorNotified, kNotifyLevel);
    OutOfMemory();
  }
}

TTile::~TTile() {
  FreeBuffers();
}

void TTile::FreeBuffers() {
  if (buffers == nullptr) return;
  for (long k = 0; k < bufferCount; ++k)
    if (buffers[k] != nullptr) DisposPtr(reinterpret_cast<Ptr>(buffers[k]));
  DisposPtr(reinterpret_cast<Ptr>(buffers));
  buffers = nullptr;
}

void TTile::TellCallback(long percent) {
  if (!hasCallback) return;
  RefVar argument(MAKEINT(percent));
  VSCall(callback, argument);
}

void TTile::TellStrip(long base, long done, long total) {
  if ((total - done) % 4 == 0) TellCallback(base + (50 * done + total / 2) / total);
}

void TTile::Flush(const RefVar& binary) {
  const SBitmapLargeBinaries* large = gBitmapLargeBinaries;
  if (large != nullptr && IsBinary(binary) && large->isLarge(binary.Get())) large->flush(binary);
}

void TTile::TileBuffer(const PixelMap* source, long firstRow) {
  const auto* bits = static_cast<const uint8_t*>(GetPixelMapBits(source));
  const long height = TileMapHeight(source);
  const long rowBytes = source->rowBytes;
  for (long r = 0; r < kTileSide; ++r) {
    const long row = firstRow + r;
    const bool inside = row >= 0 && row < height;
    const uint8_t* from = inside ? bits + row * rowBytes : nullptr;
    for (long j = 0; j < tilesAcross; ++j) {
      uint8_t* to = Tile(j) + r * kTileRowBytes;
      const long bytes = j < fullTiles ? kTileRowBytes : 4 * lastTileLongs;
      if (inside) std::memcpy(to, from + j * kTileRowBytes, static_cast<size_t>(bytes));
      std::memset(to + (inside ? bytes : 0), 0, static_cast<size_t>(kTileRowBytes - (inside ? bytes : 0)));
    }
  }
  rowsLeft = std::max(0L, rowsLeft - kTileSide);
  Flush(sourceBinary);
}

void TTile::ClearDestination(PixelMap* destination) {
  std::memset(GetPixelMapBits(destination), 0,
              static_cast<size_t>(TileMapHeight(destination) * destination->rowBytes));
}

void TTile::RotateTilesR(const PixelMap* source, PixelMap* destination) {
  RotateTiles(source, destination, true);
}

void TTile::RotateTilesL(const PixelMap* source, PixelMap* destination) {
  RotateTiles(source, destination, false);
}

// Right: source tile j of strip s goes to destination strip j, tile column (tiles across - 1 - s), each
// 8 x 8 block turned right into byte 7 - g of its rows. Left: to strip (tilesAcross - 1 - j), tile
// column s, each block turned left into byte g of the mirrored rows. All-white blocks are skipped.
void TTile::RotateTiles(const PixelMap* source, PixelMap* destination, bool right) {
  ClearDestination(destination);
  const long strips = TilesFor(TileMapHeight(source));
  const long padTop = right ? strips * kTileSide - TileMapHeight(source) : 0;
  const long destinationRowBytes = destination->rowBytes;
  const long destinationTiles = destinationRowBytes / kTileRowBytes;
  for (long s = 0; s < strips; ++s) {
    if (hasCallback) TellStrip(0, s, strips);
    TileBuffer(source, s * kTileSide - padTop);
    auto* bits = static_cast<uint8_t*>(GetPixelMapBits(destination));
    for (long j = 0; j < tilesAcross; ++j) {
      const uint8_t* tile = Tile(j);
      const long strip = right ? j : tilesAcross - 1 - j;
      const long column = right ? destinationTiles - 1 - s : s;
      uint8_t* target = bits + strip * kTileSide * destinationRowBytes + column * kTileBufferSize;
      for (long g = 0; g < 8; ++g) {
        for (long b = 0; b < 8; ++b) {
          uint8_t block[8];
          uint8_t any = 0;
          for (long k = 0; k < 8; ++k)
            any |= block[k] = tile[(8 * g + k) * kTileRowBytes + b];
          if (any == 0) continue;  // white paper: the destination is clear already
          uint8_t turned[8];
          if (right) {
            TurnBlockRight(block, turned);
            for (long i = 0; i < 8; ++i)
              target[(8 * b + i) * kTileRowBytes + 7 - g] = turned[i];
          } else {
            TurnBlockLeft(block, turned);
            for (long i = 0; i < 8; ++i)
              target[(kTileSide - 1 - 8 * b - i) * kTileRowBytes + g] = turned[i];
          }
        }
      }
    }
  }
  TellCallback(50);
  Untile(destination);
  TellCallback(100);
}

void TTile::Untile(PixelMap* destination) {
  Flush(sourceBinary);
  const long height = TileMapHeight(destination);
  if (height < kTileSide) return;
  const long rowBytes = destination->rowBytes;
  const long tiles = rowBytes / kTileRowBytes;
  const long stripBytes = kTileSide * rowBytes;
  const long strips = height / kTileSide;
  for (long d = 0; d < strips; ++d) {
    if (hasCallback) TellStrip(50, d, strips);
    uint8_t* strip = static_cast<uint8_t*>(GetPixelMapBits(destination)) + d * stripBytes;
    for (long c = 0; c < tiles; ++c)
      for (long r = 0; r < kTileSide; ++r)
        std::memcpy(BufferByte(r * rowBytes + c * kTileRowBytes), strip + c * kTileBufferSize + r * kTileRowBytes,
                    kTileRowBytes);
    for (long n = 0; n * kTileBufferSize < stripBytes; ++n)
      std::memcpy(strip + n * kTileBufferSize, Tile(n),
                  static_cast<size_t>(std::min(kTileBufferSize, stripBytes - n * kTileBufferSize)));
    Flush(destinationBinary);
  }
}

void RotTiledBitmap(const RefVar& bitmap, PixelMap* source, bool right, const RefVar& options) {
  const SBitmapLargeBinaries* large = gBitmapLargeBinaries;
  RefVar sourceBinary(IsFrame(bitmap) ? SlotOf(bitmap, "data") : bitmap.Get());
  const long width = TileMapWidth(source);
  const long height = TileMapHeight(source);
  const PixelMap before = *source;
  const Rect bounds{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  RefVar store(large->storeOf(sourceBinary));
  RefVar companderName(large->companderNameOf(sourceBinary));
  RefVar companderArgs(large->companderArgsOf(sourceBinary));
  RefVar pixels(MakePixelsObject(bounds, 1, TilesFor(height) * kTileRowBytes, source->deviceRes.v,
                                 source->deviceRes.h, store, companderName, companderArgs));
  // Making the destination may have collected: both are bound afresh.
  TPixelObj from;
  from.Init(sourceBinary);
  TPixelObj to;
  to.Init(pixels);
  TTile tile(from.current, options);
  tile.sourceBinary = sourceBinary;
  tile.destinationBinary = pixels;
  if (right)
    tile.RotateTilesR(from.current, to.current);
  else
    tile.RotateTilesL(from.current, to.current);
  TurnedBitmap(bitmap, pixels, &before);
}
