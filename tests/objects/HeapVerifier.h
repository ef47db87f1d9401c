// A checker of the object heap's invariants for tests: the blocks tile the heap, the handle block is
// last and its free list sound, every reference reaches a live object, and, right after a collection,
// no garbage, forwarding object, mark or dead weak reference is left.
#pragma once

#include <string>
#include <vector>

#include "objects/ObjectHeap.h"

struct HeapVerifyOptions {
  bool afterCollection = false;  // also check what a collection must leave behind
  std::vector<Ref> extraRoots;   // references held where the checker cannot see (DIY clients)
};

// Answers "" for a sound heap, else a description of the first fault found.
std::string VerifyHeap(TObjectHeap* heap, const HeapVerifyOptions& options);
inline std::string VerifyHeap(TObjectHeap* heap, bool afterCollection) {
  HeapVerifyOptions options;
  options.afterCollection = afterCollection;
  return VerifyHeap(heap, options);
}
