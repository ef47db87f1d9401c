// Resizing blocks in place and by moving, and looking at heaps from outside: walking, counting,
// finding blocks and heaps, listing the heap tree and relocating a moved heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/DaveHeap.h"
#include "base/HeapSetup.h"
#include "base/HeapWalk.h"
#include "kernel/host/TaskGlobals.h"
#include "tests/base/DaveHeapTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace {

// Builds exact block layouts in a scratch heap, resizes one block and checks where it and its
// neighbours end up. NewPtr and NewHandle draw on the current heap, and blocks made one after
// another lie side by side, so the order of allocation is the layout. Freeing one of them leaves a
// hole, and FillTail first uses up the free end where the hole must be the only space to gain. The
// expected sizes follow one sum: the size asked for plus 32, rounded up to a multiple of 8, with
// slop being what the block holds beyond that 32 and the size. The later tests walk, count, search
// and relocate heaps laid out the same way.
void FillPattern(Ptr data, size_t size, char seed) {
  for (size_t index = 0; index < size; ++index)
    data[index] = static_cast<char>(seed + index);
}

// The seed must be the one given to FillPattern. After a growth, callers pass the old size, since
// the bytes gained have no promised contents.
bool HasPattern(Ptr data, size_t size, char seed) {
  for (size_t index = 0; index < size; ++index)
    if (data[index] != static_cast<char>(seed + index)) return false;
  return true;
}

// A block of 100 occupies 136 bytes. Shrunk to 90 it needs 128, and the 8 bytes left over are too
// few for a free block, so it keeps 136 with a slop of 136 - 32 - 90 = 14. Shrunk to 72 it needs
// 104, and the 32 left over are just enough to be freed.
TEST(HeapResizeTest, ShrinkingKeepsSmallTailsAsSlopAndFreesLargeOnes) {
  struct Case {
    size_t to, physical, slop, freeGained;
  } cases[] = {{90, 136, 14, 0}, {40, 72, 0, 64}, {100, 136, 4, 0}, {0, 32, 0, 104}, {72, 104, 0, 32}};
  for (const Case& c : cases) {
    TScratchHeap scratch(kPage, kPage);
    DaveHeap* heap = AsDave(scratch.heap());
    Ptr pointer = NewPtr(100);
    Ptr above = NewPtr(8);  // keeps the tail from merging with the heap's free end
    // Read after both allocations, so the difference below is the freed tail alone.
    size_t freeBefore = heap->freeBytes;
    EXPECT_EQ(ReallocPtr(pointer, c.to), pointer) << c.to;
    EXPECT_EQ(GetBlockPhysicalSize(pointer), c.physical) << c.to;
    EXPECT_EQ(GetBlockDelta(pointer), c.slop) << c.to;
    EXPECT_EQ(GetPtrSize(pointer), c.to);
    EXPECT_EQ(heap->freeBytes - freeBefore, c.freeGained) << c.to;
    EXPECT_HEAP_SOUND(heap);
    (void)above;
  }
}

// The block occupies 136 bytes and the freed neighbour 80. Growing to 156 needs 192, which is 56
// more; the 24 left of the neighbour cannot stand as a free block, so the block takes all 216 and
// its slop is 4 from rounding plus 24. Growing to 152 needs 184, which is 48 more, and leaves
// exactly 32, enough to split off.
TEST(HeapResizeTest, GrowingIntoAFreeNeighbourTakesItWholeWhenLittleWouldRemain) {
  struct Case {
    size_t hole;  // size asked for the neighbour that is then freed
    size_t to;
    size_t physical, slop;
    bool holeRemains;
  } cases[] = {
      {48, 156, 216, 28, false},  // neighbour of d + 24: all taken, 24 join the slop
      {48, 152, 184, 0, true},    // neighbour of d + 32: split, 32 bytes stay free
      {48, 100, 136, 4, true},    // no growth at all
  };
  for (const Case& c : cases) {
    TScratchHeap scratch(kPage, kPage);
    DaveHeap* heap = AsDave(scratch.heap());
    Ptr pointer = NewPtr(100);
    FillPattern(pointer, 100, 'a');
    Ptr hole = NewPtr(c.hole);
    Ptr fence = NewPtr(8);
    // With the free end used up, the hole freed next is the only free block, which is what lets
    // CountFreeBlocks be compared with 0 or 1.
    ASSERT_NE(FillTail(heap), nullptr);
    DisposPtr(hole);
    EXPECT_EQ(ReallocPtr(pointer, c.to), pointer) << c.to;
    EXPECT_EQ(GetBlockPhysicalSize(pointer), c.physical) << c.to;
    EXPECT_EQ(GetBlockDelta(pointer), c.slop) << c.to;
    EXPECT_EQ(CountFreeBlocks(heap), c.holeRemains ? 1u : 0u) << c.to;
    // A block carries a flag telling whether the one below it is free, so taking the whole hole
    // must also clear it in the fence.
    EXPECT_EQ(bool(GetBlockFlags(fence) & kBlockBelowIsFree), c.holeRemains);
    EXPECT_TRUE(HasPattern(pointer, 100, 'a'));
    EXPECT_HEAP_SOUND(heap);
  }
}

