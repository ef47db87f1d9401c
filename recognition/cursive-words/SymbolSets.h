// The symbols that a partial answer may be extended by: the next symbols of a dictionary chain after
// the current word's prefix, merged over the chain's dictionaries into one sorted set; the free charset
// list from the control block's character strings; the punctuation lists; triad classes of letter
// trigrams; and the dictionary that holds a finished word. The engine's next-symbol callbacks here
// never call the engine.
#pragma once

#include <array>
#include <cstdint>

#include "recognition/dictionaries/DictionaryChains.h"

struct rc_type;

// Word states of a candidate (the low nibble of its type).
constexpr uint8_t kWordStart = 1;
constexpr uint8_t kWordPrefix = 2;           // the prefix goes on but is no word
constexpr uint8_t kWordEndsGoesOn = 3;       // a word ends here and may go on
constexpr uint8_t kWordEndsOnly = 4;         // a word ends here and cannot go on
constexpr uint8_t kCandidateCapital = 0x80;  // a capital made from a lowercase dictionary symbol

// Charset classes (the word-end attribute of charset entries).
constexpr uint8_t kCharsetLetter = 0x10;
constexpr uint8_t kCharsetDigit = 0x20;
constexpr uint8_t kCharsetMath = 0x30;
constexpr uint8_t kCharsetOther = 0x40;
constexpr uint8_t kCharsetPunctuation = 0x50;

// Sources of a search record.
constexpr uint8_t kSourceVocabulary = 1;
constexpr uint8_t kSourceLexical = 2;
constexpr uint8_t kSourceFree = 8;
constexpr uint8_t kSourceFreeTriads = 12;
constexpr uint8_t kSourceLeadingPunctuation = 16;
constexpr uint8_t kSourceEndingPunctuation = 32;
constexpr uint8_t kSourceInnerWords = 65;   // the dictionary with id 122
constexpr uint8_t kSourceAfterWords = 129;  // the dictionary with id 123
constexpr bool IsDictionarySource(uint8_t source) {
  return source == kSourceVocabulary || source == kSourceInnerWords || source == kSourceAfterWords ||
         source == kSourceLexical;
}
constexpr bool IsFreeSource(uint8_t source) {
  return source == kSourceFree || source == kSourceFreeTriads;
}
constexpr int64_t kInnerWordsDictionary = 122;
constexpr int64_t kAfterWordsDictionary = 123;

// One candidate, 12 bytes: symbol, type, word-end attribute, dictionary mask (chain positions 0-7),
// dictionary node (or the triad state), length coefficient, three spare bytes.
struct SSymbolEntry {
  uint8_t sym;
  uint8_t type;
  uint8_t attribute;
  uint8_t mask;
  uint32_t node;
  uint8_t coefficient;
  uint8_t spare[3];
};
static_assert(sizeof(SSymbolEntry) == 12);

constexpr int kSymbolSetSize = 256;
struct fw_buf_type {
  SSymbolEntry entry[kSymbolSetSize];
};

constexpr int kChainPositions = 15;
constexpr int kMaskPositions = 8;
constexpr int kLexWordSize = 24;

// The search's lexical state.
struct lex_data_type {
  uint8_t reverse;
  uint8_t source;
  uint8_t voc_state;
  uint8_t voc_mask;
  uint32_t voc_node;
  uint8_t lex_state;
  uint8_t lex_mask;
  uint32_t lex_node;
  long prefix_length;
  long prefix_start;
  TDictChain* voc_chain;
  long voc_filter;
  TDictChain* lex_chain;
  const uint8_t* triads;
  const unsigned char* letters;
  const unsigned char* leading_punctuation;
  const unsigned char* ending_punctuation;
  uint8_t word[kLexWordSize];
};

// The context of the next-symbol callbacks: a seen bit per symbol (symbol s is bit 31 - s mod 32 of
// word s / 32), the set being filled and the mask bit of the dictionary asked.
struct SSymbolCollector {
  uint32_t seen[8];
  fw_buf_type* buffer;
  uint8_t bit;
};

long Enum_fcn9CB(void* context, intptr_t symbol, uint32_t state, uint64_t attribute);
long Lex_fcn9CB(void* context, intptr_t classString, uint32_t state, uint64_t attribute);

// The size of the set of symbols that may follow the lexical state's prefix in the chain, compacted
// in ascending symbol order and ended by a zero symbol.
long GF_VocOrLexSymbolSet(lex_data_type* lex, fw_buf_type* buffer, bool lexical, TDictChain* chain);
long GF_VocSymbolSet(lex_data_type* lex, fw_buf_type* buffer);
long GF_LexDbSymbolSet(lex_data_type* lex, fw_buf_type* buffer);
int GetWordAttributeAndID(lex_data_type* lex, long* id, long* attribute);
int AssignDictionaries(long which, long index, lex_data_type* lex, rc_type* rc);
int SetupVocHandle(lex_data_type* lex, long source);
int SortSymBuf(long count, fw_buf_type* buffer);
// Whether a vocabulary source filter (1, 65 or 129) keeps a dictionary id out.
bool VocabularyFilterExcludes(long filter, int64_t id);

// Letter trigrams: a character's triad letter (0 for none) and the probability class 0-3 of the
// letter i (a triad letter less one) after the letters a and b (likewise) in the 16,000-byte table.
extern const std::array<uint8_t, 256> triads_mapping;
int TriadIndex(int symbol);
int TriadClass(const uint8_t* triads, long a, long b, long i);

// The free charset list from the control block's strings by its `char_classes`; at most 255 entries.
constexpr unsigned long kRCCharClasses = 2;
constexpr int kCharsetListSize = 255;
long BuildCharsetList(rc_type* rc, SSymbolEntry list[kCharsetListSize]);
// A punctuation list: the string's characters (at most 16) with the type and coefficient 2.
constexpr int kPunctuationListSize = 16;
long BuildPunctuationList(const unsigned char* string, uint8_t type, SSymbolEntry list[kPunctuationListSize]);
