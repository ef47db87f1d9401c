// Shadow buffer segments: the segment's rules over offsets, with every byte copied through the shared
// memory. A failed copy moves nothing: reads answer -1 and writes report no bytes moved.
#include "base/ShadowBufferSegment.h"

#include <algorithm>

#include "base/BaseErrors.h"
#include "base/ShadowMemory.h"

// When the size query fails, fSize is 0, so the clamps leave an empty window at offset 0 and reads
// answer kEndOfData. With 100 bytes of memory, offset 90 and length 50, the length is cut to 10
// and the window runs from 90 to 100.
long CShadowBufferSegment::Init(unsigned long sharedMemId, long offset, long length) {
  long result = AttachSharedMemory(fSharedMem, sharedMemId, fSize);
  offset = std::clamp(offset, 0L, fSize);
  // Comparing with fSize - offset, instead of adding offset to length, keeps a huge length from
  // overflowing.
  if (length < 0 || length > fSize - offset) length = fSize - offset;
  fWindowStart = fPosition = offset;
  fWindowEnd = offset + length;
  return result;
}

// The offset counts from the start of the shared memory, not of the window, and the window is not
// consulted.
int CShadowBufferSegment::GetByteAt(long offset) {
  return SharedByteAt(fSharedMem, offset);
}

int CShadowBufferSegment::PutByteAt(int byte, long offset) {
  return PutSharedByteAt(fSharedMem, byte, offset);
}

int CShadowBufferSegment::Peek() {
  if (fPosition == fWindowEnd) return kEndOfData;
  return GetByteAt(fPosition);
}

// Steps first and reads afterwards. Unlike Get, it keeps the step when the copy fails.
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
  // A failed read leaves the position alone, so the same byte can be asked for again.
  if (byte != kEndOfData) ++fPosition;
  return byte;
}

long CShadowBufferSegment::Getn(unsigned char* p, long n) {
  if (n < 1) return 0;
  // The window's end cuts the request: at position 95 with the end at 100, asking for 20 bytes
  // copies at most 5.
  long count = std::min(n, fWindowEnd - fPosition);
  if (count <= 0) return 0;
  unsigned long copied = 0;
  fSharedMem.CopyFromShared(&copied, p, static_cast<unsigned long>(count),
                            static_cast<unsigned long>(fPosition));
  // Moves by the count the copy reported, not the count asked for, so a short copy leaves the
  // position at the first byte not delivered.
  fPosition += static_cast<long>(copied);
  return static_cast<long>(copied);
}

// On return n holds the bytes still wanted: with 5 left in the window and n at 8, a full copy
// leaves n at 3. Taking exactly the last byte also answers kEndOfData, so callers must look at n
// to tell whether the request was met.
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

// Widens the window to the whole memory; the offset and length given to Init are not restored.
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

// Counts from the window's start, so it differs from the offsets GetByteAt takes whenever the
// window starts above 0.
long CShadowBufferSegment::Position() const {
  return fPosition - fWindowStart;
}

long CShadowBufferSegment::Seek(long offset, int whence) {
  return BufferSeek(fWindowStart, fPosition, fWindowEnd, offset, whence);
}

long CShadowBufferSegment::Hide(long count, int direction) {
  return BufferHide(fWindowStart, fPosition, fWindowEnd, count, direction, fSize);
}
