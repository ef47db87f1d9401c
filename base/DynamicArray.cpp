// Dynamic arrays and their iterators. The capacity grows in whole chunks and shrinks once a chunk or
// more is spare; every change of the elements is followed by the adjustment of all live iterators.
#include "base/DynamicArray.h"

#include <algorithm>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/Memory.h"

// Keeps fixed-size elements side by side in one block and moves the indices of attached iterators
// along with them. Insertion makes room first and then shifts the tail, while removal shifts the
// tail first and then gives room back. Both end by walking the iterator ring from `fIterator`,
// after the count is updated. Iterators enter the ring through `Attach` and leave it through
// `Detach`; a dying array clears their pointers to it, so either side may be destroyed first.
CDynamicArray::CDynamicArray() : fElementSize(4), fChunkSize(4) {}

// An element size below 1 becomes 1. A chunk size of 0 or less becomes 0, which makes
// `AdjustCapacity` ask for exact sizes.
CDynamicArray::CDynamicArray(long elementSize, long chunkSize)
    : fElementSize(elementSize > 0 ? elementSize : 1), fChunkSize(chunkSize > 0 ? chunkSize : 0) {}

CDynamicArray::~CDynamicArray() {
  // Iterators may outlive the array, and their own `Detach` would otherwise reach into a destroyed
  // object.
  if (fIterator != nullptr) fIterator->DeleteArray();
  if (fArrayBlock != nullptr) DisposPtr(fArrayBlock);
}

long CDynamicArray::AdjustCapacity(long n) {
  if (n <= 0) {
    if (fArrayBlock != nullptr) DisposPtr(fArrayBlock);
    fArrayBlock = nullptr;
    fAllocatedSize = 0;
    return noErr;
  }
  // With a chunk size of 0 this test cannot succeed, so every positive n goes on to the resize.
  if (fAllocatedSize >= n && fAllocatedSize - n < fChunkSize) return noErr;
  // Rounds to the next chunk boundary strictly above n: with chunks of 4, n = 5 gives 8 and n = 4
  // also gives 8. A block of 8 then serves counts 5 to 8 without a resize.
  long capacity = fChunkSize > 0 ? ((n + fChunkSize) / fChunkSize) * fChunkSize : n;
  return ResizeElementBlock(fArrayBlock, fAllocatedSize, capacity, n, fElementSize);
}

long CDynamicArray::SetElementCount(long n) {
  if (n < 0) n = 0;
  long error = AdjustCapacity(n);
  if (error == noErr) fCount = n;
  return error;
}

long CDynamicArray::SetArraySize(long n) {
  // Raising n to the count keeps a small request from cutting off elements in use.
  return AdjustCapacity(n < fCount ? fCount : n);
}

void* CDynamicArray::SafeElementPtrAt(long i) const {
  if (i < 0 || i >= fCount) return nullptr;
  return ElementPtr(i);
}

long CDynamicArray::GetElementsAt(long i, void* destination, long n) const {
  if (n < 1) return noErr;
  // The index is not checked here, unlike in `SafeElementPtrAt`; the caller keeps i and n within
  // the count.
  std::memmove(destination, ElementPtr(i), static_cast<size_t>(n * fElementSize));
  return noErr;
}

long CDynamicArray::ReplaceElementsAt(long i, const void* source, long n) {
  if (n < 1) return noErr;
  std::memmove(ElementPtr(i), source, static_cast<size_t>(n * fElementSize));
  return noErr;
}

long CDynamicArray::InsertElementsBefore(long i, const void* source, long n) {
  if (n < 1) return noErr;
  if (i > fCount) i = fCount;
  if (i < 0) i = 0;
  // A source inside this array's own block (an array merged into itself) would be moved or freed by
  // the resize and shifted by the insertion: remember where it lay as element offsets instead.
  const char* sourceBytes = static_cast<const char*>(source);
  bool ownSource = sourceBytes != nullptr && fArrayBlock != nullptr && sourceBytes >= fArrayBlock &&
                   sourceBytes < fArrayBlock + fAllocatedSize * fElementSize;
  // A byte offset stays valid when the resize moves the block, so it must be taken before
  // `AdjustCapacity`.
  long sourceOffset = ownSource ? static_cast<long>(sourceBytes - fArrayBlock) : 0;
  long error = AdjustCapacity(fCount + n);
  if (error != noErr) return error;
  long moved = fCount - i;
  // Opens the gap by moving the tail up n places; the ranges overlap when the tail is longer than
  // n, hence `memmove`.
  if (moved > 0) std::memmove(ElementPtr(i + n), ElementPtr(i), static_cast<size_t>(moved * fElementSize));
  if (ownSource) {
    // Copy the part of the source that stood before i, then the part that the insertion shifted up.
    long before = std::min(n * fElementSize, std::max(0L, i * fElementSize - sourceOffset));
    std::memmove(ElementPtr(i), fArrayBlock + sourceOffset, static_cast<size_t>(before));
    // Source bytes from i onward now lie n elements higher. With 4-byte elements A B C D,
    // inserting 2 from offset 4 (B C) at i = 2 gives before = 4: B comes from offset 4, C from 4 +
    // 4 + 8 = 16.
    long shiftedFrom = sourceOffset + before + n * fElementSize;
    std::memmove(ElementPtr(i) + before, fArrayBlock + shiftedFrom,
                 static_cast<size_t>(n * fElementSize - before));
  } else if (source != nullptr) {
    std::memmove(ElementPtr(i), source, static_cast<size_t>(n * fElementSize));
  }
  fCount += n;
  if (CArrayIterator* head = fIterator) {
    CArrayIterator* iterator = head;
    do {
      iterator->InsertElementsBefore(i, n);
      iterator = iterator->fNextLink;
    } while (iterator != head);
  }
  return noErr;
}

