// Test support for the relocating heap's tests: a view of a heap as its record, and the two set-up
// steps that keep a test's block layout predictable.
#pragma once

#include <cstddef>

#include "base/DaveHeap.h"

inline constexpr size_t kPage = 4096;

inline DaveHeap* AsDave(Heap heap) {
  return static_cast<DaveHeap*>(heap);
}

// Makes the heap's first master-pointer block now, so that it doesn't land between the blocks a test
// lays out.
inline void TakeMasterBlock() {
  DisposHandle(NewHandle(0));
}

// Uses up the heap's free tail so that nothing more fits without sliding (the heap can't grow).
inline Ptr FillTail(DaveHeap* heap) {
  return NewPtr(heap->lastFree->size - kBlockHeaderSize);
}
