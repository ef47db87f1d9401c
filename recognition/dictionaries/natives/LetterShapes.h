// The letter-shapes display: a view's letter (its `origin` character) and that letter's partner drawn
// as the cursive recognizer expects them written, one small drawing per variant, the variants of a
// group side by side in a rounded frame; a tap selects a group (a second tap animates the variant) and
// the selected group's weight can be set. Drawing goes to the current port; nothing is kept between
// calls but the selection, `gLIHiliteIndex`.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "graphics/Rectangles.h"
#include "objects/Objects.h"
#include "recognition/dictionaries/natives/LetterImages.h"

class TView;

// A box is 31 by 31 pixels; boxes and lines are 35 apart.
constexpr long kLetterBoxSize = 31;
constexpr long kLetterBoxPitch = 35;
constexpr long kStringShapeWidth = 22;
constexpr long kStringShapeHeight = 32;
// The animation of a tapped variant of the selected group: ticks before each stroke and per point.
constexpr long kHiliteDrawDelay = 16;
constexpr long kHiliteStrokeDelay = 3;

// The display index of the selected group's first variant (the shown letter's variants from 0, then
// its partner's).
extern long gLIHiliteIndex;

// The layout walker shared by the natives.
struct LetterCursor {
  Rect rect;
  long rows;
  long columns;
  long row;
  long column;
  long index;
  uint16_t letter;
  SLetterImages data;
  Handle weights;
  LIRecord letterRecord;
  LIRecord variantRecord;
  uint16_t groupStart;
  int16_t groupNumber;
  int16_t groupLength;
  uint16_t weight;
};

// The partner of an 8-bit letter code (the small letter of a capital, the closing mark of an opening
// one), 0 for none.
long PairedChar(long code);
// Fits the source rectangle into the box keeping its proportions with a 1-pixel margin; -1 for a box
// narrower or lower than 3 or a source of negative size, else 0.
long CalculateScreenRect(const Rect& source, const Rect& box, Rect* result);
// Maps the point linearly from one rectangle to the other; -1 (the point unchanged) when `to` is empty
// or `from` inverted.
long ConvertToScreenCoord(Point* point, const Rect& from, const Rect& to);
// One variant in one box: erased (and framed), guide lines, the strokes in the pattern of the weight.
long DrawLetterImage(SLetterImages data, LIRecord variant, const Rect& rect, long pattern, long strokeDelay,
                     long pointDelay, bool frame);
// A group of variants from `groupStart` in boxes from `rect`, the `selected` box drawn last (and
// animated by the delays).
long DrawLetterGroup(SLetterImages data, LIRecord letterRecord, long groupStart, long selected,
                     const Rect& rect, long weight, long drawDelay, long strokeDelay, bool frame);
// The number of groups of the letter whose weight reads 0.
long CountEnabledGroups(SLetterImages data, LIRecord letterRecord);

Ref FDrawLetterShapes(const RefVar& self);
Ref FClickLetterShapes(const RefVar& self, const RefVar& stroke);
Ref FCountLetterShapes(const RefVar& self);
Ref FGetHiliteWeight(const RefVar& self);
Ref FSetHiliteWeight(const RefVar& self, const RefVar& weight);
Ref FGetHiliteIndex(const RefVar& self);
Ref FSetHiliteIndex(const RefVar& self, const RefVar& index);
Ref FGetIndexChar(const RefVar& self, const RefVar& index);
Ref FGetLetterIndex(const RefVar& self, const RefVar& character);
Ref FDrawStringShapes(const RefVar& self, const RefVar& string, const RefVar& top);
void RegisterLetterShapesNatives();
