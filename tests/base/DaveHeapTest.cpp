// The relocating heap's blocks: making a heap, the physical-size rule, first fit and splitting, freeing
// with coalescing, compaction and the cheapest slide, growth and shrinking at the end.
#include "base/BaseErrors.h"
#include "base/DaveHeap.h"

#include <gtest/gtest.h>

#include "base/HeapWalk.h"
#include "tests/base/DaveHeapTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace {

TEST(DaveHeapTest, FreshHeapHasOneFreeBlockBetweenItsOwnBlockAndTheSentinel) {
  for (size_t initial : {size_t{1024}, size_t{4096}, size_t{16384}}) {
    TScratchHeap scratch(initial * 4, initial);
    DaveHeap* heap = AsDave(scratch.heap());
    // What is missing from the initial size is the heap's own block and one header for the
    // sentinel. The header of the free block itself counts as free.
    EXPECT_EQ(heap->freeBytes, initial - kHeapOwnBlockSize - kBlockHeaderSize);
    EXPECT_EQ(CountFreeBlocks(heap), 1u);
    EXPECT_EQ(heap->extent, initial);
    EXPECT_EQ(heap->maximumSize, initial * 4);
    EXPECT_EQ(heap->tag, FourCharCode("dave"));
    EXPECT_EQ(heap->mastersPerBlock, 64u);
    EXPECT_HEAP_SOUND(heap);
  }
}

TEST(DaveHeapTest, PhysicalSizeIsTheSizeRoundedToEightPlusTheHeader) {
  struct Case {
    // Physical size is the request rounded up to 8 plus a 32-byte header, and the slop is what the
    // rounding added. For 9 bytes: 16 + 32 = 48, with 16 - 9 = 7 bytes of slop.
    size_t asked, physical, slop;
  } cases[] = {{0, 32, 0}, {1, 40, 7}, {7, 40, 1}, {8, 40, 0}, {9, 48, 7}, {100, 136, 4}};
  TScratchHeap scratch(1 << 20, kPage);
  for (const Case& c : cases) {
    Ptr pointer = NewPtr(c.asked);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(GetBlockPhysicalSize(pointer), c.physical) << c.asked;
    EXPECT_EQ(GetBlockDelta(pointer), c.slop) << c.asked;
    // The logical size is not rounded: it has to come back as the physical size less the header
    // and the slop.
    EXPECT_EQ(GetDirectBlockSize(pointer), c.asked);
    EXPECT_EQ(GetPtrSize(pointer), c.asked);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer) % 8, 0u);
  }
  EXPECT_HEAP_SOUND(scratch.heap());
}

TEST(DaveHeapTest, ARemainderOfThirtyTwoBytesJoinsTheSlopAndFortySplits) {
  struct Case {
    // A remainder becomes a free block only if it holds a header and at least 8 bytes of data, so
    // 40 splits. With 32 there would be a header and no data, so those bytes stay in the allocated
    // block as slop.
    size_t leftOver;
    bool split;
  } cases[] = {{32, false}, {40, true}, {24, false}, {0, false}};
  for (const Case& c : cases) {
    TScratchHeap scratch(kPage, kPage);  // can't grow
    DaveHeap* heap = AsDave(scratch.heap());
    size_t available = heap->firstFree->size;
    // A free block's size includes its header. Taking one header off the request makes the new
    // block's physical size exactly available - leftOver.
    Ptr pointer = NewPtr(available - c.leftOver - kBlockHeaderSize);
    ASSERT_NE(pointer, nullptr) << c.leftOver;
    EXPECT_EQ(CountFreeBlocks(heap), c.split ? 1u : 0u) << c.leftOver;
    EXPECT_EQ(GetBlockDelta(pointer), c.split ? 0u : c.leftOver) << c.leftOver;
    EXPECT_EQ(heap->freeBytes, c.split ? c.leftOver : 0u);
    EXPECT_HEAP_SOUND(heap);
  }
}

