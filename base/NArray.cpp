// Virtual arrays, the sorted array's binary search and the iterator records they keep current.
#include "base/NArray.h"

#include <cstring>

#include "base/BaseErrors.h"
#include "base/Memory.h"

// Keeps fixed-size elements in one contiguous block whose capacity moves in whole chunks, and
// finds places in it by linear or binary search. Insertion and removal adjust the room through
// SetPhysicalCount, shift the tail, then walk the ring of iterator records hanging from fIterators
// so that running iterations follow the change. A sorted array uses its comparator for searching
// alone: the caller asks Where for an index and passes it to InsertElements, which does not check
// the order.
const void* NComparator::KeyOf(const void* element) const {
  return element;
}

int NComparator::CompareKeys(const void* a, const void* b) const {
  return CompareAddresses(a, b);
}

int NBlockComparator::CompareKeys(const void* a, const void* b) const {
  // A size of 0 or less makes all keys equal; cast to size_t, a negative size would become a huge
  // length.
  if (fSize <= 0) return 0;
  int result = std::memcmp(a, b, static_cast<size_t>(fSize));
  return result > 0 ? 1 : (result < 0 ? -1 : 0);
}

// Iterator records.

NIterator::NIterator(NArray* array, bool forward)
    : NIterator(array, 0, array != nullptr ? array->fCount - 1 : -1, forward) {}

NIterator::NIterator(NArray* array, long lowBound, long highBound, bool forward) : fArray(array) {
  fIndices.SetRange(lowBound, highBound, forward, array != nullptr ? array->fCount : 0);
  // The new record goes in right behind the old head and then becomes the head. The first record
  // on an array stays linked to itself, which already forms a ring of one.
  if (array != nullptr) {
    if (array->fIterators != nullptr) {
      fNext = array->fIterators->fNext;
      array->fIterators->fNext = this;
    }
    array->fIterators = this;
  }
}

NIterator::~NIterator() {
  if (fArray == nullptr || fArray->fIterators == nullptr) return;
  NIterator* previous = this;
  // With single links the predecessor can be found only by going round the ring; a sole record is
  // its own predecessor.
  while (previous->fNext != this)
    previous = previous->fNext;
  previous->fNext = fNext;
  if (fArray->fIterators == this) fArray->fIterators = fNext != this ? fNext : nullptr;
}

void NIterator::Reset() {
  fIndices.Reset();
}

bool NIterator::More() const {
  return fArray != nullptr && fIndices.More();
}

void NIterator::Advance() {
  fIndices.Advance();
}

long NIterator::CurrentIndex() const {
  return fArray != nullptr ? fIndices.current : -1;
}

// Arrays.

NArray::~NArray() {
  // Iterators that outlive the array are left detached.
  if (NIterator* head = fIterators) {
    NIterator* iterator = head;
    do {
      // The link is read first because the record is about to be pointed at itself. The null
      // fArray then makes the iterator's own destructor return early.
      NIterator* next = iterator->fNext;
      iterator->fArray = nullptr;
      iterator->fNext = iterator;
      iterator = next;
    } while (iterator != head);
  }
  if (fBlock != nullptr) DisposPtr(fBlock);
}

long NArray::Init(long elementSize, long chunk, long initialCapacity, bool shrinks) {
  if (elementSize < 1 || chunk < 1 || initialCapacity < 1) return kListErrItemNotFound;
  fElementSize = elementSize;
  fChunk = chunk;
  fShrinks = shrinks;
  return SetPhysicalCount(initialCapacity);
}

long NArray::SetPhysicalCount(long n) {
  if (n <= 0) {
    if (!fShrinks) return noErr;
    if (fBlock != nullptr) DisposPtr(fBlock);
    fBlock = nullptr;
    fCapacity = 0;
    return MemError();
  }
  // Spare room below one chunk is kept. With a chunk of 4 and a capacity of 8, n = 5 changes
  // nothing, while n = 4 leaves 4 spare and shrinks the block to 4.
  if (fCapacity >= n && (!fShrinks || fCapacity - n < fChunk)) return noErr;
  // Rounds up to whole chunks: n = 5 with a chunk of 4 gives (5 + 3) / 4 * 4 = 8.
  long capacity = ((n + fChunk - 1) / fChunk) * fChunk;
  if (capacity == fCapacity || (capacity < fCapacity && !fShrinks)) return noErr;
  return ResizeElementBlock(fBlock, fCapacity, capacity, n, fElementSize);
}

