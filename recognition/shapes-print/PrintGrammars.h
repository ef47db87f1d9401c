// Grammars of the print word search: slices bound to one dictionary each, with costs for starting,
// ending and reading a word in them and for letter case, joined by transitions at a cost. Eight
// grammars are compiled in; the engine works on copies, optionally with start costs re-weighted for
// an input area, and binds the copies' dictionaries. A compiled-in grammar is never changed.
#pragma once

#include <cstdint>

// Slice flag values.
constexpr uint8_t kSliceLowerCaseBorrow = 1;  // lower-case dictionary letters may be read as their partner
constexpr uint8_t kSliceUpperCaseBorrow = 2;  // the same for upper-case dictionary letters
constexpr uint8_t kSliceCaseContext = 4;      // case-context costs apply
constexpr uint8_t kSliceOwnCaseCosts = 8;     // the slice's upper and lower costs replace the context's
constexpr uint8_t kSliceClassQuota = 16;      // the slice counts against its class's quota
constexpr uint8_t kSliceWordStartCase = 32;   // changes the word-start case rules

constexpr long kGrammarKindGeneral = 3;
constexpr long kGrammarKindOther = 2;
constexpr long kGrammarQuotaClasses = 10;

// One node of a grammar. `dict` is a dictionary id in a compiled-in grammar (0 for a slice bound to
// the user's or the area's own dictionaries) and the address of the dictionary's data (a 4-byte
// length, then the bytes) in the engine's copy; a slice without a dictionary is never entered.
struct BiGSlice {
  const char* name;
  uintptr_t dict;
  uint16_t start_cost;  // 32766: a word cannot begin here
  uint16_t end_cost;
  uint16_t char_cost;
  uint16_t spare;    // 0 in every compiled-in slice
  uint8_t flags[8];  // flags[0] holds the flag values; the rest are copied with it
  uint16_t first_upper_cost;
  uint16_t first_lower_cost;
  uint16_t upper_cost;
  uint16_t lower_cost;
  long count;  // transitions in use
  long capacity;
  BiGSlice** next;     // the transitions' targets, after the record; null when the capacity is 0
  uint16_t* costs;     // their costs
  int8_t slice_class;  // -1 for none
};

struct BiGrammar {
  const char* name;  // null in copies
  long kind;         // 3 for the general grammar, 2 for the others
  long count;        // slices in use
  long capacity;
  BiGSlice** slices;  // after the record
  uint8_t class_total;
  uint8_t class_quota[kGrammarQuotaClasses];
};

// The compiled-in set.
struct BiGrammars {
  long count;
  BiGrammar* const* list;
};

constexpr long kROMGrammarCount = 8;
// The compiled-in grammars' indices in their list.
enum EROMGrammar : long {
  kGrammarGeneral = 0,
  kGrammarDate = 1,
  kGrammarNumbersAndMoney = 2,
  kGrammarNumbers = 3,
  kGrammarPhone = 4,
  kGrammarTime = 5,
  kGrammarMoney = 6,
  kGrammarPostalCode = 7,
};

// The compiled-in set, built from its source tables on first use and kept for the program's life.
const BiGrammars* ROMGrammar();
// The compiled-in set when g is the value 1, else g.
const BiGrammars* BiGrammarsLoad(const BiGrammars* g);

BiGrammar* BiGrammarNew(short n);
BiGrammar* BiGrammarCreate(const char* name, short n);
void BiGrammarDestroy(const BiGrammar* g);
BiGSlice* BiGSliceNew(short n);
BiGSlice* BiGSliceCreate(const char* name, unsigned long dict, double, double, double, long, double, double,
                         double, double, short n);
void BiGSliceDestroy(BiGSlice* slice);
// The slice of g with this dictionary and name, appended with room for n transitions when there is none.
BiGSlice* BiGrammarAddSlice(BiGrammar* g, unsigned long dict, const char* name, short n);
// A deep copy; an exception releases the partial copy and passes on.
BiGrammar* BiGrammarClone(const BiGrammar* g);
// A copy whose start costs give the n chosen slices (ascending indices) together the probability
// weight (16.16), and the cheapest start cost 0.
BiGrammar* BiGrammarModifyContext(const BiGrammar* g, long n, const long* chosen, int weight);

// The dictionary walker's release when the engine is quiesced (PrintLangNodes.cpp): its transition cache.
void LEquiesant();
long TesEngineLayersAreReconstructed();

// The source tables of the compiled-in grammars (PrintGrammarData.cpp).
struct BiGTransitionSource {
  const char* target;
  uint16_t cost;
};
struct BiGSliceSource {
  const char* name;
  long dict;
  uint16_t start_cost;
  uint16_t end_cost;
  uint16_t char_cost;
  uint8_t flags;
  uint16_t first_upper_cost;
  uint16_t first_lower_cost;
  uint16_t upper_cost;
  uint16_t lower_cost;
  int8_t slice_class;
  const BiGTransitionSource* transitions;
  long transition_count;
};
struct BiGrammarSource {
  const char* name;
  long kind;
  uint8_t class_total;
  uint8_t class_quota[kGrammarQuotaClasses];
  const BiGSliceSource* slices;
  long slice_count;
};
extern const BiGrammarSource kROMGrammarSources[kROMGrammarCount];
