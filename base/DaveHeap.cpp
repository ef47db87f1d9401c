// The relocating heap: making a heap, allocating and freeing blocks first fit from the rover, master
// pointers, sliding blocks together by the cheapest slide, and growing and shrinking at the end.
// Invariants every operation keeps: blocks tile the heap, no two free blocks lie side by side, the free
// list is address-ordered and sums to `freeBytes`, and flag 0x04 marks exactly the blocks above a free one.
#include "base/DaveHeap.h"

#include "base/DaveHeapInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/host/TaskGlobals.h"

// Carves blocks out of heaps laid over caller-supplied memory. An allocation takes the first free
// block that fits; failing that it slides used blocks together, and failing that it grows the heap
// and looks again. A freed block merges at once with free neighbours, found below it through flag
// 0x04 and above it through its own size. Indirect blocks are reached through master pointers,
// which are rewritten when the data moves; a direct block moves just when a relocation procedure
// or a tracking caller can learn its new address. Heaps form a tree rooted here, and routines that
// switch the current heap put it back.
DaveHeap* gFirstHeap = nullptr;

namespace {

// Drops the part of a slop below a whole 8-byte word. A slop of 35 adds 35 to `slopBytes` and 32
// to `slopWords`, so both totals count bytes.
constexpr size_t kSlopWordMask = ~static_cast<size_t>(7);

DaveBlock* BlockAt(uintptr_t address) {
  return reinterpret_cast<DaveBlock*>(address);
}

// The no-slide flag wins; the second flag permits sliding just where a relocation procedure can be
// told of moved blocks. `AllocateBlock` asks this before it slides, while `CompactHeap` does not.
bool SlidingAllowed(const DaveHeap* heap) {
  if (heap->allocationFlags & kAllocateNoSlide) return false;
  if ((heap->allocationFlags & kAllocateSlideOnlyWithRelocation) && heap->relocationProc == nullptr)
    return false;
  return true;
}

void AddSlop(DaveHeap* heap, uint8_t slop) {
  heap->slopBytes += slop;
  heap->slopWords += slop & kSlopWordMask;
}

void RemoveSlop(DaveHeap* heap, uint8_t slop) {
  heap->slopBytes -= slop;
  heap->slopWords -= slop & kSlopWordMask;
}

// Links `block` into the list between `previous` and `next`; a null one stands for the list's end.
void LinkFree(DaveHeap* heap, DaveBlock* block, DaveBlock* previous, DaveBlock* next) {
  // A free block reuses the two header words that name a used block's parent and owner: `link`
  // leads to the next free block, `owner` to the previous one.
  block->link = reinterpret_cast<uintptr_t>(next);
  block->owner = reinterpret_cast<uintptr_t>(previous);
  if (previous != nullptr) {
    previous->link = reinterpret_cast<uintptr_t>(block);
  } else {
    heap->firstFree = block;
  }
  if (next != nullptr) {
    next->owner = reinterpret_cast<uintptr_t>(block);
  } else {
    heap->lastFree = block;
  }
}

// The free block that ends where `block` starts; the caller knows there is one (flag 0x04). The list
// is searched from whichever end lies nearer the block.
DaveBlock* FreeBlockBelow(DaveHeap* heap, DaveBlock* block) {
  uintptr_t address = block->Address();
  if (heap->firstFree == nullptr) return nullptr;
  uintptr_t first = heap->firstFree->Address();
  uintptr_t last = heap->lastFree->Address();
  size_t fromFirst = address - first;
  size_t fromLast = last > address ? last - address : address - last;
  if (fromFirst <= fromLast) {
    // Address order lets the walk stop at the first free block that is not below `block`.
    for (DaveBlock* free = heap->firstFree; free != nullptr && free->Address() < address;
         free = free->NextFree())
      if (free->End() == address) return free;
  } else {
    for (DaveBlock* free = heap->lastFree; free != nullptr && free->End() >= address;
         free = free->PreviousFree())
      if (free->End() == address) return free;
  }
  return nullptr;
}

// Inserts a free block whose neighbours are both used into the list at its address position.
void InsertFree(DaveHeap* heap, DaveBlock* block) {
  DaveBlock* previous = nullptr;
  DaveBlock* next = heap->firstFree;
  uintptr_t address = block->Address();
  // Past this test `address` lies below the last free block, so the distance to it can't wrap.
  // With free blocks at 0x1000 and 0x1500, a block at 0x1400 is 0x400 from the first and 0x100
  // from the last, and the walk starts from the end.
  if (heap->lastFree != nullptr && heap->lastFree->Address() < address) {
    previous = heap->lastFree;
    next = nullptr;
  } else if (next != nullptr && next->Address() < address &&
             address - next->Address() > heap->lastFree->Address() - address) {
    // Nearer the list's end: walk back from it to the first free block above.
    next = heap->lastFree;
    while (next->PreviousFree() != nullptr && next->PreviousFree()->Address() > address)
      next = next->PreviousFree();
    previous = next->PreviousFree();
  } else {
    while (next != nullptr && next->Address() < address) {
      previous = next;
      next = next->NextFree();
    }
  }
  LinkFree(heap, block, previous, next);
}

// Writes the end sentinel's header at `sentinel`.
void WriteSentinel(DaveHeap* heap, DaveBlock* sentinel) {
  ClearHeaderWord(sentinel);
  // The sentinel is a busy system block of just a header, so `KillBlock` can look at the block
  // above without a bounds test. Its flag 0x04 is right as written because the callers place it
  // directly above a free block.
  sentinel->flags = kSystemBlockFlags | kBlockBelowIsFree;
  sentinel->busy = kSystemBusy;
  sentinel->type = kSystemBlockSentinel;
  sentinel->size = kBlockHeaderSize;
  sentinel->link = reinterpret_cast<uintptr_t>(heap);
  sentinel->owner = 0;
}

}  // namespace

// Zero flags are what a free block carries. `size`, `link` and `owner` are kept, and `KillBlock`
// relies on the size surviving when it turns a lone block into a free one.
void ClearHeaderWord(DaveBlock* block) {
  block->flags = 0;
  block->slop = 0;
  block->busy = 0;
  block->type = 0;
  block->unused = 0;
}

