// One row of a blit's clip mask: `XorSlab` inverts a run of pixels in it, `MSeekMask` brings up to
// three region walkers to a row and leaves their intersection in it. The mask holds host words, bit 31
// of word 0 the row's first pixel. Neither function allocates or keeps state.
#pragma once

#include "graphics/Regions.h"

// Which walkers `MSeekMask` uses: the visible, clip and mask regions' (each only when not rectangular).
constexpr long kMaskWalkerVis = 2;
constexpr long kMaskWalkerClip = 4;
constexpr long kMaskWalkerMask = 8;

// Inverts pixels left to right - 1 (left <= right) at depth; word right >> shift is read and written
// even when no pixel of it is inverted.
void XorSlab(char* mask, long left, long right, long depth);
// One walker updates the mask in place (it must hold what that walker left in it); several are seeked
// in turn and ANDed into words 0 to lastWord only when one of them changed. Any other flags: nothing.
void MSeekMask(long y, long flags, unsigned int* mask, long lastWord, RgnState* state1, RgnState* state2,
               RgnState* state3);
