// Spelling guesses (SpellingGuesses.h): the edit generators, the spell-map walker and the guess list
// of the current document. The walker extends a candidate only through dictionary prefixes, one byte
// and one trie step at a time from the node saved in its level; every walk is bounded by its step
// budget, 48 candidate bytes, 50 levels and five changes.
#include "recognition/dictionaries/natives/SpellingGuesses.h"

#include <cstring>

#include "recognition/dictionaries/DictionaryResults.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"

spell_state* gSpeller = nullptr;

namespace spelling_guesses_cpp {
namespace {

constexpr uint8_t kGuessRightQuote8 = 0xD5;
constexpr uint8_t kWildcard = '?';
constexpr uint8_t kStartMark = '$';
constexpr uint8_t kEndMark = '@';
constexpr long kInitialCapitalFlag = 128;
constexpr long kAllCapitalsFlag = 64;
constexpr int64_t kSwapCost = 2;
constexpr int64_t kDeletionCost = 3;
constexpr int64_t kDoubleSwapCost = 10;
constexpr int64_t kUnequalPenalty = 5;

long Length8(const uint8_t* text) {
  return static_cast<long>(std::strlen(reinterpret_cast<const char*>(text)));
}

bool IsWordResult(int64_t result) {
  return result == kZerithWordAndPrefix || result == kZerithWordOnly;
}

// The walker works only on tries of 1-byte symbols, whose nodes it steps through.
bool Walkable(ZerithDictionary dictionary) {
  if (dictionary == nullptr) return false;
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  CheckDictPtrs(block);
  uint8_t type = ZerithKind(block) & kZerithTypeMask;
  return type == kZerithTrie8 || type == kZerithTrie8Capital;
}

// Verifies the candidate's byte at position from the node reached by the bytes before it (0: the
// root, only for position 0): the block's verify result, and the node reached in *reached.
int64_t VerifyStep(ZerithDictionary dictionary, uint8_t* candidate, long position, int64_t node,
                   int64_t* reached) {
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->word = candidate;
  block->index = position;
  block->node = node;
  int64_t result = CallZerithA(dictionary, kZerithVerify);
  *reached = ZerithBlock(dictionary)->node;
  return result;
}

// The symbols that may follow the node (0: those that start a word), 0-ended.
void NextSymbols(ZerithDictionary dictionary, int64_t node, uint8_t* symbols) {
  symbols[0] = 0;
  ZerithAParmBlock* block = ZerithBlock(dictionary);
  block->word = symbols;
  block->node = node;
  if (CallZerithA(dictionary, kZerithNextString) != kScanDone) symbols[0] = 0;
}

void RestoreQuotes(uint8_t* text) {
  if (gSpeller->quoteFlag == 0) return;
  for (; *text != 0; ++text)
    if (*text == '\'') *text = kGuessRightQuote8;
}

void ClearGuess(SGuess& guess) {
  guess.score = kEmptyGuessScore;
  guess.text[0] = 0;
}

// Finds the matching row from `from` on at the level's position in the marked word: its index, or -1
// when no later row can match.
long FindRow(const word_state& level, long from) {
  const SpellMapEntry* map = gSpeller->map;
  const uint8_t* word = gSpeller->currentWord + level.position;
  for (long row = from; map[row].pattern != nullptr; ++row) {
    const auto* pattern = reinterpret_cast<const uint8_t*>(map[row].pattern);
    long i = 0;
    for (;; ++i) {
      if (pattern[i] == 0) return row;
      if (word[i] == 0 || word[i] > pattern[i]) break;  // the next row
      if (word[i] < pattern[i]) return -1;
    }
  }
  return -1;
}

bool SameLength(const uint8_t* a, long length, const uint8_t* b) {
  return std::memcmp(a, b, static_cast<size_t>(length)) == 0;
}

}  // namespace
}  // namespace spelling_guesses_cpp

using namespace spelling_guesses_cpp;

// ----- The guess list -----

void ClearGuesses() {
  for (SGuess& guess : gSpeller->guesses)
    ClearGuess(guess);
  gSpeller->guessCount = 0;
}

