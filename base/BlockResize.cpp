// Changing a block's size: shrinking gives a large enough tail back to the free list; growing tries, in
// order, the free block above, moving neighbours away, moving the block, and the cheapest slide, growing
// the heap between rounds. A block whose busy count is not zero never moves.
#include <algorithm>
#include <cstring>

#include "base/DaveHeap.h"
#include "base/DaveHeapInternal.h"

namespace {

DaveHeap* HeapOfBlock(DaveBlock* block) {
  if (block->flags & kBlockIndirect) {
    auto* master = reinterpret_cast<DaveMasterPointer*>(block->link);
    return master != nullptr ? reinterpret_cast<DaveHeap*>(master->heap) : nullptr;
  }
  return reinterpret_cast<DaveHeap*>(block->link);
}

// Tells whoever holds a moved block's address where its data went.
void ReportMove(DaveHeap* heap, DaveBlock* block, char* oldData) {
  if (block->flags & kBlockIndirect) {
    reinterpret_cast<DaveMasterPointer*>(block->link)->data = block->Data();
  } else if (heap->relocationProc != nullptr) {
    heap->relocationProc(oldData, block->Data());
  }
}

// Grows block B in place by `growth` bytes into the free block just above it.
void GrowIntoFreeAbove(DaveHeap* heap, DaveBlock* block, size_t growth) {
  DaveBlock* free = block->Next();
  size_t available = free->size;
  if (available < growth + kBlockHeaderSize) {
    UnlinkFree(heap, free);
    free->Next()->flags &= static_cast<uint8_t>(~kBlockBelowIsFree);
    block->size += available;
    heap->freeBytes -= available;
  } else {
    DaveBlock saved = *free;
    auto* moved = reinterpret_cast<DaveBlock*>(free->Address() + growth);
    *moved = saved;
    moved->size = available - growth;
    RelinkFree(heap, free, moved);
    block->size += growth;
    heap->freeBytes -= growth;
  }
}

// Sets the header's size-derived fields after a successful resize and runs the heap's hooks.
char* FinishResize(DaveHeap* heap, DaveBlock* block, size_t size) {
  FinishBlock(heap, block, size);
  return block->Data();
}

// Tells the notification procedure that a resize failed; answers null.
char* FailResize(DaveHeap* heap) {
  if (heap->notificationProc != nullptr) heap->notificationProc(nullptr);
  return nullptr;
}

// Gives `target` the used block `source`'s flags (without 0x04), busy count, type, link and owner, and
// the first `bytes` bytes of its data.
void CopyBlock(DaveBlock* target, DaveBlock* source, size_t bytes) {
  target->flags = static_cast<uint8_t>(source->flags & ~kBlockBelowIsFree);
  target->busy = source->busy;
  target->type = source->type;
  target->link = source->link;
  target->owner = source->owner;
  std::memcpy(target->Data(), source->Data(), bytes);
}

// Moves B to a new block of `size` bytes (the rover or an earlier free block holds it).
DaveBlock* MoveToNewBlock(DaveHeap* heap, DaveBlock* block, size_t size) {
  DaveBlock* moved = AllocateBlock(heap, size, false);
  if (moved == nullptr) return nullptr;
  CopyBlock(moved, block, std::min(LogicalSize(block), size));
  if (moved->flags & kBlockIndirect) reinterpret_cast<DaveMasterPointer*>(moved->link)->data = moved->Data();
  KillBlock(heap, block);
  return moved;
}

// Moves the unlocked used blocks just above B elsewhere so that B can grow in place; only a heap with a
// relocation procedure does this, since it may move direct blocks.
bool MoveNeighboursAway(DaveHeap* heap, DaveBlock* block, size_t growth) {
  size_t gathered = 0;
  size_t used = 0;
  uintptr_t scanEnd = block->End();
  DaveBlock* sentinel = heap->Sentinel();
  while (gathered < growth) {
    DaveBlock* next = reinterpret_cast<DaveBlock*>(scanEnd);
    if (next == sentinel) return false;
    if (!next->IsFree()) {
      if (next->busy != 0 || (next->flags & kBlockSystem)) return false;
      used += next->size;
    }
    gathered += next->size;
    scanEnd += next->size;
  }
  // The neighbours go to the rover, which must lie outside the scanned range and hold them all.
  DaveBlock* source = heap->rover;
  if (used >= block->size || source == nullptr || source->size < used) return false;
  if (source->Address() >= block->End() && source->Address() < scanEnd) return false;
  for (uintptr_t address = block->End(); address < scanEnd;) {
    auto* neighbour = reinterpret_cast<DaveBlock*>(address);
    if (neighbour->IsFree()) {
      address += neighbour->size;
      continue;
    }
    size_t logical = LogicalSize(neighbour);
    size_t needed = PhysicalSizeFor(logical);
    if (source == nullptr || source->size < needed) return false;
    bool split = source->size - needed > kBlockHeaderSize;
    DaveBlock* target = TakeFreeBlock(heap, source, needed, logical);
    source = split ? target->Next() : nullptr;
    CopyBlock(target, neighbour, logical);
    ReportMove(heap, target, neighbour->Data());
    // Freeing may merge the neighbour into the free block below it; walk on from its old end.
    uintptr_t after = neighbour->End();
    KillBlock(heap, neighbour);
    address = after;
  }
  DaveBlock* above = block->Next();
  return above->IsFree() && above->size >= growth;
}

// B's busy count is raised for the duration of a growth step so that nothing the procedures do moves it.
class TBusyGuard {
 public:
  explicit TBusyGuard(DaveBlock* block) : fBlock(block), fSaved(block->busy) {
    fBlock->busy = static_cast<uint8_t>(std::min<int>(fSaved + 2, kSystemBusy - 1));
  }
  ~TBusyGuard() { Restore(); }
  void Restore() { fBlock->busy = fSaved; }

