// Simple paragraphs: a string drawn in one font into a rectangle, broken into lines at blanks and at
// the locale's word boundaries, each line justified within the rectangle's width and the lines
// stacked by the font's line height. A box without a height (or width) grows to what the text needs.
#pragma once

#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"

// The height limit of a box that has no height of its own.
constexpr long kOpenBoxHeightLimit = 10000;

// Vertical placement codes of `TextBox`.
constexpr long kTextBoxCentred = 4;
constexpr long kTextBoxBottom = 8;

// Lays out (and, with draw, draws) the line that starts at offset; answers where the next line
// starts. breakTable is the locale's line-break table (a binary) or NIL.
long DrawSimpleLine(TRichString* richString, long offset, const FPoint* origin, StyleRecord* style,
                    TextOptions* options, const RefVar& breakTable, long* lineWidthOut, bool draw);
void DrawSimpleParagraph(TRichString* richString, const RefVar& fontSpec, Rect* box, long justify, bool draw,
                         long mode);
void TextBounds(TRichString* richString, const RefVar& fontSpec, Rect* box, long justify);
void TextBox(TRichString* richString, const RefVar& fontSpec, const Rect* box, long justify, long vertical,
             long mode);
// The line metrics of a font spec; all 0 when its font does not open.
void FontSpecInfo(const RefVar& fontSpec, FontInfo* info);