long FindGuess(const uint8_t* text) {
  for (long k = 0; k < kGuessCount; ++k)
    if (std::strcmp(reinterpret_cast<const char*>(gSpeller->guesses[k].text),
                    reinterpret_cast<const char*>(text)) == 0)
      return k;
  return kGuessCount;
}

void DeleteGuess(long index) {
  spell_state& s = *gSpeller;
  if (index >= s.guessCount) return;
  for (long k = index; k + 1 < s.guessCount; ++k)
    s.guesses[k] = s.guesses[k + 1];
  --s.guessCount;
  ClearGuess(s.guesses[s.guessCount]);
}

void InsertGuess(const uint8_t* text, int64_t score) {
  spell_state& s = *gSpeller;
  // A guess that does not fit a buffer with its terminator is dropped.
  if (Length8(text) > kSpellWordMax) return;
  // 1. 2.
  long found = FindGuess(text);
  if (found < kGuessCount) {
    if (s.guesses[found].score <= score) return;
    DeleteGuess(found);
  }
  // 3.
  long k = 0;
  while (k < kGuessCount && s.guesses[k].score <= score)
    ++k;
  if (k == kGuessCount) return;
  // 4. The entry at guessCount gives way; the list holds seven at most.
  long last = s.guessCount < kGuessCount ? s.guessCount : kGuessCount - 1;
  if (k > last) return;
  for (long j = last; j > k; --j)
    s.guesses[j] = s.guesses[j - 1];
  s.guesses[k].score = score;
  std::memcpy(s.guesses[k].text, text, static_cast<size_t>(Length8(text) + 1));
  if (s.guessCount < kCountedGuesses) ++s.guessCount;
}

void FixCapitalization(uint8_t* text, long flags) {
  if ((flags & kInitialCapitalFlag) != 0 && text[0] != 0) text[0] = UpShift(text[0]);
  if ((flags & kAllCapitalsFlag) != 0)
    for (uint8_t* c = text; *c != 0; ++c)
      *c = UpShift(*c);
}

void ReportGuess(const uint8_t* text, long flags, int64_t score) {
  uint8_t copy[kSpellBufferSize + 1];
  if (Length8(text) > kSpellWordMax) return;
  std::memcpy(copy, text, static_cast<size_t>(Length8(text) + 1));
  FixCapitalization(copy, flags);
  RestoreQuotes(copy);
  InsertGuess(copy, score);
}

// ----- Validation and distance -----

int64_t ValidateWord2(ZerithDictionary dictionary, uint8_t* word, long* flags) {
  *flags = 0;
  uint8_t first = word[0];
  bool capital = IsUpper(first);
  bool small = IsLower(first);
  int64_t id = ZerithBlock(dictionary)->dictionaryId;
  if (IsWordResult(VerifyString(dictionary, word, nullptr, nullptr, nullptr))) {
    *flags = capital ? kInitialCapitalFlag : 0;
    return id;
  }
  if (!capital && !small) return -1;
  word[0] = capital ? DownShift(first) : UpShift(first);
  bool found = IsWordResult(VerifyString(dictionary, word, nullptr, nullptr, nullptr));
  word[0] = first;
  if (!found) return -1;
  *flags = small ? kInitialCapitalFlag : 0;
  return id;
}

int64_t MeasureDistance(const uint8_t* first, long firstLength, const uint8_t* second, long secondLength) {
  // 1.
  if (firstLength > 0 && first[0] == kStartMark) {
    ++first;
    --firstLength;
  }
  if (firstLength > 0 && first[firstLength - 1] == kEndMark) --firstLength;
  long a = firstLength;
  // 2.
  auto occurs = [](uint8_t c, const uint8_t* text, long length) {
    return std::memchr(text, c, static_cast<size_t>(length)) != nullptr;
  };
  int64_t missingFirst = 0;
  for (long k = 0; k < a; ++k)
    if (!occurs(first[k], second, secondLength)) ++missingFirst;
  int64_t missingSecond = 0;
  for (long k = 0; k < secondLength; ++k)
    if (a == 0 || !occurs(second[k], first, a)) ++missingSecond;
  // 3.
  int64_t distance = (missingFirst > missingSecond ? missingFirst : missingSecond) +
                     (a > secondLength ? a - secondLength : secondLength - a);
  if (!(a == secondLength && SameLength(first, secondLength, second))) distance += kUnequalPenalty;
  return distance;
}

