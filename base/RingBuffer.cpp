// Ring buffers over a block of this task's memory. Positions are worked out as offsets from the
// block's start, modulo the block size, so no pointer ever leaves the block.
#include "base/RingBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/Pipe.h"
#include "base/RingRegions.h"

// Holds bytes between a get and a put position in a circular block, with equal positions meaning
// empty and one byte kept free so that a full ring looks different. The bulk copies ask the ring
// helpers for at most two contiguous regions, copy the first and then the second, and move the
// position past what was copied. Init comes before use and can be repeated, since it frees an
// owned block first. Once MakeShared has published the block, each Init passes the new address and
// size to the shared memory object.
CRingBuffer::~CRingBuffer() {
  FreeBlock();
}

// Only an owned block goes back through DisposPtr. Clearing the ownership flag makes a second call
// harmless, which the destructor and both Init forms rely on.
void CRingBuffer::FreeBlock() {
  if (fOwnsBlock && fBlockStart != nullptr) DisposPtr(reinterpret_cast<Ptr>(fBlockStart));
  fBlockStart = fBlockEnd = fPut = fGet = nullptr;
  fBlockSize = 0;
  fOwnsBlock = false;
}

long CRingBuffer::Init(long capacity) {
  FreeBlock();
  if (capacity < 0) capacity = 0;
  // The extra byte is the one that stays free, so the ring can hold the full capacity asked for. A
  // negative capacity counts as 0 and still gets a block of one byte.
  Ptr block = NewPtr(static_cast<Size>(capacity) + 1);
  long result = noErr;
  if (block == nullptr) {
    result = FailedMemoryError();
  } else {
    fBlockStart = reinterpret_cast<unsigned char*>(block);
    fBlockSize = capacity + 1;
    fBlockEnd = fBlockStart + fBlockSize;
    fPut = fGet = fBlockStart;
    fOwnsBlock = true;
  }
  // A published ring must never be reached through the address of a block that is gone.
  if (fIsShared) fSharedMem.SetBuffer(fBlockStart, static_cast<unsigned long>(fBlockSize), kSMemNoSizeChange);
  return result;
}

long CRingBuffer::Init(void* p, long size, bool owns, long offset, long length) {
  FreeBlock();
  // A null block gets size 0, which takes the branch below that does no modulo by the size.
  if (p == nullptr || size < 0) size = 0;
  fBlockStart = static_cast<unsigned char*>(p);
  fBlockSize = size;
  fBlockEnd = fBlockStart + size;
  fOwnsBlock = owns && p != nullptr;
  if (size == 0) {
    fPut = fGet = fBlockStart;
  } else {
    // The data must leave one byte free, and both positions lie inside the block.
    length = std::clamp(length, 0L, size - 1);
    // The second modulo brings a negative offset into range. With size 8, offset -3 and length 10,
    // the length becomes 7, the get position 5 and the put position (5 + 7) % 8 = 4.
    offset = ((offset % size) + size) % size;
    fGet = fBlockStart + offset;
    fPut = fBlockStart + (offset + length) % size;
  }
  if (fIsShared) fSharedMem.SetBuffer(fBlockStart, static_cast<unsigned long>(fBlockSize), kSMemNoSizeChange);
  return noErr;
}

unsigned char* CRingBuffer::Advanced(unsigned char* position, long count) const {
  return fBlockStart + RingWrapped(position - fBlockStart + count, fBlockSize);
}

long CRingBuffer::DataCount() const {
  return RingDataCount(GetOffset(), PutOffset(), fBlockSize);
}

long CRingBuffer::FreeCount() const {
  return RingFreeCount(GetOffset(), PutOffset(), fBlockSize);
}

long CRingBuffer::GetSize() const {
  return fBlockSize > 0 ? fBlockSize - 1 : 0;
}

bool CRingBuffer::IsEmpty() const {
  return fPut == fGet;
}

bool CRingBuffer::IsFull() const {
  return FreeCount() == 0;
}

// True at either limit: an empty ring stops a reader and a full one stops a writer.
bool CRingBuffer::AtEOF() const {
  return IsEmpty() || IsFull();
}

void CRingBuffer::Reset() {
  fPut = fGet = fBlockStart;
}

