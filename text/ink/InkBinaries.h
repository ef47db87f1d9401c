// Ink binaries: the three classes of ink (`ink`, `ink2`, `inkWord`), the 8-byte trailer that turns a
// codec stream into an ink word and its expanded `InkWordInfo`, and the operations that make ink from
// stroke lists. The stroke data is always a codec stream that nothing here looks inside. A binary of
// class `inkWord` shorter than its trailer, or an address record whose count cannot hold one, is not an
// ink word for any operation here: no trailer is read from it and it has no codec data.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/Rectangles.h"
#include "objects/RefHandles.h"

class TStroke;

constexpr long kInkWordTrailerBytes = 8;

// The expanded trailer: the first seven fields are stored, the rest follow from them.
struct InkWordInfo {
  unsigned long origWidth;
  unsigned long origAscent;
  unsigned long origDescent;
  unsigned long origXHeight;
  unsigned long fontFace;
  unsigned long scale;  // 16.16
  unsigned long origPenSize;
  unsigned long origFontSize;
  unsigned long curFontSize;
  unsigned long stdPenWidth;
  unsigned long curWidth;
  unsigned long curHeight;
  unsigned long curAscent;
  unsigned long curXHeight;
  unsigned long curDescent;
};

// The packed trailer: two big-endian words, bytes 0-3 then 4-7.
//
//   word 0  bits 31-22  origWidth        word 1  bits 31-22  origXHeight
//           bits 21-12  origAscent               bits 21-6   scale bits 23-8 (16.16, truncated)
//           bits 11-2   origDescent              bits 5-4    face bits 8-7
//           bits 1-0    origPenSize - 1          bits 3-0    face bits 3-0
//
// Packing masks every field to its width.
struct PackedInkWordInfo {
  uint8_t bytes[kInkWordTrailerBytes];
};

// Class tests; false for anything that is not a binary.
bool IsInk(Ref value);
bool IsRawInk(Ref value);
bool IsOldRawInk(Ref value);
// An `inkWord` binary long enough to hold its trailer.
bool IsWholeInkWord(Ref value);

long GetGfxFace(long raw);
long GetRawFace(long face);
long GetInkWordFontSize(long xHeight);
long GetStdInkWordPenWidth(long fontSize);
// round(value x scale): the Fixed product of value << 16 and the scale, half rounded up.
long InkScaleRound(long value, Fixed scale);

void PackInkWordInfo(PackedInkWordInfo* packed, long width, long ascent, long descent, long xHeight,
                     Fixed scale, long face, long penSize);
void ExpandPackedInkWordInfo(const PackedInkWordInfo* packed, InkWordInfo* info);

// Each answers false (info zeroed, nothing written) for a value that is not a whole ink word.
bool GetPackedInkWordInfo(const RefVar& inkWord, PackedInkWordInfo* packed);
bool SetPackedInkWordInfo(const RefVar& inkWord, const PackedInkWordInfo* packed);
bool GetInkWordInfo(const RefVar& inkWord, InkWordInfo* info);

// Trailer edits; each answers the ink word, changed in place (untouched when it is not a whole one).
Ref SetInkWordFontParms(const RefVar& inkWord, const RefVar& params);
Ref SetInkWordFontSize(const RefVar& inkWord, long size);
Ref SetInkWordPenSize(const RefVar& inkWord, long pen);
Ref SetInkWordScale(const RefVar& inkWord, Fixed scale);
Ref SetInkWordFontFace(const RefVar& inkWord, long face);
Ref AdjustInkWordXHeight(const RefVar& inkWord, bool numbersExpected);

// Stroke lists (null-terminated new[] arrays, disposed with `DisposeTStrokes`).
void UnionBounds(TStroke** strokes, Rect* rect);
void InkBounds(TStroke** strokes, Rect* rect);
void OffsetStrokes(TStroke** strokes, Fixed dh, Fixed dv);
void ScaleStrokesForInkWord(TStroke** strokes, Rect* bounds);
// The baseline finder: the x-height line's ends, then the baseline's. The word engines' shared finder
// when one is installed; otherwise the strokes' bounds with the x-line a third of the way down and the
// baseline at the bottom.
void FindInkBaseline(TStroke** strokes, Point* points);
void GetPackedInkWordInfoFromStrokes(TStroke** strokes, PackedInkWordInfo* packed);

// A new `ink2` (or, asInkWord, `inkWord`) binary of the strokes; nil when no codec can write them.
// *error (when given) receives the ink error code of the failure, 0 on success.
Ref InkCompress(TStroke** strokes, bool asInkWord, long* error = nullptr);
// The same, throwing the failure's code as "evt.ex.outofmem" (memory) or "evt.ex" (anything else).
Ref TStrokesToInk(TStroke** strokes, Rect* bounds);
Ref TStrokesToInkWord(TStroke** strokes, Rect* bounds);

// The codec data of an ink binary and its length (without the trailer of an ink word); null for nil, a
// non-binary or an ink word too short for its trailer. The data is the binary's own: it moves when the
// heap does.
const uint8_t* InkData(const RefVar& ink, long* length);

// The address form: a record of a host-order 16-bit count, then that many bytes of ink-word content.
const uint8_t* GetInkWordAddrData(Ref ref);
bool GetInkWordAddrInfo(Ref ref, InkWordInfo* info);
