// The signed decimal digits of an integer as `UniChar` text, for code that builds text without the
// locale's number formatting.
#pragma once

#include "base/UnicodeText.h"

// Room that `IntegerString` needs: at most 31 characters and the terminator.
constexpr long kIntegerStringLength = 32;

// Writes value's signed decimal digits into out (kIntegerStringLength characters) and terminates
// them. Never fails.
void IntegerString(long value, UniChar* out);
