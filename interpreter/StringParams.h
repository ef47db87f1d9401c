// The remaining string natives: message templates filled with parameters (`ParamStr`), numbers as
// text, the hexadecimal dump of a binary, the error texts of number formatting, and the small tests on
// characters and strings. The printed text of objects belongs to the printer, which installs it here.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// The printer's text of an object (strings, characters, numbers, symbols; see `StringObject`): true
// when it has one, *length cut to limit, the characters and a 0 stored when buffer is given. Until the
// printer installs it, no object has a text: parameters print as nothing and `NumberStr` answers nil.
using ObjectTextProc = bool (*)(const RefVar& object, UniChar* buffer, long* length, long limit);
extern ObjectTextProc gObjectTextHook;

// The most characters that `NumberStr` gives a number.
constexpr long kNumberStrLimit = 31;
// The most characters of a string format that `FormattedNumberStr` uses, and of its result.
constexpr long kFormattedNumberFormatLimit = 15;
constexpr long kFormattedNumberLimit = 63;

// One scan of a template from position: resolves the "^" codes it meets (skip: passes over parameter
// codes without resolving them; final: deletes the codes that are left) and answers where it stopped,
// at a "|" that ends the current part or at the end of the text.
long ParamStrParse(const RefVar& text, long position, bool skip, bool final, const RefVar& parameters);
// A new copy of the text under the ROM constant, which is first made from the fallback (its bytes
// widened to characters) and kept, when the ROM supplies none.
Ref ErrorString(Ref& constant, const char* fallback);

// Script functions: the receiver, then the arguments.
Ref FParamStr(const RefVar& rcvr, const RefVar& templateString, const RefVar& parameters);
Ref FNumberStr(const RefVar& rcvr, const RefVar& number);
Ref FStringToNumber(const RefVar& rcvr, const RefVar& str);
Ref FFormattedNumberStr(const RefVar& rcvr, const RefVar& number, const RefVar& format);
Ref FStrHexDump(const RefVar& rcvr, const RefVar& object, const RefVar& groupSize);
Ref FStringFormat(const RefVar& rcvr, const RefVar& str);
Ref FIsRichString(const RefVar& rcvr, const RefVar& value);
Ref FIsInkChar(const RefVar& rcvr, const RefVar& value);
Ref FIsAlphaNumeric(const RefVar& rcvr, const RefVar& value);
Ref FIsWhiteSpace(const RefVar& rcvr, const RefVar& value);
