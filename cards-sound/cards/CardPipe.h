// A read-only pipe over a stretch of card memory, from which packages stored on a card are loaded.
// In attribute memory byte p of the stretch is the host byte at base + 2p + 1.
#pragma once

#include <cstdint>

#include "base/Pipe.h"

class TCardPipe : public CPipe {
 public:
  // The stretch must hold size bytes (2 x size host bytes in attribute memory) from base.
  TCardPipe(const void* base, unsigned long size, unsigned char attribute);

  // whence -1: to offset; 0: by offset; 1: to size minus offset; any other leaves the position.
  long ReadSeek(long offset, int whence) override;
  long ReadPosition() const override { return static_cast<long>(fPosition); }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  void ReadChunk(void* buffer, long& count, unsigned char& eof) override;
  void WriteChunk(const void*, long, unsigned char) override {}
  void FlushRead() override { fPosition = 0; }
  void FlushWrite() override { fPosition = 0; }
  void Reset() override { fPosition = 0; }
  void Overflow() override {}
  void Underflow(long, unsigned char& eof) override { eof = 1; }

 private:
  const uint8_t* fBase;
  unsigned long fSize;
  unsigned long fPosition = 0;
  unsigned char fAttribute;
};
