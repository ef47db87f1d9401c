// Heap set-up: the standalone and kernel heaps, heaps in plain memory, and heaps over paged memory
// (plain, persistent, segregated, re-made empty and revived).
#include "base/HeapSetup.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/HeapWalk.h"
#include "kernel/KernelHost.h"
#include "kernel/MemObjects.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"
#include "tests/support/HeapChecker.h"
#include "tests/support/TaskBodies.h"

namespace {

// Heaps are made through the set-up calls and then examined from inside, by reading the fields
// behind the opaque heap pointer. The two host heaps replace the program's kernel heap for the
// length of one body, while the heap in plain memory lives inside a block of the current heap.
// Paged heaps are made in bodies run by the kernel's test runners, whose result is checked once
// the run is over. The current heap is shared state: a test that switches it switches back before
// the heap under test is taken down, or later allocations would go to memory that is gone.
constexpr size_t kPage = 4096;

// The cast checks nothing, so the pointer has to be one that a set-up call produced. Null stays
// null.
DaveHeap* AsDave(Heap heap) {
  return static_cast<DaveHeap*>(heap);
}

// Used after a heap is destroyed, so the address is a plain number kept from before and isn't read
// through. The bounds are needed as outputs but are dropped; the result code alone gives the
// answer.
bool AreaExists(VAddr address) {
  VAddr start = 0;
  VAddr end = 0;
  return GetHeapAreaInfo(address, &start, &end) == 0;
}

// Runs a body with another kernel heap in place, then puts the test program's heap back.
template <typename Body>
void WithKernelHeapReplaced(Body body) {
  // Both words are saved because setting up a host heap changes the kernel heap and the current
  // heap together.
  Heap savedKernel = gKernelHeap;
  Heap savedCurrent = GetHeap();
  body();
  // The new heap must be picked up before the old one is put back, as nothing else holds a pointer
  // to it.
  auto* made = AsDave(gKernelHeap);
  gKernelHeap = savedKernel;
  SetHeap(savedCurrent);
  // If the body installed nothing, the kernel heap is still the program's own, and unmapping that
  // would take away memory in use.
  if (made != nullptr && made != savedKernel) {
    // The heap's record lies within its own memory, so it leaves the tree while that memory is
    // still mapped. The page rounding turns a size of 5000 into 8192.
    RemoveHeapFromTree(made);
    // The host heap's memory is a mapping of whole pages of the heap's largest size.
    munmap(reinterpret_cast<void*>(made->start), (made->maximumSize + kPage - 1) / kPage * kPage);
  }
}

TEST(HeapSetupTest, TheStandaloneHeapStartsAtOnePageAndGrowsByPages) {
  EXPECT_EQ(HostKernelHeapSize(), kDefaultKernelHeapSize);
  WithKernelHeapReplaced([] {
    // A size of 0 asks for the default: the maximum comes out as 33554432 bytes, which is 32 MB.
    InitHostStandaloneHeap(0);
    DaveHeap* heap = AsDave(gKernelHeap);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(GetHeap(), heap);
    EXPECT_EQ(MaxHeapSize(heap), 33554432u);
    EXPECT_EQ(heap->extent, kPage);
    EXPECT_EQ(heap->semaphore, nullptr);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetExceptionHandler(), nullptr);
    // 10000 bytes can't fit in the first 4096, so the heap has to grow. An extent above 10000 that
    // is a multiple of 4096 is at least 12288.
    Ptr pointer = NewPtr(10000);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(heap->extent % kPage, 0u);
    EXPECT_GT(heap->extent, 10000u);
    EXPECT_HEAP_SOUND(heap);
  });
}

TEST(HeapSetupTest, TheKernelHeapHasTheSizeTheHostSet) {
  // The size has to be set first, because the heap reads it when it is made.
  HostSetKernelHeapSize(1 << 20);
  EXPECT_EQ(HostKernelHeapSize(), 1u << 20);
  WithKernelHeapReplaced([] {
    Heap heap = InitHostKernelHeap();
    EXPECT_EQ(heap, gKernelHeap);
    EXPECT_EQ(MaxHeapSize(heap), 1u << 20);
    EXPECT_EQ(AsDave(heap)->extent, kPage);
    EXPECT_HEAP_SOUND(heap);
  });
  // The setting outlives this test, and the standalone heap's test expects the default whatever
  // order the tests run in.
  HostSetKernelHeapSize(kDefaultKernelHeapSize);
}

