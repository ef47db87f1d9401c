// The memory interface: pointers and handles with their stamps, fake handles, the last error and the
// current heap kept in the task globals, statistics, byte operations and the allocators.
#include "base/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/BaseErrors.h"
#include "base/DaveHeap.h"
#include "base/HeapSetup.h"
#include "kernel/KernelHost.h"
#include "tests/support/HeapChecker.h"
#include "tests/support/TaskBodies.h"

namespace {

// Most tests work directly on the program's standalone heap; those that need a known layout or a
// small limit make a scratch heap, which becomes the current one. Calls report failure through a
// last-error word that a later call overwrites, so it is read straight after the call in question.
// The tests also touch global state, such as the current task id, the usage counters and the
// dispose hook. What they set there is put back before the test ends, as later tests run in the
// same process.
constexpr uint32_t kName = FourCharCode("abcd");

TEST(MemoryTest, EveryTestProgramHasTheStandaloneHeap) {
  ASSERT_NE(gKernelHeap, nullptr);
  EXPECT_TRUE(IsDaveHeap(gKernelHeap));
  EXPECT_EQ(GetHeap(), gKernelHeap);
  EXPECT_TRUE(gOSIsRunning);
  EXPECT_EQ(MaxHeapSize(gKernelHeap), 64u * 1024 * 1024);
  EXPECT_EQ(GetHeapSemaphore(gKernelHeap), nullptr);
  EXPECT_HEAP_SOUND(gKernelHeap);
}

TEST(MemoryTest, ZeroBytePointerIsValid) {
  // An empty block still has a header, so it has a real address, a size of 0 and an owning heap.
  Ptr pointer = NewPtr(0);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetPtrSize(pointer), 0u);
  EXPECT_EQ(PtrToHeap(pointer), GetHeap());
  // A pointer's block counts as busy from the start, which keeps compaction from moving it; an
  // unlocked handle reads 0.
  EXPECT_EQ(GetBlockBusy(pointer), 1);
  DisposPtr(pointer);
  EXPECT_EQ(MemError(), noErr);
}

TEST(MemoryTest, NamesAndOwnersShareOneWord) {
  Ptr pointer = NewNamedPtr(16, kName);
  EXPECT_EQ(GetPtrName(pointer), kName);
  EXPECT_EQ(GetPtrOwner(pointer), 0u);
  // Writing an owner replaces the name, and writing a name replaces the owner. The getter for the
  // other kind then answers 0.
  SetPtrOwner(pointer, 7);
  EXPECT_EQ(GetPtrName(pointer), 0u);
  EXPECT_EQ(GetPtrOwner(pointer), 7u);
  SetPtrName(pointer, kName);
  EXPECT_EQ(GetPtrName(pointer), kName);
  SetPtrType(pointer, 9);
  EXPECT_EQ(GetPtrType(pointer), 9);
  DisposPtr(pointer);

  Handle handle = NewNamedHandle(16, kName);
  EXPECT_EQ(GetHandleName(handle), kName);
  EXPECT_EQ(GetHandleOwner(handle), 0u);
  SetHandleOwner(handle, 5);
  EXPECT_EQ(GetHandleOwner(handle), 5u);
  SetHandleType(handle, 3);
  EXPECT_EQ(GetHandleType(handle), 3);
  DisposHandle(handle);

  // The getters answer 0 for null instead of reading a header.
  EXPECT_EQ(GetPtrOwner(nullptr), 0u);
  EXPECT_EQ(GetPtrType(nullptr), 0);
  EXPECT_EQ(GetHandleName(nullptr), 0u);
}

TEST(MemoryTest, BlocksAreStampedWithTheAllocatingTask) {
  unsigned long savedTask = gCurrentTaskId;
  // The stamp is taken during the allocation, so the id can go back at once and the block still
  // answers 42.
  gCurrentTaskId = 42;
  Ptr pointer = NewPtr(8);
  gCurrentTaskId = savedTask;
  EXPECT_EQ(GetPtrOwner(pointer), 42u);
  DisposPtr(pointer);
}

