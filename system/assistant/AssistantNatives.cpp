// The tables of the assistant's host functions and their native-table keys.
#include "system/assistant/AssistantNatives.h"

#include "interpreter/NativeBinding.h"
#include "system/assistant/AssistantLexicon.h"
#include "system/assistant/AssistantUtilities.h"
#include "system/assistant/CardFileResolution.h"
#include "system/assistant/PhraseGenerator.h"
#include "system/assistant/RequestHeuristics.h"
#include "system/assistant/RequestParser.h"
#include "system/assistant/TaskTemplates.h"

// Binds the assistant's host functions to the keys under which scripts reach them. A row joins a
// key, a function and its script argument count, and the rows are grouped by the area that
// implements them. The tables are passed as template arguments to `RegisterNativeFunctions`, one
// batch for a table, while `RegisterAssistantNativeTable` offers a row-by-row route for a table
// known only by pointer. Adding or removing a row also means changing the array length declared in
// the header, and an argument count has to agree with both the key's suffix and the function's
// parameters.
constexpr SAssistantNative kAssistantNatives[] = {
    {"UniqueAppendList__FRC6RefVarN21", FUniqueAppendList, 2},
    {"UniqueAppendListGen__FRC6RefVarN21", FUniqueAppendListGen, 2},
    {"MapSymToFrame__FRC6RefVarT1", FMapSymToFrame, 1},
    {"GenFullCommands__FRC6RefVar", FGenFullCommands, 0},
    {"Append__FRC6RefVarN21", FAppend, 2},
    {"CleanString__FRC6RefVarT1", FCleanString, 1},
    {"GenerateSubstrings__FRC6RefVarT1", FGenerateSubstrings, 1},
    {"CommonAncestors__FRC6RefVarN21", FCommonAncestors, 2},
    {"CompositeClass__FRC6RefVarT1", FCompositeClass, 1},
    {"FavorAction__FRC6RefVarT1", FFavorAction, 1},
    {"FavorObject__FRC6RefVarT1", FFavorObject, 1},
    {"RegTaskTemplate__FRC6RefVarT1", FRegTaskTemplate, 1},
    {"UnRegTaskTemplate__FRC6RefVarT1", FUnRegTaskTemplate, 1},
    {"GetRelevantTemplates__FRC6RefVarT1", FGetRelevantTemplates, 1},
    {"ISATest__FRC6RefVarN21", FISATest, 2},
    {"PathToRoot__FRC6RefVarT1", FPathToRoot, 1},
    {"CheezyIntersect__FRC6RefVarN21", FCheezyIntersect, 2},
    {"CheezySubsumption__FRC6RefVarN21", FCheezySubsumption, 2},
    {"MakePhrasalLexEntry__FRC6RefVarT1", FMakePhrasalLexEntry, 1},
    {"GlueStrings__FRC6RefVarT1", FGlueStrings, 1},
    {"MakeLowerCase__FRC6RefVarT1", FMakeLowerCase, 1},
};
// The row count is the array's size in bytes divided by that of one row, so it follows the table:
// 21 rows here. It is the number to hand to `RegisterAssistantNativeTable` together with this
// table.
const long kAssistantNativeCount = sizeof kAssistantNatives / sizeof kAssistantNatives[0];

// `DumpDict` takes nothing after the receiver, so its key ends at the receiver's part and its
// count is 0; the other rows take one argument and end in "T1".
constexpr SAssistantNative kLexiconNatives[] = {
    {"LexDateLookup__FRC6RefVarT1", FLexDateLookup, 1},
    {"LexTimeLookup__FRC6RefVarT1", FLexTimeLookup, 1},
    {"LexPhoneLookup__FRC6RefVarT1", FLexPhoneLookup, 1},
    {"GetDictItem__FRC6RefVarT1", FGetDictItem, 1},
    {"DumpDict__FRC6RefVar", FDumpDict, 0},
    {"UMAddLexiconFrame__FRC6RefVarT1", FUMAddLexiconFrame, 1},
    {"FastStringLookup__FRC6RefVarT1", FFastStringLookup, 1},
};
const long kLexiconNativeCount = sizeof kLexiconNatives / sizeof kLexiconNatives[0];

