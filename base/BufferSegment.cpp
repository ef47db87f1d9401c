// Buffer segments. Positions are worked out as offsets from the block's start so that no pointer is
// ever formed outside the block.
#include "base/BufferSegment.h"

#include <algorithm>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/Memory.h"

CBufferSegment::~CBufferSegment() {
  FreeBlock();
}

// Clears all the pointers together, which leaves an empty window where position equals end. Both
// `Init` overloads start here, so initialising again releases an owned block first.
void CBufferSegment::FreeBlock() {
  if (fOwnsBlock && fBlockStart != nullptr) DisposPtr(reinterpret_cast<Ptr>(fBlockStart));
  fBlockStart = fBlockEnd = fWindowStart = fPosition = fWindowEnd = nullptr;
  fPhysicalSize = 0;
  fOwnsBlock = false;
}

// Needed after each change of the block's address or size, or a shared segment would go on
// publishing the old block.
void CBufferSegment::Republish() {
  if (fIsShared)
    fSharedMem.SetBuffer(fBlockStart, static_cast<unsigned long>(fPhysicalSize), kSMemNoSizeChange);
}

long CBufferSegment::Init(long size) {
  FreeBlock();
  if (size < 0) size = 0;
  Ptr block = NewPtr(static_cast<Size>(size));
  long result = noErr;
  if (block == nullptr) {
    // The fields stay as `FreeBlock` left them, so after a failure the segment has no bytes.
    result = FailedMemoryError();
  } else {
    fBlockStart = reinterpret_cast<unsigned char*>(block);
    fBlockEnd = fBlockStart + size;
    fPhysicalSize = size;
    fWindowStart = fPosition = fBlockStart;
    fWindowEnd = fBlockEnd;
    fOwnsBlock = true;
  }
  Republish();
  return result;
}

long CBufferSegment::Init(void* p, long size, bool owns, long offset, long length) {
  FreeBlock();
  if (p == nullptr || size < 0) size = 0;
  fBlockStart = static_cast<unsigned char*>(p);
  fBlockEnd = fBlockStart + size;
  fPhysicalSize = size;
  // Size is at least 0 by now, as `std::clamp` requires. With size 100, offset 30 and length 90,
  // the length is cut to 70; a negative length takes all the rest.
  offset = std::clamp(offset, 0L, size);
  if (length < 0 || length > size - offset) length = size - offset;
  fWindowStart = fPosition = fBlockStart + offset;
  fWindowEnd = fWindowStart + length;
  fOwnsBlock = owns && p != nullptr;
  Republish();
  return noErr;
}

int CBufferSegment::Peek() {
  if (fPosition == fWindowEnd) return kEndOfData;
  return *fPosition;
}

int CBufferSegment::Next() {
  if (fPosition == fWindowEnd) return kEndOfData;
  ++fPosition;
  // Stepping off the last byte still moves the position, but answers -1 because no byte is there.
  if (fPosition == fWindowEnd) return kEndOfData;
  return *fPosition;
}

int CBufferSegment::Skip() {
  if (fPosition == fWindowEnd) return kEndOfData;
  ++fPosition;
  // Stepping over the last byte still answers 0; the following call reports the end.
  return 0;
}

int CBufferSegment::Get() {
  if (fPosition == fWindowEnd) return kEndOfData;
  return *fPosition++;
}

long CBufferSegment::Getn(unsigned char* p, long n) {
  if (n < 1) return n;
  long count = std::min(n, static_cast<long>(fWindowEnd - fPosition));
  if (count > 0) {
    std::memmove(p, fPosition, static_cast<size_t>(count));
    fPosition += count;
  }
  return count;
}

int CBufferSegment::CopyOut(unsigned char* p, long& n) {
  if (n < 1) return 0;
  n -= Getn(p, n);
  // Tells whether the window is used up, not whether the request fell short. With 10 bytes left,
  // asking for 10 gives n = 0 and -1; asking for 15 gives n = 5 and -1.
  return fPosition == fWindowEnd ? kEndOfData : 0;
}

