// Shadow rings: the ring discipline over offsets into another task's memory, with every byte moved
// by a shared-memory copy.
#include "base/ShadowRingBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/BaseErrors.h"

namespace {

// The vectors of a shadow ring carry offsets in their pointer arguments.
unsigned char* OffsetAsPointer(long offset) {
  return reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(offset));
}

}  // namespace

long CShadowRingBuffer::Init(unsigned long sharedMemId, long offset, long length) {
  fSharedMem.CopyObject(sharedMemId);
  unsigned long size = 0;
  long result = fSharedMem.GetSize(&size);
  fSize = result == noErr ? static_cast<long>(std::min<unsigned long>(size, LONG_MAX)) : 0;
  if (fSize == 0) {
    fPut = fGet = fReadAhead = 0;
    return result;
  }
  offset = ((offset % fSize) + fSize) % fSize;
  length = std::clamp(length, 0L, fSize - 1);
  fGet = fReadAhead = offset;
  fPut = (offset + length) % fSize;
  return result;
}

int CShadowRingBuffer::GetByteAt(long offset) {
  if (offset < 0) return kEndOfData;
  unsigned char byte = 0;
  unsigned long copied = 0;
  if (fSharedMem.CopyFromShared(&copied, &byte, 1, static_cast<unsigned long>(offset)) != noErr ||
      copied != 1)
    return kEndOfData;
  return byte;
}

int CShadowRingBuffer::PutByteAt(int byte, long offset) {
  if (offset < 0) return kEndOfData;
  unsigned char value = static_cast<unsigned char>(byte);
  if (fSharedMem.CopyToShared(&value, 1, static_cast<unsigned long>(offset)) != noErr) return kEndOfData;
  return value;
}

long CShadowRingBuffer::DataCount() const {
  if (fSize == 0) return 0;
  long count = fPut - fGet;
  return count < 0 ? count + fSize : count;
}

long CShadowRingBuffer::TempDataCount() const {
  if (fSize == 0) return 0;
  long count = fPut - fReadAhead;
  return count < 0 ? count + fSize : count;
}

long CShadowRingBuffer::FreeCount() const {
  if (fSize == 0) return 0;
  long count = fGet - fPut - 1;
  return count < 0 ? count + fSize : count;
}

long CShadowRingBuffer::GetSize() const {
  return fSize > 0 ? fSize - 1 : 0;
}

bool CShadowRingBuffer::IsEmpty() const {
  return fPut == fGet;
}

bool CShadowRingBuffer::IsFull() const {
  return FreeCount() == 0;
}

bool CShadowRingBuffer::AtEOF() const {
  return IsEmpty() || IsFull();
}

void CShadowRingBuffer::Reset() {
  fPut = fGet = fReadAhead = 0;
}

void CShadowRingBuffer::DataRegions(long from, long& first, long& firstLength, long& second,
                                    long& secondLength) const {
  first = from;
  firstLength = 0;
  second = 0;
  secondLength = 0;
  if (fPut == from) return;
  if (fPut > from) {
    firstLength = fPut - from;
  } else {
    firstLength = fSize - from;
    secondLength = fPut;
  }
}

void CShadowRingBuffer::FreeRegions(long& first, long& firstLength, long& second, long& secondLength) const {
  first = fPut;
  firstLength = 0;
  second = 0;
  secondLength = 0;
  if (IsFull()) return;
  if (fGet > fPut) {
    firstLength = fGet - fPut - 1;
  } else if (fGet == 0) {
    firstLength = fSize - fPut - 1;
  } else {
    firstLength = fSize - fPut;
    secondLength = fGet - 1;
  }
}

void CShadowRingBuffer::ComputeGetVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                          long& firstLength) const {
  long firstOffset, secondOffset;
  DataRegions(fGet, firstOffset, firstLength, secondOffset, secondLength);
  first = firstLength > 0 ? OffsetAsPointer(firstOffset) : nullptr;
  second = nullptr;  // the second region always starts at offset 0
}

void CShadowRingBuffer::ComputeTempGetVectors(unsigned char*& second, long& secondLength,
                                              unsigned char*& first, long& firstLength) const {
  long firstOffset, secondOffset;
  DataRegions(fReadAhead, firstOffset, firstLength, secondOffset, secondLength);
  first = firstLength > 0 ? OffsetAsPointer(firstOffset) : nullptr;
  second = nullptr;
}

void CShadowRingBuffer::ComputePutVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                          long& firstLength) const {
  long firstOffset, secondOffset;
  FreeRegions(firstOffset, firstLength, secondOffset, secondLength);
  first = firstLength > 0 ? OffsetAsPointer(firstOffset) : nullptr;
  second = nullptr;
}

