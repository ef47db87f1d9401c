// The font-spec functions for scripts (reading and changing packed and frame font specs, munging the
// sizes of a styles array, a view's default font and the style new text gets), and the paragraph-height
// estimate. Paragraph and styled-text views are reached through hooks that their subsystems install.
#pragma once

#include <cstdint>

#include "graphics/Rectangles.h"
#include "objects/Objects.h"

class TView;

// What the styled-text engine offers for its views' styles (null until it registers its functions):
// the styles of a range, and changing them.
struct TXViewStylesHooks {
  Ref (*getStyles)(TView* view, int64_t start, int64_t end);
  void (*changeStyles)(TView* view, int64_t start, int64_t end, const RefVar& style, bool undoable);
};
extern TXViewStylesHooks gTXViewStylesHooks;

// What paragraph views offer the view functions (null until they register theirs): the style for text
// inserted at a paragraph view's selection; the style at an offset of a paragraph view; the first count
// characters from start of a paragraph's text and styles, with their ink words; and, for a paragraph
// laid out in its bounds, the offset just past its last visible line (-1 when all of it is visible)
// and the bounds of its last laid-out line (its own bounds when none is).
struct TParagraphStyleHooks {
  Ref (*insertionStyle)(TView* view);
  Ref (*styleAtOffset)(TView* view, int64_t offset);
  Ref (*extractRichString)(const RefVar& text, const RefVar& styles, int64_t start, int64_t count);
  int64_t (*offsetPastVisible)(TView* view);
  void (*boundsOfLastLine)(TView* view, Rect* bounds);
};
extern TParagraphStyleHooks gParagraphStyleHooks;

// View classes that carry styled text.
constexpr long kStyledTextViewClass = 108;

// The smallest height `ComputeParagraphHeight` answers.
constexpr long kMinimumParagraphHeight = 50;

// Registers the font functions.
void RegisterFontNatives();

Ref FGetFontFamilyNum(const RefVar& rcvr, const RefVar& font);
Ref FGetFontFace(const RefVar& rcvr, const RefVar& font);
Ref FMakeCompactFont(const RefVar& rcvr, const RefVar& family, const RefVar& size, const RefVar& face);
Ref FSetFontFamily(const RefVar& rcvr, const RefVar& font, const RefVar& family);
Ref FSetFontSize(const RefVar& rcvr, const RefVar& font, const RefVar& size);
Ref FSetFontFace(const RefVar& rcvr, const RefVar& font, const RefVar& face);
Ref FSetFontParms(const RefVar& rcvr, const RefVar& font, const RefVar& parameters);
Ref FGetDefaultFont(const RefVar& rcvr, const RefVar& view);
Ref FGetInsertionStyle(const RefVar& rcvr);
Ref FGetTextFlags(const RefVar& rcvr, const RefVar& view);
// `GetStyleAtOffset(offset)`: the style at an offset of the receiver's paragraph view.
Ref FGetStyleAtOffset(const RefVar& rcvr, const RefVar& offset);
Ref FMungeStyles(const RefVar& rcvr, const RefVar& styles, const RefVar& font);
Ref FComputeParagraphHeight(const RefVar& rcvr, const RefVar& paragraph, const RefVar& top,
                            const RefVar& width);

// A font spec with another size or face; an ink word is changed through the styled-text engine (or
// kept as it is without one).
Ref SetFontSize(const RefVar& font, long size);
Ref SetFontFace(const RefVar& font, long face);