int CBufferSegment::Put(int byte) {
  if (fPosition == fWindowEnd) return kEndOfData;
  *fPosition++ = static_cast<unsigned char>(byte);
  // The mask keeps a stored 0xFF (answer 255) distinct from end of data.
  return byte & 0xFF;
}

long CBufferSegment::Putn(const unsigned char* p, long n) {
  if (n < 1) return n;
  long count = std::min(n, static_cast<long>(fWindowEnd - fPosition));
  if (count > 0) {
    std::memmove(fPosition, p, static_cast<size_t>(count));
    fPosition += count;
  }
  return count;
}

int CBufferSegment::CopyIn(const unsigned char* p, long& n) {
  if (n < 1) return 0;
  n -= Putn(p, n);
  return fPosition == fWindowEnd ? kEndOfData : 0;
}

// Brings back hidden bytes and also drops an offset or length given to `Init`; the contents stay
// untouched.
void CBufferSegment::Reset() {
  fWindowStart = fPosition = fBlockStart;
  fWindowEnd = fBlockEnd;
}

long CBufferSegment::GetSize() const {
  return fWindowEnd - fWindowStart;
}

bool CBufferSegment::AtEOF() const {
  return fPosition == fWindowEnd;
}

long CBufferSegment::Position() const {
  if (fBlockStart == nullptr) return 0;
  return fPosition - fWindowStart;
}

long CBufferSegment::Seek(long offset, int whence) {
  long position = fPosition - fBlockStart;
  long distance = BufferSeek(fWindowStart - fBlockStart, position, fWindowEnd - fBlockStart, offset, whence);
  fPosition = fBlockStart + position;
  return distance;
}

// In a 100-byte block with a full window, hiding 30 at the end puts end and position at 70. A
// count of -50 then stops at 100 and answers -30.
long CBufferSegment::Hide(long count, int direction) {
  long start = fWindowStart - fBlockStart;
  long position = fPosition - fBlockStart;
  long end = fWindowEnd - fBlockStart;
  long moved = BufferHide(start, position, end, count, direction, fPhysicalSize);
  fWindowStart = fBlockStart + start;
  fPosition = fBlockStart + position;
  fWindowEnd = fBlockStart + end;
  return moved;
}

long CBufferSegment::SetPhysicalSize(long size) {
  if (size < 0) size = 0;
  // Taken before reallocating, since the block may move. Growing 64 bytes to 96 with the position
  // at 64 leaves 32 to write, which is how `CNullPipe::Overflow` continues.
  long position = fPosition - fBlockStart;
  Ptr block = fBlockStart != nullptr ? ReallocPtr(reinterpret_cast<Ptr>(fBlockStart), static_cast<Size>(size))
                                     : NewPtr(static_cast<Size>(size));
  if (block == nullptr) return FailedMemoryError();
  if (fBlockStart == nullptr) fOwnsBlock = true;
  fBlockStart = reinterpret_cast<unsigned char*>(block);
  fBlockEnd = fBlockStart + size;
  fPhysicalSize = size;
  // The window becomes the whole block, so anything hidden reappears.
  fWindowStart = fBlockStart;
  fWindowEnd = fBlockEnd;
  fPosition = fBlockStart + std::min(position, size);
  Republish();
  return noErr;
}

long CBufferSegment::MakeShared(unsigned long permissions) {
  if (fIsShared) return noErr;
  long error = fSharedMem.Init();
  if (error != noErr) return error;
  error = fSharedMem.SetBuffer(fBlockStart, static_cast<unsigned long>(fPhysicalSize),
                               permissions | kSMemNoSizeChange);
  if (error != noErr) {
    fSharedMem.DestroyObject();
    return error;
  }
  // Set only once both steps have succeeded, so `Republish` never uses a half-made object.
  fIsShared = true;
  return noErr;
}

// Publishes the same block under other permissions, which a repeated `MakeShared` would ignore.
long CBufferSegment::RestoreShared(unsigned long permissions) {
  if (!fIsShared) return noErr;
  return fSharedMem.SetBuffer(fBlockStart, static_cast<unsigned long>(fPhysicalSize),
                              permissions | kSMemNoSizeChange);
}

void CBufferSegment::UnShare() {
  fSharedMem.DestroyObject();
  fIsShared = false;
}
