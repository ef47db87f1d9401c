// The relocating heap under the memory interface: one contiguous region that starts with the heap's own
// block and ends with a sentinel, holding pointer blocks, handle blocks reached through master pointers
// and free blocks on an address-ordered free list. Nothing here throws or takes a heap's lock: the
// interface in base/Memory.cpp does that around these calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/KernelHandles.h"
#include "base/Memory.h"
#include "kernel/host/HostAreas.h"

// Header flags.
constexpr uint8_t kBlockInUse = 0x80;
constexpr uint8_t kBlockSystem = 0x10;
constexpr uint8_t kBlockTemporary = 0x08;
constexpr uint8_t kBlockBelowIsFree = 0x04;
constexpr uint8_t kBlockIndirect = 0x02;
constexpr uint8_t kBlockDirect = 0x01;

// The header of every block, used or free: four machine words, 32 bytes on this host. A block's data
// follows its header; blocks lie end to end from the heap's own block to the end sentinel.
//
//   word 0  flags (8 bits) | slop (8) | busy (8) | type (8) | unused
//   word 1  physical size, header included, a multiple of 8
//   word 2  link: a direct block's heap, an indirect block's master pointer, a free block's successor
//   word 3  owner: owner or name of a used block, a free block's predecessor
struct DaveBlock {
  uint8_t flags;
  uint8_t slop;
  uint8_t busy;
  uint8_t type;
  uint32_t unused;
  size_t size;
  uintptr_t link;
  uintptr_t owner;

  char* Data() { return reinterpret_cast<char*>(this) + sizeof(DaveBlock); }
  DaveBlock* Next() { return reinterpret_cast<DaveBlock*>(reinterpret_cast<char*>(this) + size); }
  uintptr_t Address() const { return reinterpret_cast<uintptr_t>(this); }
  uintptr_t End() const { return Address() + size; }
  bool IsFree() const { return (flags & kBlockInUse) == 0; }
  DaveBlock* NextFree() const { return reinterpret_cast<DaveBlock*>(link); }
  DaveBlock* PreviousFree() const { return reinterpret_cast<DaveBlock*>(owner); }
};
static_assert(sizeof(DaveBlock) == 32, "block headers are four machine words");

constexpr size_t kBlockHeaderSize = sizeof(DaveBlock);

constexpr uint8_t kDirectBlockFlags = kBlockInUse | kBlockDirect;                 // 0x81
constexpr uint8_t kIndirectBlockFlags = kBlockInUse | kBlockIndirect;             // 0x82
constexpr uint8_t kSystemBlockFlags = kBlockInUse | kBlockSystem | kBlockDirect;  // 0x91
constexpr uint8_t kSystemBusy = 0xFF;

// System block types.
constexpr uint8_t kSystemBlockReservedFirst = 1;
constexpr uint8_t kSystemBlockReservedSecond = 2;
constexpr uint8_t kSystemBlockHeap = 3;
constexpr uint8_t kSystemBlockSentinel = 4;
constexpr uint8_t kSystemBlockMasters = 5;

// The owner word names a block when bit 31 is set.
constexpr uintptr_t kOwnerIsName = 0x80000000u;

// A master pointer: {data address, heap}. Free ones hold `kFreeMasterMark` and the next free one; a fake
// handle's holds a foreign address and (size << 2) | 1.
struct DaveMasterPointer {
  char* data;
  uintptr_t heap;
};
static_assert(sizeof(DaveMasterPointer) == 2 * sizeof(void*));

constexpr uintptr_t kFreeMasterMark = 0xC0000000u;
constexpr uintptr_t kFakeHandleMask = 0x03;
constexpr uintptr_t kFakeHandleBits = 0x01;
constexpr size_t kMastersPerBlock = 64;

// The four-character tags that tell the two heap formats apart.
constexpr uint32_t FourCharCode(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}
constexpr uint32_t kDaveHeapTag = FourCharCode("dave");
constexpr uint32_t kSafeHeapTag = FourCharCode("safe");

struct DaveHeap;
struct SWiredHeapDescr;

using HeapRelocationProc = void (*)(void* oldData, void* newData);
using HeapGrowProc = long (*)(size_t wanted);
using HeapNotificationProc = void (*)(DaveBlock* block);
using HeapShortageProc = long (*)(DaveHeap* heap, size_t missing);

// Allocation flags.
constexpr uintptr_t kAllocateSlideOnlyWithRelocation = 0x01;
constexpr uintptr_t kAllocateNoSlide = 0x02;

