// Fonts of the desktop host, lent through a provider that an embedding host installs. Chosen host
// families are published in the `fonts` registry as family objects with a `hostFont` slot; the font
// engine opens them here. Glyphs are rendered one code at a time, kept as clipped 1-bit images in 256
// direct-mapped slots per face, and taken from the system family when the host cannot render them. No
// provider is part of the system.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "base/UnicodeText.h"
#include "graphics/fonts/FontEngine.h"

constexpr long kHostFontNameLength = 63;
constexpr long kHostFontNameBuffer = 64;

// Host styles and their bits in the provider's available-styles set.
constexpr long kHostRegular = 0;
constexpr long kHostBold = 1;
constexpr long kHostItalic = 2;
constexpr long kHostBoldItalic = 3;

// One glyph as a host face renders it; the pixels stay valid until the face's next call.
struct HostGlyphImage {
  long width;
  long height;
  long left;
  long top;  // rows above the baseline
  Fixed advance;
  long bitsPerPixel;  // 1, or 8 for coverage values
  long rowBytes;
  const uint8_t* pixels;
};

// An opened host face.
class THostFontFace {
 public:
  virtual ~THostFontFace() = default;
  virtual void Release() = 0;
  // ascent, descent, leading, widest advance, highest point above the baseline, lowest point
  // (negative below), leftmost extent.
  virtual void GetMetrics(long metrics[7]) = 0;
  virtual bool RenderGlyph(long code, long mode, HostGlyphImage* out) = 0;
};

class THostFontProvider {
 public:
  virtual ~THostFontProvider() = default;
  virtual long CountFamilies() = 0;
  virtual bool FamilyName(long index, UniChar* buffer, long capacity) = 0;  // 0-terminated
  virtual bool HasFamily(const UniChar* name) = 0;
  virtual long AvailableStyles(const UniChar* name) = 0;  // 1 regular, 2 bold, 4 italic, 8 bold italic
  virtual THostFontFace* OpenFace(const UniChar* name, long style, long pixelWidth, long pixelHeight) = 0;
  virtual const char* const* DefaultFamilies() = 0;  // null-terminated UTF-8 names, or null
};

struct HostGlyphSlot {
  uint8_t valid;
  uint16_t code;
  long width;
  long height;
  long left;
  long top;
  Fixed advance;
  long rowBytes;
  uint8_t* bits;  // owned
};

constexpr long kHostGlyphSlots = 256;
constexpr long kHostFaceTableSize = 8;

struct HostFaceEntry {
  UniChar name[kHostFontNameBuffer];
  long style;
  long pixelWidth;
  long pixelHeight;
  THostFontFace* face;
  long openCount;
  unsigned long lastUse;
  long maxTop;
  long minBottom;
  long minLeft;
  long rightPad;
  long metrics[7];
  uint8_t fallbackTried;
  FontEngineInfo* fallback;       // owned, open while the entry lives
  FontEngineInfo* fallbackCache;  // the fallback's own cache record
  HostGlyphSlot slots[kHostGlyphSlots];
};

// Entry points for the embedding host.
void SetHostFontProvider(THostFontProvider* provider);
THostFontProvider* HostFontProvider();
long AddHostFontFamilies(const char* list);
void RemoveHostFontFamilies();
bool HostFontFamiliesAdded();
void RegisterHostFontNatives();
void FlushHostFontCache();

// A family object for a valid name (1 to 63 printable ASCII characters other than | and \), or NIL.
Ref MakeHostFontFamily(const UniChar* name);
bool IsHostFontFamily(const RefVar& family);
long HostOpenFont(PixelMap* destination, const StyleRecord* style, const RefVar& family, Fixed hScale,
                  Fixed vScale, FontEngineInfo* info);
// The face table's place i (null when empty), for tests and diagnostics.
const HostFaceEntry* HostFaceAt(long i);

Ref FHostFontFamilies(const RefVar& rcvr);
Ref FHostFontsAdded(const RefVar& rcvr);