TEST(DaveHeapTest, FreeingThreeNeighboursLowHighMiddleLeavesOneFreeBlock) {
  TScratchHeap scratch(kPage, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  Ptr low = NewPtr(64);
  Ptr middle = NewPtr(64);
  Ptr high = NewPtr(64);
  // With the tail in use, the freed blocks can join only each other and not the space above them.
  Ptr rest = FillTail(heap);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(CountFreeBlocks(heap), 0u);
  DisposPtr(low);
  EXPECT_HEAP_SOUND(heap);
  DisposPtr(high);
  EXPECT_HEAP_SOUND(heap);
  // The middle block still separates the two free ones, so nothing has joined yet.
  EXPECT_EQ(CountFreeBlocks(heap), 2u);
  DisposPtr(middle);
  EXPECT_HEAP_SOUND(heap);
  EXPECT_EQ(CountFreeBlocks(heap), 1u);
  // Freeing the middle block joins it to both sides at once: 3 * (64 + 32) = 288 bytes. The result
  // starts at the lowest header, so its data address is that of low.
  EXPECT_EQ(heap->firstFree->size, 3 * (64 + kBlockHeaderSize));
  EXPECT_EQ(heap->firstFree->Data(), low);
}

TEST(DaveHeapTest, FreedBlocksJoinTheListInAddressOrderFromEitherEnd) {
  TScratchHeap scratch(kPage, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  constexpr int kCount = 12;
  Ptr freed[kCount];
  for (Ptr& pointer : freed) {
    pointer = NewPtr(32);
    ASSERT_NE(NewPtr(16), nullptr);  // kept, so that no two freed blocks join
  }
  ASSERT_NE(FillTail(heap), nullptr);
  // Outermost first, then inwards from both sides: each block lands nearer one end of the list.
  const int order[kCount] = {0, 11, 10, 1, 9, 2, 8, 3, 7, 4, 6, 5};
  for (int k = 0; k < kCount; ++k) {
    DisposPtr(freed[order[k]]);
    EXPECT_HEAP_SOUND(heap);
    EXPECT_EQ(CountFreeBlocks(heap), static_cast<size_t>(k + 1));
  }
  // The blocks were allocated upwards in a fresh heap, so array order is address order. Following
  // NextFree from the first free block must meet them in that order and then end in null, whatever
  // order they were freed in.
  DaveBlock* free = heap->firstFree;
  for (Ptr pointer : freed) {
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->Data(), pointer);
    free = free->NextFree();
  }
  EXPECT_EQ(free, nullptr);
}

TEST(DaveHeapTest, CompactHeapSlidesAnUnlockedHandleDownButNotALockedOne) {
  for (bool locked : {false, true}) {
    TScratchHeap scratch(kPage, kPage);
    DaveHeap* heap = AsDave(scratch.heap());
    TakeMasterBlock();
    Ptr hole = NewPtr(64);
    Handle handle = NewHandle(100);
    ASSERT_NE(handle, nullptr);
    for (int index = 0; index < 100; ++index)
      (*handle)[index] = static_cast<char>(index);
    DisposPtr(hole);
    // The two free blocks are the hole below the handle's block and the heap's tail above it.
    ASSERT_EQ(CountFreeBlocks(heap), 2u);
    Ptr before = *handle;
    if (locked) HLock(handle);
    CompactHeap(heap, nullptr);
    EXPECT_HEAP_SOUND(heap);
    // Sliding the unlocked block down moves the hole up against the tail, and the two become one.
    // A locked block keeps them apart.
    EXPECT_EQ(CountFreeBlocks(heap), locked ? 2u : 1u);
    EXPECT_EQ(*handle, locked ? before : hole);
    // The block takes 136 bytes (104 + 32) and slides down by only 96 (64 + 32), so source and
    // destination overlap. Checking each byte shows that the move didn't overwrite data it had yet
    // to copy.
    for (int index = 0; index < 100; ++index)
      ASSERT_EQ((*handle)[index], static_cast<char>(index));
    if (locked) HUnlock(handle);
    DisposHandle(handle);
  }
}

TEST(DaveHeapTest, CompactHeapAnswersTheTrackedBlocksNewAddress) {
  TScratchHeap scratch(kPage, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  TakeMasterBlock();
  Ptr hole = NewPtr(64);
  Handle handle = NewHandle(100);
  DisposPtr(hole);
  // The argument is the data address before the slide, and the result is where that same block
  // ends up. The master pointer is updated as well, so both must agree.
  Ptr moved = static_cast<Ptr>(CompactHeap(heap, *handle));
  EXPECT_EQ(moved, hole);
  EXPECT_EQ(*handle, hole);
}

TEST(DaveHeapTest, TheCheapestSlideMovesTheFewestBytes) {
  // [locked][free 80][handle of 1000][free 80][handle of 40][free 80][locked][filled tail]
  TScratchHeap scratch(8192, 8192);
  DaveHeap* heap = AsDave(scratch.heap());
  TakeMasterBlock();
  Ptr first = NewPtr(8);
  Ptr hole1 = NewPtr(48);
  Handle large = NewHandle(1000);
  Ptr hole2 = NewPtr(48);
  Handle small = NewHandle(40);
  Ptr hole3 = NewPtr(48);
  Ptr last = NewPtr(8);
  ASSERT_NE(FillTail(heap), nullptr);
  DisposPtr(hole1);
  DisposPtr(hole2);
  DisposPtr(hole3);
  ASSERT_EQ(CountFreeBlocks(heap), 3u);
  Ptr largeData = *large;
  Ptr smallData = *small;
  Ptr pointer = NewPtr(100);  // 136 bytes: two of the 80-byte free blocks must come together
  ASSERT_NE(pointer, nullptr);
  // Any two neighbouring holes give 160 bytes, enough for 136. Joining the first two means moving
  // the large block of 1032 bytes, joining the last two only the small one of 72, so the large
  // block must stay put.
  EXPECT_HEAP_SOUND(heap);
  EXPECT_EQ(*large, largeData);
  // The small block drops by the 80 bytes of the second hole, and the new block starts right after
  // it: 40 bytes of data, then one header.
  EXPECT_EQ(*small, smallData - 80);
  EXPECT_EQ(pointer, *small + 40 + kBlockHeaderSize);
  (void)first;
  (void)last;
}

TEST(DaveHeapTest, ALockedBlockBoundsTheSlide) {
  // [free 80][locked handle][free 80] cannot gather 136 bytes.
  TScratchHeap scratch(8192, 8192);
  DaveHeap* heap = AsDave(scratch.heap());
  TakeMasterBlock();
  Ptr hole1 = NewPtr(48);
  Handle pinned = NewHandle(16);
  Ptr hole2 = NewPtr(48);
  ASSERT_NE(FillTail(heap), nullptr);
  DisposPtr(hole1);
  DisposPtr(hole2);
  HLock(pinned);
  // Each hole has 80 bytes, and the locked block between them keeps them from adding up to 160.
  // The heap is already at its maximum size, so growing is no way out either.
  EXPECT_EQ(NewPtr(100), nullptr);
  EXPECT_EQ(MemError(), kMemErrNoMemory);
  EXPECT_HEAP_SOUND(heap);
  HUnlock(pinned);
  // The same request succeeds once the block may slide, which shows that the lock alone was in the
  // way.
  EXPECT_NE(NewPtr(100), nullptr);
  EXPECT_HEAP_SOUND(heap);
}

TEST(DaveHeapTest, PointersNeverMoveWithoutARelocationProcedure) {
  TScratchHeap scratch(8192, 8192);
  DaveHeap* heap = AsDave(scratch.heap());
  Ptr hole1 = NewPtr(48);
  Ptr pointer = NewPtr(16);
  pointer[0] = 'p';
  Ptr hole2 = NewPtr(48);
  ASSERT_NE(FillTail(heap), nullptr);
  DisposPtr(hole1);
  DisposPtr(hole2);
  xSetBlockBusy(pointer, 0);  // even unlocked, a direct block stays
  // Callers hold the address of a direct block themselves. Without a relocation procedure nobody
  // could be told of a move, so the allocation has to fail although the two holes together would
  // be large enough.
  EXPECT_EQ(NewPtr(100), nullptr);
  EXPECT_EQ(pointer[0], 'p');
  xSetBlockBusy(pointer, 1);
  EXPECT_HEAP_SOUND(heap);
}

// The procedure receives only the two addresses, so it reports to the test through these globals,
// which keep the latest call.
void* gRelocatedFrom = nullptr;
void* gRelocatedTo = nullptr;
void RecordRelocation(void* from, void* to) {
  gRelocatedFrom = from;
  gRelocatedTo = to;
}

TEST(DaveHeapTest, ARelocationProcedureLetsSlidesMoveUnlockedDirectBlocks) {
  TScratchHeap scratch(8192, 8192);
  DaveHeap* heap = AsDave(scratch.heap());
  // The procedure belongs to the heap record, so it affects this scratch heap only.
  heap->relocationProc = RecordRelocation;
  Ptr hole1 = NewPtr(48);
  Ptr weak = static_cast<Ptr>(NewWeakBlock(16));
  Ptr hole2 = NewPtr(48);
  ASSERT_NE(FillTail(heap), nullptr);
  DisposPtr(hole1);
  DisposPtr(hole2);
  // Cleared just before the allocation, so that what is recorded can only come from the slide it
  // causes.
  gRelocatedFrom = gRelocatedTo = nullptr;
  EXPECT_NE(NewPtr(100), nullptr);
  // Both addresses are data addresses, not header addresses: the block moves from its old data
  // pointer to that of the first hole.
  EXPECT_EQ(gRelocatedFrom, weak);
  EXPECT_EQ(gRelocatedTo, hole1);
  EXPECT_HEAP_SOUND(heap);
}

TEST(DaveHeapTest, AHeapThatCannotGrowFailsLargeAllocations) {
  TScratchHeap scratch(kPage, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  // freeBytes includes the free block's own header, so asking for that many data bytes is too much
  // by one header.
  EXPECT_EQ(NewPtr(heap->freeBytes), nullptr);
  EXPECT_EQ(MemError(), kMemErrNoMemory);
  EXPECT_EQ(NewHandle(heap->freeBytes), nullptr);
  EXPECT_EQ(heap->extent, kPage);
  EXPECT_HEAP_SOUND(heap);
}

TEST(DaveHeapTest, GrowthIsInWholeExtentUnitsAndShrinkingReturnsThem) {
  TScratchHeap scratch(1 << 20, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  // 10000 bytes don't fit in the initial page of 4096, so this allocation forces the heap to grow.
  Ptr pointer = NewPtr(10000);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(heap->extent % kPage, 0u);
  EXPECT_GE(heap->extent, 10000u + kHeapOwnBlockSize);
  EXPECT_HEAP_SOUND(heap);
  Ptr locked = NewPtr(8);  // a fixed block above, so the heap can only shrink down to it
  DisposPtr(pointer);
  EXPECT_HEAP_SOUND(heap);
  DisposPtr(locked);
  // With the upper block gone too, the free space reaches the end of the heap, which can then
  // return to its initial single page.
  EXPECT_EQ(heap->extent, kPage);
  EXPECT_EQ(heap->end % kPage, 0u);
  EXPECT_GE(heap->lastFree->size, kBlockHeaderSize);
  EXPECT_HEAP_SOUND(heap);
}

TEST(DaveHeapTest, ShrinkingLeavesAtLeastOneHeaderBelowTheSentinel) {
  struct Case {
    size_t leave;
  } cases[] = {{0}, {32}, {100}, {5000}};
  for (const Case& c : cases) {
    TScratchHeap scratch(1 << 20, kPage);
    DaveHeap* heap = AsDave(scratch.heap());
    Ptr pointer = NewPtr(30000);
    // Setting the unit explicitly fixes the step in which the heap gives memory back, on which the
    // bounds below depend.
    heap->extentUnit = kPage;
    Ptr fixed = NewPtr(8);
    (void)fixed;
    KillBlock(heap, BlockOf(pointer));  // free without the automatic shrink
    ShrinkDaveHeapLeaving(heap, c.leave);
    EXPECT_HEAP_SOUND(heap);
    EXPECT_EQ((heap->end - heap->start) % kPage, 0u);
    // At least the requested amount stays free, and never less than one header. If a whole page
    // more than that were left, it should have been returned, hence the upper bound. For 5000 the
    // free block ends up from 5000 to below 5000 + 4096 + 32 = 9128 bytes.
    EXPECT_GE(heap->lastFree->size, std::max<size_t>(c.leave, kBlockHeaderSize)) << c.leave;
    EXPECT_LT(heap->lastFree->size, std::max<size_t>(c.leave, kBlockHeaderSize) + kPage + kBlockHeaderSize);
  }
}

TEST(DaveHeapTest, ShrinkingDoesNothingWhenTheLastFreeBlockIsNotAtTheEnd) {
  TScratchHeap scratch(1 << 20, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  ASSERT_NE(FillTail(heap), nullptr);
  size_t extent = heap->extent;
  // The tail was the only free block and is now in use, so there is nothing to give back: the
  // result is 0 and the extent stays.
  EXPECT_EQ(ShrinkDaveHeapLeaving(heap, 0), 0);
  EXPECT_EQ(heap->extent, extent);
}

TEST(DaveHeapTest, MasterPointersComeABlockOfSixtyFourAtATime) {
  TScratchHeap scratch(1 << 20, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  Handle handles[65];
  handles[0] = NewHandle(8);
  EXPECT_EQ(heap->freeMasterCount, 63u);
  for (int index = 1; index < 65; ++index)
    handles[index] = NewHandle(8);
  // Handles 1 to 63 use up the rest of the first block, and the 65th handle brings in a second
  // block of 64 and takes one from it, so 63 are free again.
  EXPECT_EQ(heap->freeMasterCount, 63u);
  size_t masterBlocks = 0;
  // The walk starts from null, and each call writes the next block's data address back into data
  // until the sentinel is reached.
  for (void* data = nullptr; NextHeapBlock(heap, 0, data, &data, nullptr, nullptr, nullptr, nullptr,
                                           nullptr) != kHeapBlockSentinel;) {
    if (GetBlockType(data) == kSystemBlockMasters && (GetBlockFlags(data) & kBlockSystem)) ++masterBlocks;
  }
  EXPECT_EQ(masterBlocks, 2u);
  for (Handle handle : handles)
    DisposHandle(handle);
  // Disposing of the handles returns their master pointers to the free list, but both master
  // blocks stay: 2 * 64 = 128.
  EXPECT_EQ(heap->freeMasterCount, 128u);
  EXPECT_HEAP_SOUND(heap);
}

TEST(DaveHeapTest, TemporaryBlocksAreBusyAndMarked) {
  TScratchHeap scratch(1 << 20, kPage);
  void* data = NewTemporaryBlock(50);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GetBlockFlags(data) & (kBlockTemporary | kDirectBlockFlags), kBlockTemporary | kDirectBlockFlags);
  EXPECT_EQ(GetBlockBusy(data), 1);
  DisposeTemporaryBlock(data);
  EXPECT_EQ(CountFreeBlocks(scratch.heap()), 1u);
  EXPECT_HEAP_SOUND(scratch.heap());
}

TEST(DaveHeapTest, DirectAndIndirectBlocksOfTheCurrentHeap) {
  TScratchHeap scratch(1 << 20, kPage);
  void* data = NewDirectBlock(24);
  EXPECT_EQ(GetBlockFlags(data), kDirectBlockFlags);
  EXPECT_EQ(GetBlockBusy(data), 0);
  EXPECT_EQ(GetBlockParent(data), reinterpret_cast<uintptr_t>(scratch.heap()));
  // The first indirect block also brings in a master-pointer block, which stays in the heap after
  // both data blocks are gone.
  DaveMasterPointer* master = NewIndirectBlock(24);
  EXPECT_EQ(GetBlockFlags(master->data), kIndirectBlockFlags);
  // The parent of an indirect block is its master pointer, which is what has to be updated when
  // the block moves; a direct block has the heap as its parent.
  EXPECT_EQ(GetBlockParent(master->data), reinterpret_cast<uintptr_t>(master));
  EXPECT_EQ(GetIndirectBlockSize(master), 24u);
  DisposeIndirectBlock(master);
  DisposeDirectBlock(data);
  EXPECT_HEAP_SOUND(scratch.heap());
  EXPECT_EQ(CountFreeBlocks(scratch.heap()), 2u);  // around the master-pointer block
}

TEST(DaveHeapTest, TheReleaseHandlerReportsWhatTheKernelMayTakeBack) {
  TScratchHeap scratch(1 << 20, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  VAddr start = 0;
  VAddr end = 0;
  // The extents are set by hand: three pages committed but only one requested, so there is a
  // surplus to report.
  heap->committedExtent = 3 * kPage;
  heap->requestedExtent = kPage;
  // With false as the last argument the handler only answers, and the committed extent stays at
  // three pages. With true it also lowers it to the requested page, so a second such call finds no
  // surplus and answers 0.
  EXPECT_EQ(HeapReleaseRequestHandler(heap, &start, &end, false), 1);
  EXPECT_EQ(end - start, kPage);
  EXPECT_EQ(heap->committedExtent, 3 * kPage);
  EXPECT_EQ(HeapReleaseRequestHandler(heap, &start, &end, true), 1);
  EXPECT_EQ(heap->committedExtent, kPage);
  EXPECT_EQ(HeapReleaseRequestHandler(heap, &start, &end, true), 0);
  EXPECT_EQ(end - start, kPage);
  int notAHeap[16] = {};
  EXPECT_EQ(HeapReleaseRequestHandler(notAHeap, &start, &end, true), 0);
}

TEST(DaveHeapTest, SmashedHeapReportHasTheSystemsWording) {
  // For these arguments the text has the error as -3 and the address padded to eight digits,
  // 00001234. The function's result is compared with the length of that text.
  char expected[128];
  int length = std::snprintf(expected, sizeof expected, "Smashed heap (err %ld) at $%08lx %s memmgr", -3L,
                             0x1234ul, "in");
  EXPECT_EQ(ReportSmashedHeap("in", -3, 0x1234), length);
  EXPECT_EQ(GetHeapValidation(), 0);
}

}  // namespace
