// Bitmaps for scripts: bitmap values (frames that carry pixels in binaries, or the binaries
// themselves) bound to pixel maps for drawing, the stored pixel-map record of `pixels` binaries, the
// script functions that make, test, read, describe, turn and mirror bitmaps, and the drawing of any
// picture-like value. Stored headers are outside input: each is checked against its binary's length
// before anything points into it.
//
// The stored pixel-map record (the contents of a `pixels` binary, big-endian):
//
//   offset 0   u32   offset of the rows from the record's start (28 when written here)
//   offset 4   u16   rowBytes
//   offset 6   u16   reserved, written 0
//   offset 8   Rect  bounds: top, left, bottom, right (i16 each)
//   offset 16  u32   flags: the pixel map's flags (low byte the depth) with the storage kind 2 (rows at
//                    an offset) in bits 30-31
//   offset 20  u16   vertical resolution (pixels per inch)
//   offset 22  u16   horizontal resolution
//   offset 24  u32   0 (no gray table)
//   offset 28        rowBytes x (bottom - top) bytes of rows, most significant bit first
//
// The older bits binary: 16 bytes of which rowBytes (u16 at 4) and bounds (four i16 at 8) are read,
// then the rows from byte 16.
#pragma once

#include <cstdint>

#include "graphics/PixelMaps.h"
#include "objects/RefHandles.h"

constexpr long kPixelsHeaderSize = 28;
constexpr long kBitsHeaderSize = 16;
constexpr unsigned long kMadePixelsFlags = 0x80001000;

// Where bitmap pixels kept in large binaries on a store are reached (null: no bitmap lives in a large
// binary and no store keeps new pixels). `InstallBitmapLargeBinaries` installs the soup layer's large
// binaries at start-up.
struct SBitmapLargeBinaries {
  bool (*isLarge)(Ref binary);
  // A compressed large binary of class `pixels` of the size on the store (a store frame), with the
  // compander name (nil: "TPixelMapCompander") and parameters (nil: none).
  Ref (*allocate)(const RefVar& store, long size, const RefVar& companderName, const RefVar& companderArgs);
  // The store frame, the compander name (a string) and its parameters (a binary or nil) of a large binary.
  Ref (*storeOf)(const RefVar& binary);
  Ref (*companderNameOf)(const RefVar& binary);
  Ref (*companderArgsOf)(const RefVar& binary);
  // Writes the mapped pages of a large binary back to its store; the mapping stays.
  void (*flush)(const RefVar& binary);
};
extern const SBitmapLargeBinaries* gBitmapLargeBinaries;
void InstallBitmapLargeBinaries();

// Binds one bitmap value to a pixel map for drawing; unlocks what it locked when it goes.
class TPixelObj {
 public:
  TPixelObj();
  ~TPixelObj();
  TPixelObj(const TPixelObj&) = delete;
  TPixelObj& operator=(const TPixelObj&) = delete;

  void Init(const RefVar& value);
  void Init(const RefVar& frame, bool wantBits);
  Ref GetFramBitmap();
  void FramBitMapToPixMap(const RefVar& bits, PixelMap* map);

  RefVar value;
  PixelMap pixMap{};
  PixelMap* current = nullptr;
  PixelMap maskMap{};
  PixelMap* mask = nullptr;
  uint8_t* grayTable = nullptr;
  long depth = 1;
  long locked = 0;
  RefVar maskValue;
  RefVar frame;  // the frame the value came from, or NIL

 private:
  void BindBinary(const RefVar& binary);
};

// The stored record: read (checked against length) and written.
void PixelsToPixMap(const uint8_t* record, long length, PixelMap* map);
void PixMapToPixels(const PixelMap* map, uint8_t* record);
Ref MakePixelsObject(const Rect& bounds, unsigned long flags, long rowBytes, long hRes, long vRes,
                     const RefVar& store, const RefVar& companderName, const RefVar& companderArgs);

void DrawBitmap(const RefVar& value, Rect* destination, long mode);
void Justify(Rect* r, const Rect& frame, long just);
void DrawPicture(const RefVar& value, const Rect& frame, long just, long mode);
Ref PtInPicture(long x, long y, const RefVar& value, bool wantPixel);

// The hooks of the shape functions (null: shapes are not drawn).
extern void (*gPictureShapeDrawer)(const RefVar& value, const RefVar& style, Point offset);
extern void (*gPictureShapeBounds)(const RefVar& value, Rect* bounds);

// A frame's slot of that name; NIL for a value that is not a frame.
Ref SlotOf(const RefVar& frame, const char* name);

// Turning and mirroring.
bool Tilable(const PixelMap* map);
// The tiled quarter turn of a fax page kept in a large binary (right when `right`, else left).
void RotTiledBitmap(const RefVar& bitmap, PixelMap* source, bool right, const RefVar& options);
// Installs the turned pixels in the frame: `data`, the extents of `bounds` swapped, `resolution` swapped.
void TurnedBitmap(const RefVar& bitmap, const RefVar& pixels, const PixelMap* source);
void RotBitmapR(const RefVar& bitmap, const RefVar& options);
void RotBitmapL(const RefVar& bitmap, const RefVar& options);
void RotBitmap180(const RefVar& bitmap, const RefVar& options);
void FlipBitmapH(const RefVar& bitmap);
void FlipBitmapV(const RefVar& bitmap);

Ref FPtInPicture(const RefVar& receiver, const RefVar& x, const RefVar& y, const RefVar& bitmap);
Ref FGetBitmapPixel(const RefVar& receiver, const RefVar& x, const RefVar& y, const RefVar& bitmap);
Ref FGetBitmapInfo(const RefVar& receiver, const RefVar& bitmap);
Ref FMakeBitmap(const RefVar& receiver, const RefVar& width, const RefVar& height, const RefVar& options);
Ref FMungeBitmap(const RefVar& receiver, const RefVar& bitmap, const RefVar& operation,
                 const RefVar& options);

void RegisterPictureNatives();
void RegisterBitmapNatives();
void RegisterMungeBitmapNatives();