// An empty region is handed out as a null pointer with length 0, so callers must test the length
// before they use the pointer.
void CRingBuffer::RegionsAsVectors(const SRingRegions& regions, unsigned char*& second, long& secondLength,
                                   unsigned char*& first, long& firstLength) const {
  first = regions.firstLength > 0 ? fBlockStart + regions.first : nullptr;
  firstLength = regions.firstLength;
  second = regions.secondLength > 0 ? fBlockStart + regions.second : nullptr;
  secondLength = regions.secondLength;
}

void CRingBuffer::ComputeGetVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                    long& firstLength) const {
  RegionsAsVectors(RingDataRegions(GetOffset(), PutOffset(), fBlockSize), second, secondLength, first,
                   firstLength);
}

void CRingBuffer::ComputePutVectors(unsigned char*& second, long& secondLength, unsigned char*& first,
                                    long& firstLength) const {
  RegionsAsVectors(RingFreeRegions(GetOffset(), PutOffset(), fBlockSize), second, secondLength, first,
                   firstLength);
}

// For callers that took bytes straight from the get vectors: it moves the get position afterwards
// and answers what RingAdvance returns.
long CRingBuffer::UpdateGetVector(long count) {
  long get = GetOffset();
  long rest = RingAdvance(get, count, RingDataRegions(get, PutOffset(), fBlockSize), fBlockSize);
  fGet = fBlockStart + get;
  return rest;
}

long CRingBuffer::UpdatePutVector(long count) {
  long put = PutOffset();
  long rest = RingAdvance(put, count, RingFreeRegions(GetOffset(), put, fBlockSize), fBlockSize);
  fPut = fBlockStart + put;
  return rest;
}

int CRingBuffer::Peek() {
  if (IsEmpty()) return kEndOfData;
  return *fGet;
}

int CRingBuffer::Get() {
  if (IsEmpty()) return kEndOfData;
  int byte = *fGet;
  fGet = Advanced(fGet, 1);
  return byte;
}

// Drops the current byte and answers the one after it without consuming that. With A and B in the
// ring it answers B; a second call drops B and answers kEndOfData.
int CRingBuffer::Next() {
  if (IsEmpty()) return kEndOfData;
  fGet = Advanced(fGet, 1);
  if (IsEmpty()) return kEndOfData;
  return *fGet;
}

int CRingBuffer::Skip() {
  if (IsEmpty()) return kEndOfData;
  fGet = Advanced(fGet, 1);
  return IsEmpty() ? kEndOfData : 0;
}

int CRingBuffer::Put(int byte) {
  if (IsFull()) return kEndOfData;
  *fPut = static_cast<unsigned char>(byte);
  fPut = Advanced(fPut, 1);
  // The answer is the argument as given, not the stored byte: 0x141 stores 0x41 and answers 0x141.
  return byte;
}

// On return n holds the bytes that were not copied. The result tells whether the ring is now
// empty, so kEndOfData can accompany a request that was met in full. With regions of 3 and 2 bytes
// and n = 4, it copies 3 and then 1, leaves n at 0 and answers 0.
int CRingBuffer::CopyOut(unsigned char* p, long& n) {
  if (n <= 0) return 0;
  unsigned char *second, *first;
  long secondLength, firstLength;
  ComputeGetVectors(second, secondLength, first, firstLength);
  long count = std::min(n, firstLength);
  if (count > 0) std::memmove(p, first, static_cast<size_t>(count));
  fGet = Advanced(fGet, count);
  long rest = std::min(n - count, secondLength);
  if (rest > 0) {
    std::memmove(p + count, second, static_cast<size_t>(rest));
    fGet = Advanced(fGet, rest);
    count += rest;
  }
  n -= count;
  return IsEmpty() ? kEndOfData : 0;
}

// The mirror of CopyOut: n returns the bytes that found no room, and kEndOfData means the ring is
// now full, even if everything fitted.
int CRingBuffer::CopyIn(const unsigned char* p, long& n) {
  if (n <= 0) return 0;
  unsigned char *second, *first;
  long secondLength, firstLength;
  ComputePutVectors(second, secondLength, first, firstLength);
  long count = std::min(n, firstLength);
  if (count > 0) std::memmove(first, p, static_cast<size_t>(count));
  fPut = Advanced(fPut, count);
  long rest = std::min(n - count, secondLength);
  if (rest > 0) {
    std::memmove(second, p + count, static_cast<size_t>(rest));
    fPut = Advanced(fPut, rest);
    count += rest;
  }
  n -= count;
  return IsFull() ? kEndOfData : 0;
}