// The heap record: the data of the heap's own block. A `Heap` that is a relocating heap points here.
struct DaveHeap {
  uintptr_t start;  // the heap's own block (its header)
  uintptr_t end;    // just past the sentinel's header
  uintptr_t tag;    // 'dave'
  DaveHeap* fixedHeap;
  DaveHeap* relocHeap;
  SWiredHeapDescr* wiredHeap;
  uintptr_t refcon;
  size_t freeBytes;
  DaveBlock* firstFree;
  DaveBlock* lastFree;
  size_t maximumSize;
  size_t extent;
  size_t committedExtent;
  size_t requestedExtent;
  size_t extentUnit;
  uintptr_t paged;
  size_t mastersPerBlock;
  DaveMasterPointer* freeMasters;
  DaveBlock* rover;
  HeapRelocationProc relocationProc;
  HeapGrowProc growProc;
  HeapNotificationProc notificationProc;
  HeapShortageProc shortageProc;
  uintptr_t allocationFlags;
  uintptr_t seed;
  TULockingSemaphore* semaphore;
  size_t slopBytes;
  size_t slopWords;
  DaveHeap* nextSibling;
  DaveHeap* firstChild;
  DaveHeap* mpHeap;
  DaveHeap* spHeap;
  size_t freeMasterCount;

  DaveBlock* OwnBlock() const { return reinterpret_cast<DaveBlock*>(start); }
  DaveBlock* Sentinel() const { return reinterpret_cast<DaveBlock*>(end - kBlockHeaderSize); }
};

constexpr size_t kHeapOwnBlockSize = kBlockHeaderSize + sizeof(DaveHeap);
static_assert(kHeapOwnBlockSize % 8 == 0);

// The header of a block from its data address, and back.
inline DaveBlock* BlockOf(const void* data) {
  return reinterpret_cast<DaveBlock*>(reinterpret_cast<uintptr_t>(data) - kBlockHeaderSize);
}
inline size_t LogicalSize(const DaveBlock* block) {
  return block->size - block->slop - kBlockHeaderSize;
}
inline bool IsFakeMaster(const DaveMasterPointer* master) {
  return (master->heap & kFakeHandleMask) == kFakeHandleBits;
}

// The physical size of a block of `size` bytes, or 0 when no heap could hold it.
size_t PhysicalSizeFor(size_t size);

// The heap tree.
extern DaveHeap* gFirstHeap;
DaveHeap* GetFirstHeap();
void SetFirstHeap(DaveHeap* heap);
// Takes a heap out of the heap tree (its children move up to its place); used when its memory goes.
void RemoveHeapFromTree(DaveHeap* heap);
// Puts a heap into the tree below the heap whose range holds it (`NewHeap` does this).
void AddHeapToTree(DaveHeap* heap);

DaveHeap* GetCurrentHeap();
void SetCurrentHeap(DaveHeap* heap);
bool IsDaveHeap(Heap heap);

// Making a heap in `memory` (8-aligned) that starts `initial` bytes large and may grow to `maximum`.
DaveHeap* NewHeap(void* memory, size_t maximum, size_t initial);

// Blocks in the current heap.
void* NewDirectBlock(size_t size);
DaveMasterPointer* NewIndirectBlock(size_t size);
void* NewWeakBlock(size_t size);
void* NewTemporaryBlock(size_t size);
void DisposeDirectBlock(void* data);
void DisposeIndirectBlock(DaveMasterPointer* master);
void DisposeTemporaryBlock(void* data);
size_t GetDirectBlockSize(void* data);
size_t GetIndirectBlockSize(DaveMasterPointer* master);

// The same, on a given heap; these are what the memory interface calls under the heap's lock.
DaveBlock* AllocateBlock(DaveHeap* heap, size_t size, bool maySlide);
DaveBlock* NewDirectBlockIn(DaveHeap* heap, size_t size, bool maySlide);
DaveMasterPointer* NewIndirectBlockIn(DaveHeap* heap, size_t size);
// Takes `physical` bytes from the start of free block `free` for a block of `size` asked bytes; a
// remainder of 32 bytes or less joins the slop.
DaveBlock* TakeFreeBlock(DaveHeap* heap, DaveBlock* free, size_t physical, size_t size);
void KillBlock(DaveHeap* heap, DaveBlock* block);
DaveMasterPointer* TakeMasterPointer(DaveHeap* heap);
void ReleaseMasterPointer(DaveHeap* heap, DaveMasterPointer* master);

// Fake handles: master pointers that wrap memory the heap doesn't own.
DaveMasterPointer* NewFakeIndirectBlock(void* data, size_t size);
bool IsFakeIndirectBlock(DaveMasterPointer* master);
size_t GetFakeIndirectBlockSize(DaveMasterPointer* master);

