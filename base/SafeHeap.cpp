// Safe heaps and wired heaps: pages of small blocks that never move, found through the word at the
// end of each page. A page is given back only when all its blocks are free and it isn't the oldest.
#include "base/SafeHeap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/BaseErrors.h"
#include "base/DaveHeap.h"
#include "base/HeapSetup.h"

static_assert(sizeof(SSafeHeapPage) == kSafePageEndOffset - kSafePageBlockBytes,
              "a page record and a whole page's blocks fill the page up to its end word");

namespace {

constexpr size_t kSafeLargestBlock = kSafePageBlockBytes;
constexpr unsigned long kWirePages = 1;

// The tag is the record's fourth word (after the table of virtual operations and the two links). It is
// read as a plain word because the address may not hold a page record at all.
constexpr size_t kSafeTagWord = 3;

bool HoldsSafeTag(const void* record) {
  uintptr_t word;
  std::memcpy(&word, static_cast<const char*>(record) + kSafeTagWord * sizeof(uintptr_t), sizeof word);
  return word == kSafeHeapTag;
}

uintptr_t* PageEndWord(uintptr_t pageStart) {
  return reinterpret_cast<uintptr_t*>(pageStart + kSafePageEndOffset);
}

SSafeHeapBlock* BlockOfData(const void* data) {
  return reinterpret_cast<SSafeHeapBlock*>(reinterpret_cast<uintptr_t>(data) - kSafeBlockHeaderSize);
}

SSafeHeapPage* AsPage(Heap heap) {
  return IsSafeHeap(heap) ? static_cast<SSafeHeapPage*>(heap) : nullptr;
}

bool RecordFitsItsPage(uintptr_t record) {
  return (record & 7) == 0 && (record & (kSafePageSize - 1)) < kSafePageLastRecordOffset;
}

// Fills in a constructed page record: its blocks become one free block, the page's end word names the
// record, and the page is chained as the newest page of `previous`'s heap (or starts a heap).
void SetUpPage(SSafeHeapPage* page, SSafeHeapPage* previous) {
  uintptr_t record = reinterpret_cast<uintptr_t>(page);
  uintptr_t pageStart = record & ~(kSafePageSize - 1);
  page->tag = kSafeHeapTag;
  page->newer = page->older = nullptr;
  page->freeBytes = kSafePageEndOffset - (record - pageStart) - sizeof(SSafeHeapPage);
  SSafeHeapBlock* block = page->FirstBlock();
  block->header = static_cast<uint32_t>(page->freeBytes) | kSafeBlockFreeMark;
  page->rover = block;
  *PageEndWord(pageStart) = record;
  if (previous != nullptr) {
    page->semaphore = previous->semaphore;
    page->wired = previous->wired;
    SSafeHeapPage* newest = previous->newest;
    newest->newer = page;
    page->older = newest;
  }
  for (SSafeHeapPage* each = page; each != nullptr; each = each->older)
    each->newest = page;
}

// Makes a page record of the given class at `memory` rounded up to 8, unless that lies too near the
// end of its page.
template <typename PageClass>
PageClass* MakePage(uintptr_t memory, SSafeHeapPage* previous) {
  uintptr_t record = (memory + 7) & ~static_cast<uintptr_t>(7);
  if (!RecordFitsItsPage(record)) return nullptr;
  auto* page = new (reinterpret_cast<void*>(record)) PageClass;
  SetUpPage(page, previous);
  return page;
}

}  // namespace

SSafeHeapBlock* SSafeHeapBlock::Next() {
  uintptr_t next = reinterpret_cast<uintptr_t>(this) + Size();
  if (next == SafeHeapEndSentinelFor(this)) return nullptr;
  return reinterpret_cast<SSafeHeapBlock*>(next);
}

SSafeHeapBlock* SSafeHeapPage::FirstBlock() {
  return reinterpret_cast<SSafeHeapBlock*>(reinterpret_cast<uintptr_t>(this) + sizeof(SSafeHeapPage));
}

void SSafeHeapPage::Init(uintptr_t address, uintptr_t physical, SSafeHeapPage* previousHeapPage) {
  if (!RecordFitsItsPage(reinterpret_cast<uintptr_t>(this))) return;
  SetUpPage(this, previousHeapPage);
  pageAddress = address;
  physicalPage = physical;
}

SSafeHeapPage* SSafeHeapPage::FirstPage() {
  SSafeHeapPage* page = this;
  while (page->older != nullptr)
    page = page->older;
  return page;
}

SSafeHeapPage* SSafeHeapPage::GetPage() {
  // Lets other tasks at the heap; the host has no pages to give.
  if (semaphore != nullptr) {
    semaphore->Release();
    semaphore->Acquire(0);
  }
  return nullptr;
}

void SSafeHeapPage::FreePage() {}

