// A pipe over one block of memory with a single position shared by reading and writing. Reading or
// writing past the block's size throws; it never touches memory outside the block.
#pragma once

#include "base/Pipe.h"

class CPtrPipe : public CPipe {
 public:
  CPtrPipe() = default;
  ~CPtrPipe() noexcept(false) override;

  // A new block of size bytes from the host allocator (size below 1 throws -14005).
  void Init(long size, PipeCallBack* callback = nullptr);
  // Uses p (size bytes); an owned p must come from the host allocator and is freed with the pipe.
  void Init(void* p, long size, bool owns = false, PipeCallBack* callback = nullptr);

  // Positions are not clamped; a read or write at a position outside the block throws.
  long Seek(long offset, int whence);
  long ReadSeek(long offset, int whence) override { return Seek(offset, whence); }
  long ReadPosition() const override { return fPosition; }
  long WriteSeek(long offset, int whence) override { return Seek(offset, whence); }
  long WritePosition() const override { return fPosition; }
  void ReadChunk(void* p, long& n, unsigned char& eof) override;
  void WriteChunk(const void* p, long n, unsigned char flush) override;
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override { fPosition = 0; }
  void Overflow() override;
  void Underflow(long needed, unsigned char& eof) override;

  void* Block() const { return fBlock; }
  long GetSize() const { return fSize; }
  PipeCallBack* CallBack() const { return fCallBack; }

 protected:
  void FreeBlock();
  // Bytes between the position and the size; none when the position lies outside the block.
  long Remaining() const;

  unsigned char* fBlock = nullptr;
  long fPosition = 0;
  long fSize = 0;
  PipeCallBack* fCallBack = nullptr;
  bool fOwnsBlock = false;
};