// Header fields by data address (parent = link, delta = slop).
uint8_t GetBlockType(void* data);
void SetBlockType(void* data, uint8_t type);
uint8_t GetBlockFlags(void* data);
void SetBlockFlags(void* data, uint8_t flags);
uint8_t GetBlockBusy(void* data);
void xSetBlockBusy(void* data, uint8_t busy);
void IncrementBlockBusy(void* data);
void DecrementBlockBusy(void* data);
uintptr_t GetBlockParent(void* data);
void SetBlockParent(void* data, uintptr_t parent);
uint8_t GetBlockDelta(void* data);
size_t GetBlockPhysicalSize(void* data);

// Resizing: the new data address (the block may move unless its busy count is non-zero) or null.
char* SetBlockSizeIn(DaveHeap* heap, char* data, size_t size);
char* SetBlockSize(void* data, size_t size);
char* SetDirectBlockSize(void* data, size_t size);
char* SetIndirectBlockSize(DaveMasterPointer* master, size_t size);

// Compaction, growth and shrinking.
void* CompactHeap(DaveHeap* heap, void* data);
// Gathers free blocks by the slide that moves the fewest bytes. `data` (or null) is the address of the
// data pointer of a block being resized by `growth` bytes; `wanted` is the physical size needed. Answers
// the resulting free block, or null when nothing could move.
DaveBlock* FindSmallestSlide(DaveHeap* heap, char** data, size_t wanted, size_t growth);
int ExtendVMHeap(DaveHeap* heap, size_t bytes);
long ShrinkDaveHeapLeaving(DaveHeap* heap, size_t leave);
long ShrinkHeapLeaving(DaveHeap* heap, size_t leave);
long HeapReleaseRequestHandler(void* heap, VAddr* start, VAddr* end, bool commit);

// Moves the used blocks of the range from `lowFree` to the end of `highFree` (consecutive free blocks
// of the list): those below `pivot` down, those at or above it up, so that the range's free bytes form
// one free block that ends at `pivot` or starts there. `tracked` (or null) is updated if its block moves.
DaveBlock* GatherFreeBlocks(DaveHeap* heap, DaveBlock* lowFree, DaveBlock* highFree, uintptr_t pivot,
                            char** tracked);
// True when the block may be moved by a slide: unlocked, and a direct block only when the heap has a
// relocation procedure or the block is the one being resized.
bool BlockCanMove(const DaveHeap* heap, const DaveBlock* block, const DaveBlock* resized);

// Record accessors.
uintptr_t GetHeapStart(DaveHeap* heap);
uintptr_t GetHeapEnd(DaveHeap* heap);
size_t GetHeapSize(DaveHeap* heap);
size_t GetHeapExtent(DaveHeap* heap);
void SetHeapExtentUnits(DaveHeap* heap, size_t unit);
void SetHeapIsVMBacked(DaveHeap* heap, bool paged);
DaveHeap* GetFixedHeap(DaveHeap* heap);
void SetFixedHeap(DaveHeap* heap, DaveHeap* fixed);
DaveHeap* GetRelocHeap(DaveHeap* heap);
void SetRelocHeap(DaveHeap* heap, DaveHeap* reloc);
DaveHeap* GetMPHeap(DaveHeap* heap);
void SetMPHeap(DaveHeap* heap, DaveHeap* masters);
DaveHeap* GetSPHeap(DaveHeap* heap);
void SetSPHeap(DaveHeap* heap, DaveHeap* small);
SWiredHeapDescr* GetWiredHeap(DaveHeap* heap);
void SetWiredHeap(DaveHeap* heap, SWiredHeapDescr* wired);
uintptr_t GetDaveHeapRefcon(DaveHeap* heap);
void SetDaveHeapRefcon(DaveHeap* heap, uintptr_t refcon);
TULockingSemaphore* GetDaveHeapSemaphore(DaveHeap* heap);
void SetDaveHeapSemaphore(DaveHeap* heap, TULockingSemaphore* semaphore);
void ResurrectDaveHeap(DaveHeap* heap);
DaveHeap* VoidStarToHeap(void* address);

// Validation is switched off in this system: these answer 0 or do nothing.
long GetHeapValidation();
void SetHeapValidation(long level);
void ValidateHeap(DaveHeap* heap);
void ValidateDirectBlock(void* data);
void ValidateIndirectBlock(DaveMasterPointer* master);
void ValidateMasterPointer(DaveMasterPointer* master);
void ValidateBlockRange(void* start, void* end);
void UnscrambleMaster(DaveMasterPointer* master);
// Formats "Smashed heap (err %ld) at $%08lx %s memmgr" into a local buffer; answers its length.
long ReportSmashedHeap(const char* text, long error, uintptr_t address);