long CShadowRingBuffer::UpdateGetVector(long count) {
  if (count < 1) return count;
  long first, firstLength, second, secondLength;
  DataRegions(fGet, first, firstLength, second, secondLength);
  long step = std::min(count, firstLength);
  fGet = Wrapped(fGet + step);
  count -= step;
  step = std::min(count, secondLength);
  fGet = Wrapped(fGet + step);
  return count - step;
}

long CShadowRingBuffer::UpdatePutVector(long count) {
  if (count < 1) return count;
  long first, firstLength, second, secondLength;
  FreeRegions(first, firstLength, second, secondLength);
  long step = std::min(count, firstLength);
  fPut = Wrapped(fPut + step);
  count -= step;
  step = std::min(count, secondLength);
  fPut = Wrapped(fPut + step);
  return count - step;
}

int CShadowRingBuffer::Peek() {
  if (IsEmpty()) return kEndOfData;
  return GetByteAt(fGet);
}

int CShadowRingBuffer::Get() {
  if (IsEmpty()) return kEndOfData;
  int byte = GetByteAt(fGet);
  if (byte != kEndOfData) fGet = Wrapped(fGet + 1);
  return byte;
}

int CShadowRingBuffer::Next() {
  if (IsEmpty()) return kEndOfData;
  fGet = Wrapped(fGet + 1);
  if (IsEmpty()) return kEndOfData;
  return GetByteAt(fGet);
}

int CShadowRingBuffer::Skip() {
  if (IsEmpty()) return kEndOfData;
  fGet = Wrapped(fGet + 1);
  return IsEmpty() ? kEndOfData : 0;
}

int CShadowRingBuffer::Put(int byte) {
  if (IsFull()) return kEndOfData;
  // A refused copy stores nothing, so the byte is not counted as put.
  if (PutByteAt(byte, fPut) == kEndOfData) return kEndOfData;
  fPut = Wrapped(fPut + 1);
  return byte;
}

long CShadowRingBuffer::CopyOutFrom(long& from, unsigned char* p, long& n) {
  long first, firstLength, second, secondLength;
  DataRegions(from, first, firstLength, second, secondLength);
  long moved = 0;
  long regions[2][2] = {{first, firstLength}, {second, secondLength}};
  for (auto& region : regions) {
    long count = std::min(n - moved, region[1]);
    if (count <= 0) break;
    unsigned long copied = 0;
    long result = fSharedMem.CopyFromShared(&copied, p + moved, static_cast<unsigned long>(count),
                                            static_cast<unsigned long>(region[0]));
    long got = static_cast<long>(std::min<unsigned long>(copied, static_cast<unsigned long>(count)));
    from = Wrapped(from + got);
    moved += got;
    if (result != noErr) {
      n -= moved;
      return result;
    }
    if (got < count) break;
  }
  n -= moved;
  return noErr;
}

int CShadowRingBuffer::CopyOut(unsigned char* p, long& n) {
  if (n <= 0) return 0;
  long result = CopyOutFrom(fGet, p, n);
  if (result != noErr) return static_cast<int>(result);
  return IsEmpty() ? kEndOfData : 0;
}

long CShadowRingBuffer::TempCopyOut(unsigned char* p, long& n) {
  if (n <= 0) return noErr;
  return CopyOutFrom(fReadAhead, p, n);
}

long CShadowRingBuffer::TempGetn(unsigned char* p, long n) {
  long remaining = n;
  TempCopyOut(p, remaining);
  return n > 0 ? n - remaining : 0;
}

int CShadowRingBuffer::CopyIn(const unsigned char* p, long& n) {
  if (n <= 0) return 0;
  long first, firstLength, second, secondLength;
  FreeRegions(first, firstLength, second, secondLength);
  long moved = 0;
  long regions[2][2] = {{first, firstLength}, {second, secondLength}};
  for (auto& region : regions) {
    long count = std::min(n - moved, region[1]);
    if (count <= 0) break;
    long result = fSharedMem.CopyToShared(p + moved, static_cast<unsigned long>(count),
                                          static_cast<unsigned long>(region[0]));
    if (result != noErr) {
      n -= moved;
      return static_cast<int>(result);
    }
    fPut = Wrapped(fPut + count);
    moved += count;
  }
  n -= moved;
  return IsFull() ? kEndOfData : 0;
}

long CShadowRingBuffer::Getn(unsigned char* p, long n) {
  long remaining = n;
  CopyOut(p, remaining);
  return n > 0 ? n - remaining : 0;
}

long CShadowRingBuffer::Putn(const unsigned char* p, long n) {
  long remaining = n;
  CopyIn(p, remaining);
  return n > 0 ? n - remaining : 0;
}