// ----- Edit generators -----

void DoTranspositions(const uint8_t* word) {
  long length = Length8(word);
  if (length < 3) return;
  uint8_t copy[kSpellBufferSize + 1];
  for (long i = 1; i < length; ++i) {
    std::memcpy(copy, word, static_cast<size_t>(length + 1));
    std::swap(copy[i - 1], copy[i]);
    long flags = 0;
    if (ValidateWord2(gSpeller->currentDict, copy, &flags) == -1) continue;
    FixCapitalization(copy, flags);
    ReportGuess(copy, flags, MeasureDistance(word, length, copy, length) + kSwapCost);
  }
}

void DoDeletions(const uint8_t* word) {
  long length = Length8(word);
  if (length < 3) return;
  uint8_t copy[kSpellBufferSize + 1];
  for (long i = 0; i < length; ++i) {
    std::memcpy(copy, word, static_cast<size_t>(i));
    std::memcpy(copy + i, word + i + 1, static_cast<size_t>(length - i));
    long flags = 0;
    if (ValidateWord2(gSpeller->currentDict, copy, &flags) == -1) continue;
    FixCapitalization(copy, flags);
    ReportGuess(copy, flags, MeasureDistance(word, length, copy, length - 1) + kDeletionCost);
  }
}

void DoTwoTranspositions(const uint8_t* word) {
  long length = Length8(word);
  if (length < 4) return;
  uint8_t copy[kSpellBufferSize + 1];
  for (long i = 1; i < length; ++i) {
    for (long j = 1; j < length; ++j) {
      if (i == j) continue;
      std::memcpy(copy, word, static_cast<size_t>(length + 1));
      std::swap(copy[i - 1], copy[i]);
      std::swap(copy[j - 1], copy[j]);
      long flags = 0;
      if (ValidateWord2(gSpeller->currentDict, copy, &flags) == -1) continue;
      FixCapitalization(copy, flags);
      ReportGuess(copy, flags, MeasureDistance(word, length, copy, length) + kDoubleSwapCost);
    }
  }
}

void DoWordSplits(const uint8_t* word) {
  long length = Length8(word);
  if (length < 4) return;
  uint8_t first[kSpellBufferSize + 1];
  uint8_t second[kSpellBufferSize + 1];
  uint8_t joined[kSpellBufferSize + 2];
  for (long i = 1; i < length; ++i) {
    // 1.
    std::memcpy(first, word, static_cast<size_t>(i));
    first[i] = 0;
    long firstFlags = 0;
    if (ValidateWord2(gSpeller->currentDict, first, &firstFlags) == -1) continue;
    FixCapitalization(first, firstFlags);
    // 2.
    TDictChain* chain = gSpeller->chain;
    unsigned long count = chain != nullptr ? chain->Count() : 0;
    for (unsigned long k = 0; k < count; ++k) {
      std::memcpy(second, word + i, static_cast<size_t>(length - i + 1));
      long secondFlags = 0;
      if (ValidateWord2(chain->PositionToHandle(k), second, &secondFlags) == -1) continue;
      if ((secondFlags & kInitialCapitalFlag) != 0) second[0] = UpShift(second[0]);
      // A joined guess longer than a guess buffer holds is dropped.
      if (length + 1 > kSpellWordMax) continue;
      std::memcpy(joined, first, static_cast<size_t>(i));
      joined[i] = ' ';
      std::memcpy(joined + i + 1, second, static_cast<size_t>(length - i + 1));
      ReportGuess(joined, 0, MeasureDistance(word, length, joined, length + 1));
    }
  }
}

void DoInsertions(const uint8_t* word) {
  long length = Length8(word);
  if (length < 3) return;
  uint8_t copy[kSpellBufferSize + 2];
  for (long p = length == 3 ? 1 : 0; p <= length; ++p) {
    std::memcpy(copy, word, static_cast<size_t>(p));
    copy[p] = kWildcard;
    std::memcpy(copy + p + 1, word + p, static_cast<size_t>(length - p + 1));
    ResetWordState(copy, WildcardMap(), 0);
    DoWord();
  }
}

