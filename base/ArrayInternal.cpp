// The element block, iterator indices and address order of both array families. Element blocks come
// from the memory manager; a failed resize leaves the block as it was.
#include "base/ArrayInternal.h"

#include <cstdint>

#include "base/BaseErrors.h"
#include "base/Memory.h"

long ResizeElementBlock(char*& block, long& allocated, long capacity, long wanted, long elementSize) {
  // The block size is figured in 64 bits; a product that overflows cannot be had either.
  unsigned long long bytes =
      static_cast<unsigned long long>(capacity) * static_cast<unsigned long long>(elementSize);
  if (capacity < wanted ||
      bytes / static_cast<unsigned long long>(elementSize) != static_cast<unsigned long long>(capacity) ||
      bytes > static_cast<unsigned long long>(static_cast<Size>(-1) / 2)) {
    return kMemErrNoMemory;
  }
  Ptr resized =
      block != nullptr ? ReallocPtr(block, static_cast<Size>(bytes)) : NewPtr(static_cast<Size>(bytes));
  if (resized == nullptr) {
    if (capacity < allocated) return noErr;
    return FailedMemoryError();
  }
  block = resized;
  allocated = capacity;
  return noErr;
}

int CompareAddresses(const void* a, const void* b) {
  uintptr_t left = reinterpret_cast<uintptr_t>(a);
  uintptr_t right = reinterpret_cast<uintptr_t>(b);
  if (left == right) return 0;
  return left > right ? 1 : -1;
}

void SIteratorIndices::SetRange(long lowBound, long highBound, bool isForward, long count) {
  forward = isForward;
  if (count == 0) {
    low = -1;
    high = -1;
  } else {
    if (highBound > count - 1) highBound = count - 1;
    if (highBound < 0) highBound = 0;
    if (lowBound > highBound) lowBound = highBound;
    if (lowBound < 0) lowBound = 0;
    low = lowBound;
    high = highBound;
  }
  Reset();
}

void SIteratorIndices::Reset() {
  beforeFirst = false;
  current = forward ? low : high;
}

void SIteratorIndices::Advance() {
  if (current == -1 && !beforeFirst) return;  // finished
  beforeFirst = false;
  if (forward) {
    current = current < high ? current + 1 : -1;
  } else {
    current = current > low ? current - 1 : -1;
  }
}

void SIteratorIndices::InsertElements(long index, long count) {
  if (low >= index) low += count;
  if (high >= index) high += count;
  if (forward ? current >= index : current > index) current += count;
}

void SIteratorIndices::RemoveElements(long index, long count) {
  long end = index + count;  // the first element after the removed range
  // An index past the range moves down by the count; one inside the range goes to the range's edge,
  // so that a bound never takes in elements it did not cover.
  if (low >= end) {
    low -= count;
  } else if (low > index) {
    low = index;
  }
  if (high >= end) {
    high -= count;
  } else if (high >= index) {
    high = index - 1;
  }
  if (current >= end) {
    current -= count;
  } else if (forward && current >= index) {
    // The element went away: the next step must land on the one that followed it, now at index.
    current = index - 1;
    if (current == -1) beforeFirst = true;
  } else if (!forward && current > index) {
    current = index;
  }
}