TEST(MemoryTest, NullAndFakeHandlesAreRefusedWhereARealOneIsNeeded) {
  EXPECT_EQ(HLock(nullptr), nullptr);
  EXPECT_EQ(MemError(), kMemErrBadHandle);
  char memory[100];
  std::memset(memory, 'x', sizeof memory);
  // A fake handle is a real master pointer aimed at the caller's memory. No block header precedes
  // that memory, so calls that would use one must answer a neutral value or an error.
  Handle fake = NewFakeHandle(memory, sizeof memory);
  ASSERT_NE(fake, nullptr);
  EXPECT_TRUE(IsFakeHandle(fake));
  EXPECT_EQ(*fake, memory);
  EXPECT_EQ(GetHandleSize(fake), 100u);
  EXPECT_EQ(SetHandleSize(fake, 10), kMemErrBadHandle);
  EXPECT_EQ(MemError(), kMemErrBadHandle);
  EXPECT_EQ(GetHandleSize(fake), 100u);
  EXPECT_EQ(memory[99], 'x');
  // Locking answers the data's address but counts nothing, as the state of 0 below shows.
  EXPECT_EQ(HLock(fake), memory);
  HUnlock(fake);
  EXPECT_EQ(HGetState(fake), 0);
  EXPECT_EQ(GetHandleOwner(fake), 0u);  // the data isn't the heap's: no header to read
  SetHandleType(fake, 4);
  EXPECT_EQ(memory[0], 'x');
  EXPECT_EQ(SetHandleSize(nullptr, 10), kMemErrBadHandle);
  EXPECT_EQ(GetHandleSize(nullptr), 0u);
  // Disposing gives back the master pointer alone, so the free count rises by one and the caller's
  // memory stays as it was.
  size_t freeMasters = static_cast<DaveHeap*>(GetHeap())->freeMasterCount;
  DisposHandle(fake);
  EXPECT_EQ(static_cast<DaveHeap*>(GetHeap())->freeMasterCount, freeMasters + 1);
  EXPECT_EQ(memory[0], 'x');
  EXPECT_HEAP_SOUND(GetHeap());
}

TEST(MemoryTest, HandToHandCopiesOrRefuses) {
  // The call takes the address of a handle variable, so both a null variable and a null address
  // have to be refused.
  Handle none = nullptr;
  EXPECT_EQ(HandToHand(&none), kMemErrBadHandle);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(HandToHand(nullptr), kMemErrBadHandle);

  Handle original = NewHandle(5);
  std::memcpy(*original, "hello", 5);
  // The call overwrites the variable with the copy. The original is kept under its own name, or it
  // could no longer be disposed.
  Handle variable = original;
  EXPECT_EQ(HandToHand(&variable), noErr);
  EXPECT_NE(variable, original);
  EXPECT_EQ(GetHandleSize(variable), 5u);
  EXPECT_EQ(std::memcmp(*variable, "hello", 5), 0);
  // Copying leaves no lock behind on the source.
  EXPECT_EQ(HGetState(original), 0);
  Handle copy = CopyHandle(original);
  EXPECT_EQ(std::memcmp(*copy, "hello", 5), 0);
  EXPECT_EQ(CopyHandle(nullptr), nullptr);
  DisposHandle(original);
  DisposHandle(variable);
  DisposHandle(copy);
}

TEST(MemoryTest, HandToHandAnswersOneWhenTheCopyCannotBeHad) {
  // The heap is at its full 8192 bytes from the start. After the first 5000 fewer than 3192 are
  // left, so a second 5000 can't be had.
  TScratchHeap scratch(8192, 8192);
  Handle original = NewHandle(5000);
  ASSERT_NE(original, nullptr);
  Handle variable = original;
  EXPECT_EQ(HandToHand(&variable), kHandToHandNoMemory);
  EXPECT_EQ(kHandToHandNoMemory, 1);
  // On failure the variable still names the original, so the caller loses nothing.
  EXPECT_EQ(variable, original);
  EXPECT_EQ(HGetState(original), 0);
  EXPECT_HEAP_SOUND(scratch.heap());
}

