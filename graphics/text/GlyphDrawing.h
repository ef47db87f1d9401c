// Glyph drawing: the draw operation of the standard text procedure. Each run of a laid-out text
// object is one chunk in one font, written straight into the port's pixels (plain solid text under a
// rectangular clip) or rendered into a 1-bit scratch bitmap, the slab, where bold, italic, underline,
// outline and shadow are made, then coloured and transferred with the stretching blitter. Every glyph
// is clipped to the slab or to the clip: no font, however its metrics lie, writes outside them.
#pragma once

#include "base/FixedMath.h"
#include "base/UnicodeText.h"
#include "graphics/GrafPorts.h"
#include "graphics/fonts/FontSpecs.h"

// The drawing state handed to every chunk of one text object.
struct DrTextInfo {
  long mode;  // transfer mode: the low 3 bits of the options' mode, 1 without options
  Fixed xScale;
  Fixed yScale;
  FPoint pen;  // horizontal pen position and baseline
  GrafPort* port;
  const StyleRecord* style;
  long spare;
  Fixed lineStart;
};

// The largest slab a chunk draws into before it is drawn in halves.
constexpr long kSlabByteLimit = 8000;

void DrText(long h, Fixed xScale, Fixed yScale);
void DrTextChunk(DrTextInfo* info, long count, const UniChar* chars, Fixed* widths);
void ScaleSlabRect(Rect* rect, long x0, long y0, Fixed hScale, Fixed vScale);
// Colours a 1-bit slab for the port's depth. At depth 1 the slab is changed in place (answers null);
// at depths 2, 4 and 8 the slab is pointed at a new deeper buffer, which is answered for the caller to
// free (null, and the slab unchanged, when it cannot be had).
Ptr MakeGrayText(PixelMap* slab, GrafPort* port);
