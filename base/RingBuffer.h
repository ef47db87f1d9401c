// Ring buffers: a fixed block used circularly between a put and a get position, so that a producer
// and a consumer pass bytes without moving them. Besides the buffer operations a ring answers its
// counts and its vectors (the one or two contiguous regions that can be read or written next), so a
// device can work on the block directly and report how far it got.
//
// Ring discipline: the block holds capacity + 1 bytes; put = get means empty; put just before get
// (circularly) means full, so one byte always stays unused. Empty and full are -1 results, never
// exceptions.
#pragma once

#include "base/Buffer.h"
#include "base/KernelHandles.h"

class CPipe;
struct SRingRegions;

class CBaseRingBuffer {
 public:
  virtual ~CBaseRingBuffer() = default;

  virtual int Peek() = 0;
  virtual int Next() = 0;
  virtual int Skip() = 0;
  virtual int Get() = 0;
  virtual long Getn(unsigned char* p, long n) = 0;
  virtual int CopyOut(unsigned char* p, long& n) = 0;
  virtual int Put(int byte) = 0;
  virtual long Putn(const unsigned char* p, long n) = 0;
  virtual int CopyIn(const unsigned char* p, long& n) = 0;
  virtual void Reset() = 0;
  virtual long GetSize() const = 0;  // the capacity
  virtual bool AtEOF() const = 0;    // empty or full
  virtual bool IsFull() const = 0;
  virtual bool IsEmpty() const = 0;
  virtual long FreeCount() const = 0;
  virtual long DataCount() const = 0;
  // Report that count bytes were written into (or taken from) the regions directly; answer the part
  // of count that did not fit.
  virtual long UpdatePutVector(long count) = 0;
  virtual long UpdateGetVector(long count) = 0;
  // The free space (or the data) as a first region and a wrapped second one; the first comes back
  // through the third and fourth arguments, the second (null and 0 when absent) through the first two.
  virtual void ComputePutVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                 long& firstLength) const = 0;
  virtual void ComputeGetVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                 long& firstLength) const = 0;
};

class CRingBuffer : public CBaseRingBuffer {
 public:
  CRingBuffer() = default;
  ~CRingBuffer() override;
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  // An owned, empty ring of the capacity; answers 0 or the memory error.
  long Init(long capacity);
  // Uses p, a block of size bytes that already holds length bytes of data from p + offset.
  long Init(void* p, long size, bool owns = false, long offset = 0, long length = 0);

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
  bool IsFull() const override;
  bool IsEmpty() const override;
  long FreeCount() const override;
  long DataCount() const override;
  long UpdatePutVector(long count) override;
  long UpdateGetVector(long count) override;
  void ComputePutVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                         long& firstLength) const override;
  void ComputeGetVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                         long& firstLength) const override;

  // Reads up to n bytes from the pipe straight into the free space. A pipe exception with a nonzero
  // code ends the operation with that code as the result (nothing advanced); -1 when the ring is now
  // full, else 0.
  virtual int CopyIn(CPipe* pipe, long& n);
  // Up to n bytes from offset bytes after the get position, without taking them; the count read.
  virtual long GetnAt(long offset, unsigned char* p, long n);

  // Publishes the block as shared memory (permissions OR 2: copies in keep the recorded size).
  long MakeShared(unsigned long permissions);
  void UnShare();
  bool IsShared() const { return fIsShared; }
  unsigned long SharedMemId() const { return fSharedMem.GetId(); }

  unsigned char* BlockStart() const { return fBlockStart; }
  long BlockSize() const { return fBlockSize; }
  long PutOffset() const { return fPut - fBlockStart; }
  long GetOffset() const { return fGet - fBlockStart; }

 private:
  void FreeBlock();
  unsigned char* Advanced(unsigned char* position, long count) const;
  // Turns regions as offsets into vectors as addresses in the block.
  void RegionsAsVectors(const SRingRegions& regions, unsigned char*& second, long& secondLength,
                        unsigned char*& first, long& firstLength) const;

  unsigned char* fBlockStart = nullptr;
  unsigned char* fBlockEnd = nullptr;
  long fBlockSize = 0;
  unsigned char* fPut = nullptr;
  unsigned char* fGet = nullptr;
  TUSharedMem fSharedMem;
  bool fIsShared = false;
  bool fOwnsBlock = false;
};
