// Text between string objects and UTF-8, for the host functions through which scripts hand text to
// host services and take text back. Surrogate pairs become one character; anything that is not
// well-formed passes through one unit or one byte at a time rather than being refused.
#pragma once

#include <cstddef>

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// Writes the text of a string object as NUL-terminated UTF-8 into buffer, stopping before a character
// whose bytes and the NUL would not fit in size bytes. NIL and other objects give the empty text; a
// size of 0 gets no bytes at all.
void HostUTF8Of(const RefVar& object, char* buffer, long size);
// A new string object of NUL-terminated UTF-8 text. A byte that does not begin a complete sequence is
// taken as the character of its own value.
Ref HostStringOfUTF8(const char* text);
// A new string object of source text: length bytes of UTF-8, NUL bytes included. Only well-formed,
// shortest-form sequences are decoded; every other byte is taken as the character of its own value.
Ref HostSourceStringOfUTF8(const char* text, size_t length);
// Writes count units of text as UTF-8 into buffer (room for 3 bytes a unit and a NUL) and terminates
// it; answers the bytes written. A surrogate pair becomes one character, a lone surrogate its own bytes.
long UTF8OfUnits(const UniChar* text, long count, char* buffer);
