// Finding a string in a styled text's characters, case ignored: the characters are read in pieces of at
// most 512 (never the whole text at once), each searched together with the tail of the piece before,
// so that an occurrence across two pieces is found.
#pragma once

#include "base/UnicodeText.h"

class TXChars;

constexpr long kTXFindPiece = 512;

// The offset of the first occurrence of find (length characters) at or after start, else -1; -1 for an
// empty string, a start at or past the end, or a failed read.
long TXFindString(TXChars* chars, const UniChar* find, long length, long start);