void DoSubstitutions(const uint8_t* word) {
  long length = Length8(word);
  if (length < 3) return;
  uint8_t copy[kSpellBufferSize + 1];
  std::memcpy(copy, word, static_cast<size_t>(length + 1));
  for (long p = length == 3 ? 1 : 0; p < length; ++p) {
    uint8_t kept = copy[p];
    copy[p] = kWildcard;
    ResetWordState(copy, WildcardMap(), 1);
    DoWord();
    copy[p] = kept;
  }
}

// ----- The walker -----

void ResetWordState(const uint8_t* word, const SpellMapEntry* map, int64_t baseCost) {
  spell_state& s = *gSpeller;
  long length = Length8(word);
  if (length > kSpellWordMax) length = kSpellWordMax;
  std::memcpy(s.currentWord, word, static_cast<size_t>(length));
  s.currentWord[length] = 0;
  s.wordLength = length;
  s.baseCost = baseCost;
  s.map = map;
  s.depth = 0;
  word_state& level = s.states[0];
  level.mapRow = kRowNotChosen;
  level.element = level.cost = level.position = level.matchLength = 0;
  level.candidatePosition = level.replacementLength = level.changes = level.result = 0;
  level.node = 0;
  NextSymbols(s.currentDict, 0, level.nextSymbols);
}

int64_t ScoreGuess() {
  int64_t sum = 0;
  for (int64_t k = 0; k <= gSpeller->depth; ++k)
    sum += gSpeller->states[k].cost;
  return sum == 0 ? 0 : gSpeller->baseCost + sum;
}

namespace spelling_guesses_cpp {
namespace {

// The candidate (a dictionary word) with the capitals of its attribute enters the list.
void ReportWalkedWord(int64_t score) {
  spell_state& s = *gSpeller;
  const uint64_t* attribute = nullptr;
  VerifyString(s.currentDict, s.candidate, nullptr, &attribute, nullptr);
  uint8_t text[kSpellBufferSize + 1];
  long length = Length8(s.candidate);
  if (length > kSpellWordMax) return;
  std::memcpy(text, s.candidate, static_cast<size_t>(length + 1));
  FixCapitalization(text, attribute != nullptr ? static_cast<long>(*attribute) : 0);
  RestoreQuotes(text);
  InsertGuess(text, score);
}

// Drops the top level; answers false when none is left.
bool PopLevel() {
  spell_state& s = *gSpeller;
  s.states[s.depth].mapRow = kRowExhausted;
  if (--s.depth < 0) return false;
  ++s.states[s.depth].element;
  return true;
}

}  // namespace
}  // namespace spelling_guesses_cpp

