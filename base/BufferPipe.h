// Pipes that read from one buffer segment and write into another, and the small pipes built on them:
// the memory pipe, the null pipe that collects or swallows output, and the pipes that read a buffer
// the caller supplies. The subclass decides what happens when the read side runs dry or the write
// side fills.
#pragma once

#include "base/BufferSegment.h"
#include "base/Pipe.h"

class CBufferPipe : public CPipe {
 public:
  CBufferPipe() = default;
  ~CBufferPipe() noexcept(false) override;

  // Makes owned segments of the sizes asked (a side below 1 byte gets none); the read segment starts
  // empty. An allocation failure throws "evt.ex.pipe" with the memory error.
  void Init(long readSize, long writeSize);
  // Takes the two segments (either may be null), then resets.
  void Init(CBufferSegment* readBuffer, CBufferSegment* writeBuffer, bool ownsBuffers);

  // The read buffer's single-byte operations and the write buffer's `Put`.
  int Peek(bool flag = false);
  int Next();
  int Skip();
  int Get();
  int Put(int byte);

  long ReadSeek(long offset, int whence) override;
  long ReadPosition() const override;
  long WriteSeek(long offset, int whence) override;
  long WritePosition() const override;
  void ReadChunk(void* p, long& n, unsigned char& eof) override;
  void WriteChunk(const void* p, long n, unsigned char flush) override;
  void Reset() override;
  void ResetRead() override;
  void ResetWrite() override;

  CBufferSegment* ReadBuffer() const { return fReadBuffer; }
  CBufferSegment* WriteBuffer() const { return fWriteBuffer; }

 protected:
  CBufferSegment* RequireReadBuffer() const;
  CBufferSegment* RequireWriteBuffer() const;
  void DeleteBuffers();

  CBufferSegment* fReadBuffer = nullptr;
  CBufferSegment* fWriteBuffer = nullptr;
  bool fOwnsBuffers = false;
  unsigned char fEndOfInput = 0;  // the source has delivered its last bytes
};

// Reads what its read buffer holds and writes until its write buffer is full (then -1).
class CMemoryPipe : public CBufferPipe {
 public:
  void FlushRead() override;
  void FlushWrite() override;
  void Overflow() override;
  void Underflow(long needed, unsigned char& eof) override;
};

// Collects output of unknown length, growing its write segment by the increment; with an increment
// below 1 it swallows output instead. It has no source: a read finds the end of its read buffer.
class CNullPipe : public CBufferPipe {
 public:
  explicit CNullPipe(long growthIncrement = 0) : fGrowthIncrement(growthIncrement) {}

  void FlushRead() override;
  void FlushWrite() override;
  void Reset() override;
  void Overflow() override;
  void Underflow(long needed, unsigned char& eof) override;

 private:
  long fGrowthIncrement;
};

// Reads the bytes of a buffer that the caller supplies (a package already in memory); written bytes
// are dropped whenever the write buffer fills. It has no source beyond that buffer.
class MemoryPipe : public CBufferPipe {
 public:
  void FlushRead() override;
  void FlushWrite() override;
  void Reset() override;
  void Overflow() override;
  void Underflow(long needed, unsigned char& eof) override;
};

// The same over a buffer of memory that the caller supplies.
class MemBufferPipe : public CBufferPipe {
 public:
  void FlushRead() override;
  void FlushWrite() override;
  void Reset() override;
  void Overflow() override;
  void Underflow(long needed, unsigned char& eof) override;
};
