// Style runs: a paragraph's `styles` slot, an array of pairs (run length in characters, style), where a
// style is a font spec (a packed integer or a font frame) or an ink word (a binary of class `inkWord`,
// which stands in the text as the character 0xF701). The run lengths add up to the text's length once
// `CorrectAnyBadStyleRuns` has seen them. A styles value may also be NIL (no runs) or one style by
// itself, which the readers take as one run covering everything.
//
// Also the functions that save a paragraph's styles and tab stops together and read a saved value back.
//
// Scripts write these arrays, so every walk here is bounded by the array: a run length that is not an
// integer throws the bad-type exception -48406, a negative one counts as 0, a trailing odd element is
// left alone, and ranges are cut to the runs. Lengths are written back as integers of 30 bits.
#pragma once

#include <cstdint>

#include "objects/Objects.h"

// The error of a change to a read-only styles array.
constexpr long kParagraphErrReadOnlyStyles = -8009;
// Run lengths are stored in 30 bits.
constexpr int64_t kRunLengthMask = 0x3FFFFFFF;

// The number of runs (pairs) of a styles array; 0 for anything else.
long StyleRunCount(Ref styles);
// The length of run i: an integer check (-48406), a negative length read as 0.
int64_t StyleRunLength(Ref styles, long run);
// The sum of the run lengths (0 for a value that is not an array).
int64_t TotalRunLength(const RefVar& styles);
// An insertion of count characters at offset: the run that holds offset (the one starting there, at a
// boundary), or the last run at or past the end, grows by count.
void RunsInsert(const RefVar& styles, int64_t offset, int64_t count);
// A deletion of count characters at offset: each run loses its overlap with the range (positions from
// before the call); a run left with no characters goes, with its style.
void RunsDelete(const RefVar& styles, int64_t offset, int64_t count);
// Makes the runs add up to textLength (negative lengths become 0, the last run grows or the tail is
// cut). A read-only array that needs a change throws "evt.ex" with -8009 before anything changes.
void CorrectAnyBadStyleRuns(const RefVar& styles, int64_t textLength);
// The style of the character at offset: the run that starts at a boundary, the last run at or past the
// end (its offset in run then being its length). A value that is not an array is its own style (run 0,
// offset as given). An empty array throws the out-of-bounds exception. The out-pointers may be null.
Ref GetStyleAtOffset(const RefVar& styles, int64_t offset, long* runIndex, int64_t* offsetInRun);
// How many runs, from firstRun on, a stretch of length characters reaches into.
long CountStylesForLength(const RefVar& styles, long firstRun, int64_t length);
// A new styles array for the characters [offset, offset + length); with copy each style is a shallow
// copy. A range starting at the end gives [0, last style].
Ref GetStylesOfRange(const RefVar& styles, int64_t offset, int64_t length, bool copy);
// Gives the characters [start, end) the one style (the very object). The range is cut to the runs.
void SetStyleOfRange(const RefVar& styles, const RefVar& style, int64_t start, int64_t end);
// Merges each run with the following runs of the same style object and with empty ones; the first run
// stays even when empty.
void CompactStyleRuns(const RefVar& styles);
// True when the value is an array with an ink word among its styles.
bool StyleArrayContainsInk(const RefVar& styles);

// A saved paragraph value: a styles array, or a frame of `styles`, `tabs` and `correctInfo`.
Ref SaveStylesAndTabStopsArrays(const RefVar& styles, const RefVar& tabs);
Ref ExtractStylesArray(const RefVar& saved);
Ref ExtractTabStopsArray(const RefVar& saved);
Ref ExtractCorrectInfo(const RefVar& saved);

// The characters [offset, offset + length) of a paragraph's text (both cut to the text), as a string, or
// as a rich string when ink words fall in the range; a negative offset or length gives an empty string.
Ref ExtractRichStringFromParaSlots(const RefVar& text, const RefVar& styles, int64_t offset, int64_t length);