TEST(MemoryTest, LockStateCountsAndRestores) {
  TScratchHeap scratch(1 << 20, 4096);
  DisposHandle(NewHandle(0));  // the master-pointer block first
  // The layout matters: freeing this block opens a gap just below the handle's data, which
  // compaction can then close. The last pointer can't move and keeps that data apart from the free
  // space at the end.
  Ptr hole = NewPtr(64);
  Handle handle = NewHandle(32);
  Ptr hole2 = NewPtr(8);
  Ptr fixed = NewPtr(8);
  DisposPtr(hole);
  DisposPtr(hole2);
  HLock(handle);
  HLock(handle);
  EXPECT_EQ(HGetState(handle), 2);
  Ptr before = *handle;
  // With two locks held the data must stay where it is, in spite of the gap.
  CompactHeap(static_cast<DaveHeap*>(scratch.heap()), nullptr);
  EXPECT_EQ(*handle, before);
  // Setting the state replaces the count, so both locks go at once. The next compaction slides the
  // data down to where the first pointer was.
  HSetState(handle, 0);
  EXPECT_EQ(HGetState(handle), 0);
  CompactHeap(static_cast<DaveHeap*>(scratch.heap()), nullptr);
  EXPECT_EQ(*handle, hole);
  // Only the low byte is kept: 0x1FF becomes 0xFF, which is -1 as a signed byte.
  HSetState(handle, 0x1FF);
  EXPECT_EQ(HGetState(handle), -1);  // the count read as a signed byte
  HSetState(handle, 0);
  DisposHandle(handle);
  DisposPtr(fixed);
  EXPECT_HEAP_SOUND(scratch.heap());
}

TEST(MemoryTest, LockCountsStopShortOfTheSystemMark) {
  Handle handle = NewHandle(8);
  // 300 locks are more than a byte can count. Wrapping round would leave 44, an undercount; the
  // count stops one short of the system mark instead.
  for (int index = 0; index < 300; ++index)
    HLock(handle);
  EXPECT_EQ(GetBlockBusy(*handle), kSystemBusy - 1);
  HSetState(handle, 0);
  DisposHandle(handle);
}

TEST(MemoryTest, DisposingAHandleShrinksOnlyAboveFiveHundredTwelveFreeBytes) {
  for (bool isHandle : {true, false}) {
    TScratchHeap scratch(1 << 20, 1024);
    auto* heap = static_cast<DaveHeap*>(scratch.heap());
    // Small extent units let even a release of about 200 bytes show up as a smaller extent.
    SetHeapExtentUnits(heap, 64);
    DisposHandle(NewHandle(0));
    // This takes up the whole last free block, leaving no free bytes. The next allocation must
    // grow the heap, and its block lies at the end, where shrinking is possible.
    ASSERT_NE(NewPtr(heap->lastFree->size - kBlockHeaderSize), nullptr);
    ASSERT_EQ(heap->freeBytes, 0u);
    Handle handle = isHandle ? NewHandle(200) : nullptr;
    Ptr pointer = isHandle ? nullptr : NewPtr(200);
    size_t extent = heap->extent;
    // Releasing the block must leave less than 512 bytes free. Under that limit a disposed handle
    // keeps the extent, while a disposed pointer shrinks it regardless.
    ASSERT_LT(heap->freeBytes + 232, 512u);
    if (isHandle) {
      DisposHandle(handle);
      EXPECT_EQ(heap->extent, extent);
    } else {
      DisposPtr(pointer);
      EXPECT_LT(heap->extent, extent);
    }
    EXPECT_HEAP_SOUND(heap);
  }
}

