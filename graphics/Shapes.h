// Shape drawing: rectangles, regions, ovals, rounded rectangles, arcs and wedges, lines and
// polygons with the five verbs, through the current port's procedure table; the oval stepper that
// also makes oval regions; region and polygon recording; and the live-ink line. Nothing here throws:
// a shape whose buffers or regions cannot be had draws (or records) less.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/GrafPorts.h"

// A polygon (a relocatable handle, host order): polySize bytes in all, the points from offset 12.
struct Polygon {
  uint16_t polySize;  // 12 + 4 x point count
  uint16_t reserved;  // not used
  Rect polyBBox;      // set when recording ends; right and bottom are the extreme points themselves
  // polyPoints: the vertices in drawing order follow from offset 12.
};
constexpr long kPolygonHeaderSize = 12;
constexpr long kMaxPolySize = 0xFFFF;

inline long PolygonPointCount(Polygon** poly) {
  long size = (*poly)->polySize;
  return size > kPolygonHeaderSize ? (size - kPolygonHeaderSize) / 4 : 0;
}
inline Point* PolygonPoints(Polygon* poly) {
  return reinterpret_cast<Point*>(reinterpret_cast<char*>(poly) + kPolygonHeaderSize);
}

// The state of the oval stepper: the span of row i comes from the edges after i widenings toward the
// target (2i + 1)(2h - 1 - 2i). acc, inc and inc2 are 32.32 values in 64 bits that wrap.
struct OvalRec {
  int64_t top;
  int64_t bottom;
  int64_t rowOdd;
  int64_t target;
  // 32.32 fixed point in 128 bits: an oval up to 65,535 pixels tall reaches 2^33 and more.
  unsigned __int128 acc;
  unsigned __int128 inc;
  unsigned __int128 inc2;
  // 16.16 fixed point in 64 bits: at the coordinates' far end a widening edge steps to 32768.0.
  int64_t leftEdge;   // the row's first pixel is leftEdge >> 16
  int64_t rightEdge;  // the row ends before rightEdge >> 16
  int64_t step;
  int64_t widenings;  // half-pixel widenings of each edge so far
};

// Entry points, each through the port's slot for its family (verbs 0 frame .. 4 fill).
void CallRect(uint8_t verb, const Rect* rect);
void FrameRect(const Rect* rect);
void PaintRect(const Rect* rect);
void EraseRect(const Rect* rect);
void InvertRect(const Rect* rect);
void FillRect(const Rect* rect, PatternHandle pattern);

void CallRgn(uint8_t verb, RgnHandle rgn);
void FrameRgn(RgnHandle rgn);
void PaintRgn(RgnHandle rgn);
void EraseRgn(RgnHandle rgn);
void InvertRgn(RgnHandle rgn);
void FillRgn(RgnHandle rgn, PatternHandle pattern);

void CallOval(uint8_t verb, const Rect* rect);
void FrameOval(const Rect* rect);
void PaintOval(const Rect* rect);
void EraseOval(const Rect* rect);
void InvertOval(const Rect* rect);
void FillOval(const Rect* rect, PatternHandle pattern);

// A corner of 0 x 0 draws a plain rectangle through the rect slot.
void CallRRect(uint8_t verb, const Rect* rect, long ovalWidth, long ovalHeight);
void FrameRoundRect(const Rect* rect, long ovalWidth, long ovalHeight);
void PaintRoundRect(const Rect* rect, long ovalWidth, long ovalHeight);
void EraseRoundRect(const Rect* rect, long ovalWidth, long ovalHeight);
void InvertRoundRect(const Rect* rect, long ovalWidth, long ovalHeight);
void FillRoundRect(const Rect* rect, long ovalWidth, long ovalHeight, PatternHandle pattern);

// Angles in whole degrees clockwise from 12 o'clock.
void CallArc(uint8_t verb, const Rect* rect, long startAngle, long arcAngle);
void FrameArc(const Rect* rect, long startAngle, long arcAngle);
void PaintArc(const Rect* rect, long startAngle, long arcAngle);
void EraseArc(const Rect* rect, long startAngle, long arcAngle);
void InvertArc(const Rect* rect, long startAngle, long arcAngle);
void FillArc(const Rect* rect, long startAngle, long arcAngle, PatternHandle pattern);

void CallPoly(uint8_t verb, Polygon** poly);
void FramePoly(Polygon** poly);
void PaintPoly(Polygon** poly);
void ErasePoly(Polygon** poly);
void InvertPoly(Polygon** poly);
void FillPoly(Polygon** poly, PatternHandle pattern);

void CallLine(Point end);
void LineTo(long h, long v);
void Line(long dh, long dv);

// The rasterisers under the standard procedures.
void DrawRect(const Rect* rect, long mode, PatternHandle pattern);
void FrRect(const Rect* rect);
void DrawRgn(RgnHandle rgn, long mode, PatternHandle pattern);
void FrRgn(RgnHandle rgn, long mode, PatternHandle pattern);
void DrawArc(const Rect* rect, bool frame, long ovalWidth, long ovalHeight, long mode, PatternHandle pattern,
             long startAngle, long arcAngle);
void DrawLine(Point from, Point to);

// The oval stepper and oval regions.
void InitOval(const Rect* rect, OvalRec* rec, long ovalWidth, long ovalHeight);
void BumpOval(OvalRec* rec, long y);
OSErr PutOval(const Rect* rect, long ovalWidth, long ovalHeight, Handle buffer, long* used, long* capacity);
RgnHandle OvalRgn(const Rect* rect, long ovalWidth, long ovalHeight);  // null only without memory
void ForgetArcRegions();                                               // frees the regions of the arc cache
// Whether the arc cache holds the whole shape of this key (pen -1 x -1 for a filled shape).
bool ArcRegionCached(const Rect* rect, long ovalWidth, long ovalHeight, long penWidth, long penHeight);

// Polygons.
void KillPoly(Polygon** poly);
void OffsetPoly(Polygon** poly, long dh, long dv);
void MapPoly(Polygon** poly, const Rect* src, const Rect* dst);
void FrPoly(Polygon** poly, long mode);
void DrawPoly(Polygon** poly, long mode, PatternHandle pattern);

// Region and polygon recording on the current port. One of each at a time in the whole system.
void OpenRgn();
void CloseRgn(RgnHandle rgn);
Polygon** OpenPoly();  // null when it cannot be allocated
void ClosePoly();
void DoLine(Point newPt);
OSErr PutLine(Point from, Point to, Handle buffer, long* used, long* capacity);

// Paints live ink (every bit of each pixel set) between p0 and p1 grown by penSize, straight into
// bits; touched receives the rectangle written. Answers 0 when nothing was drawn.
long InkerLine(Point p0, Point p1, Rect* touched, Point penSize, PixelMap* bits);
long InkerLine(Point p0, Point p1, Rect* touched, Point penSize);  // into the screen
