// The ARM heap: block headers, first fit with the 15-byte rule, merging of freed neighbours, misuse,
// and a randomised run against a model of extents.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "packages/native/ARMHeap.h"
#include "tests/support/UnderSanitizer.h"

namespace arm_heap_test {

unsigned int Big32(const unsigned char* p) {
  return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
         (static_cast<unsigned int>(p[2]) << 8) | p[3];
}

TEST(ARMHeap, BlocksHaveASizeAndTagHeader) {
  TARMHeap heap;
  unsigned int a = heap.Alloc(10);
  EXPECT_EQ(a, 0x80000008u);
  unsigned char* header = heap.HostBytes(a - 8, 8);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(Big32(header), 24u);
  EXPECT_EQ(Big32(header + 4), kARMHeapTag);
  EXPECT_EQ(heap.BlockSize(a), 16u);
  unsigned int empty = heap.Alloc(0);
  EXPECT_EQ(empty, 0x80000020u);
  testing::internal::CaptureStderr();
  heap.Free(empty);  // a header alone is no block that can be given back
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armcpu] 80000020 given back is not a block of the heap\n");
  EXPECT_EQ(heap.CommittedSize(), 0x100000u);
}

TEST(ARMHeap, NeighboursMergeAndTheirSumIsReused) {
  TARMHeap heap;
  unsigned int a = heap.Alloc(16);
  unsigned int b = heap.Alloc(16);
  unsigned int c = heap.Alloc(16);
  heap.Free(a);
  heap.Free(b);
  ASSERT_EQ(heap.FreeList().size(), 1u);
  EXPECT_EQ(heap.FreeList()[0].size, 48u);
  EXPECT_EQ(heap.Alloc(40), a);
  EXPECT_TRUE(heap.FreeList().empty());
  heap.Free(c);
  EXPECT_EQ(heap.BlockSize(c), 0u);
}

TEST(ARMHeap, ARemainderOfFifteenBytesOrLessGoesWithTheBlock) {
  TARMHeap heap;
  unsigned int a = heap.Alloc(24);  // a block of 32
  heap.Alloc(8);
  heap.Free(a);
  EXPECT_EQ(heap.Alloc(16), a);  // 24 of 32: the 8 left over stay in the block
  EXPECT_EQ(heap.BlockSize(a), 24u);
  EXPECT_TRUE(heap.FreeList().empty());
}

TEST(ARMHeap, LimitsAndMisuse) {
  TARMHeap heap;
  EXPECT_EQ(heap.Alloc(kARMHeapLimit + 1), 0u);
  EXPECT_EQ(heap.Alloc(kARMHeapLimit), 0u);  // the header no longer fits
  unsigned int a = heap.Alloc(32);
  testing::internal::CaptureStderr();
  heap.Free(0);
  heap.Free(a + 8);       // inside a block
  heap.Free(0x80000000);  // below the first block
  heap.Free(0x90000000);  // past the heap
  heap.Free(a);
  heap.Free(a);  // twice
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armcpu] 80000010 given back is not a block of the heap\n"
            "[armcpu] 80000000 given back is not a block of the heap\n"
            "[armcpu] 90000000 given back is not a block of the heap\n"
            "[armcpu] 80000008 given back is not a block of the heap\n");
}

TEST(ARMHeap, AHeaderRewrittenByARMCodeIsRefused) {
  TARMHeap heap;
  unsigned int a = heap.Alloc(16);
  unsigned int b = heap.Alloc(16);
  heap.Free(b);
  // A size that runs over the freed block, with the tag restored on the freed one.
  unsigned char* header = heap.HostBytes(a - 8, 8);
  header[0] = 0;
  header[1] = 0;
  header[2] = 0x10;
  header[3] = 0;
  testing::internal::CaptureStderr();
  heap.Free(a);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armcpu] 80000008 given back is not a block of the heap\n");
  header[2] = 0;
  header[3] = 48;  // overlaps the free extent of b
  testing::internal::CaptureStderr();
  heap.Free(a);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armcpu] 80000008 given back is not a block of the heap\n");
  EXPECT_EQ(heap.FreeList().size(), 1u);
}

// Random allocations and frees; after each step the live blocks and free extents must tile the used
// heap exactly, the free list must be sorted with no touching neighbours, and each allocation must
// land where first fit over the free list before it says.
TEST(ARMHeap, RandomRunAgainstAModel) {
  TARMHeap heap;
  std::mt19937 random(12345);
  std::map<unsigned int, unsigned int> live;  // header address -> block size
  const int steps = 20000;
  // The tiling check walks the whole heap, so a check after every step grows with the square of the
  // run; under a sanitizer it runs every fourth step and after the last (a broken tiling mostly
  // outlives a few steps), each allocation's first-fit address being checked every step.
  const int checkEvery = kUnderSanitizer ? 4 : 1;
  for (int step = 0; step < steps; ++step) {
    if (live.empty() || random() % 100 < 55) {
      unsigned int n = 1 + (random() % 4 == 0 ? random() % 5000 : random() % 200);
      unsigned int size = ((n + 7) & ~7u) + 8;
      unsigned int expected = kARMHeapBase + heap.Top();
      for (const auto& e : heap.FreeList())
        if (e.size >= size) {
          expected = e.address;
          break;
        }
      unsigned int a = heap.Alloc(n);
      ASSERT_EQ(a, expected + 8) << "step " << step;
      ASSERT_GE(heap.BlockSize(a), n);
      ASSERT_LT(heap.BlockSize(a), n + 8 + 16);
      live[a - 8] = heap.BlockSize(a) + 8;
    } else {
      auto it = live.begin();
      std::advance(it, random() % live.size());
      heap.Free(it->first + 8);
      live.erase(it);
    }
    if (step % checkEvery != checkEvery - 1 && step != steps - 1) continue;
    const auto& freeList = heap.FreeList();
    for (size_t i = 1; i < freeList.size(); ++i)
      ASSERT_LT(freeList[i - 1].address + freeList[i - 1].size, freeList[i].address) << "step " << step;
    // Live blocks and free extents, both in address order, merged: each starts where the one before
    // it ends (a block and an extent at one address fail here too).
    auto block = live.begin();
    size_t extent = 0;
    unsigned int at = kARMHeapBase;
    while (block != live.end() || extent < freeList.size()) {
      bool isFree =
          block == live.end() || (extent < freeList.size() && freeList[extent].address < block->first);
      ASSERT_EQ(isFree ? freeList[extent].address : block->first, at) << "step " << step;
      at += isFree ? freeList[extent++].size : (block++)->second;
    }
    ASSERT_EQ(at, kARMHeapBase + heap.Top());
  }
}

}  // namespace arm_heap_test
