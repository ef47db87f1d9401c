// Shape tests over single strokes of a word that tell the line stage which strokes are no letter
// bodies: commas, quotes, points, colons and semicolons, dashes, i-dots, umlaut dots and t-bars.
// A stroke is the run of elements from a BEG element to the next END element; its points run from
// the BEG's ibeg to the END's iend. Points are the work block's buffers 0 (x) and 1 (y); the step s
// is rc offset 224. Every test answers 0 for no.
#pragma once

#include "recognition/cursive-trajectory/LowTypes.h"

// 1 when the piece i..j deviates from its chord by at most the chord's length / k.
int straight_stroke(long i, long j, const int16_t* x, const int16_t* y, long k);
// 1 for a straight comma: straight within 1/k and at least about three quarters as tall as wide.
int str_com(long i, long j, const int16_t* x, const int16_t* y, long k);
// 0, +-1 (a curved comma) or +-10 (a bracket-like curve) for the stroke i..j that ends at `end`; the
// sign is the side to which it bends. `mode` 16, or 32 (stricter about contiguous elements).
int curve_com_or_brkt(low_type* low, SPEC_TYPE* end, long i, long j, long k, unsigned short mode);
// 1 when `str_com` or `curve_com_or_brkt` (mode 16) answers.
int com(low_type* low, SPEC_TYPE* end, long i, long j, long k);
// 1 when the box is narrower and lower than (size + 1) / 3.
int pnt(_RECT box, long size);
// 0, 1 or 2: how many strokes at the word's start are quotes.
int lead_punct(low_type* low);
// 0, 1 or 2: how many strokes at the word's end (the last ending at `last_end`) form punctuation.
int end_punct(low_type* low, SPEC_TYPE* last_end, long size);
// 1 for a horizontal stroke (the stroke ending at `end`).
int hor_stroke(SPEC_TYPE* end, const int16_t* x, const int16_t* y, long n_strokes);
// 1 for an i-dot (the stroke ending at `end`, its box `box`); the letter top under it gets attr 5.
int is_i_point(low_type* low, SPEC_TYPE* end, _RECT box, long size);
// 1 when extremum e (mark YMIN or not) has no point of its neighbourhood beyond it.
int extrs_open(low_type* low, SPEC_TYPE* e, uint8_t mark, long mode);
// 1 for an umlaut stroke (points i..j, box `box`, ending at `end`).
int is_umlyut(SPEC_TYPE* end, _RECT box, long i, long j, const int16_t* x, const int16_t* y, long size);
// 1 when upper extremum e is the stem top of a t crossed by the bar bar_i..bar_j (box `bar`);
// `height` may receive the stem's height.
int is_t_min(SPEC_TYPE* e, const int16_t* x, const int16_t* y, _RECT bar, long s, long bar_i, long bar_j,
             uint8_t mode, long* height);
// 1 when the word is one or two dashes (the element before each END has attr 2).
int is_defis(low_type* low, long n_strokes);
