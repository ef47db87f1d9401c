// Line fitting under text objects: the layout options and the temporary layout record, justification
// and flush of a measured line, and word boundaries found with a locale break table or by blanks.
// Nothing here allocates; every read of a break table is bounded by the table's length.
#pragma once

#include <cstdint>
#include <span>

#include "base/FixedMath.h"
#include "base/UnicodeText.h"
#include "graphics/GrafPorts.h"
#include "graphics/fonts/FontSpecs.h"

// A character scanner: index -2 begins a use and -1 ends it (count 0, element size 0, no place);
// otherwise it stores in *place a pointer to the element at index and answers how many elements are
// available there.
using TextScannerProc = long (*)(const void* source, long index, long count, long elementSize, void** place);

// Layout options; one record may be shared by many text objects.
struct TextOptions {
  Fixed justification;      // fraction of the free width spread over the line (0 none, 1.0 full)
  Fixed flush;              // fraction of the remaining free width placed before the line
  Fixed width;              // line width in device units; 0: no truncation, justification or flush
  long spare;               // copied into pictures, no effect on drawing
  long mode;                // low 3 bits: glyph transfer mode
  uint32_t measuredWidth;   // in: 9 or 10 select one-shot handling; out: sum of unscaled advances
  TextScannerProc scanner;  // character scanner procedure, null for the default
};

// The temporary result of one layout. The three arrays hold count + 1 entries.
struct TextLayout {
  Fixed* widths;     // advance of each character, device units, before `runScale`
  long* runIndex;    // run of each character
  long count;        // characters laid out
  Fixed totalWidth;  // sum of `widths`
  long spaceCount;   // blanks among the characters measured
  Fixed* runScale;   // horizontal font scale of each run
};

// A Fixed width or position rounded to whole pixels, as a 16-bit value: the rounding is done wide, and
// a value past the 16-bit range is held at its end (32,767 or -32,768).
inline long FixedToWholePixels(Fixed v) {
  const int64_t pixels = (static_cast<int64_t>(v) + 0x8000) >> 16;
  return pixels > INT16_MAX ? INT16_MAX : pixels < INT16_MIN ? INT16_MIN : pixels;
}

// A sum of advances computed wide and held at the ends of the 16.16 range (32,767.99 and -32,768
// pixels), so that text wider than 32,767 pixels measures as wide as a Fixed can say, never negative.
inline Fixed ClampedFixed(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<Fixed>(v);
}
inline Fixed SaturatingAdd(Fixed a, Fixed b) {
  return ClampedFixed(static_cast<int64_t>(a) + b);
}

// Text object flag bits that layout reads.
constexpr uint32_t kTextCondenseFlag = 1u << 16;
constexpr uint32_t kTextNoTruncateFlag = 1u << 18;

// Measures count characters run by run (one run of the whole text when runLengths is null), filling
// the layout's arrays, `count`, `totalWidth` and `spaceCount` and the options' `measuredWidth`, and
// answers how many characters fit in the options' width. Characters whose font does not open measure
// 0 wide. port may be null (no destination device).
long MeasureGlyphWidths(const UniChar* chars, long count, const StyleRecord* const* styles,
                        const int16_t* runLengths, TextOptions* options, TextLayout* layout, GrafPort* port,
                        Fixed xScale, Fixed yScale, uint32_t flags);

// Justification codes as views pass them (two low bits).
constexpr long kJustifyLeft = 0;
constexpr long kJustifyRight = 1;
constexpr long kJustifyCentre = 2;
constexpr long kJustifyFull = 3;

// The scale of character i's run (1.0 for a layout without run scales); whether any of the first count
// characters is in a scaled run; and the width of those characters in device units: `totalWidth` when
// no run is scaled, else each run's sum of widths times its scale.
Fixed LayoutCharScale(const TextLayout* layout, long i);
bool LayoutHasScaledRun(const TextLayout* layout, long count);
Fixed LayoutLineWidth(const TextLayout* layout, long count);

// Spreads the options' share of the free width over the first count characters (a blank takes nine
// shares, any other character one; a too-wide line is squeezed equally) and answers the line start
// offset. justifyOut, when not null, receives the extra per character and the extra per blank.
Fixed JustifyText(const UniChar* chars, long count, const TextOptions* options, TextLayout* layout,
                  Fixed* justifyOut);

// The flush fraction for a justification code; stores the justification fraction.
Fixed ConvertToGfxFlush(long code, Fixed* justificationOut);

// The word around offset. breakTable is the locale's binary break table, empty when there is none
// (then words end at blanks and carriage returns).
void FindWordBreaks(const UniChar* text, long length, long offset, bool leadingEdge,
                    std::span<const uint8_t> breakTable, long* startOut, long* endOut);

// The position after up to two blanks and a carriage return that end a line.
const UniChar* SkipUpToTwoSpacesAndCR(const UniChar* p, const UniChar* end);