// Touches the list and the rover; `freeBytes`, sizes and flag 0x04 are the caller's work.
void UnlinkFree(DaveHeap* heap, DaveBlock* block) {
  DaveBlock* previous = block->PreviousFree();
  DaveBlock* next = block->NextFree();
  if (previous != nullptr) {
    previous->link = reinterpret_cast<uintptr_t>(next);
  } else {
    heap->firstFree = next;
  }
  if (next != nullptr) {
    next->owner = reinterpret_cast<uintptr_t>(previous);
  } else {
    heap->lastFree = previous;
  }
  // Comes after `firstFree` is updated, so a rover on the removed block falls back to the new
  // first block, or to null when the list is empty.
  if (heap->rover == block) heap->rover = heap->firstFree;
}

// The replacement takes over the list position, so it must lie between the same free neighbours.
// Its size is left to the caller.
void ReplaceFree(DaveHeap* heap, DaveBlock* block, DaveBlock* replacement) {
  DaveBlock* previous = block->PreviousFree();
  DaveBlock* next = block->NextFree();
  replacement->link = reinterpret_cast<uintptr_t>(next);
  replacement->owner = reinterpret_cast<uintptr_t>(previous);
  RelinkFree(heap, block, replacement);
}

// Expects `replacement` to hold its neighbours' addresses in `link` and `owner` already, and makes
// those neighbours, or the list's ends, point back at it.
void RelinkFree(DaveHeap* heap, DaveBlock* block, DaveBlock* replacement) {
  LinkFree(heap, replacement, replacement->PreviousFree(), replacement->NextFree());
  if (heap->rover == block) heap->rover = replacement;
}

// `upper` must begin where `lower` ends. `freeBytes` is not changed here, and the block above
// `upper` already carries flag 0x04.
void MergeFreeAbove(DaveHeap* heap, DaveBlock* lower, DaveBlock* upper) {
  // Noted first, as `UnlinkFree` would send a rover on `upper` to the start of the list.
  bool roverWasUpper = heap->rover == upper;
  lower->size += upper->size;
  UnlinkFree(heap, upper);
  if (roverWasUpper) heap->rover = lower;
}

// Slop is what a block holds beyond its header and the requested size: a block of 48 for a request
// of 13 has 48 - 32 - 13 = 3. Any slop recorded before is taken out of the totals first; a fresh
// block has 0 there. The notification runs before the allocating caller has set flags and link.
void FinishBlock(DaveHeap* heap, DaveBlock* block, size_t size) {
  RemoveSlop(heap, block->slop);
  block->slop = static_cast<uint8_t>(block->size - kBlockHeaderSize - size);
  AddSlop(heap, block->slop);
  if (heap->relocationProc == nullptr) heap->rover = heap->firstFree;
  if (heap->notificationProc != nullptr) heap->notificationProc(block);
}

// `free` must be on the list and hold at least `physical` bytes, or the subtraction below wraps.
DaveBlock* TakeFreeBlock(DaveHeap* heap, DaveBlock* free, size_t physical, size_t size) {
  size_t available = free->size;
  // A remainder no larger than a header is not split off but goes along as slop. Taking 64 from a
  // free block of 96 uses all 96; taking 64 from 104 leaves a free block of 40. Slop thus reaches
  // at most 32 + 7 = 39 and fits its byte.
  if (available - physical <= kBlockHeaderSize) {
    UnlinkFree(heap, free);
    // The block above now has a used one below it. In the other branch the rest stays free beneath
    // it, so its flag stays.
    free->Next()->flags &= static_cast<uint8_t>(~kBlockBelowIsFree);
    physical = available;
  } else {
    DaveBlock* rest = BlockAt(free->Address() + physical);
    ClearHeaderWord(rest);
    rest->size = available - physical;
    ReplaceFree(heap, free, rest);
    free->size = physical;
  }
  heap->freeBytes -= physical;
  ClearHeaderWord(free);
  // These words held list links until now; the allocating caller fills in the parent and the
  // flags.
  free->link = 0;
  free->owner = gCurrentTaskId;
  FinishBlock(heap, free, size);
  return free;
}

namespace {

// Moves the blocks of [from, to) to `destination` and tells each moved block's master pointer, or the
// relocation procedure, of its new address. Flag 0x04 is cleared on them; the caller sets it where a
// free block ends up below one.
void MoveRun(DaveHeap* heap, uintptr_t from, uintptr_t to, uintptr_t destination, char** tracked) {
  if (from == to || from == destination) return;
  // Headers travel with their data, and the ranges may overlap. A run of 64 bytes moved from
  // 0x1040 to 0x1000 has a delta of -0x40, so a tracked pointer of 0x1060 becomes 0x1020.
  std::memmove(reinterpret_cast<void*>(destination), reinterpret_cast<void*>(from), to - from);
  intptr_t delta = static_cast<intptr_t>(destination - from);
  DaveBlock* trackedBlock = tracked != nullptr && *tracked != nullptr ? BlockOf(*tracked) : nullptr;
  bool trackedMoves =
      trackedBlock != nullptr && trackedBlock->Address() >= from && trackedBlock->Address() < to;
  // Walks the headers at their new place; `address - delta` gives the old one. The tracked block
  // is left out of the relocation calls, since its caller learns the new address through
  // `*tracked`.
  for (uintptr_t address = destination; address < destination + (to - from);) {
    DaveBlock* block = BlockAt(address);
    block->flags &= static_cast<uint8_t>(~kBlockBelowIsFree);
    if (block->flags & kBlockIndirect) {
      reinterpret_cast<DaveMasterPointer*>(block->link)->data = block->Data();
    } else if ((block->flags & kBlockDirect) && heap->relocationProc != nullptr &&
               !(trackedMoves && address - delta == trackedBlock->Address())) {
      heap->relocationProc(block->Data() - delta, block->Data());
    }
    address += block->size;
  }
  if (trackedMoves) *tracked += delta;
}

// Whether every block of [from, to) may move.
bool RangeCanMove(const DaveHeap* heap, uintptr_t from, uintptr_t to, const DaveBlock* resized) {
  // Both ends must be block boundaries, because the walk steps by size. An empty range may move.
  for (uintptr_t address = from; address < to;) {
    const DaveBlock* block = BlockAt(address);
    if (!block->IsFree() && !BlockCanMove(heap, block, resized)) return false;
    address += block->size;
  }
  return true;
}

bool HeapHolds(const DaveHeap* heap, uintptr_t address) {
  return address >= heap->start && address < heap->end;
}

// Puts a new heap into the tree: below the heap whose range holds it, among siblings in address order.
void InsertIntoTree(DaveHeap* heap) {
  // Goes down one level per round for as long as a heap there holds the new start; `link` then
  // names the list to insert into.
  DaveHeap** link = &gFirstHeap;
  for (;;) {
    DaveHeap* container = nullptr;
    for (DaveHeap* sibling = *link; sibling != nullptr; sibling = sibling->nextSibling) {
      if (sibling != heap && HeapHolds(sibling, heap->start)) {
        container = sibling;
        break;
      }
    }
    if (container == nullptr) break;
    link = &container->firstChild;
  }
  while (*link != nullptr && (*link)->start < heap->start)
    link = &(*link)->nextSibling;
  heap->nextSibling = *link;
  *link = heap;
}

// Works through `link`, the word that names the current heap, so unlinking is the same for a root,
// a first child and a later sibling. Until a match is found `heap` is just compared as an address,
// so it need not hold a heap yet.
bool RemoveFromList(DaveHeap** link, DaveHeap* heap) {
  for (DaveHeap* sibling = *link; sibling != nullptr; link = &sibling->nextSibling, sibling = *link) {
    if (sibling == heap) {
      // Children move up into the place their parent leaves.
      DaveHeap* replacement = heap->firstChild;
      if (replacement != nullptr) {
        // Taking H with children C1 and C2 out of the list A, H, B leaves A, C1, C2, B.
        DaveHeap* lastChild = replacement;
        while (lastChild->nextSibling != nullptr)
          lastChild = lastChild->nextSibling;
        lastChild->nextSibling = heap->nextSibling;
        *link = replacement;
      } else {
        *link = heap->nextSibling;
      }
      heap->nextSibling = nullptr;
      heap->firstChild = nullptr;
      return true;
    }
    if (RemoveFromList(&sibling->firstChild, heap)) return true;
  }
  return false;
}

}  // namespace

