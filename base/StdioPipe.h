// A pipe over a host file opened with the C library. Every failure of the file (opening, reading,
// writing, seeking, flushing, closing) is thrown as "evt.ex.pipe" with the pipe's own code.
#pragma once

#include <cstdio>

#include "base/Pipe.h"

class CStdioPipe : public CPipe {
 public:
  // Opens path with the C library's mode string; failure throws -1.
  CStdioPipe(const char* path, const char* mode);
  // Flushes (failure: -5) and closes (failure: -2) the file. The file is closed even when the flush
  // fails, and nothing is thrown while another exception is passing.
  ~CStdioPipe() noexcept(false) override;
  CStdioPipe(const CStdioPipe&) = delete;
  CStdioPipe& operator=(const CStdioPipe&) = delete;

  // Seeks take the C library's whence (0 start, 1 current, 2 end) and answer the new position.
  long ReadSeek(long offset, int whence) override;
  long ReadPosition() const override;
  long WriteSeek(long offset, int whence) override;
  long WritePosition() const override;
  void ReadChunk(void* p, long& n, unsigned char& eof) override;
  void WriteChunk(const void* p, long n, unsigned char flush) override;
  void FlushRead() override { Flush(); }
  void FlushWrite() override { Flush(); }
  void Flush();
  void Reset() override;
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}

 private:
  enum LastOperation : long { kNone = 0, kRead = 1, kWrite = 2 };

  FILE* fFile = nullptr;
  long fLastOperation = kNone;
};
