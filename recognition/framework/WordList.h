// Word lists: at most 16 distinct word guesses of a word unit, their text in one handle with 0xFFFF
// between the words, and scores and labels that stay with their positions when words move. The first
// 12 live lists come from a fixed pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Memory.h"
#include "objects/Objects.h"

constexpr long kWordListGuesses = 16;
constexpr long kWordListPoolSize = 12;
constexpr uint16_t kWordSeparator = 0xFFFF;

// Characters before the first 0 or separator; a copy up to there, ended by 0.
long Wstrlen(const uint16_t* text);
void Wstrcpy(uint16_t* destination, const uint16_t* source);

bool IsSlash(uint16_t ch);
bool IsCircular(uint16_t ch);
bool IsLinear(uint16_t ch);

class TWordList {
 public:
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* memory, size_t size) noexcept;

  TWordList();
  ~TWordList();
  TWordList(const TWordList&) = delete;
  TWordList& operator=(const TWordList&) = delete;

  long Count() const { return count; }
  uint16_t* ScanTo(long index);
  Handle Word(long index);
  Handle Ith(long index, long* score, long* label);
  long Score(long index) const { return scores[index]; }
  long Label(long index) const { return labels[index]; }
  void InsertLast(Handle word, long score, long label);
  long Find(Handle word);
  void SwapSingleCharacterGuesses(long i, long j);
  void BubbleGuess(uint16_t ch, bool (*predicate)(uint16_t), unsigned char up);
  void Reorder();

  uint16_t scores[kWordListGuesses] = {};
  uint16_t labels[kWordListGuesses] = {};
  uint8_t count = 0;
  Handle strings = nullptr;

 private:
  long FindSingle(uint16_t ch);
  // Moves the one-character guess at index past neighbouring one-character guesses that satisfy
  // the predicate, one step at a time in the direction step.
  void Bubble(long index, bool (*predicate)(uint16_t), long step);
};

// Whether a word list lies in the pool (for tests).
bool WordListInPool(const TWordList* list);

Ref MakeStringArray(TWordList* list);
Ref MakeScoreArray(TWordList* list);
