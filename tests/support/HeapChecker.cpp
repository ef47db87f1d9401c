// The heap checker: walks heaps block by block and compares what it finds with the records' totals
// and lists. It only reads, so tests may call it after every operation.
#include "tests/support/HeapChecker.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/DaveHeap.h"
#include "base/SafeHeap.h"

namespace {

// Both checkers return at the first mismatch, and Describe adds an address in hex where one helps.
// CheckDaveHeap gathers the free blocks and slop totals in one walk, then holds them against the
// heap record and its lists, so the later steps rely on a walk that passed. CheckSafeHeap does its
// walk page by page, from the newest page to the oldest. TScratchHeap supplies a current heap to
// run such tests on and puts the former one back afterwards.
std::string Describe(const char* what, uintptr_t address) {
  std::ostringstream text;
  text << what << " at 0x" << std::hex << address;
  return text.str();
}

}  // namespace

std::string CheckDaveHeap(Heap heapArgument) {
  if (!IsDaveHeap(heapArgument)) return "not a relocating heap";
  auto* heap = static_cast<DaveHeap*>(heapArgument);
  if (heap->end - heap->start != heap->extent) return "extent differs from end - start";
  if (heap->extent > heap->maximumSize) return "extent above the maximum";
  DaveBlock* own = heap->OwnBlock();
  // The heap record is itself the data of the heap's first block, so that block's data address
  // must equal the heap's.
  if (own->flags != kSystemBlockFlags || own->busy != kSystemBusy || own->type != kSystemBlockHeap ||
      own->size != kHeapOwnBlockSize || own->Data() != reinterpret_cast<char*>(heap))
    return "the heap's own block is wrong";

  std::vector<DaveBlock*> freeBlocks;
  size_t slopBytes = 0;
  size_t slopWords = 0;
  // Whether the block just below the current one is free; nothing lies below the first block, so
  // it starts false.
  bool previousFree = false;
  DaveBlock* sentinel = heap->Sentinel();
  uintptr_t address = heap->start;
  while (address < sentinel->Address()) {
    auto* block = reinterpret_cast<DaveBlock*>(address);
    // Checked before the size is used to step on: a size of 0 would keep the walk in place for
    // good, and one too large would carry it past the sentinel.
    if (block->size < kBlockHeaderSize || block->size % 8 != 0 || block->End() > sentinel->Address())
      return Describe("bad block size", address);
    // Fails both ways: when the flag is set above a used block and when it is missing above a free
    // one.
    if (bool(block->flags & kBlockBelowIsFree) != previousFree) return Describe("flag 0x04 wrong", address);
    if (block->IsFree()) {
      if (previousFree) return Describe("two free blocks side by side", address);
      freeBlocks.push_back(block);
    } else {
      bool system = block->flags & kBlockSystem;
      if (block->slop > block->size - kBlockHeaderSize)
        return Describe("slop larger than the block", address);
      slopBytes += block->slop;
      // Counts only the whole 8-byte units of each block's slop: a slop of 13 adds 13 to slopBytes
      // but 8 here, and a slop of 5 adds nothing here.
      slopWords += block->slop & ~static_cast<size_t>(7);
      if (system) {
        if (block->busy != kSystemBusy) return Describe("system block not busy", address);
        if (block->type == kSystemBlockMasters && block->link != reinterpret_cast<uintptr_t>(heap))
          return Describe("master-pointer block of another heap", address);
        // The sentinel isn't part of this walk, so a block of its type met here is an error as
        // well.
        if (block->type != kSystemBlockHeap && block->type != kSystemBlockMasters)
          return Describe("unexpected system block", address);
      } else if (block->flags & kBlockIndirect) {
        // A handle block's link holds its master pointer, which must point back at the block's
        // data and name this heap.
        auto* master = reinterpret_cast<DaveMasterPointer*>(block->link);
        if (master == nullptr || master->data != block->Data())
          return Describe("master pointer astray", address);
        if (master->heap != reinterpret_cast<uintptr_t>(heap))
          return Describe("master pointer's heap wrong", address);
        if (block->busy == kSystemBusy) return Describe("handle block with a system busy count", address);
      } else if (block->flags & kBlockDirect) {
        if (block->link != reinterpret_cast<uintptr_t>(heap))
          return Describe("pointer block's heap wrong", address);
        if (block->busy == kSystemBusy) return Describe("pointer block with a system busy count", address);
      } else {
        return Describe("used block neither direct nor indirect", address);
      }
    }
    previousFree = block->IsFree();
    address = block->End();
  }
  if (address != sentinel->Address()) return "blocks don't reach the sentinel";
  // The below-is-free flag is masked out because it depends on the last block; it is compared on
  // its own afterwards.
  if ((sentinel->flags & ~kBlockBelowIsFree) != kSystemBlockFlags || sentinel->type != kSystemBlockSentinel ||
      sentinel->busy != kSystemBusy || sentinel->size != kBlockHeaderSize ||
      sentinel->link != reinterpret_cast<uintptr_t>(heap))
    return "the sentinel is wrong";
  if (bool(sentinel->flags & kBlockBelowIsFree) != previousFree) return "the sentinel's flag 0x04 is wrong";
  if (slopBytes != heap->slopBytes || slopWords != heap->slopWords) return "slop totals differ";

  // The free list holds exactly the free blocks of the walk, in address order.
  size_t freeBytes = 0;
  DaveBlock* previous = nullptr;
  DaveBlock* free = heap->firstFree;
  // Steps through the list and the walk's blocks together. A list that ends early leaves free
  // null, which differs from the expected block and returns before it is dereferenced.
  for (DaveBlock* expected : freeBlocks) {
    if (free != expected) return Describe("free list misses a free block", expected->Address());
    if (free->PreviousFree() != previous) return Describe("free list's back link wrong", free->Address());
    freeBytes += free->size;
    previous = free;
    free = free->NextFree();
  }
  if (free != nullptr) return "free list holds more than the free blocks";
  // With no free blocks, both are null.
  if (heap->lastFree != previous) return "last free block wrong";
  if (freeBytes != heap->freeBytes) return "free bytes differ from the free list's total";
  // A null rover is accepted even when there are free blocks.
  if (heap->rover != nullptr) {
    bool found = false;
    for (DaveBlock* each : freeBlocks)
      found = found || each == heap->rover;
    if (!found) return "rover not on the free list";
  }

  size_t freeMasters = 0;
  // While a master pointer is free, its heap field holds the link to the next free one instead of
  // a heap.
  for (DaveMasterPointer* master = heap->freeMasters; master != nullptr;
       master = reinterpret_cast<DaveMasterPointer*>(master->heap)) {
    if (reinterpret_cast<uintptr_t>(master->data) != kFreeMasterMark) return "free master pointer not marked";
    // The limit also ends the loop on a list that runs in a circle: with a count of 3, the fourth
    // entry returns.
    if (++freeMasters > heap->freeMasterCount) return "free master pointers exceed their count";
  }
  if (freeMasters != heap->freeMasterCount) return "free master-pointer count differs";
  return "";
}

