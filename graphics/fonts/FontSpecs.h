// Font specs (a packed integer or a font frame) and style records: the numbering of the four built-in
// families, the conversions between the two spec forms, and the resolution of a spec into the
// `StyleRecord` that every text routine is handed. Nothing here opens a font except `GetStyleFontInfo`.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/PixelMaps.h"
#include "objects/RefHandles.h"

// A packed-integer spec: bits 0-9 family number, 10-19 size in points, 20-29 face bits. Packing does
// not mask (a field of 1024 or more spills over); every reader masks each field to its 10 bits.
constexpr long kFontFieldBits = 10;
constexpr long kFontFieldMask = 0x3FF;
constexpr long kFontSizeShift = 10;
constexpr long kFontFaceShift = 20;
// `IntFontToFontParms` keeps the canonical spec's face when the font spec reports this face.
constexpr long kFontFaceSentinel = 0x20000000;

// Face bits that the font engine gives a meaning.
constexpr long kFaceBold = 0x1;
constexpr long kFaceItalic = 0x2;
constexpr long kFaceUnderline = 0x4;
constexpr long kFaceWiden = 0x8;
constexpr long kFaceRaised = 0x80;
constexpr long kFaceLowered = 0x100;

// The ink-word font's hooks (null until the styled-text subsystem installs them) and the colour hook
// of the shape functions (null: coloured text is absent).
extern bool (*gInkFontParms)(const RefVar& spec, long* size, long* face);
extern bool (*gInkSetFontParms)(const RefVar& spec, const RefVar& parms, Ref* result);
extern bool (*gFontColorPattern)(const RefVar& colour, PixelMap*** pattern);
// The ink-word services of the styled-text subsystem, which fills the table when it starts (every entry
// null until then): the size in points and the face bits of an ink word's glyph in text.
struct InkWordServices {
  bool (*glyphSizeAndFace)(const RefVar& inkWord, long* size, long* face);
};
extern InkWordServices gInkWordServices;

// A resolved text style. The family is held for a host structure, so a record may live anywhere; it
// must be destroyed while the object heap that holds its family exists.
struct StyleRecord {
  RefStruct family;   // family object, the ink-word spec itself, or NIL when unresolved
  Fixed size = 0;     // points, 16.16
  long face = 0;      // face bits
  long colorKey = 0;  // the pattern's address as a reference; 0 without a pattern
  long extra1 = 0;
  long extra2 = 0;
  long extra3 = 0;
  PatternHandle pattern = nullptr;  // owned; null when none
};

// Line metrics of a style in pixels; descent is positive below the baseline.
struct FontInfo {
  long ascent;
  long descent;
  long widMax;
  long leading;
};

Ref GetFontFamily(const RefVar& familySymbol);  // the family object in the `fonts` registry, or NIL
Ref FamilyNumToSym(long number);
Ref FamilySymToNum(const RefVar& symbol);
Ref GetFontFamilySym(const RefVar& spec);
Ref GetFontFamilyNum(const RefVar& spec);
long GetFontSize(const RefVar& spec);
long GetFontFace(const RefVar& spec);
Ref MakeCompactFont(const RefVar& family, long size, long face);
Ref IntFontToFontParms(const RefVar& spec);
Ref SetFontParms(const RefVar& spec, const RefVar& parms);
long FontRefToCharSize(const RefVar& spec);
void CreateTextStyleRecord(const RefVar& spec, StyleRecord* style);
StyleRecord* MakeSimpleStyle(StyleRecord* style, const RefVar& family, Fixed size, long face);
void CopyStyle(StyleRecord* style);
void DisposeStyleRecord(StyleRecord* style);
bool EqualStyle(const StyleRecord* a, const StyleRecord* b);
void GetStyleFontInfo(const StyleRecord* style, FontInfo* info);
Ref GetROMFontList();
