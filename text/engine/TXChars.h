// Character storage: the abstract `TXChars` interface through which the engine reads and edits its
// 16-bit characters, the text descriptor through which every copy of characters passes, the search
// primitives, and the implementations: characters in one script binary, characters in chunks of fixed
// capacity, and chunks kept in a store's large binary. Operations return error codes; a failed edit
// leaves the text as it was.
#pragma once

#include "objects/RefHandles.h"
#include "text/engine/TXArray.h"

class TXChars;
class TXStream;

// A source or destination of characters: exactly one of a characters object, a buffer and a stream.
// The position is the offset of the first character in a characters object, and a running offset that
// copies advance for a buffer or a stream.
struct TXTextDescriptor {
  TXChars* chars = nullptr;
  unsigned short* buffer = nullptr;
  long count = 0;
  long position = 0;
  TXStream* stream = nullptr;

  void Set(TXStream* source, long n);
  void Set(unsigned short* source, long n);
  void Set(TXChars* source, long start, long n);
  // Copies count characters to dst, advancing the positions; 0 or the first error.
  long CopyTo(TXTextDescriptor* dst, long n);
};

// The characters an edit inserts, read out of their source before anything changes: a short stream or
// a characters object that is also the destination then cannot leave the text half edited.
class TXSourceBuffer {
 public:
  TXSourceBuffer() = default;
  ~TXSourceBuffer();
  TXSourceBuffer(const TXSourceBuffer&) = delete;
  TXSourceBuffer& operator=(const TXSourceBuffer&) = delete;
  // Reads n characters of src (a buffer source is used in place): 0, -10007 or the source's error.
  long Load(TXTextDescriptor* src, long n);
  TXTextDescriptor* Descriptor() { return &fDescriptor; }

 private:
  unsigned short* fUnits = nullptr;
  TXTextDescriptor fDescriptor;
};

// The search primitives. ch 12 stands for any line end: it matches the first 13 or 10.
long SearchChar(unsigned short ch, const unsigned short* text, long count);
// Steps back from the unit before end over at most count units: the units stepped over, the match
// included, or -1.
long SearchCharBack(unsigned short ch, const unsigned short* end, long count);
// The index of the first unit below 32 (stored through ch), or -1.
long GetCtrlCharOffset(const unsigned short* text, long count, unsigned short* ch);

class TXChars : public TXVirtualObject {
 public:
  virtual long Count() const = 0;
  // Replaces len characters at start by src's count characters (src may be null: a removal).
  virtual long Replace(long start, long len, TXTextDescriptor* src) = 0;
  virtual long CopyTo(TXTextDescriptor* dst, long start, long count) = 0;
  // The character at offset in storage, locked until `ReleaseCharChunk` with the same chunk reference;
  // available receives how many follow contiguously (null and 0 at or past the end).
  virtual unsigned short* AcquireCharChunk(long offset, long* chunkRef, long* available) = 0;
  virtual void ReleaseCharChunk(long chunkRef) = 0;
  // At least min(count, 128) contiguous characters from start (fewer only where the text ends); the
  // caller releases them with `ReleaseCharChunk`.
  virtual const unsigned short* GetLineChars(long start, long count, long* chunkRef) = 0;
  virtual unsigned short GetChar(long offset) = 0;
  // Index relative to start, or -1.
  virtual long SearchChar(unsigned short ch, long start, long count) = 0;
  // Distance back from end, or -1.
  virtual long SearchCharBack(unsigned short ch, long end, long count) = 0;
  virtual long GetCtrlCharOffset(long start, long count, unsigned short* ch) = 0;
  virtual void Compact() {}
};

constexpr long kTXLineCharsBufferSize = 128;
// The buffer into which `GetLineChars` copies characters that straddle chunks: one text is laid out at a
// time, so one buffer serves every text.
extern unsigned short gTXLineCharsBuffer[kTXLineCharsBufferSize];

// The characters followed by one terminating 0 unit, in a binary of class 'string.
class TXBinaryChars : public TXChars {
 public:
  // Holds text, or a new binary holding the terminator alone when text is NIL. May throw.
  explicit TXBinaryChars(const RefVar& text);

