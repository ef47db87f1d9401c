// The string functions that make new strings or change strings in place: substrings and concatenation,
// the smart buffer that compiled code builds strings in, trimming, replacing, single characters, case
// conversion, splitting, filters and substitution, and the host functions that hand strings to host
// code as byte strings, pointers and handles. Ranges go through `TRichString`, so ink words move with
// their data; raw scans stop at the first 0 unit and never read past the object's byte length.
#pragma once

#include <cstdint>

#include "base/Memory.h"
#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// Host functions. Every in-place function refuses a read-only string (-48214) before changing it.
// `Substr` with a count of -1 meaning to the end.
Ref Substring(const RefVar& str, long start, long count);
// Removes leading and trailing white space (9, 10, 13, 32).
void TrimString(const RefVar& str);
// Replaces at most count occurrences of sub (count -1: all; the search ignores case) by repl; answers
// how many were replaced.
long StrReplace(const RefVar& str, const RefVar& sub, const RefVar& repl, long count);
void StrUpcase(const RefVar& str);
void StrDowncase(const RefVar& str);
void StrCapitalize(const RefVar& str);
void StrCapitalizeWords(const RefVar& str);
// The code of a character for `SmartConcat`: not a character throws -48407; the characters 0 and
// 0xF700 throw the interpreter exception with {errorCode -48407, value}.
UniChar SmartChar(const RefVar& c);
// Copies a 0-terminated byte string into a length-prefixed one: a length byte, then at most 255 bytes.
void CToPString(const char* cstring, unsigned char* pstring);
// A new pointer block of count characters (no terminator), or null when memory is short.
UniChar* MakeStringPtr(const UniChar* text, long count);
// A new handle of count characters and a terminator, or null when memory is short.
Handle MakeStringHandle(const UniChar* text, long count);
// A new pointer block with the string in encoding 1, terminated; null when memory is short. The
// caller disposes of it.
char* NewASCIIString(const RefVar& str);
// The leading blanks (character 32 only) of a plain string; its length when all are blanks.
long StringLeftTrim(const RefVar& str);
// The length of a plain string without its trailing blanks (character 32 only). With the handheld
// ROM's behaviour selected, the length unchanged.
long StringRightTrim(const RefVar& str);

// Script functions: the receiver, then the arguments.
Ref FSubstr(const RefVar& rcvr, const RefVar& str, const RefVar& start, const RefVar& count);
Ref FStrConcat(const RefVar& rcvr, const RefVar& a, const RefVar& b);
Ref FSmartStart(const RefVar& rcvr, const RefVar& size);
Ref FSmartConcat(const RefVar& rcvr, const RefVar& buffer, const RefVar& index, const RefVar& item);
Ref FSmartStop(const RefVar& rcvr, const RefVar& buffer, const RefVar& index);
Ref FTrimString(const RefVar& rcvr, const RefVar& str);
Ref FStrReplace(const RefVar& rcvr, const RefVar& str, const RefVar& sub, const RefVar& repl,
                const RefVar& count);
Ref FGetChar(const RefVar& rcvr, const RefVar& str, const RefVar& index);
Ref FSetChar(const RefVar& rcvr, const RefVar& str, const RefVar& index, const RefVar& value);
Ref FUpcase(const RefVar& rcvr, const RefVar& value);
Ref FDowncase(const RefVar& rcvr, const RefVar& value);
Ref FCapitalize(const RefVar& rcvr, const RefVar& str);
Ref FCapitalizeWords(const RefVar& rcvr, const RefVar& str);
Ref FStripDiacriticals(const RefVar& rcvr, const RefVar& str);
Ref SplitString(const RefVar& rcvr, const RefVar& str);
Ref FStringFilter(const RefVar& rcvr, const RefVar& str, const RefVar& characters, const RefVar& mode);
Ref FSubstituteChars(const RefVar& rcvr, const RefVar& str, const RefVar& from, const RefVar& to);

// The string that the last append into a variable made or grew, which nothing but that variable holds,
// and the collection it was made under. The pre-decoded loop's appends into a variable (`s := s & e`)
// grow it in place while the variable still holds it, no collection ran and no other read of the
// variable or loop could have handed it on; anything that could clears `string`.
struct SOwnedAppend {
  Ref string = 0;
  unsigned long heapGeneration = 0;
};
extern SOwnedAppend gOwnedAppend;

// An append of the `count` values at `elements` (a value-stack range, rooted) stored into `*variable`,
// as `Stringer` makes it, when every value is a string without ink or a character: into the first
// value, grown in place, when that is the owned string the variable holds, else into a new string that
// becomes the owned one. Answers false, having changed nothing, for any other value. May collect.
bool AppendIntoVariable(Ref* elements, long count, Ref* variable);