// Pads to a multiple of 8 and adds the header: 13 becomes 13 + 3 + 32 = 48, and 0 becomes a bare
// header of 32. The bound keeps the sum from overflowing, and the 0 given beyond it means failure
// to `AllocateBlock`.
size_t PhysicalSizeFor(size_t size) {
  constexpr size_t kLargest = SIZE_MAX / 2;
  if (size > kLargest) return 0;
  return size + ((0 - size) & 7) + kBlockHeaderSize;
}

// An indirect block can move because its master pointer is updated. A direct one needs a
// relocation procedure, or to be `resized`, whose caller gets the new address back. Busy and
// system blocks stay put even then.
bool BlockCanMove(const DaveHeap* heap, const DaveBlock* block, const DaveBlock* resized) {
  if (block->IsFree()) return true;
  if (block->busy != 0 || (block->flags & kBlockSystem)) return false;
  if (block->flags & kBlockIndirect) return true;
  return block == resized || heap->relocationProc != nullptr;
}

DaveHeap* GetFirstHeap() {
  return gFirstHeap;
}

void SetFirstHeap(DaveHeap* heap) {
  gFirstHeap = heap;
}

void RemoveHeapFromTree(DaveHeap* heap) {
  RemoveFromList(&gFirstHeap, heap);
}

// Taken out first so that a heap already in the tree isn't linked twice.
void AddHeapToTree(DaveHeap* heap) {
  RemoveFromList(&gFirstHeap, heap);
  InsertIntoTree(heap);
}

// Null when there is no current heap or it lacks the tag. `AllocateBlock` accepts that null and
// fails; other callers must test for it.
DaveHeap* GetCurrentHeap() {
  Heap heap = GetHeap();
  return IsDaveHeap(heap) ? static_cast<DaveHeap*>(heap) : nullptr;
}

void SetCurrentHeap(DaveHeap* heap) {
  SetHeap(heap);
}

bool IsDaveHeap(Heap heap) {
  return heap != nullptr && static_cast<DaveHeap*>(heap)->tag == kDaveHeapTag;
}

// Lays out, from the bottom, a system block with the heap record, one free block and the sentinel.
// `initial` is cut to `maximum`, rounded down to 8, and must leave the free block at least a
// header. The memory between `initial` and `maximum` isn't touched now, but `ExtendVMHeap` grows
// into it, so it must be the heap's too.
DaveHeap* NewHeap(void* memory, size_t maximum, size_t initial) {
  uintptr_t start = reinterpret_cast<uintptr_t>(memory);
  initial = std::min(initial, maximum) & ~static_cast<size_t>(7);
  if (memory == nullptr || (start & 7) != 0 || initial < kHeapOwnBlockSize + 2 * kBlockHeaderSize)
    return nullptr;
  Heap previous = GetHeap();
  // A heap re-made over the memory of an earlier one replaces it in the tree.
  RemoveHeapFromTree(reinterpret_cast<DaveHeap*>(start + kBlockHeaderSize));
  // Has to follow the removal from the tree, which reads the sibling and child links an earlier
  // heap left in this memory.
  std::memset(memory, 0, initial);

  DaveBlock* own = BlockAt(start);
  own->flags = kSystemBlockFlags;
  own->busy = kSystemBusy;
  own->type = kSystemBlockHeap;
  own->size = kHeapOwnBlockSize;
  own->link = reinterpret_cast<uintptr_t>(previous);
  DaveHeap* heap = reinterpret_cast<DaveHeap*>(own->Data());

  heap->start = start;
  heap->end = start + initial;
  heap->tag = kDaveHeapTag;
  heap->fixedHeap = heap->relocHeap = heap->mpHeap = heap->spHeap = heap;
  heap->extent = heap->committedExtent = heap->requestedExtent = heap->extentUnit = initial;
  heap->maximumSize = maximum;
  heap->mastersPerBlock = kMastersPerBlock;

  DaveBlock* free = own->Next();
  // What remains between the heap's own block and the sentinel. The memset left its flags 0, which
  // makes it free.
  free->size = initial - kHeapOwnBlockSize - kBlockHeaderSize;
  heap->firstFree = heap->lastFree = heap->rover = free;
  heap->freeBytes = free->size;

  WriteSentinel(heap, heap->Sentinel());

  SetHeap(heap);
  InsertIntoTree(heap);
  SetHeap(previous);
  return heap;
}

