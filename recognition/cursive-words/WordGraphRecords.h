// The records that carry one word's answers from the search to post-processing, learning and output:
// the word graph with its 16-byte nodes and 52-byte alias lists, and the 80-byte answer record. Nodes,
// alias lists and answers are stored byte for byte in the learning handle, so their layouts are fixed
// here and never follow the host's.
#pragma once

#include <cstdint>

// Word graph kinds.
constexpr long kRWGList = 1;       // alternative answers as the search or the compare word made them
constexpr long kRWGColumns = 2;    // per letter position a group of alternatives
constexpr long kRWGEvaluated = 4;  // a list after post-processing

// Node types.
constexpr uint8_t kRWSSymbol = 1;
constexpr uint8_t kRWSBegin = 2;    // start of an alternative or of a list
constexpr uint8_t kRWSEnd = 3;      // end of a group or of a list
constexpr uint8_t kRWSDivider = 4;  // between alternatives

constexpr uint8_t kRWSCapitalVariant = 15;  // a capital made from a lowercase letter
constexpr int8_t kRWSNoDictionary = -3;
constexpr uint8_t kRWSInWordPenalty = 12;  // the answer ends inside a dictionary word

// One node, 16 bytes:
//   0 symbol as answered           1 symbol as the prototypes read it    2 node type
//   3 letter variant (0-15)        4 first xr                            5 number of xrs
//   6 answer weight (0-100)        7 answer penalty (0 or 12)            8 answer bonus (signed)
//   9 symbol weight (signed)      10 dictionary id, low byte (signed)   11 symbol penalty (signed)
//  12 second symbol penalty       13 handed to answer byte 77           14 xr where the word part begins
//  15 spare
struct RWS_type {
  uint8_t sym;
  uint8_t realsym;
  uint8_t type;
  uint8_t nvar;
  uint8_t xrd_beg;
  uint8_t xrd_len;
  uint8_t weight;
  uint8_t d_penalty;
  int8_t bonus;
  int8_t sym_weight;
  int8_t dict_id;
  int8_t ppd_penalty;
  int8_t ppd_penalty2;
  uint8_t attr;
  uint8_t word_beg;
  uint8_t spare;
};
static_assert(sizeof(RWS_type) == 16);

// Alias types: how a prototype element of the symbol's variant lies over the xrs.
constexpr uint8_t kAliasEnd = 0;
constexpr uint8_t kAliasSkippedAfterWide = 1;  // skipped after an element that covered several xrs
constexpr uint8_t kAliasSkipped = 2;
constexpr uint8_t kAliasMatched = 3;

// One alias entry: the xr where the element's path begins, the alias type, two spare bytes.
struct RWGAlias {
  uint8_t xr;
  uint8_t type;
  uint8_t spare[2];
};
constexpr int kAliasEntries = 12;
// A symbol node's alias list, 52 bytes: at most 12 entries, then an entry of type 0 in the 13th slot
// (or earlier): nothing is ever written past the 13th slot.
struct RWGAliasList {
  RWGAlias entry[kAliasEntries + 1];
};
static_assert(sizeof(RWGAliasList) == 52);

// The word graph: its kind, its number of nodes, and size + 1 nodes and alias lists (zero-filled when
// made), each array one block of the recognizer's memory layer.
struct RWG_type {
  long type;
  long size;
  RWS_type* rws_mem;
  RWGAliasList* ppd_mem;
};

// Makes the two arrays of a graph of size nodes, zero-filled: 0, or 1 (no memory, nothing kept).
int AllocRWGMem(RWG_type* rwg, long size);
// Frees both arrays and clears the pointers (the kind and size are left).
void FreeRWGMem(RWG_type* rwg);

// One answer, 80 bytes; answer lists are arrays of 10, ended early by an empty answer:
//   0-23   the answer, zero-terminated (at most 23 characters)
//   24-47  per letter: its variant, + 128 when the letter differs in case from the letter read
//   48-71  per letter: the number of xrs it covers
//   72-73  weight, signed, big-endian (0-100 in a finished list)
//   74-75  dictionary id, signed, big-endian (-3 no dictionary word, -1 before any answer)
//   76-77  word attribute, big-endian
//   78-79  spare
constexpr int kRecWordLength = 23;
constexpr int kRecWordsInList = 10;
constexpr uint8_t kRecCaseChanged = 128;
struct rec_w_type {
  uint8_t word[kRecWordLength + 1];
  uint8_t nvar[kRecWordLength + 1];
  uint8_t linp[kRecWordLength + 1];
  uint8_t weight[2];
  uint8_t dict_id[2];
  uint8_t attr[2];
  uint8_t spare[2];
};
static_assert(sizeof(rec_w_type) == 80);

long RecWordWeight(const rec_w_type* answer);
void SetRecWordWeight(rec_w_type* answer, long weight);
long RecWordDictionary(const rec_w_type* answer);
void SetRecWordDictionary(rec_w_type* answer, long id);
long RecWordAttribute(const rec_w_type* answer);
void SetRecWordAttribute(rec_w_type* answer, long attribute);
// The number of answers of a list of 10: those before the first empty one.
int CountRecWords(const rec_w_type answers[kRecWordsInList]);
