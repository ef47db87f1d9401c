// The assistant's lexicon: what a phrase means. A phrase is looked up lower-cased as 8-bit text in
// the ROM's phrase dictionary (whose attributes index `romphrasallexicon`) and in a dynamic dictionary
// filled at run time from the `Lexicon` slots of registered classes (whose attributes index the
// dynamic records), then in the date, time, phone and number dictionaries, and last in the card file.
// Dynamic records are [use count, items] and stay dense: removing one renumbers the later words.
#pragma once

#include "base/Memory.h"
#include "objects/Ref.h"

class RefVar;

using ZerithDictionaryHandle = Handle;

extern ZerithDictionaryHandle gTrie;
extern ZerithDictionaryHandle gDynaTrie;
extern Ref gDictionaryFrame;
extern Ref gDynaDictionaryFrame;
extern Ref gDateFrame;
extern Ref gTimeFrame;
extern Ref gPhoneFrame;
extern Ref gNumberFrame;
extern Ref gLastLookupString;
extern Ref gDynaDeleteSym;
extern Ref gDynaDeleteFrame;

// The card-file resolution of a phrase that no dictionary explains (text, entries frame): installed
// by the card-file code; none answers NIL.
using UMResolveStringProc = Ref (*)(const RefVar& text, const RefVar& entries);
extern UMResolveStringProc gUMResolveStringHook;

// The dynamic record of a word.
constexpr long kDynaRecordUseCount = 0;
constexpr long kDynaRecordItems = 1;
// Text copied for the dynamic dictionary is cut here.
constexpr long kLexiconWordLimit = 255;

Ref InitUMDictionary(const RefVar& a, const RefVar& b);
// Disposes the dynamic dictionary and forgets the ROM's (tests and shut-down).
void DoneUMDictionary();
Ref MatchString(ZerithDictionaryHandle trie, char* phrase, const RefVar& entries);
Ref FastStringLookup(const RefVar& string);
Ref DynaTrieLookup(const char* word);
void TrieAdd(char* word, ZerithDictionaryHandle dictionary, const RefVar& item);
Ref DynaTrieDelete(const RefVar& string);
Ref DynaCompress(long index);
Ref MakePhrasalLexEntry(const RefVar& object);
Ref RemovePhrasalLexEntry(const RefVar& object);
Ref UMAddLexiconFrame(const RefVar& frame);
void LoadLexiconFrames(const RefVar& frames);
Ref TagPhraseFrame(const RefVar& list, const RefVar& string);
Ref MakeLexical(const RefVar& cls);
Ref LexDateLookup(const RefVar& string);
Ref LexTimeLookup(const RefVar& string);
Ref LexPhoneLookup(const RefVar& string);
Ref cLexDateLookup(const char* word);
Ref cLexTimeLookup(const char* word);
Ref cLexPhoneLookup(const char* word);
Ref cLexNumberLookup(const char* word);
Ref LexLookup(ZerithDictionaryHandle dictionary, const char* word);
Ref GetDictItem(const RefVar& index);
Ref DumpDict();
long DictAppendItem(const RefVar& array, const RefVar& item);
ZerithDictionaryHandle TrieInit();

// Script functions: the receiver, then the arguments.
Ref FMakePhrasalLexEntry(const RefVar& receiver, const RefVar& object);
Ref FLexDateLookup(const RefVar& receiver, const RefVar& string);
Ref FLexTimeLookup(const RefVar& receiver, const RefVar& string);
Ref FLexPhoneLookup(const RefVar& receiver, const RefVar& string);
Ref FGetDictItem(const RefVar& receiver, const RefVar& index);
Ref FDumpDict(const RefVar& receiver);
Ref FUMAddLexiconFrame(const RefVar& receiver, const RefVar& frame);
Ref FFastStringLookup(const RefVar& receiver, const RefVar& string);