// The fence directly above stops growth in place, so the contents are copied to a new block above
// it. Callers must use the returned pointer from then on. The new block has to carry the same busy
// count and flags as one from NewPtr.
TEST(HeapResizeTest, AGrownPointerMayComeBackElsewhere) {
  TScratchHeap scratch(1 << 20, kPage);
  Ptr pointer = NewPtr(100);
  FillPattern(pointer, 100, 'p');
  Ptr fence = NewPtr(8);
  Ptr grown = ReallocPtr(pointer, 3000);
  ASSERT_NE(grown, nullptr);
  EXPECT_NE(grown, pointer);
  EXPECT_GT(grown, fence);
  EXPECT_TRUE(HasPattern(grown, 100, 'p'));
  EXPECT_EQ(GetBlockBusy(grown), 1);
  EXPECT_EQ(GetBlockFlags(grown), kDirectBlockFlags);
  EXPECT_HEAP_SOUND(scratch.heap());
}

// Growing from 100 to 150 takes the block from 136 to 184 bytes, 48 more. The 80-byte hole and the
// block together make 216, so the block fits at the hole's address and 32 bytes stay free. The
// data moves down by 80 while 100 bytes are kept, so source and target overlap and the copy must
// allow for that.
TEST(HeapResizeTest, AHandleMovesDownIntoTheFreeBlockJustBelowIt) {
  TScratchHeap scratch(8192, 8192);
  DaveHeap* heap = AsDave(scratch.heap());
  TakeMasterBlock();
  Ptr below = NewPtr(8);
  Ptr hole = NewPtr(48);  // an 80-byte free block: less than the new size, more than the growth
  Handle handle = NewHandle(100);
  FillPattern(*handle, 100, 'h');
  Ptr fence = NewPtr(8);
  ASSERT_NE(FillTail(heap), nullptr);
  DisposPtr(hole);
  EXPECT_EQ(SetHandleSize(handle, 150), noErr);
  // The master pointer is updated while the handle itself stays the same; the data now starts
  // where the hole's data did.
  EXPECT_EQ(*handle, hole);
  EXPECT_EQ(GetHandleSize(handle), 150u);
  EXPECT_TRUE(HasPattern(*handle, 100, 'h'));
  EXPECT_EQ(heap->freeBytes, 32u);
  EXPECT_HEAP_SOUND(heap);
  (void)below;
  (void)fence;
}

// The locked block needs 176 bytes instead of 136, and the neighbour directly above is in the way.
// That neighbour is unlocked, so it slides up across the whole 80-byte hole, not just by the 40
// needed, and the locked block grows into the gap.
TEST(HeapResizeTest, TheSlideAroundTheBlockMovesItsNeighbourUp) {
  TScratchHeap scratch(8192, 8192);
  DaveHeap* heap = AsDave(scratch.heap());
  TakeMasterBlock();
  Handle handle = NewHandle(100);
  FillPattern(*handle, 100, 'b');
  Handle neighbour = NewHandle(40);
  FillPattern(*neighbour, 40, 'n');
  Ptr hole = NewPtr(48);
  Ptr fence = NewPtr(8);
  ASSERT_NE(FillTail(heap), nullptr);
  DisposPtr(hole);
  HLock(handle);  // locked: may grow in place only
  Ptr data = *handle;
  Ptr neighbourData = *neighbour;
  EXPECT_EQ(SetHandleSize(handle, 140), noErr);
  EXPECT_EQ(*handle, data);
  EXPECT_EQ(*neighbour, neighbourData + 80);
  EXPECT_TRUE(HasPattern(*handle, 100, 'b'));
  EXPECT_TRUE(HasPattern(*neighbour, 40, 'n'));
  EXPECT_HEAP_SOUND(heap);
  HUnlock(handle);
  (void)fence;
}

