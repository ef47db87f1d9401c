// The tiled quarter turn of fax pages kept in large binaries: the source is taken a strip of 64 rows
// at a time into 64 x 64-pixel tiles, each tile is turned into its place in the destination (written
// in tile order), and the destination is then rewritten strip by strip into row order. Only the tile
// buffers are in memory besides the mapped pages; progress goes to the options' `callback`: 0 to 50
// while turning, 50, then 50 to 100 while putting the rows in order, and 100.
#pragma once

#include <cstdint>

#include "graphics/PixelMaps.h"
#include "objects/RefHandles.h"

constexpr long kTileBufferSize = 512;  // one 64 x 64-pixel tile, 8 bytes a row
constexpr long kTileSide = 64;
constexpr long kTileErrorNotified = -7000;

class TTile {
 public:
  // Allocates the buffers for the source (1 bit a pixel); when one cannot be had, frees the others,
  // reports -7000 to the user and throws "evt.ex.outofmem" -10007.
  TTile(const PixelMap* source, const RefVar& options);
  ~TTile();
  TTile(const TTile&) = delete;
  TTile& operator=(const TTile&) = delete;

  // Deals the 64 rows of the source from firstRow into the tile buffers (rows outside the source are
  // white) and lowers rowsLeft.
  void TileBuffer(const PixelMap* source, long firstRow);
  // Turn the source into the destination (cleared here), tile by tile, then untile.
  void RotateTilesR(const PixelMap* source, PixelMap* destination);
  void RotateTilesL(const PixelMap* source, PixelMap* destination);
  // Rewrites the destination from tile order into row order, a strip of 64 rows at a time.
  void Untile(PixelMap* destination);
  void TellCallback(long percent);

  long longsPerRow;
  long rowsLeft;
  long tilesAcross;
  long bufferCount;
  long fullTiles;
  long lastTileLongs;
  long padLongs;
  uint8_t** buffers = nullptr;
  RefVar sourceBinary;       // flushed after each source strip when it is a large binary
  RefVar destinationBinary;  // flushed after each untiled strip when it is a large binary
  bool hasCallback = false;
  RefVar callback;

 private:
  uint8_t* Tile(long k) const { return buffers[k]; }
  uint8_t* BufferByte(long offset) const { return buffers[offset / kTileBufferSize] + offset % kTileBufferSize; }
  void FreeBuffers();
  void RotateTiles(const PixelMap* source, PixelMap* destination, bool right);
  void Flush(const RefVar& binary);
  // The progress of strip done of total within a phase that starts at base and spans 50 percent, told
  // every 4th strip counted from the last.
  void TellStrip(long base, long done, long total);
  void ClearDestination(PixelMap* destination);
};
