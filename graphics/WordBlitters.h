// Word blitters: the last stage of the stretched blit. Each merges one scaled row into one destination
// row under a mask of host words, after moving the row right by `shift` bits and exclusive-oring
// `invert` into it. A word whose mask is zero is neither read nor written. They call nothing, allocate
// nothing and keep no state.
#pragma once

#include "graphics/BlitRows.h"

void BlitModeCopy(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                  int invert);
void BlitModeOr(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                int invert);
void BlitModeOr2(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert);
void BlitModeOr4(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert);
void BlitModeOr8(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert);
void BlitModeXor(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert);
void BlitModeBic(unsigned int* mask, unsigned int* scaledRow, unsigned int* dst, int lastWord, int shift,
                 int invert);
