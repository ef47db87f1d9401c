// Dictionary chains: for one recognition configuration, the dictionaries that a view's input flags and
// `dictionaries` slot select, in three ordered chains by dictionary type (0 main vocabulary, 1 user
// vocabulary, 4 lexical); and the lookups built on the chains of the view that has the key focus.
// Chains are plain objects of their caller; the lookups make and dispose their own on each call.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/RefHandles.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/framework/RecObjects.h"

struct SDictListEntry;

// The entries are dictionary handles in the order they are consulted.
class TDictChain : public TDArray {
 public:
  static TDictChain* Make(unsigned long count, int64_t markedPosition);
  long IDictChain(unsigned long count, int64_t markedPosition);

  ZerithDictionary PositionToHandle(unsigned long position);
  // The position of the dictionary; the count when it is absent.
  unsigned long HandleToPosition(ZerithDictionary dictionary);
  void LockChain();
  void UnlockChain();
  long AddDictToChain(ZerithDictionary dictionary);
  // Deletes the dictionary's entry; a mark on its position becomes -1.
  void RemoveDictFromChain(ZerithDictionary dictionary);

  int64_t fMarkedPosition = -1;
};

// The three chains of a configuration by dictionary type: 0 (dictType 0), 1 (1) and 2 (4).
constexpr long kChainCount = 3;
using TDictChains = TDictChain* [kChainCount];
constexpr uint64_t kChainInputMask = 0x1FFF000;
constexpr uint64_t kRecognitionViewFlags = 0x1FFFF00;
constexpr long kMaxLinkedDictionaries = 99;
constexpr long kLookupWordSize = 63;

// Adds the entry's dictionary, and the dictionaries linked to it (at most 99, a ring stops where it
// began), to the chain of its type.
void AddToChain(TDictChains chains, const SDictListEntry* entry);
long CountCustomDictionaries(const RefVar& frame);
long GetCustomDictionary(const RefVar& frame, long index);
// The chains of a configuration frame, and of the view that has the key focus.
void BuildChains(TDictChains chains, const RefVar& configuration);
void BuildChains(TDictChains chains);
void CompactChains(TDictChains chains);
void DoneChains(TDictChains chains);

// The id of the first dictionary of the chain holding the 8-bit word (which may be -1) with its
// attribute; -1 when none does.
int64_t LookupWordInChain(const uint8_t* word, TDictChain* chain, uint64_t* attribute);
// Chain 0, then chain 2 of the chains: the id of the dictionary holding the word; -1 when none. In chain
// 0 a dictionary without an id (-1) ends that chain's search.
int64_t LookupWordInChains(const uint8_t* word, TDictChains chains, uint64_t* attribute);
// The same over the key view's chains for a 16-bit word (cut to 63 characters); attribute 0 when none.
int64_t LookupWord(const UniChar* word, uint64_t* attribute);
// As `LookupWord`, trying the case variants that the flags (read from *attribute, which then receives
// the attribute) select; the variant found is left in the buffer (64 characters).
int64_t LookupWordOrVariant(const UniChar* word, uint64_t* attribute, UniChar* variant);
// Makes the n-th case variant from the previous one in the buffer: true when it made one. Flags 0x40:
// every case pattern of the letters, counted in binary from the first letter; 0x80: the word with its
// first changed letter made small (n = 1 only).
bool BuildCaseVariant(const UniChar* word, uint64_t flags, long n, UniChar* variant);
// Strings of the dictionary's words that begin with the prefix, into the array from *count on, until
// maximum; *count is updated.
void GetWordCompletions(ZerithDictionary dictionary, const uint8_t* prefix, const RefVar& array, long* count,
                        long maximum);