void* SSafeHeapPage::Alloc(size_t physical, size_t size) {
  if (freeBytes < physical) return nullptr;
  SSafeHeapBlock* chosen = nullptr;
  if (rover != nullptr && rover->IsFree() && rover->Size() >= physical) {
    chosen = rover;
  } else {
    // Merge each free block into a free block just before it, and take the first that fits.
    SSafeHeapBlock* previousFree = nullptr;
    for (SSafeHeapBlock* block = FirstBlock(); block != nullptr;) {
      SSafeHeapBlock* next = block->Next();
      if (block->IsFree()) {
        if (previousFree != nullptr) {
          previousFree->header =
              static_cast<uint32_t>(previousFree->Size() + block->Size()) | kSafeBlockFreeMark;
          if (rover == block) rover = previousFree;
          block = previousFree;
        } else {
          previousFree = block;
        }
        if (block->Size() >= physical) {
          chosen = block;
          break;
        }
      } else {
        previousFree = nullptr;
      }
      block = next;
    }
  }
  if (chosen == nullptr) return nullptr;
  size_t available = chosen->Size();
  if (available - physical >= kSafeBlockSmallestRest) {
    chosen->header = static_cast<uint32_t>(physical | ((physical - size) << 24));
    auto* rest = reinterpret_cast<SSafeHeapBlock*>(reinterpret_cast<uintptr_t>(chosen) + physical);
    rest->header = static_cast<uint32_t>(available - physical) | kSafeBlockFreeMark;
    rover = rest;
    freeBytes -= physical;
  } else {
    chosen->header = static_cast<uint32_t>(available | ((available - size) << 24));
    freeBytes -= available;
    if (rover == chosen) rover = nullptr;
  }
  return chosen->Data();
}

void SSafeHeapPage::Free(void* data) {
  SSafeHeapBlock* block = BlockOfData(data);
  if (block->IsFree()) return;
  block->header = static_cast<uint32_t>(block->Size()) | kSafeBlockFreeMark;
  freeBytes += block->Size();
  if (rover == nullptr || !rover->IsFree()) {
    rover = block;
  } else if (block->Next() == rover) {
    block->header = static_cast<uint32_t>(block->Size() + rover->Size()) | kSafeBlockFreeMark;
    rover = block;
  } else if (rover->Next() == block) {
    rover->header = static_cast<uint32_t>(rover->Size() + block->Size()) | kSafeBlockFreeMark;
  } else if (block->Size() > rover->Size()) {
    rover = block;
  }
}

bool IsSafeHeap(Heap heap) {
  return heap != nullptr && HoldsSafeTag(heap);
}

bool SafeHeapIsEmpty(SSafeHeapPage* page) {
  return page->newer == nullptr && page->freeBytes == kSafePageBlockBytes;
}

uintptr_t SafeHeapEndSentinelFor(const void* address) {
  return (reinterpret_cast<uintptr_t>(address) & ~(kSafePageSize - 1)) + kSafePageEndOffset;
}

bool IsSafeHeapBlock(const void* data) {
  uintptr_t address = reinterpret_cast<uintptr_t>(data);
  uintptr_t pageStart = address & ~(kSafePageSize - 1);
  if (address - pageStart >= kSafePageEndOffset) return false;
  uintptr_t record = *PageEndWord(pageStart);
  if (record < pageStart || record - pageStart >= kSafePageLastRecordOffset || (record & 7) != 0)
    return false;
  if (address < record + sizeof(SSafeHeapPage) + kSafeBlockHeaderSize) return false;
  return HoldsSafeTag(reinterpret_cast<const void*>(record));
}

SSafeHeapPage* SafeHeapPageOf(const void* data) {
  return reinterpret_cast<SSafeHeapPage*>(
      *PageEndWord(reinterpret_cast<uintptr_t>(data) & ~(kSafePageSize - 1)));
}

void* SafeHeapAlloc(size_t size, Heap heap) {
  SSafeHeapPage* page = AsPage(heap);
  if (page == nullptr || size > kSafeLargestBlock) return nullptr;
  size_t physical = ((size + 3) & ~static_cast<size_t>(3)) + kSafeBlockHeaderSize;
  if (physical > kSafeLargestBlock) return nullptr;
  for (;;) {
    for (SSafeHeapPage* each = page->newest; each != nullptr; each = each->older) {
      if (void* data = each->Alloc(physical, size)) return data;
    }
    if (page->GetPage() == nullptr) return nullptr;
  }
}

