// The assistant's script functions as host functions with the keys under which the native table
// binds them: the host function's name followed by "__FRC6RefVar" and "T1", "N21" or "N31" for one,
// two or three arguments after the receiver (nothing for none). The tables follow the order in which
// the system registers them; `RegisterAssistantNativeTable` binds one table.
#pragma once

struct SAssistantNative {
  const char* key;
  void* function;
  long argCount;  // the script arguments, the receiver not counted
};

extern const SAssistantNative kAssistantNatives[];
extern const long kAssistantNativeCount;
extern const SAssistantNative kLexiconNatives[];
extern const long kLexiconNativeCount;
// The string utilities among the heuristics' natives (StrAssoc, StringShorten, StringAnnotate,
// PrevSubStr), in their order there.
extern const SAssistantNative kStringUtilityNatives[];
extern const long kStringUtilityNativeCount;
extern const SAssistantNative kPhraseNatives[];
extern const long kPhraseNativeCount;

void RegisterAssistantNativeTable(const SAssistantNative* table, long count);