TEST(HeapSetupTest, HeapsInPlainMemoryGrowByKilobytes) {
  Ptr memory = NewPtr(16384);
  Heap heap = nullptr;
  ASSERT_EQ(NewHeapAt(memory, 16384, &heap), noErr);
  EXPECT_EQ(AsDave(heap)->extent, 1024u);
  EXPECT_EQ(AsDave(heap)->extentUnit, 1024u);
  // This address lies in the outer heap's block as well as in the new heap, so the lookup must
  // answer the innermost heap.
  EXPECT_EQ(FindHeap(memory + 100), heap);
  Heap previous = GetHeap();
  SetHeap(heap);
  // 2000 bytes don't fit in the first 1024, so this grows the extent; the request for 20000 can't
  // succeed within 16384 bytes of memory.
  EXPECT_NE(NewPtr(2000), nullptr);
  EXPECT_EQ(AsDave(heap)->extent % 1024, 0u);
  EXPECT_EQ(NewPtr(20000), nullptr);
  SetHeap(previous);
  EXPECT_HEAP_SOUND(heap);
  // The tree must let go of the heap before its memory is released, or later lookups would walk
  // into a freed block.
  RemoveHeapFromTree(AsDave(heap));
  DisposPtr(memory);
  Heap tooSmall = nullptr;
  // 64 bytes are too few for a heap's own bookkeeping, so the call reports an error.
  char tiny[64];
  EXPECT_EQ(NewHeapAt(tiny, sizeof tiny, &tooSmall), kMemErrNoMemory);
}

