// The read-eval-print loop's formatter: bounded formatted output in the manner of the host's, with
// integers always formatted as 64-bit values and one extra conversion, "%U", for 16-bit character
// text. Nothing it is given can make it write outside the caller's buffer.
#pragma once

#include <cstdarg>

// Room for one conversion before a heap buffer is needed.
constexpr long kREPFormatScratchSize = 512;

// Formats into buffer: at most size - 1 bytes of the text and a terminating NUL (nothing at all when
// size is 0). Answers the length of the full text, however much of it fitted.
//
// A directive is "%", flags from " #+-0", a width (digits or "*"), a precision ("." and digits, or
// ".*"), any run of "l" and "h", and a conversion. An "l" makes integer arguments 64-bit; "h" has no
// effect. Conversions: d i (signed), u o x X (unsigned), c, p, e E f g G, s (null prints "(null)"),
// U (a 0-terminated UTF-16 text, converted to encoding 1 and then printed as "s"; null prints nothing)
// and "%%". A directive with any other conversion is copied unchanged.
long REPFormat(char* buffer, long size, const char* format, va_list arguments);