// Tries the first free block, the rest of the list, a slide and an extension, in that order. An
// extension that succeeds leaves a free block of at least `physical` bytes at the heap's end, so
// the next round finds a fit; one that fails ends the loop with null. The block comes back with
// flags 0, like a free one, so the caller must set them before the heap is walked again.
DaveBlock* AllocateBlock(DaveHeap* heap, size_t size, bool maySlide) {
  size_t physical = PhysicalSizeFor(size);
  if (heap == nullptr || physical == 0) return nullptr;
  for (;;) {
    heap->rover = heap->firstFree;
    DaveBlock* found = nullptr;
    if (heap->rover != nullptr && heap->rover->size >= physical) {
      found = heap->rover;
    } else if (heap->freeBytes >= physical && heap->rover != nullptr) {
      // First fit by address: the rover is the first free block, so walk on from its successor.
      for (DaveBlock* free = heap->rover->NextFree(); free != nullptr; free = free->NextFree()) {
        if (free->size >= physical) {
          heap->rover = found = free;
          break;
        }
      }
      // The free total was enough though no single block was, so gathering may do it. With
      // `maySlide` false the heap grows instead.
      if (found == nullptr && maySlide && SlidingAllowed(heap)) {
        DaveBlock* gathered = FindSmallestSlide(heap, nullptr, physical, 0);
        if (gathered != nullptr && gathered->size >= physical) found = gathered;
      }
    }
    if (found != nullptr) return TakeFreeBlock(heap, found, physical, size);
    if (!ExtendVMHeap(heap, physical)) return nullptr;
  }
}

// `link` records the owning heap, which is how `DisposeDirectBlock` finds it whatever heap is
// current.
DaveBlock* NewDirectBlockIn(DaveHeap* heap, size_t size, bool maySlide) {
  DaveBlock* block = AllocateBlock(heap, size, maySlide);
  if (block == nullptr) return nullptr;
  block->flags = kDirectBlockFlags;
  block->link = reinterpret_cast<uintptr_t>(heap);
  return block;
}

// The free list belongs to `heap`, while a new batch of masters comes out of its `mpHeap`. The
// batch is a busy system block because indirect blocks and callers hold the addresses of masters
// in it, so it must not slide.
DaveMasterPointer* TakeMasterPointer(DaveHeap* heap) {
  if (heap->freeMasters == nullptr) {
    DaveHeap* masters = heap->mpHeap != nullptr ? heap->mpHeap : heap;
    Heap previous = GetHeap();
    SetHeap(masters);
    size_t count = heap->mastersPerBlock != 0 ? heap->mastersPerBlock : kMastersPerBlock;
    DaveBlock* block = AllocateBlock(masters, count * sizeof(DaveMasterPointer), true);
    SetHeap(previous);
    if (block == nullptr) return nullptr;
    block->flags = kSystemBlockFlags;
    block->busy = kSystemBusy;
    block->type = kSystemBlockMasters;
    block->link = reinterpret_cast<uintptr_t>(masters);
    auto* master = reinterpret_cast<DaveMasterPointer*>(block->Data());
    for (size_t index = 0; index < count; ++index) {
      master[index].data = reinterpret_cast<char*>(kFreeMasterMark);
      // Free masters are chained through `heap`, from each to the one before it. A batch of 4 is
      // handed out as 3, 2, 1, 0, and master 0 ends the chain.
      master[index].heap = index == 0 ? 0 : reinterpret_cast<uintptr_t>(&master[index - 1]);
    }
    heap->freeMasters = &master[count - 1];
    heap->freeMasterCount += count;
  }
  DaveMasterPointer* master = heap->freeMasters;
  heap->freeMasters = reinterpret_cast<DaveMasterPointer*>(master->heap);
  --heap->freeMasterCount;
  master->heap = 0;
  master->data = nullptr;
  return master;
}

void ReleaseMasterPointer(DaveHeap* heap, DaveMasterPointer* master) {
  master->data = reinterpret_cast<char*>(kFreeMasterMark);
  master->heap = reinterpret_cast<uintptr_t>(heap->freeMasters);
  heap->freeMasters = master;
  ++heap->freeMasterCount;
}

// Compacts beforehand when there are two or more free blocks. Taking a master may itself allocate
// and slide, so it comes before the block, which has flags 0 until they are set below.
DaveMasterPointer* NewIndirectBlockIn(DaveHeap* heap, size_t size) {
  if (heap->firstFree != nullptr && heap->firstFree->NextFree() != nullptr) CompactHeap(heap, nullptr);
  DaveHeap* reloc = heap->relocHeap != nullptr ? heap->relocHeap : heap;
  DaveMasterPointer* master = TakeMasterPointer(reloc);
  if (master == nullptr) return nullptr;
  DaveBlock* block = AllocateBlock(heap, size, true);
  if (block == nullptr) {
    ReleaseMasterPointer(reloc, master);
    return nullptr;
  }
  block->flags = kIndirectBlockFlags;
  block->link = reinterpret_cast<uintptr_t>(master);
  master->data = block->Data();
  // From here the word names the heap of the data rather than the next free master; the master
  // itself still belongs to the list of `reloc`.
  master->heap = reinterpret_cast<uintptr_t>(heap);
  return master;
}

// Merges the block with its free neighbours in one of four ways, so that no two free blocks touch.
// `freeBytes` counts headers too and grows by the physical size in all four.
void KillBlock(DaveHeap* heap, DaveBlock* block) {
  size_t size = block->size;
  RemoveSlop(heap, block->slop);
  heap->freeBytes += size;
  bool belowIsFree = block->flags & kBlockBelowIsFree;
  DaveBlock* above = block->Next();
  DaveBlock* result;
  if (above->IsFree()) {
    // Free above only: the block swallows it and takes over its place in the list.
    if (!belowIsFree) {
      ClearHeaderWord(block);
      block->size = size + above->size;
      ReplaceFree(heap, above, block);
      result = block;
    } else {
      // Free on both sides: in an address-ordered list the free block before `above` is the one
      // right below, so no search is needed. It first grows over the block so that it reaches
      // `above`.
      DaveBlock* below = above->PreviousFree();
      below->size += size;
      MergeFreeAbove(heap, below, above);
      result = below;
    }
  } else {
    // With a used block above, the flag must be set there. When `above` is free, the block beyond
    // it carries the flag already.
    above->flags |= kBlockBelowIsFree;
    if (belowIsFree) {
      DaveBlock* below = FreeBlockBelow(heap, block);
      below->size += size;
      result = below;
    } else {
      ClearHeaderWord(block);
      block->owner = 0;
      InsertFree(heap, block);
      result = block;
    }
  }
  if (heap->rover == nullptr || result->Address() < heap->rover->Address()) heap->rover = result;
}

