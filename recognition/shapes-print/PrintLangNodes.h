// The print search's view of a dictionary: the transitions out of one dictionary state, read straight
// from the dictionary's bytes. Dictionaries come from users, scripts and packages, so every read is
// checked against the dictionary's length: a walk that would leave the data gives no further
// transitions, and a state gives at most 261 of them.
#pragma once

#include <cstdint>

// The state of a dictionary's root; bit 31 of a state means a word may end there, and the bit alone
// means a word ended with no continuation.
constexpr long kLangRootState = 2;
constexpr long kLangWordEnd = 0x80000000L;
constexpr long kLangTransitionRoom = 261;

// The transitions of the last walk: a list dictionary's entries are the record's offset with the
// symbol in bits 24-31, a trie's the node's offset. The cache is made on first use and kept until
// LEquiesant.
extern uint64_t* LELTranCache;
// The symbol of each transition of the last walk, as LELangSymbol answers it (made and kept with the
// cache), so that the search need not look the dictionary up again for every transition.
extern uint8_t* LELTranSymbols;
extern long LELTranCacheNode;
extern uintptr_t LELTranCacheLang;

// Fills LELTranCache with the transitions out of state in dict (the address of a 4-byte length in host
// order followed by the dictionary's bytes) and answers their count.
long LELangNodeNumOut(uintptr_t dict, long state);
// The transitions out of state in dict as LELangNodeNumOut finds them, from a cache of recent walks
// that the search keeps while it reads one word: *entries and *symbols point into the cache until the
// next call. The cache must be forgotten whenever a dictionary may have changed (the search does it
// at each word's start); LEquiesant releases it.
long LELangCachedNumOut(uintptr_t dict, long state, const uint64_t** entries, const uint8_t** symbols);
void LELangForgetCachedWalks();
// The symbol of transition entry of dict; 0 when the entry lies outside the data.
unsigned char LELangSymbol(uintptr_t dict, uint64_t entry);
// The dictionary state after taking transition entry of dict.
long LELangNextState(uintptr_t dict, uint64_t entry);
