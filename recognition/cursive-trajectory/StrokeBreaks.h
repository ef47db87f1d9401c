// The kinds of the breaks between strokes: each ordinary break (code 18) becomes one letter's ink
// (code 1), stays an ordinary gap, becomes a gap before a higher second stroke (19) or a wide gap
// (20), by the slant-corrected horizontal gap between the strokes inside the core band and by the
// other gaps of the word. The measured gap is kept in the break's `ipoint0`.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// The break codes: strokes joined, ordinary, before a higher second stroke, wide.
constexpr uint8_t kBreakJoined = 1;
constexpr uint8_t kBreakOrdinary = 18;
constexpr uint8_t kBreakHigher = 19;
constexpr uint8_t kBreakWide = 20;
// The index an empty search gives.
constexpr long kNoIndex = 65535;

int make_different_breaks(low_type* low);
// The slant-corrected horizontal gap from the stroke b1..e1 to the stroke b2..e2, negative when
// they overlap.
long GetDxBetweenStrokes(low_type* low, long b1, long e1, long b2, long e2);
// Whether some point of i1..i2 lies with ylo <= y <= yhi; then the box of those points and the
// indices of their extreme points (each the middle of its run of equal values). Otherwise an empty
// box and kNoIndex for every index.
bool GetTraceBoxInsideYZone(const int16_t* x, const int16_t* y, long i1, long i2, int16_t ylo, int16_t yhi,
                            _RECT* box, long* ixmax, long* ixmin, long* iymax, long* iymin);
// Whether the second piece j1..j2 is a curved stroke that rises above the straight first piece
// i1..i2 and lies over it; p1 is the element between the two strokes, p2 the one before it and s3
// the second stroke's first element.
bool SecondHigherFirst(low_type* low, SPEC_TYPE* p1, SPEC_TYPE* p2, SPEC_TYPE* s3, long i1, long i2, long j1,
                       long j2);
