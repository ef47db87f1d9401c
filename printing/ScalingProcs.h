// The scaling drawing procedures of the dot printer's port: each shape drawn at screen resolution is
// mapped to device dots, rejected before any work when it misses the current band, and drawn into the
// band buffer through the phantom port. Solid patterns are drawn directly; other patterns are re-tiled
// at device resolution, phase-aligned with the screen, and combined with the shape's mask in the pen
// mode. Also the quarter turn of landscape strips. Nothing here throws; what cannot get memory draws
// nothing.
#pragma once

#include <cstdint>

#include "graphics/GrafPorts.h"

class TDotPrinter;

// Sixteen 8 x 8 one-bit dither patterns, eight bytes each (one per row, leftmost pixel in the most
// significant bit), from gray level 0 (white) to 15 (black).
extern const uint8_t kDitherPatterns[16 * 8];

// Installs the scaling procedures in a printer port; false (the port keeping its procedures) when no
// table can be had.
bool SetupScalingBottlenecks(GrafPort* port);
void TearDownScalingBottlenecks(GrafPort* port);

// The eleven procedures, with the signatures of the standard ones they replace.
void ScaleStdArc(uint8_t verb, Rect* rect, long startAngle, long arcAngle);
void ScaleStdBits(PixelMap* source, Rect* sourceRect, Rect* destinationRect, long mode, RgnHandle mask);
void ScaleStdCurve(uint8_t verb, curve* segment);
void ScaleStdLine(Point end);
void ScaleStdOval(uint8_t verb, Rect* rect);
void ScaleStdPaths(uint8_t verb, paths** outlines);
void ScaleStdPoly(uint8_t verb, Polygon** polygon);
void ScaleStdRect(uint8_t verb, Rect* rect);
void ScaleStdRgn(uint8_t verb, RgnHandle rgn);
void ScaleStdRRect(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight);
long ScaleStdText(long textObject, Fixed xScale, Fixed yScale);

// With the printer port current: makes the phantom port current, its clip brought up to date, and
// answers the printer.
TDotPrinter* SetupPhantomPort();
// Fills the printer's pattern map with a pattern at device resolution for the current band.
void UpdateScalePat(TDotPrinter* printer, PatternHandle pattern);
// Combines the mask map and the pattern map into the band in the phantom port's pen mode.
void TransferShape(TDotPrinter* printer);
// A quarter turn clockwise: source row r lands in the last-but-r bit column of the padded destination.
void RotateBits(const PixelMap* source, PixelMap* destination);
