// View patterns: the small pattern codes of `viewFormat` and the pattern values that a view's slots
// (and shape styles) hold, turned into patterns of the graphics subsystem. The five standard patterns
// are shared and never freed; every other pattern made here belongs to the caller, who tracks that
// with a made-here flag.
#pragma once

#include "graphics/PixelMaps.h"
#include "objects/Objects.h"

// Pattern codes of `viewFormat` (fill, frame and line).
constexpr long kPatternCodeSlip = 13;    // a slip frame with the slip picture at its top
constexpr long kPatternCodeCustom = 14;  // the pattern comes from the view's slot
constexpr long kPatternCodeSlipPlain = 15;

// Sets the pen pattern for a pattern code: 1 white, 2 light gray, 3, 13 and 15 gray, 4 dark gray,
// 5 and 12 black. 14 answers true and sets nothing (the caller uses the custom slot); any other code
// answers false.
bool SetPattern(long code);

// Makes the pattern of a value: an integer n >= 1 (bit 28 clear) is standard pattern n - 1; bit 28
// set is an RGB colour; a `ditherPattern` frame, a `grayPattern` object or a binary of 8 bytes or more
// make a new pattern. When a pattern is made, *pattern's previous one is freed first if *madeHere was
// set (standard patterns are never freed), *madeHere becomes true and the answer is true. An integer
// <= 0 answers false; values that change nothing (other frames, arrays, binaries shorter than 8 bytes)
// answer keep.
bool GetPattern(const RefVar& value, bool* madeHere, PatternHandle* pattern, bool keep);
