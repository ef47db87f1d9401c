// The free-list and bookkeeping steps of the relocating heap that block resizing (base/BlockResize.cpp)
// shares with base/DaveHeap.cpp. Only the heap's own files include this; like the rest of the heap,
// nothing here throws or takes a heap's lock.
#pragma once

#include "base/DaveHeap.h"

// Clears the first header word: flags, slop, busy count and type.
void ClearHeaderWord(DaveBlock* block);

// Unlinks a free block from the list; a rover that pointed at it returns to the first free block.
void UnlinkFree(DaveHeap* heap, DaveBlock* block);
// Puts `replacement` in the list where `block` was (links, ends and rover). The links are read before
// any is written, so the two headers may overlap.
void ReplaceFree(DaveHeap* heap, DaveBlock* block, DaveBlock* replacement);
// The same for a `replacement` that already holds `block`'s links: its neighbours, the list's ends and
// the rover point at it instead of `block`.
void RelinkFree(DaveHeap* heap, DaveBlock* block, DaveBlock* replacement);
// `upper`, the free block that follows free block `lower` in the list (and in memory), joins it:
// `lower` grows by its size and takes its place as the rover.
void MergeFreeAbove(DaveHeap* heap, DaveBlock* lower, DaveBlock* upper);

// Sets a used block's slop for `size` asked bytes, keeping the heap's slop sums, then does what every
// allocation and resize ends with: without a relocation procedure the rover returns to the first free
// block, and the notification procedure is shown the block.
void FinishBlock(DaveHeap* heap, DaveBlock* block, size_t size);
