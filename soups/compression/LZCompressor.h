// The LZ page coder. A chunk is a big-endian length word (the chunk's whole size) followed by blocks
// of at most 1024 input bytes each, every block coded on its own:
//
//   chunk:          +0 length (4 bytes, these included) | +4 blocks, in input order
//   coded block:    00 01 00 00 | codewords, most significant bit first, padded with 0 bits
//   stored block:   01 xx xx xx | min(1024, bytes left in the chunk) input bytes
//
// A codeword is an optional literal run (the copy-length escape 00, a literal count of 1 to 63, the
// bytes) followed by an optional copy (a copy-length code, then an offset code whose form adapts to
// the block position and drops through ten offset modes). A coded block carries no length: it ends at
// 1024 bytes of output or at the end of the chunk.
//
// The decoder reads outside input (pages of stores): it never writes past its destination, never
// copies from before its output and never reads past its source.
#pragma once

#include <cstdint>

#include "soups/compression/CallbackCompressor.h"
#include "soups/compression/Compressor.h"
#include "soups/compression/Pushpopper.h"

constexpr long kLZBlockSize = 1024;
constexpr long kLZNodePoolSize = 512;
constexpr long kLZMaxMatch = 64;
constexpr long kLZMaxLiterals = 63;
constexpr long kLZWriteCapacity = 2048;  // the bit writer's room for one block
constexpr long kLZOffsetModes = 10;

// The destination a chunk of n input bytes needs at most: its length word and, per block, the stored
// form's header and bytes (n + 8 for one page).
constexpr unsigned long LZChunkBound(unsigned long n) {
  return 4 + n + 4 * ((n + kLZBlockSize - 1) / kLZBlockSize);
}

// A node of the match tree, a path-compressed trie of the block's earlier search positions.
struct TTNode {
  uint16_t position;    // the latest block position at which a string of this subtree begins
  uint16_t depth;       // the length of the string from the root to here (at most 64)
  uint16_t edgeLength;  // bytes on the edge from the parent to here
  TTNode* parent;
};

// The match tree's edges below the root: the child of a node by the first byte of its edge, in an open
// hash table of twice as many slots as the tree has nodes (each node but the root is one child).
struct TTChildSlot {
  uint32_t key;  // 0: empty; else 1 + (parent node << 8 | byte)
  uint16_t child;
};
constexpr long kLZChildSlots = 2 * kLZNodePoolSize;

class TLZCompressor : public TCompressor {
 public:
  static const TClassInfo kClassInfo;

  void New();
  void Delete();
  long Init(void* argument) override;
  long Compress(unsigned long* compressedSize, void* destination, unsigned long destinationSize, void* source,
                unsigned long sourceSize) override;
  unsigned long EstimatedCompressedSize(void* source, unsigned long sourceSize) override;
  using TCompressor::Compress;
  using TCompressor::EstimatedCompressedSize;

  long HeaderSize() { return 8; }
  long SetHeader(void* destination, unsigned long size);
  long Finish(void* destination, unsigned long size);
  // Compress without Init.
  long CompressChunk(unsigned long* compressedSize, void* destination, unsigned long destinationSize,
                     void* source, unsigned long sourceSize);

 private:
  // Codes one block of 1..1024 bytes into fScratch; answers its size (the stored form's when coding
  // does not pay).
  long CompressBlock(const uint8_t* block, long n);
  long CodeBlock(const uint8_t* block, long n);
  void ResetTree();
  TTNode* TakeNode();
  long Search(const uint8_t* block, long n, long q, long* offset);
  void AddLeaf(TTNode* parent, TTNode* leaf, const uint8_t* block, long q, long depth, long parentDepth);
  void SplitEdge(TTNode* node, long depth, TTNode* leaf, const uint8_t* block, long q, long leafDepth);
  void TakePosition(TTNode* node, long q);
  TTNode* Child(const TTNode* node, uint8_t byte) const;
  void SetChild(const TTNode* node, uint8_t byte, TTNode* child);
  void EmitCodeword(const uint8_t* literals, long literalCount, long length, long offset, long position);
  void EncodeOffset(long offset, long position);

  TTNode* fNodes = nullptr;
  long fCapacity = 0;
  long fNodeCount = 0;
  long fTotalNodes = 0;
  bool fExhausted = false;
  TTNode* fRoot = nullptr;
  TTNode* fRootEntries[256] = {};
  TTChildSlot* fChildren = nullptr;
  Pushpopper fWriter;
  long fMode = kLZOffsetModes;
  uint8_t fHeaderByte = 1;
  bool fLiteralsMayBegin = true;
  bool fPoolAllocated = false;
  uint8_t* fScratch = nullptr;  // one block's coded form, and the check of a short block's decoding
};

class TLZDecompressor : public TDecompressor {
 public:
  static const TClassInfo kClassInfo;

  long Init(void* argument) override;
  long Decompress(unsigned long* decompressedSize, void* destination, unsigned long destinationSize,
                  void* source, unsigned long sourceSize) override;
};

// Decodes the block that starts at source with remaining chunk bytes from its first byte, appending to
// output at *produced (at most capacity in all; copies reach back at most to output's start). Sets
// *consumed to the chunk bytes it took. Answers 0, or -10006 for output past capacity or a copy from
// before the output.
long LZDecodeBlock(const uint8_t* source, long remaining, uint8_t* output, long capacity, long* produced,
                   long* consumed);

// A streaming coder that makes one chunk of every 1024 input bytes with an inner buffer compressor and
// hands each to the output callback; Flush codes what is left. The LZ and Brevix kinds differ only in
// the inner compressor.
class TPageCallbackCompressor : public TCallbackCompressor {
 public:
  void Delete();
  long Init(void* argument) override;
  long Reset() override;
  long WriteChunk(void* data, long count) override;
  long Flush() override;

 protected:
  const char* fInnerName = nullptr;
  const TClassInfo* fInnerRecord = nullptr;

 private:
  void Release();
  long CodePage(unsigned char last);

  TCompressor* fInner = nullptr;
  uint8_t* fInput = nullptr;
  uint8_t* fOutput = nullptr;
  long fCount = 0;
};

constexpr long kPageCallbackInputSize = 1024;
constexpr long kPageCallbackOutputSize = 1500;

class TLZCallbackCompressor : public TPageCallbackCompressor {
 public:
  static const TClassInfo kClassInfo;
  void New();
};

// Copies count bytes from source to destination, front to back (so an overlapping copy repeats a
// pattern); answers source.
unsigned char* fast_copy(unsigned char* source, unsigned char* destination, long count);
