// List dictionaries (types 1 and 2): trees whose nodes accept a class of characters instead of one
// symbol, for patterns such as telephone numbers, times and amounts. They are only read: verify and
// the next-character operations, through the same control block as the tries (DictionaryEngine.h).
//
// List node (offsets from the node; numbers big-endian):
//
//   +0  2 bytes   offset of the node's character class
//   +2  1 byte    flags: bit 0 a word ends here, bit 1 leaf (no children, no child offset), bit 2 the
//                 last node of its sibling list
//   +3  2 bytes   offset of the first child; only when bit 1 is clear
//   +3 or +5      the attribute (attribute size bytes), in every node
//
// Siblings follow one another; a node's children are consecutive from its child offset. A character
// class is a list of characters ended by a zero character (bytes for type 1, big-endian 16-bit
// characters for type 2), followed directly by the class's word data. Classes may be shared; an empty
// class accepts nothing. The root level starts at offset 2; the header alone is the empty dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recognition/dictionaries/DictionaryEngine.h"

constexpr uint8_t kListWordEnd = 0x01;
constexpr uint8_t kListLeaf = 0x02;
constexpr uint8_t kListLast = 0x04;

// Dispatch for type 1 and type 2: 2 verify, 8 next-character string, 9 next-class set; other codes do
// nothing. Each answers the block's result field.
int64_t ZerithAL(long operation, ZerithAParmBlock* block);
int64_t ZerithAL16(long operation, ZerithAParmBlock* block);
int64_t AL16_Shell(long operation, ZerithAParmBlock* block);

void AL_Verify();
void AL16_Verify();
void AL_NextSet9();
void AL16_NextSet9();
void AL_NextSet();
void AL16_NextSet();
// The collecting callbacks of the next-character strings; the context is an `SListCollector`.
struct SListCollector {
  void* buffer;
  long count;
};
long AL_NextSetCB(void* context, intptr_t characterClass, uint32_t state, uint64_t attribute);
long AL16_NextSetCB(void* context, intptr_t characterClass, uint32_t state, uint64_t attribute);

// Removes every character that occurred earlier in the string, keeping first occurrences in order.
void AL_FilterString(uint8_t* string);
// The first occurrence of a (non-zero) character in a zero-ended string, or null.
const uint8_t* Astrchr(const uint8_t* string, uint8_t character);