TEST(HeapSetupTest, PagedHeapsHaveALockAndGrowThroughTheKernel) {
  KernelWorldResult result = RunInTasks({[] {
    struct Case {
      unsigned long flags;
      size_t unit;
    } cases[] = {{0, 1024}, {kVMHeapPageAligned, kPage}};
    for (const Case& c : cases) {
      Heap heap = nullptr;
      ASSERT_EQ(NewVMHeap(0, 64 * 1024, &heap, c.flags), noErr);
      DaveHeap* dave = AsDave(heap);
      EXPECT_NE(dave->semaphore, nullptr);
      EXPECT_EQ(dave->paged, 1u);
      EXPECT_EQ(dave->extentUnit, c.unit);
      // Only the page-aligned case pins the start down. With flags of 0 the remainder is compared
      // with itself, so any start is accepted.
      EXPECT_EQ(dave->start % c.unit, c.flags ? 0u : dave->start % c.unit);
      // The maximum may be rounded up, hence a lower bound and not an exact size.
      EXPECT_GE(dave->maximumSize, 64u * 1024);
      Heap previous = GetHeap();
      SetHeap(heap);
      Ptr pointer = NewPtr(10000);
      EXPECT_NE(pointer, nullptr);
      EXPECT_EQ(dave->committedExtent, dave->extent);
      DisposPtr(pointer);
      // Releasing the block can shrink the extent while the memory stays committed; the difference
      // is what the heap could still give back.
      EXPECT_EQ(GetHeapReleaseable(heap), dave->committedExtent - dave->extent);
      EXPECT_EQ(NewPtr(100 * 1024), nullptr);
      SetHeap(previous);
      EXPECT_HEAP_SOUND(heap);
      // The start is copied out now because the heap's record goes away with its area.
      VAddr start = dave->start;
      EXPECT_EQ(DestroyVMHeap(heap), noErr);
      EXPECT_FALSE(AreaExists(start));
    }
    EXPECT_EQ(DestroyVMHeap(nullptr), noErr);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(HeapSetupTest, PersistentHeapsAreMadeInADomainAndFoundByName) {
  // In the booted kernel, whose domains are the areas; the task's default area is its heap domain.
  KernelWorldResult result = RunBootedTest([] {
    constexpr unsigned long kName = FourCharCode("pers");
    Heap heap = nullptr;
    // No domain has this id, so the call fails and leaves the heap variable as it was.
    EXPECT_EQ(NewPersistentVMHeap(0x7771, 32 * 1024, &heap, 0, kName), kMemErrAreaNotFound);
    EXPECT_EQ(heap, nullptr);
    // A domain of 0 stands for the task's default, which the record below shows to be the one
    // named "user".
    ASSERT_EQ(NewPersistentVMHeap(0, 32 * 1024, &heap, 0, kName), noErr);
    // The flags are 0 here too, yet the unit is a whole page, where a plain paged heap with flags
    // of 0 grows by 1024.
    EXPECT_EQ(AsDave(heap)->extentUnit, kPage);
    EXPECT_EQ(AsDave(heap)->start % kPage, 0u);
    PersistentDBEntry entry;
    ASSERT_EQ(MemObjManager::FindEntryByName(kMemObjPersistent, kName, &entry), 0);
    EXPECT_EQ(entry.fHeap, heap);
    EXPECT_EQ(entry.fStart, AsDave(heap)->start);
    EXPECT_GE(entry.fLength, 32u * 1024);
    unsigned long userDomain = 0;
    MemObjManager::FindDomainId(FourCharCode("user"), &userDomain);
    EXPECT_EQ(entry.fPersistentRef, userDomain);
    void* found = nullptr;
    EXPECT_EQ(MemObjManager::FindHeapRef(kName, &found), 0);
    EXPECT_EQ(found, heap);
    // A taken name is refused and the variable stays null; the first heap keeps the name.
    Heap again = nullptr;
    EXPECT_EQ(NewPersistentVMHeap(0, 32 * 1024, &again, 0, kName), kOSErrPersistentNameTaken);
    EXPECT_EQ(again, nullptr);

    VAddr start = AsDave(heap)->start;
    EXPECT_EQ(DeletePersistentVMHeap(kName), noErr);
    EXPECT_FALSE(AreaExists(start));
    // A second deletion finds nothing, which shows that the first one removed the name along with
    // the memory.
    EXPECT_EQ(DeletePersistentVMHeap(kName), kOSErrBadObject);
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST(HeapSetupTest, ASegregatedHeapWithoutAHandlePartIsOneHeap) {
  KernelWorldResult result = RunInTasks({[] {
    Heap heap = nullptr;
    ASSERT_EQ(NewSegregatedVMHeap(0, 32 * 1024, 0, &heap, 0), noErr);
    // With a handle size of 0 the heap serves as its own handle part and its own master-pointer
    // part.
    EXPECT_EQ(GetRelocHeap(AsDave(heap)), heap);
    EXPECT_EQ(GetMPHeap(AsDave(heap)), heap);
    DestroyVMHeap(heap);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(HeapSetupTest, ASegregatedHeapKeepsPointersHandlesAndMasterPointersApart) {
  KernelWorldResult result = RunInTasks({[] {
    Heap heap = nullptr;
    // The call answers the pointer part; the other two are reached through its links.
    ASSERT_EQ(NewSegregatedVMHeap(0, 64 * 1024, 64 * 1024, &heap, 0), noErr);
    DaveHeap* pointers = AsDave(heap);
    DaveHeap* handles = pointers->relocHeap;
    DaveHeap* masters = pointers->mpHeap;
    ASSERT_NE(handles, pointers);
    ASSERT_NE(masters, pointers);
    EXPECT_EQ(masters->relocHeap, handles);
    EXPECT_EQ(handles->relocHeap, handles);
    EXPECT_EQ(handles->mpHeap, masters);
    EXPECT_EQ(handles->fixedHeap, pointers);
    EXPECT_EQ(masters->fixedHeap, pointers);
    // One lock serves the three parts, since work on a handle can touch its data in one and its
    // master pointer in another.
    EXPECT_EQ(masters->semaphore, pointers->semaphore);
    EXPECT_EQ(handles->semaphore, pointers->semaphore);
    Heap previous = GetHeap();
    SetHeap(heap);
    Ptr pointer = NewPtr(100);
    Handle handle = NewHandle(100);
    ASSERT_NE(handle, nullptr);
    std::memset(*handle, 'h', 100);
    // A handle spans two parts: its data is in the handle heap, while the handle itself is the
    // address of a master pointer in the third heap.
    EXPECT_EQ(PtrToHeap(pointer), pointers);
    EXPECT_EQ(HandleToHeap(handle), handles);
    EXPECT_EQ(FindHeap(handle), masters);
    // Growing from 100 to 5000 bytes may move the data, so the next line goes through the handle
    // again. Byte 99 is the last one written before.
    EXPECT_EQ(SetHandleSize(handle, 5000), noErr);
    EXPECT_EQ((*handle)[99], 'h');
    DisposHandle(handle);
    DisposPtr(pointer);
    SetHeap(previous);
    EXPECT_HEAP_SOUND(pointers);
    EXPECT_HEAP_SOUND(handles);
    EXPECT_HEAP_SOUND(masters);
    // The starts are copied first, because one destroy call on the pointer part takes down the
    // three areas and the records in them.
    VAddr starts[] = {pointers->start, handles->start, masters->start};
    EXPECT_EQ(DestroyVMHeap(heap), noErr);
    for (VAddr start : starts)
      EXPECT_FALSE(AreaExists(start));
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(HeapSetupTest, ZapHeapWantsAnAreaAndTheConfirmationWord) {
  KernelWorldResult result = RunInTasks({[] {
    Heap heap = nullptr;
    ASSERT_EQ(NewVMHeap(0, 64 * 1024, &heap, 0), noErr);
    Heap previous = GetHeap();
    SetHeap(heap);
    // This pushes the extent above 20000, so a refused call can be told from one that reset the
    // heap. The block isn't disposed because re-making the heap discards it.
    NewPtr(20000);
    SetHeap(previous);
    void* area = reinterpret_cast<void*>(AsDave(heap)->start);
    // One argument is wrong in each case: a null area, a confirmation word off by one, and an
    // address that belongs to no area.
    struct Case {
      void* area;
      uint32_t confirmation;
      long expected;
    } cases[] = {
        {nullptr, kZapHeapConfirmation, kOSErrBadParameter},
        {area, kZapHeapConfirmation + 1, kOSErrBadParameter},
        {reinterpret_cast<void*>(16), kZapHeapConfirmation, kOSErrBadParameter},
    };
    for (const Case& c : cases)
      EXPECT_EQ(ZapHeap(c.area, c.confirmation, false), c.expected);
    EXPECT_GT(AsDave(heap)->extent, 20000u);  // untouched so far
    ASSERT_EQ(ZapHeap(area, kZapHeapConfirmation, false), noErr);
    // The heap's record sits just behind the first block header, so the re-made heap has the old
    // address and old heap pointers still match.
    auto* zapped = reinterpret_cast<DaveHeap*>(static_cast<char*>(area) + kBlockHeaderSize);
    EXPECT_EQ(zapped, heap);
    EXPECT_EQ(zapped->extent, 1024u);
    EXPECT_EQ(zapped->paged, 1u);
    EXPECT_EQ(CountFreeBlocks(zapped), 1u);
    EXPECT_EQ(FindHeap(area), zapped);
    EXPECT_HEAP_SOUND(zapped);
    EXPECT_EQ(DestroyVMHeap(zapped), noErr);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(HeapSetupTest, ResurrectVMHeapRevivesAHeapFoundAgain) {
  KernelWorldResult result = RunInTasks({[] {
    Heap heap = nullptr;
    ASSERT_EQ(NewVMHeap(0, 64 * 1024, &heap, kVMHeapPageAligned), noErr);
    DaveHeap* dave = AsDave(heap);
    // The next lines imitate a heap whose memory outlived its set-up: no lock, stale commit
    // figures and no place in the tree. Revival has to rebuild all of these.
    ClobberHeapSemaphore(heap);
    dave->committedExtent = 3 * dave->extent;
    dave->requestedExtent = 0;
    RemoveHeapFromTree(dave);
    EXPECT_EQ(ResurrectVMHeap(heap), noErr);
    EXPECT_EQ(dave->committedExtent, dave->extent);
    EXPECT_EQ(dave->requestedExtent, dave->extent);
    EXPECT_NE(dave->semaphore, nullptr);
    EXPECT_EQ(FindHeap(reinterpret_cast<void*>(dave->start + 100)), dave);
    // Zeroed memory doesn't pass for a heap, so the call must refuse it.
    char notAHeap[64] = {};
    EXPECT_EQ(ResurrectVMHeap(notAHeap), kOSErrBadParameter);
    DestroyVMHeap(heap);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
