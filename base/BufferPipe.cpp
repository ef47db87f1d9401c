// Buffer pipes. Reads drain the read segment and ask the subclass to refill it (`Underflow`) until
// the bytes wanted have come or the source says no more will; writes fill the write segment and ask
// the subclass to drain it (`Overflow`).
#include "base/BufferPipe.h"

#include "base/BaseErrors.h"

CBufferPipe::~CBufferPipe() noexcept(false) {
  DeleteBuffers();
}

void CBufferPipe::DeleteBuffers() {
  if (fOwnsBuffers) {
    delete fReadBuffer;
    delete fWriteBuffer;
  }
  fReadBuffer = nullptr;
  fWriteBuffer = nullptr;
}

void CBufferPipe::Init(long readSize, long writeSize) {
  DeleteBuffers();
  fOwnsBuffers = true;
  fEndOfInput = 0;
  if (readSize >= 1) {
    auto* segment = new CBufferSegment;
    long error = segment->Init(readSize);
    if (error != noErr) {
      delete segment;
      ThrowPipeError(error);
    }
    segment->Seek(0, kSeekFromEnd);  // nothing to read yet
    fReadBuffer = segment;
  }
  if (writeSize >= 1) {
    auto* segment = new CBufferSegment;
    long error = segment->Init(writeSize);
    if (error != noErr) {
      delete segment;
      ThrowPipeError(error);
    }
    fWriteBuffer = segment;
  }
}

void CBufferPipe::Init(CBufferSegment* readBuffer, CBufferSegment* writeBuffer, bool ownsBuffers) {
  DeleteBuffers();
  fReadBuffer = readBuffer;
  fWriteBuffer = writeBuffer;
  fOwnsBuffers = ownsBuffers;
  Reset();
}

CBufferSegment* CBufferPipe::RequireReadBuffer() const {
  if (fReadBuffer == nullptr) ThrowPipeError(kPipeErrNoBuffer);
  return fReadBuffer;
}

CBufferSegment* CBufferPipe::RequireWriteBuffer() const {
  if (fWriteBuffer == nullptr) ThrowPipeError(kPipeErrNoBuffer);
  return fWriteBuffer;
}

int CBufferPipe::Peek(bool) {
  return RequireReadBuffer()->Peek();
}

int CBufferPipe::Next() {
  return RequireReadBuffer()->Next();
}

int CBufferPipe::Skip() {
  return RequireReadBuffer()->Skip();
}

int CBufferPipe::Get() {
  return RequireReadBuffer()->Get();
}

int CBufferPipe::Put(int byte) {
  return RequireWriteBuffer()->Put(byte);
}

long CBufferPipe::ReadSeek(long offset, int whence) {
  return RequireReadBuffer()->Seek(offset, whence);
}

long CBufferPipe::ReadPosition() const {
  return RequireReadBuffer()->Position();
}

long CBufferPipe::WriteSeek(long offset, int whence) {
  return RequireWriteBuffer()->Seek(offset, whence);
}

long CBufferPipe::WritePosition() const {
  return RequireWriteBuffer()->Position();
}

void CBufferPipe::ReadChunk(void* p, long& n, unsigned char& eof) {
  CBufferSegment* buffer = RequireReadBuffer();
  unsigned char* bytes = static_cast<unsigned char*>(p);
  bool usedUp = buffer->AtEOF();
  bool endOnEntry = fEndOfInput != 0;
  eof = 0;
  long wanted = n < 0 ? 0 : n;
  long read = 0;
  auto copyOut = [&] {
    long count = wanted - read;
    int result = buffer->CopyOut(bytes + read, count);
    if (result != 0 && result != kEndOfData) ThrowPipeError(result);
    read = wanted - count;
    usedUp = result == kEndOfData;
  };
  if (wanted >= 1 && !fEndOfInput) {
    copyOut();
    while (read < wanted && !fEndOfInput) {
      Underflow(wanted - read, fEndOfInput);
      copyOut();
    }
  }
  if (fEndOfInput) {
    if (endOnEntry && !usedUp) copyOut();
    if (usedUp) {
      fEndOfInput = 0;
      eof = 1;
    }
  }
  n = read;
}

