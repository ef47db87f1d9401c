// The two caches of a laid-out paragraph: the text-object cache (one text object per run of characters
// that share a line, in text order) and the line-info cache (one `LineInfo` per line). Both are pointer
// blocks of words: the capacity's entries, then a 0 word and a -1 word; the used entries are packed at
// the front and end at the first 0. Also the character scanner through which text objects reach the
// paragraph's text, the splitting of style-run lengths between text objects, tab-stop arithmetic and the
// conversions between text-object geometry and view pixels.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/Rectangles.h"
#include "graphics/text/TextObjects.h"
#include "objects/Objects.h"

class TParagraphView;

using CacheBlock = intptr_t*;

// Both caches grow by this many entries when full.
constexpr long kCacheGrowth = 5;
// Past the explicit tab stops there is a stop every 48 pixels.
constexpr long kImplicitTabWidth = 48;

// One laid-out line.
struct LineInfo {
  int64_t start;            // offset of the line's first character
  int64_t end;              // offset just past its last character
  int64_t firstRun;         // text-object cache index of its first text object
  int64_t endRun;           // just past its last one (firstRun for a line without text objects)
  int64_t endsInSpace;      // the character before end is white space
  int64_t nextBaselineGap;  // from the line's bottom to the next line's baseline
  int64_t descent;          // from the baseline to the bottom
  Rect bounds;              // in the view's coordinates
};

// What a text object's character field holds: the paragraph, the offset of the run's first character,
// and the text string while the graphics code reads it (locked).
struct TextRef {
  TParagraphView* view = nullptr;
  int64_t offset = 0;
  RefStruct text;
  ~TextRef();
};

// The scanner of text objects made over a `TextRef`: -2 locks the paragraph's text, -1 unlocks it, any
// other index gives the characters from the run's offset + index.
long TextRefScanner(const void* source, long index, long count, long elementSize, void** place);
// Options for a justification (low two bits: 0 left, 1 right, 2 centred, 3 full), a width in pixels and
// a transfer mode, read through `TextRefScanner`.
void InitializeTextOptions(TextOptions* options, long justification, long width, long transferMode);

void InitializeCache(CacheBlock cache, long capacity);
long CacheMaxLength(const intptr_t* cache);
long CacheLength(const intptr_t* cache);
// min(length / 32 + 1, screen height / 10) entries, at least one.
long InitialCacheCapacity(int64_t textLength);

void InitializeTextObjectCache(CacheBlock* cache, int64_t textLength, TextOptions* viewOptions);
// Disposes every text object with its `TextRef`, its run lengths and its options unless they are the
// view's own; the entries become 0.
void DestroyTextObjectCacheContents(CacheBlock cache, TextOptions* viewOptions);
void GrowTextObjectCache(CacheBlock* cache, long added);
// Disposes one text object of the cache with what it owns (its entry stays the caller's to clear).
void DestroyCachedTextObject(long text, TextOptions* viewOptions);
void DestroyTextObjectCache(CacheBlock* cache, TextOptions* viewOptions);
void InitializeLineInfoCache(CacheBlock* cache, int64_t textLength);
void DestroyLineInfoCache(CacheBlock* cache);
void GrowLineInfoCache(CacheBlock* cache, long added);
inline LineInfo* LineAt(const intptr_t* cache, long index) {
  return reinterpret_cast<LineInfo*>(cache[index]);
}
inline long TextObjectAt(const intptr_t* cache, long index) {
  return static_cast<long>(cache[index]);
}

// Hands the next count characters of the style-run lengths to one text object; the cursors point into
// a paragraph's run lengths and its null-terminated style records. The run where count is reached gives
// *lastStyle and loses the characters taken from it (the last run grows when the runs end first). With
// copy, answers a new block of the lengths taken (the whole runs before, then the part of that run),
// which the caller frees with `DisposPtr`; otherwise null.
int16_t* UpdateStyleRunLengths(int16_t** runLengths, StyleRecord*** styles, StyleRecord*** lastStyle,
                               int64_t count, bool copy);

// The characters a string holds before its final 0 (0 for anything but a string).
inline int64_t StringCharCount(Ref text) {
  return IsString(text) ? std::max<int64_t>((Length(text) - 2) / 2, 0) : 0;
}
// The character at offset of a string; 0 outside it or for anything but a string.
inline UniChar StringCharAt(Ref text, int64_t offset) {
  if (offset < 0 || offset >= StringCharCount(text)) return 0;
  return reinterpret_cast<const UniChar*>(BinaryData(text))[offset];
}

// The number of explicit tab stops of a `tabs` value (0 for anything but an array).
long TabStopCount(const RefVar& tabs);
// The position of stop index (explicit stops first, then one every 48 pixels past the last).
long TabStopPosition(const RefVar& tabs, long leftEdge, long index);
// The first stop, at index *stopIndex or later, whose position is greater than x; *stopIndex becomes its
// index.
long FindNextTabStop(const RefVar& tabs, long leftEdge, long x, long* stopIndex);
// The offset of the first tab or carriage return of a 0-terminated text, or -1.
long NextTabOrCRCharOffset(const UniChar* chars, bool* isReturn);
// The largest ascent, descent, line ascent and line descent over the style records first to last
// (pointers into one array); all 0 when first is after last.
long GetMaxAscent(StyleRecord* const* first, StyleRecord* const* last, long* descent, long* lineAscent,
                  long* lineDescent);
long LeftEdgeOfEmptyLine(const Rect& bounds, long justification);

FPoint TPoint2FPoint(Point point);
Point FPoint2TPoint(FPoint point);
Rect FRect2TRect(const FRect& rect);
inline long RoundFixed(Fixed value) {
  return static_cast<int16_t>((static_cast<int64_t>(value) + 0x8000) >> 16);
}

void GetTextObjBounds(long text, Rect* bounds);
void GetTextObjBaseline(long text, Point* baseline);
void SetTextObjBaseline(long text, Point baseline);
Fixed GetTextObjFlush(long text);
void CharLeftEdge(long text, long index, Point* point);
long CoordToInterCharGap(long text, long h);
long CoordToChar(long text, long h);
// Helpers of the caches' users: a text object's offset in the paragraph and its character count.
int64_t TextObjOffset(long text);
long TextObjLength(long text);
