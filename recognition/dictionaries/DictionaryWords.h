// The dictionary word functions: verify a string, list the completions of a prefix, walk the words
// under a prefix, and add, delete and re-attribute words, each with plain arguments and a result code
// (also left in `zerithResult`). Words are 8-bit strings for dictionaries of 1-byte symbols and 16-bit
// strings for 2-byte symbols, both ended by a zero. Pointers answered (next character, attribute) point
// into the engine's shared cells and stay valid until the next call. Never reentrant.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "recognition/dictionaries/DictionaryEngine.h"

// Words longer than the shared buffers (255 characters, 127 16-bit symbols), and added or deleted words
// longer than 63 symbols, are refused with this code: nothing is written past a buffer.
constexpr int64_t kZerithBadWord = -6;
constexpr long kWalkWordSize = 64;  // a walk builds words of at most 63 characters

// 1 prefix only, 2 word and prefix, 3 word only, -6 not there (or refused). Any output may be null.
int64_t VerifyString(ZerithDictionary dictionary, const void* string, const void** next,
                     const uint64_t** attribute, const uint8_t** data);
// The first word beginning with the prefix into buffer (256 bytes, or 128 16-bit symbols): 0, -6, -9.
int64_t FirstCompletion(ZerithDictionary dictionary, const void* prefix, void* buffer,
                        const uint64_t** attribute, const uint8_t** data);
// The word after current among those beginning with the prefix; right after `FirstCompletion` or
// `NextCompletion` on the same dictionary: 0, -10 no more, -6 empty current word.
int64_t NextCompletion(ZerithDictionary dictionary, const void* prefix, void* buffer, const void* current,
                       const uint64_t** attribute, const uint8_t** data);
// Adds to the position-th block of the linked list: 0, 4 there already, 5 empty, -2, -6, -12.
int64_t AddWord(ZerithDictionary head, long position, const void* word, uint64_t attribute);
// 0, 4 not there, 5 empty, -2, -6.
int64_t DeleteWord(ZerithDictionary dictionary, const void* word);
int64_t DeletePrefix(ZerithDictionary dictionary, const void* prefix);
// The word as 8-bit characters: 0, -7 no attributes, -6 not there; empty: the word at the current node.
int64_t ChangeAttribute(ZerithDictionary dictionary, const uint8_t* word, uint64_t attribute);
long AttributeLength(ZerithDictionary dictionary);
bool HasActualOrImpliedAtr(ZerithDictionary dictionary);
// The n-th block of the linked list, or none with `zerithResult` -12.
ZerithDictionary PositionToHandle(ZerithDictionary head, long n);

// Called for each word under the prefix with (word, attribute, first data byte, count, reference); a
// 0 answer stops the walk.
using DictWalkProc = long (*)(const uint8_t* word, uint64_t attribute, uint8_t dataByte, long count,
                              void* reference);
// Every word beginning with the prefix (every word for none or ""), each before its extensions, in the
// dictionary's order; answers the number reported. Prefixes over 63 characters are refused (0 words).
long WalkDictionary(ZerithDictionary dictionary, const uint8_t* prefix, DictWalkProc function,
                    void* reference);
// Resets every block of a linked list for an incremental verify.
void VerifyStart(ZerithDictionary head);
// Resets the list as `VerifyStart`, then starts at the position-th block, at the node, with the
// prefix (when not empty) in its word: 0, or -12 for no such block (-6 for a prefix too long).
int64_t NewVerifyReset(ZerithDictionary head, long position, int64_t node, const uint8_t* prefix);
// Appends the 8-bit text to the current word and verifies it across the linked blocks: 1 prefix, 2
// word and prefix, 3 word, -6 not there. position: the chain position cell of the first block that
// found a word; next, attribute, data as for `VerifyString`. Any output may be null.
int64_t VerifyCharacter(ZerithDictionary head, const uint8_t* text, const void** next,
                        const int64_t** position, const uint64_t** attribute, bool exhaustive,
                        const uint8_t** data);
int64_t VerifyWord(ZerithDictionary head, const uint8_t* text, const void** next, const int64_t** position,
                   const uint64_t** attribute, bool exhaustive, const uint8_t** data);

// The id of the dictionary of the list that holds the longest word, ending at a word break, at the
// start of the text (8-bit and the same as 16-bit), and its length; -1 and 0 when none.
int64_t FindLongestWord(ZerithDictionary list, uint8_t* text8, const UniChar* text16, long length,
                        long* found);
// The form without the 8-bit text: it finds nothing (-1).
int64_t FindLongestWord(ZerithDictionary list, const UniChar* text16, long length);
// Finds the longest word at the start of the text and feeds its characters to a parse buffer by the
// attributes of the lexicon (bits 7-6 the action, 5-0 the element kind), converting each token into the
// target: the dictionary's id, or -1 with used 0.
long ParseString(ZerithDictionary list, void* target, const UniChar* text, unsigned long* used,
                 unsigned long maximum);
// Installs `ParseString` and `ReplaceDictionaryHandle` as the date and number code's hooks.
void InstallParseString();

// By the current dictionary's symbol width (the engine's current block): with 2-byte symbols the first
// argument holds 16-bit symbols and the string is copied into the other one (direction 0) or back;
// with 1-byte symbols the 8-bit string is widened into the 16-bit one (direction 0) or the 16-bit one
// narrowed into the 8-bit one, through the system's character set. At most count symbols are copied and
// the destination is ended by a zero (it holds count + 1).
void CopyBufferHack(void* text8, UniChar* text16, long direction, long count);
// String helpers of 8-bit strings and of strings of 16-bit symbols, all ended by a zero.
long Astrlen(const uint8_t* string);
uint8_t* Astrcpy(uint8_t* destination, const uint8_t* source);
// The length in bytes of a string of 16-bit symbols (two per symbol, the zero not counted).
long Ashortstrlen(const uint16_t* string);
uint16_t* Ashortstrcpy(uint16_t* destination, const uint16_t* source);
// Orders two 8-bit characters as the system sorts text, case ignored: negative, 0 or positive.
long SortOrder(uint8_t a, uint8_t b);
