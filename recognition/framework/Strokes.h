// Pen samples, strokes and the small fixed-point rectangle helpers the recognizers share. A stroke
// keeps its samples packed in 4 bytes each; recognizers read them back as 16.16 points, views and
// scripts through `TStrokePublic`. No sample coordinate is ever negative or beyond 2047.875 pixels:
// every store clamps.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/Rectangles.h"
#include "recognition/framework/RecObjects.h"

// ----- Samples -----
//
// A sample is two 16-bit words in host order:
//   word 0  bits 0-13  x in eighths of a pixel     bits 14-15  pressure bits 2 and 1
//   word 1  bits 0-13  y in eighths of a pixel     bit 14      pressure bit 0
//                                                  bit 15      the sample flag
struct SamplePt {
  uint16_t word0;
  uint16_t word1;
};

// The sample flag as the flag functions name it.
constexpr long kSampleFlag = 2;
// The largest coordinate a sample holds, in eighths of a pixel.
constexpr long kSampleCoordinateLimit = 0x3FFF;

Fixed SampleX(const SamplePt* sample);
Fixed SampleY(const SamplePt* sample);
long SampleP(const SamplePt* sample);
void SetSampleX(SamplePt* sample, long x);  // clamped to 0..2047.875 pixels
void SetSampleY(SamplePt* sample, long y);
void GetPoint(const SamplePt* sample, FPoint* point);
void SetPoint(SamplePt* sample, const FPoint* point);
bool TestFlag(const SamplePt* sample, long mask);
void SetFlag(SamplePt* sample, long mask);
void UnsetFlag(SamplePt* sample, long mask);

// A tablet point as the stroke builder hands it over: pixels in 16.16, the sample's kind as
// pressure (0 to 7 for points), and flags whose bit 1 becomes the sample flag. An x of -1 marks the
// end of a stroke (see `xGetTabPt`).
struct TabPt {
  Fixed x;
  Fixed y;
  uint16_t pressure;
  uint16_t flags;
};

// ----- Fixed rectangles -----
void AddPtToRect(const FPoint* point, FRect* rect, bool first);
void SetRectangleEmpty(FRect* rect);
void SetRectanglePoint(FRect* rect, const FPoint* point);
void SetRectangleEdges(FRect* rect, Fixed left, Fixed top, Fixed right, Fixed bottom);
void RectangleCenter(const FRect* rect, FPoint* center);
bool EmptyRectangle(const FRect* rect);
bool PointInRectangle(const FPoint* point, const FRect* rect);
void InsetRectangle(FRect* rect, Fixed dx, Fixed dy);
bool SectRectangle(FRect* result, const FRect* a, const FRect* b);
void UnfixRect(const FRect* rect, Rect* out);  // each edge to the nearest pixel, halves up
void MapPoint(FPoint* point, const FRect* source, const FRect* destination);
Fixed GetMapper(const FRect* source, FRect* destination);

// ----- Distances (16.16) -----
Fixed CheapDistPoint(const FPoint* a, const FPoint* b);
Fixed DistPoint(const FPoint* a, const FPoint* b);
void GetMidPoint(const FPoint* a, const FPoint* b, FPoint* out);

// ----- Strokes -----

// Flag bits of a stroke.
constexpr unsigned long kStrokePenTipShift = 8;
constexpr unsigned long kStrokePenTipMask = 0xFF00;
constexpr unsigned long kStrokeDrawn = 0x4000000;
constexpr unsigned long kStrokeDrawnAfterDone = 0x8000000;
constexpr unsigned long kStrokeInkOff = 0x20000000;
constexpr unsigned long kStrokeDone = 0x40000000;

// A stroke holding this many samples is thinned before the next is added.
constexpr unsigned long kStrokeThinningCount = 801;

// Click event codes.
constexpr long kClickUndecided = 0;
constexpr long kClickStroke = 1;
constexpr long kClickTap = 2;
constexpr long kClickDoubleTap = 3;
constexpr long kClickPressAndHold = 4;
constexpr long kClickNearPreviousTap = 5;

// The pen tip size in pixels for new strokes, and whether new strokes are inked (1 at start).
extern unsigned char gLastPenTip;
extern unsigned char gDefaultInk;

