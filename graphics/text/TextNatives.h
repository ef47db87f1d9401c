// The script functions of the text layer: font metrics, string widths, truncation, text boxes and
// measured numbers.
#pragma once

#include "objects/RefHandles.h"

// Declares the native functions through which scripts reach the text layer. Each of them takes the
// script receiver first, then its arguments as `RefVar` references, and hands its result back as a
// `Ref`. Width and truncation come in pairs: one function is given a font spec by the script, its
// partner takes none. `RegisterTextNatives` stands apart, with neither receiver nor result.
Ref FLoadFontCache(const RefVar& receiver);
Ref FMeasuredNumberStr(const RefVar& receiver, const RefVar& numberString, const RefVar& maxWidth,
                       const RefVar& fontSpec);
Ref FFontAscent(const RefVar& receiver, const RefVar& fontSpec);
Ref FFontDescent(const RefVar& receiver, const RefVar& fontSpec);
Ref FFontLeading(const RefVar& receiver, const RefVar& fontSpec);
Ref FFontHeight(const RefVar& receiver, const RefVar& fontSpec);
Ref FStrFontWidth(const RefVar& receiver, const RefVar& string, const RefVar& fontSpec);
Ref FTextBox(const RefVar& receiver, const RefVar& string, const RefVar& style, const RefVar& box);
Ref FTextBounds(const RefVar& receiver, const RefVar& string, const RefVar& fontSpec,
                const RefVar& boundsFrame);
Ref FStrTruncate(const RefVar& receiver, const RefVar& string, const RefVar& width);
Ref FStyledStrTruncate(const RefVar& receiver, const RefVar& string, const RefVar& width,
                       const RefVar& fontSpec);
Ref FGetFontSize(const RefVar& receiver, const RefVar& fontSpec);
Ref FGetFontFamilySym(const RefVar& receiver, const RefVar& fontSpec);
Ref FStrWidth(const RefVar& receiver, const RefVar& string);

void RegisterTextNatives();