// Goes up the free list in pairs and slides the blocks between a pair down, so that the lower free
// space joins the upper. Where a block in between can't move, the walk goes on from the upper one.
// Passing `data` lets that direct block move without a relocation procedure; the result is its
// address afterwards, or null when none was given.
void* CompactHeap(DaveHeap* heap, void* data) {
  if (heap == nullptr) return nullptr;
  Heap previous = GetHeap();
  SetHeap(heap);
  char* tracked = static_cast<char*>(data);
  DaveBlock* resized = tracked != nullptr ? BlockOf(tracked) : nullptr;
  DaveBlock* free = heap->firstFree;
  while (free != nullptr && free->NextFree() != nullptr) {
    DaveBlock* next = free->NextFree();
    if (RangeCanMove(heap, free->End(), next->Address(), resized)) {
      free = GatherFreeBlocks(heap, free, next, next->End(), tracked != nullptr ? &tracked : nullptr);
      resized = tracked != nullptr ? BlockOf(tracked) : nullptr;
    } else {
      free = next;
    }
  }
  SetHeap(previous);
  return tracked;
}

// Slides used blocks below `pivot` down and those above it up, so that the free space meets around
// it; the caller has checked that they may move. Free 64 at 0x1000, used 96 at 0x1040 and free 32
// at 0x10A0 with pivot 0x10C0 become used 96 at 0x1000 and free 96 at 0x1060.
DaveBlock* GatherFreeBlocks(DaveHeap* heap, DaveBlock* lowFree, DaveBlock* highFree, uintptr_t pivot,
                            char** tracked) {
  // Read now, because the moves may overwrite the headers of the gathered blocks.
  DaveBlock* previousFree = lowFree->PreviousFree();
  DaveBlock* nextFree = highFree->NextFree();
  uintptr_t low = std::min(lowFree->Address(), pivot);
  uintptr_t high = std::max(highFree->End(), pivot);
  bool roverInvolved =
      heap->rover != nullptr && heap->rover->Address() >= low && heap->rover->Address() < high;

  // Below the pivot, runs of used blocks slide down, from the lowest.
  uintptr_t freeStart = pivot;
  if (lowFree->Address() < pivot) {
    uintptr_t destination = lowFree->Address();
    DaveBlock* free = lowFree;
    while (free != nullptr) {
      // Fetched before `MoveRun`, whose destination may cover the header of `free`.
      DaveBlock* next = free->NextFree();
      bool nextBelow = next != nullptr && free != highFree && next->Address() < pivot;
      uintptr_t runStart = free->End();
      uintptr_t runEnd = nextBelow ? next->Address() : pivot;
      MoveRun(heap, runStart, runEnd, destination, tracked);
      destination += runEnd - runStart;
      free = nextBelow ? next : nullptr;
    }
    freeStart = destination;
  }
  // At or above the pivot, runs slide up, from the highest.
  uintptr_t freeEnd = pivot;
  if (highFree->Address() >= pivot) {
    uintptr_t destination = highFree->End();
    DaveBlock* free = highFree;
    while (free != nullptr) {
      DaveBlock* previous = free->PreviousFree();
      bool previousAbove = previous != nullptr && free != lowFree && previous->Address() >= pivot;
      uintptr_t runEnd = free->Address();
      uintptr_t runStart = previousAbove ? previous->End() : pivot;
      destination -= runEnd - runStart;
      MoveRun(heap, runStart, runEnd, destination, tracked);
      free = previousAbove ? previous : nullptr;
    }
    freeEnd = destination;
  }

  // Linking the outer neighbours drops all gathered blocks from the list in one step. `freeBytes`
  // needs no change, since their sizes were just added up.
  DaveBlock* gathered = BlockAt(freeStart);
  ClearHeaderWord(gathered);
  gathered->size = freeEnd - freeStart;
  LinkFree(heap, gathered, previousFree, nextFree);
  BlockAt(freeEnd)->flags |= kBlockBelowIsFree;
  // After an upward slide the block at `high` has a used one below it. With nothing slid up,
  // `freeEnd` equals `high` and the flag must stay.
  if (freeEnd != high) BlockAt(high)->flags &= static_cast<uint8_t>(~kBlockBelowIsFree);
  if (roverInvolved || heap->rover == nullptr || heap->rover->size < gathered->size) heap->rover = gathered;
  return gathered;
}