TEST(MemoryTest, ClearedBlocksAreZero) {
  Ptr pointer = NewPtrClear(300);
  Handle handle = NewHandleClear(300);
  for (int index = 0; index < 300; ++index) {
    ASSERT_EQ(pointer[index], 0);
    ASSERT_EQ((*handle)[index], 0);
  }
  EXPECT_EQ(HGetState(handle), 0);
  DisposPtr(pointer);
  DisposHandle(handle);
}

TEST(MemoryTest, StatisticsFollowEveryAllocationResizeAndRelease) {
  // The counters cover the whole program, so the test compares differences from here and not
  // absolute values.
  Size pointers = gPtrsUsed;
  Size handles = gHandlesUsed;
  Ptr pointer = NewPtr(100);
  Handle handle = NewHandle(50);
  EXPECT_EQ(gPtrsUsed, pointers + 100);
  EXPECT_EQ(gHandlesUsed, handles + 50);
  // The block may move, so the result replaces the old pointer. The counter goes from 100 to 1000
  // over the start, not to 1100, because the old size is taken off.
  pointer = ReallocPtr(pointer, 1000);
  EXPECT_EQ(SetHandleSize(handle, 20), noErr);
  EXPECT_EQ(gPtrsUsed, pointers + 1000);
  EXPECT_EQ(gHandlesUsed, handles + 20);
  DisposPtr(pointer);
  DisposHandle(handle);
  EXPECT_EQ(gPtrsUsed, pointers);
  EXPECT_EQ(gHandlesUsed, handles);
}

TEST(MemoryTest, ReallocOfNullAllocatesAndFailureKeepsTheBlock) {
  TScratchHeap scratch(8192, 4096);
  Ptr pointer = ReallocPtr(nullptr, 10);
  ASSERT_NE(pointer, nullptr);
  std::memcpy(pointer, "0123456789", 10);
  // The null answer isn't stored in the variable, since the old block is still valid and its
  // address would be lost.
  EXPECT_EQ(ReallocPtr(pointer, 100000), nullptr);
  EXPECT_EQ(MemError(), kMemErrNoMemory);
  EXPECT_EQ(GetPtrSize(pointer), 10u);
  EXPECT_EQ(GetBlockBusy(pointer), 1);
  EXPECT_EQ(std::memcmp(pointer, "0123456789", 10), 0);
  Handle handle = NewHandle(10);
  EXPECT_EQ(SetHandleSize(handle, 100000), kMemErrNoMemory);
  EXPECT_EQ(GetHandleSize(handle), 10u);
  EXPECT_HEAP_SOUND(scratch.heap());
}

TEST(MemoryTest, LastErrorAndCurrentHeapLiveInTheTaskGlobals) {
  NewPtr(SIZE_MAX / 4);
  // The error is kept in an unsigned word of the task globals; the cast brings back its negative
  // value.
  EXPECT_EQ(static_cast<long>(gCurrentGlobals[-3]), kMemErrNoMemory);
  EXPECT_EQ(MemError(), kMemErrNoMemory);
  {
    TScratchHeap scratch(8192, 4096);
    EXPECT_EQ(reinterpret_cast<Heap>(gCurrentGlobals[-4]), scratch.heap());
    EXPECT_EQ(GetHeap(), scratch.heap());
    Ptr pointer = NewPtr(8);
    EXPECT_EQ(PtrToHeap(pointer), scratch.heap());
  }
  SetHeap(nullptr);
  EXPECT_EQ(GetHeap(), gKernelHeap);  // a null word means the kernel heap
  // Leaves a real heap in the word for the tests that follow.
  SetHeap(gKernelHeap);
}

TEST(MemoryTest, FailedMemoryErrorIsNeverSuccess) {
  HandToHand(nullptr);
  EXPECT_EQ(FailedMemoryError(), kMemErrBadHandle);
  // A successful call clears the last error. Asked for a failure code at that point, the function
  // falls back on "no memory", so a caller never reports success by mistake.
  DisposPtr(NewPtr(8));
  ASSERT_EQ(MemError(), noErr);
  EXPECT_EQ(FailedMemoryError(), kMemErrNoMemory);
}

