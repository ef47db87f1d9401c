// The element arrays' storage rules: growth by up to the growth step ahead, a second exact-size try
// when that fails, and shrinking back to count + growth step after removals.
#include "text/engine/TXArray.h"

#include <algorithm>
#include <cstring>

#include "text/engine/TXErrors.h"

// A growth step of zero or less becomes 1. If the empty block cannot be made, fStorage stays null
// and SetPhysicalCount tries again at the next growth.
TXArray::TXArray(unsigned char elementSize, int growthStep)
    : fElementSize(elementSize), fStorage(NewHandle(0)), fGrowthStep(growthStep < 2 ? 1 : growthStep) {}

TXArray::~TXArray() {
  if (fStorage != nullptr) DisposHandle(fStorage);
}

void TXArray::Stuff(long at, const void* src, long n) {
  if (n > 0) std::memmove(GetElementPtr(at), src, static_cast<size_t>(n) * fElementSize);
}

void TXArray::CopyTo(long at, long n, void* dst) const {
  if (n > 0) std::memmove(dst, GetElementPtr(at), static_cast<size_t>(n) * fElementSize);
}

// fPhysicalCount changes only once the block has its new size, so a failure leaves the array as it
// was. fCount is not adjusted, so n must not be below the number of elements in use.
long TXArray::SetPhysicalCount(long n) {
  Size bytes = static_cast<Size>(n) * fElementSize;
  if (fStorage == nullptr) {
    fStorage = NewHandle(bytes);
    if (fStorage == nullptr) return FailedMemoryError();
  } else if (SetHandleSize(fStorage, bytes) != 0) {
    return FailedMemoryError();
  }
  fPhysicalCount = n;
  return 0;
}

char* TXArray::Insert(const void* src, long n, long at) {
  long count = fCount;
  if (at < 0 || at > count) at = count;
  if (n < 0) return nullptr;
  if (fPhysicalCount < count + n) {
    // With 10 elements, a step of 8 and 3 to insert, this asks for 18 slots and, if refused, for
    // 13. When n reaches the step the first request is already exact and is not repeated.
    long target = fGrowthStep > n ? count + fGrowthStep : count + n;
    if (SetPhysicalCount(target) != 0 && (target <= count + n || SetPhysicalCount(count + n) != 0))
      return nullptr;
  }
  char* first = GetElementPtr(at);
  if (at < count)
    std::memmove(first + n * fElementSize, first, static_cast<size_t>(count - at) * fElementSize);
  fCount = count + n;
  // A null src leaves the new elements unset for the caller to fill. src must lie outside this
  // array, since growth can move the block and the tail has already shifted.
  if (src != nullptr && n > 0) std::memcpy(first, src, static_cast<size_t>(n) * fElementSize);
  return first;
}

void TXArray::ShrinkUnused(long keep) {
  long limit = fCount + std::max(fGrowthStep, keep);
  if (fPhysicalCount > limit) SetPhysicalCount(limit);
}

long TXArray::Remove(long at, long n) {
  if (n <= 0) return fCount;
  long tail = fCount - (at + n);
  if (tail > 0)
    std::memmove(GetElementPtr(at), GetElementPtr(at + n), static_cast<size_t>(tail) * fElementSize);
  fCount -= n;
  ShrinkUnused(0);
  return fCount;
}

// The size changes behind the elements that stay: Replace(2, 3, src, 5) inserts two at 5, then
// writes 2 to 6. Growth comes before any write, so running out of memory leaves the old elements
// intact.
long TXArray::Replace(long at, long oldN, const void* src, long newN) {
  if (newN > oldN) {
    if (Insert(nullptr, newN - oldN, at + oldN) == nullptr) return kTXErrOutOfMemory;
  } else if (newN < oldN) {
    Remove(at + newN, oldN - newN);
  }
  if (src != nullptr) Stuff(at, src, newN);
  return 0;
}

long TXArray::SetCount(long n) {
  if (n > fCount) return Insert(nullptr, n - fCount, -1) == nullptr ? kTXErrOutOfMemory : 0;
  if (n < fCount) {
    fCount = std::max(n, 0L);
    ShrinkUnused(0);
  }
  return 0;
}

// A reservation keeps its room: the shrink after it leaves at least n spare elements, else the room
// just made would be given back at once.
long TXArray::Reserve(long n) {
  if (fPhysicalCount < fCount + n) {
    long count = fCount;
    if (Insert(nullptr, n, -1) == nullptr) return kTXErrOutOfMemory;
    // Insert served only to grow the block; restoring the count turns the new slots into spare
    // room.
    fCount = count;
  }
  ShrinkUnused(n);
  return 0;
}

void TXArray::CheckUnusedCount() {
  ShrinkUnused(0);
}

long TXArray::Compact() {
  return fPhysicalCount == fCount ? 0 : SetPhysicalCount(fCount);
}