// `UMTagString` is the one row with three arguments, hence "N31" and a count of 3. The last four
// rows bind functions defined with the string utilities, not with the heuristics.
constexpr SAssistantNative kHeuristicsNatives[] = {
    {"History__FRC6RefVarT1", FHistory, 1},
    {"AddHistory__FRC6RefVarT1", FAddHistory, 1},
    {"UMConstructSubjectLine__FRC6RefVarT1", FUMConstructSubjectLine, 1},
    {"UMFindPossibleName__FRC6RefVarN21", FUMFindPossibleName, 2},
    {"UMFindPossibleLocation__FRC6RefVarN21", FUMFindPossibleLocation, 2},
    {"UMFilterStringsAux__FRC6RefVarN21", FUMFilterStringsAux, 2},
    {"UMFilterStrings__FRC6RefVarN21", FUMFilterStrings, 2},
    {"UMScanForWackyName__FRC6RefVarN21", FUMScanForWackyName, 2},
    {"UMGetMatchedEntries__FRC6RefVarN21", FUMGetMatchedEntries, 2},
    {"SuffixP__FRC6RefVarT1", FSuffixP, 1},
    {"PrefixP__FRC6RefVarT1", FPrefixP, 1},
    {"GuessAddressee__FRC6RefVarT1", FGuessAddressee, 1},
    {"UMFindPossiblePhone__FRC6RefVarT1", FUMFindPossiblePhone, 1},
    {"IASmartCFLookup__FRC6RefVarT1", FIASmartCFLookup, 1},
    {"StringToFrameMapper__FRC6RefVarT1", FStringToFrameMapper, 1},
    {"UMTagString__FRC6RefVarN31", FUMTagString, 3},
    {"UMResolveString__FRC6RefVarN21", FUMResolveString, 2},
    {"PhraseFilter__FRC6RefVarT1", FPhraseFilter, 1},
    {"GenPhoneTypeList__FRC6RefVarT1", FGenPhoneTypeList, 1},
    {"PhoneSymToString__FRC6RefVarT1", FPhoneSymToString, 1},
    {"PhoneSymToIndex__FRC6RefVarN21", FPhoneSymToIndex, 2},
    {"PhoneStringToValue__FRC6RefVarN21", FPhoneStringToValue, 2},
    {"PhoneIndexToValue__FRC6RefVarN21", FPhoneIndexToValue, 2},
    {"StringAssoc__FRC6RefVarN21", FStringAssoc, 2},
    {"StringShorten__FRC6RefVarT1", FStringShorten, 1},
    {"StringAnnotate__FRC6RefVarN21", FStringAnnotate, 2},
    {"UMPrevSubStr__FRC6RefVarN21", FUMPrevSubStr, 2},
};
const long kHeuristicsNativeCount = sizeof kHeuristicsNatives / sizeof kHeuristicsNatives[0];

constexpr SAssistantNative kPhraseNatives[] = {
    {"GeneratePhrases__FRC6RefVarT1", FGeneratePhrases, 1},
    {"UnmatchedWords__FRC6RefVar", FUnmatchedWords, 0},
    {"OrigPhrase__FRC6RefVar", FOrigPhrase, 0},
};
const long kPhraseNativeCount = sizeof kPhraseNatives / sizeof kPhraseNatives[0];

// The second key carries no signature suffix, so its argument count can be read only from the row,
// not from the key.
constexpr SAssistantNative kParseUtterNatives[] = {
    {"parseUtter__FRC6RefVarT1", parseUtter, 1},
    {"FIaAtWork", FIaAtWork, 1},
};
const long kParseUtterNativeCount = sizeof kParseUtterNatives / sizeof kParseUtterNatives[0];

// A pointer does not carry the table's length, so the caller must pass the count that belongs to
// the same table; a larger one would read past the last row. A count of zero or less registers
// nothing. Rows are registered one at a time, in table order.
void RegisterAssistantNativeTable(const SAssistantNative* table, long count) {
  for (long i = 0; i < count; ++i)
    RegisterNativeFunction(table[i].name, table[i].function.Address(), table[i].argCount);
}

// Each table is a batch, its bindings found when this file is compiled.
void RegisterAssistantNatives() {
  RegisterNativeFunctions<kAssistantNatives>();
}

void RegisterLexiconNatives() {
  RegisterNativeFunctions<kLexiconNatives>();
}

void RegisterHeuristicsNatives() {
  RegisterNativeFunctions<kHeuristicsNatives>();
}

void RegisterPhraseNatives() {
  RegisterNativeFunctions<kPhraseNatives>();
}

// The batches run in a fixed order and add up to 21 + 7 + 27 + 3 + 2 keys. The last table has no
// function of its own, so calling the four single-table functions leaves `parseUtter` and
// `FIaAtWork` unregistered.
void RegisterAllAssistantNatives() {
  RegisterAssistantNatives();
  RegisterLexiconNatives();
  RegisterHeuristicsNatives();
  RegisterPhraseNatives();
  RegisterNativeFunctions<kParseUtterNatives>();
}
