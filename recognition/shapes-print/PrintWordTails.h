// The print word search's strings: each reading is a chain of word tails stored backwards (a tail
// holds its last character and the id of the tail before it), so readings that share a beginning
// share its tails. A word list remembers the best readings up to a break between two words of the
// ink; the readings of the next word hang on it. Tails and lists are counted by references and go
// back to their free lists when the count falls to zero; a count of 255 is saturated and stays.
#pragma once

#include <cstdint>

struct TesSegment;

// Ids: 0x0000-0x0FFF a tail (table x 32 + slot), 0xF000 + index a word list, 0xFFFF none. Any id
// from 0xF000 to 0xFFFE counts as a word list.
constexpr unsigned short kWordTailNone = 0xFFFF;
constexpr unsigned short kWordListBase = 0xF000;
constexpr long kWordTailTableSize = 32;
constexpr long kWordTailMaxTables = 128;
constexpr long kWordListCount = 50;
constexpr long kWordListMaxWords = 10;
constexpr uint8_t kWordTailSaturated = 255;
// Written after each completed earlier word of a string.
constexpr unsigned char kWordBreakChar = 0xA5;
// The owner tag of the tail tables.
constexpr uint32_t kWordTailBlockTag = 0x5465734B;  // 'TesK'

struct WordTail {
  uint8_t ch;     // the last character of the string
  uint8_t refs;   // 255: saturated
  uint16_t prev;  // the tail or list before it, 0xFFFF none; links the free list while free
};

struct WordList {
  uint16_t refs;  // 255: saturated; links the free list (the next free list's id) while free
  uint8_t count;  // words, at most 10
  uint8_t next_start;  // the first stroke of the word after the break
  uint32_t best;       // absolute cost of the best word
  uint32_t norm;       // the normaliser cost at the break
  TesSegment* segment;  // the segment of the best word's last character
  uint16_t tails[kWordListMaxWords];   // best first
  uint16_t scores[kWordListMaxWords];  // relative to the best, at most 32766
  long states[kWordListMaxWords];      // each word's dictionary state
};

// The store: up to 128 tables of 32 tails, the number allocated, the free head; the 50 lists and
// their free head.
extern WordTail** wordTails;
extern long wordTailTables;
extern unsigned short wordTailFrees;
extern WordList* wordLists;
extern WordList* freeWordLists;

inline bool WordTailIsList(unsigned short id) {
  return id >= kWordListBase && id != kWordTailNone;
}

// The records of ids; null for an id whose table or list does not exist.
WordTail* WordTailAt(unsigned short id);
WordList* WordListAt(unsigned short id);
unsigned short WordListId(const WordList* list);

// A fresh tail id from a new table of 32; slots 0 to 30 go on the free list (slot 30 at its head).
// More than 128 tables: "evt.ex.Tessaly" with data 0.
unsigned short WordTailBlockAllocate();
// A tail holding ch after prev, with one reference; prev's count rises.
unsigned short WordTailTake(unsigned char ch, unsigned short prev);
// A free word list, cleared, with one reference; none free: "evt.ex.Tessaly" with data 1.
WordList* WordListTake();

void WordTailAddRef(unsigned short id);
void WordTailDeleteRef(unsigned short id);
void WordListDeleteRef(WordList* list);
// Makes all 50 lists free (list 49 at the head); allocates them first if absent.
void WordListFreeAll();
// Releases every table and the lists.
void WordTailDeallocateGlobals();

// The string of id, earlier words included (each followed by 0xA5), into buf of size bytes with a
// terminating zero; at most size - 1 characters, the beginning kept. Answers the characters written;
// a null buf writes nothing and answers the same count.
long WordTailSprint(unsigned short id, unsigned char* buf, long size);
// As WordTailSprint, only the characters after the last word list.
long WordTailSprint2(unsigned short id, unsigned char* buf, long size);
// A list's best word with its trailing 0xA5; empty for a null or empty list.
long WordListSprint(const WordList* list, unsigned char* buf, long size);
// 0 when a and b stand for the same string, else -1 or 1.
long WordTailCompare(unsigned short a, unsigned short b);
