// Looking at relocating heaps from outside: walking a heap's blocks, counting them by owner, finding
// the block or heap that holds an address, listing the heap tree, and adjusting a heap whose memory
// was moved. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/DaveHeap.h"
#include "base/Memory.h"

// Block kinds that `NextHeapBlock` reports.
constexpr unsigned long kHeapBlockReserved = 1;
constexpr unsigned long kHeapBlockHeap = 2;
constexpr unsigned long kHeapBlockPointer = 3;
constexpr unsigned long kHeapBlockHandle = 4;
constexpr unsigned long kHeapBlockSentinel = 5;
constexpr unsigned long kHeapBlockMasters = 6;
constexpr unsigned long kHeapBlockFree = 7;
constexpr unsigned long kHeapBlockUnknown = 0xFFFFFFFF;

// Reports the block after `previous` (a data address; null: the heap's own block), or the sentinel
// again after the sentinel. Answers the kind, or 0 when `seed` isn't the heap's seed. Each out may be
// null.
unsigned long NextHeapBlock(Heap heap, uintptr_t seed, void* previous, void** data, Handle* master,
                            unsigned long* kind, uint8_t* type, size_t* physical, uintptr_t* owner);

// Counts used blocks of a kind (0 all, 3 pointers, 4 handles) whose owner word, masked, equals value.
void CountHeapBlocks(size_t* total, size_t* count, Heap heap, unsigned long kind, uintptr_t value,
                     uintptr_t mask);

// 0, or -34019 when an "evt.ex.abt" exception arises while the heap is checked.
long CheckHeap(Heap heap);

DaveHeap* FindHeap(const void* address);
DaveBlock* FindBlock(const void* address);

// Lists the children of `parent` (null: the top level) from `firstIndex` (1-based); `count` -1 lists all.
long GetHeaps(Heap parent, long firstIndex, long count, Heap* heaps);

// Adjusts a heap whose memory was moved to `newStart`; `heap` is its record at the new place.
void RelocateHeap(DaveHeap* heap, uintptr_t newStart);
