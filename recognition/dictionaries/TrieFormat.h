// The byte format of dictionary data: the two-byte header that every kind shares and the node format
// of the tries. The engine reads and edits it in place; the checker here is the one place that looks
// at data from outside before anything else reads it, so that no operation can step outside the bytes.
//
// Dictionary data (all numbers big-endian, offsets from the start of the data):
//
//   +0  0x61                the magic byte
//   +1  kind                bits 0-2 type, bit 3 modifiable (made in memory), bits 4-7 attribute size
//   +2  ...                 the nodes of the root level, then everything else
//
//   type 1  list of character classes, 1-byte characters (ListDictionaries.h draws its nodes)
//   type 2  list of character classes, 2-byte characters
//   type 3  trie, 1-byte symbols; with attribute size 0 every word reads as attribute 128
//   type 5  trie, 2-byte symbols
//   type 6  accepted, but every operation on it does nothing
//   type 7  trie, 1-byte symbols (the usual word dictionary; dictionaries made in memory are type 7)
//   0, 4    refused
//
// Trie node (types 3, 5, 7): a header, then all of the node's descendants:
//
//   symbol      1 or 2 bytes (the symbol width)
//   flag        bits 7-6 right-pointer class, bit 5 leaf, bit 4 a word ends here, bits 3-0 the top four
//               bits of the right pointer
//   extension   0 (class 0 and 1), 1 (class 2) or 3 (class 3) low bytes of the right pointer
//   attribute   attribute size bytes, only when bit 4 is set
//   children    the first child starts here
//
//   class 0: no right pointer (the last of its siblings); 1: 4 bits; 2: 12 bits; 3: 28 bits.
//
// The right pointer is the byte length of the node's descendants, so the right sibling starts at the
// first child's offset plus the right pointer. Invariants that every edit keeps, and that the checker
// demands of data from outside: siblings in strictly ascending unsigned order; bit 5 set exactly on
// nodes without children, and every leaf ends a word; class 0 exactly on the last sibling, every other
// node in the smallest class that holds its pointer (a pointer of 0 is class 1); the root level ends
// exactly at the end of the data. So a trie's bytes depend only on its words and their attributes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kZerithMagic = 0x61;
constexpr uint8_t kZerithTypeMask = 0x07;
constexpr uint8_t kZerithModifiable = 0x08;
constexpr int kZerithAttributeShift = 4;
constexpr long kZerithHeaderSize = 2;
constexpr long kZerithRootOffset = 2;

constexpr uint8_t kZerithList8 = 1;
constexpr uint8_t kZerithList16 = 2;
constexpr uint8_t kZerithTrie8Capital = 3;
constexpr uint8_t kZerithTrie16 = 5;
constexpr uint8_t kZerithInert = 6;
constexpr uint8_t kZerithTrie8 = 7;

// Trie flag byte.
constexpr uint8_t kZerithClassBits = 0xC0;
constexpr int kZerithClassShift = 6;
constexpr uint8_t kZerithLeaf = 0x20;
constexpr uint8_t kZerithWordEnd = 0x10;
constexpr uint8_t kZerithNibble = 0x0F;

// The header size without attribute bytes by class, for 1-byte symbols (one more for 2-byte symbols),
// and the mask of the right pointer as read for each class.
inline constexpr long kZerithNodeSize[4] = {2, 2, 3, 5};
inline constexpr uint32_t kZerithRPMask[4] = {0xFFFFFFFF, 0xF, 0xFFF, 0xFFFFFFFF};
// The extension bytes by class.
inline constexpr long kZerithRPBytes[4] = {0, 0, 1, 3};

// Right pointers are below 2^28.
constexpr uint32_t kZerithMaxRP = 0x0FFFFFFF;
// Tries deeper than this are refused: the enumeration writes a word into a buffer of 256 characters.
constexpr long kZerithMaxDepth = 255;

// The symbol width of a kind byte: 2 for types 2 and 5, else 1.
inline long ZerithCharSizeOf(uint8_t kind) {
  uint8_t type = kind & kZerithTypeMask;
  return (type == kZerithList16 || type == kZerithTrie16) ? 2 : 1;
}
inline bool IsTrieType(uint8_t type) {
  return type == kZerithTrie8Capital || type == kZerithTrie16 || type == kZerithTrie8;
}
inline bool IsListType(uint8_t type) { return type == kZerithList8 || type == kZerithList16; }

// Whether the header is one that the builders accept: at least 2 bytes, the magic byte, type & 3 not 0.
bool ZerithHeaderAccepted(const uint8_t* data, size_t length);

// Checks the whole structure of accepted data: for tries every node, pointer and the invariants above;
// for lists every node, class and child offset inside the data, each class ended inside it. Type 6 is
// never read and passes. True when every operation can read the data without leaving it.
bool CheckDictionaryData(const uint8_t* data, size_t length);
bool CheckTrieData(const uint8_t* data, size_t length);
bool CheckListData(const uint8_t* data, size_t length);
