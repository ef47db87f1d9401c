// Walking and searching relocating heaps, listing the heap tree, and relocating a moved heap.
#include "base/HeapWalk.h"

#include <type_traits>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"

namespace {

// Null stands for the current heap. The answer is null when the heap isn't a DaveHeap, which
// callers must allow for.
DaveHeap* WalkedHeap(Heap heap) {
  if (heap == nullptr) heap = GetHeap();
  return IsDaveHeap(heap) ? static_cast<DaveHeap*>(heap) : nullptr;
}

// Keeps bits 0 to 30 of an owner word whatever mask the caller gives, so a wanted value with a
// higher bit set, such as 0x80000001, matches no block.
constexpr uintptr_t kOwnerValueMask = 0x7FFFFFFF;

}  // namespace

unsigned long NextHeapBlock(Heap heapArgument, uintptr_t seed, void* previous, void** data, Handle* master,
                            unsigned long* kind, uint8_t* type, size_t* physical, uintptr_t* owner) {
  DaveHeap* heap = WalkedHeap(heapArgument);
  // Tested before `previous` is touched, since after a change of seed that address may no longer
  // be a block. The outs are left unwritten on this path.
  if (heap == nullptr || seed != heap->seed) return 0;
  DaveBlock* block;
  if (previous == nullptr) {
    block = heap->OwnBlock()->Next();
  } else {
    DaveBlock* before = BlockOf(previous);
    // The sentinel is answered again and again, so a caller's loop has to end on
    // kHeapBlockSentinel; waiting for 0 would go on as long as the seed holds.
    block = before == heap->Sentinel() ? before : before->Next();
  }
  unsigned long blockKind = 0;
  uint8_t blockType = 0;
  uintptr_t blockMaster = 0;
  uintptr_t blockOwner = 0;
  // Free blocks are sorted out first because their link and owner words hold list addresses (see
  // RelocateHeap), not a master pointer and an owner; both are reported as 0.
  if (block->IsFree()) {
    blockKind = kHeapBlockFree;
  } else if (block->flags & kBlockIndirect) {
    blockKind = kHeapBlockHandle;
    blockType = block->type;
    blockMaster = block->link;
    blockOwner = block->owner;
  } else if ((block->flags & kBlockSystem) && block->busy == kSystemBusy) {
    // The type byte is read as a system type only when the flag and the busy count agree. A block
    // with the flag but another count is reported below as a pointer block.
    switch (block->type) {
      case kSystemBlockReservedFirst:
      case kSystemBlockReservedSecond:
        blockKind = kHeapBlockReserved;
        break;
      case kSystemBlockHeap:
        blockKind = kHeapBlockHeap;
        break;
      case kSystemBlockSentinel:
        blockKind = kHeapBlockSentinel;
        break;
      case kSystemBlockMasters:
        blockKind = kHeapBlockMasters;
        break;
      default:
        blockKind = kHeapBlockUnknown;
        break;
    }
  } else {
    blockKind = kHeapBlockPointer;
    blockType = block->type;
    blockOwner = block->owner;
  }
  if (data != nullptr) *data = block->Data();
  if (master != nullptr) *master = reinterpret_cast<Handle>(blockMaster);
  if (kind != nullptr) *kind = blockKind;
  if (type != nullptr) *type = blockType;
  // This is the whole step from this block to the next, header included, not the size that was
  // asked for.
  if (physical != nullptr) *physical = block->size;
  if (owner != nullptr) *owner = blockOwner;
  return blockKind;
}

void CountHeapBlocks(size_t* total, size_t* count, Heap heapArgument, unsigned long kind, uintptr_t value,
                     uintptr_t mask) {
  DaveHeap* heap = WalkedHeap(heapArgument);
  size_t bytes = 0;
  size_t blocks = 0;
  if (heap != nullptr) {
    bool restart = true;
    while (restart) {
      restart = false;
      // A change of seed during the walk means the counts may mix two states of the heap, so both
      // start again from zero.
      bytes = blocks = 0;
      uintptr_t seed = heap->seed;
      for (DaveBlock* block = heap->OwnBlock(); block != heap->Sentinel(); block = block->Next()) {
        if (heap->seed != seed) {
          restart = true;
          break;
        }
        if (block->IsFree() || (block->flags & kBlockSystem)) continue;
        bool indirect = block->flags & kBlockIndirect;
        // Kinds other than 0, pointer and handle match nothing: kHeapBlockFree, for one, gives
        // zero counts.
        bool wanted = kind == 0 || (indirect ? kind == kHeapBlockHandle : kind == kHeapBlockPointer);
        if (!wanted || (block->owner & mask & kOwnerValueMask) != value) continue;
        bytes += block->size;
        ++blocks;
      }
    }
  }
  if (total != nullptr) *total = bytes;
  if (count != nullptr) *count = blocks;
}

long CheckHeap(Heap heap) {
  DaveHeap* checked = WalkedHeap(heap);
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { ValidateHeap(checked); })) {
    // Only exAbort and its subexceptions become an error code; any other exception goes on to the
    // caller's handler.
    if (!Subexception(caught->name, exAbort)) handler.PassOn();
    return kMemErrHeapCheckAborted;
  }
  return noErr;
}

// Answers the innermost heap that holds the address, going down a level at each hit. With a heap
// at 0x1000-0x9000 and a child at 0x3000-0x5000, 0x4000 gives the child, and 0x2000 and 0x6000
// give the outer heap.
DaveHeap* FindHeap(const void* address) {
  uintptr_t where = reinterpret_cast<uintptr_t>(address);
  DaveHeap* found = nullptr;
  for (DaveHeap* heap = gFirstHeap; heap != nullptr;) {
    // Relies on siblings being in ascending order of address: once one starts above the address,
    // no later one can hold it, and the parent found so far is the answer.
    if (heap->start > where) break;
    if (where < heap->end) {
      found = heap;
      heap = heap->firstChild;
    } else {
      heap = heap->nextSibling;
    }
  }
  return found;
}