// The handle goes from 136 to 184 bytes. A hole made from 48 is 80 bytes and covers the growth of
// 48 alone; one made from 8 is only 40, so the second case must join both sides, 40 + 40 = 80,
// leaving 32 free. Blocks slide across the full width of a hole, hence moves of 80 or 40 rather
// than 48.
TEST(HeapResizeTest, TheSlideAroundTheBlockGathersFreeSpaceFromBelowAndAbove) {
  // [hole][below][handle][above][hole][fence][filled tail]; the handle grows by 48 bytes.
  struct Case {
    size_t holeBelow, holeAbove;  // sizes asked for the blocks freed to make the holes (0: none)
    // Signed distances the data moves: negative is down, towards lower addresses.
    ptrdiff_t belowMoves, handleMoves, aboveMoves;
  } cases[] = {
      {48, 0, -80, -80, 0},  // the free block below holds the growth: everything below slides down
      {8, 8, -40, -40, 40},  // neither side alone does: below slides down and above slides up
      {0, 48, 0, 0, 80},     // only above
  };
  for (const Case& c : cases) {
    TScratchHeap scratch(8192, 8192);
    DaveHeap* heap = AsDave(scratch.heap());
    TakeMasterBlock();
    // Lies under the lower hole, so that hole has a block in use on its far side and keeps its
    // exact size.
    Ptr floor = NewPtr(8);
    Ptr holeBelow = c.holeBelow != 0 ? NewPtr(c.holeBelow) : nullptr;
    Handle below = NewHandle(40);
    Handle handle = NewHandle(100);
    Handle above = NewHandle(24);
    Ptr holeAbove = c.holeAbove != 0 ? NewPtr(c.holeAbove) : nullptr;
    Ptr fence = NewPtr(8);
    ASSERT_NE(FillTail(heap), nullptr);
    FillPattern(*below, 40, 'l');
    FillPattern(*handle, 100, 'm');
    FillPattern(*above, 24, 'u');
    // In the first and last cases one of these two pointers is null, so the test also relies on
    // DisposPtr accepting null.
    DisposPtr(holeBelow);
    DisposPtr(holeAbove);
    // Read after the holes are freed and just before the resize, so the differences measure only
    // what SetHandleSize moves.
    Ptr belowData = *below;
    Ptr handleData = *handle;
    Ptr aboveData = *above;
    ASSERT_EQ(SetHandleSize(handle, 150), noErr) << c.holeBelow << "/" << c.holeAbove;
    EXPECT_EQ(*below - belowData, c.belowMoves) << c.holeBelow << "/" << c.holeAbove;
    EXPECT_EQ(*handle - handleData, c.handleMoves) << c.holeBelow << "/" << c.holeAbove;
    EXPECT_EQ(*above - aboveData, c.aboveMoves) << c.holeBelow << "/" << c.holeAbove;
    EXPECT_TRUE(HasPattern(*below, 40, 'l'));
    EXPECT_TRUE(HasPattern(*handle, 100, 'm'));
    EXPECT_TRUE(HasPattern(*above, 24, 'u'));
    EXPECT_HEAP_SOUND(heap);
    (void)floor;
    (void)fence;
  }
}

