// Drawing quadratic curves and paths records in the current port: the entry points by verb through the
// port's curve and paths slots, the standard procedures (recorded into an open picture first, framed
// with the pen, or painted as the region inside the outline by the even-odd rule) and the flattening
// below them. Nothing here throws; a region that cannot be had draws nothing.
#pragma once

#include <cstdint>

#include "graphics/Curves.h"
#include "graphics/GrafPorts.h"

// Each through the current port's slot (the standard procedure when it has none).
void CallCurve(uint8_t verb, curve* c);
void FrameCurve(curve* c);
void PaintCurve(curve* c);
void EraseCurve(curve* c);
void InvertCurve(curve* c);
void FillCurve(curve* c, PatternHandle pattern);  // pattern is the pen pattern during the call

void CallPaths(uint8_t verb, paths** h);
void FramePaths(paths** h);
void PaintPaths(paths** h);
void ErasePaths(paths** h);
void InvertPaths(paths** h);
void FillPaths(paths** h, PatternHandle pattern);

// Draws the curve flattened into 2^depth lines from the pen location; depth -1 is the standard 5.
void FrCurve(const curve* c, long depth);
// The region inside the curve's outline closed back to its start.
void DrawCurve(const curve* c, long mode, PatternHandle pattern);
// Frames one path from its first segment's start, without a closing line; answers the next path.
path* FramePath(path* p);
// Frames every path; a record whose counts do not fit its handle frames nothing.
void FrPaths(paths** h);
// The region inside the outlines of all paths, each as framed.
void DrawPaths(paths** h, long mode, PatternHandle pattern);
