// Case and diacritic folding of `UniChar` text and the character classes (letters, digits, spaces,
// delimiters) used to compare, fold and break text. With the character tables installed the folds go
// through encoding 1 and the ROM's delta tables; before that they follow Latin-1.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"

// The text forms work in place on at most count characters and stop early at a 0 character.
void UppercaseText(UniChar* text, long count);
void LowercaseText(UniChar* text, long count);
// Removes diacritical marks; does nothing before the tables are installed.
void NoDiacriticsText(UniChar* text, long count);
// Upper case without marks; plain upper case before the tables are installed.
void UppercaseNoDiacriticsText(UniChar* text, long count);
// The general fold with a caller's delta table indexed by class number; does nothing while the
// character tables are not installed.
void ConvertTextCase(UniChar* text, long count, const int8_t* deltas);

UniChar UToUpper(UniChar c);
UniChar UToLower(UniChar c);
// The lower-case form when that differs from c, else the upper-case form.
UniChar ToggleCase(UniChar c);

bool IsAlphabet(UniChar c);
bool IsAlphaNumeric(UniChar c);
bool IsDigit(UniChar c);
bool IsHexDigit(UniChar c);
bool IsSpace(UniChar c);       // 32 only
bool IsTab(UniChar c);         // 9
bool IsReturn(UniChar c);      // 13
bool IsBreaker(UniChar c);     // 10 or 13
bool IsWhiteSpace(UniChar c);  // 9, 10, 13 or 32
// Whether c delimits words: by the ROM's break table when there is one, else every character that is
// neither a digit nor a letter.
bool IsDelimiter(UniChar c);
