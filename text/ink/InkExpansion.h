// Ink once decoded: stroke lists, path handles for the graphics code, and lines drawn straight into the
// current port, each made by a point procedure handed to the codec's decoder; and the point source that
// feeds stroke lists to the encoder. Drawing never builds strokes: points go from the decoder to the
// lines through a 20-point buffer.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/Memory.h"
#include "graphics/Rectangles.h"
#include "objects/RefHandles.h"
#include "text/ink/InkCodecs.h"

class TStroke;
struct paths;

// Ink units to 16.16 pixels (0 for a negative coordinate) with the tablet factor of the axis, and
// 16.16 pixels back to ink units, rounded.
Fixed InkToPixel(long inkUnits, Fixed tabletFactor);
long PixelToInk(Fixed pixels, Fixed tabletFactor);

// The encoder's source over a null-terminated stroke list.
struct InkStrokeSource {
  TStroke** strokes = nullptr;
  long stroke = 0;
  long sample = 0;
};
short QMCGetPointProc(short code, InkPoint* point, void* context);

// The store sink: every decoded stroke becomes a `TStroke` or a path. The list grows as needed.
enum class EInkStoreMode { kStrokes, kPaths };
short QMCStorePointProc(short code, InkPoint* point, void* context);

// The draw sink's parameters.
struct InkDrawParms {
  long penSize;
  Fixed offsetX;
  Fixed offsetY;
  Fixed scaleX;
  Fixed scaleY;
  bool liveInk;
};
short QMCDrawPointProc(short code, InkPoint* point, void* context);

// A new null-terminated stroke list of the ink's codec data at (h, v) pixels: mode 1 asks the decoder
// for point mode 1, any other for mode 3. Null for nil or a non-binary; an empty list for data that no
// codec reads.
TStroke** InkExpand(const RefVar& ink, long mode, long h, long v);
// The same from raw codec data, offset and scaled in 16.16.
TStroke** InkExpandData(const uint8_t* data, long length, long mode, Fixed offsetX, Fixed offsetY,
                        Fixed scaleX, Fixed scaleY);
// The `ink` slot of a polygon form (through its prototypes) expanded at its `viewBounds`' top-left; null
// when it has none.
TStroke** GetPolyAsTStrokes(const RefVar& poly, long mode);

// Null-terminated new[] lists of path handles (free with `DisposeInkPaths`), one path record each.
paths*** InkMakePathsScaled(const uint8_t* data, long length, Fixed offsetX, Fixed offsetY, Fixed scaleX,
                            Fixed scaleY);
paths*** CSMakePathsGroup(const uint8_t* data, long length, Fixed offsetX, Fixed offsetY);
paths*** CSMakePathsGroupInRect(const uint8_t* data, long length, Fixed width, Fixed height,
                                const FRect* frect);
paths*** InkMakePaths(const RefVar& ink, long h, long v);
void DisposeInkPaths(paths*** list);

// Drawing into the current port through the codec.
void InkDraw(const RefVar& ink, long penSize, long h, long v, bool liveInk);
void InkDrawInRect(const RefVar& ink, long penSize, const Rect* sourceRect, const Rect* destRect,
                   bool liveInk);
void InkDrawInFRect(const uint8_t* data, long length, long penSize, Fixed width, Fixed height,
                    const FRect* destFRect, bool liveInk);
void InkDrawScaled(const uint8_t* data, long length, long penSize, Fixed offsetX, Fixed offsetY, Fixed scaleX,
                   Fixed scaleY, bool liveInk);
void CSDraw(const uint8_t* data, long length, long penSize, Fixed offsetX, Fixed offsetY, bool liveInk);
void GenericCSDraw(const uint8_t* data, long length, long penSize, Fixed offsetX, Fixed offsetY,
                   bool liveInk);

// True when drawing into the current port may use live-ink lines for the rectangle: its visible region
// is a plain rectangle enclosing it and no picture is being recorded.
bool InkMayDrawLive(const Rect* rect);
