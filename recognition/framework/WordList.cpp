// Word lists and their pool.
#include "recognition/framework/WordList.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "objects/ArraySlots.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/TryString.h"

namespace word_list_cpp {

alignas(TWordList) unsigned char gPool[kWordListPoolSize][sizeof(TWordList)];
// A record is handed out until it is deleted; a list whose text could not be made still holds its
// record.
bool gInUse[kWordListPoolSize] = {};

long PoolIndex(const void* memory) {
  for (long i = 0; i < kWordListPoolSize; ++i) {
    if (memory == gPool[i]) return i;
  }
  return -1;
}

long HandleChars(Handle handle) {
  return SizeOfHandle(handle) / 2;
}

// The characters of a text handle up to its 0 (or its end).
long TextLength(Handle handle) {
  if (handle == nullptr) return 0;
  auto* text = reinterpret_cast<const uint16_t*>(*handle);
  long limit = HandleChars(handle);
  long n = 0;
  // A separator does not end the count, so for the joined guesses this gives the length of the
  // whole list text, as InsertLast needs.
  while (n < limit && text[n] != 0)
    ++n;
  return n;
}

bool IsAlphabet(uint16_t ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool IsDigit(uint16_t ch) {
  return ch >= '0' && ch <= '9';
}

}  // namespace word_list_cpp

// Stopping at the separator lets this measure one guess in place from a ScanTo pointer. There is
// no limit, so the text must hold a 0 or a separator.
long Wstrlen(const uint16_t* text) {
  long n = 0;
  while (text[n] != 0 && text[n] != kWordSeparator)
    ++n;
  return n;
}

void Wstrcpy(uint16_t* destination, const uint16_t* source) {
  long n = Wstrlen(source);
  std::memmove(destination, source, static_cast<size_t>(n) * 2);
  destination[n] = 0;
}

bool IsSlash(uint16_t ch) {
  return ch == '/';
}

bool IsCircular(uint16_t ch) {
  return ch == '0' || ch == 'O' || ch == 'o';
}

bool IsLinear(uint16_t ch) {
  return ch == '1' || ch == 'I' || ch == 'i' || ch == 'l' || ch == '|';
}

// Takes the first free pool row, then the heap. Being noexcept, a null result makes the new
// expression yield null without running the constructor.
void* TWordList::operator new(size_t size) noexcept {
  for (long i = 0; i < kWordListPoolSize; ++i) {
    if (!word_list_cpp::gInUse[i]) {
      word_list_cpp::gInUse[i] = true;
      return word_list_cpp::gPool[i];
    }
  }
  return std::malloc(size == 0 ? 1 : size);
}

void TWordList::operator delete(void* memory, size_t) noexcept {
  if (memory == nullptr) return;
  long index = word_list_cpp::PoolIndex(memory);
  if (index >= 0) {
    word_list_cpp::gInUse[index] = false;
  } else {
    std::free(memory);
  }
}

bool WordListInPool(const TWordList* list) {
  return word_list_cpp::PoolIndex(list) >= 0;
}

// The single 0 makes the first InsertLast measure a length of 0. Without a handle, count stays 0
// and InsertLast and ScanTo return early.
TWordList::TWordList() {
  strings = MakeHandle(2);
  if (strings != nullptr) reinterpret_cast<uint16_t*>(*strings)[0] = 0;
}

TWordList::~TWordList() {
  DeleteHandle(strings);
  strings = nullptr;
}

// For the guesses ab, c, d and index 2 this passes two separators and answers the d. The pointer
// goes into the handle's block, so take it again after anything that may move the block.
uint16_t* TWordList::ScanTo(long index) {
  if (strings == nullptr || index < 0 || index >= count) return nullptr;
  auto* text = reinterpret_cast<uint16_t*>(*strings);
  for (long guess = 0; guess < index; ++guess) {
    while (*text != kWordSeparator) {
      if (*text == 0) return nullptr;
      ++text;
    }
    ++text;
  }
  return text;
}

// An index without a guess gives an empty text; null means the copy could not be made. The caller
// deletes the handle, as MakeStringArray does.
Handle TWordList::Word(long index) {
  const uint16_t* word = ScanTo(index);
  long n = word == nullptr ? 0 : Wstrlen(word);
  Handle copy = MakeHandle((n + 1) * 2);
  if (copy == nullptr) return nullptr;
  word = ScanTo(index);  // the block may have moved
  auto* out = reinterpret_cast<uint16_t*>(*copy);
  if (word != nullptr) std::memcpy(out, word, static_cast<size_t>(n) * 2);
  out[n] = 0;
  return copy;
}

Handle TWordList::Ith(long index, long* score, long* label) {
  Handle word = Word(index);
  if (score != nullptr && index >= 0 && index < kWordListGuesses) *score = scores[index];
  if (label != nullptr && index >= 0 && index < kWordListGuesses) *label = labels[index];
  return word;
}

// Does not look for duplicates; Find does that. A full list, a missing handle or a failed resize
// leaves count unchanged and is not reported.
void TWordList::InsertLast(Handle word, long score, long label) {
  if (count >= kWordListGuesses || strings == nullptr) return;
  long n = word_list_cpp::TextLength(word);
  long start = 0;
  long length = word_list_cpp::TextLength(strings);
  if (count > 0) start = length + 1;
  // With ab stored and c added, length is 2, start 3 and n 1, so this asks for 12 bytes: ab,
  // separator, c, the 0 and one spare character. Text pointers are read afterwards because the
  // block may move.
  if (ResizeHandle(strings, (start + n) * 2 + 4) != 0) return;
  auto* text = reinterpret_cast<uint16_t*>(*strings);
  if (count > 0) text[length] = kWordSeparator;
  if (n > 0) std::memcpy(text + start, *word, static_cast<size_t>(n) * 2);
  text[start + n] = 0;
  scores[count] = static_cast<uint16_t>(score);
  labels[count] = static_cast<uint16_t>(label);
  ++count;
}

long TWordList::Find(Handle word) {
  long n = word_list_cpp::TextLength(word);
  for (long i = 0; i < count; ++i) {
    const uint16_t* guess = ScanTo(i);
    if (guess == nullptr) break;
    // Equal lengths are required first, so a guess cannot match by its beginning alone.
    if (Wstrlen(guess) != n) continue;
    if (n == 0 || std::memcmp(guess, *word, static_cast<size_t>(n) * 2) == 0) return i;
  }
  return -1;
}

// Exchanges just the first characters, so both guesses must be one character long.
void TWordList::SwapSingleCharacterGuesses(long i, long j) {
  uint16_t* a = ScanTo(i);
  uint16_t* b = ScanTo(j);
  if (a == nullptr || b == nullptr) return;
  uint16_t held = *a;
  *a = *b;
  *b = held;
}

long TWordList::FindSingle(uint16_t ch) {
  for (long i = 0; i < count; ++i) {
    const uint16_t* guess = ScanTo(i);
    if (guess != nullptr && guess[0] == ch && Wstrlen(guess) == 1) return i;
  }
  return -1;
}

// Moving 0 down through 0, O, o swaps positions 0 and 1, then 1 and 2, giving O, o, 0. The guess
// at index must itself be one character long, which FindSingle ensures.
void TWordList::Bubble(long index, bool (*predicate)(uint16_t), long step) {
  for (long j = index + step; j >= 0 && j < count; j += step) {
    const uint16_t* guess = ScanTo(j);
    if (guess == nullptr || Wstrlen(guess) != 1 || !predicate(guess[0])) return;
    SwapSingleCharacterGuesses(j - step, j);
  }
}

void TWordList::BubbleGuess(uint16_t ch, bool (*predicate)(uint16_t), unsigned char up) {
  long index = FindSingle(ch);
  if (index < 0) return;
  Bubble(index, predicate, up != 0 ? -1 : 1);
}

// The first character of the try string sets the direction: for a letter, 0, 1 and | sink below
// their look-alikes; for a digit or slash, 0 and 1 rise above them.
void TWordList::Reorder() {
  if (count < 2 || TryStringLength() == 0) return;
  uint16_t c = gTryString[0];
  if (word_list_cpp::IsAlphabet(c)) {
    long zero = FindSingle('0');
    if (zero >= 0 && zero < count - 1) Bubble(zero, IsCircular, 1);
    BubbleGuess('1', IsLinear, 0);
    // Runs after the 1 has sunk: from 1, l, | the call before gives l, |, 1 and this one l, 1, |.
    BubbleGuess('|', IsLinear, 0);
  } else if (word_list_cpp::IsDigit(c) || IsSlash(c)) {
    long zero = FindSingle('0');
    if (zero > 0) Bubble(zero, IsCircular, -1);
    BubbleGuess('1', IsLinear, 1);
  }
}

Ref MakeStringArray(TWordList* list) {
  RefVar array(MakeArray(list->Count()));
  for (long i = 0; i < list->Count(); ++i) {
    Handle word = list->Word(i);
    // A word that could not be copied leaves its slot as MakeArray made it, so later strings keep
    // their list index.
    if (word == nullptr) continue;
    RefVar string(MakeString(reinterpret_cast<const UniChar*>(*word)));
    DeleteHandle(word);
    SetArraySlotRef(array.Get(), i, string.Get());
  }
  return array.Get();
}

Ref MakeScoreArray(TWordList* list) {
  RefVar array(MakeArray(list->Count()));
  for (long i = 0; i < list->Count(); ++i)
    SetArraySlotRef(array.Get(), i, MAKEINT(list->Score(i)));
  return array.Get();
}
