// Memory pipes over one block.
#include "base/PtrPipe.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/Buffer.h"
#include "base/Memory.h"

// Each chunk passes one bounds test, Remaining, before memory is copied, and a chunk that doesn't
// fit throws without moving the position. Both Init forms release the previous block first, so a
// pipe can be set up again. Seek may leave the position outside the block; the next chunk of at
// least one byte then throws.
CPtrPipe::~CPtrPipe() noexcept(false) {
  FreeBlock();
}

void CPtrPipe::FreeBlock() {
  if (fOwnsBlock) std::free(fBlock);
  fBlock = nullptr;
  fOwnsBlock = false;
  fSize = 0;
  fPosition = 0;
}

// A size below 1 throws before FreeBlock, so the old block survives; a failed allocation throws
// after it and leaves the pipe empty.
void CPtrPipe::Init(long size, PipeCallBack* callback) {
  if (size < 1) ThrowPipeError(kPipeErrBadSize);
  FreeBlock();
  void* block = std::malloc(static_cast<size_t>(size));
  if (block == nullptr) ThrowPipeError(FailedMemoryError());
  fBlock = static_cast<unsigned char*>(block);
  fSize = size;
  fOwnsBlock = true;
  fCallBack = callback;
}

void CPtrPipe::Init(void* p, long size, bool owns, PipeCallBack* callback) {
  FreeBlock();
  fBlock = static_cast<unsigned char*>(p);
  fSize = p != nullptr && size > 0 ? size : 0;
  fOwnsBlock = owns && p != nullptr;
  fCallBack = callback;
}

long CPtrPipe::Seek(long offset, int whence) {
  long position;
  if (offset == 0) {
    if (whence == kSeekFromStart) {
      position = 0;
    } else if (whence == kSeekFromEnd) {
      position = fSize;
    } else {
      return fPosition;
    }
  } else if (whence == kSeekFromStart) {
    position = offset;
  } else if (whence == kSeekFromCurrent) {
    // An overflowing sum saturates, so it stays outside the block instead of wrapping round to a
    // valid position.
    if (__builtin_add_overflow(fPosition, offset, &position)) position = offset > 0 ? LONG_MAX : LONG_MIN;
  } else if (whence == kSeekFromEnd) {
    // The offset counts back from the end: size 100 and offset 10 give position 90.
    if (__builtin_sub_overflow(fSize, offset, &position)) position = offset < 0 ? LONG_MAX : LONG_MIN;
  } else {
    return fPosition;
  }
  fPosition = position;
  return fPosition;
}

long CPtrPipe::Remaining() const {
  if (fPosition < 0 || fPosition > fSize) return -1;
  return fSize - fPosition;
}

void CPtrPipe::ReadChunk(void* p, long& n, unsigned char& eof) {
  eof = 0;
  if (n <= 0) {
    n = 0;
    return;
  }
  // Remaining answers -1 for a position outside the block, which is below every n that gets here.
  if (Remaining() < n) ThrowPipeError(kPipeErrReadPastEnd);
  std::memmove(p, fBlock + fPosition, static_cast<size_t>(n));
  fPosition += n;
}

void CPtrPipe::WriteChunk(const void* p, long n, unsigned char) {
  if (n <= 0) return;
  if (Remaining() < n) ThrowPipeError(kPipeErrWritePastEnd);
  std::memmove(fBlock + fPosition, p, static_cast<size_t>(n));
  fPosition += n;
}

void CPtrPipe::Overflow() {
  ThrowPipeError(kPipeErrWritePastEnd);
}

void CPtrPipe::Underflow(long, unsigned char&) {
  ThrowPipeError(kPipeErrReadPastEnd);
}
