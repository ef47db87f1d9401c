// Simple paragraphs. A paragraph always ends: it ends at a character 0, and a line that consumes
// nothing (its first character alone is wider than the box) ends it, so that a font without height
// (no fonts at all) cannot make it lay out the same line forever.
#include "graphics/text/SimpleParagraphs.h"

#include <algorithm>

#include "interpreter/Locale.h"
#include "objects/Objects.h"

namespace {

constexpr UniChar kBlankChar = 32;
constexpr UniChar kReturnChar = 13;

// The word around offset: by the break table when it is a binary, else by blanks. The table's bytes
// are fetched afresh for the call, which allocates nothing.
void WordAround(const UniChar* text, long length, long offset, const RefVar& breakTable, long* start,
                long* end) {
  // A NIL or non-binary table leaves the span empty, and FindWordBreaks then ends words at blanks
  // and carriage returns.
  std::span<const uint8_t> table;
  if (IsBinary(breakTable)) {
    table = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(BinaryData(breakTable.Get())),
                                     static_cast<size_t>(Length(breakTable)));
  }
  FindWordBreaks(text, length, offset, true, table, start, end);
}

}  // namespace

long DrawSimpleLine(TRichString* richString, long offset, const FPoint* origin, StyleRecord* style,
                    TextOptions* options, const RefVar& breakTable, long* lineWidthOut, bool draw) {
  TRichChars chars(richString);
  const long total = richString->TextCount();
  const UniChar* p = chars.Get() + offset;
  const long left = total - offset;
  // A return in first place is an empty line: it is consumed with width 0, and neither measured
  // nor drawn. In "a", return, return, "b", the first line skips one return and ends at 2, and the
  // second return makes the blank line and ends at 3.
  if (left > 0 && p[0] == kReturnChar) {
    *lineWidthOut = 0;
    return offset + 1;
  }
  long lineLength = 0;
  while (lineLength < left && p[lineLength] != kReturnChar && p[lineLength] != 0)
    ++lineLength;
  StyleRecord* styles[1] = {style};
  TextBoundsInfo bounds;
  long fit = MeasureTextOnce(p, lineLength, styles, nullptr, origin, options, &bounds);
  // The cut needs moving only when it splits a word, not when a blank lies on either side of it.
  // For "hello world" with fit 8, the word around the cut starts at 6, so the line keeps "hello "
  // and the next starts at "world".
  if (fit < lineLength && !(fit > 0 && p[fit - 1] == kBlankChar) && p[fit] != kBlankChar) {
    long start = 0;
    long end = 0;
    WordAround(p, left, fit, breakTable, &start, &end);
    // A word that starts with the line cannot move down whole, so it stays cut where the width ran
    // out.
    if (start != 0) fit = start;
    // Measured again because bounds still describes the longer line, and the reported width comes
    // from it.
    fit = MeasureTextOnce(p, fit, styles, nullptr, origin, options, &bounds);
  }
  *lineWidthOut = FixedToWholePixels(bounds.width);
  if (draw) DrawTextOnce(p, fit, styles, nullptr, origin, options, nullptr);
  // A third blank is not skipped and opens the next line.
  const UniChar* next = SkipUpToTwoSpacesAndCR(p + fit, chars.Get() + total);
  return static_cast<long>(next - chars.Get());
}

void FontSpecInfo(const RefVar& fontSpec, FontInfo* info) {
  TStyleFromSpec style(fontSpec);
  GetStyleFontInfo(style.Get(), info);
}

void DrawSimpleParagraph(TRichString* richString, const RefVar& fontSpec, Rect* box, long justify, bool draw,
                         long mode) {
  const long height = box->bottom - box->top;
  const long limit = height < 1 ? kOpenBoxHeightLimit : height;
  const long width = box->right - box->left;
  TStyleFromSpec style(fontSpec);
  FontInfo metrics;
  GetStyleFontInfo(style.Get(), &metrics);
  const long lineHeight = metrics.ascent + metrics.descent + metrics.leading;
  // The origin is the baseline, not the box top: top 10 with ascent 12 puts the first line at y
  // 22.
  FPoint origin{static_cast<Fixed>(box->left * kFixedOne),
                static_cast<Fixed>((box->top + metrics.ascent) * kFixedOne)};
  TextOptions options{};
  options.flush = ConvertToGfxFlush(justify, &options.justification);
  // Width 0 turns off truncation, justification and flush, so a box without width breaks lines
  // only at returns.
  options.width = width > 0 ? static_cast<Fixed>(width * kFixedOne) : 0;
  options.mode = mode;
  RefVar breakTable;
  if (NOTNIL(IntlResources())) {
    RefVar slot(Intern("lineBreakTable"));
    breakTable = GetLocaleSlot(slot);
  }
  long totalHeight = 0;
  long widest = 0;
  const long length = richString->TextCount();
  // The height is tested before a line is laid out, so the last one may pass the bottom. With
  // height 30 and line height 12, lines start at 0, 12 and 24, and the third reaches 36.
  for (long offset = 0; offset < length && totalHeight <= limit && richString->GetChar(offset) != 0;) {
    long lineWidth = 0;
    const long next =
        DrawSimpleLine(richString, offset, &origin, style.Get(), &options, breakTable, &lineWidth, draw);
    totalHeight += lineHeight;
    widest = std::max(widest, lineWidth);
    origin.y += static_cast<Fixed>(lineHeight * kFixedOne);
    // The line that could not advance has already been added to the height and the width.
    if (next <= offset) break;
    offset = next;
  }
  // Only a missing dimension is changed; a box with its own height keeps its bottom even when the
  // text is shorter or longer.
  if (height < 1) box->bottom = static_cast<int16_t>(box->top + totalHeight);
  if (width < 1) box->right = static_cast<int16_t>(box->left + widest);
}

void TextBounds(TRichString* richString, const RefVar& fontSpec, Rect* box, long justify) {
  DrawSimpleParagraph(richString, fontSpec, box, justify, false, 1);
}

void TextBox(TRichString* richString, const RefVar& fontSpec, const Rect* box, long justify, long vertical,
             long mode) {
  Rect copy = *box;
  if (vertical != 0) {
    Rect measured = *box;
    // An empty height makes the measuring pass report the text's real height instead of keeping
    // the box's.
    measured.bottom = measured.top;
    DrawSimpleParagraph(richString, fontSpec, &measured, justify, false, 1);
    // In a box 100 high, text 36 high leaves 64: bottom placement shifts by 64, centring by 32.
    // Text taller than the box gives a negative slack and moves up.
    const long slack = (box->bottom - box->top) - (measured.bottom - measured.top);
    long shift = 0;
    if (vertical == kTextBoxBottom) shift = slack;
    if (vertical == kTextBoxCentred) shift = slack / 2;
    OffsetRect(&copy, 0, shift);
  }
  DrawSimpleParagraph(richString, fontSpec, &copy, justify, true, mode);
}
