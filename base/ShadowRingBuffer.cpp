// Shadow rings: the ring discipline over offsets into another task's memory, with every byte moved
// by a shared-memory copy.
#include "base/ShadowRingBuffer.h"

#include <algorithm>
#include <cstdint>

#include "base/BaseErrors.h"
#include "base/RingRegions.h"
#include "base/ShadowMemory.h"

namespace {

// The vectors of a shadow ring carry offsets in their pointer arguments. The second region always
// starts at offset 0, so its pointer is always null.
void RegionsAsVectors(const SRingRegions& regions, unsigned char*& second, long& secondLength,
                      unsigned char*& first, long& firstLength) {
  // A region that starts at offset 0 also comes out as null, so callers must judge by the length
  // and not by the pointer.
  first = regions.firstLength > 0 ? reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(regions.first))
                                  : nullptr;
  firstLength = regions.firstLength;
  second = nullptr;
  secondLength = regions.secondLength;
}

}  // namespace

long CShadowRingBuffer::Init(unsigned long sharedMemId, long offset, long length) {
  long result = AttachSharedMemory(fSharedMem, sharedMemId, fSize);
  // Without a size there is nothing to wrap around, and the remainders below would divide by zero.
  if (fSize == 0) {
    fPut = fGet = fReadAhead = 0;
    return result;
  }
  // The second remainder handles negative offsets: in a ring of 10, offset -3 becomes 7.
  offset = ((offset % fSize) + fSize) % fSize;
  // One place stays unused, because equal put and get offsets mean an empty ring. A ring of 10
  // therefore holds at most 9 bytes.
  length = std::clamp(length, 0L, fSize - 1);
  fGet = fReadAhead = offset;
  // The data may run past the end: in a ring of 10, offset 7 with length 5 puts fPut at 2.
  fPut = (offset + length) % fSize;
  return result;
}

int CShadowRingBuffer::GetByteAt(long offset) {
  return SharedByteAt(fSharedMem, offset);
}

int CShadowRingBuffer::PutByteAt(int byte, long offset) {
  return PutSharedByteAt(fSharedMem, byte, offset);
}

long CShadowRingBuffer::DataCount() const {
  return RingDataCount(fGet, fPut, fSize);
}

// Leaves out the bytes already read ahead, which DataCount still includes until fGet passes them.
long CShadowRingBuffer::TempDataCount() const {
  return RingDataCount(fReadAhead, fPut, fSize);
}

// Measured from fGet, so reading ahead releases no room for the writer.
long CShadowRingBuffer::FreeCount() const {
  return RingFreeCount(fGet, fPut, fSize);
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

// True at both extremes: an empty ring has nothing to get and a full one has no room to put.
bool CShadowRingBuffer::AtEOF() const {
  return IsEmpty() || IsFull();
}

// Equal offsets make the ring empty; the shared bytes and fSize stay as they were.
void CShadowRingBuffer::Reset() {
  fPut = fGet = fReadAhead = 0;
}

void CShadowRingBuffer::ComputeGetVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                          long& firstLength) const {
  RegionsAsVectors(RingDataRegions(fGet, fPut, fSize), second, secondLength, first, firstLength);
}

void CShadowRingBuffer::ComputeTempGetVectors(unsigned char*& second, long& secondLength,
                                              unsigned char*& first, long& firstLength) const {
  RegionsAsVectors(RingDataRegions(fReadAhead, fPut, fSize), second, secondLength, first, firstLength);
}

void CShadowRingBuffer::ComputePutVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                          long& firstLength) const {
  RegionsAsVectors(RingFreeRegions(fGet, fPut, fSize), second, secondLength, first, firstLength);
}

// Commits bytes that the caller copied itself using ComputeGetVectors. The regions are worked out
// again from the current offsets.
long CShadowRingBuffer::UpdateGetVector(long count) {
  return RingAdvance(fGet, count, RingDataRegions(fGet, fPut, fSize), fSize);
}

long CShadowRingBuffer::UpdatePutVector(long count) {
  return RingAdvance(fPut, count, RingFreeRegions(fGet, fPut, fSize), fSize);
}

int CShadowRingBuffer::Peek() {
  if (IsEmpty()) return kEndOfData;
  return GetByteAt(fGet);
}