// Looks for the cheapest way to get a free block of `wanted` bytes anywhere or `growth` bytes
// right above the block at `*data`; the result can be of either kind. The cost is the stretch of
// memory to slide, inner free blocks included, and ties go to the lower address. Choices are
// compared first and just the best is carried out, with `*data` updated. Null means there was no
// choice and nothing moved.
DaveBlock* FindSmallestSlide(DaveHeap* heap, char** data, size_t wanted, size_t growth) {
  DaveBlock* resized = data != nullptr && *data != nullptr ? BlockOf(*data) : nullptr;
  // The free blocks just below and just above the resized block.
  DaveBlock* below = nullptr;
  DaveBlock* above = heap->firstFree;
  if (resized != nullptr) {
    while (above != nullptr && above->Address() < resized->Address()) {
      below = above;
      above = above->NextFree();
    }
  }

  struct Choice {
    DaveBlock* low = nullptr;   // lowest free block gathered (null: none below the resized block)
    DaveBlock* high = nullptr;  // highest free block gathered (null: none above it)
    uintptr_t pivot = 0;
    size_t cost = SIZE_MAX;
    uintptr_t order = UINTPTR_MAX;
  } best;
  auto consider = [&best](DaveBlock* low, DaveBlock* high, uintptr_t pivot, size_t cost, uintptr_t order) {
    if (cost < best.cost || (cost == best.cost && order < best.order)) best = {low, high, pivot, cost, order};
  };

  // Windows of consecutive free blocks that hold `wanted`, slid down; the gap that holds the resized
  // block and gaps that hold a block that can't move bound them.
  if (heap->firstFree != nullptr && heap->firstFree->NextFree() != nullptr) {
    DaveBlock* first = heap->firstFree;
    DaveBlock* last = first;
    size_t sum = first->size;
    for (;;) {
      if (sum >= wanted) {
        // Drops blocks from the low end while the rest suffice. With free sizes 48, 32 and 64 and
        // 88 wanted, the window grows to 144 and shrinks to 32 + 64 = 96, so its cost is the gap
        // between those two.
        while (first != last && sum - first->size >= wanted) {
          sum -= first->size;
          first = first->NextFree();
        }
        consider(first, last, last->End(), first == last ? 0 : last->Address() - first->End(),
                 first->Address());
        sum -= first->size;
        if (first == last) {
          first = last = last->NextFree();
          if (first == nullptr) break;
          sum = first->size;
        } else {
          first = first->NextFree();
        }
      } else {
        DaveBlock* next = last->NextFree();
        if (next == nullptr) break;
        bool barrier = (resized != nullptr && last == below) ||
                       !RangeCanMove(heap, last->End(), next->Address(), nullptr);
        // A window can't reach across a barrier, so it starts anew above it.
        if (barrier) {
          first = last = next;
          sum = next->size;
        } else {
          last = next;
          sum += next->size;
        }
      }
    }
  }

  // Choices that gather `growth` bytes right above the resized block: blocks above it slide up, and
  // (when it can move) blocks below it, with it, slide down.
  if (resized != nullptr && growth > 0) {
    uintptr_t pivot = resized->End();
    DaveBlock* high = nullptr;
    size_t sumAbove = 0;
    if (above != nullptr && RangeCanMove(heap, pivot, above->Address(), resized)) {
      // Free blocks are taken in upwards until they hold `growth`. If they fall short, `high` and
      // `sumAbove` still count towards the choices below.
      high = above;
      sumAbove = above->size;
      while (sumAbove < growth && high->NextFree() != nullptr &&
             RangeCanMove(heap, high->End(), high->NextFree()->Address(), resized)) {
        high = high->NextFree();
        sumAbove += high->size;
      }
      if (sumAbove >= growth) consider(nullptr, high, pivot, high->Address() - pivot, pivot);
    }
    if (below != nullptr && BlockCanMove(heap, resized, resized) &&
        RangeCanMove(heap, below->End(), resized->Address(), resized)) {
      DaveBlock* low = below;
      size_t sumBelow = below->size;
      for (;;) {
        // As `low` goes down, blocks at the top become needless and are let go. For a growth of 64
        // with 48 free below and 32 above, both are needed; once another 32 below joins, 80
        // suffice and `high` becomes null.
        while (high != nullptr && sumBelow + sumAbove - high->size >= growth) {
          sumAbove -= high->size;
          high = high == above ? nullptr : high->PreviousFree();
        }
        if (sumBelow + sumAbove >= growth) {
          size_t cost = (pivot - low->End()) + (high != nullptr ? high->Address() - pivot : 0);
          consider(low, high, pivot, cost, low->Address());
          if (high == nullptr) break;  // lower starts only cost more
        }
        DaveBlock* lower = low->PreviousFree();
        if (lower == nullptr || !RangeCanMove(heap, lower->End(), low->Address(), resized)) break;
        low = lower;
        sumBelow += low->size;
      }
    }
  }

  if (best.cost == SIZE_MAX) return nullptr;
  // A null end means that side gives nothing. Using `above` or `below` in its place puts both ends
  // on one side of the pivot, so the other side's blocks stay still.
  DaveBlock* low = best.low != nullptr ? best.low : above;
  DaveBlock* high = best.high != nullptr ? best.high : below;
  // One free block was already big enough, so nothing has to slide.
  if (best.low == best.high && best.pivot == best.low->End()) return best.low;
  return GatherFreeBlocks(heap, low, high, best.pivot, data);
}

// Grows by whole extent units and answers 1, or 0 when it can't. With units of 4096, a need of
// 5000 bytes adds 8192. A need of 0 and growth past `maximumSize` are refused.
int ExtendVMHeap(DaveHeap* heap, size_t bytes) {
  size_t unit = heap->extentUnit != 0 ? heap->extentUnit : 8;
  if (bytes > heap->maximumSize) return 0;
  size_t grow = (bytes + unit - 1) / unit * unit;
  if (grow == 0 || grow > heap->maximumSize - heap->extent) return 0;
  if (heap->paged) {
    heap->requestedExtent = heap->extent + grow;
    // After a shrink the memory up to `committedExtent` may still be held, and growing within it
    // needs no new limits.
    if (heap->requestedExtent > heap->committedExtent) {
      VAddr from = heap->start + heap->committedExtent;
      VAddr to = heap->start + heap->requestedExtent;
      if (SetHeapLimits(heap->start, to) != 0 || LockHeapRange(from, to, 0) != 0 ||
          UnlockHeapRange(from, to) != 0) {
        // The sentinel and the free list haven't been touched yet, so restoring the limits and the
        // request is enough to undo the attempt.
        SetHeapLimits(heap->start, heap->start + heap->committedExtent);
        heap->requestedExtent = heap->extent;
        return 0;
      }
      heap->committedExtent = heap->requestedExtent;
    }
  }
  DaveBlock* oldSentinel = heap->Sentinel();
  DaveBlock* last = heap->lastFree;
  bool lastReachesEnd = last != nullptr && last->End() == oldSentinel->Address();

  WriteSentinel(heap, BlockAt(oldSentinel->Address() + grow));

  heap->extent += grow;
  heap->freeBytes += grow;
  heap->end = heap->start + heap->extent;
  // The old sentinel's header becomes free space, inside the last free block or as the header of a
  // new one, and the new sentinel takes as much at the end. The free total therefore rises by
  // exactly `grow`.
  if (lastReachesEnd) {
    last->size += grow;
  } else {
    DaveBlock* free = oldSentinel;
    ClearHeaderWord(free);
    free->size = grow;
    LinkFree(heap, free, last, nullptr);
    heap->rover = free;
  }
  return 1;
}

