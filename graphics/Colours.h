// The colour model: 16-bit RGB components, the packed colour 0x10RRGGBB that scripts hold, the
// darkness of a colour at a depth, and the 256-colour palette of the 8-bit colour screen with its
// nearest-colour table (both built on first use and never changed).
#pragma once

#include <cstdint>

constexpr long kPackedColourMark = 0x10000000;

long PackRGBvalues(long r, long g, long b);
void UnpackRGBvalues(long packed, long* r, long* g, long* b);

// The darkness of a colour at depth 1..32 with the caller's rounding shift: 0 for white, the largest
// value for black; 0 for a depth outside 1..32.
unsigned long ColourDarkness(long r, long g, long b, long roundingShift, long depth);
// The pixel value of a colour: the palette index on the colour screen at depth 8, else the darkness.
unsigned long RGBtoGray(long r, long g, long b, long roundingShift, long depth);
void GrayToRGB(unsigned long value, long* r, long* g, long* b, long depth);

void SetColourScreen(bool colour);  // called by a host that drives an 8-bit colour display
bool ColourScreen();

constexpr long kPaletteSize = 256;
const uint8_t* ColourPalette();  // 256 entries of red, green, blue bytes
long ColourToIndex(long r, long g, long b);
void IndexToColour(long index, long* r, long* g, long* b);

// The colour's pixel value at the current port's depth, as the tone script functions compute it.
unsigned long PackedColourTone(long packed);