std::string CheckSafeHeap(Heap heap) {
  if (!IsSafeHeap(heap)) return "not a safe heap";
  auto* first = static_cast<SSafeHeapPage*>(heap);
  SSafeHeapPage* newest = first->newest;
  if (newest == nullptr || newest->newer != nullptr) return "newest page wrong";
  // The page visited before this one, null for the newest. Comparing it with each page's newer
  // link also stops a chain that loops back on itself.
  SSafeHeapPage* newer = nullptr;
  for (SSafeHeapPage* page = newest; page != nullptr; page = page->older) {
    uintptr_t record = reinterpret_cast<uintptr_t>(page);
    if (page->tag != kSafeHeapTag) return Describe("page without its tag", record);
    if (page->newest != newest) return Describe("page's newest pointer wrong", record);
    if (page->newer != newer) return Describe("page's newer link wrong", record);
    if (SafeHeapPageOf(page->FirstBlock()) != page) return Describe("page's end word wrong", record);
    size_t freeBytes = 0;
    // A page without a rover passes at once. Otherwise the walk must meet a block starting at the
    // rover's address, so a rover pointing into the middle of a block is reported.
    bool roverSeen = page->rover == nullptr;
    uintptr_t end = SafeHeapEndSentinelFor(page);
    uintptr_t address = reinterpret_cast<uintptr_t>(page->FirstBlock());
    while (address < end) {
      auto* block = reinterpret_cast<SSafeHeapBlock*>(address);
      size_t size = block->Size();
      if (size < kSafeBlockHeaderSize || size % 4 != 0 || address + size > end)
        return Describe("bad safe block size", address);
      if (block->IsFree()) {
        freeBytes += size;
      } else if ((block->header >> 24) > size || (block->header >> 24) < kSafeBlockHeaderSize) {
        return Describe("safe block's slack wrong", address);
      }
      if (block == page->rover) {
        if (!block->IsFree()) return Describe("rover not free", address);
        roverSeen = true;
      }
      address += size;
    }
    if (address != end) return Describe("safe blocks don't reach the page's end", record);
    if (freeBytes != page->freeBytes) return Describe("page's free bytes differ", record);
    if (!roverSeen) return Describe("rover not a block of its page", record);
    newer = page;
  }
  return "";
}

// aligned_alloc is given a multiple of the alignment, so the size is rounded up to whole 4096-byte
// units: 5000 becomes 8192. The heap itself is still told the unrounded maximum. The current heap
// is noted before the new one replaces it.
TScratchHeap::TScratchHeap(size_t maximum, size_t initial)
    : fMemory(std::aligned_alloc(4096, (maximum + 4095) / 4096 * 4096)),
      fHeap(nullptr),
      fPrevious(GetHeap()) {
  fHeap = NewHeap(fMemory, maximum, initial);
  SetHeap(fHeap);
}

// The former heap becomes current first, and this one leaves the heap tree before its memory is
// freed. Scratch heaps that overlap must go in reverse order of their making, or a heap already
// gone becomes current again.
TScratchHeap::~TScratchHeap() {
  SetHeap(fPrevious);
  if (fHeap != nullptr) RemoveHeapFromTree(static_cast<DaveHeap*>(fHeap));
  std::free(fMemory);
}
