// The second family of growable arrays: `NArray` with virtual element access and search, its
// comparator-ordered subclass `NSortedArray`, the comparators, and the iterator records whose indices
// the array moves as elements come and go. Errors are returned, never thrown.
#pragma once

#include "base/ArrayInternal.h"

// Orders elements by key. The base's key is the element itself and keys compare as unsigned addresses.
class NComparator {
 public:
  virtual ~NComparator() = default;
  virtual const void* KeyOf(const void* element) const;
  virtual int CompareKeys(const void* a, const void* b) const;
};

// Compares keys as `size` bytes (the sign of a memory comparison).
class NBlockComparator : public NComparator {
 public:
  explicit NBlockComparator(long size) : fSize(size) {}
  int CompareKeys(const void* a, const void* b) const override;

 protected:
  long fSize;
};

class NArray;

// An iterator record over a range of an `NArray`; the array moves its indices on insertion and
// removal, the same way as a `CArrayIterator`'s.
class NIterator {
 public:
  NIterator(NArray* array, bool forward = true);
  NIterator(NArray* array, long lowBound, long highBound, bool forward);
  ~NIterator();
  NIterator(const NIterator&) = delete;
  NIterator& operator=(const NIterator&) = delete;

  void Reset();
  bool More() const;
  void Advance();
  long CurrentIndex() const;
  long LowBound() const { return fIndices.low; }
  long HighBound() const { return fIndices.high; }

 private:
  friend class NArray;

  NArray* fArray;
  SIteratorIndices fIndices;
  NIterator* fNext = this;  // circular, singly linked
};

class NArray {
 public:
  NArray() = default;
  virtual ~NArray();
  NArray(const NArray&) = delete;
  NArray& operator=(const NArray&) = delete;

  // -14008 when any of the three numbers is below 1; else sets them and makes room.
  long Init(long elementSize, long chunk, long initialCapacity, bool shrinks);

  virtual void* At(long index) const;
  // Index of the first element with the same bytes, -1 when none.
  virtual long Contains(const void* element) const;
  // Where a new element goes: at the end.
  virtual long Where(const void* element) const;

  long Count() const { return fCount; }
  long Capacity() const { return fCapacity; }
  long ElementSize() const { return fElementSize; }

  long SetPhysicalCount(long n);
  long SetCount(long n);
  long InsertElements(long index, long count, const void* source);
  long RemoveElements(long index, long count);

 protected:
  friend class NIterator;
  char* ElementPtr(long index) const { return fBlock + index * fElementSize; }

  long fCount = 0;
  long fCapacity = 0;
  long fElementSize = 4;
  long fChunk = 4;
  char* fBlock = nullptr;
  NIterator* fIterators = nullptr;
  bool fShrinks = true;
};

class NSortedArray : public NArray {
 public:
  // -1 without a comparator; else as `NArray::Init`. The comparator stays the caller's.
  long Init(NComparator* comparator, long elementSize, long chunk, long initialCapacity, bool shrinks);

  // The insertion point after every element whose key is not greater.
  long Where(const void* element) const override;
  // Index of the last element whose key equals the element's, -1 when none.
  long Contains(const void* element) const override;

  NComparator* Comparator() const { return fComparator; }

 protected:
  NComparator* fComparator = nullptr;
};
