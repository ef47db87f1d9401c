// The ink services' error codes and the one place that turns them into exceptions. Codes lie in the
// styled-text and ink range next to the engine's (text/engine/TXErrors.h).
#pragma once

#include "base/BaseErrors.h"

constexpr long kInkNoErr = 0;
constexpr long kInkErrOutOfMemory = kOSErrOutOfMemory;  // -10007
constexpr long kInkErrNoCodec = -8720;                  // no ink codec can write, or its code book is missing
constexpr long kInkErrNoStrokes = -8721;                // there were no points to compress
constexpr long kInkErrUncodable = -8722;                // a point lies where the stream cannot say

// Throws "evt.ex.outofmem" for kInkErrOutOfMemory, else "evt.ex" with the code.
[[noreturn]] void ThrowInkError(long code);
