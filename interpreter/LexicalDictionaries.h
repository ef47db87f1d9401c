// The hooks through which the locale, number and date code reads numbers, times, dates and telephone
// numbers out of text. The dictionary-driven parser and the lexical dictionaries belong to the
// dictionaries subsystem, which installs them; until it does every hook and handle is null and every
// parse reports that nothing was recognised.
#pragma once

#include "base/Memory.h"
#include "base/UnicodeText.h"

class RefVar;

// Converts at most length characters of text with the dictionary, handing the recognised characters
// token by token to `ConvertBuffer` with target; answers -1 with consumed 0 when nothing was recognised
// or a token was rejected, else a value of 0 or more with consumed the number of characters used.
using ParseStringProc = long (*)(Handle dictionary, void* target, const UniChar* text,
                                 unsigned long* consumed, unsigned long length);
extern ParseStringProc gParseStringProc;

// Reads the slot of the locale bundle (NIL: the current locale's); when it holds a readable
// dictionary, disposes of the one in *dictionaryHandle (if any) and stores the new one there, else
// leaves it.
using ReplaceDictionaryHandleProc = void (*)(Handle* dictionaryHandle, const RefVar& bundle,
                                             const RefVar& slot);
extern ReplaceDictionaryHandleProc gReplaceDictionaryHandleProc;

// The lexical dictionaries of times, dates, telephone numbers and numbers; null until made.
extern Handle gTimeLexDictionary;
extern Handle gDateLexDictionary;
extern Handle gPhoneLexDictionary;
extern Handle gNumberLexDictionary;