// Can give up space just when the last free block touches the sentinel. `leave` is the physical
// size that block must keep, raised to a bare header if smaller. The answer is 0 whether or not
// the heap shrank.
long ShrinkDaveHeapLeaving(DaveHeap* heap, size_t leave) {
  if (heap == nullptr) return 0;
  DaveBlock* last = heap->lastFree;
  DaveBlock* sentinel = heap->Sentinel();
  if (last == nullptr || last->End() != sentinel->Address()) return 0;
  size_t keep = std::max(leave, kBlockHeaderSize);
  if (keep > heap->end - last->Address()) return 0;
  // The new end lies on a unit boundary (counted from the heap's start) above last + keep + 31.
  uintptr_t threshold = last->Address() + keep + kBlockHeaderSize - 1;
  // With units of 4096, the last free block 1000 bytes into the heap and 104 to leave, the
  // threshold is 1000 + 104 + 31 = 1135. The heap then ends at 4096 and the block keeps 4096 -
  // 1000 - 32 = 3064 bytes.
  size_t unit = heap->extentUnit != 0 ? heap->extentUnit : 8;
  size_t offset = (threshold - heap->start) / unit * unit + unit;
  if (offset >= heap->extent) return 0;
  uintptr_t newEnd = heap->start + offset;
  size_t difference = heap->end - newEnd;

  WriteSentinel(heap, BlockAt(newEnd - kBlockHeaderSize));

  last->size = newEnd - last->Address() - kBlockHeaderSize;
  heap->freeBytes -= difference;
  // `committedExtent` keeps its value; the gap above `requestedExtent` is what
  // `HeapReleaseRequestHandler` reports.
  heap->extent = heap->requestedExtent = offset;
  heap->end = newEnd;
  return 0;
}

long ShrinkHeapLeaving(DaveHeap* heap, size_t leave) {
  ShrinkDaveHeapLeaving(heap, leave);
  if (heap != nullptr && heap->relocHeap != nullptr && heap->relocHeap != heap)
    ShrinkDaveHeapLeaving(heap->relocHeap, leave);
  return 0;
}

// Answers 1 when the heap has shrunk below what is committed, with `*start` and `*end` bounding
// the part to keep, and 0 when there is nothing to release. For an address without the heap tag
// the outputs are left alone. With `commit` the release counts as done, so asking again answers 0.
long HeapReleaseRequestHandler(void* heapAddress, VAddr* start, VAddr* end, bool commit) {
  if (!IsDaveHeap(heapAddress)) return 0;
  auto* heap = static_cast<DaveHeap*>(heapAddress);
  *start = heap->start;
  if (heap->requestedExtent >= heap->committedExtent) {
    *end = heap->start + heap->committedExtent;
    return 0;
  }
  *end = heap->start + heap->requestedExtent;
  if (commit) heap->committedExtent = heap->requestedExtent;
  return 1;
}

// ----- Blocks of the current heap -----

void* NewDirectBlock(size_t size) {
  DaveBlock* block = NewDirectBlockIn(GetCurrentHeap(), size, true);
  return block != nullptr ? block->Data() : nullptr;
}

DaveMasterPointer* NewIndirectBlock(size_t size) {
  DaveHeap* heap = GetCurrentHeap();
  return heap != nullptr ? NewIndirectBlockIn(heap, size) : nullptr;
}

// Unlike `NewDirectBlock` this doesn't slide other blocks to make room, though the heap may still
// grow.
void* NewWeakBlock(size_t size) {
  DaveBlock* block = NewDirectBlockIn(GetCurrentHeap(), size, false);
  return block != nullptr ? block->Data() : nullptr;
}

namespace {
DaveBlock* NewTemporaryIn(DaveHeap* heap, size_t size, bool maySlide) {
  DaveBlock* block = NewDirectBlockIn(heap, size, maySlide);
  if (block != nullptr) {
    block->flags |= kBlockTemporary;
    // The busy count pins the block, so slides and compaction leave it in place.
    block->busy = 1;
  }
  return block;
}

DaveBlock* NewTemporaryInTree(DaveHeap* heap, size_t size) {
  for (; heap != nullptr; heap = heap->nextSibling) {
    if (DaveBlock* block = NewTemporaryIn(heap, size, true)) return block;
    if (DaveBlock* block = NewTemporaryInTree(heap->firstChild, size)) return block;
  }
  return nullptr;
}
}  // namespace

// Tries the current heap without sliding, then the whole tree with sliding. The block may thus lie
// in another heap than the current one, and `DisposeTemporaryBlock` goes by the heap recorded in
// its header.
void* NewTemporaryBlock(size_t size) {
  DaveBlock* block = NewTemporaryIn(GetCurrentHeap(), size, false);
  if (block == nullptr) block = NewTemporaryInTree(gFirstHeap, size);
  return block != nullptr ? block->Data() : nullptr;
}

void DisposeDirectBlock(void* data) {
  if (data == nullptr) return;
  DaveBlock* block = BlockOf(data);
  auto* heap = reinterpret_cast<DaveHeap*>(block->link);
  if (heap != nullptr) KillBlock(heap, block);
}

void DisposeIndirectBlock(DaveMasterPointer* master) {
  if (master == nullptr) return;
  if (IsFakeMaster(master)) {
    // A fake's `heap` word holds a size, not a heap, so the master goes back by way of the current
    // heap, which must be the one it was made under. The data itself is not freed.
    DaveHeap* heap = GetCurrentHeap();
    if (heap != nullptr) ReleaseMasterPointer(heap->relocHeap, master);
    return;
  }
  auto* heap = reinterpret_cast<DaveHeap*>(master->heap);
  if (heap == nullptr) return;
  if (master->data != nullptr) KillBlock(heap, BlockOf(master->data));
  // The same choice of list as in `NewIndirectBlockIn`. The heap was read from the master
  // beforehand because the release overwrites that word.
  ReleaseMasterPointer(heap->relocHeap != nullptr ? heap->relocHeap : heap, master);
}

void DisposeTemporaryBlock(void* data) {
  if (data == nullptr) return;
  DaveBlock* block = BlockOf(data);
  auto* heap = reinterpret_cast<DaveHeap*>(block->link);
  if (heap == nullptr) return;
  Heap previous = GetHeap();
  SetHeap(heap);
  if (block->busy > 0) --block->busy;
  KillBlock(heap, block);
  SetHeap(previous);
}

size_t GetDirectBlockSize(void* data) {
  return data != nullptr ? LogicalSize(BlockOf(data)) : 0;
}

size_t GetIndirectBlockSize(DaveMasterPointer* master) {
  if (master == nullptr || IsFakeMaster(master) || master->data == nullptr) return 0;
  return LogicalSize(BlockOf(master->data));
}

