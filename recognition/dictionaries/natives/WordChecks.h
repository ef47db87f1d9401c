// What a word is to scripts and the recognizers: its punctuation stripped, its capitals encoded, and
// whether it is a known and valid word. The functions work on 0-ended UTF-16 text and change it in
// place where they strip; none of them allocates object memory except the natives.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/RefHandles.h"

// Validation flags of `FValidateWord`.
constexpr long kValidateCut = 1;
constexpr long kValidateShort = 2;
constexpr long kValidateBlank = 4;
constexpr long kValidateNoLetter = 8;
constexpr long kValidateUnwritable = 16;
constexpr long kValidateUnknown = 64;
constexpr long kValidateUnfit = 128;
constexpr long kValidateStripped = 256;
constexpr long kValidateCapital = 1024;
constexpr long kValidateAllCapitals = 2048;
constexpr long kValidateOtherCapitals = 4096;
constexpr long kValidateSameCapitals = 8192;

// Word flags, shared with dictionary attributes and the spelling checker.
constexpr long kWordInitialCapital = 128;
constexpr long kWordAllCapitals = 64;

// Words longer than this are cut by `FValidateWord`.
constexpr long kValidateWordMax = 63;

bool HasSpaces(const UniChar* word);
bool HasDigits(const UniChar* word);
bool HasChars(const UniChar* word);
// `IsPunctSymbol` is the paragraph view's (views/paragraph/ParagraphView.h).
void StripPunctSymbols(UniChar* word);
void StripRecognitionWordDiacritsOK(UniChar* word);
void StripRecognitionWord(UniChar* word);
long EncodeRecognitionWord(UniChar* word);
long EncodeRecognitionWordDiacritsOK(UniChar* word);
long CheckCapAttributes(const UniChar* word);
// Whether the active recognizer can write every character of the word.
bool WRecVerifyWordSymbols(UniChar* word);
// The cursive recognizer's answer when a controller exists and no other recognizer decides; null
// until the cursive recognizer installs it (every word is then writable).
extern bool (*gCursiveVerifyWordSymbolsHook)(const UniChar* word);
// The flags of the word; the text (which must hold 64 characters) is cut and stripped in place.
long ValidateWord(UniChar* word);

// The natives.
Ref FValidateWord(const RefVar& rcvr, const RefVar& word, const RefVar& ignored);
Ref FLookupWord(const RefVar& rcvr, const RefVar& word);
Ref FWRecIsBeingUsed(const RefVar& rcvr);
Ref FStripRecognitionWord(const RefVar& rcvr, const RefVar& word);
Ref FStripRecognitionWordDiacritsOK(const RefVar& rcvr, const RefVar& word);
