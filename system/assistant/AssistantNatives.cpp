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

namespace {

template <typename Function>
void* HostFunction(Function* function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

const SAssistantNative kAssistantNatives[] = {
    {"UniqueAppendList__FRC6RefVarN21", HostFunction(FUniqueAppendList), 2},
    {"UniqueAppendListGen__FRC6RefVarN21", HostFunction(FUniqueAppendListGen), 2},
    {"MapSymToFrame__FRC6RefVarT1", HostFunction(FMapSymToFrame), 1},
    {"GenFullCommands__FRC6RefVar", HostFunction(FGenFullCommands), 0},
    {"Append__FRC6RefVarN21", HostFunction(FAppend), 2},
    {"CleanString__FRC6RefVarT1", HostFunction(FCleanString), 1},
    {"GenerateSubstrings__FRC6RefVarT1", HostFunction(FGenerateSubstrings), 1},
    {"CommonAncestors__FRC6RefVarN21", HostFunction(FCommonAncestors), 2},
    {"CompositeClass__FRC6RefVarT1", HostFunction(FCompositeClass), 1},
    {"FavorAction__FRC6RefVarT1", HostFunction(FFavorAction), 1},
    {"FavorObject__FRC6RefVarT1", HostFunction(FFavorObject), 1},
    {"RegTaskTemplate__FRC6RefVarT1", HostFunction(FRegTaskTemplate), 1},
    {"UnRegTaskTemplate__FRC6RefVarT1", HostFunction(FUnRegTaskTemplate), 1},
    {"GetRelevantTemplates__FRC6RefVarT1", HostFunction(FGetRelevantTemplates), 1},
    {"ISATest__FRC6RefVarN21", HostFunction(FISATest), 2},
    {"PathToRoot__FRC6RefVarT1", HostFunction(FPathToRoot), 1},
    {"CheezyIntersect__FRC6RefVarN21", HostFunction(FCheezyIntersect), 2},
    {"CheezySubsumption__FRC6RefVarN21", HostFunction(FCheezySubsumption), 2},
    {"MakePhrasalLexEntry__FRC6RefVarT1", HostFunction(FMakePhrasalLexEntry), 1},
    {"GlueStrings__FRC6RefVarT1", HostFunction(FGlueStrings), 1},
    {"MakeLowerCase__FRC6RefVarT1", HostFunction(FMakeLowerCase), 1},
};
const long kAssistantNativeCount = sizeof kAssistantNatives / sizeof kAssistantNatives[0];

const SAssistantNative kLexiconNatives[] = {
    {"LexDateLookup__FRC6RefVarT1", HostFunction(FLexDateLookup), 1},
    {"LexTimeLookup__FRC6RefVarT1", HostFunction(FLexTimeLookup), 1},
    {"LexPhoneLookup__FRC6RefVarT1", HostFunction(FLexPhoneLookup), 1},
    {"GetDictItem__FRC6RefVarT1", HostFunction(FGetDictItem), 1},
    {"DumpDict__FRC6RefVar", HostFunction(FDumpDict), 0},
    {"UMAddLexiconFrame__FRC6RefVarT1", HostFunction(FUMAddLexiconFrame), 1},
    {"FastStringLookup__FRC6RefVarT1", HostFunction(FFastStringLookup), 1},
};
const long kLexiconNativeCount = sizeof kLexiconNatives / sizeof kLexiconNatives[0];

const SAssistantNative kHeuristicsNatives[] = {
    {"History__FRC6RefVarT1", HostFunction(FHistory), 1},
    {"AddHistory__FRC6RefVarT1", HostFunction(FAddHistory), 1},
    {"UMConstructSubjectLine__FRC6RefVarT1", HostFunction(FUMConstructSubjectLine), 1},
    {"UMFindPossibleName__FRC6RefVarN21", HostFunction(FUMFindPossibleName), 2},
    {"UMFindPossibleLocation__FRC6RefVarN21", HostFunction(FUMFindPossibleLocation), 2},
    {"UMFilterStringsAux__FRC6RefVarN21", HostFunction(FUMFilterStringsAux), 2},
    {"UMFilterStrings__FRC6RefVarN21", HostFunction(FUMFilterStrings), 2},
    {"UMScanForWackyName__FRC6RefVarN21", HostFunction(FUMScanForWackyName), 2},
    {"UMGetMatchedEntries__FRC6RefVarN21", HostFunction(FUMGetMatchedEntries), 2},
    {"SuffixP__FRC6RefVarT1", HostFunction(FSuffixP), 1},
    {"PrefixP__FRC6RefVarT1", HostFunction(FPrefixP), 1},
    {"GuessAddressee__FRC6RefVarT1", HostFunction(FGuessAddressee), 1},
    {"UMFindPossiblePhone__FRC6RefVarT1", HostFunction(FUMFindPossiblePhone), 1},
    {"IASmartCFLookup__FRC6RefVarT1", HostFunction(FIASmartCFLookup), 1},
    {"StringToFrameMapper__FRC6RefVarT1", HostFunction(FStringToFrameMapper), 1},
    {"UMTagString__FRC6RefVarN31", HostFunction(FUMTagString), 3},
    {"UMResolveString__FRC6RefVarN21", HostFunction(FUMResolveString), 2},
    {"PhraseFilter__FRC6RefVarT1", HostFunction(FPhraseFilter), 1},
    {"GenPhoneTypeList__FRC6RefVarT1", HostFunction(FGenPhoneTypeList), 1},
    {"PhoneSymToString__FRC6RefVarT1", HostFunction(FPhoneSymToString), 1},
    {"PhoneSymToIndex__FRC6RefVarN21", HostFunction(FPhoneSymToIndex), 2},
    {"PhoneStringToValue__FRC6RefVarN21", HostFunction(FPhoneStringToValue), 2},
    {"PhoneIndexToValue__FRC6RefVarN21", HostFunction(FPhoneIndexToValue), 2},
    {"StringAssoc__FRC6RefVarN21", HostFunction(FStringAssoc), 2},
    {"StringShorten__FRC6RefVarT1", HostFunction(FStringShorten), 1},
    {"StringAnnotate__FRC6RefVarN21", HostFunction(FStringAnnotate), 2},
    {"UMPrevSubStr__FRC6RefVarN21", HostFunction(FUMPrevSubStr), 2},
};
const long kHeuristicsNativeCount = sizeof kHeuristicsNatives / sizeof kHeuristicsNatives[0];

const SAssistantNative kPhraseNatives[] = {
    {"GeneratePhrases__FRC6RefVarT1", HostFunction(FGeneratePhrases), 1},
    {"UnmatchedWords__FRC6RefVar", HostFunction(FUnmatchedWords), 0},
    {"OrigPhrase__FRC6RefVar", HostFunction(FOrigPhrase), 0},
};
const long kPhraseNativeCount = sizeof kPhraseNatives / sizeof kPhraseNatives[0];

const SAssistantNative kParseUtterNatives[] = {
    {"parseUtter__FRC6RefVarT1", HostFunction(parseUtter), 1},
    {"FIaAtWork", HostFunction(FIaAtWork), 1},
};
const long kParseUtterNativeCount = sizeof kParseUtterNatives / sizeof kParseUtterNatives[0];

void RegisterAssistantNativeTable(const SAssistantNative* table, long count) {
  for (long i = 0; i < count; ++i)
    RegisterNativeFunction(SHostName(table[i].key), table[i].function, table[i].argCount);
}

void RegisterAssistantNatives() {
  RegisterAssistantNativeTable(kAssistantNatives, kAssistantNativeCount);
}

void RegisterLexiconNatives() {
  RegisterAssistantNativeTable(kLexiconNatives, kLexiconNativeCount);
}

void RegisterHeuristicsNatives() {
  RegisterAssistantNativeTable(kHeuristicsNatives, kHeuristicsNativeCount);
}

void RegisterPhraseNatives() {
  RegisterAssistantNativeTable(kPhraseNatives, kPhraseNativeCount);
}

void RegisterAllAssistantNatives() {
  RegisterAssistantNatives();
  RegisterLexiconNatives();
  RegisterHeuristicsNatives();
  RegisterPhraseNatives();
  RegisterAssistantNativeTable(kParseUtterNatives, kParseUtterNativeCount);
}
