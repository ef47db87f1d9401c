// The plain text of simple objects (strings, characters, numbers, symbols) as UTF-16, and the
// stringers that join such texts into one string, keeping the ink of rich strings. Nothing here writes
// to the output channel.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// The text of a real or a symbol is cut to this many characters.
constexpr long kObjectTextScratchLength = 63;
// `FSPrintObject` keeps at most this many characters.
constexpr long kSPrintObjectLimit = 1000;

// The string format: the low two bits of the last 16-bit unit; 0 for a plain string.
unsigned long GetStringFormat(Ref string);
unsigned long GetCStringFormat(const UniChar* units, long byteLength);
bool IsRichString(Ref object);
bool IsRichCString(const UniChar* units, long byteLength);

// The text of an object, and true when it has one: a string's characters, NIL's empty text, a
// character, an integer in decimal, a real as "%.15g", a symbol's name. *length receives the number
// of characters, cut to limit; when buffer is given and the length is not 0, that many characters and
// a 0 are stored there. Anything else has no text: false and length 0.
bool StringObject(const RefVar& object, UniChar* buffer, long* length, long limit);
// A new string of class `string` holding the object's text.
Ref SPrintObject(const RefVar& object);

// The text bytes (and, for a rich string, the ink bytes) that `Stringer` takes from one element,
// copied when the buffers are given.
void StringerStringObject(const RefVar& element, UniChar* text, long* textBytes, void* ink, long* inkBytes);
// A new string joining the texts of all the array's elements; a rich string when any of them has ink.
Ref Stringer(const RefVar& array);
// A new plain string of class `string` joining the texts that `StringObject` gives the array's
// elements (an element without a text adds nothing, a string adds its characters without ink).
Ref FStringer(const RefVar& receiver, const RefVar& array);

// Script functions (each receives the calling function's receiver first).
Ref FSPrintObject(const RefVar& receiver, const RefVar& object);
Ref FFramesStringer(const RefVar& receiver, const RefVar& array);
Ref FEvalStringer(const RefVar& receiver, const RefVar& frame, const RefVar& array);
