// The recognition objects and arrays. Invariant of every array: its data handle holds at least
// count + free count entries, so that `Add` may hand out a free entry without resizing.
#include "recognition/framework/RecObjects.h"

#include <cstdio>
#include <cstring>

#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"

// ----- Shims -----

Handle MakeHandle(long size) {
  // MakeHandle, ResizeHandle and SizeOfHandle take and give signed longs, and the cast to the
  // memory manager's Size happens here, so callers must pass a size of 0 or more.
  return NewHandle(static_cast<Size>(size));
}

void NameHandle(Handle, unsigned long) {}

void NamePtr(Ptr, unsigned long) {}

long ResizeHandle(Handle handle, long size) {
  return SetHandleSize(handle, static_cast<Size>(size));
}

void DeleteHandle(Handle handle) {
  if (handle != nullptr) DisposHandle(handle);
}

long SizeOfHandle(Handle handle) {
  return handle == nullptr ? 0 : static_cast<long>(GetHandleSize(handle));
}

long CopyHandle(Handle* handle) {
  // The argument is a Handle, not a Handle*, so overload resolution picks the memory manager's
  // CopyHandle and this shim does not call itself.
  Handle copy = CopyHandle(*handle);
  if (copy == nullptr) return -1;
  *handle = copy;
  return 0;
}

long MemoryError() {
  return -1;
}

unsigned long GetTicks() {
  return Ticks();
}

