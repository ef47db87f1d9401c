// A ring that another task published as shared memory, worked on by copying through its
// shared-memory object. Its vectors carry offsets into that memory instead of addresses. A read-ahead
// offset lets a reader look at data before it commits to taking it.
#pragma once

#include "base/RingBuffer.h"

class CShadowRingBuffer : public CBaseRingBuffer {
 public:
  CShadowRingBuffer() = default;

  // Refers to the object without owning it; get and read-ahead start at offset, put at offset +
  // length. Answers the size query's result.
  long Init(unsigned long sharedMemId, long offset = 0, long length = 0);

  int Peek() override;
  int Next() override;
  int Skip() override;
  int Get() override;
  long Getn(unsigned char* p, long n) override;
  // Copies fail with the kernel's error as the result, having moved what was copied before.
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

  // Reading ahead: from the read-ahead offset, moving only it.
  void TempReset() { fReadAhead = fGet; }
  long TempDataCount() const;
  void ComputeTempGetVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                             long& firstLength) const;
  long TempGetn(unsigned char* p, long n);
  // Answers the copy's kernel result; n is reduced by the bytes read.
  long TempCopyOut(unsigned char* p, long& n);

  int GetByteAt(long offset);
  int PutByteAt(int byte, long offset);

  long PutOffset() const { return fPut; }
  long GetOffset() const { return fGet; }
  long ReadAheadOffset() const { return fReadAhead; }

 private:
  // Copies out of the data from *from, advancing *from by what each copy reports.
  long CopyOutFrom(long& from, unsigned char* p, long& n);

  long fPut = 0;
  long fGet = 0;
  long fReadAhead = 0;
  long fSize = 0;
  TUSharedMem fSharedMem;
};
