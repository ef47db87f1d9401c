// Script functions that draw into a view at once (pictures, cells of a bitmap strip, polygons, inverted
// rectangles, gray-shrunk bitmaps, the lines of an expando view) and the one that runs a drawing
// message clipped to the view, with two host routines for text and coordinates. They draw into the
// current port and mark nothing dirty; only `GrayShrink` brings its result to the screen by itself.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "graphics/fonts/FontSpecs.h"
#include "objects/Objects.h"

class TView;

// The current port's pen mode (pattern copy plus the frame's `drawpenmode`) and size (`drawPenSizeX`,
// `drawPenSizeY`, 1 when absent), from the frame's slots along its `_proto` chain.
void DrawSetPen(const RefVar& frame);

// The method `DrawPolygons(polygons)`: each polygon binary drawn as connected lines in the view's local
// coordinates. A binary whose size word is below one point or beyond the binary is skipped.
Ref FDrawPolygons(const RefVar& rcvr, const RefVar& polygons);
// The method `CopyBits(picture, x, y, mode)`: the picture drawn at a local point of the view.
Ref FCopyBits(const RefVar& rcvr, const RefVar& picture, const RefVar& x, const RefVar& y,
              const RefVar& mode);
// The method `DrawXBitmap(bounds, bitmap, index, mode)`: cell index of a strip of equally wide cells.
Ref FDrawXBitmap(const RefVar& rcvr, const RefVar& bounds, const RefVar& bitmap, const RefVar& index,
                 const RefVar& mode);
// The method `InvertRect(left, top, right, bottom)`, local coordinates.
Ref FInvertRect(const RefVar& rcvr, const RefVar& left, const RefVar& top, const RefVar& right,
                const RefVar& bottom);
// The method `DoDrawing(message, arguments)`: the message sent to the receiver while the port's visible
// region is narrowed to the view and the caret is hidden over it; its result.
Ref FDoDrawing(const RefVar& rcvr, const RefVar& message, const RefVar& arguments);
// `GrayShrink(bitmap, options)`: the bitmap drawn into the view (or the rectangle of the options'
// `transform`), a 1-bit bitmap shrunk into gray levels, straight to the screen.
Ref FGrayShrink(const RefVar& rcvr, const RefVar& bitmap, const RefVar& options);
// `DrawExpando()`: the label and value lines of the receiver, an expando view.
Ref FDrawExpando(const RefVar& rcvr);

// The new length of a text cut to its first line and to fit below maximumWidth pixels in the style,
// ending in an ellipsis when it was cut; a 0 is written at the new length.
long TruncateText(UniChar* characters, long count, long maximumWidth, StyleRecord* style);
// The frame's view (required) after adding its left to *left and *right and its top to *top and
// *bottom (each skipped when null).
TView* ToGlobalCoordinates(const RefVar& frame, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom);
