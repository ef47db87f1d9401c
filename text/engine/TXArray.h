// The engine's element arrays: a growable array of fixed-size elements in one relocatable block, a
// sorted array keyed by a 64-bit tag, and the range list that divides a text into consecutive ranges by
// their end offsets. Storage failures are returned, never thrown; indexes are not validated (callers
// pass indexes inside the array). Nothing here holds script objects.
#pragma once

#include <cstdint>

#include "base/Memory.h"

// The root of the engine's single-owner objects: one owner deletes it through this destructor.
class TXVirtualObject {
 public:
  virtual ~TXVirtualObject() = default;
};

// Elements of `fElementSize` bytes stored contiguously in `fStorage`. The storage has room for
// `fPhysicalCount` elements, of which `fCount` are in use; the array allocates up to `fGrowthStep`
// spare elements ahead and shrinks back once more than that many are unused.
class TXArray : public TXVirtualObject {
 public:
  TXArray(unsigned char elementSize, int growthStep);
  ~TXArray() override;
  TXArray(const TXArray&) = delete;
  TXArray& operator=(const TXArray&) = delete;

  // Removes n elements at `at`, moving the tail down; answers the new count.
  virtual long Remove(long at, long n);

  long Count() const { return fCount; }
  unsigned char ElementSize() const { return fElementSize; }
  long GrowthStep() const { return fGrowthStep; }
  long PhysicalCount() const { return fPhysicalCount; }
  unsigned char LockCount() const { return fLockCount; }

  // Addresses valid until the block moves (any growth of an unlocked array).
  char* GetElementPtr(long i) const { return *fStorage + i * fElementSize; }
  char* GetLastElementPtr() const { return GetElementPtr(fCount - 1); }
  void Stuff(long at, const void* src, long n);
  void CopyTo(long at, long n, void* dst) const;

  // Inserts n elements before `at` (negative: append), copied from src when it is not null; answers
  // the first new element, or null when the storage could not grow (nothing changed).
  char* Insert(const void* src, long n, long at);
  // Turns oldN elements at `at` into newN, copied from src when it is not null: 0 or -10007.
  long Replace(long at, long oldN, const void* src, long newN);
  long SetCount(long n);          // 0 or -10007
  long Reserve(long n);           // room for n more elements: 0 or -10007
  long SetPhysicalCount(long n);  // 0 or the memory manager's error
  void CheckUnusedCount();
  long Compact();
  // Nested locking: the block does not move between the first `Lock` and the last `Unlock`.
  char* Lock(unsigned char moveHigh);
  void Unlock();

 protected:
  // Shrinks the storage to count + growth step (at least `keep` spare) when it has more; failures are
  // ignored.
  void ShrinkUnused(long keep);

  long fCount = 0;
  unsigned char fElementSize;
  unsigned char fLockCount = 0;
  Handle fStorage;
  long fGrowthStep;
  long fPhysicalCount = 0;
};

// Every element begins with a signed 64-bit tag, kept in ascending order by its users.
class TXLongTagArray : public TXArray {
 public:
  using TXArray::TXArray;

  long GetTag(long i) const;
  void SetTag(long i, long tag);
  // The first element whose tag is at least `tag` (count when none; its tag stored, -1 when empty).
  long Search(long tag, long* foundTag) const;
  // The first element whose tag exceeds `tag`, capped at the last; -1 when empty.
  long SearchBigger(long tag) const;
  // Adds delta to the tags of n elements from `from` (negative n: through the last).
  void AddToElements(long from, long delta, long n);
};

struct TXSectRanges {
  long firstIndex;       // the first range touched
  long firstOffset;      // where the span starts inside it
  long firstLength;      // the span's length inside it
  long wholeFirstIndex;  // the first range lying wholly inside the span
  long wholeCount;       // how many such ranges
  long lastIndex;        // the last range touched
  long lastRemaining;    // from the span's end to the last range's end
  long lastLength;       // from the last range's start to the span's end
};

struct TXOffsetPair {
  long start;
  long end;
};

// Range i covers [end of range i-1, end of range i); range 0 starts at 0. The tag of each element is
// its range's end.
class TXRanges : public TXLongTagArray {
 public:
  TXRanges(unsigned char elementSize, int growthStep) : TXLongTagArray(elementSize, growthStep) {}

  virtual long FreeData(unsigned char compact);

  long GetRangeEnd(long i) const { return i < 0 ? 0 : GetTag(i); }
  long GetRangeStart(long i) const { return i < 1 ? 0 : GetTag(i - 1); }
  long GetRangeLen(long i) const { return GetRangeEnd(i) - GetRangeStart(i); }
  void GetRangeBounds(long i, TXOffsetPair* bounds) const;
  long GetLastRangeEnd() const { return fCount == 0 ? 0 : GetTag(fCount - 1); }
  void SetRangeEnd(long i, long end) { SetTag(i, end); }
  void AddToRangeEnd(long i, long delta) { SetTag(i, GetTag(i) + delta); }

  // The range holding `offset`; an offset at a boundary belongs to the following range unless the
  // left side is asked for. -1 on an empty list.
  long OffsetToRangeIndex(long offset, unsigned char leftSide) const;
  bool IsRangeStart(long offset, long index) const;
  // How [start, start+len) cuts the ranges; answers the number of ranges touched.
  long SectRanges(long start, long len, TXSectRanges* sect) const;
};
