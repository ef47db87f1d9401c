// The font engine: opens the font that a `StyleRecord` names (sfnt bitmap strikes, widths-only fonts,
// host fonts, ink-word fonts through a hook) into a `FontEngineInfo` that text code queries glyph by
// glyph, behind a cache of four opened styles. Font files are script binaries read in place while
// locked; every count, offset and length in them is checked against the binary before it is used, and
// again when a cached font is reopened, since the binary may have changed in between.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/FixedMath.h"
#include "base/UnicodeText.h"
#include "graphics/PixelMaps.h"
#include "graphics/fonts/FontSpecs.h"

// Open results.
constexpr long kFontOpenAsIs = 0;
constexpr long kFontOpenScaled = 2;
constexpr long kFontOpenFailed = 3;

struct HostFaceEntry;

// One open font. Table positions are byte offsets from the start of the font file (0: absent), so that
// they stay good while the file is unlocked between opens; `dataBase` is the file's address only while
// the font is open.
struct FontEngineInfo {
  long ascent;
  long descent;
  long leading;
  long widMax;
  long reserved1;
  long reserved2;
  long baselineShift;  // pixels the glyphs are raised (negative: lowered)
  long faceAdjust[6];  // bold widening, italic slant, underline offset and two values, widening of bit 8
  long extraAdvance;   // pixels added to every advance
  long reserved3;
  Fixed xScale;  // factors the caller applies to strike pixels
  Fixed yScale;
  long strikeMetrics[4];  // minOriginSB, minAdvanceSB, maxBeforeBL, minAfterBL
  // The current glyph.
  long height;
  long width;
  long left;
  long top;  // pixels above the baseline
  Fixed advance;
  const uint8_t* bits;
  long rowBytes;
  // Operations.
  long (*reopen)(FontEngineInfo* info);
  long (*map)(long code, const FontEngineInfo* info);
  long (*getGlyphInfo)(long code, long glyph, FontEngineInfo* info);
  long (*getGlyph)(long code, long glyph, FontEngineInfo* info);
  void (*close)(FontEngineInfo* info);
  long result;
  long reserved4;
  long reserved5;
  FontEngineInfo* cacheRecord;  // the cache's record this open was made from
  // The font file and the places in it.
  const uint8_t* dataBase;
  size_t dataLength;
  size_t cmapSubtable;
  size_t cmapLength;  // bytes of the cmap table from the subtable on
  size_t blocTable;
  size_t blocLength;
  size_t strike;
  size_t indexArray;
  size_t bdatTable;
  size_t bdatLength;
  size_t glyphIndexSubtable;
  size_t glyphImage;
  long imageFormat;  // of the current glyph's image
  long numberOfHMetrics;
  size_t hmtxTable;
  size_t hmtxLength;
  long widthsExtra;    // font units
  Fixed widthsScale;   // pixels per font unit
  RefStruct* dataBox;  // owned: the font file's binary, kept alive while open
  HostFaceEntry* hostFace;
  // The state of a font opened through `gInkOpenFont`, owned by that font (its close procedure frees
  // it); copies of the record share it.
  void* inkFont;
};

// The style table: two unread bytes, seven 3-byte records {faceAdjust index, adjustment, extra
// advance} for face bits 0 to 6, three underline values, two unread bytes.
constexpr long kStyleTableSize = 28;
extern const uint8_t kStyleTable[kStyleTableSize];
const uint8_t* UpdateStyleTable(Fixed hScale, Fixed vScale);

// The ink-word font's open (null: ink-word fonts do not open).
extern long (*gInkOpenFont)(PixelMap* destination, const StyleRecord* style, const RefVar& family,
                            Fixed hScale, Fixed vScale, FontEngineInfo* info);

// Marks an integer family as the address of ink data that the system's own text layout hands the
// ink-word font, for as long as the mark lives; any other integer family opens nothing. An integer
// holds too few bits for a host address: the mark keeps the ink item's address (its 16-bit length in
// host order, then the bytes) for those that read the data, such as the picture recorder.
class TInkFamilyMark {
 public:
  explicit TInkFamilyMark(Ref family, const uint8_t* item = nullptr);
  ~TInkFamilyMark();
  TInkFamilyMark(const TInkFamilyMark&) = delete;
  TInkFamilyMark& operator=(const TInkFamilyMark&) = delete;
  static bool IsMarked(Ref family);
  // The ink item of a marked family; null when it is not marked or was marked without one.
  static const uint8_t* ItemOf(Ref family);

 private:
  Ref fFamily;
  const uint8_t* fItem;
  TInkFamilyMark* fNext;
};

long OpenFont(PixelMap* destination, const StyleRecord* style, Fixed hScale, Fixed vScale,
              FontEngineInfo* info);
void CloseFont(FontEngineInfo* info);
long SFNTOpenFont(PixelMap* destination, const StyleRecord* style, const RefVar& family, Fixed hScale,
                  Fixed vScale, FontEngineInfo* info);
Fixed FindSFNT(Fixed size, const RefVar& family, FontEngineInfo* info, long* face);
Ref ChooseStrike(long face, const RefVar& family, long* provided);
// The 1-bit strike record nearest the size, as an offset into the font file, or 0.
size_t LocateEntry(Fixed size, const uint8_t* font, size_t length);
// The table's offset in the font file and its length; false when absent or when the directory or the
// table's extent does not lie within the file.
bool FindFontTable(const uint8_t* font, size_t length, uint32_t tag, size_t* offset, size_t* tableLength);
Ref SearchFont(long number, const UniChar* name);
void FlushFontCache();
// The engine record of cache slot k (null when the slot is empty) and the current slot, for tests and
// diagnostics.
const FontEngineInfo* FontCacheRecord(long k);
long CurrentFontCacheSlot();
void InitFonts();
void LoadFontTable();

// cmap lookups: the glyph for a character code in a subtable of `length` bytes; 0 when unmapped or
// when the subtable does not hold what the lookup needs.
long MapFormat0(long code, const uint8_t* subtable, size_t length);
long MapFormat2(long code, const uint8_t* subtable, size_t length);
long MapFormat4(long code, const uint8_t* subtable, size_t length);
long MapFormat6(long code, const uint8_t* subtable, size_t length);

// Helpers shared with the host fonts: a zeroed record holding a fresh data box of NIL, and its release.
void ResetEngineInfo(FontEngineInfo* info);
void ReleaseDataBox(FontEngineInfo* info);
// The baseline shift, faces and style-table effects of an opened font (face without raised or lowered
// bits comes back in *face).
void ApplyFaceEffects(FontEngineInfo* info, long* face, Fixed hScale, Fixed vScale);

constexpr uint32_t FontTag(const char (&tag)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(tag[3]));
}
