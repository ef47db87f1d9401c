// The heuristics that finish a parse: the history lists of the people, things, times and places named
// lately (three each, newest first), a probable name, place or phone among a request's words, stop-word
// and used-word filters, a meeting's subject word and the phone-type labels of a card's numbers. Nothing
// here is reentrant: the history lists are single globals on the script thread.
#pragma once

#include "objects/Ref.h"

class RefVar;

constexpr long kHistoryLength = 3;

// The history lists (who, what, when, where) and their classes from `assistframes`; all are roots.
extern Ref gWhoHistory;
extern Ref gWhatHistory;
extern Ref gWhenHistory;
extern Ref gWhereHistory;

Ref InitUMHeuristics(const RefVar& a, const RefVar& b);
// Forgets the lists and classes (tests and shut-down).
void DoneUMHeuristics();
Ref SelectHistList(const RefVar& x);
Ref RecordHistory(const RefVar& x);
Ref ShuffleHistory(const RefVar& list, const RefVar& x);
Ref UMConstructSubjectLine(const RefVar& hits);
Ref LexiconWord(const RefVar& x);
Ref UMFindPossibleName(const RefVar& words, const RefVar& sentence);
Ref UMFindPossibleLocation(const RefVar& words, const RefVar& sentence);
Ref PhraseFilter(const RefVar& words);
Ref UMFilterStringsAux(const RefVar& word, const RefVar& list);
Ref UMFilterStrings(const RefVar& text, const RefVar& list);
Ref UMScanForWackyName(const RefVar& hits, const RefVar& words);
Ref UMFindPossiblePhone(const RefVar& hits);
Ref PhoneTexts();
Ref PhoneSymToString(const RefVar& symbol);
Ref PhoneStringToSym(const RefVar& label);
Ref RealPhones(const RefVar& phones);
Ref PhoneSymToIndex(const RefVar& label, const RefVar& phones);
Ref PhoneStringToValue(const RefVar& label, const RefVar& phones);
Ref PhoneIndexToValue(const RefVar& index, const RefVar& phones);
Ref GenPhoneTypeList(const RefVar& phones);

// Script functions: the receiver, then the arguments.
Ref FHistory(const RefVar& receiver, const RefVar& x);
Ref FAddHistory(const RefVar& receiver, const RefVar& x);
Ref FUMConstructSubjectLine(const RefVar& receiver, const RefVar& hits);
Ref FUMFindPossibleName(const RefVar& receiver, const RefVar& words, const RefVar& sentence);
Ref FUMFindPossibleLocation(const RefVar& receiver, const RefVar& words, const RefVar& sentence);
Ref FUMFilterStringsAux(const RefVar& receiver, const RefVar& word, const RefVar& list);
Ref FUMFilterStrings(const RefVar& receiver, const RefVar& text, const RefVar& list);
Ref FUMScanForWackyName(const RefVar& receiver, const RefVar& hits, const RefVar& words);
Ref FUMFindPossiblePhone(const RefVar& receiver, const RefVar& hits);
Ref FPhraseFilter(const RefVar& receiver, const RefVar& words);
Ref FGenPhoneTypeList(const RefVar& receiver, const RefVar& phones);
Ref FPhoneSymToString(const RefVar& receiver, const RefVar& symbol);
Ref FPhoneSymToIndex(const RefVar& receiver, const RefVar& label, const RefVar& phones);
Ref FPhoneStringToValue(const RefVar& receiver, const RefVar& label, const RefVar& phones);
Ref FPhoneIndexToValue(const RefVar& receiver, const RefVar& index, const RefVar& phones);
