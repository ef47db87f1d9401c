// One-shot text: drawing or measuring a piece of text without keeping a text object (a record on the
// stack lives for the call), whole-pixel widths in one style, rich strings whose ink words become runs
// of their own, and the shortening of a string to a width with an ellipsis.
#pragma once

#include "graphics/text/TextObjects.h"
#include "objects/RichStrings.h"

// Values of the options' `measuredWidth` that one-shot layout reads before it measures.
constexpr uint32_t kOnceNoTruncate = 9;       // lay out without truncating at the width
constexpr uint32_t kOnceWithoutOptions = 10;  // also lay out as if there were no options

constexpr UniChar kEllipsisChar = 0x2026;

// Holds a rich string's characters while a call uses them.
class TRichChars {
 public:
  explicit TRichChars(TRichString* string) : fString(string), fChars(string->GrabPtr()) {}
  ~TRichChars() { fString->ReleasePtr(); }
  TRichChars(const TRichChars&) = delete;
  TRichChars& operator=(const TRichChars&) = delete;
  const UniChar* Get() const { return fChars; }

 private:
  TRichString* fString;
  const UniChar* fChars;
};

// A style record made from a font spec, released when it goes.
class TStyleFromSpec {
 public:
  explicit TStyleFromSpec(const RefVar& fontSpec) { CreateTextStyleRecord(fontSpec, &fStyle); }
  ~TStyleFromSpec() { DisposeStyleRecord(&fStyle); }
  TStyleFromSpec(const TStyleFromSpec&) = delete;
  TStyleFromSpec& operator=(const TStyleFromSpec&) = delete;
  StyleRecord* Get() { return &fStyle; }

 private:
  StyleRecord fStyle;
};

long DoTextOnce(const UniChar* chars, long length, StyleRecord** styles, const int16_t* runLengths,
                const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut, bool draw);
long DrawTextOnce(const UniChar* chars, long length, StyleRecord** styles, const int16_t* runLengths,
                  const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut);
long MeasureTextOnce(const UniChar* chars, long length, StyleRecord** styles, const int16_t* runLengths,
                     const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut);

// The width of a text in one style rounded to whole pixels (0 when the text procedure gave no bounds).
long MeasureOnce(const UniChar* chars, long count, StyleRecord* style);
long MeasureOnceFont(const UniChar* chars, long count, const RefVar& fontSpec);

long DoRichString(TRichString* richString, long offset, long length, StyleRecord* style, const FPoint* origin,
                  TextOptions* options, TextBoundsInfo* boundsOut, bool draw);
long DrawRichString(TRichString* richString, long offset, long length, StyleRecord* style,
                    const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut);
long MeasureRichString(TRichString* richString, long offset, long length, StyleRecord* style,
                       const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut);

// Shortens the string object in place to fit maxWidth pixels in the font, ending it with U+2026, and
// answers it. A string that must change and is read-only is refused (-48214).
Ref StyledStrTruncate(const RefVar& string, long maxWidth, const RefVar& fontSpec);
