// The spelling checker's face towards scripts (documents, check, correct, skip) and the system's
// counted word lists: the auto-add list and its recognition twin, and expansions. Words are prepared
// (punctuation, contractions, capitals, apostrophes) here; the guesses come from SpellingGuesses.h.
#pragma once

#include <cstdint>
#include <string>

#include "base/Memory.h"
#include "base/UnicodeText.h"
#include "objects/RefHandles.h"
#include "recognition/dictionaries/DictionaryChains.h"

// The counted lists by dictionary id.
constexpr long kAutoAddDictionaryId = 36;
constexpr long kRecognitionAutoAddDictionaryId = 31;
constexpr long kExpansionDictionaryId = 35;
// Words longer than this are not auto-added, and expansion words are cut to it.
constexpr long kAutoAddWordMax = 30;
// `AddNotification` goes to the root view's `AutoAdd` for every so many words added.
constexpr long kAutoAddNotifyEvery = 20;

bool Capitalized(const UniChar* word);
bool SpellAllCapitals(const UniChar* word);
bool CheckSymbols(const UniChar* word);
// Cuts the leading and trailing punctuation out of the word (in place) into the two strings.
void CollectPunctSymbols(std::u16string& word, std::u16string* leading, std::u16string* trailing);
// Cuts a final apostrophe and s out of a word of at least two characters into the suffix.
void CollectContractions(std::u16string& word, std::u16string* prefix, std::u16string* suffix);
std::u16string RestorePunctSymbols(const std::u16string& text, const std::u16string& prefix,
                                   const std::u16string& suffix, bool capitalized, bool allCaps);
bool FixQuotes(uint8_t* text);

// The counted lists.
int64_t AddWordWithCount(long dictId, const uint8_t* word, uint64_t attribute);
int64_t DeleteWordWithCount(long dictId, const uint8_t* word);
bool LastWordSame(const RefVar& word);
long AddAutoAdd(const RefVar& word);
void RemoveAutoAdd(const RefVar& word);
bool GetExpandIndex(const UniChar* word, long* index);
// The expansion in a new handle of 0-ended UTF-16 text, or null.
Handle ExpandWord(const UniChar* word);

Ref FSpellDocBegin(const RefVar& rcvr);
Ref FSpellDocEnd(const RefVar& rcvr, const RefVar& frame);
Ref FSpellCheck(const RefVar& rcvr, const RefVar& frame, const RefVar& word);
Ref FSpellCorrect(const RefVar& rcvr, const RefVar& frame, const RefVar& word);
Ref FSpellSkip(const RefVar& rcvr, const RefVar& frame, const RefVar& word);
// Ends every document still open (when the object world goes).
void DisposeSpellingDocuments();

// Registers the spelling natives and fills the hooks through which recognition and the paragraph view
// reach the auto-add list and the expansions.
void RegisterSpellingNatives();
