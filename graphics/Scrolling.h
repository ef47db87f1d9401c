// Small operations on the current port: scrolling a rectangle's pixels with its uncovered strip
// erased and reported, local to global coordinates, the zoom animation between two rectangles and the
// rounded interpolation it steps by.
#pragma once

#include <cstdint>

#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"

// Moves the pixels of r in the current port by dh (right) and dv (down), where both the source and the
// destination pixel are visible, erases what the move uncovered with the background pattern and puts
// that region into updateRgn (a region the caller owns). Nothing moves, and updateRgn is empty, for
// no move or a hidden pen.
void ScrollRect(const Rect* r, long dh, long dv, RgnHandle updateRgn);
// The current port's local coordinates to global (screen) ones, in place.
void LocalToGlobal(Point* pt);
// Frames a short sequence of gray rectangles stepping from firstRect to secondRect (towardSecond) or
// back, each drawn and erased again in exclusive-or, at 30 frames a second; leaves the pixels as they
// were, the pen normal and the clip region as it found it.
void ZoomRect(const Rect* firstRect, const Rect* secondRect, long steps, uint8_t towardSecond);
// a·(1 - t) + b·t rounded to the nearest integer, halves up; t a 16.16 fraction.
long FixStep(long a, long b, long t);
// Entry points kept for callers; they do nothing.
void StartProtectSrcBits(PixelMap* pixelMap, Rect* rect);
void StopProtectSrcBits(PixelMap* pixelMap);
