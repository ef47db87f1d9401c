// The LZ page coder: the match tree and codeword writer of the compressor, the block decoder, and the
// streaming compressor that cuts a stream into pages. Compressing a page allocates nothing: the node
// pool, the tree's child table and the block scratch are made once with the compressor.
#include "soups/compression/LZCompressor.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/Memory.h"
#include "soups/compression/CompressionErrors.h"

constinit const TClassInfo TLZCompressor::kClassInfo =
    MakeClassInfo<TLZCompressor>("TLZCompressor", "TCompressor");
constinit const TClassInfo TLZDecompressor::kClassInfo =
    MakeClassInfo<TLZDecompressor>("TLZDecompressor", "TDecompressor");
constinit const TClassInfo TLZCallbackCompressor::kClassInfo = MakeClassInfo<TLZCallbackCompressor>(
    "TLZCallbackCompressor", "TCallbackCompressor", "TLZRelocStoreDecompressor\0\0TLZStoreDecompressor\0\0");

namespace {

void StoreBigEndian32(uint8_t* at, unsigned long value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

unsigned long LoadBigEndian32(const uint8_t* at) {
  return static_cast<unsigned long>(at[0]) << 24 | static_cast<unsigned long>(at[1]) << 16 |
         static_cast<unsigned long>(at[2]) << 8 | at[3];
}

// The literal count, 1 to 63:
//   1: 0   2-3: 10 x   4-7: 110 xx   8-15: 1110 xxx   16-31: 11110 xxxx   32-63: 11111 xxxxx
void PushLiteralCount(Pushpopper& writer, long count) {
  if (count == 1)
    writer.pushbits(1, 0);
  else if (count <= 3)
    writer.pushbits(3, 0b100 | (count - 2));
  else if (count <= 7)
    writer.pushbits(5, 0b11000 | (count - 4));
  else if (count <= 15)
    writer.pushbits(7, 0b1110000 | (count - 8));
  else if (count <= 31)
    writer.pushbits(9, 0b111100000 | (count - 16));
  else
    writer.pushbits(10, 0b1111100000 | (count - 32));
}

long PopLiteralCount(Pushpopper& reader) {
  uint32_t bits = reader.peekbits(10);
  long length, count;
  if (!(bits & 0x200)) {
    length = 1, count = 1;
  } else if (!(bits & 0x100)) {
    length = 3, count = 2 + ((bits >> 7) & 1);
  } else if (!(bits & 0x80)) {
    length = 5, count = 4 + ((bits >> 5) & 3);
  } else if (!(bits & 0x40)) {
    length = 7, count = 8 + ((bits >> 3) & 7);
  } else if (!(bits & 0x20)) {
    length = 9, count = 16 + ((bits >> 1) & 15);
  } else {
    length = 10, count = 32 + (bits & 31);
  }
  reader.popbits(length);
  return count;
}

// The copy-length code, value 0 to 81:
//   0: 00   1: 01   2: 100   3-4: 101 x   5: 1100   6-9: 11010..11101   10-17: 11110 xxx
//   18-33: 111110 xxxx   34-49: 1111110 xxxx   50-81: 1111111 xxxxx
void PushCopyLength(Pushpopper& writer, long value) {
  if (value <= 1)
    writer.pushbits(2, value);
  else if (value == 2)
    writer.pushbits(3, 0b100);
  else if (value <= 4)
    writer.pushbits(4, 0b1010 | (value - 3));
  else if (value == 5)
    writer.pushbits(4, 0b1100);
  else if (value <= 9)
    writer.pushbits(5, value + 20);
  else if (value <= 17)
    writer.pushbits(8, 0b11110000 | (value - 10));
  else if (value <= 33)
    writer.pushbits(10, 0b1111100000 | (value - 18));
  else if (value <= 49)
    writer.pushbits(11, 0b11111100000 | (value - 34));
  else
    writer.pushbits(12, 0b111111100000 | (value - 50));
}

// Read as the handheld's two 256-entry tables do: the next 8 bits give the code's length and the value
// of its shortest form, and the bits beyond the first 8 are added for the 10- to 12-bit codes.
long PopCopyLength(Pushpopper& reader) {
  uint32_t bits = reader.peekbits(12);
  uint32_t top = bits >> 4;
  long length, value;
  if (top < 64) {
    length = 2, value = 0;
  } else if (top < 128) {
    length = 2, value = 1;
  } else if (top < 160) {
    length = 3, value = 2;
  } else if (top < 176) {
    length = 4, value = 3;
  } else if (top < 192) {
    length = 4, value = 4;
  } else if (top < 208) {
    length = 4, value = 5;
  } else if (top < 240) {
    length = 5, value = 6 + (top - 208) / 8;
  } else if (top < 248) {
    length = 8, value = 10 + (top & 7);
  } else if (top < 252) {
    length = 10, value = 18 + ((bits >> 2) & 15);
  } else if (top < 254) {
    length = 11, value = 34 + ((bits >> 1) & 15);
  } else {
    length = 12, value = 50 + (bits & 31);
  }
  reader.popbits(length);
  return value;
}

// The long range's field width at block position p in a mode whose long range begins at base: the
// smallest k from 1 to j + 4 with p <= base + 2^k - 1.
long LongFieldWidth(long position, long base, long j) {
  long k = 1;
  while (k < j + 4 && position > base + (1L << k) - 1)
    k++;
  return k;
}

// Offset codes in mode m (j = 10 - m):
//   short   1 .. 2^j            0  then j bits of offset - 1
//   middle  2^j+1 .. 5*2^j      10 then j + 2 bits of offset - (2^j + 1)
//   long    from B = 5*2^j + 1  11 then k bits of offset - B
// In modes 10 to 2 a long field of j + 4 one bits (the offset 21*2^j) drops the mode by one for the
// rest of the block, and the offset is coded again.
long PopOffset(Pushpopper& reader, long* mode, long position) {
  for (;;) {
    long j = kLZOffsetModes - *mode;
    if (reader.popbits(1) == 0) return reader.popbits(j) + 1;
    if (reader.popbits(1) == 0) return reader.popbits(j + 2) + (1L << j) + 1;
    long base = (5L << j) + 1;
    long k = LongFieldWidth(position, base, j);
    long value = reader.popbits(k);
    if (*mode >= 2 && k == j + 4 && value == (1L << k) - 1) {
      --*mode;
      continue;
    }
    return value + base;
  }
}

}  // namespace

unsigned char* fast_copy(unsigned char* source, unsigned char* destination, long count) {
  for (long i = 0; i < count; i++)
    destination[i] = source[i];
  return source;
}

// ---------------------------------------------------------------------------------------------------
// The compressor.

void TLZCompressor::New() {
  fCapacity = kLZNodePoolSize;
  fNodes = reinterpret_cast<TTNode*>(NewPtr(sizeof(TTNode) * kLZNodePoolSize));
  fScratch = reinterpret_cast<uint8_t*>(NewPtr(kLZWriteCapacity + kLZBlockSize));
  fChildren = reinterpret_cast<TTChildSlot*>(NewPtr(sizeof(TTChildSlot) * kLZChildSlots));
  fPoolAllocated = fNodes != nullptr && fScratch != nullptr && fChildren != nullptr;
}

void TLZCompressor::Delete() {
  DisposPtr(reinterpret_cast<Ptr>(fNodes));
  DisposPtr(reinterpret_cast<Ptr>(fScratch));
  DisposPtr(reinterpret_cast<Ptr>(fChildren));
  fNodes = nullptr;
  fScratch = nullptr;
  fChildren = nullptr;
  fPoolAllocated = false;
}

long TLZCompressor::Init(void*) {
  return kCompressionErrNone;
}

unsigned long TLZCompressor::EstimatedCompressedSize(void*, unsigned long sourceSize) {
  return LZChunkBound(sourceSize);
}

long TLZCompressor::SetHeader(void* destination, unsigned long size) {
  if (size < 8) return kCompressionErrBadData;
  static constexpr uint8_t kHeader[8] = {0x80, 0, 0, 4, 0, 0, 0, 0};
  std::memcpy(destination, kHeader, sizeof kHeader);
  return kCompressionErrNone;
}

long TLZCompressor::Finish(void* destination, unsigned long size) {
  if (destination == nullptr || size == 0) return kCompressionErrNone;
  return SetHeader(destination, size);
}

long TLZCompressor::Compress(unsigned long* compressedSize, void* destination, unsigned long destinationSize,
                             void* source, unsigned long sourceSize) {
  long result = Init(nullptr);
  if (result != kCompressionErrNone) return result;
  return CompressChunk(compressedSize, destination, destinationSize, source, sourceSize);
}

// Each block is coded in the scratch area first and copied only when it fits, so the destination is
// never written past its size.
long TLZCompressor::CompressChunk(unsigned long* compressedSize, void* destination,
                                  unsigned long destinationSize, void* source, unsigned long sourceSize) {
  if (!fPoolAllocated) return kCompressionErrNoMemory;
  if (destinationSize < 4) return kCompressionErrBadData;
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint8_t* in = static_cast<const uint8_t*>(source);
  unsigned long written = 4;
  for (unsigned long at = 0; at < sourceSize; at += kLZBlockSize) {
    long n = static_cast<long>(std::min<unsigned long>(kLZBlockSize, sourceSize - at));
    long coded = CompressBlock(in + at, n);
    unsigned long size = coded >= 0 ? static_cast<unsigned long>(coded) : static_cast<unsigned long>(n) + 4;
    if (size > destinationSize - written) return kCompressionErrBadData;
    if (coded >= 0) {
      std::memcpy(out + written, fScratch, size);
    } else {
      static constexpr uint8_t kStoredHeader[4] = {1, 1, 0, 0};
      std::memcpy(out + written, kStoredHeader, 4);
      std::memcpy(out + written + 4, in + at, static_cast<size_t>(n));
    }
    written += size;
  }
  StoreBigEndian32(out, written);
  *compressedSize = written;
  return kCompressionErrNone;
}

// A coded block carries no length, so a short block ends where the chunk ends, and its last byte's
// padding can read as one more copy. Such a block is stored instead: a short block stands coded only
// when the decoder gives back exactly its bytes. Answers the coded size, or -1 for the stored form.
long TLZCompressor::CompressBlock(const uint8_t* block, long n) {
  long coded = CodeBlock(block, n);
  if (coded < 0 || n == kLZBlockSize) return coded;
  uint8_t* check = fScratch + kLZWriteCapacity;
  long produced = 0;
  long consumed = 0;
  if (LZDecodeBlock(fScratch, coded, check, kLZBlockSize, &produced, &consumed) != kCompressionErrNone ||
      produced != n || std::memcmp(check, block, static_cast<size_t>(n)) != 0)
    return -1;
  return coded;
}

long TLZCompressor::CodeBlock(const uint8_t* block, long n) {
  ResetTree();
  fMode = kLZOffsetModes;
  fLiteralsMayBegin = true;
  fWriter.setupwritebuffer(fScratch, kLZWriteCapacity);
  fWriter.pushbits(8, 0);
  fWriter.pushbits(8, fHeaderByte);
  fWriter.pushbits(16, 0);
  long q = 0;
  long literals = 0;
  long start = 0;  // where the pending literals begin; start + literals == q
  for (;;) {
    long offset = 0;
    long length = std::min(Search(block, n, q, &offset), n - (start + literals));
    if (length >= 3) {
      EmitCodeword(block + start, literals, length, offset, start + literals);
      q += length;
      start = q;
      literals = 0;
      if (q >= n) break;
    } else {
      q++;
      literals++;
      if (literals == kLZMaxLiterals) {
        EmitCodeword(block + start, literals, 0, 0, 0);
        start += literals;
        literals = 0;
      }
      if (start + literals >= n) {
        if (literals > 0) EmitCodeword(block + start, literals, 0, 0, 0);
        break;
      }
    }
    if (fWriter.ByteCount() > n) return -1;
  }
  fWriter.flushbits();
  long size = fWriter.ByteCount();
  return size <= n ? size : -1;
}

void TLZCompressor::EmitCodeword(const uint8_t* literals, long literalCount, long length, long offset,
                                 long position) {
  if (literalCount >= 1) {
    fWriter.pushbits(2, 0);
    PushLiteralCount(fWriter, literalCount);
    for (long i = 0; i < literalCount; i++)
      fWriter.pushbits(8, literals[i]);
  }
  if (length >= 3) {
    PushCopyLength(fWriter, literalCount >= 1 && literalCount < kLZMaxLiterals ? length - 3 : length - 2);
    EncodeOffset(offset, position);
  }
}

void TLZCompressor::EncodeOffset(long offset, long position) {
  for (;;) {
    long j = kLZOffsetModes - fMode;
    if (offset <= (1L << j)) {
      fWriter.pushbits(1 + j, offset - 1);
      return;
    }
    if (offset <= (5L << j)) {
      fWriter.pushbits(4 + j, (0b10L << (j + 2)) | (offset - (1L << j) - 1));
      return;
    }
    long base = (5L << j) + 1;
    long k = LongFieldWidth(position, base, j);
    if (fMode >= 2) {
      if (offset >= (21L << j)) {
        fWriter.pushbits(2 + k, (0b11L << k) | ((1L << k) - 1));
        fMode--;
        continue;
      }
    } else if (offset > base + 8191) {
      offset = base + 8191;
    }
    fWriter.pushbits(2 + k, (0b11L << k) | (offset - base));
    return;
  }
}

// ---------------------------------------------------------------------------------------------------
// The match tree. Node 0 is the root; the root's children are reached through the 256 root entries by
// their first byte, every other node's through the child table by the node and the byte. Every search
// takes one node for the new leaf before it starts (left unused when q is not added), and splitting an
// edge one more; once node 511 is handed out the tree stays as it is.

void TLZCompressor::ResetTree() {
  fNodeCount = 0;
  fTotalNodes = 0;
  fExhausted = false;
  std::memset(fRootEntries, 0, sizeof fRootEntries);
  std::memset(fChildren, 0, sizeof(TTChildSlot) * kLZChildSlots);
  fRoot = TakeNode();
}

namespace {

uint32_t ChildKey(long node, uint8_t byte) {
  return 1 + (static_cast<uint32_t>(node) << 8 | byte);
}

uint32_t ChildSlot(uint32_t key) {
  return (key * 2654435761u) >> 22 & (kLZChildSlots - 1);
}

static_assert(kLZChildSlots == 1024, "ChildSlot takes the hash's top ten bits");

}  // namespace

// The table never fills (at most 511 children in 1024 slots), so each probe ends at the key or an
// empty slot.
TTNode* TLZCompressor::Child(const TTNode* node, uint8_t byte) const {
  uint32_t key = ChildKey(node - fNodes, byte);
  for (uint32_t slot = ChildSlot(key);; slot = (slot + 1) & (kLZChildSlots - 1)) {
    if (fChildren[slot].key == key) return &fNodes[fChildren[slot].child];
    if (fChildren[slot].key == 0) return nullptr;
  }
}

void TLZCompressor::SetChild(const TTNode* node, uint8_t byte, TTNode* child) {
  uint32_t key = ChildKey(node - fNodes, byte);
  uint32_t slot = ChildSlot(key);
  while (fChildren[slot].key != key && fChildren[slot].key != 0)
    slot = (slot + 1) & (kLZChildSlots - 1);
  fChildren[slot].key = key;
  fChildren[slot].child = static_cast<uint16_t>(child - fNodes);
}

TTNode* TLZCompressor::TakeNode() {
  if (fExhausted) return nullptr;
  TTNode* node = &fNodes[fNodeCount++];
  fTotalNodes++;
  if (fNodeCount == fCapacity) fExhausted = true;
  *node = TTNode{0, 0, 0, nullptr};
  return node;
}

void TLZCompressor::TakePosition(TTNode* node, long q) {
  for (; node != nullptr && node != fRoot; node = node->parent)
    node->position = static_cast<uint16_t>(q);
}

// The longest prefix of the string at q (at most 64 bytes and the rest of the block) that a stored
// string shares, and the distance back to the latest such string.
long TLZCompressor::Search(const uint8_t* block, long n, long q, long* offset) {
  long maxLength = std::min(kLZMaxMatch, n - q);
  TTNode* leaf = TakeNode();
  const uint8_t* input = block + q;
  TTNode* node = fRootEntries[input[0]];
  *offset = 0;
  if (node == nullptr) {
    if (leaf != nullptr) AddLeaf(fRoot, leaf, block, q, maxLength, 0);
    return 0;
  }
  long i = 1;  // the root entry matched the first byte
  for (;;) {
    const uint8_t* stored = block + node->position;
    long edgeEnd = node->depth;
    long limit = std::min<long>(edgeEnd, maxLength);
    while (i < limit && stored[i] == input[i])
      i++;
    *offset = q - node->position;
    if (i == maxLength) return i;  // the whole string at q is stored already: q is not added
    if (i < edgeEnd) {
      if (leaf != nullptr) SplitEdge(node, i, leaf, block, q, maxLength);
      return i;
    }
    TTNode* child = Child(node, input[i]);
    if (child == nullptr) {
      if (leaf != nullptr) AddLeaf(node, leaf, block, q, maxLength, i);
      return i;
    }
    node = child;
    i++;
  }
}

void TLZCompressor::AddLeaf(TTNode* parent, TTNode* leaf, const uint8_t* block, long q, long depth,
                            long parentDepth) {
  leaf->position = static_cast<uint16_t>(q);
  leaf->depth = static_cast<uint16_t>(depth);
  leaf->edgeLength = static_cast<uint16_t>(depth - parentDepth);
  leaf->parent = parent;
  if (parent == fRoot) {
    fRootEntries[block[q]] = leaf;
    return;
  }
  SetChild(parent, block[q + parentDepth], leaf);
  TakePosition(parent, q);
}

void TLZCompressor::SplitEdge(TTNode* node, long depth, TTNode* leaf, const uint8_t* block, long q,
                              long leafDepth) {
  TTNode* inner = TakeNode();
  if (inner == nullptr) return;
  TTNode* parent = node->parent;
  long parentDepth = node->depth - node->edgeLength;
  inner->depth = static_cast<uint16_t>(depth);
  inner->edgeLength = static_cast<uint16_t>(depth - parentDepth);
  inner->parent = parent;
  const uint8_t* stored = block + node->position;
  if (parent == fRoot)
    fRootEntries[stored[0]] = inner;
  else
    SetChild(parent, stored[parentDepth], inner);
  SetChild(inner, stored[depth], node);
  SetChild(inner, block[q + depth], leaf);
  node->edgeLength = static_cast<uint16_t>(node->depth - depth);
  node->parent = inner;
  leaf->position = static_cast<uint16_t>(q);
  leaf->depth = static_cast<uint16_t>(leafDepth);
  leaf->edgeLength = static_cast<uint16_t>(leafDepth - depth);
  leaf->parent = inner;
  TakePosition(inner, q);
}

// ---------------------------------------------------------------------------------------------------
// The decoder.

long LZDecodeBlock(const uint8_t* source, long remaining, uint8_t* output, long capacity, long* produced,
                   long* consumed) {
  if (source[0] == 1) {  // stored
    long count = std::clamp<long>(remaining - 4, 0, kLZBlockSize);
    if (count > capacity - *produced) return kCompressionErrBadData;
    if (count > 0) std::memcpy(output + *produced, source + 4, static_cast<size_t>(count));
    *produced += count;
    *consumed = std::min(count + 4, remaining);
    return kCompressionErrNone;
  }
  Pushpopper reader;
  reader.setupreadbuffer(source + 4, remaining - 4);
  int64_t budget = remaining >= 4 ? int64_t(remaining - 4) * 8 : 0;
  long mode = kLZOffsetModes;
  bool literalsMayFollow = true;
  long blockOutput = 0;
  for (;;) {
    // P: the block bytes of which bits have been taken. A last byte with 3 or 7 bits left may still
    // hold a whole codeword.
    int64_t taken = reader.BitsTaken();
    int64_t partial = 4 + (taken + 7) / 8;
    if (partial > remaining) break;
    if (partial == remaining && (taken & 3) != 1) break;
    bool hadData = partial < remaining;
    long code = PopCopyLength(reader);
    if (code == 0 && literalsMayFollow) {
      long count = PopLiteralCount(reader);
      literalsMayFollow = count == kLZMaxLiterals;
      if (reader.BitsTaken() + 8 * count > budget) break;
      if (hadData) {
        if (count > capacity - *produced) return kCompressionErrBadData;
        reader.popString(output + *produced, count);
        *produced += count;
        blockOutput += count;
      }
    } else {
      long length = code == 0 ? 3 : (literalsMayFollow ? code + 2 : code + 3);
      long offset = PopOffset(reader, &mode, blockOutput);
      literalsMayFollow = true;
      if (reader.BitsTaken() > budget) break;
      if (blockOutput + length <= kLZBlockSize) {
        if (offset > *produced || length > capacity - *produced) return kCompressionErrBadData;
        uint8_t* to = output + *produced;
        if (offset >= length)
          std::memcpy(to, to - offset, static_cast<size_t>(length));
        else
          fast_copy(to - offset, to, length);
        *produced += length;
        blockOutput += length;
      }
    }
    if (blockOutput >= kLZBlockSize) break;
  }
  *consumed = static_cast<long>(std::min<int64_t>(4 + (reader.BitsTaken() + 7) / 8, remaining));
  return kCompressionErrNone;
}

long TLZDecompressor::Init(void*) {
  return kCompressionErrNone;
}

long TLZDecompressor::Decompress(unsigned long* decompressedSize, void* destination,
                                 unsigned long destinationSize, void* source, unsigned long sourceSize) {
  *decompressedSize = 0;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  if (sourceSize < 4) return kCompressionErrBadData;
  unsigned long length = LoadBigEndian32(in);
  if (length < 4 || length > sourceSize) return kCompressionErrBadData;
  long capacity = static_cast<long>(std::min<unsigned long>(destinationSize, LONG_MAX));
  long remaining = static_cast<long>(length - 4);
  long at = 4;
  long produced = 0;
  while (remaining > 0) {
    long consumed = 0;
    long result =
        LZDecodeBlock(in + at, remaining, static_cast<uint8_t*>(destination), capacity, &produced, &consumed);
    if (result != kCompressionErrNone) return result;
    remaining -= consumed;
    at += consumed;
  }
  *decompressedSize = static_cast<unsigned long>(produced);
  return kCompressionErrNone;
}

// ---------------------------------------------------------------------------------------------------
// The page-cutting streaming compressor.

void TLZCallbackCompressor::New() {
  fInnerName = "TLZCompressor";
  fInnerRecord = &TLZCompressor::kClassInfo;
}

void TPageCallbackCompressor::Release() {
  if (fInner != nullptr) fInner->Delete();
  DisposPtr(reinterpret_cast<Ptr>(fInput));
  DisposPtr(reinterpret_cast<Ptr>(fOutput));
  fInner = nullptr;
  fInput = nullptr;
  fOutput = nullptr;
}

void TPageCallbackCompressor::Delete() {
  Release();
}

long TPageCallbackCompressor::Init(void*) {
  Release();
  fInner = NewCompressionInstance<TCompressor>("TCompressor", fInnerName, *fInnerRecord);
  fInput = reinterpret_cast<uint8_t*>(NewPtr(kPageCallbackInputSize));
  fOutput = reinterpret_cast<uint8_t*>(NewPtr(kPageCallbackOutputSize));
  if (fInner == nullptr || fInput == nullptr || fOutput == nullptr) {
    Release();
    return kCompressionErrNoMemory;
  }
  return Reset();
}

long TPageCallbackCompressor::Reset() {
  fCount = 0;
  return kCompressionErrNone;
}

long TPageCallbackCompressor::CodePage(unsigned char last) {
  unsigned long size = 0;
  long result =
      fInner->Compress(&size, fOutput, kPageCallbackOutputSize, fInput, static_cast<unsigned long>(fCount));
  if (result != kCompressionErrNone) return result;
  return fCallback != nullptr ? fCallback(fRefCon, fOutput, size, last) : kCompressionErrNone;
}

long TPageCallbackCompressor::WriteChunk(void* data, long count) {
  if (count < 0 || fInput == nullptr) return kCompressionErrBadData;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    long take = std::min(count, kPageCallbackInputSize - fCount);
    std::memcpy(fInput + fCount, bytes, static_cast<size_t>(take));
    fCount += take;
    bytes += take;
    count -= take;
    if (fCount == kPageCallbackInputSize) {
      long result = CodePage(0);
      if (result != kCompressionErrNone) return result;
      fCount = 0;
    }
  }
  return kCompressionErrNone;
}

// Codes the partial page with last = 1; the buffer is kept until Reset.
long TPageCallbackCompressor::Flush() {
  if (fCount == 0 || fInput == nullptr) return kCompressionErrNone;
  return CodePage(1);
}
