// Off-screen bitmaps: a pixel map at the screen's depth with a drawing port of its own, filled, drawn
// into, copied from the screen and drawn back; and the pair of them that captures a view and the
// screen behind it for dragging.
#pragma once

#include <cstddef>
#include <optional>

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"

class TBits;
class TView;

// While set, drawing meant for a bitmap goes to the screen and is copied into the bitmap when it ends,
// so that it can be watched (declared with the root view).
extern long gSlowMotion;

// The drawing port of a bitmap: made current while the bitmap is drawn into.
class TBitsPort {
 public:
  TBitsPort() = default;
  ~TBitsPort();
  TBitsPort(const TBitsPort&) = delete;
  TBitsPort& operator=(const TBitsPort&) = delete;
  // Opens the port over the bitmap's pixels and makes it current; clear zeroes the pixels first.
  // Throws "evt.ex.outofmem" (the previous port current again) when the port's regions can't be had.
  void Constructor(TBits* bits, Point origin, bool clear);

  TBits* fBits = nullptr;
  GrafPort* fPort = nullptr;
  GrafPort* fSavedPort = nullptr;
};

class TBits {
 public:
  TBits();
  ~TBits();
  TBits(const TBits&) = delete;
  TBits& operator=(const TBits&) = delete;

  // A bitmap for the rectangle at the current depth with pixels of its own (not cleared): false for
  // an empty rectangle, one too wide for a row's byte count, or when the pixels can't be allocated.
  bool Constructor(const Rect& bounds);
  // Wraps the caller's pixel map; its pixels are never freed here.
  void Constructor(const PixelMap& map);
  // Fills in a pixel map for the rectangle at the current depth, without pixels; answers the byte
  // size its pixels need (0 for a rectangle whose row byte count does not fit).
  static size_t InitBitMap(const Rect& bounds, PixelMap* map);
  void Cleanup();
  void SetBounds(const Rect& bounds) { fPixelMap.bounds = bounds; }

  void BeginDrawing(Point origin);
  void EndDrawing();
  void SetPort();
  void RestorePort();

  void CopyFromScreen(const Rect& src, const Rect& dst, long mode, RgnHandle mask);
  void Draw(const Rect& src, const Rect& dst, long mode, RgnHandle mask);
  void Draw(const Rect& dst, long mode, RgnHandle mask);
  void CopyIntoBitmap(PixelMap* map, long mode, RgnHandle mask);
  // Writes the 32-bit value over every pixel byte, most significant byte first; answers the pixels.
  void* Fill(unsigned long value);

  void* Pixels() const { return GetPixelMapBits(&fPixelMap); }
  size_t PixelSize() const;

  PixelMap fPixelMap;
  TBitsPort* fPort;
  bool fHasContents;
  bool fOwnsPixels;
};

// The current depth: the screen's, or the current port's when the screen reports none.
long CurrentBitsDepth();
// Row bytes of a row of width pixels at depth bits each: whole 32-bit words.
inline long BitsRowBytes(long width, long depth) {
  return ((31 + width * depth) >> 3) & ~3L;
}
// Fills in the pixel map for the rectangle at the depth and allocates its pixels (a handle, not
// cleared); false when they can't be had or the row byte count does not fit.
bool InitBitMap(PixelMap* map, const Rect& bounds, long depth, long resolution1, long resolution2);

// A view's drag image and the screen behind it. The region holds the port's clip from before; an
// exception passing through the capture frees what was built and puts the clip back.
class DragBits : public TRegionStruct {
 public:
  DragBits() = default;
  DragBits(TView* view, const Rect* bounds, bool flag);
  ~DragBits();
  DragBits(const DragBits&) = delete;
  DragBits& operator=(const DragBits&) = delete;
  void Constructor(TView* view, const Rect* bounds, bool flag);
  static void DisposeDragBits(void* data);

  TBits fImage;
  TBits fBackground;
  std::optional<TCleanupRecord> fHandler;
  bool fHandlerInstalled = false;
  GrafPort* fClipPort = nullptr;  // the port whose clip was kept
};