// Looks in the current heap only. Addresses at or below its start give its own block, the end
// gives the sentinel, and addresses beyond give null.
DaveBlock* FindBlock(const void* address) {
  DaveHeap* heap = GetCurrentHeap();
  if (heap == nullptr) return nullptr;
  uintptr_t where = reinterpret_cast<uintptr_t>(address);
  if (where <= heap->start) return heap->OwnBlock();
  if (where == heap->end) return heap->Sentinel();
  if (where > heap->end) return nullptr;
  // The nearest known block start below the address is the free block that precedes it in the list.
  DaveBlock* below = nullptr;
  // The free list has to be in ascending order of address, since the loop stops at the first free
  // block above the target. Starting there spares a walk from the beginning of the heap.
  for (DaveBlock* free = heap->firstFree; free != nullptr && free->Address() <= where;
       free = free->NextFree())
    below = free;
  DaveBlock* block = below != nullptr ? below : heap->OwnBlock();
  while (block->End() <= where && block != heap->Sentinel())
    block = block->Next();
  return block;
}

long GetHeaps(Heap parent, long firstIndex, long count, Heap* heaps) {
  DaveHeap* heap = gFirstHeap;
  if (parent != nullptr) {
    if (!IsDaveHeap(parent)) return 0;
    heap = static_cast<DaveHeap*>(parent)->firstChild;
  }
  // firstIndex 1 skips nothing and 3 skips two heaps; values below 1 act like 1.
  for (long skip = 1; skip < firstIndex && heap != nullptr; ++skip)
    heap = heap->nextSibling;
  long listed = 0;
  for (; heap != nullptr && (count < 0 || listed < count); heap = heap->nextSibling) {
    // With a null `heaps` the call only counts, which tells a caller how large an array to bring.
    if (heaps != nullptr) heaps[listed] = heap;
    ++listed;
  }
  return listed;
}

void RelocateHeap(DaveHeap* heap, uintptr_t newStart) {
  uintptr_t oldStart = heap->start;
  uintptr_t oldEnd = heap->end;
  // Unsigned on purpose: a move down from 0x5000 to 0x3000 wraps, and adding the wrapped delta
  // still lands on the right address.
  uintptr_t delta = newStart - oldStart;
  auto inside = [&](uintptr_t address) { return address >= oldStart && address < oldEnd; };
  auto adjust = [&](uintptr_t& word) {
    if (word != 0 && inside(word)) word += delta;
  };
  auto adjustPointer = [&](auto*& pointer) {
    auto word = reinterpret_cast<uintptr_t>(pointer);
    adjust(word);
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(word);
  };
  // Used only for comparing, never followed, as the old memory may be gone.
  DaveHeap* oldRecord = reinterpret_cast<DaveHeap*>(oldStart + kBlockHeaderSize);

  uintptr_t newEnd = oldEnd + delta;
  for (uintptr_t address = newStart; address < newEnd;) {
    auto* block = reinterpret_cast<DaveBlock*>(address);
    if (block->IsFree()) {
      adjust(block->link);
      adjust(block->owner);
    } else if (block->flags & kBlockIndirect) {
      // The link must be adjusted before it is followed. A master pointer in another heap keeps
      // its address, but its data pointer is still corrected here.
      adjust(block->link);
      auto* master = reinterpret_cast<DaveMasterPointer*>(block->link);
      if (master != nullptr && !IsFakeMaster(master)) {
        adjustPointer(master->data);
        adjust(master->heap);
      }
    } else if (address != newStart) {
      adjust(block->link);
    }
    // A block of size 0 would keep the walk on the same address for ever.
    if (block->size == 0) break;
    address += block->size;
  }
  // Free master pointers of this heap, reached through their old addresses.
  adjustPointer(heap->freeMasters);
  for (DaveMasterPointer* master = heap->freeMasters; master != nullptr;
       master = reinterpret_cast<DaveMasterPointer*>(master->heap)) {
    // A free master pointer keeps the next one's address in its heap word, so it is corrected
    // before the loop steps through it.
    adjust(master->heap);
  }
  heap->start = newStart;
  heap->end = newEnd;
  // Part pointers that name this heap itself move with it; those that name other heaps fall
  // outside the old range and stay.
  adjustPointer(heap->fixedHeap);
  adjustPointer(heap->relocHeap);
  adjustPointer(heap->mpHeap);
  adjustPointer(heap->spHeap);
  adjustPointer(heap->firstFree);
  adjustPointer(heap->lastFree);
  adjustPointer(heap->rover);
  adjustPointer(heap->firstChild);
  // The heap comes out without a lock; AddSemaphoreToHeap gives it one, as in ResurrectVMHeap.
  heap->semaphore = nullptr;

  // Whoever pointed at the record in the heap tree now points at its new place.
  if (oldRecord != heap) {
    if (gFirstHeap == oldRecord) gFirstHeap = heap;
    auto fix = [&](auto& self, DaveHeap* level) -> void {
      for (DaveHeap* sibling = level; sibling != nullptr; sibling = sibling->nextSibling) {
        if (sibling == heap) continue;
        // Corrected before the loop steps on, so that the walk goes through the new record and not
        // into the old memory. The child link is likewise corrected before the recursion.
        if (sibling->nextSibling == oldRecord) sibling->nextSibling = heap;
        if (sibling->firstChild == oldRecord) sibling->firstChild = heap;
        self(self, sibling->firstChild);
      }
    };
    fix(fix, gFirstHeap);
  }
}