// Makes a master for memory that is not a heap block. The size is kept above the two low bits: 100
// is stored as 400 plus the mark, and shifting right by 2 gives 100 back. The top two bits of a
// size are lost.
DaveMasterPointer* NewFakeIndirectBlock(void* data, size_t size) {
  DaveHeap* heap = GetCurrentHeap();
  if (heap == nullptr) return nullptr;
  DaveMasterPointer* master = TakeMasterPointer(heap->relocHeap != nullptr ? heap->relocHeap : heap);
  if (master == nullptr) return nullptr;
  master->data = static_cast<char*>(data);
  master->heap = (static_cast<uintptr_t>(size) << 2) | kFakeHandleBits;
  return master;
}

bool IsFakeIndirectBlock(DaveMasterPointer* master) {
  return master != nullptr && IsFakeMaster(master);
}

size_t GetFakeIndirectBlockSize(DaveMasterPointer* master) {
  return IsFakeIndirectBlock(master) ? master->heap >> 2 : 0;
}

// ----- Header fields -----

uint8_t GetBlockType(void* data) {
  return BlockOf(data)->type;
}
void SetBlockType(void* data, uint8_t type) {
  BlockOf(data)->type = type;
}
uint8_t GetBlockFlags(void* data) {
  return BlockOf(data)->flags;
}
// Replaces the whole byte, flag 0x04 included. Losing that flag on a block above a free one would
// make `KillBlock` overlook the neighbour.
void SetBlockFlags(void* data, uint8_t flags) {
  BlockOf(data)->flags = flags;
}
uint8_t GetBlockBusy(void* data) {
  return BlockOf(data)->busy;
}
void xSetBlockBusy(void* data, uint8_t busy) {
  BlockOf(data)->busy = busy;
}
// Stops one short of the system mark, so counting can't turn an ordinary block into a system-busy
// one.
void IncrementBlockBusy(void* data) {
  DaveBlock* block = BlockOf(data);
  if (block->busy < kSystemBusy - 1) ++block->busy;
}
// Leaves 0 and the system mark alone, so the count can't wrap and system blocks stay pinned.
void DecrementBlockBusy(void* data) {
  DaveBlock* block = BlockOf(data);
  if (block->busy > 0 && block->busy != kSystemBusy) --block->busy;
}
// The owning heap for a direct block, the master pointer for an indirect one.
uintptr_t GetBlockParent(void* data) {
  return BlockOf(data)->link;
}
void SetBlockParent(void* data, uintptr_t parent) {
  BlockOf(data)->link = parent;
}
uint8_t GetBlockDelta(void* data) {
  return BlockOf(data)->slop;
}
size_t GetBlockPhysicalSize(void* data) {
  return BlockOf(data)->size;
}

// ----- Record accessors -----

uintptr_t GetHeapStart(DaveHeap* heap) {
  return heap->start;
}
uintptr_t GetHeapEnd(DaveHeap* heap) {
  return heap->end;
}
size_t GetHeapSize(DaveHeap* heap) {
  return heap->end - heap->start;
}
size_t GetHeapExtent(DaveHeap* heap) {
  return heap->extent;
}
// Units below 8 are ignored and others rounded down to a multiple of 8, so 100 becomes 96; this
// keeps the blocks `ExtendVMHeap` makes aligned.
void SetHeapExtentUnits(DaveHeap* heap, size_t unit) {
  if (unit >= 8) heap->extentUnit = unit & ~static_cast<size_t>(7);
}
void SetHeapIsVMBacked(DaveHeap* heap, bool paged) {
  heap->paged = paged ? 1 : 0;
}
DaveHeap* GetFixedHeap(DaveHeap* heap) {
  return heap->fixedHeap;
}
void SetFixedHeap(DaveHeap* heap, DaveHeap* fixed) {
  heap->fixedHeap = fixed;
}
DaveHeap* GetRelocHeap(DaveHeap* heap) {
  return heap->relocHeap;
}
void SetRelocHeap(DaveHeap* heap, DaveHeap* reloc) {
  heap->relocHeap = reloc;
}
DaveHeap* GetMPHeap(DaveHeap* heap) {
  return heap->mpHeap;
}
void SetMPHeap(DaveHeap* heap, DaveHeap* masters) {
  heap->mpHeap = masters;
}
DaveHeap* GetSPHeap(DaveHeap* heap) {
  return heap->spHeap;
}
void SetSPHeap(DaveHeap* heap, DaveHeap* small) {
  heap->spHeap = small;
}
SWiredHeapDescr* GetWiredHeap(DaveHeap* heap) {
  return heap->wiredHeap;
}
void SetWiredHeap(DaveHeap* heap, SWiredHeapDescr* wired) {
  heap->wiredHeap = wired;
}
uintptr_t GetDaveHeapRefcon(DaveHeap* heap) {
  return heap->refcon;
}
void SetDaveHeapRefcon(DaveHeap* heap, uintptr_t refcon) {
  heap->refcon = refcon;
}
TULockingSemaphore* GetDaveHeapSemaphore(DaveHeap* heap) {
  return heap->semaphore;
}
void SetDaveHeapSemaphore(DaveHeap* heap, TULockingSemaphore* semaphore) {
  heap->semaphore = semaphore;
}
// Makes the three extents agree, so no release is pending.
void ResurrectDaveHeap(DaveHeap* heap) {
  heap->committedExtent = heap->requestedExtent = heap->extent;
}
// Leads from the address given to `NewHeap` to the heap record, which follows the first block's
// header.
DaveHeap* VoidStarToHeap(void* address) {
  return reinterpret_cast<DaveHeap*>(reinterpret_cast<uintptr_t>(address) + kBlockHeaderSize);
}

// ----- Validation (switched off) -----

long GetHeapValidation() {
  return 0;
}
void SetHeapValidation(long) {}
void ValidateHeap(DaveHeap*) {}
void ValidateDirectBlock(void*) {}
void ValidateIndirectBlock(DaveMasterPointer*) {}
void ValidateMasterPointer(DaveMasterPointer*) {}
void ValidateBlockRange(void*, void*) {}
void UnscrambleMaster(DaveMasterPointer*) {}

// The answer is the length of the whole message, which can pass 255 when `text` is long, because
// snprintf also counts what it cuts off.
long ReportSmashedHeap(const char* text, long error, uintptr_t address) {
  char buffer[256];
  int length = std::snprintf(buffer, sizeof buffer, "Smashed heap (err %ld) at $%08lx %s memmgr", error,
                             static_cast<unsigned long>(address), text != nullptr ? text : "");
  return length;
}
