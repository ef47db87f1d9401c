// The gray-shrink interface, made by name ("TPixelMapAntialias" / "TGrayShrink"): shrinks a marked
// 1-bit source into a 4-bit destination as shades of gray. The stretched blit asks for it and draws
// the copy itself when no implementation can be made.
#pragma once

#include "base/Protocols.h"
#include "graphics/Regions.h"

struct PixelMap;

inline constexpr char kPixelMapAntialiasInterface[] = "TPixelMapAntialias";
inline constexpr char kGrayShrinkImplementation[] = "TGrayShrink";

class TPixelMapAntialias : public TProtocol {
 public:
  virtual void GrayShrink(PixelMap* srcBits, PixelMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                          RgnHandle visRgn, RgnHandle clipRgn, RgnHandle maskRgn) = 0;
};