TEST(MemoryTest, BlockOperationsWorkInTheBlocksOwnHeap) {
  TScratchHeap scratch(1 << 20, 4096);
  Ptr pointer = NewPtr(16);
  Handle handle = NewHandle(16);
  // With another heap current, the calls below have to find the owning heap from the block itself,
  // and they must leave the current heap alone.
  SetHeap(gKernelHeap);
  Size before = TotalFreeInHeap(scratch.heap());
  DisposPtr(pointer);
  EXPECT_EQ(SetHandleSize(handle, 4000), noErr);
  EXPECT_EQ(GetHeap(), gKernelHeap);
  // Releasing 16 bytes and growing the handle from 16 to 4000 must show in the scratch heap's free
  // total.
  EXPECT_NE(TotalFreeInHeap(scratch.heap()), before);
  EXPECT_EQ(HandleToHeap(handle), scratch.heap());
  DisposHandle(handle);
  SetHeap(scratch.heap());
  EXPECT_HEAP_SOUND(scratch.heap());
  EXPECT_HEAP_SOUND(gKernelHeap);
}

TEST(MemoryTest, HeapStatistics) {
  KernelWorldResult result = RunInTasks({[] {
    TScratchHeap scratch(1 << 20, 4096);
    auto* heap = static_cast<DaveHeap*>(scratch.heap());
    // A null argument stands for the current heap, which is the scratch heap here.
    EXPECT_EQ(TotalFreeInHeap(nullptr), heap->freeBytes);
    // With a single free block, the largest usable size is the free total less one header.
    EXPECT_EQ(LargestFreeInHeap(nullptr), heap->freeBytes - kBlockHeaderSize);
    EXPECT_EQ(CountFreeBlocks(nullptr), 1u);
    EXPECT_EQ(TotalUsedInHeap(nullptr), 4096 - heap->freeBytes);
    EXPECT_EQ(MaxHeapSize(nullptr), 1u << 20);
    EXPECT_EQ(GetHeapReleaseable(nullptr), 0u);
    // The system's free memory is what the heap may still grow by, 1048576 - 4096, plus what is
    // free inside it.
    EXPECT_EQ(TotalSystemFree(), (1u << 20) + heap->freeBytes - 4096);
    EXPECT_EQ(SystemRAMSize(), 1u << 20);
    EXPECT_EQ(GetMinimumHeapSize(), 572u);
    EXPECT_EQ(HeapSeed(nullptr), 0u);
    SetHeapRefcon(99, nullptr);
    EXPECT_EQ(GetHeapRefcon(scratch.heap()), 99u);
    // Creating a lock needs the kernel, which is why this body runs in a task.
    EXPECT_EQ(AddSemaphoreToHeap(nullptr), noErr);
    ASSERT_NE(GetHeapSemaphore(nullptr), nullptr);
    Ptr pointer = NewPtr(10);  // under the heap's lock
    DisposPtr(pointer);
    EXPECT_EQ(ClobberHeapSemaphore(nullptr), noErr);
    EXPECT_EQ(GetHeapSemaphore(nullptr), nullptr);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(MemoryTest, BlockMoveTakesTheSourceFirstAndAllowsOverlap) {
  // The regions overlap in both directions. In the first case a plain forward copy would read
  // bytes it had just written and give "abababah"; the right result keeps "abcde" whole from
  // offset 2.
  struct Case {
    size_t from, to, count;
    const char* expected;
  } cases[] = {
      {0, 2, 5, "ababcdeh"},
      {2, 0, 5, "cdefgfgh\0\0"},
      {0, 0, 8, "abcdefgh"},
      {1, 3, 0, "abcdefgh"},
  };
  for (const Case& c : cases) {
    char buffer[11] = "abcdefgh";
    BlockMove(buffer + c.from, buffer + c.to, c.count);
    // The length stops at the first zero, so the extra zeros in the second case aren't compared.
    EXPECT_EQ(std::memcmp(buffer, c.expected, std::strlen(c.expected)), 0) << c.from << "->" << c.to;
  }
  char buffer[9] = "abcdefgh";
  // The source comes first here too: this gives "aabcefgh", and the copy after it puts "ef" at the
  // front.
  MoveBytes(buffer, buffer + 1, 3);
  CopyBytes(buffer + 4, buffer, 2);
  EXPECT_EQ(std::memcmp(buffer, "efbcefgh", 8), 0);
}

TEST(MemoryTest, FillAndCompareBytes) {
  unsigned char buffer[11] = {};
  // The count is in bytes and needn't be a multiple of four: after two whole words, the last two
  // bytes take the first half of the pattern. The byte at index 10 shows that nothing is written
  // past the end.
  FillLongs(buffer, 10, 0x11223344);
  uint32_t value = 0x11223344;
  unsigned char image[4];
  // The pattern is compared as it lies in memory, so the test holds for either byte order.
  std::memcpy(image, &value, 4);
  for (int index = 0; index < 10; ++index)
    EXPECT_EQ(buffer[index], image[index % 4]) << index;
  EXPECT_EQ(buffer[10], 0);
  FillBytes(buffer, 3, 0xAB);
  EXPECT_EQ(buffer[2], 0xAB);
  ZeroBytes(buffer, 11);
  EXPECT_TRUE(EqualBytes(buffer, "\0\0\0\0", 4));
  EXPECT_FALSE(EqualBytes("ab", "ac", 2));
  const char a[] = "\x0F\xF0";
  const char b[] = "\xFF\xFF";
  char out[2];
  // The answer is the first source, not the output buffer. 0x0F against 0xFF gives 0xF0, and 0xF0
  // gives 0x0F.
  EXPECT_EQ(XORBytes(a, b, out, 2), a);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xF0);
  EXPECT_EQ(static_cast<unsigned char>(out[1]), 0x0F);
}

TEST(MemoryTest, Allocators) {
  THeapAllocator* allocator = THeapAllocator::GetGlobalAllocator();
  EXPECT_EQ(allocator, THeapAllocator::GetGlobalAllocator());
  // A request for 0 bytes is raised to 1.
  void* piece = allocator->Allocate(0);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(GetPtrSize(static_cast<Ptr>(piece)), 1u);
  allocator->Deallocate(piece);
  allocator->Deallocate(nullptr);

  char region[10];
  TNoReuseAllocator noReuse(region, sizeof region);
  // Pieces are cut one after another: 4 and 6 use up the 10 bytes. Deallocating returns nothing to
  // the region, so even 1 byte is refused afterwards.
  EXPECT_EQ(noReuse.Allocate(4), region);
  EXPECT_EQ(noReuse.Allocate(6), region + 4);
  EXPECT_EQ(noReuse.Allocate(1), nullptr);
  noReuse.Deallocate(region);
  EXPECT_EQ(noReuse.Allocate(1), nullptr);
}

TEST(MemoryTest, WiredPointersAreNotOffered) {
  EXPECT_EQ(NewWiredPtr(10), nullptr);
  DisposeWiredPtr(nullptr);
  Ptr pointer = NewPtr(10);
  EXPECT_EQ(LockPtr(pointer), 0);
  EXPECT_EQ(UnlockPtr(pointer), 0);
  DisposPtr(pointer);
}

// The hook is a plain function that can't carry state of its own, so the pointer it saw is left
// here.
Ptr gDisposeChecked = nullptr;
void RecordDispose(Ptr pointer) {
  gDisposeChecked = pointer;
}

TEST(MemoryTest, TheHostsDisposeCheckSeesEveryPointerFirst) {
  gHostDisposeCheck = RecordDispose;
  Ptr pointer = NewPtr(10);
  DisposPtr(pointer);
  // The hook is cleared before anything is checked, so later disposals don't go through it.
  gHostDisposeCheck = nullptr;
  EXPECT_EQ(gDisposeChecked, pointer);
}

}  // namespace