void DoWord() {
  spell_state& s = *gSpeller;
  if (!Walkable(s.currentDict)) return;
  // 1. The marked word for the walk.
  uint8_t plain[kSpellBufferSize + 2];
  std::memcpy(plain, s.currentWord, static_cast<size_t>(s.wordLength + 1));
  long plainLength = static_cast<long>(s.wordLength);
  s.currentWord[0] = kStartMark;
  std::memcpy(s.currentWord + 1, plain, static_cast<size_t>(plainLength));
  s.currentWord[plainLength + 1] = kEndMark;
  s.currentWord[plainLength + 2] = 0;
  s.wordLength = plainLength + 2;
  const SpellMapEntry* map = s.map;

  bool walking = true;
  while (walking) {
    word_state& level = s.states[s.depth];
    // 2. A new level chooses its first row.
    if (level.mapRow == kRowNotChosen) {
      level.mapRow = 0;
      level.element = 0;
      level.cost = 0;
      long row = level.changes > kWalkerMaxChanges ? -1 : FindRow(level, 0);
      if (row < 0) {
        walking = PopLevel();
        continue;
      }
      level.mapRow = static_cast<uint8_t>(row);
      level.matchLength = static_cast<uint8_t>(std::strlen(map[row].pattern));
    }
    // 3.
    const SpellMapItem& item = map[level.mapRow].items[level.element];
    if (item.replacement == nullptr) {
      if (item.cost == kSpellMapEndOfRow) {
        // 7. The next matching row.
        long row = FindRow(level, level.mapRow + 1);
        if (row < 0) {
          walking = PopLevel();
          continue;
        }
        level.mapRow = static_cast<uint8_t>(row);
        level.matchLength = static_cast<uint8_t>(std::strlen(map[row].pattern));
        level.element = 0;
        level.cost = 0;
        continue;
      }
      level.cost = static_cast<uint8_t>(item.cost);
      ++level.element;
      continue;
    }
    const auto* replacement = reinterpret_cast<const uint8_t*>(item.replacement);
    long length = Length8(replacement);
    uint8_t at = s.currentWord[level.position];
    bool taken = length == 0 || at == kStartMark || at == kEndMark ||
                 std::strchr(reinterpret_cast<const char*>(level.nextSymbols), replacement[0]) != nullptr;
    if (!taken) {
      ++level.element;
      continue;
    }
    // 4.
    if (level.candidatePosition + length > kWalkerCandidateMax || s.verifyCount > kWalkerStepBudget) {
      walking = PopLevel();
      continue;
    }
    int64_t result = level.result;
    int64_t node = level.node;
    bool rejected = false;
    for (long i = 0; i < length; ++i) {
      long position = level.candidatePosition + i;
      s.candidate[position] = replacement[i];
      s.candidate[position + 1] = 0;
      ++s.verifyCount;
      result = VerifyStep(s.currentDict, s.candidate, position, node, &node);
      if (result == kVerifyNotThere) {
        rejected = true;
        break;
      }
    }
    if (rejected) {
      ++level.element;
      continue;
    }
    s.candidate[level.candidatePosition + length] = 0;
    level.replacementLength = static_cast<uint8_t>(length);
    // 5.
    if (result == kVerifyPrefix || level.position + level.matchLength < s.wordLength) {
      // 8. Push.
      if (s.depth >= kWalkerLevels - 1) {
        walking = PopLevel();
        continue;
      }
      bool changed = length != level.matchLength || std::memcmp(replacement, s.currentWord + level.position,
                                                                static_cast<size_t>(length)) != 0;
      word_state& next = s.states[s.depth + 1];
      next.mapRow = kRowNotChosen;
      next.element = next.cost = 0;
      next.position = static_cast<uint8_t>(level.position + level.matchLength);
      next.matchLength = 0;
      next.candidatePosition = static_cast<uint8_t>(level.candidatePosition + length);
      next.replacementLength = 0;
      next.changes = static_cast<uint8_t>(level.changes + (changed ? 1 : 0));
      next.node = node;
      next.result = static_cast<uint8_t>(result);
      if (length == 0)
        std::memcpy(next.nextSymbols, level.nextSymbols, sizeof next.nextSymbols);
      else
        NextSymbols(s.currentDict, node, next.nextSymbols);
      ++s.depth;
      continue;
    }
    ReportWalkedWord(ScoreGuess());
    // 6.
    ++level.element;
  }
  // 9. The unmarked word again.
  std::memcpy(s.currentWord, plain, static_cast<size_t>(plainLength + 1));
  s.wordLength = plainLength;
  s.depth = 0;
}

// ----- Per dictionary -----

void CheckWord(const uint8_t* word) {
  spell_state& s = *gSpeller;
  // 1.
  word_state states[kWalkerLevels];
  uint8_t candidate[kSpellBufferSize + 1] = {};
  s.states = states;
  s.candidate = candidate;
  int64_t savedCount = s.verifyCount;
  // 2.
  DoTranspositions(word);
  DoDeletions(word);
  // 3.
  s.verifyCount = 0;
  DoInsertions(word);
  DoWordSplits(word);
  // 4.
  s.verifyCount = 0;
  DoSubstitutions(word);
  // 5.
  s.verifyCount = savedCount;
  ResetWordState(word, SubstitutionMap(), 0);
  DoWord();
  // 6.
  if (s.guessCount == 0) DoTwoTranspositions(word);
  // 7.
  s.states = nullptr;
  s.candidate = nullptr;
}

void CorrectWordInChain(const uint8_t* word) {
  TDictChain* chain = gSpeller->chain;
  if (chain == nullptr) return;
  for (unsigned long k = 0; k < chain->Count(); ++k) {
    gSpeller->currentDict = chain->PositionToHandle(k);
    CheckWord(word);
  }
}
