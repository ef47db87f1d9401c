// The assistant's script functions as host functions with the keys under which the native table
// binds them: the host function's name followed by "__FRC6RefVar" and "T1", "N21" or "N31" for one,
// two or three arguments after the receiver (nothing for none). The tables follow the order in which
// the system registers them; `RegisterAssistantNativeTable` binds one table.
#pragma once

#include "interpreter/NativeBinding.h"

// A row's key is its `name`; its count the script arguments, the receiver not counted. The tables are
// constant data, each registered as a batch; their lengths are written here so that a batch made from
// one sees the whole table (a definition of another length does not compile).
using SAssistantNative = SNativeRegistration;

extern const SAssistantNative kAssistantNatives[21];
extern const long kAssistantNativeCount;
extern const SAssistantNative kLexiconNatives[7];
extern const long kLexiconNativeCount;
extern const SAssistantNative kHeuristicsNatives[27];
extern const long kHeuristicsNativeCount;
extern const SAssistantNative kPhraseNatives[3];
extern const long kPhraseNativeCount;

// `parseUtter` and the matcher `FIaAtWork`, which the method table binds under the key "FIaAtWork".
extern const SAssistantNative kParseUtterNatives[2];
extern const long kParseUtterNativeCount;

void RegisterAssistantNativeTable(const SAssistantNative* table, long count);
void RegisterAssistantNatives();
void RegisterLexiconNatives();
void RegisterHeuristicsNatives();
void RegisterPhraseNatives();
// The four tables in order, then `parseUtter` and `FIaAtWork`: 60 keys.
void RegisterAllAssistantNatives();
