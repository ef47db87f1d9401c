// The dictionary engine: opens dictionary data (TrieFormat.h, ListDictionaries.h) under a control block
// and verifies, adds, deletes, re-attributes and enumerates words, and reports the symbols that may
// follow a prefix. A dictionary is a handle to its control block. The engine is not reentrant (one
// current block, one fix-up stack, shared buffers): every call comes from the thread that runs the
// recognizers, views and scripts, and a next-symbol callback must never call it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Memory.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "recognition/dictionaries/DictionaryResults.h"

// The next-symbol callback: (context, symbol, state, attribute); its answer is ignored. For tries the
// symbol is the symbol's value (a 2-byte symbol as its two stored bytes loaded in host order); for
// lists it is the address of the node's character class. State: bits 0-29 the node's offset, bit 30 a
// word ends at the node, bit 31 the node is a leaf.
using ZerithNextSymbolProc = long (*)(void* context, intptr_t symbol, uint32_t state, uint64_t attribute);

constexpr uint32_t kZerithStateNode = 0x3FFFFFFF;
constexpr uint32_t kZerithStateWordEnd = 0x40000000;
constexpr uint32_t kZerithStateLeaf = 0x80000000;

// The control block of an open dictionary, in its own relocatable handle.
struct ZerithAParmBlock {
  int64_t dictionaryId;        // -1 made empty, 0 built from data; the list sets the real id
  Handle dataHandle;           // a real handle (in memory) or a fake one over ROM or object bytes
  uint8_t* data;               // the data as last dereferenced
  uint8_t* dataEnd;            // one past the last used byte
  int64_t allocatedSize;       // the data handle's size
  int64_t growthStep;          // 100: the data handle grows and shrinks by this much
  void* word;                  // the word read, or the buffer written (8-bit, or 16-bit host order)
  int64_t index;               // verify: the last position to match; enumeration: the prefix length
  uint64_t attribute;          // to store (add, change) or found (verify, enumeration)
  int64_t node;                // the current node's offset; 0 before the root level
  int64_t result;              // the outcome; on entry to delete and enumeration the mode
  int64_t nextSymbol;          // after verify the one symbol that may follow, else -1
  int64_t attributeSize;       // kind byte >> 4
  int64_t chainPosition;       // this block's position in a linked chain
  int64_t chainEnd;            // verifies consult chainEnd - chainPosition blocks
  Handle currentBlock;         // the block that matched last in a chain; itself at creation
  Handle nextBlock;            // the next block of a linked chain
  const uint8_t* wordData;     // list dictionaries: the bytes after the matched class; null in tries
  void* callbackContext;
  ZerithNextSymbolProc callback;
};

using ZerithDictionary = Handle;

// The operation codes of `CallZerithA`.
enum ZerithOperation : long {
  kZerithReset0 = 0,
  kZerithReset1 = 1,
  kZerithVerify = 2,
  kZerithAdd = 3,
  kZerithDelete = 4,
  kZerithFirstLast = 5,
  kZerithNextPrevious = 6,
  kZerithChangeAttribute = 7,
  kZerithNextString = 8,
  kZerithNextSet = 9,
};

// Add and delete keep one fix-up entry per symbol of the word.
constexpr long kZerithFixupDepth = 63;
constexpr long kZerithMaxEditSymbols = 63;
constexpr long kZerithGrowthStep = 100;
constexpr long kZerithWordBufferSize = 256;
constexpr long kZerithWordBuffer16Size = 128;

// Globals of the engine.
extern int64_t zerithResult;
extern ZerithAParmBlock* AE_Parms;
extern int64_t gZerithFixups[kZerithFixupDepth];
extern long gZerithFixupTop;  // 63 when empty
extern uint8_t gZerithWordBuffer[kZerithWordBufferSize];
extern uint16_t gZerithWordBuffer16[kZerithWordBuffer16Size];
extern uint8_t gZerithNextSymbolCell[6];  // an 8-bit character and zero, then a 16-bit symbol and zero
extern uint64_t gZerithAttributeCell;
extern int64_t gZerithChainPositionCell;

inline ZerithAParmBlock* ZerithBlock(ZerithDictionary dictionary) {
  return reinterpret_cast<ZerithAParmBlock*>(*dictionary);
}

// Builders and disposal; each sets `zerithResult` (0, -2 no memory, -3 not dictionary data). Data
// from outside is checked whole before it is accepted (TrieFormat.h).
ZerithDictionary BuildDictionaryFromHandle(Handle data);
ZerithDictionary BuildDictionaryFromPtr(const void* data, size_t length);
ZerithDictionary ReadRefDictionary(const RefVar& binary);
ZerithDictionary NewDictionary(uint8_t kind, long attributeSize);
void DisposDictionary(ZerithDictionary* dictionary);
// Follows the data handle when its block moved; makes the block the current one.
void CheckDictPtrs(ZerithAParmBlock* block);

// Runs an operation; a modifiable dictionary's block is locked meanwhile. Both answer the block's
// result field.
int64_t CallZerithA(ZerithDictionary dictionary, long operation);
int64_t CallZerithANoLock(ZerithDictionary dictionary, long operation);

// The kind byte and symbol width of the current dictionary.
uint8_t ZerithKind(const ZerithAParmBlock* block);
long ZerithCharSize();

// The operations as standalone functions that pick the 1- or 2-byte variant by the kind byte; each
// works on `AE_Parms` after `CheckDictPtrs`.
void AEnum_Verify();
void AEnum_NextSet9();
void AEnum_NextSet();
void AEnum_FirstLast();
void AE8_Verify();
void AE16_Verify();
void AE8_NextSet9();
void AE16_NextSet9();
