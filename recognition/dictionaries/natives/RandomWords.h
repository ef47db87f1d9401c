// Random words for handwriting practice: a walk down a dictionary's trie that chooses each next letter
// among those that may follow, weighted by how common the letter is, and stops at a word end by
// chance; and a second level that prefers, among a few drawn words, the one with the most letter
// pairs not yet offered. The random sequence is the process-wide one; nothing here is reentrant.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/Objects.h"
#include "recognition/dictionaries/DictionaryEngine.h"

constexpr long kRandomWordLongest = 20;
constexpr long kDistributedWordLongest = 11;
constexpr long kRandomWordAttempts = 1001;
constexpr long kDistributedWordDraws = 22;
constexpr long kDistributedWordEnough = 4;
constexpr long kCommonWordsDictionaryId = 6;
constexpr long kRandomWordsDictionaryId = 0;
// Capital flags of a word's attribute (low 8 bits): 128 or more gives the word a capital first letter.
constexpr uint64_t kRandomWordCapitalAttribute = 128;

// The letter-pair counts: one flag byte (bit 0: the generator was seeded and the counts cleared),
// then 26 x 26 counts by first and second letter.
struct SLetterPairs {
  uint8_t flags;
  uint8_t counts[26][26];
};
extern SLetterPairs gLetterPairs;

// low when high < low, else low + (next random number modulo (high - low + 1)).
long RangeRand(long low, long high);
// 0-25 for a to z and A to Z, 26 for any other character.
long ShiftLetter(long c);
long GetCharWeight(long c, bool capitalsAllowed);
// The index of a character of the 0-ended 8-bit set drawn by weight; 0 for an empty set or a total
// weight of 0.
long ChooseWeightedChar(const uint8_t* set, bool capitalsAllowed);

// A random word of minimum to min(maximum, 20) characters into out (room for 21 units), empty after
// 1001 failed attempts.
void GetRandomWord(ZerithDictionary dictionary, UniChar* out, long minimum, long maximum);
// The best of up to 22 random words of at most min(maximum, 11) characters (out: room for 12 units);
// answers its score.
long GetDistributedWord(ZerithDictionary dictionary, UniChar* out, long maximum, long minimum);
void CommonWord(UniChar* out, long minimum, long maximum);
void RandomCommonWord(UniChar* out, long minimum, long maximum);

void InitRandomWords();
void InitLetterPairs();
void HalveLetterPairs();
void AddLetterPairScore(const uint8_t* word);
long GetLetterPairScore(const uint8_t* word);

// The natives: a distributed common word, and a random word of dictionary 6; the maximum is capped
// at 20.
Ref FGetRandomDictionaryWord(const RefVar& rcvr, const RefVar& minimum, const RefVar& maximum);
Ref FGetRandomWord(const RefVar& rcvr, const RefVar& minimum, const RefVar& maximum);
void RegisterRandomWordNatives();
