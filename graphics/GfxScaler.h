// The drawing scaler: while some caller asks for scaled drawing, the one `TGfxScaler` holds a stack of
// transforms, composes them, and puts eleven scaled procedures into the procedure table of the port
// that was current when scaling began. Each drawing call through that port is mapped through the
// composition, with the port's clip and visible regions and its pen replaced for the call, and handed
// to the port's own procedure. Plain globals on the drawing thread; nothing here is locked.
#pragma once

#include <cstdint>

#include "base/DynamicArray.h"
#include "graphics/GrafPorts.h"
#include "graphics/Transforms.h"

// `fFeatures` bits.
constexpr long kScalerSmallerText = 1;              // scaled text is laid out 1/16 smaller
constexpr long kScalerRegionsInstalled = 1L << 31;  // the scaled regions are on the port

// `gForcedScaling` bits.
constexpr long kForceScaling = 1;    // scale even while a picture, region or polygon is recorded
constexpr long kForceNoScaling = 2;  // draw without scaling

class TGfxScaler {
 public:
  TGfxScaler();
  ~TGfxScaler();
  TGfxScaler(const TGfxScaler&) = delete;
  TGfxScaler& operator=(const TGfxScaler&) = delete;

  // Takes over the current port's procedures and makes the clip pair; throws "evt.ex.outofmem" when
  // a region cannot be made, with the port given back its procedures and nothing left allocated.
  void Setup();
  // Frees the regions and gives the port back its procedure pointer.
  void Cleanup();

  // The operations on the one scaler.
  static void StartScaling(const TTransform* t, unsigned char scaleVis, long features);
  static void ReplaceScaling(const TTransform* t);
  static void StopScaling();
  static long GetTransformLevel();
  static long ForceScaling(long value);  // answers the previous bits 0 and 1

  // The clip and visible regions in force (ScaledRegions.cpp).
  static long LowLevelReplaceClip(RgnHandle base, RgnHandle clip, long level);
  static long ReplaceClip(RgnHandle base, RgnHandle clip, long level);
  static RgnHandle GetActualClip();
  static RgnHandle GetActualVis();

  void UseTransform(const TTransform* t, unsigned char replace);
  long TestFeature(unsigned long mask) const { return fFeatures & static_cast<long>(mask); }
  void SetupScalingPen(unsigned char verb);
  void RestoreScalingPen();
  void SetupScalingRegions();
  void RestoreScalingRegions();

  static TGfxScaler* gScale;
  static long gForcedScaling;

  TTransform fTransform;    // the composition of the stack
  GfxProcs fSavedProcs{};   // what scaled drawing falls through to (a null slot: the standard one)
  GfxProcs fScaledProcs{};  // the table installed on the port
  GfxProcs* fPortProcs = nullptr;
  GrafPort* fPort = nullptr;
  Point fSavedPenSize{};
  RgnHandle fSavedClip = nullptr;
  RgnHandle fSavedVis = nullptr;
  RgnHandle fOrigClip = nullptr;      // the port's own clip as last seen
  RgnHandle fLastVis = nullptr;       // the port's own visible region as last seen
  RgnHandle fScaledClip = nullptr;    // the clip installed during drawing calls
  RgnHandle fScaledVis = nullptr;     // the mapped visible region, made on first need
  RgnHandle fPrevOrigClip = nullptr;  // the remembered earlier pair, both null or both set
  RgnHandle fPrevScaledClip = nullptr;
  long fPrevLevel = 0;
  unsigned char fScaleVis = 0;
  long fFeatures = 0;
  CDynamicArray* fStack;  // whole TTransform copies; element 0 the outermost
};

// Composes the first level transforms of stack into out. The scales are recomputed from the rounded
// rectangles of the result.
void RecalcTransform(TTransform* out, CDynamicArray* stack, long level);

// The eleven scaled procedures (ScaledProcs.cpp), with the arguments of the standard ones.
bool SkipScaling();
void ScaledArc(uint8_t verb, Rect* rect, long startAngle, long arcAngle);
void ScaledBits(PixelMap* source, Rect* sourceRect, Rect* destinationRect, long mode, RgnHandle mask);
void ScaledCurve(uint8_t verb, curve* segment);
void ScaledLine(Point end);
void ScaledOval(uint8_t verb, Rect* rect);
void ScaledPaths(uint8_t verb, paths** outlines);
void ScaledPoly(uint8_t verb, Polygon** polygon);
void ScaledRect(uint8_t verb, Rect* rect);
void ScaledRgn(uint8_t verb, RgnHandle rgn);
void ScaledRRect(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight);
long ScaledText(long textObject, Fixed xScale, Fixed yScale);
