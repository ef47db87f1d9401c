// Reflow: a set of items (view templates or data frames with bounds, paragraph text and style runs)
// laid out again for a new width and page height. Items that overlap vertically are gathered into
// groups of child templates placed relative to the group; a paragraph that stands alone is cut into
// pieces that each fit on a page, measured by a temporary paragraph view. A preflight lists the fonts
// that a set of items uses.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/Objects.h"

// The font of reflowed text when the options give none: family 1, size 12, plain.
constexpr long kDefaultReflowFont = 0x3001;
// The room kept below each group and after the last piece of a paragraph.
constexpr long kReflowGroupGap = 20;
// The group justification: centred in the parent, below the previous group, bounds from the children.
constexpr long kReflowGroupJustify = 0xA010;

// Registers `ReFlow` and `ReflowPreflight`.
void RegisterReflowNatives();

// `ReFlow(items, options, oldBounds, newBounds)`: the array of groups, NIL when items is NIL or a bounds
// frame cannot be read.
Ref FReFlow(const RefVar& rcvr, const RefVar& items, const RefVar& options, const RefVar& oldBounds,
            const RefVar& newBounds);
// `ReflowPreflight(items)`: a copy of `stylepreflight` holding the families, sizes, faces and compact
// fonts that the items' `viewFont` and styles use, each once.
Ref FReflowPreflight(const RefVar& rcvr, const RefVar& items);

// Cuts one paragraph item into pieces that fit the width and the room left on the page, appending one
// group per piece; *remaining becomes the room left below the last piece.
void ReflowText(const RefVar& item, const RefVar& options, const RefVar& groups, long width, long* remaining,
                long pageHeight);
// A new string of count characters.
Ref TextPart(const UniChar* chars, long count);
// The style runs of the characters from start to end (NIL when styles is not an array).
Ref SplitStyles(const RefVar& styles, int64_t start, int64_t end);
// The styles of a piece with fonts unified as the options ask and the ink printing scale given to its
// ink words; NIL for NIL styles.
Ref PieceStyles(const RefVar& styles, const RefVar& options, const RefVar& font, const RefVar& inkScale);
// A copy of the styles whose styles other than ink words are all font (NIL for a non-array).
Ref MungeAllStyles(const RefVar& styles, const RefVar& font);
// A copy of the styles whose ink words are copies with the ink scale as their font parameters.
Ref MungeInkScale(const RefVar& styles, const RefVar& inkScale);
// Adds a font's family, size, face and compact form to the preflight frame's lists, each once.
void SaveStylee(const RefVar& preflight, const RefVar& font);
