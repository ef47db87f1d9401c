// The error codes of graphics, thrown as "evt.ex.graf" with the code as data (out-of-memory cases use
// "evt.ex.outofmem" with -10007, a zero-length line "evt.ex.div0").
#pragma once

constexpr long kGrafErrUnknownBitmapOperation = -8802;
constexpr long kGrafErrPictureForBitmap = -8803;
constexpr long kGrafErrBadBitmapHeight = -8805;
constexpr long kGrafErrBadBitmapWidth = -8806;
constexpr long kGrafErrBadBitmapDepth = -8807;
constexpr long kGrafErrBadBitmapRowBytes = -8808;
constexpr long kGrafErrColourRange = -8809;

// Throws "evt.ex.graf" with the code.
[[noreturn]] void ThrowGrafError(long code);

// Reports an error to the user at a level (3: a failure the user should know of). The view system
// installs it; while it is null nothing is shown.
extern void (*gErrorNotify)(long error, long level);
void ErrorNotify(long error, long level);
