// The gray shrink's implementation class, made by name through the class registry or straight from
// its record.
#pragma once

#include "graphics/PixelMapAntialias.h"

class TGrayShrink : public TPixelMapAntialias {
 public:
  static const TClassInfo kClassInfo;
  static const TClassInfo* ClassInfo() { return &kClassInfo; }
  static size_t Sizeof() { return sizeof(TGrayShrink); }
  TGrayShrink* New() { return this; }
  void Delete() {}

  // Counts the black source pixels that fall into each destination pixel and draws their gray level,
  // always copying, clipped to dstRect, the destination's bounds and the three regions. Source pixels
  // outside the source's bounds count as white; a destination without pixels or of another depth than
  // 4 (or a source of another depth than 1) is not drawn into.
  void GrayShrink(PixelMap* srcBits, PixelMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                  RgnHandle visRgn, RgnHandle clipRgn, RgnHandle maskRgn) override;
};

// Registers the class with the class registry when one runs; nothing otherwise.
void RegisterGrayShrink();

// A point where a patch of the gray shrinker could be hooked; does nothing.
void GfxPatchpoint();
