// Test support for the heaps: a checker that walks a relocating or safe heap and reports the first
// broken invariant, and a scratch heap made in host memory that a test makes current while it runs.
#pragma once

#include <cstddef>
#include <string>

#include "base/Memory.h"

// "" when every invariant of the relocating heap holds, else what is wrong: blocks tile the heap from
// its own block to the sentinel, no two free blocks lie side by side, flag 0x04 marks exactly the
// blocks above a free one, the free list is address-ordered, doubly linked and sums to the free bytes,
// the rover is on it, master pointers point at their blocks, lock counts and slop totals are sane, and
// the free master-pointer list is as long as its count says.
std::string CheckDaveHeap(Heap heap);

// "" when every page of the safe heap is sound: the chain's links and newest pointers agree, each page's
// end word names its record, its blocks tile it, its free bytes add up and its rover is a free block.
std::string CheckSafeHeap(Heap heap);

#define EXPECT_HEAP_SOUND(heap) EXPECT_EQ(CheckDaveHeap(heap), "")
#define ASSERT_HEAP_SOUND(heap) ASSERT_EQ(CheckDaveHeap(heap), "")

// A relocating heap in its own host memory, current for the scratch heap's lifetime.
class TScratchHeap {
 public:
  TScratchHeap(size_t maximum, size_t initial);
  ~TScratchHeap();
  TScratchHeap(const TScratchHeap&) = delete;
  TScratchHeap& operator=(const TScratchHeap&) = delete;

  Heap heap() const { return fHeap; }

 private:
  void* fMemory;
  Heap fHeap;
  Heap fPrevious;
};