  long Count() const override;
  long Replace(long start, long len, TXTextDescriptor* src) override;
  long CopyTo(TXTextDescriptor* dst, long start, long count) override;
  unsigned short* AcquireCharChunk(long offset, long* chunkRef, long* available) override;
  void ReleaseCharChunk(long chunkRef) override;
  const unsigned short* GetLineChars(long start, long count, long* chunkRef) override;
  unsigned short GetChar(long offset) override;
  long SearchChar(unsigned short ch, long start, long count) override;
  long SearchCharBack(unsigned short ch, long end, long count) override;
  long GetCtrlCharOffset(long start, long count, unsigned short* ch) override;

  Ref Text() const { return fText.Get(); }

 private:
  unsigned short* Units() const;
  RefStruct fText;
};

// Chunk i holds the characters [end of chunk i-1, end of chunk i) of `fChunks`; no chunk holds more
// than the chunk size, and no chunk is empty.
class TXChunkedChars : public TXChars {
 public:
  explicit TXChunkedChars(int chunkSize);

  long Count() const override { return fCount; }
  long Replace(long start, long len, TXTextDescriptor* src) override;
  long CopyTo(TXTextDescriptor* dst, long start, long count) override;
  unsigned short* AcquireCharChunk(long offset, long* chunkRef, long* available) override;
  void ReleaseCharChunk(long chunkRef) override;
  const unsigned short* GetLineChars(long start, long count, long* chunkRef) override;
  unsigned short GetChar(long offset) override;
  long SearchChar(unsigned short ch, long start, long count) override;
  long SearchCharBack(unsigned short ch, long end, long count) override;
  long GetCtrlCharOffset(long start, long count, unsigned short* ch) override;
  void Compact() override {}

  // May refuse a large insertion of that many new chunks beforehand.
  virtual long Preflight(long) { return 0; }
  virtual unsigned short* GetChunkPtr(long index, unsigned char lock, unsigned char readOnly) = 0;
  virtual void UnlockChunk(long) {}
  virtual long AllocateChunks(long first, long n) = 0;
  virtual long RemoveChunks(long first, long n) = 0;
  // Replaces removeLen characters at `at` (relative to the chunk) by insertLen characters of src.
  virtual long MungeChunk(long index, long at, long removeLen, TXTextDescriptor* src, long insertLen);

  long MungeChunk(long dstIndex, long at, long removeLen, long srcIndex, long srcAt, long count);
  int ConcatChunks(long a, long b);
  int InsertInChunk(long index, long at, TXTextDescriptor* src);
  int InsertUsingNearChunk(long index, long nearIndex, long at, TXTextDescriptor* src);
  long InsertUsingExtraChunks(long index, long start, TXTextDescriptor* src);
  long Remove(long start, long len);
  long WriteChunksRanges(TXStream* stream);
  long ReadChunksRanges(TXStream* stream);

  int ChunkSize() const { return fChunkSize; }
  const TXRanges& Chunks() const { return fChunks; }

 protected:
  // Whether the storage holds count chunks; a stored chunk list naming more is refused.
  virtual bool HoldsChunks(long) { return true; }
  long ChunkLength(long i) const { return fChunks.GetRangeLen(i); }
  // Joins chunks from first up to limit with their successors where they fit together.
  void MergeChunks(long first, long limit);
  long ReplaceFromBuffer(long start, TXTextDescriptor* src);

  int fChunkSize;
  TXRanges fChunks;
  long fCount = 0;
  long fCopyError = 0;  // the error of the last failed copy into a chunk
};

// Chunks of 512 characters, chunk i in bytes [1024·i, 1024·(i+1)) of a compressed large binary of class
// 'text on a store, made when chunks are first needed; units beyond a chunk's length are zero.
class TXVBOChars : public TXChunkedChars {
 public:
  static constexpr int kVBOChunkSize = 512;
  static constexpr long kVBOChunkBytes = 1024;

  explicit TXVBOChars(const RefVar& store);

  // The text object, made first when it is NIL (may throw).
  Ref GetCharsVBO();
  // Adopts a stored large binary as the text object, and its store.
  void SetCharsVBO(const RefVar& text);

  unsigned short* GetChunkPtr(long index, unsigned char lock, unsigned char readOnly) override;
  long AllocateChunks(long first, long n) override;
  long RemoveChunks(long first, long n) override;
  long MungeChunk(long index, long at, long removeLen, TXTextDescriptor* src, long insertLen) override;
  using TXChunkedChars::MungeChunk;

 protected:
  bool HoldsChunks(long count) override;

 private:
  long ResizeText(long first, long n);
  RefStruct fText;
  RefStruct fStore;
};