// A refused resize must leave the address and size as they were. The same request succeeds once
// the lock is gone, because the data may then move past the fence.
TEST(HeapResizeTest, ALockedHandleThatCannotGrowInPlaceStaysWhereItIs) {
  TScratchHeap scratch(1 << 20, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  Handle handle = NewHandle(100);
  Ptr fence = NewPtr(8);
  HLock(handle);
  Ptr data = *handle;
  size_t extent = heap->extent;
  EXPECT_EQ(SetHandleSize(handle, 3000), kMemErrNoMemory);
  EXPECT_EQ(*handle, data);
  EXPECT_EQ(GetHandleSize(handle), 100u);
  // Growing cannot help a block that can't move: the heap grew at most once.
  EXPECT_LE(heap->extent, extent + 4 * kPage);
  EXPECT_HEAP_SOUND(heap);
  HUnlock(handle);
  EXPECT_EQ(SetHandleSize(handle, 3000), noErr);
  EXPECT_NE(*handle, data);
  EXPECT_HEAP_SOUND(heap);
  (void)fence;
}

// The callbacks are plain functions without a context argument, so they report through these
// globals, which the test must reset before use.
int gGrowCalls = 0;
// Returning 0 says that no space was provided, so the resize has to go on to its other means.
long CountGrow(size_t) {
  ++gGrowCalls;
  return 0;
}
int gShortageCalls = 0;
long CountShortage(DaveHeap*, size_t) {
  ++gShortageCalls;
  return 0;
}
int gNotifications = 0;
int gFailureNotifications = 0;
// A null block is how the heap reports a request that failed, so the two kinds are counted apart.
void CountNotification(DaveBlock* block) {
  ++(block != nullptr ? gNotifications : gFailureNotifications);
}

// The filled tail and fence leave no room at first, and both procedures answer 0, yet the resize
// to 1000 must still succeed within the heap's 16384-byte maximum. The request for 100000 exceeds
// that maximum, so it must fail and send exactly one failure notification.
TEST(HeapResizeTest, TheHeapsProceduresAreConsultedWhenAResizeLacksSpace) {
  TScratchHeap scratch(16384, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  Handle handle = NewHandle(100);
  Ptr fence = NewPtr(8);
  ASSERT_NE(FillTail(heap), nullptr);
  heap->growProc = CountGrow;
  heap->shortageProc = CountShortage;
  heap->notificationProc = CountNotification;
  gGrowCalls = gShortageCalls = gNotifications = gFailureNotifications = 0;
  EXPECT_EQ(SetHandleSize(handle, 1000), noErr);
  EXPECT_EQ(gGrowCalls, 1);  // answered 0: not asked again during this resize
  EXPECT_EQ(gShortageCalls, 1);
  EXPECT_GE(gNotifications, 1);
  gFailureNotifications = 0;
  EXPECT_EQ(SetHandleSize(handle, 100000), kMemErrNoMemory);
  EXPECT_EQ(gFailureNotifications, 1);
  // Taken off before the scratch heap goes away, so nothing done to it afterwards reaches the
  // counters.
  heap->growProc = nullptr;
  heap->shortageProc = nullptr;
  heap->notificationProc = nullptr;
  EXPECT_HEAP_SOUND(heap);
  (void)fence;
}

void* gMovedFrom = nullptr;
void* gMovedTo = nullptr;
// Keeps only the latest move; an earlier one in the same resize would be overwritten.
void RecordMove(void* from, void* to) {
  gMovedFrom = from;
  gMovedTo = to;
}

// Growing from 200 to 260 takes the block from 232 to 296 bytes, 64 more. The weak block and the
// hole above it are 48 bytes each, so neither is enough alone, but together they give 96. The weak
// block is therefore moved out of the way and the pointer itself stays put.
TEST(HeapResizeTest, WithARelocationProcedureNeighboursAreMovedAwayToTheRover) {
  // [pointer][small unlocked weak block][fence][...free rover...][fence]
  TScratchHeap scratch(8192, 8192);
  // The free end is not filled here, because it is where the weak block has to go.
  DaveHeap* heap = AsDave(scratch.heap());
  heap->relocationProc = RecordMove;
  Ptr pointer = NewPtr(200);
  FillPattern(pointer, 200, 'r');
  Ptr weak = static_cast<Ptr>(NewWeakBlock(16));
  FillPattern(weak, 16, 'w');
  Ptr hole = NewPtr(16);
  Ptr fence = NewPtr(8);
  DisposPtr(hole);
  // Points the rover at the last free block, the heap's free end, so the weak block is sent there,
  // beyond the fence.
  heap->rover = heap->lastFree;
  gMovedFrom = gMovedTo = nullptr;
  Ptr grown = ReallocPtr(pointer, 260);
  EXPECT_EQ(grown, pointer);
  // The procedure is given data addresses as NewWeakBlock returned them, not block headers, so an
  // owner can compare them directly with its own pointers.
  EXPECT_EQ(gMovedFrom, weak);
  ASSERT_NE(gMovedTo, nullptr);
  EXPECT_GT(static_cast<Ptr>(gMovedTo), fence);
  EXPECT_TRUE(HasPattern(static_cast<Ptr>(gMovedTo), 16, 'w'));
  EXPECT_TRUE(HasPattern(pointer, 200, 'r'));
  EXPECT_HEAP_SOUND(heap);
}

// A fake handle refers to memory the caller supplies, here a local array, so there is no heap
// block to resize. The ordinary size call answers 0 for it, and the real length comes only from
// the call for fake blocks.
TEST(HeapResizeTest, FakeHandlesAreNotResized) {
  char memory[10];
  DaveMasterPointer* fake = NewFakeIndirectBlock(memory, sizeof memory);
  EXPECT_EQ(SetIndirectBlockSize(fake, 20), nullptr);
  EXPECT_EQ(GetIndirectBlockSize(fake), 0u);
  EXPECT_EQ(GetFakeIndirectBlockSize(fake), 10u);
  DisposHandle(reinterpret_cast<Handle>(fake));
}

// A walk starts with a null previous and passes each reported data address back in to get the next
// block. Asking again from the sentinel gives the sentinel once more, so a loop must stop on that
// kind and not wait for a 0.
TEST(HeapResizeTest, NextHeapBlockReportsEveryKindAndStopsAtTheSentinel) {
  TScratchHeap scratch(1 << 20, kPage);
  Heap heap = scratch.heap();
  Handle handle = NewNamedHandle(10, FourCharCode("hndl"));
  Ptr pointer = NewPtr(20);
  SetPtrType(pointer, 6);
  Ptr hole = NewPtr(8);
  Ptr fence = NewPtr(8);
  DisposPtr(hole);
  struct Expected {
    unsigned long kind;
    void* data;
  } expected[] = {
      {kHeapBlockMasters, nullptr},  {kHeapBlockHandle, *handle},   {kHeapBlockPointer, pointer},
      {kHeapBlockFree, hole},        {kHeapBlockPointer, fence},    {kHeapBlockFree, nullptr},
      {kHeapBlockSentinel, nullptr}, {kHeapBlockSentinel, nullptr},
  };
  void* previous = nullptr;
  for (const Expected& e : expected) {
    void* data = nullptr;
    Handle master = nullptr;
    unsigned long kind = 0;
    uint8_t type = 0;
    size_t physical = 0;
    uintptr_t owner = 0;
    EXPECT_EQ(NextHeapBlock(heap, 0, previous, &data, &master, &kind, &type, &physical, &owner), e.kind);
    EXPECT_EQ(kind, e.kind);
    // A null entry in the table means the address is not checked, as for the masters, the free end
    // and the sentinel.
    if (e.data != nullptr) {
      EXPECT_EQ(data, e.data);
    }
    EXPECT_EQ(physical, GetBlockPhysicalSize(data));
    if (e.kind == kHeapBlockHandle) {
      EXPECT_EQ(master, handle);
      EXPECT_EQ(owner, FourCharCode("hndl") | kOwnerIsName);
    }
    if (e.data == pointer) {
      EXPECT_EQ(type, 6);
    }
    if (e.kind == kHeapBlockFree || e.kind == kHeapBlockMasters) {
      EXPECT_EQ(owner, 0u);
    }
    // The data address is the walk's only position, so it must be carried over unchanged.
    previous = data;
  }
  // A nonzero second argument is answered with 0 here, and both calls show that each output
  // pointer may be null. A null heap is accepted too and yields a first block.
  EXPECT_EQ(NextHeapBlock(heap, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(NextHeapBlock(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kHeapBlockMasters);
}

// Totals are physical sizes: 10, 20 and 30 bytes take 48, 56 and 64, the handle's 40 takes 72 and
// the last pointer's 50 takes 88. A kind of 0 matches both pointers and handles, and a mask of 0
// matches blocks of either owner. Even then the count is 5, so free blocks and the masters stay
// out.
TEST(HeapResizeTest, CountHeapBlocksCountsATasksBlocksByKind) {
  TScratchHeap scratch(1 << 20, kPage);
  unsigned long savedTask = gCurrentTaskId;
  // A block records the task current when it is allocated, so the id is changed around these
  // allocations and put back before the last one, which the table expects under owner 0.
  gCurrentTaskId = 7;
  Ptr pointers[3] = {NewPtr(10), NewPtr(20), NewPtr(30)};
  Handle handle = NewHandle(40);
  gCurrentTaskId = savedTask;
  Ptr other = NewPtr(50);
  struct Case {
    unsigned long kind;
    uintptr_t value, mask;
    size_t count, total;
  } cases[] = {
      {kHeapBlockPointer, 7, 0x7FFFFFFF, 3, 48 + 56 + 64},
      {kHeapBlockHandle, 7, 0x7FFFFFFF, 1, 72},
      {0, 7, 0x7FFFFFFF, 4, 48 + 56 + 64 + 72},
      {kHeapBlockPointer, 0, 0x7FFFFFFF, 1, 88},
      {0, 0, 0, 5, 48 + 56 + 64 + 72 + 88},
  };
  for (const Case& c : cases) {
    size_t total = 0;
    size_t count = 0;
    CountHeapBlocks(&total, &count, nullptr, c.kind, c.value, c.mask);
    EXPECT_EQ(count, c.count) << c.kind << "/" << c.value;
    EXPECT_EQ(total, c.total) << c.kind << "/" << c.value;
  }
  CountHeapBlocks(nullptr, nullptr, nullptr, 0, 0, 0);
  (void)pointers;
  (void)handle;
  (void)other;
}

// Headers, data and freed blocks all resolve to their block. The heap's own block is answered for
// its start and even for 8 bytes below it, while the end address belongs to the sentinel.
TEST(HeapResizeTest, FindBlockAnswersTheBlockHoldingAnAddress) {
  TScratchHeap scratch(1 << 20, kPage);
  DaveHeap* heap = AsDave(scratch.heap());
  Ptr first = NewPtr(40);
  Ptr hole = NewPtr(40);
  Ptr last = NewPtr(40);
  DisposPtr(hole);
  struct Case {
    const void* address;
    DaveBlock* expected;
  } cases[] = {
      {first, BlockOf(first)},
      {first + 39, BlockOf(first)},
      {BlockOf(first), BlockOf(first)},
      {hole + 10, BlockOf(hole)},
      {last, BlockOf(last)},
      {reinterpret_cast<void*>(heap->end), heap->Sentinel()},
      {reinterpret_cast<void*>(heap->start), heap->OwnBlock()},
      {reinterpret_cast<void*>(heap->start - 8), heap->OwnBlock()},
      {heap, heap->OwnBlock()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindBlock(c.address), c.expected) << c.address;
}

TEST(HeapResizeTest, CheckHeapAnswersZeroWithValidationOff) {
  EXPECT_EQ(CheckHeap(nullptr), noErr);
  EXPECT_EQ(CheckHeap(gKernelHeap), noErr);
}

// The inner heap lives inside a pointer block of the outer one, so an address in it lies within
// both; FindHeap must answer the innermost. SetHeap decides which of the two each NewPtr draws on.
TEST(HeapResizeTest, FindHeapAndGetHeapsFollowTheHeapTree) {
  TScratchHeap scratch(1 << 20, kPage);
  Heap outer = scratch.heap();
  Ptr memory = NewPtr(8192);
  Heap inner = nullptr;
  ASSERT_EQ(NewHeapAt(memory, 8192, &inner), noErr);
  SetHeap(inner);
  Ptr inside = NewPtr(16);
  SetHeap(outer);
  Ptr outside = NewPtr(16);
  EXPECT_EQ(FindHeap(inside), inner);
  EXPECT_EQ(FindHeap(outside), outer);
  EXPECT_EQ(FindHeap(gKernelHeap), gKernelHeap);
  EXPECT_EQ(FindHeap(reinterpret_cast<void*>(16)), nullptr);

  Heap children[4] = {};
  // The arguments are the parent, a starting index counted from 1, a limit where -1 means none,
  // and an optional array. The result is how many heaps were found from that index on.
  EXPECT_EQ(GetHeaps(outer, 1, -1, children), 1);
  EXPECT_EQ(children[0], inner);
  EXPECT_EQ(GetHeaps(inner, 1, -1, nullptr), 0);
  // A null parent lists the top level, which holds at least the kernel heap and the scratch heap.
  long topLevel = GetHeaps(nullptr, 1, -1, nullptr);
  EXPECT_GE(topLevel, 2);
  EXPECT_EQ(GetHeaps(nullptr, 1, 1, children), 1);
  EXPECT_EQ(children[0], GetFirstHeap());
  EXPECT_EQ(GetHeaps(nullptr, topLevel + 1, -1, nullptr), 0);
  EXPECT_EQ(GetHeaps(outer, 1, 5, children), 1);  // only what is there is stored and counted
  // The heap's tree entry lies in the memory about to be freed, so it must be unlinked first or
  // the tree would point into a disposed block.
  RemoveHeapFromTree(static_cast<DaveHeap*>(inner));
  DisposPtr(memory);
}

// The heap structure and its master pointers lie inside the copied memory, so after a plain copy
// they still refer to the old place. RelocateHeap corrects them for the new base.
TEST(HeapResizeTest, RelocateHeapMakesAMovedHeapUsableAgain) {
  constexpr size_t kSize = 64 * 1024;
  void* from = std::aligned_alloc(kPage, kSize);
  void* to = std::aligned_alloc(kPage, kSize);
  Heap previous = GetHeap();
  DaveHeap* heap = NewHeap(from, kSize, kPage);
  SetHeap(heap);
  Handle handle = NewHandle(100);
  FillPattern(*handle, 100, 'm');
  Ptr pointer = NewPtr(50);
  FillPattern(pointer, 50, 'q');
  Ptr hole = NewPtr(30);
  Ptr fence = NewPtr(8);
  DisposPtr(hole);
  (void)fence;
  // Makes the old heap no longer current before it is copied and its memory freed.
  SetHeap(previous);
  std::memcpy(to, from, heap->extent);
  intptr_t delta = static_cast<char*>(to) - static_cast<char*>(from);
  // The heap structure sits at some offset within its memory, so its new address is found by
  // shifting the old one, not by taking the start of the new memory.
  auto* moved = reinterpret_cast<DaveHeap*>(reinterpret_cast<char*>(heap) + delta);
  RelocateHeap(moved, reinterpret_cast<uintptr_t>(to));
  // Freed before the checks, so they must hold without the old copy.
  std::free(from);
  EXPECT_EQ(moved->start, reinterpret_cast<uintptr_t>(to));
  EXPECT_EQ(moved->fixedHeap, moved);
  EXPECT_EQ(moved->relocHeap, moved);
  EXPECT_EQ(moved->semaphore, nullptr);
  EXPECT_EQ(FindHeap(to), moved);
  EXPECT_HEAP_SOUND(moved);
  // RelocateHeap cannot reach handles and pointers held by callers, so these are shifted by hand.
  // The master pointer that the shifted handle leads to has already been corrected.
  auto movedHandle = reinterpret_cast<Handle>(reinterpret_cast<char*>(handle) + delta);
  EXPECT_TRUE(HasPattern(*movedHandle, 100, 'm'));
  EXPECT_TRUE(HasPattern(pointer + delta, 50, 'q'));
  SetHeap(moved);
  // Growing to 2000 makes the moved heap search and change its free blocks, which shows that its
  // links work as well as its data.
  EXPECT_EQ(SetHandleSize(movedHandle, 2000), noErr);
  EXPECT_TRUE(HasPattern(*movedHandle, 100, 'm'));
  DisposHandle(movedHandle);
  EXPECT_HEAP_SOUND(moved);
  SetHeap(previous);
  // The previous heap is current again and the moved one is out of the tree before its memory
  // goes, so neither refers to freed memory.
  RemoveHeapFromTree(moved);
  std::free(to);
}

}  // namespace