long CDynamicArray::RemoveElementsAt(long i, long n) {
  if (n < 1 || fCount == 0) return noErr;
  long moved = fCount - (i + n);
  // The tail must move down before the resize, since a smaller block could lose it.
  if (moved > 0) std::memmove(ElementPtr(i), ElementPtr(i + n), static_cast<size_t>(moved * fElementSize));
  long error = AdjustCapacity(fCount - n);
  if (error != noErr) return error;
  fCount -= n;
  if (CArrayIterator* head = fIterator) {
    CArrayIterator* iterator = head;
    do {
      iterator->RemoveElementsAt(i, n);
      iterator = iterator->fNextLink;
    } while (iterator != head);
  }
  return noErr;
}

long CDynamicArray::Merge(CDynamicArray* other) {
  if (other->fElementSize != fElementSize) return kListErrElementSizeMismatch;
  // Merging an array into itself works: the pointer and count are passed as they were before the
  // resize, and the insertion recognises its own block.
  return InsertElementsBefore(fCount, other->fArrayBlock, other->fCount);
}

// Iterators.

CArrayIterator::CArrayIterator() = default;

CArrayIterator::CArrayIterator(CDynamicArray* array) {
  // A null array gives the bounds 0 to -1, an empty range.
  Init(array, 0, array != nullptr ? array->fCount - 1 : -1, true);
}

CArrayIterator::CArrayIterator(CDynamicArray* array, bool forward) {
  Init(array, 0, array != nullptr ? array->fCount - 1 : -1, forward);
}

CArrayIterator::CArrayIterator(CDynamicArray* array, long lowBound, long highBound, bool forward) {
  Init(array, lowBound, highBound, forward);
}

CArrayIterator::~CArrayIterator() {
  Detach();
}

void CArrayIterator::Init() {
  Detach();
  fIndices = SIteratorIndices();
}

void CArrayIterator::Init(CDynamicArray* array, long lowBound, long highBound, bool forward) {
  // An iterator already on this array keeps its place in the ring and only gets new bounds.
  if (array != fDynamicArray) {
    Detach();
    Attach(array);
  }
  InitBounds(lowBound, highBound, forward);
}

void CArrayIterator::InitBounds(long lowBound, long highBound, bool forward) {
  fIndices.SetRange(lowBound, highBound, forward, fDynamicArray != nullptr ? fDynamicArray->fCount : 0);
}

void CArrayIterator::ResetBounds(bool forward) {
  InitBounds(0, fDynamicArray != nullptr ? fDynamicArray->fCount - 1 : -1, forward);
}

void CArrayIterator::Reset() {
  fIndices.Reset();
}

void CArrayIterator::SwitchArray(CDynamicArray* array, bool forward) {
  Detach();
  Attach(array);
  ResetBounds(forward);
}

bool CArrayIterator::More() const {
  return fDynamicArray != nullptr && fIndices.More();
}

void CArrayIterator::Advance() {
  fIndices.Advance();
}

long CArrayIterator::CurrentIndex() const {
  return fDynamicArray != nullptr ? fIndices.current : -1;
}

long CArrayIterator::FirstIndex() {
  Reset();
  return CurrentIndex();
}

long CArrayIterator::NextIndex() {
  Advance();
  return CurrentIndex();
}

CArrayIterator* CArrayIterator::RemoveFromList() {
  // A ring of one links to itself and answers null, which `Detach` stores as the array's empty
  // list.
  CArrayIterator* neighbour = fNextLink != this ? fNextLink : nullptr;
  fPreviousLink->fNextLink = fNextLink;
  fNextLink->fPreviousLink = fPreviousLink;
  // Linking back to itself leaves a valid ring of one, so removing it again changes nothing.
  fPreviousLink = this;
  fNextLink = this;
  return neighbour;
}

void CArrayIterator::AppendToList(CArrayIterator* other) {
  if (other == nullptr || other == this) return;
  // Leaving the old ring first keeps its neighbours from pointing at an iterator that has moved
  // elsewhere.
  RemoveFromList();
  fPreviousLink = other;
  fNextLink = other->fNextLink;
  // Has to run before the next line, which overwrites the only link from `other` to its old
  // successor.
  other->fNextLink->fPreviousLink = this;
  other->fNextLink = this;
}

// Clears only the array pointers; the ring itself stays linked until each iterator detaches.
void CArrayIterator::DeleteArray() {
  CArrayIterator* iterator = this;
  do {
    iterator->fDynamicArray = nullptr;
    iterator = iterator->fNextLink;
  } while (iterator != this);
}

void CArrayIterator::Attach(CDynamicArray* array) {
  fDynamicArray = array;
  if (array == nullptr) return;
  if (array->fIterator != nullptr) AppendToList(array->fIterator);
  // The newcomer becomes the array's entry into the ring, whether or not others were attached.
  array->fIterator = this;
}

void CArrayIterator::Detach() {
  if (fDynamicArray != nullptr) {
    CArrayIterator* neighbour = RemoveFromList();
    if (fDynamicArray->fIterator == this) fDynamicArray->fIterator = neighbour;
    fDynamicArray = nullptr;
  } else {
    // After `DeleteArray` the iterator can still be linked to others, and they would keep pointers
    // to it once it is destroyed.
    RemoveFromList();
  }
}

void CArrayIterator::InsertElementsBefore(long index, long count) {
  fIndices.InsertElements(index, count);
}

void CArrayIterator::RemoveElementsAt(long index, long count) {
  fIndices.RemoveElements(index, count);
}
