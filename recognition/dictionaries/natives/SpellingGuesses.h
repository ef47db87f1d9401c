// Spelling guesses: for one misspelled 8-bit word and one dictionary, the words the user most likely
// meant, each scored (lower is better) into the current document's list of seven. Edit generators
// build whole candidates (swaps, deletions, double swaps, splits); the spell-map walker replaces pieces
// of the word by a map's alternatives while it walks the trie, so that only dictionary prefixes are
// ever extended. Not reentrant: everything works on the document made current in `gSpeller`.
#pragma once

#include <array>
#include <cstdint>

#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryEngine.h"

// The spelling buffers hold 49 characters and the terminator.
constexpr long kSpellBufferSize = 50;
constexpr long kSpellWordMax = kSpellBufferSize - 1;
constexpr long kGuessCount = 7;
constexpr long kCountedGuesses = 6;
constexpr int64_t kEmptyGuessScore = 10000;
constexpr long kWalkerLevels = 50;
constexpr long kWalkerCandidateMax = 48;
constexpr long kWalkerStepBudget = 9999;
constexpr long kWalkerMaxChanges = 5;

// One item of a spell map row: a replacement, or (null) a cost marker for the items after it; a
// marker of cost 9 ends the row.
struct SpellMapItem {
  const char* replacement;
  int64_t cost;
};
// A row: its pattern and items; a null pattern ends the map. Rows are sorted by pattern in byte order.
struct SpellMapEntry {
  const char* pattern;
  const SpellMapItem* items;
};
constexpr int64_t kSpellMapEndOfRow = 9;

// The wildcard map (56 rows) and the substitution map (181 rows).
const SpellMapEntry* WildcardMap();
const SpellMapEntry* SubstitutionMap();
long SpellMapRowCount(const SpellMapEntry* map);

// Special row numbers of a level.
constexpr uint8_t kRowRestOfWord = 253;
constexpr uint8_t kRowNotChosen = 254;
constexpr uint8_t kRowExhausted = 255;

struct word_state {
  uint8_t mapRow;
  uint8_t element;
  uint8_t cost;
  uint8_t position;
  uint8_t matchLength;
  uint8_t candidatePosition;
  uint8_t replacementLength;
  uint8_t changes;
  uint8_t result;
  int64_t node;
  uint8_t nextSymbols[256];
};

struct SGuess {
  int64_t score;
  uint8_t text[kSpellBufferSize];
};

struct spell_state {
  word_state* states;
  int64_t depth;
  uint8_t currentWord[kSpellBufferSize + 2];
  int64_t wordLength;
  uint8_t* candidate;
  SGuess guesses[kGuessCount];
  int64_t guessCount;
  TDictChains spellChains;
  TDictChains numberChains;
  TDictChain* chain;
  ZerithDictionary currentDict;
  ZerithDictionary skipDict;
  uint8_t quoteFlag;
  int64_t verifyCount;
  int64_t baseCost;
  const SpellMapEntry* map;
};

extern spell_state* gSpeller;

// The guess list.
void ClearGuesses();
long FindGuess(const uint8_t* text);
void InsertGuess(const uint8_t* text, int64_t score);
void DeleteGuess(long index);
void FixCapitalization(uint8_t* text, long flags);
void ReportGuess(const uint8_t* text, long flags, int64_t score);

// The id of the dictionary when it holds the word or the word with its first letter's case flipped
// (flags 128 then: the dictionary's form begins with a capital), else -1.
int64_t ValidateWord2(ZerithDictionary dictionary, uint8_t* word, long* flags);
int64_t MeasureDistance(const uint8_t* first, long firstLength, const uint8_t* second, long secondLength);

void DoTranspositions(const uint8_t* word);
void DoDeletions(const uint8_t* word);
void DoTwoTranspositions(const uint8_t* word);
void DoWordSplits(const uint8_t* word);
void DoInsertions(const uint8_t* word);
void DoSubstitutions(const uint8_t* word);
void ResetWordState(const uint8_t* word, const SpellMapEntry* map, int64_t baseCost);
void DoWord();
int64_t ScoreGuess();

// Every generator for `currentDict`; and for each dictionary of `chain` in turn.
void CheckWord(const uint8_t* word);
void CorrectWordInChain(const uint8_t* word);

// ASCII-only byte helpers.
inline bool IsLower(uint8_t c) {
  return c >= 'a' && c <= 'z';
}
inline bool IsUpper(uint8_t c) {
  return c >= 'A' && c <= 'Z';
}
inline uint8_t UpShift(uint8_t c) {
  return IsLower(c) ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}
inline uint8_t DownShift(uint8_t c) {
  return IsUpper(c) ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}
