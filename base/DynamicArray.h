// A growable array of fixed-size elements in one block from the memory manager, and the iterators
// that stay on their element while others are inserted and removed. Memory errors are returned,
// never thrown, and a failed growth leaves the array as it was.
#pragma once

#include "base/ArrayInternal.h"

class CArrayIterator;

class CDynamicArray {
 public:
  CDynamicArray();  // elements of 4 bytes, growing in chunks of 4
  CDynamicArray(long elementSize, long chunkSize);
  ~CDynamicArray();
  CDynamicArray(const CDynamicArray&) = delete;
  CDynamicArray& operator=(const CDynamicArray&) = delete;

  long Count() const { return fCount; }
  bool IsEmpty() const { return fCount == 0; }
  long ElementSize() const { return fElementSize; }
  long Capacity() const { return fAllocatedSize; }

  // Resizes for n elements (growing in whole chunks, giving back a chunk or more of spare room) and
  // makes n the count. On a memory error the count stays.
  long SetElementCount(long n);
  // Resizes for n elements without changing the count; n is not below the count.
  long SetArraySize(long n);

  // The element's address, or null when i is not an index of the array.
  void* SafeElementPtrAt(long i) const;
  // Copy n elements out of or into the array at i; the range lies within the count.
  long GetElementsAt(long i, void* destination, long n) const;
  long ReplaceElementsAt(long i, const void* source, long n);
  // Inserts n elements from source before i (i past the count appends).
  long InsertElementsBefore(long i, const void* source, long n);
  // Removes n elements at i; the range lies within the count.
  long RemoveElementsAt(long i, long n);
  long RemoveAll() { return RemoveElementsAt(0, fCount); }
  // Appends all of other's elements; -14009 when the element sizes differ.
  long Merge(CDynamicArray* other);

 protected:
  friend class CArrayIterator;

  // Applies the capacity rule for a count of n.
  long AdjustCapacity(long n);
  char* ElementPtr(long i) const { return fArrayBlock + i * fElementSize; }

  long fCount = 0;
  long fElementSize;
  long fChunkSize;
  long fAllocatedSize = 0;
  char* fArrayBlock = nullptr;
  CArrayIterator* fIterator = nullptr;  // the most recently attached iterator
};

// An iterator over a range of a dynamic array, walking forward or backward. All iterators of an
// array are linked in a ring so that insertions and removals can move their indices: an iterator
// keeps its place on the same element, and one whose element is removed goes on with the element
// that followed it.
class CArrayIterator {
 public:
  CArrayIterator();
  explicit CArrayIterator(CDynamicArray* array);
  CArrayIterator(CDynamicArray* array, bool forward);
  CArrayIterator(CDynamicArray* array, long lowBound, long highBound, bool forward);
  ~CArrayIterator();
  CArrayIterator(const CArrayIterator&) = delete;
  CArrayIterator& operator=(const CArrayIterator&) = delete;

  void Init();
  void Init(CDynamicArray* array, long lowBound, long highBound, bool forward);
  void InitBounds(long lowBound, long highBound, bool forward);
  void ResetBounds(bool forward = true);
  void Reset();
  void SwitchArray(CDynamicArray* array, bool forward = true);

  bool More() const;
  void Advance();
  long CurrentIndex() const;
  long FirstIndex();
  long NextIndex();

  long LowBound() const { return fIndices.low; }
  long HighBound() const { return fIndices.high; }
  bool IsForward() const { return fIndices.forward; }

  // Unlinks this iterator from its ring without touching the array; answers a remaining neighbour.
  CArrayIterator* RemoveFromList();
  // Links this iterator into other's ring.
  void AppendToList(CArrayIterator* other);
  // Detaches every iterator of this ring from its array.
  void DeleteArray();

  // Index adjustments, called by the array for every iterator after it changed.
  void RemoveElementsAt(long index, long count);
  void InsertElementsBefore(long index, long count);

 protected:
  friend class CDynamicArray;
  void Attach(CDynamicArray* array);
  void Detach();

  CDynamicArray* fDynamicArray = nullptr;
  SIteratorIndices fIndices;
  CArrayIterator* fPreviousLink = this;
  CArrayIterator* fNextLink = this;
};

// Deletes a dynamic array held by a `std::unique_ptr`.
struct DynamicArrayDeleter {
  void operator()(CDynamicArray* array) const { delete array; }
};
