// The string functions that scripts call to measure, compare and search strings, the script functions
// on rich strings and on the default sort table, and the host functions beside them that other
// subsystems use (the soups' text queries, the styled text's find). Every comparison here goes through
// `TRichString::CompareSubStringCommon`: by the default sort table, ink words by their data.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// Set by each `FindStringInFrame` (true for how = `first`): the search of each string stops at its
// first match.
extern bool gOneResultOnly;

// The deepest level below the searched object whose frames and arrays `FindStringInFrame` searches, and
// the slots of its path array (one tag per level).
constexpr long kMaxFrameSearchDepth = 9;
constexpr long kFrameSearchPathSlots = kMaxFrameSearchDepth + 1;

// Host functions.
// True for nil and for a string of no characters; anything else must be a string (-48402).
bool StrEmpty(const RefVar& str);
// True for the same string object; false for strings of different byte lengths; else whether the two
// compare equal at the first level. A value that is no object throws -48418, a non-string -48402.
bool StrEqual(const RefVar& a, const RefVar& b);
// Whether the string is at least as long as the prefix (suffix) and its first (last) characters equal
// it at the first level.
bool StrBeginsWith(const RefVar& str, const RefVar& prefix);
bool StrEndsWith(const RefVar& str, const RefVar& suffix);
// The first position at or after start (a negative start counts from 0) where sub's characters equal
// the string's at the first level, or -1.
long StrPosition(const RefVar& str, const RefVar& sub, long start);
// The first index at or after start (a negative start counts from 0) holding the code c, or -1.
long CharacterPosition(const RefVar& str, UniChar c, long start);
// The first place in length characters of text where the whole of the 0-terminated pattern compares
// equal at the first level (default table, no ink callback), or null.
const UniChar* FindString(const UniChar* text, long length, const UniChar* pattern);
// The same, but a place counts only where a word begins: after a delimiter, or at the text's start
// when atWordStart. A word that begins with a delimiter is found as by `FindString`.
const UniChar* FindWord(const UniChar* text, long length, const UniChar* word, bool atWordStart);

// Script functions: the receiver, then the arguments.
Ref FStrLen(const RefVar& receiver, const RefVar& str);
Ref FStrFilled(const RefVar& receiver, const RefVar& str);
Ref FStrEqual(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FStrCompare(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FStrExactCompare(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FSymbolCompareLex(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FBeginsWith(const RefVar& receiver, const RefVar& str, const RefVar& prefix);
Ref FEndsWith(const RefVar& receiver, const RefVar& str, const RefVar& suffix);
Ref FStrPos(const RefVar& receiver, const RefVar& str, const RefVar& sub, const RefVar& start);
Ref FCharPos(const RefVar& receiver, const RefVar& str, const RefVar& character, const RefVar& start);
Ref FFindStringInArray(const RefVar& receiver, const RefVar& array, const RefVar& str);
Ref FFindStringInFrame(const RefVar& receiver, const RefVar& object, const RefVar& strings,
                       const RefVar& how);

// Rich strings.
Ref FMakeRichString(const RefVar& receiver, const RefVar& text, const RefVar& styles);
// A method: the receiver's `text` and `styles`, found along its `_proto` chain.
Ref FGetRichString(const RefVar& receiver);
Ref FDecodeRichString(const RefVar& receiver, const RefVar& str, const RefVar& style);
Ref FStripInk(const RefVar& receiver, const RefVar& str, const RefVar& replacement);
Ref FIsValidString(const RefVar& receiver, const RefVar& value);

// The default sort table id: `GetSortID(nil)` answers it (nil for 0, and for any argument but nil);
// `SetSortID(id)` (nil for 0) answers true when the default id now is id, nil otherwise.
Ref FGetSortID(const RefVar& receiver, const RefVar& arg);
Ref FSetSortID(const RefVar& receiver, const RefVar& arg);
