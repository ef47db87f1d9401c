// Stroke intake and word breaking of the print engine's word recognizer: each stroke is scaled to
// 1/72 inch, cut when it is too wide for one character, and either joins the word being written,
// ends it, or is held back until the next stroke decides whether a horizontal gap began a new word.
// While strokes are added the writer's stroke sizes and gaps are learned.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "recognition/shapes-print/PrintWordGaps.h"

struct TesStroke;
struct WordRecog;

// Cutting too-wide strokes: the width, as a multiple of the expected character width, from which a
// stroke is considered for fragmentation.
constexpr Fixed kMinFragmentWidthMultiple = 29491;  // 0.45

// The break decisions.
constexpr long kWordDecisionForced = -1;
constexpr long kWordDecisionNone = 0;
constexpr long kWordDecisionGap = 1;
constexpr long kWordDecisionBack = 2;
constexpr long kWordDecisionNewLine = 3;

// Split-stroke references: the fragment being fed and the middle of the stroke it was cut from, and
// the same for the split before. Fragments are placed where their whole stroke was.
extern TesStroke* gXGapStroke;
extern Fixed gXGapMidX;
extern TesStroke* gPrevXGapStroke;
extern Fixed gPrevXGapMidX;
// Gap references: the largest right edge and centroid x of the strokes so far, and whether the last
// stroke was a fragment. They persist across words.
extern Fixed gLastStrokeRight;
extern Fixed gLastStrokeAdvance;
extern uint8_t gLastStrokeWasCut;

// Forgets a split-stroke reference to a stroke about to be destroyed.
void WordRecogForgetSplitStroke(const TesStroke* stroke);

// WordRecogAddStroke (declared with the recognizer): mode 0 breaks words by geometry, 1 never breaks
// them, 2 or more ends the word (with or without a stroke); the break mode is stored in each stroke.
// Holds the stroke for the word; a nonzero end ends the word first.
void WordRecogAddStroke2(WordRecog* wr, TesStroke* stroke, Fixed cx, int, long end, long breakMode,
                         Fixed prob);
Fixed WordRecogStrokeMidX(const TesStroke* stroke);
// 0 small or neither, 1 flat, 2 upright.
long WordRecogStrokeType(const WordRecog* wr, const TesStroke* stroke);
long WordRecogIsStrokeTooWide(const WordRecog* wr, const TesStroke* stroke, Fixed factor);
long WordRecogStrokeNeedsFragmenting(const WordRecog* wr, const TesStroke* stroke);
long WordRecogStrokeIntersectsTwoVerticalStrokes(const WordRecog* wr, const TesStroke* stroke);
long StrokeEndRunsThrough(const TesStroke* stroke, Fixed x1, Fixed x2, Fixed y);
long WRWalkBack(WordRecog* wr, const TesStroke* stroke, long start, int* limit, long fallback);
long WRSegWordXGap(const TesStroke* stroke, const SegWordInk* ink, WordRecog* wr, int* prob);
void WRFoldBand(long n, Fixed top, Fixed bottom, Fixed cy, Fixed h, int* bandTop, int* bandBottom,
                int* bandCentre);
void WRWordFromLast(WordRecog* wr);
void WRSaveWord(WordRecog* wr);
