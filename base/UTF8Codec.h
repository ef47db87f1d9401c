// One character at a time between UTF-8 bytes and 16-bit `UniChar` text. Decoding is strict: a byte
// that does not begin a well-formed, shortest-form sequence of a character other than a surrogate is
// not part of any sequence, and callers read it as the character of its own value. Nothing here
// allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/UnicodeText.h"

// The most bytes one character takes.
constexpr long kUTF8MaxSequence = 4;

// The length (2 to 4) of the well-formed sequence of a character at or above 128 that begins bytes
// (available bytes of it can be read), with the character in *character; 0 when none begins there.
long DecodeUTF8Sequence(const unsigned char* bytes, size_t available, uint32_t* character);
// The UTF-8 bytes of a character (a code point of at most 0x10FFFF); answers their count.
long EncodeUTF8(uint32_t character, unsigned char* out);
// The UTF-16 units of a character (one, or a surrogate pair above 0xFFFF); answers their count.
long EncodeUTF16(uint32_t character, UniChar* out);
// The two units of a supplementary character (0x10000 and up).
UniChar HighSurrogateOf(uint32_t character);
UniChar LowSurrogateOf(uint32_t character);
// The character of a high and a low surrogate unit.
uint32_t JoinSurrogates(UniChar high, UniChar low);
bool IsHighSurrogate(uint32_t unit);
bool IsLowSurrogate(uint32_t unit);