// Turns the leftover count into the number of bytes copied; the end-of-data result is dropped.
long CRingBuffer::Getn(unsigned char* p, long n) {
  long remaining = n;
  CopyOut(p, remaining);
  return n > 0 ? n - remaining : 0;
}

long CRingBuffer::Putn(const unsigned char* p, long n) {
  long remaining = n;
  CopyIn(p, remaining);
  return n > 0 ? n - remaining : 0;
}

// Fills the free regions straight from the pipe and lowers n by what arrived. The result is 0,
// kEndOfData when the ring became full, or the pipe's error code. Bytes stored before an error in
// the second region stay in the ring.
int CRingBuffer::CopyIn(CPipe* pipe, long& n) {
  if (n <= 0) return 0;
  unsigned char *second, *first;
  long secondLength, firstLength;
  ComputePutVectors(second, secondLength, first, firstLength);
  unsigned char eof = 0;
  // Reads one region from the pipe and answers whether the region was filled; a pipe error with a code
  // becomes the result.
  auto readInto = [&](unsigned char* region, long length, long& error) {
    long count = std::min(n, length);
    if (count <= 0) return false;
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] { pipe->ReadChunk(region, count, eof); })) {
      // Exceptions of other kinds go on to the caller. So does a pipe exception with null data,
      // because its code of 0 would read as success below.
      if (!Subexception(caught->name, exPipeException) || caught->data == nullptr) handler.PassOn();
      error = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
      return false;
    }
    // The pipe rewrites count, and the put position moves by it, so it is held within the region.
    count = std::clamp(count, 0L, length);
    n -= count;
    fPut = Advanced(fPut, count);
    return count == length;
  };
  long error = 0;
  bool firstFilled = readInto(first, firstLength, error);
  if (error != 0) return static_cast<int>(error);
  // The second region follows the first only when the first was filled: after a short read the bytes
  // would land at the block's start while the put position is still inside the first region.
  if (!eof && n > 0 && firstFilled) {
    readInto(second, secondLength, error);
    if (error != 0) return static_cast<int>(error);
  }
  return IsFull() ? kEndOfData : 0;
}

// Copies from offset bytes past the get position without consuming anything. With a block of 8,
// get position 6, 5 bytes held, offset 1 and n = 4, it copies 1 byte from position 7 and 3 from
// the block's start.
long CRingBuffer::GetnAt(long offset, unsigned char* p, long n) {
  long available = DataCount();
  // An empty ring always returns here, so the modulo below never sees a block size of 0.
  if (offset < 0 || offset >= available || n <= 0) return 0;
  long count = std::min(n, available - offset);
  long start = (fGet - fBlockStart + offset) % fBlockSize;
  long before = std::min(count, fBlockSize - start);
  std::memmove(p, fBlockStart + start, static_cast<size_t>(before));
  if (count > before) std::memmove(p + before, fBlockStart, static_cast<size_t>(count - before));
  return count;
}

// May be called again on a shared ring to change the permissions; the shared memory object is
// initialised only the first time.
long CRingBuffer::MakeShared(unsigned long permissions) {
  if (!fIsShared) {
    long error = fSharedMem.Init();
    if (error != noErr) return error;
  }
  // Bit 2 is added as a flag: copies in from other tasks keep the recorded size of the block.
  long error = fSharedMem.SetBuffer(fBlockStart, static_cast<unsigned long>(fBlockSize),
                                    permissions | kSMemNoSizeChange);
  if (error != noErr) {
    // Only an object initialised by this very call is destroyed; a ring that was already shared
    // stays marked as shared.
    if (!fIsShared) fSharedMem.DestroyObject();
    return error;
  }
  fIsShared = true;
  return noErr;
}

// The block and its data stay with the ring; later Init calls no longer publish their block.
void CRingBuffer::UnShare() {
  fSharedMem.DestroyObject();
  fIsShared = false;
}
