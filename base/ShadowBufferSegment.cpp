// Shadow buffer segments: the segment's rules over offsets, with every byte copied through the shared
// memory. A failed copy moves nothing: reads answer -1 and writes report no bytes moved.
#include "base/ShadowBufferSegment.h"

#include <algorithm>
#include <climits>

#include "base/BaseErrors.h"

long CShadowBufferSegment::Init(unsigned long sharedMemId, long offset, long length) {
  fSharedMem.CopyObject(sharedMemId);
  unsigned long size = 0;
  long result = fSharedMem.GetSize(&size);
  fSize = result == noErr
              ? static_cast<long>(std::min<unsigned long>(size, static_cast<unsigned long>(LONG_MAX)))
              : 0;
  offset = std::clamp(offset, 0L, fSize);
  if (length < 0 || length > fSize - offset) length = fSize - offset;
  fWindowStart = fPosition = offset;
  fWindowEnd = offset + length;
  return result;
}

int CShadowBufferSegment::GetByteAt(long offset) {
  if (offset < 0) return kEndOfData;
  unsigned char byte = 0;
  unsigned long copied = 0;
  long result = fSharedMem.CopyFromShared(&copied, &byte, 1, static_cast<unsigned long>(offset));
  if (result != noErr || copied != 1) return kEndOfData;
  return byte;
}

int CShadowBufferSegment::PutByteAt(int byte, long offset) {
  if (offset < 0) return kEndOfData;
  unsigned char value = static_cast<unsigned char>(byte);
  if (fSharedMem.CopyToShared(&value, 1, static_cast<unsigned long>(offset)) != noErr) return kEndOfData;
  return value;
}

int CShadowBufferSegment::Peek() {
  if (fPosition == fWindowEnd) return kEndOfData;
  return GetByteAt(fPosition);
}

int CShadowBufferSegment::Next() {
  if (fPosition == fWindowEnd) return kEndOfData;
  ++fPosition;
  if (fPosition == fWindowEnd) return kEndOfData;
  return GetByteAt(fPosition);
}

int CShadowBufferSegment::Skip() {
  if (fPosition == fWindowEnd) return kEndOfData;
  // Answers the position it stepped from, as callers of the shadow expect.
  return static_cast<int>(fPosition++);
}

int CShadowBufferSegment::Get() {
  if (fPosition == fWindowEnd) return kEndOfData;
  int byte = GetByteAt(fPosition);
  if (byte != kEndOfData) ++fPosition;
  return byte;
}

long CShadowBufferSegment::Getn(unsigned char* p, long n) {
  if (n < 1) return 0;
  long count = std::min(n, fWindowEnd - fPosition);
  if (count <= 0) return 0;
  unsigned long copied = 0;
  fSharedMem.CopyFromShared(&copied, p, static_cast<unsigned long>(count),
                            static_cast<unsigned long>(fPosition));
  fPosition += static_cast<long>(copied);
  return static_cast<long>(copied);
}

int CShadowBufferSegment::CopyOut(unsigned char* p, long& n) {
  if (n < 1) return 0;
  n -= Getn(p, n);
  return fPosition == fWindowEnd ? kEndOfData : 0;
}

int CShadowBufferSegment::Put(int byte) {
  if (fPosition == fWindowEnd) return kEndOfData;
  long offset = fPosition++;
  return PutByteAt(byte, offset);
}

long CShadowBufferSegment::Putn(const unsigned char* p, long n) {
  if (n < 1) return 0;
  long count = std::min(n, fWindowEnd - fPosition);
  if (count <= 0) return 0;
  // A refused copy (read-only memory) stores nothing, so it moves nothing.
  if (fSharedMem.CopyToShared(p, static_cast<unsigned long>(count), static_cast<unsigned long>(fPosition)) !=
      noErr)
    return 0;
  fPosition += count;
  return count;
}

int CShadowBufferSegment::CopyIn(const unsigned char* p, long& n) {
  if (n < 1) return 0;
  n -= Putn(p, n);
  return fPosition == fWindowEnd ? kEndOfData : 0;
}

void CShadowBufferSegment::Reset() {
  fWindowStart = fPosition = 0;
  fWindowEnd = fSize;
}

long CShadowBufferSegment::GetSize() const {
  return fWindowEnd - fWindowStart;
}

bool CShadowBufferSegment::AtEOF() const {
  return fPosition == fWindowEnd;
}

long CShadowBufferSegment::Position() const {
  return fPosition - fWindowStart;
}

long CShadowBufferSegment::Seek(long offset, int whence) {
  if (offset == 0) {
    if (whence == kSeekFromStart) {
      fPosition = fWindowStart;
      return 0;
    }
    if (whence == kSeekFromEnd) {
      fPosition = fWindowEnd;
      return fWindowEnd - fWindowStart;
    }
    return fPosition - fWindowStart;
  }
  fPosition = BufferSeekTarget(fWindowStart, fPosition, fWindowEnd, offset, whence);
  return fPosition - fWindowStart;
}

long CShadowBufferSegment::Hide(long count, int direction) {
  if (count == 0) return 0;
  if (direction == kHideEnd) {
    long target = BufferHideTarget(fWindowEnd, count, direction, fWindowStart, fSize);
    long moved = fWindowEnd - target;
    fWindowEnd = fPosition = target;
    return moved;
  }
  if (direction == kHideStart) {
    long target = BufferHideTarget(fWindowStart, count, direction, 0, fWindowEnd);
    long moved = target - fWindowStart;
    fWindowStart = fPosition = target;
    return moved;
  }
  return 0;
}