char* TXArray::Lock(unsigned char moveHigh) {
  if (fLockCount++ == 0 && fStorage != nullptr) {
    // The move has to come before HLock, because a locked block cannot be moved. Nested calls skip
    // both, so moveHigh counts only for the outermost lock.
    if (moveHigh) MoveHHi(fStorage);
    HLock(fStorage);
  }
  return fStorage == nullptr ? nullptr : *fStorage;
}

void TXArray::Unlock() {
  if (fLockCount == 0) return;
  if (--fLockCount == 0 && fStorage != nullptr) HUnlock(fStorage);
}

// Elements may have any byte size, so a tag need not be aligned for a long; copying the bytes
// avoids a misaligned read.
long TXLongTagArray::GetTag(long i) const {
  long tag;
  std::memcpy(&tag, GetElementPtr(i), sizeof tag);
  return tag;
}

void TXLongTagArray::SetTag(long i, long tag) {
  std::memcpy(GetElementPtr(i), &tag, sizeof tag);
}

// With tags 5, 10, 15, searching 10 gives index 1. Searching 16 gives 3, the count, and foundTag
// then receives the last tag, 15.
long TXLongTagArray::Search(long tag, long* foundTag) const {
  if (fCount == 0) {
    if (foundTag != nullptr) *foundTag = -1;
    return 0;
  }
  long low = 0;
  long high = fCount;  // the answer lies in [low, high]
  while (low < high) {
    long middle = low + (high - low) / 2;
    if (GetTag(middle) < tag)
      low = middle + 1;
    else
      high = middle;
  }
  if (foundTag != nullptr) *foundTag = GetTag(low < fCount ? low : fCount - 1);
  return low;
}

long TXLongTagArray::SearchBigger(long tag) const {
  if (fCount == 0) return -1;
  long low = 0;
  long high = fCount - 1;  // capped at the last element
  while (low < high) {
    long middle = low + (high - low) / 2;
    if (GetTag(middle) <= tag)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void TXLongTagArray::AddToElements(long from, long delta, long n) {
  if (delta == 0 || n == 0) return;
  // The end is taken from the unclamped from: from -2 with n 5 changes elements 0 to 2.
  long end = n < 0 ? fCount : std::min(fCount, from + n);
  for (long i = std::max(from, 0L); i < end; ++i)
    SetTag(i, GetTag(i) + delta);
}

long TXRanges::FreeData(unsigned char compact) {
  fCount = 0;
  return SetPhysicalCount(compact ? 0 : std::min(fPhysicalCount, fGrowthStep));
}

void TXRanges::GetRangeBounds(long i, TXOffsetPair* bounds) const {
  bounds->start = GetRangeStart(i);
  bounds->end = GetRangeEnd(i);
}

// With range ends 5, 10, 15, offset 5 gives range 1, or range 0 for the left side. Offset 15 gives
// range 2 either way, because SearchBigger stops at the last element.
long TXRanges::OffsetToRangeIndex(long offset, unsigned char leftSide) const {
  if (fCount == 0) return -1;
  if (fCount == 1) return 0;
  long index = SearchBigger(offset);
  if (leftSide && index >= 1 && GetTag(index - 1) == offset) --index;
  return index;
}

// A known index saves the search; a negative one asks for it. The end of the text is not a start:
// with ends 5 and 10, offset 10 finds range 1, which starts at 5.
bool TXRanges::IsRangeStart(long offset, long index) const {
  if (index >= 0) return GetRangeStart(index) == offset;
  if (offset == 0) return true;
  if (fCount < 2) return false;
  return GetRangeStart(SearchBigger(offset)) == offset;
}

long TXRanges::SectRanges(long start, long len, TXSectRanges* sect) const {
  if (fCount == 0) {
    *sect = TXSectRanges{};
    return 0;
  }
  long end = start + len;
  long first = OffsetToRangeIndex(start, 0);
  long firstStart = GetRangeStart(first);
  long firstEnd = GetRangeEnd(first);
  // The end is looked up on its left side, so a span ending on a boundary does not touch the range
  // after it. An empty span at a boundary must skip that lookup, which would put last before
  // first.
  long last = end > firstEnd ? OffsetToRangeIndex(end, 1) : first;
  long lastEnd = GetRangeEnd(last);
  sect->firstIndex = first;
  sect->firstOffset = start - firstStart;
  sect->firstLength = std::min(end, firstEnd) - start;
  long whole;
  if (start == firstStart && end >= firstEnd) {
    sect->wholeFirstIndex = first;
    whole = last - first + 1;
  } else {
    sect->wholeFirstIndex = first + 1;
    whole = last - first;
  }
  // A last range that is cut short is not whole. With ends 5, 10, 15 and the span 3 to 12, whole
  // goes from 2 to 1, leaving only range 1. A span inside one range reaches -1, which the next
  // line raises to 0.
  if (end != lastEnd) --whole;
  sect->wholeCount = std::max(whole, 0L);
  sect->lastIndex = last;
  sect->lastRemaining = lastEnd - end;
  sect->lastLength = end - GetRangeStart(last);
  return last - first + 1;
}
