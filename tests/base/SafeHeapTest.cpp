// Safe heaps: page layout, the physical-size and split rules, freeing with the rover, giving back empty
// pages, the memory interface while a safe heap is current, and wired heaps over paged memory.
#include "base/SafeHeap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/BaseErrors.h"
#include "base/DaveHeap.h"
#include "base/HeapSetup.h"
#include "tests/support/HeapChecker.h"
#include "tests/support/TaskBodies.h"

namespace {

// Host pages for safe heaps, released when the test ends.
class TPages {
 public:
  // The pages must start on a page boundary, since heap addresses are worked out from page starts.
  // aligned_alloc gets a size that is a whole number of pages.
  explicit TPages(size_t count)
      : fMemory(static_cast<char*>(std::aligned_alloc(kSafePageSize, count * kSafePageSize))) {
    // Clearing the memory matters to the tests that expect no page to be made: leftover bytes
    // could otherwise look like a page record.
    std::memset(fMemory, 0, count * kSafePageSize);
  }
  ~TPages() { std::free(fMemory); }
  char* Page(size_t index) { return fMemory + index * kSafePageSize; }

 private:
  char* fMemory;
};

// A null heap makes the first page start a new heap, and the later pages join it. The result is
// the oldest page, which names the heap from then on, while newest points to the last one added.
// The heap lives inside the TPages memory and must not be used after it.
SSafeHeapPage* NewSafeHeap(TPages& pages, size_t count) {
  AddPartialPageToSafeHeap(pages.Page(0), nullptr);
  auto* heap = reinterpret_cast<SSafeHeapPage*>(pages.Page(0));
  for (size_t index = 1; index < count; ++index)
    AddPartialPageToSafeHeap(pages.Page(index), heap);
  return heap;
}

TEST(SafeHeapTest, AWholePageHoldsFourThousandBytesOfBlocks) {
  TPages pages(1);
  SSafeHeapPage* heap = NewSafeHeap(pages, 1);
  EXPECT_TRUE(IsSafeHeap(heap));
  EXPECT_FALSE(IsDaveHeap(heap));
  EXPECT_FALSE(IsSafeHeap(gKernelHeap));
  // The page record takes 88 bytes, the blocks 4000, and the end sentinel starts at 88 + 4000 =
  // 4088. The sentinel holds the page's own address.
  EXPECT_EQ(heap->freeBytes, kSafePageBlockBytes);
  EXPECT_TRUE(SafeHeapIsEmpty(heap));
  EXPECT_EQ(heap->newest, heap);
  EXPECT_EQ(SafeHeapEndSentinelFor(heap), reinterpret_cast<uintptr_t>(pages.Page(0)) + 4088);
  EXPECT_EQ(*reinterpret_cast<uintptr_t*>(pages.Page(0) + 4088), reinterpret_cast<uintptr_t>(heap));
  EXPECT_EQ(CheckSafeHeap(heap), "");
}

TEST(SafeHeapTest, APartialPageHoldsLessByItsOffset) {
  // The space for blocks is 4000 less the offset after rounding it up to 8. Offset 3992 leaves the
  // last usable 8 bytes, while 3993 rounds to 4000 and leaves none, so no page is made.
  struct Case {
    size_t offset;
    bool made;
    size_t blocks;
  } cases[] = {{0, true, 4000}, {8, true, 3992},  {1000, true, 3000},
               {3992, true, 8}, {3993, false, 0}, {3, true, 3992}};  // rounded up to 8
  for (const Case& c : cases) {
    TPages pages(1);
    AddPartialPageToSafeHeap(pages.Page(0) + c.offset, nullptr);
    // Repeats the rounding up to 8 to find where the record should lie: offset 3 gives (3 + 7) &
    // ~7 = 8.
    auto* page =
        reinterpret_cast<SSafeHeapPage*>((reinterpret_cast<uintptr_t>(pages.Page(0)) + c.offset + 7) & ~7ul);
    EXPECT_EQ(IsSafeHeap(page), c.made) << c.offset;
    if (c.made) {
      EXPECT_EQ(page->freeBytes, c.blocks) << c.offset;
      EXPECT_EQ(CheckSafeHeap(page), "") << c.offset;
    }
  }
}

TEST(SafeHeapTest, BlocksAreTheSizeRoundedToFourPlusAHeader) {
  // Physical size is the request rounded up to 4 plus a 4-byte header, so 5 gives 8 + 4 = 12. A
  // request of 3996 fills the page and 3997 would need 4004. SIZE_MAX has to be refused before
  // rounding can wrap it to a small number.
  struct Case {
    size_t asked;
    size_t physical;  // 0: refused
  } cases[] = {{0, 4}, {1, 8}, {4, 8}, {5, 12}, {100, 104}, {3996, 4000}, {3997, 0}, {SIZE_MAX, 0}};
  for (const Case& c : cases) {
    TPages pages(1);
    SSafeHeapPage* heap = NewSafeHeap(pages, 1);
    void* data = SafeHeapAlloc(c.asked, heap);
    if (c.physical == 0) {
      EXPECT_EQ(data, nullptr) << c.asked;
      continue;
    }
    ASSERT_NE(data, nullptr) << c.asked;
    // The block reports the size asked for and not the rounded one, so the padding has to be
    // recorded as well.
    EXPECT_EQ(SafeHeapBlockSize(data), c.asked);
    // The block's header is the 4 bytes just before the data.
    auto* block = reinterpret_cast<SSafeHeapBlock*>(static_cast<char*>(data) - 4);
    EXPECT_EQ(block->Size(), c.physical) << c.asked;
    EXPECT_TRUE(IsSafeHeapBlock(data));
    EXPECT_EQ(CheckSafeHeap(heap), "");
  }
  EXPECT_EQ(SafeHeapBlockSize(nullptr), 0u);
}

TEST(SafeHeapTest, ARestOfTwelveBytesSplitsAndLessIsUsedWhole) {
  struct Case {
    size_t rest;
    bool split;
  } cases[] = {{12, true}, {8, false}, {4, false}, {0, false}, {16, true}};
  for (const Case& c : cases) {
    TPages pages(1);
    SSafeHeapPage* heap = NewSafeHeap(pages, 1);
    // Chosen so that the block leaves exactly rest bytes of the page. For a rest of 12 the request
    // is 3984, which takes 3988 with its header.
    size_t asked = kSafePageBlockBytes - c.rest - kSafeBlockHeaderSize;
    void* data = SafeHeapAlloc(asked, heap);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(SafeHeapBlockSize(data), asked);
    // A rest below 12 bytes goes to the block, so no free bytes remain and the rover is null. The
    // size reported above still leaves that extra out.
    EXPECT_EQ(heap->freeBytes, c.split ? c.rest : 0u) << c.rest;
    EXPECT_EQ(heap->rover != nullptr, c.split) << c.rest;
    EXPECT_EQ(CheckSafeHeap(heap), "");
  }
}

TEST(SafeHeapTest, FreedNeighboursOfTheRoverMergeWithIt) {
  TPages pages(1);
  SSafeHeapPage* heap = NewSafeHeap(pages, 1);
  // Each block takes 104 bytes, so a, b and c lie side by side and the rover's free block follows
  // c.
  void* a = SafeHeapAlloc(100, heap);
  void* b = SafeHeapAlloc(100, heap);
  void* c = SafeHeapAlloc(100, heap);
  SafeHeapFree(b);  // b is smaller than the rover: stays apart
  EXPECT_EQ(CheckSafeHeap(heap), "");
  SafeHeapFree(c);  // the rover follows c: c absorbs it
  EXPECT_EQ(heap->rover, reinterpret_cast<SSafeHeapBlock*>(static_cast<char*>(c) - 4));
  SafeHeapFree(a);
  EXPECT_EQ(CheckSafeHeap(heap), "");
  // A large allocation merges the scattered free blocks as it walks.
  void* whole = SafeHeapAlloc(3996, heap);
  EXPECT_EQ(whole, a);
  EXPECT_EQ(CheckSafeHeap(heap), "");
  SafeHeapFree(nullptr);
}

// A page that counts the pages handed back. It adds no fields: the page's blocks follow the record.
int gPagesFreed = 0;
class TCountingPage : public SSafeHeapPage {
 public:
  // Counts and releases nothing, because TPages owns the memory and frees it at the end of the
  // test.
  void FreePage() override { ++gPagesFreed; }
};

TEST(SafeHeapTest, AnEmptiedWholePageWithAnOlderPageIsGivenBack) {
  TPages pages(2);
  SSafeHeapPage* heap = NewSafeHeap(pages, 1);
  gPagesFreed = 0;
  // Placement new builds the page in the test's own memory, so there is no matching delete.
  auto* second = new (pages.Page(1)) TCountingPage;
  second->Init(7, 9, heap);
  EXPECT_EQ(heap->newest, second);
  EXPECT_EQ(second->pageAddress, 7u);
  EXPECT_EQ(second->physicalPage, 9u);
  EXPECT_EQ(second->FirstPage(), heap);
  void* newer = SafeHeapAlloc(100, heap);  // the newest page is tried first
  EXPECT_EQ(SafeHeapPageOf(newer), second);
  void* older = SafeHeapAlloc(3996, heap);  // doesn't fit the newest any more: the older page
  EXPECT_EQ(SafeHeapPageOf(older), heap);
  EXPECT_EQ(CheckSafeHeap(heap), "");
  // This was the only block on the second page. The page is handed back once and unlinked, leaving
  // the oldest page as the newest too.
  SafeHeapFree(newer);
  EXPECT_EQ(gPagesFreed, 1);
  EXPECT_EQ(heap->newest, heap);
  EXPECT_EQ(heap->newer, nullptr);
  EXPECT_EQ(CheckSafeHeap(heap), "");
  SafeHeapFree(older);  // the oldest page stays
  EXPECT_TRUE(SafeHeapIsEmpty(heap));
  EXPECT_EQ(CheckSafeHeap(heap), "");
  EXPECT_EQ(SafeHeapAlloc(4000, heap), nullptr);  // no page manager gives more pages
}

TEST(SafeHeapTest, TheMemoryInterfaceUsesTheCurrentSafeHeap) {
  KernelWorldResult result = RunInTasks({[] {
    TPages pages(2);
    SSafeHeapPage* heap = NewSafeHeap(pages, 2);
    Heap previous = GetHeap();
    Size pointersBefore = gPtrsUsed;
    // NewPtr and its relatives take no heap argument and work on the current heap, so this line
    // decides where the blocks below come from.
    SetHeap(heap);
    Ptr pointer = NewPtr(10);
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(IsSafeHeapBlock(pointer));
    EXPECT_EQ(GetPtrSize(pointer), 10u);
    // The count goes up by the 10 bytes asked for and not by the block's physical size.
    EXPECT_EQ(gPtrsUsed, pointersBefore + 10);
    std::memcpy(pointer, "safe block", 10);
    Ptr grown = ReallocPtr(pointer, 2000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "safe block", 10), 0);
    // A block of 5000 bytes can't fit in a page. The old pointer must stay valid with its
    // contents, so the caller still has to dispose of it.
    EXPECT_EQ(ReallocPtr(grown, 5000), nullptr);  // fails and keeps the block
    EXPECT_EQ(MemError(), kMemErrNoMemory);
    EXPECT_EQ(GetPtrSize(grown), 2000u);
    EXPECT_EQ(std::memcmp(grown, "safe block", 10), 0);
    // A safe heap gives out pointers but no handles.
    EXPECT_EQ(NewHandle(10), nullptr);
    EXPECT_EQ(GetPtrOwner(grown), 0u);
    DisposPtr(grown);
    EXPECT_EQ(gPtrsUsed, pointersBefore);
    EXPECT_EQ(AddSemaphoreToHeap(heap), noErr);
    EXPECT_NE(GetHeapSemaphore(heap), nullptr);
    // All the pages must share one semaphore, as a block may be reached through any of them.
    for (SSafeHeapPage* page = heap->newest; page != nullptr; page = page->older)
      EXPECT_EQ(page->semaphore, GetHeapSemaphore(heap));
    Ptr locked = NewPtr(20);  // under the heap's lock; GetPage lets go of it and takes it again
    // 3999 rounds to 4000, and the header takes it past what a page holds.
    EXPECT_EQ(NewPtr(3999), nullptr);
    DisposPtr(locked);
    ClobberHeapSemaphore(heap);
    // The earlier heap has to be current again before the pages are freed at the end of the task
    // body.
    SetHeap(previous);
    EXPECT_EQ(CheckSafeHeap(heap), "");
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(SafeHeapTest, SafeReallocOfNullAllocatesInTheCurrentSafeHeap) {
  TPages pages(1);
  SSafeHeapPage* heap = NewSafeHeap(pages, 1);
  Heap previous = GetHeap();
  SetHeap(heap);
  // Reallocating null acts as an allocation. The call has no heap argument, so the current heap
  // has to be set first.
  void* data = SafeHeapRealloc(nullptr, 50);
  EXPECT_EQ(SafeHeapPageOf(data), heap);
  SafeHeapFree(data);
  SetHeap(previous);
}

TEST(SafeHeapTest, RandomAllocationsKeepEveryPageSound) {
  TPages pages(3);
  SSafeHeapPage* heap = NewSafeHeap(pages, 3);
  std::mt19937 random(5);
  struct Live {
    void* data;
    size_t size;
    char fill;
  };
  std::vector<Live> live;
  for (int step = 0; step < 4000; ++step) {
    // About two steps in three allocate, so the three pages fill up and refused allocations are
    // exercised along with frees.
    if (live.empty() || random() % 3 != 0) {
      size_t size = random() % 5 == 0 ? random() % 1500 : random() % 60;
      void* data = SafeHeapAlloc(size, heap);
      if (data == nullptr) continue;
      // The fill comes from the step number, so a block overwritten by a neighbour shows up in the
      // check below.
      char fill = static_cast<char>(step);
      std::memset(data, fill, size);
      live.push_back({data, size, fill});
    } else {
      size_t which = random() % live.size();
      SafeHeapFree(live[which].data);
      live.erase(live.begin() + static_cast<ptrdiff_t>(which));
    }
    // Structure and contents are checked after each step that changed the heap, so a failure names
    // the step that caused it.
    ASSERT_EQ(CheckSafeHeap(heap), "") << "step " << step;
    for (const Live& each : live) {
      ASSERT_EQ(SafeHeapBlockSize(each.data), each.size);
      for (size_t index = 0; index < each.size; ++index)
        ASSERT_EQ(static_cast<char*>(each.data)[index], each.fill) << "step " << step;
    }
  }
}

TEST(SafeHeapTest, HostHasNoPageManager) {
  SSafeHeapPage* heap = nullptr;
  uintptr_t page = 0;
  // On the host both calls report the lack of a page manager, so the tests above supply their own
  // pages.
  EXPECT_EQ(InitSafeHeap(&heap), kMemErrNoPageManager);
  EXPECT_EQ(GetNewPageFromPageMgr(&page), kMemErrNoPageManager);
}

TEST(SafeHeapTest, AWiredHeapGrowsAndShrinksItsRegionAPageAtATime) {
  VAddr start = 0;
  VAddr end = 0;
  ASSERT_EQ(NewHeapArea(0, 0, 8 * kSafePageSize, 0, &start, &end), 0);
  SWiredHeapDescr descriptor;
  // Rounding the base up costs the first of the area's eight pages, so the region can grow to
  // seven at most.
  descriptor.base = start + 100;  // rounded up to the next page
  SWiredHeapPage* heap = SWiredHeapPage::New(&descriptor);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(descriptor.base, start + kSafePageSize);
  EXPECT_EQ(descriptor.size, kSafePageSize);
  EXPECT_EQ(heap->wired, &descriptor);
  // With its header a block takes 3004 of the 4000 bytes, so a page holds one and each further
  // allocation needs a new page.
  void* first = SafeHeapAlloc(3000, heap);
  void* second = SafeHeapAlloc(3000, heap);  // a second page from the region
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(descriptor.size, 2 * kSafePageSize);
  EXPECT_EQ(SafeHeapPageOf(second)->wired, &descriptor);
  void* third = SafeHeapAlloc(3000, heap);
  EXPECT_EQ(descriptor.size, 3 * kSafePageSize);
  EXPECT_EQ(CheckSafeHeap(heap), "");
  SafeHeapFree(second);  // a middle page: the region's end is still reached by the third
  EXPECT_EQ(descriptor.size, 3 * kSafePageSize);
  SafeHeapFree(third);
  // The third page was the last one in use above the first, so the region shrinks past the already
  // empty second page as well, from three pages to one.
  EXPECT_EQ(descriptor.size, kSafePageSize);
  EXPECT_EQ(CheckSafeHeap(heap), "");
  // A region that reaches the end of its area can't grow any further.
  for (int index = 0; index < 10; ++index)
    SafeHeapAlloc(3000, heap);
  // The first page is still occupied, so six of the ten allocations succeed and the other four
  // return null.
  EXPECT_EQ(descriptor.size, 7 * kSafePageSize);
  EXPECT_EQ(CheckSafeHeap(heap), "");
  SafeHeapFree(first);
  // Destroy gives back the whole area although six blocks are still allocated. Looking the area up
  // afterwards must fail.
  EXPECT_EQ(heap->Destroy(), 0);
  EXPECT_NE(GetHeapAreaInfo(start, &start, &end), 0);
}

}  // namespace