int CShadowRingBuffer::Get() {
  if (IsEmpty()) return kEndOfData;
  int byte = GetByteAt(fGet);
  // Moves on only after a successful read, so a failed copy loses no data. fReadAhead does not
  // follow; TempReset brings it level.
  if (byte != kEndOfData) fGet = RingWrapped(fGet + 1, fSize);
  return byte;
}

// Drops the current byte and answers the one after it without taking that one. With a single byte
// left, the ring becomes empty and the answer is kEndOfData.
int CShadowRingBuffer::Next() {
  if (IsEmpty()) return kEndOfData;
  fGet = RingWrapped(fGet + 1, fSize);
  if (IsEmpty()) return kEndOfData;
  return GetByteAt(fGet);
}

// Copies nothing; kEndOfData after a step means that the byte skipped was the last one.
int CShadowRingBuffer::Skip() {
  if (IsEmpty()) return kEndOfData;
  fGet = RingWrapped(fGet + 1, fSize);
  return IsEmpty() ? kEndOfData : 0;
}

int CShadowRingBuffer::Put(int byte) {
  if (IsFull()) return kEndOfData;
  // A refused copy stores nothing, so the byte is not counted as put.
  if (PutByteAt(byte, fPut) == kEndOfData) return kEndOfData;
  fPut = RingWrapped(fPut + 1, fSize);
  return byte;
}

// Serves committed reads with fGet and reading ahead with fReadAhead, whichever is passed as from.
// In a ring of 10 with from at 7, fPut at 2 and n at 4, it copies 3 bytes at offset 7 and 1 at
// offset 0, leaving from at 1 and n at 0.
long CShadowRingBuffer::CopyOutFrom(long& from, unsigned char* p, long& n) {
  SRingRegions data = RingDataRegions(from, fPut, fSize);
  long moved = 0;
  long regions[2][2] = {{data.first, data.firstLength}, {data.second, data.secondLength}};
  for (auto& region : regions) {
    long count = std::min(n - moved, region[1]);
    if (count <= 0) break;
    unsigned long copied = 0;
    long result = fSharedMem.CopyFromShared(&copied, p + moved, static_cast<unsigned long>(count),
                                            static_cast<unsigned long>(region[0]));
    // The cap keeps a reported count larger than the request from pushing from and moved beyond
    // the region.
    long got = static_cast<long>(std::min<unsigned long>(copied, static_cast<unsigned long>(count)));
    // Done before the result is tested, so bytes delivered ahead of an error still count as taken.
    from = RingWrapped(from + got, fSize);
    moved += got;
    if (result != noErr) {
      n -= moved;
      return result;
    }
    // Going on to the second region after a short copy would skip the undelivered bytes and join
    // data that is not adjacent.
    if (got < count) break;
  }
  n -= moved;
  return noErr;
}

// A kernel error takes precedence over the end of data. Otherwise kEndOfData says the ring is now
// drained, even when the whole request was met.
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

// The copy's result is dropped, so an error shows only as a smaller count.
long CShadowRingBuffer::TempGetn(unsigned char* p, long n) {
  long remaining = n;
  TempCopyOut(p, remaining);
  return n > 0 ? n - remaining : 0;
}

int CShadowRingBuffer::CopyIn(const unsigned char* p, long& n) {
  if (n <= 0) return 0;
  SRingRegions free = RingFreeRegions(fGet, fPut, fSize);
  long moved = 0;
  // Both regions are fixed before the loop, so advancing fPut inside it does not disturb the
  // second one.
  long regions[2][2] = {{free.first, free.firstLength}, {free.second, free.secondLength}};
  for (auto& region : regions) {
    long count = std::min(n - moved, region[1]);
    if (count <= 0) break;
    long result = fSharedMem.CopyToShared(p + moved, static_cast<unsigned long>(count),
                                          static_cast<unsigned long>(region[0]));
    // This copy reports no count, so a region counts as moved whole or not at all. If the second
    // region fails, the bytes of the first stay put and n shows what is left.
    if (result != noErr) {
      n -= moved;
      return static_cast<int>(result);
    }
    // Advances after the copy, so the offset does not cover bytes that were not stored.
    fPut = RingWrapped(fPut + count, fSize);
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
