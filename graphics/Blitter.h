// The blitter: the one routine that writes pixels of unscaled drawing (`BlitPixels`), the calls that
// prepare its arguments (`BitBlt`, `RgnBlt`), the standard bits procedure and the calls that route a
// pixel copy to it, and `PushVerb`, which turns a shape verb into a transfer mode and a pattern.
// Nothing here throws; a copy that cannot get its buffers draws nothing.
#pragma once

#include "graphics/GrafPorts.h"

// Transfer modes: bits 0-1 the operation, bit 2 inverts the source, bit 3 takes a pattern.
constexpr long kModeOperationMask = 3;
constexpr long kModeCopy = 0;
constexpr long kModeOr = 1;
constexpr long kModeXor = 2;
constexpr long kModeBic = 3;
constexpr long kModeInvertSource = 4;
constexpr long kModePattern = 8;
constexpr long kPatternXorMode = kModePattern | kModeXor;

// Shape verbs.
constexpr long kVerbFrame = 0;
constexpr long kVerbPaint = 1;
constexpr long kVerbErase = 2;
constexpr long kVerbInvert = 3;
constexpr long kVerbFill = 4;

// Work buffer bytes per pixel of the clip's width, and the width that the callers serve from the stack.
constexpr long kBlitBytesPerPixel = 8;
constexpr long kLocalBlitWidth = 1024;

// Transfers pixels into clip (destination frame, inside dstRect and dst's bounds); srcRect and dstRect
// have one size. Up to three region walkers, already set up over clip's columns, limit the change.
void BlitPixels(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, const Rect* clip,
                long mode, PixelMap** pattern, RgnState** masks, long maskCount, long* buffer);
void BitBlt(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, long mode,
            PixelMap** pattern);
void RgnBlt(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, long mode,
            PixelMap** pattern, RgnHandle rgnA, RgnHandle rgnB, RgnHandle rgnC);
void CallBits(PixelMap* src, const Rect* srcRect, const Rect* dstRect, long mode, RgnHandle mask);
void CopyBits(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, long mode,
              RgnHandle mask);
void PushVerb(long verb, long* mode, PixelMap*** pattern);

// The stretched blit (StretchBits.cpp): copies between maps of any size and depth, scaling, converting
// and clipping to the destination's bounds and the three regions (all valid handles).
void StretchBits(PixelMap* srcBits, PixelMap* dstBits, const Rect* srcRect, const Rect* dstRect, long mode,
                 RgnHandle visRgn, RgnHandle clipRgn, RgnHandle maskRgn);

// For mode 1 at depths 2, 4 and 8: each byte value's mask of the bits of its non-zero pixels.
const uint8_t* NonWhiteMaskTable(long depth);