void CBufferPipe::WriteChunk(const void* p, long n, unsigned char flush) {
  CBufferSegment* buffer = RequireWriteBuffer();
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  if (n >= 1) {
    long remaining = n;
    bool afterOverflow = false;
    for (;;) {
      long before = remaining;
      int result = buffer->CopyIn(bytes + (n - remaining), remaining);
      if (result != 0 && result != kEndOfData) ThrowPipeError(result);
      if (remaining == 0) break;
      // An overflow that made no room at all (a write segment of no bytes) would be asked forever.
      if (afterOverflow && remaining == before) ThrowPipeError(kPipeErrWritePastEnd);
      Overflow();
      afterOverflow = true;
    }
  }
  if (flush) FlushWrite();
}

void CBufferPipe::Reset() {
  ResetRead();
  ResetWrite();
}

void CBufferPipe::ResetRead() {
  fEndOfInput = 0;
  if (fReadBuffer != nullptr) {
    fReadBuffer->Reset();
    fReadBuffer->Seek(0, kSeekFromEnd);
  }
}

void CBufferPipe::ResetWrite() {
  if (fWriteBuffer != nullptr) fWriteBuffer->Reset();
}

// Memory pipe.

void CMemoryPipe::FlushRead() {}

void CMemoryPipe::FlushWrite() {}

void CMemoryPipe::Overflow() {
  ThrowPipeError(kMemoryPipeErrFull);
}

void CMemoryPipe::Underflow(long, unsigned char& eof) {
  eof = 1;
}

// Null pipe.

void CNullPipe::FlushRead() {
  if (fReadBuffer != nullptr) {
    fReadBuffer->Reset();
    fReadBuffer->Seek(0, kSeekFromEnd);
  }
}

void CNullPipe::FlushWrite() {
  if (fWriteBuffer != nullptr) fWriteBuffer->Reset();
}

void CNullPipe::Reset() {
  ResetRead();
  ResetWrite();
  FlushRead();
  FlushWrite();
}

void CNullPipe::Overflow() {
  CBufferSegment* buffer = RequireWriteBuffer();
  if (fGrowthIncrement < 1) {
    buffer->Reset();  // the written bytes are dropped
    return;
  }
  long error = buffer->SetPhysicalSize(buffer->GetPhysicalSize() + fGrowthIncrement);
  if (error != noErr) ThrowPipeError(error);
}

// Nothing will ever refill the read buffer, so the end of input is the end of what it holds; a read
// past it ends short with eof instead of asking again forever.
void CNullPipe::Underflow(long, unsigned char& eof) {
  eof = 1;
}

// Memory-backed read pipes.

void MemoryPipe::FlushRead() {
  if (fReadBuffer != nullptr) fReadBuffer->Seek(0, kSeekFromEnd);
}

void MemoryPipe::FlushWrite() {
  if (fWriteBuffer != nullptr) fWriteBuffer->Reset();
}

void MemoryPipe::Reset() {
  ResetRead();
  ResetWrite();
  if (fReadBuffer != nullptr) fReadBuffer->Seek(0, kSeekFromStart);
}

void MemoryPipe::Overflow() {
  if (fWriteBuffer != nullptr) fWriteBuffer->Reset();
}

void MemoryPipe::Underflow(long, unsigned char& eof) {
  eof = 1;  // the caller's buffer is all there is
}

void MemBufferPipe::FlushRead() {
  if (fReadBuffer != nullptr) fReadBuffer->Seek(0, kSeekFromEnd);
}

void MemBufferPipe::FlushWrite() {
  if (fWriteBuffer != nullptr) fWriteBuffer->Reset();
}

void MemBufferPipe::Reset() {
  ResetRead();
  ResetWrite();
  if (fReadBuffer != nullptr) fReadBuffer->Seek(0, kSeekFromStart);
}

void MemBufferPipe::Overflow() {
  if (fWriteBuffer != nullptr) fWriteBuffer->Reset();
}

void MemBufferPipe::Underflow(long, unsigned char& eof) {
  eof = 1;  // the caller's buffer is all there is
}
