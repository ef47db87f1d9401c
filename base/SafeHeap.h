// The safe heap: a chain of 4096-byte pages with small 32-bit block headers, allocated without ever
// moving anything, and its wired variant whose pages live in a region of paged memory that the kernel
// keeps resident. Safe heaps are made only when an embedding host supplies pages for them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/KernelHandles.h"
#include "base/Memory.h"
#include "kernel/host/HostAreas.h"

// Page geometry: the blocks of a page run from the end of its record up to `kSafePageEndOffset`, where
// the last machine word of the page points back at the record.
//
//   page + o          SSafeHeapPage record (88 bytes)
//   page + o + 88     blocks: 32-bit header {high 8 bits: 0xFF free, else physical - asked; low 24:
//                     physical size, header included, a multiple of 4} followed by the data
//   page + 4088       address of the page's record
constexpr size_t kSafePageSize = 4096;
constexpr size_t kSafePageEndOffset = 4088;
constexpr size_t kSafePageBlockBytes = 4000;        // a whole page's blocks
constexpr size_t kSafePageLastRecordOffset = 3993;  // a record must start below this page offset
constexpr size_t kSafeBlockHeaderSize = 4;
constexpr uint32_t kSafeBlockFreeMark = 0xFF000000;
constexpr uint32_t kSafeBlockSizeMask = 0x00FFFFFF;
// Left over from a free block after a split, below this the whole block is used.
constexpr size_t kSafeBlockSmallestRest = 12;

// The region of paged memory behind a wired heap: its base and wired size (a multiple of 4096).
struct SWiredHeapDescr {
  uintptr_t base = 0;
  size_t size = 0;
  uintptr_t reserved[2] = {0, 0};
};

// A safe block's header; the block's data follows it.
struct SSafeHeapBlock {
  uint32_t header;

  bool IsFree() const { return (header & kSafeBlockFreeMark) == kSafeBlockFreeMark; }
  size_t Size() const { return header & kSafeBlockSizeMask; }
  // The block after this one, or null at the page's end.
  SSafeHeapBlock* Next();
  char* Data() { return reinterpret_cast<char*>(this) + kSafeBlockHeaderSize; }
};

// One page of a safe heap. Every page holds the newest page of the chain; the heap is named by any of
// its pages (normally the first, which is never given back).
class SSafeHeapPage {
 public:
  virtual SSafeHeapPage* GetPage();
  virtual void FreePage();

  void Init(uintptr_t pageAddress, uintptr_t physicalPage, SSafeHeapPage* previousHeapPage);
  SSafeHeapPage* FirstPage();
  void* Alloc(size_t physical, size_t size);
  void Free(void* data);

  SSafeHeapBlock* FirstBlock();
  uintptr_t PageStart() const { return reinterpret_cast<uintptr_t>(this) & ~(kSafePageSize - 1); }

  SSafeHeapPage* newer = nullptr;
  SSafeHeapPage* older = nullptr;
  uintptr_t tag = 0;
  SSafeHeapPage* newest = nullptr;
  SSafeHeapBlock* rover = nullptr;
  size_t freeBytes = 0;
  uintptr_t pageAddress = 0;
  uintptr_t physicalPage = 0;
  TULockingSemaphore* semaphore = nullptr;
  SWiredHeapDescr* wired = nullptr;

 protected:
  ~SSafeHeapPage() = default;
};

// A safe page that lives in a wired region and grows and shrinks that region a page at a time.
class SWiredHeapPage : public SSafeHeapPage {
 public:
  static SWiredHeapPage* New(SWiredHeapDescr* descriptor);
  SSafeHeapPage* GetPage() override;
  void FreePage() override;
  long Destroy();
};

long GrowByOnePage(SWiredHeapDescr* descriptor);
long ShrinkByOnePage(SWiredHeapDescr* descriptor);

long InitSafeHeap(SSafeHeapPage** heap);
long GetNewPageFromPageMgr(uintptr_t* page);
void AddPartialPageToSafeHeap(void* memory, SSafeHeapPage* heapPage);

bool IsSafeHeap(Heap heap);
bool SafeHeapIsEmpty(SSafeHeapPage* page);
uintptr_t SafeHeapEndSentinelFor(const void* address);
void* SafeHeapAlloc(size_t size, Heap heap);
void* SafeHeapRealloc(void* data, size_t size);
void SafeHeapFree(void* data);
size_t SafeHeapBlockSize(const void* data);

// Whether `data` lies in the blocks of a page whose record says 'safe'.
bool IsSafeHeapBlock(const void* data);
// The page record that holds a safe block.
SSafeHeapPage* SafeHeapPageOf(const void* data);

TULockingSemaphore* GetSafeHeapSemaphore(Heap heap);
void SetSafeHeapSemaphore(Heap heap, TULockingSemaphore* semaphore);
