// A buffer over another task's shared memory, reached only by copying through its shared-memory
// object. It never owns memory; a failed copy reads as the end of data.
#pragma once

#include "base/Buffer.h"
#include "base/KernelHandles.h"

class CShadowBufferSegment : public CBuffer {
 public:
  CShadowBufferSegment() = default;

  // Refers to the shared-memory object (without owning it) and sets the window of length bytes from
  // offset (a negative length reaches the memory's end). Answers the size query's result.
  long Init(unsigned long sharedMemId, long offset = 0, long length = -1);

  int Peek() override;
  int Next() override;
  int Skip() override;
  int Get() override;
  long Getn(unsigned char* p, long n) override;
  int CopyOut(unsigned char* p, long& n) override;
  int Put(int byte) override;
  long Putn(const unsigned char* p, long n) override;
  int CopyIn(const unsigned char* p, long& n) override;
  void Reset() override;
  long GetSize() const override;
  bool AtEOF() const override;
  long Hide(long count, int direction) override;
  long Seek(long offset, int whence) override;
  long Position() const override;

  // Single bytes at an offset of the memory: the byte, or -1 when the copy fails.
  int GetByteAt(long offset);
  int PutByteAt(int byte, long offset);

 private:
  long fWindowStart = 0;
  long fPosition = 0;
  long fWindowEnd = 0;
  long fSize = 0;
  TUSharedMem fSharedMem;
};