long NArray::SetCount(long n) {
  if (n < 0) return kListErrItemNotFound;
  long error = SetPhysicalCount(n);
  if (error == noErr) fCount = n;
  return error;
}

void* NArray::At(long index) const {
  if (index < 0 || index >= fCount) return nullptr;
  return ElementPtr(index);
}

long NArray::Contains(const void* element) const {
  for (long i = 0; i < fCount; ++i) {
    // Compares raw bytes, so padding inside an element counts too.
    if (std::memcmp(ElementPtr(i), element, static_cast<size_t>(fElementSize)) == 0) return i;
  }
  return -1;
}

long NArray::Where(const void*) const {
  return fCount;
}

long NArray::InsertElements(long index, long count, const void* source) {
  if (count == 0) return noErr;
  if (index < 0 || count < 0) return kListErrItemNotFound;
  if (index > fCount) index = fCount;
  long error = SetPhysicalCount(fCount + count);
  if (error != noErr) return error;
  long moved = fCount - index;
  if (moved > 0)
    std::memmove(ElementPtr(index + count), ElementPtr(index), static_cast<size_t>(moved * fElementSize));
  // A null source opens the gap without filling it; the caller must write those elements.
  if (source != nullptr) std::memmove(ElementPtr(index), source, static_cast<size_t>(count * fElementSize));
  fCount += count;
  if (NIterator* head = fIterators) {
    NIterator* iterator = head;
    do {
      iterator->fIndices.InsertElements(index, count);
      iterator = iterator->fNext;
    } while (iterator != head);
  }
  return noErr;
}

long NArray::RemoveElements(long index, long count) {
  if (count == 0) return noErr;
  if (index < 0 || count < 0 || index >= fCount || index + count > fCount) return kListErrItemNotFound;
  // The tail moves down before the block may shrink, since shrinking first could cut it off.
  // Removing 2 of 6 elements at index 1 moves 3, from index 3 to index 1.
  long moved = fCount - (index + count);
  if (moved > 0)
    std::memmove(ElementPtr(index), ElementPtr(index + count), static_cast<size_t>(moved * fElementSize));
  long error = SetPhysicalCount(fCount - count);
  if (error != noErr) return error;
  fCount -= count;
  if (NIterator* head = fIterators) {
    NIterator* iterator = head;
    do {
      iterator->fIndices.RemoveElements(index, count);
      iterator = iterator->fNext;
    } while (iterator != head);
  }
  return noErr;
}

// Sorted arrays.

long NSortedArray::Init(NComparator* comparator, long elementSize, long chunk, long initialCapacity,
                        bool shrinks) {
  if (comparator == nullptr) return kSortedArrayErrNoComparator;
  fComparator = comparator;
  return NArray::Init(elementSize, chunk, initialCapacity, shrinks);
}

long NSortedArray::Where(const void* element) const {
  if (fComparator == nullptr) return NArray::Where(element);  // not yet initialised
  const void* key = fComparator->KeyOf(element);
  long low = 0;
  long high = fCount - 1;
  while (high >= low) {
    long mid = (low + high) / 2;
    // Equal keys send the search right, so it ends behind them. For 20 in 10, 20, 20, 30 it probes
    // 1, 2 and 3 and returns 3; an empty array gives 0.
    if (fComparator->CompareKeys(key, fComparator->KeyOf(ElementPtr(mid))) < 0) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return high + 1;
}

long NSortedArray::Contains(const void* element) const {
  if (fComparator == nullptr) return NArray::Contains(element);
  // Where stops just past any equal keys, so only the element before it can match; 0 means every
  // key is greater or the array is empty.
  long where = Where(element);
  if (where == 0) return -1;
  const void* key = fComparator->KeyOf(element);
  if (fComparator->CompareKeys(fComparator->KeyOf(ElementPtr(where - 1)), key) == 0) return where - 1;
  return -1;
}
