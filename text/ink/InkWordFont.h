// The ink-word font: an ink word standing in text as a font of one glyph. `TInkWordGlyph` measures an
// ink word at a requested size and draws it; the font engine reaches it through the hooks that
// `InitializeInkFont` installs, together with every other ink service the lower libraries wait for.
#pragma once

#include "base/FixedMath.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "objects/RefHandles.h"
#include "text/ink/InkBinaries.h"

struct FontEngineInfo;
struct StyleRecord;

// The face bit that asks for the ink word's own pen rather than the standard pen of its size.
constexpr long kInkGlyphOwnPenFace = 1L << 31;

// A temporary port on a 1-bit pixel map over the caller's bits (rows of rowBytes, width pixels wide),
// clipped to its rectangle and current while it lives; the caller's port is current again once it goes,
// also when drawing into it throws.
class TInkBitmapPort {
 public:
  TInkBitmapPort(Ptr bits, long rowBytes, long rows, long width);
  ~TInkBitmapPort();
  TInkBitmapPort(const TInkBitmapPort&) = delete;
  TInkBitmapPort& operator=(const TInkBitmapPort&) = delete;

 private:
  PixelMap fMap{};
  GrafPort fPort{};
  GrafPort* fSaved = nullptr;
};

class TInkWordGlyph {
 public:
  // The ink is an ink-word binary, or an integer marked as the address of an ink word's record.
  TInkWordGlyph(const RefVar& ink, long size, long face);
  virtual ~TInkWordGlyph() = default;
  TInkWordGlyph(const TInkWordGlyph&) = delete;
  TInkWordGlyph& operator=(const TInkWordGlyph&) = delete;

  virtual void ReadMetrics();
  // Draws with the glyph origin (h, v) on the baseline.
  virtual void DrawAt(long h, long v);
  virtual Ref SetFontParms(const RefVar& params);

  bool Valid() const { return fValid; }
  long Size() const { return fSize; }
  long Face() const { return fFace; }
  long Advance() const { return fAdvance; }
  long Ascent() const { return fAscent; }
  long Descent() const { return fDescent; }
  long Pen() const { return fPen; }
  Fixed Gap() const { return fGap; }
  Fixed Scale() const { return fScale; }
  const InkWordInfo& Info() const { return fInfo; }

 private:
  RefStruct fInk;
  bool fValid = false;
  long fFace;
  long fSize;
  long fAdvance = 0;
  long fAscent = 0;
  long fDescent = 0;
  InkWordInfo fInfo{};
  long fPen = 1;
  Fixed fGap = 0;
  Fixed fScale = 0;
};

long InkOpenFont(PixelMap* pixelMap, const StyleRecord* style, const RefVar& fontSpec, Fixed scaleX,
                 Fixed scaleY, FontEngineInfo* info);
long InkReopenFont(FontEngineInfo* info);
long InkCharToGlyph(long code, const FontEngineInfo* info);
long InkGetGlyphInfo(long code, long glyph, FontEngineInfo* info);
long InkGetGlyph(long code, long glyph, FontEngineInfo* info);
void InkCloseFont(FontEngineInfo* info);
bool InkWordFontParms(const RefVar& fontSpec, long* size, long* face);
bool InkWordSetFontParms(const RefVar& fontSpec, const RefVar& params, Ref* result);

// Sets the font engine's three ink hooks and fills every other table of ink services: the ink-word
// services of the font specs, the paragraph's and re-recognition's ink hooks, the edit view's ink
// services, the correction info's ink look-ups, and the ink of shapes and polygon views.
void InitializeInkFont();
