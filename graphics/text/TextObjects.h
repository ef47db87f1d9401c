// Text objects: one line of styled 16-bit text with its origin and layout options, and the text
// procedure through which every operation on it (drawing, measuring, hit-testing) goes. Each operation
// lays the text out afresh in temporary buffers and frees them before it returns; only the layout
// level, the scales and a lowered length survive.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/GrafPorts.h"
#include "graphics/text/TextLayout.h"

struct TextObject {
  const void* chars;          // the 16-bit characters, or whatever the options' scanner reads
  long length;                // lowered by layout to the characters that fit
  StyleRecord** styles;       // one style per run
  const int16_t* runLengths;  // null: one run of the whole text
  FPoint origin;              // left end of the baseline, user coordinates
  TextOptions* options;       // may be null
  uint32_t flags;
  void* layoutBuffer1;
  long appendedLength;
  void* layoutBuffer2;
  Fixed xScale;  // scales of the last layout; 0 reads as 1.0
  Fixed yScale;
  void* layoutBuffer3;
  int64_t layoutWords[2];
  void* opParams;  // parameter block of the pending operation
};

// Text objects are passed as the handle's value; a record on the stack is reached through a pointer
// to a pointer to it (flag bit 31 clear).
using TextHandle = TextObject**;
inline TextObject* TextOf(long h) {
  return *reinterpret_cast<TextHandle>(h);
}

// flags.
constexpr uint32_t kTextLevelMask = 0xFF;
constexpr uint32_t kTextOperationShift = 8;
constexpr uint32_t kTextOperationMask = 0xFF00;
constexpr uint32_t kTextBuffer2IsTemp = 1u << 29;
constexpr uint32_t kTextBuffer1IsTemp = 1u << 30;
constexpr uint32_t kTextIsHandle = 1u << 31;

// Layout levels.
constexpr long kTextLevelNone = 0;
constexpr long kTextLevelAppended = 1;
constexpr long kTextLevelMeasure = 2;
constexpr long kTextLevelPositions = 3;

// Operation codes and their parameter blocks.
constexpr long kTextOpDraw = 0;
constexpr long kTextOpFitCount = 1;      // long out
constexpr long kTextOpBounds = 2;        // six Fixed out
constexpr long kTextOpJustifyInfo = 4;   // three Fixed out
constexpr long kTextOpCharToPoint = 8;   // STextCharToPoint
constexpr long kTextOpPointToChar = 16;  // STextPointToChar
constexpr long kTextOpArrow = 32;        // STextArrow

// The bounds block: line start, advance width, vertical advance, largest ascent, descent, leading.
constexpr long kTextBoundsWords = 6;

struct STextCharToPoint {
  long offset;
  FPoint* point;
};
struct STextPointToChar {
  FPoint point;
  long result;
};
struct STextArrow {
  long offset;
  uint8_t forward;
  long result;
};

// Bounds of a line in user coordinates; all zero when the text procedure reported none.
struct TextBoundsInfo {
  Fixed left;
  Fixed top;
  Fixed right;
  Fixed bottom;
  Fixed leading;
  Fixed width;
  Fixed advanceV;
};

// `GetTextObjField` and `SetTextObjField` selectors.
enum TextObjectField : long {
  kTextChars = 0,
  kTextLength = 1,
  kTextStyles = 2,
  kTextRunLengths = 3,
  kTextOrigin = 4,
  kTextOptions = 5,
  kTextBoundsInfo = 6,
  kTextJustifyInfo = 7,
  kTextCondense = 8,
};

// The character access of one operation: begins the scanner's use and gets the characters, ends the
// use when it goes (also when an exception passes through the operation).
class TTextObjectChars {
 public:
  explicit TTextObjectChars(const TextObject* object);
  ~TTextObjectChars();
  TTextObjectChars(const TTextObjectChars&) = delete;
  TTextObjectChars& operator=(const TTextObjectChars&) = delete;
  const UniChar* Chars() const { return fChars; }

 private:
  const UniChar* fChars = nullptr;
  const void* fSource;
  TextScannerProc fScanner;
};

long DefaultTextScanner(const void* source, long index, long count, long elementSize, void** place);

long NewText(const void* chars, long length, StyleRecord** styles, const int16_t* runLengths,
             const FPoint* origin, TextOptions* options);
void DisposeText(long h);
long DrawTextObj(long h);
long CallDrawText(long h, Fixed xScale, Fixed yScale);
long GetTextObjField(long h, long field, void* out);
long SetTextObjField(long h, long field, intptr_t value);
long PointToChar(long h, const FPoint* point);
long CharToPoint(long h, long offset, FPoint* point);
long TextArrowOffset(long h, long offset, bool forward);
long RemapCharWidths(long h);

// Layout under the operations and the glyph drawing.
long HostLayOut(TextObject* object, TextLayout* layout, Fixed* lineStart, Fixed* justifyOut);
void HostDoneLayOut(TextLayout* layout);
Fixed LayoutAdvance(const TextObject* object, const TextLayout* layout, long count);
long UpdateLayoutState(long h, long level, Fixed xScale, Fixed yScale);
void InvalCachedTextInfo(long h);
void CalcTextAdvance(long h, FPoint* point, long count);
void CalcTextBounds(long h, Fixed* out, Fixed xScale, Fixed yScale);
Fixed DoCharToPoint(long h, STextCharToPoint* block, Fixed xScale, Fixed yScale);
void DoPointToChar(long h, STextPointToChar* block, Fixed xScale, Fixed yScale);
void DoTextArrow(long h, STextArrow* block, Fixed xScale, Fixed yScale);

// The six-word bounds block as line bounds about the origin (all zero when both the advance width and
// the vertical advance are all ones).
void BoundsBlockToInfo(const Fixed* block, const FPoint* origin, TextBoundsInfo* info);

// Records the text into the port's open picture, if any.
void DoPutText(long h, Fixed hScale, Fixed vScale);
