// The pipes through which a package that arrives through a pipe is read: the part pipe, which reads the
// ring buffer that the pipe task fills, asking it for more bytes by event; and the package pipe, which
// puts a package's directory, already read, back in front of the rest of a pipe.
//
// Pipe events (class 'velt', id 'pckm', a small event code, then a count and an error word):
//   0 the next part's extent (plain send)     1 up to count more bytes (reply: bytes made available, error)
//   2 skip the rest of the extent (plain send) 3 the load is over (empty reply)
#pragma once

#include "base/Pipe.h"
#include "kernel/Events.h"
#include "packages/PackageEvents.h"

class CShadowRingBuffer;
class TUPort;

enum EPipeEventCode : unsigned long {
  kPipeSetStreamSize = 0,
  kPipeUnderflow = 1,
  kPipeSeekEOF = 2,
  kPipeClose = 3,
};

class TPipeEvent : public TAEvent {
 public:
  TPipeEvent() { fEventID = kPackageEventId; }
  TPipeEvent(unsigned long code, long count) : TPipeEvent() {
    fEventCode = code;
    fCount = count;
  }
  unsigned long fEventCode = 0;
  long fCount = 0;
  long fError = 0;
};

class CPartPipe : public CPipe {
 public:
  CPartPipe() = default;
  ~CPartPipe() noexcept(false) override;
  CPartPipe(const CPartPipe&) = delete;
  CPartPipe& operator=(const CPartPipe&) = delete;

  void Init(unsigned long port, CShadowRingBuffer* ring, unsigned char ownsRing);

  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  // Reads exactly count bytes, asking the filling task for more as often as needed.
  void ReadChunk(void* buffer, long& count, unsigned char& eof) override;
  void WriteChunk(const void*, long, unsigned char) override {}
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override;
  void Overflow() override {}
  void Underflow(long needed, unsigned char& eof) override;

  void SetStreamSize(long size);
  void SeekEOF();
  void Close();

 private:
  CShadowRingBuffer* fRing = nullptr;
  unsigned char fOwnsRing = 0;
  TUPort* fPort = nullptr;
  long fRequested = 0;
};

class TPackageIterator;

class CPackagePipe : public CPipe {
 public:
  CPackagePipe() = default;
  ~CPackagePipe() noexcept(false) override;
  CPackagePipe(const CPackagePipe&) = delete;
  CPackagePipe& operator=(const CPackagePipe&) = delete;

  // Reads the directory from the inner pipe (an error is thrown as "evt.ex.pipe") and keeps its bytes;
  // answers their length.
  long Init(CPipe* inner);
  // The directory bytes kept by `Init` (null before).
  const unsigned char* Directory() const { return fKept; }

  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  void ReadChunk(void* buffer, long& count, unsigned char& eof) override;
  void WriteChunk(const void*, long, unsigned char) override;
  void FlushRead() override {}
  void FlushWrite() override;
  void Reset() override;
  void Overflow() override;
  void Underflow(long needed, unsigned char& eof) override;

 private:
  CPipe* fInner = nullptr;
  TPackageIterator* fIterator = nullptr;
  unsigned char* fKept = nullptr;
  long fKeptPosition = 0;
  long fKeptLength = 0;
};
