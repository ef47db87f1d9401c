// A buffer over one contiguous block: owned (from the memory manager) or borrowed, optionally
// published to other tasks as shared memory. Invariant: block start <= window start <= position <=
// window end <= block end.
#pragma once

#include "base/Buffer.h"
#include "base/KernelHandles.h"

class CBufferSegment : public CBuffer {
 public:
  CBufferSegment() = default;
  ~CBufferSegment() override;

  // A new owned block of size bytes, all of it the window. Answers 0 or the memory error; after a
  // failure the segment has no block.
  long Init(long size);
  // Uses p (size bytes) with the window of length bytes from offset (a negative length, or one past
  // the block, reaches the block's end); the segment frees p later when it owns it.
  long Init(void* p, long size, bool owns = false, long offset = 0, long length = -1);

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

  long GetPhysicalSize() const { return fPhysicalSize; }
  // Resizes the block; the window becomes the whole block and the position keeps its distance from
  // the block's start (within the new block). On failure answers the memory error and changes nothing.
  long SetPhysicalSize(long size);

  // Publishes the block as shared memory (permissions OR 2: copies in keep the recorded size).
  long MakeShared(unsigned long permissions);
  long RestoreShared(unsigned long permissions);
  void UnShare();
  bool IsShared() const { return fIsShared; }
  unsigned long SharedMemId() const { return fSharedMem.GetId(); }

  unsigned char* BlockStart() const { return fBlockStart; }
  unsigned char* WindowStart() const { return fWindowStart; }
  unsigned char* WindowEnd() const { return fWindowEnd; }

 private:
  void FreeBlock();
  // Republishes the current block after it changed, so that no task copies through a stale address.
  void Republish();

  unsigned char* fBlockStart = nullptr;
  unsigned char* fBlockEnd = nullptr;
  long fPhysicalSize = 0;
  unsigned char* fWindowStart = nullptr;
  unsigned char* fPosition = nullptr;
  unsigned char* fWindowEnd = nullptr;
  TUSharedMem fSharedMem;
  bool fOwnsBlock = false;
  bool fIsShared = false;
};
