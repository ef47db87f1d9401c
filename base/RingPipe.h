// A pipe whose read and write sides are one ring: what is written is what is read next. Subclasses
// say how the ring is drained when full (`Overflow`) and refilled when empty (`Underflow`).
#pragma once

#include "base/Pipe.h"
#include "base/RingBuffer.h"

class CRingPipe : public CPipe {
 public:
  CRingPipe() = default;
  ~CRingPipe() noexcept(false) override;

  // An owned ring of the capacity; an allocation failure throws "evt.ex.pipe" with the memory error.
  void Init(long capacity);
  // Takes the ring, then resets.
  void Init(CBaseRingBuffer* ring, bool ownsRing);

  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return 0; }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  void ReadChunk(void* p, long& n, unsigned char& eof) override;
  void WriteChunk(const void* p, long n, unsigned char flush) override;
  void Reset() override;

  CBaseRingBuffer* Ring() const { return fRing; }

 protected:
  void DeleteRing();

  CBaseRingBuffer* fRing = nullptr;
  bool fOwnsRing = false;
  unsigned char fEndOfInput = 0;  // set by `Underflow` when no more data will come
};