void MoveBlock(const void* source, void* destination, long count) {
  // The test also drops negative counts, which would turn into huge sizes in the cast. Because
  // memmove is used, source and destination may overlap.
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

// ----- TRecObject -----

void* TRecObject::operator new(size_t size) noexcept {
  // Being noexcept, this operator may answer null, and `new` then skips the constructor. That is
  // why each Make tests the pointer before calling its initializer.
  return NewPtr(size);
}

void TRecObject::operator delete(void* memory) noexcept {
  DisposPtr(static_cast<Ptr>(memory));
}

void TRecObject::Dispose() {
  delete this;
}

void TRecObject::Dump(TMsg*) {}

unsigned long TRecObject::SizeInBytes() {
  return 0;
}

long TRecObject::CopyInto(TRecObject* destination) {
  // Copies the flags alone; a subclass calls this first and then copies its own fields.
  destination->fFlags = fFlags;
  return 0;
}

void TRecObject::DumpObject(const char* label) {
  if (label != nullptr) std::printf("%s", label);
  Dump(nullptr);
}

// ----- TArray -----

TArray* TArray::Make(unsigned long entrySize, unsigned long count) {
  auto* array = new TArray;
  if (array == nullptr) return nullptr;
  // A failed initializer ends in IDispose, not Dispose, so the object is freed whatever its
  // reference count.
  if (array->IArray(entrySize, count) != 0) {
    array->IDispose();
    return nullptr;
  }
  return array;
}

// Can also run again on an array that has data: the handle is resized rather than replaced, and
// the count of references starts over at 0. Bytes of the entries are not cleared.
long TArray::IArray(unsigned long entrySize, unsigned long count) {
  fFlags = 0;
  fReferenceCount = 0;
  fGrowthStep = kArrayGrowthStep;
  fEntrySize = entrySize;
  fCount = count;
  // An empty array starts with room to grow: count 0 gives 6 free entries and a block of 6
  // entries, while count 4 gives 0 free and a block of exactly 4.
  fFreeCount = count == 0 ? kArrayGrowthStep : 0;
  Size bytes = static_cast<Size>(entrySize) * (count + fFreeCount);
  if (fData != nullptr) {
    long error = SetHandleSize(fData, bytes);
    if (error != 0) {
      DisposHandle(fData);
      fData = nullptr;
      fCount = 0;
      fFreeCount = 0;
    }
    return error;
  }
  fData = NewHandle(bytes);
  if (fData == nullptr) {
    fCount = 0;
    fFreeCount = 0;
    return -1;
  }
  return 0;
}

void TArray::Dispose() {
  // The count holds the extra owners, so a new array with one owner stands at 0. After one Clone
  // it is 1: the first Dispose brings it to 0 and keeps the array, the second reaches -1 and frees
  // it.
  if (--fReferenceCount < 0) IDispose();
}

bool TArray::Release() {
  return --fReferenceCount < 0;
}

void TArray::IDispose() {
  if (fData != nullptr) {
    DisposHandle(fData);
    fData = nullptr;
  }
  delete this;
}

void TArray::Dump(TMsg*) {
  std::printf("\r\tes: %ld  cnt: %ld  free: %ld\n", static_cast<long>(fEntrySize), static_cast<long>(fCount),
              static_cast<long>(fFreeCount));
}

unsigned long TArray::SizeInBytes() {
  // Measures the whole block, free entries included, and not the object itself.
  return fData == nullptr ? 0 : GetHandleSize(fData);
}

// The destination must really be a TArray, since the cast is unchecked. It gets its own block and
// a reference count of 0, as a fresh array with one owner has. Answers 1 when there is no
// destination or no data to copy, -1 when the block can't be copied.
long TArray::CopyInto(TRecObject* destination) {
  if (destination == nullptr) return 1;
  auto* dest = static_cast<TArray*>(destination);
  TRecObject::CopyInto(dest);
  dest->fEntrySize = fEntrySize;
  dest->fFreeCount = fFreeCount;
  dest->fGrowthStep = fGrowthStep;
  dest->fReferenceCount = 0;
  // A destination that shares this array's handle must not free it, or the source would lose its
  // data.
  if (dest->fData != nullptr && dest->fData != fData) DisposHandle(dest->fData);
  dest->fData = nullptr;
  dest->fCount = 0;
  if (fData == nullptr) return 1;
  // `copy` starts as the source's handle and is replaced by the new one on success, so fData
  // itself is never touched.
  Handle copy = fData;
  if (::CopyHandle(&copy) != 0) return -1;
  dest->fData = copy;
  dest->fCount = fCount;
  return 0;
}

long TArray::ResizeEntries(unsigned long entries) {
  if (fData == nullptr) return -1;
  return SetHandleSize(fData, static_cast<Size>(fEntrySize) * entries);
}

// Answers the index of the new entry, whose bytes are not set, or -1. With count 6 and no free
// entry the block grows to 6 + 1 + 6 = 13 entries; index 6 is handed out, leaving count 7 and 6
// free. If that much memory is refused, room for just one entry is tried.
long TArray::Add() {
  if (fFreeCount > 0) {
    --fFreeCount;
    return static_cast<long>(fCount++);
  }
  if (ResizeEntries(fCount + 1 + fGrowthStep) == 0) {
    fFreeCount = fGrowthStep;
  } else if (ResizeEntries(fCount + 1) == 0) {
    fFreeCount = 0;
  } else {
    fFreeCount = 0;
    return -1;
  }
  return static_cast<long>(fCount++);
}

char* TArray::AddEntry() {
  long index = Add();
  return index < 0 ? nullptr : GetEntry(static_cast<unsigned long>(index));
}

char* TArray::GetEntry(unsigned long index) {
  // Free entries lie beyond the count and can't be reached here. The pointer answered is good only
  // until the block moves, so fetch it again after any call that may resize.
  if (fData == nullptr || index >= fCount) return nullptr;
  return *fData + index * fEntrySize;
}

void TArray::SetEntry(unsigned long index, const char* source) {
  if (char* entry = GetEntry(index)) std::memmove(entry, source, fEntrySize);
}

void TArray::Compact() {
  if (fFreeCount == 0) return;
  fFreeCount = 0;
  ResizeEntries(fCount);
}

void TArray::CutToIndex(unsigned long index) {
  if (index >= fCount) return;
  // No memory is given back: the cut entries become free ones. Count 10 with 2 free, cut at 4,
  // gives count 4 with 8 free, still 12 in all. Compact is what shrinks the block.
  fFreeCount += fCount - index;
  fCount = index;
}

void TArray::Clear() {
  CutToIndex(0);
}

// Sets a new count over the same block without clearing it, so the caller must fill the entries.
// Success leaves one growth step free; failure leaves the array empty.
long TArray::Reuse(unsigned long count) {
  fFreeCount = 0;
  if (fData == nullptr) {
    fCount = 0;
    return -1;
  }
  long error = ResizeEntries(count + fGrowthStep);
  if (error == 0) {
    fCount = count;
    fFreeCount = fGrowthStep;
  } else {
    fCount = 0;
  }
  return error;
}

long TArray::Load(unsigned long, unsigned long, unsigned long, unsigned long) {
  return 0;
}

long TArray::Save(unsigned long, unsigned long, unsigned long, unsigned long) {
  Compact();
  return 1;
}

namespace {

uint32_t ReadBigEndian32(const unsigned char* bytes) {
  // Each byte is widened to unsigned 32 bits before its shift, so a top byte of 128 or more
  // doesn't run into a sign bit. The bytes 0, 0, 1, 2 give 258.
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

// Element index of an array of binaries, or NIL when the value is no array, the index is beyond it
// or the element is no binary.
Ref BinaryElement(const RefVar& array, unsigned long index) {
  if (!IsArray(array) || index >= static_cast<unsigned long>(Length(array))) return NILREF;
  Ref element = GetArraySlotRef(array.Get(), static_cast<long>(index));
  return IsBinary(element) ? element : NILREF;
}

constexpr long kSavedHeaderSize = 12;

}  // namespace

long TArray::LoadFromSoup(const RefVar& headers, const RefVar& bodies, unsigned long index) {
  RefVar header(BinaryElement(headers, index));
  RefVar body(BinaryElement(bodies, index));
  if (header.Get() == NILREF || body.Get() == NILREF || Length(header) < kSavedHeaderSize) return 0;
  const auto* fields = reinterpret_cast<const unsigned char*>(BinaryData(header.Get()));
  uint32_t entrySize = ReadBigEndian32(fields);
  uint32_t count = ReadBigEndian32(fields + 4);
  uint32_t growthStep = ReadBigEndian32(fields + 8);
  long bodySize = Length(body);
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass as fitting
  // any body.
  if (entrySize == 0 || static_cast<uint64_t>(entrySize) * count > static_cast<uint64_t>(bodySize)) return 0;
  Handle data = NewHandle(static_cast<Size>(bodySize));
  if (data == nullptr) return 0;
  // The new block is filled before the old one is freed, so every failure exit above leaves the
  // array as it was.
  if (bodySize > 0) std::memcpy(*data, BinaryData(body.Get()), static_cast<size_t>(bodySize));
  if (fData != nullptr) DisposHandle(fData);
  fData = data;
  fEntrySize = entrySize;
  fCount = count;
  fGrowthStep = growthStep;
  // A body longer than its entries keeps the surplus in the block, but none of it is counted as
  // free.
  fFreeCount = 0;
  return 1;
}

namespace {

// The block moved since the iterator last saw it: the current pointer follows.
void FollowBlock(TArrayIterator* iterator) {
  if (iterator->handle == nullptr) return;
  char* block = *iterator->handle;
  if (block != iterator->block) {
    // The offset within the block survives the move: a current pointer 24 bytes into the old block
    // ends up 24 bytes into the new one.
    iterator->current = block + (iterator->current - iterator->block);
    iterator->block = block;
  }
}

char* IteratorNext(TArrayIterator* iterator) {
  FollowBlock(iterator);
  ++iterator->index;
  iterator->current += iterator->entrySize;
  return iterator->current;
}

char* IteratorCurrent(TArrayIterator* iterator) {
  FollowBlock(iterator);
  return iterator->current;
}

}  // namespace

// Answers the first entry, or null for an empty array. The entry count is a snapshot, so entries
// added during the walk are not visited.
char* TArray::GetIterator(TArrayIterator* iterator) {
  iterator->next = IteratorNext;
  iterator->currentProc = IteratorCurrent;
  iterator->entrySize = fEntrySize;
  iterator->index = 0;
  iterator->count = fCount;
  if (fData == nullptr || fCount == 0) {
    iterator->handle = nullptr;
    iterator->block = nullptr;
    iterator->current = nullptr;
    return nullptr;
  }
  iterator->handle = fData;
  iterator->block = *fData;
  iterator->current = *fData;
  return iterator->current;
}

void TArrayIterator::RemoveCurrent() {
  --index;
  --count;
  // Steps back one entry, so that the following Next lands on the same place again. At the first
  // entry the unsigned index wraps and Next brings it back to 0. No block check is needed: current
  // and block are equally out of date, and Next corrects both.
  current -= entrySize;
}

void TArray::Lock() {
  if (fData != nullptr) HLock(fData);
}

void TArray::Unlock() {
  if (fData != nullptr) HUnlock(fData);
}

// ----- TDArray -----

TDArray* TDArray::Make(unsigned long entrySize, unsigned long count) {
  auto* array = new TDArray;
  if (array == nullptr) return nullptr;
  if (array->IDArray(entrySize, count) != 0) {
    array->IDispose();
    return nullptr;
  }
  return array;
}

long TDArray::Delete(unsigned long index) {
  return DeleteEntries(index, 1);
}

// Answers the index, or -1 when it is not below the count. A run past the end is shortened: with
// count 10, index 7 and n 5, three entries go, leaving count 7 and 3 more free.
long TDArray::DeleteEntries(unsigned long index, unsigned long n) {
  if (n == 0) return 0;
  if (index >= fCount) return -1;
  if (n > fCount - index) n = fCount - index;
  char* block = *fData;
  std::memmove(block + index * fEntrySize, block + (index + n) * fEntrySize,
               (fCount - index - n) * fEntrySize);
  fCount -= n;
  fFreeCount += n;
  return static_cast<long>(index);
}

long TDArray::Insert(unsigned long index) {
  unsigned long oldCount = fCount;
  long added = Add();
  if (added < 0) return -1;
  if (index >= oldCount) return added;
  // The block address is read only after Add, which may have moved the block. With count 5 and
  // index 2, entries 2 to 4 move to 3 to 5, and place 2 keeps its old bytes until the caller
  // writes it.
  char* block = *fData;
  std::memmove(block + (index + 1) * fEntrySize, block + index * fEntrySize, (oldCount - index) * fEntrySize);
  return static_cast<long>(index);
}

long TDArray::InsertEntry(unsigned long index, const char* source) {
  long place = Insert(index);
  if (place < 0) return -1;
  // The source must lie outside this array, since Insert may already have moved the block and
  // shifted its entries.
  std::memmove(*fData + static_cast<unsigned long>(place) * fEntrySize, source, fEntrySize);
  return place;
}

long TDArray::InsertEntries(unsigned long index, const char* source, unsigned long n) {
  // An index beyond the count inserts at the count, as `Insert` does: the run moved up would
  // otherwise have a negative length.
  if (index > fCount) index = fCount;
  // Sized from the count, not from the free entries: count 5 plus 3 new ones asks for 5 + 3 + 6 =
  // 14 entries, leaving count 8 and 6 free whatever was free before.
  if (ResizeEntries(fCount + n + fGrowthStep) != 0) return -1;
  char* block = *fData;
  std::memmove(block + (index + n) * fEntrySize, block + index * fEntrySize, (fCount - index) * fEntrySize);
  if (n > 0) std::memmove(block + index * fEntrySize, source, n * fEntrySize);
  fCount += n;
  fFreeCount = fGrowthStep;
  return static_cast<long>(index);
}