void* SafeHeapRealloc(void* data, size_t size) {
  // The new block comes from the heap that holds the old one (the current safe heap for null); when
  // it can't be had the old block is kept.
  Heap heap = data != nullptr ? static_cast<Heap>(SafeHeapPageOf(data)->FirstPage()) : GetHeap();
  if (!IsSafeHeap(heap)) heap = gKernelHeap;
  void* moved = SafeHeapAlloc(size, heap);
  if (moved == nullptr) return nullptr;
  if (data != nullptr) {
    std::memcpy(moved, data, std::min(SafeHeapBlockSize(data), size));
    SafeHeapFree(data);
  }
  return moved;
}

void SafeHeapFree(void* data) {
  if (data == nullptr) return;
  SSafeHeapPage* page = SafeHeapPageOf(data);
  page->Free(data);
  bool wholePage = (reinterpret_cast<uintptr_t>(page) & (kSafePageSize - 1)) == 0;
  if (page->freeBytes < kSafePageBlockBytes || !wholePage || page->older == nullptr) return;
  // Unlink the empty page; it keeps its older link so that `FreePage` can still see the chain.
  SSafeHeapPage* older = page->older;
  SSafeHeapPage* newer = page->newer;
  older->newer = newer;
  if (newer != nullptr) {
    newer->older = older;
  } else {
    for (SSafeHeapPage* each = older; each != nullptr; each = each->older)
      each->newest = older;
  }
  page->newer = nullptr;
  page->newest = older->newest;
  page->FreePage();
}

size_t SafeHeapBlockSize(const void* data) {
  if (data == nullptr) return 0;
  uint32_t header = BlockOfData(data)->header;
  return (header & kSafeBlockSizeMask) - (header >> 24);
}

long InitSafeHeap(SSafeHeapPage**) {
  return kMemErrNoPageManager;
}

long GetNewPageFromPageMgr(uintptr_t*) {
  return kMemErrNoPageManager;
}

void AddPartialPageToSafeHeap(void* memory, SSafeHeapPage* heapPage) {
  MakePage<SSafeHeapPage>(reinterpret_cast<uintptr_t>(memory), heapPage);
}

TULockingSemaphore* GetSafeHeapSemaphore(Heap heap) {
  SSafeHeapPage* page = AsPage(heap);
  return page != nullptr ? page->semaphore : nullptr;
}

void SetSafeHeapSemaphore(Heap heap, TULockingSemaphore* semaphore) {
  SSafeHeapPage* page = AsPage(heap);
  if (page == nullptr) return;
  for (SSafeHeapPage* each = page->newest; each != nullptr; each = each->older)
    each->semaphore = semaphore;
}

// ----- Wired heaps -----

long GrowByOnePage(SWiredHeapDescr* descriptor) {
  VAddr end = descriptor->base + descriptor->size;
  if (long error = SetHeapLimits(descriptor->base, end + kSafePageSize); error != 0) return error;
  if (long error = LockHeapRange(end, end + kSafePageSize, kWirePages); error != 0) {
    SetHeapLimits(descriptor->base, end);
    return error;
  }
  descriptor->size += kSafePageSize;
  return 0;
}

long ShrinkByOnePage(SWiredHeapDescr* descriptor) {
  if (descriptor->size < kSafePageSize) return 0;
  VAddr end = descriptor->base + descriptor->size;
  if (long error = UnlockHeapRange(end - kSafePageSize, end); error != 0) return error;
  SetHeapLimits(descriptor->base, end - kSafePageSize);
  descriptor->size -= kSafePageSize;
  return 0;
}

SWiredHeapPage* SWiredHeapPage::New(SWiredHeapDescr* descriptor) {
  descriptor->base = (descriptor->base + kSafePageSize - 1) & ~(kSafePageSize - 1);
  descriptor->size = 0;
  if (GrowByOnePage(descriptor) != 0) return nullptr;
  SWiredHeapPage* page = MakePage<SWiredHeapPage>(descriptor->base, nullptr);
  page->wired = descriptor;
  return page;
}

SSafeHeapPage* SWiredHeapPage::GetPage() {
  if (wired == nullptr || GrowByOnePage(wired) != 0) return nullptr;
  return MakePage<SWiredHeapPage>(wired->base + wired->size - kSafePageSize, this);
}

void SWiredHeapPage::FreePage() {
  if (wired == nullptr) return;
  // The highest page end that a page still in the chain reaches.
  SSafeHeapPage* chain = newer != nullptr ? newer : older;
  uintptr_t reached = wired->base;
  if (chain != nullptr) {
    for (SSafeHeapPage* each = chain->newest; each != nullptr; each = each->older)
      reached = std::max(reached, each->PageStart() + kSafePageSize);
  }
  // A page the kernel refuses to unwire ends the shrinking rather than being tried again.
  while (wired->base + wired->size > reached) {
    if (ShrinkByOnePage(wired) != 0) break;
  }
}

long SWiredHeapPage::Destroy() {
  if (wired != nullptr) FreePagedMem(wired->base);
  return 0;
}
