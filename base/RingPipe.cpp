// Ring pipes: reads take what the ring holds and ask the subclass for more until the bytes wanted have
// come or the end of input is reported; writes fill the ring and ask the subclass to drain it.
#include "base/RingPipe.h"

#include "base/BaseErrors.h"

CRingPipe::~CRingPipe() noexcept(false) {
  DeleteRing();
}

void CRingPipe::DeleteRing() {
  if (fOwnsRing) delete fRing;
  fRing = nullptr;
  fOwnsRing = false;
}

void CRingPipe::Init(long capacity) {
  DeleteRing();
  auto* ring = new CRingBuffer;
  long error = ring->Init(capacity);
  if (error != noErr) {
    delete ring;
    ThrowPipeError(error);
  }
  fRing = ring;
  fOwnsRing = true;
  fEndOfInput = 0;
}

void CRingPipe::Init(CBaseRingBuffer* ring, bool ownsRing) {
  DeleteRing();
  fRing = ring;
  fOwnsRing = ownsRing;
  Reset();
}

void CRingPipe::Reset() {
  fEndOfInput = 0;
  if (fRing != nullptr) fRing->Reset();
}

void CRingPipe::ReadChunk(void* p, long& n, unsigned char& eof) {
  if (fRing == nullptr) ThrowPipeError(kPipeErrNoBuffer);
  unsigned char* bytes = static_cast<unsigned char*>(p);
  long wanted = n < 0 ? 0 : n;
  long remaining = wanted;
  auto copyOut = [&] {
    int result = fRing->CopyOut(bytes + (wanted - remaining), remaining);
    if (result != 0 && result != kEndOfData) ThrowPipeError(result);
  };
  if (wanted >= 1) {
    copyOut();
    while (remaining > 0 && !fEndOfInput) {
      Underflow(remaining, fEndOfInput);
      copyOut();
    }
  }
  eof = fEndOfInput;
  fEndOfInput = 0;
  n = wanted - remaining;
}

void CRingPipe::WriteChunk(const void* p, long n, unsigned char flush) {
  if (fRing == nullptr) ThrowPipeError(kPipeErrNoBuffer);
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  if (n >= 1) {
    long remaining = n;
    for (;;) {
      int result = fRing->CopyIn(bytes + (n - remaining), remaining);
      if (result != 0 && result != kEndOfData) ThrowPipeError(result);
      if (remaining == 0) break;
      Overflow();
    }
  }
  if (flush) FlushWrite();
}