// What the stroke builder last drew of a stroke straight to the screen (`InkStroke`): its first
// `count` samples with pen tip `pen`, over `area` in screen pixels. A count of 0: nothing of the stroke
// is known to be on the screen. Forgotten whenever its samples change other than by growing, and when
// something covers the area on the screen.
struct SStrokeInked {
  unsigned long count = 0;
  int16_t pen = 0;
  Rect area{0, 0, 0, 0};
};

class TStroke : public TDArray {
 public:
  static TStroke* Make(unsigned long count);
  long IStroke(unsigned long count);

  unsigned long SizeInBytes() override;
  void IDispose() override;
  virtual long AddPoint(TabPt* point);  // 0, or 1 when not even thinning made room

  void Bifurcate();
  SamplePt* TryToAddPoint();
  void EndStroke();
  SamplePt* GetPoint(long index);
  void GetTabPt(long index, TabPt* point);
  void GetFPoint(long index, FPoint* point);
  void UpdateBBox();
  void Rotate(long degrees);      // 16.16 degrees about the bounds' centre
  void Scale(long sx, long sy);   // 16.16 factors; -1 mirrors within the bounds
  void Map(FRect* destination);   // into the destination narrowed to the bounds' aspect
  void Offset(long dx, long dy);  // 16.16 pixels
  void Draw();
  bool Done() const { return TestFlags(kStrokeDone); }

  FRect fBounds{0, 0, 0, 0};
  long fDownTime = 0;
  long fUpTime = 0;
  long fPreviousDownTime = 0;
  long fPreviousUpTime = 0;
  uint16_t fSampleStep = 1;  // keep one point of this many; 0 once doubling overflowed
  uint16_t fStepCounter = 0;
  long fClickEventCode = kClickUndecided;
  SStrokeInked fInked;

 private:
  // Stores every sample's point through a transformation, clamped, then recomputes the bounds.
  template <typename Transform>
  void TransformSamples(Transform&& transform);
};

// The stroke being drawn is examined only while it is not done.
bool AcquireStroke(TStroke* stroke);
void ReleaseStroke();

void GetStrokeRect(TStroke* stroke, Rect* rect);
// Grows the rectangle by the user's pen size (the `userPenSize` preference; a value that is not an
// integer throws the not-an-integer type error).
void AdjustForInk(Rect* rect);
// A polygon of the stroke's points relative to its rectangle, in a new handle named 'AsPl'; null when
// out of memory or when the points would not fit a polygon.
Handle AsPolygon(TStroke* stroke);

// Stopping live ink while a stroke is still being drawn: null until the inker installs them.
extern void (*gInkerOffHook)(const Rect* inked);
extern void (*gInkerOffUnHobbledHook)(const Rect* inked);

// How a stroke's erased ink reaches the screen: marked dirty only, refreshed by an empty drawing
// pass, or invalidated for the views to redraw. The defaults go to the screen bridge and the root
// view.
struct TInkRedrawHooks {
  void (*screenDirty)(const Rect* rect);
  void (*refreshScreen)(const Rect* rect);
  void (*invalidate)(const Rect* rect);
};
extern TInkRedrawHooks gInkRedrawHooks;
void DefaultInkRedrawHooks();

// The views' handle on a stroke.
class TStrokePublic {
 public:
  static TStrokePublic* Make(TStroke* stroke, bool owns);
  TStrokePublic(TStroke* stroke, bool owns);
  ~TStrokePublic();
  TStrokePublic(const TStrokePublic&) = delete;
  TStrokePublic& operator=(const TStrokePublic&) = delete;

  bool Done() const;
  long Size() const;
  long DownTime() const;
  long UpTime() const;
  void Bounds(Rect* rect) const;
  Point GetPoint(long index) const;
  Point FirstPoint() const;
  Point FinalPoint() const;
  void GetInkedRect(Rect* rect);
  void InkOn() {}
  void InkOff(unsigned char redraw, unsigned char hobble);
  void InkOff(unsigned char redraw) { InkOff(redraw, 1); }
  void Invalidate();

  TStroke* fStroke;
  bool fOwns;
  Rect fInkedRect;

 private:
  void ComputeInkedRect();
};