 private:
  DaveBlock* fBlock;
  uint8_t fSaved;
};

}  // namespace

char* SetBlockSizeIn(DaveHeap* heap, char* data, size_t size) {
  if (heap == nullptr || data == nullptr) return nullptr;
  DaveBlock* block = BlockOf(data);
  if (block->IsFree() || (block->flags & kBlockSystem)) return nullptr;
  size_t physical = PhysicalSizeFor(size);
  if (physical == 0) return nullptr;
  size_t current = block->size;

  if (physical <= current) {
    size_t shrink = current - physical;
    if (shrink >= kBlockHeaderSize) {
      block->size = physical;
      auto* tail = reinterpret_cast<DaveBlock*>(block->Address() + physical);
      ClearHeaderWord(tail);
      tail->flags = kDirectBlockFlags;
      tail->size = shrink;
      tail->link = reinterpret_cast<uintptr_t>(heap);
      tail->owner = 0;
      KillBlock(heap, tail);
    }
    return FinishResize(heap, block, size);
  }

  size_t growth = physical - current;
  bool movable = block->busy == 0;
  bool growProcAnsweredZero = false;
  bool needGrowth = heap->freeBytes < growth;
  bool grewWithoutSuccess = false;
  for (;;) {
    if (needGrowth) {
      // A round after the heap grew that still failed cannot be helped by growing further.
      if (grewWithoutSuccess) {
        return FailResize(heap);
      }
      TBusyGuard guard(block);
      if (heap->growProc != nullptr && !growProcAnsweredZero) {
        if (heap->growProc(physical) == 0) growProcAnsweredZero = true;
      } else if (heap->freeBytes >= size) {
        guard.Restore();
        if (!ExtendVMHeap(heap, physical)) {
          return FailResize(heap);
        }
        grewWithoutSuccess = true;
      } else {
        size_t missing = physical > heap->freeBytes ? physical - heap->freeBytes : 0;
        bool tryAgain = heap->shortageProc != nullptr && heap->shortageProc(heap, missing) != 0;
        if (!tryAgain) {
          if (!ExtendVMHeap(heap, physical)) {
            guard.Restore();
            return FailResize(heap);
          }
          grewWithoutSuccess = true;
        }
      }
    }
    needGrowth = true;
    block = BlockOf(data);

    // In place, into the free block above.
    DaveBlock* above = block->Next();
    if (above->IsFree() && above->size >= growth) {
      GrowIntoFreeAbove(heap, block, growth);
      return FinishResize(heap, block, size);
    }

    // Moving the neighbours above away.
    if (heap->relocationProc != nullptr && growth < block->size && MoveNeighboursAway(heap, block, growth)) {
      GrowIntoFreeAbove(heap, block, growth);
      return FinishResize(heap, block, size);
    }

    // Moving the block to the rover.
    if (movable && heap->rover != nullptr && heap->rover->size >= physical) {
      if (DaveBlock* moved = MoveToNewBlock(heap, block, size)) return FinishResize(heap, moved, size);
    }

    // The free blocks below B: the largest becomes the rover; B may move down into the one just below.
    DaveBlock* largestBelow = nullptr;
    DaveBlock* justBelow = nullptr;
    size_t freeBelow = 0;
    for (DaveBlock* free = heap->firstFree; free != nullptr && free->Address() < block->Address();
         free = free->NextFree()) {
      if (largestBelow == nullptr || free->size > largestBelow->size) largestBelow = free;
      freeBelow += free->size;
      justBelow = free;
    }
    if (largestBelow != nullptr) heap->rover = largestBelow;
    if (movable && (block->flags & kBlockBelowIsFree) && justBelow != nullptr &&
        justBelow->End() == block->Address() && justBelow->size >= growth) {
      DaveBlock saved = *justBelow;
      size_t lowerSize = saved.size;
      char* oldData = block->Data();
      auto* moved = justBelow;
      std::memmove(moved, block, block->size);
      moved->flags &= static_cast<uint8_t>(~kBlockBelowIsFree);
      ReportMove(heap, moved, oldData);
      data = moved->Data();
      // The lower block's bytes now follow B as a free block in the lower block's place in the list.
      auto* free = moved->Next();
      DaveBlock* upper = reinterpret_cast<DaveBlock*>(free->Address() + lowerSize);
      *free = saved;
      free->flags = 0;
      free->size = lowerSize;
      RelinkFree(heap, justBelow, free);
      if (upper->IsFree()) {
        MergeFreeAbove(heap, free, upper);
      } else {
        upper->flags |= kBlockBelowIsFree;
      }
      GrowIntoFreeAbove(heap, moved, growth);
      return FinishResize(heap, moved, size);
    }

    // The rover, or the largest free block above B.
    if (movable && heap->rover != nullptr && heap->rover->size >= physical) {
      if (DaveBlock* moved = MoveToNewBlock(heap, block, size)) return FinishResize(heap, moved, size);
    }
    if (movable && heap->freeBytes - freeBelow >= physical) {
      DaveBlock* largestAbove = nullptr;
      for (DaveBlock* free = justBelow != nullptr ? justBelow->NextFree() : heap->firstFree; free != nullptr;
           free = free->NextFree()) {
        if (largestAbove == nullptr || free->size > largestAbove->size) largestAbove = free;
      }
      if (largestAbove != nullptr) {
        heap->rover = largestAbove;
        if (largestAbove->size >= physical) {
          if (DaveBlock* moved = MoveToNewBlock(heap, block, size)) return FinishResize(heap, moved, size);
        }
      }
    }

    // The cheapest slide around B, unless this heap's handles live in another heap.
    bool handlesElsewhere = (heap->fixedHeap == heap || heap->mpHeap == heap) && heap->relocHeap != heap;
    if (!handlesElsewhere) {
      DaveBlock* gathered = FindSmallestSlide(heap, &data, physical, growth);
      block = BlockOf(data);
      if (gathered != nullptr) {
        above = block->Next();
        if (above->IsFree() && above->size >= growth) {
          GrowIntoFreeAbove(heap, block, growth);
          return FinishResize(heap, block, size);
        }
        if (movable && gathered->size >= physical) {
          heap->rover = gathered;
          if (DaveBlock* moved = MoveToNewBlock(heap, block, size)) return FinishResize(heap, moved, size);
        }
      }
    }
  }
}

char* SetBlockSize(void* data, size_t size) {
  if (data == nullptr) return nullptr;
  return SetBlockSizeIn(HeapOfBlock(BlockOf(data)), static_cast<char*>(data), size);
}

char* SetDirectBlockSize(void* data, size_t size) {
  return SetBlockSize(data, size);
}

char* SetIndirectBlockSize(DaveMasterPointer* master, size_t size) {
  if (master == nullptr || IsFakeMaster(master) || master->data == nullptr) return nullptr;
  auto* heap = reinterpret_cast<DaveHeap*>(master->heap);
  char* data = SetBlockSizeIn(heap, master->data, size);
  if (data != nullptr) master->data = data;
  return data;
}
