// The heap checker. It reads the heap with its own walk and its own reachability search, independent
// of the collector, and never allocates objects.
#include "tests/objects/HeapVerifier.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "objects/GarbageCollector.h"
#include "objects/RefHandles.h"

namespace {

// Checks a heap in passes that build on one another and returns the first fault as text. The walk
// over the blocks comes first: it turns away headers too broken to follow and gathers the sorted
// object starts that later passes search. References inside objects, the free handle list and the
// root variables are checked next. When a collection has just ended, a trace from the handle
// block, the root variables and the caller's extra roots then finds the strongly reachable
// objects, and an object outside that set is a fault.
std::string Describe(const char* what, uintptr_t address) {
  char text[160];
  std::snprintf(text, sizeof text, "%s at %#lx", what, static_cast<unsigned long>(address));
  return text;
}

// Counts the references from the third word on, the class included. A slotted object of 40 bytes
// has (40 - 16) / 8 = 3, its class and two slots; another object has only its class, as its data
// are plain bytes. A size below 16 would give a negative count or none, so the walk has to refuse
// such objects first.
long TracedWords(const ObjHeader* block) {
  return block->IsSlotted() ? (static_cast<long>(block->Size()) - 16) / 8 : 1;
}

bool IsWeak(const ObjHeader* block) {
  return block->IsArray() && block->objClass == kWeakArrayClass;
}

}  // namespace

std::string VerifyHeap(TObjectHeap* heap, const HeapVerifyOptions& options) {
  uintptr_t start = heap->fHeapStart;
  uintptr_t end = heap->fHeapEnd;
  // Starts of objects (not free blocks) and of every block, in address order as the walk finds them:
  // looked up by binary search (the stress tests check the heap after every step).
  std::vector<uintptr_t> blocks;
  std::vector<uintptr_t> boundaries;
  auto holds = [](const std::vector<uintptr_t>& starts, uintptr_t address) {
    return std::binary_search(starts.begin(), starts.end(), address);
  };

  // Tiling.
  uintptr_t address = start;
  uintptr_t last = 0;
  while (address < end) {
    auto* block = reinterpret_cast<ObjHeader*>(address);
    uint64_t size = block->RoundedSize();
    // A size of 0 would keep the walk on this block forever, and a block reaching past the end
    // would have the next header read outside the heap.
    if (size < 8 || address + size > end) return Describe("a block with a bad size", address);
    boundaries.push_back(address);
    if (!block->Is(kObjFree)) {
      if (block->Size() < 16) return Describe("an object shorter than its header", address);
      if (block->Is(kObjMarked)) return Describe("a marked object outside a collection", address);
      // Between collections the GC word may hold a lock count and nothing else.
      if ((block->gc & ~kLockCountMask) != 0) return Describe("collector scratch left in a GC word", address);
      if (block->Is(kObjLocked) != (block->LockCount() != 0))
        return Describe("a lock flag without count", address);
      if (block->Is(kObjForward)) {
        if (block->sizeAndFlags != kForwardingHeaderWord)
          return Describe("a malformed forwarding object", address);
        if (options.afterCollection) return Describe("a forwarding object after a collection", address);
      }
      // Forwarding objects are listed as well, so a reference to one passes checkRef unless a
      // collection has just ended.
      blocks.push_back(address);
    } else if (block->Flags() != kObjFree) {
      return Describe("a free block with other flags", address);
    }
    last = address;
    address += size;
  }
  if (address != end) return "the blocks do not end at the heap's end";
  if (last != heap->fHandleBlock) return "the handle block is not the last block";
  // The rover may rest on a free block, so it is looked up among all the blocks and not only the
  // objects.
  if (!holds(boundaries, heap->fRover)) return Describe("a rover off the block boundaries", heap->fRover);

  ObjHeader* handles = heap->HandleBlock();
  if (handles->Flags() != kObjSlotted) return "the handle block's flags";
  if ((handles->Size() - kHandleBlockHeaderSize) % kRefHandleSize != 0)
    return "a handle block of partial entries";

  // Every reference word reaches an object (not a free block).
  auto checkRef = [&](Ref r, uintptr_t holder) -> std::string {
    if (!ISPTR(r)) return "";
    uintptr_t target = static_cast<uintptr_t>(r) - 1;
    if (target < start || target >= end) return "";  // outside the heap: not this checker's business
    // A target in the middle of an object or on a free block is not in the list either, so both
    // are caught here.
    if (!holds(blocks, target)) return Describe("a reference to no object", holder);
    if (options.afterCollection && reinterpret_cast<ObjHeader*>(target)->Is(kObjForward)) {
      return Describe("a reference to a forwarding object after a collection", holder);
    }
    return "";
  };
  // The handle block is one of these objects, so the references held by handles are checked here
  // too, as are the slots of weak arrays.
  for (uintptr_t object : blocks) {
    auto* block = reinterpret_cast<ObjHeader*>(object);
    Ref* words = block->Words() + 2;
    long count = TracedWords(block);
    for (long k = 0; k < count; ++k) {
      std::string problem = checkRef(words[k], object);
      if (!problem.empty()) return problem;
    }
  }

  // The free handle list: in range, no cycle, owners -1; taken entries have owners 0 or above.
  long entries = heap->HandleCount();
  // The lower bound of 0 keeps a negative count from turning into a huge size.
  std::vector<bool> freeEntries(static_cast<size_t>(std::max(entries, 0L)), false);
  for (long k = heap->fFreeHandleHead; k >= 0;) {
    if (k >= entries) return "a free handle index out of range";
    // Each entry is visited once at most, so a list that loops back is reported instead of
    // followed forever.
    if (freeEntries[static_cast<size_t>(k)]) return "a cycle in the free handle list";
    freeEntries[static_cast<size_t>(k)] = true;
    RefHandle* entry = heap->HandleEntry(k);
    if (entry->owner != kFreeHandleOwner) return "a free handle with an owner";
    if (!ISINT(entry->ref)) return "a free handle whose link is no integer";
    k = static_cast<long>(RINT(entry->ref));
  }
  for (long k = 0; k < entries; ++k) {
    RefHandle* entry = heap->HandleEntry(k);
    if (freeEntries[static_cast<size_t>(k)]) continue;
    if (!ISINT(entry->owner) || entry->owner < kHostHandleOwner) return "a taken handle without an owner";
  }

  // Root variables.
  long roots = gGCRoots == nullptr ? 0 : static_cast<long>(GetHandleSize(gGCRoots) / sizeof(Ref*));
  for (long k = 0; k < roots; ++k) {
    Ref* variable = reinterpret_cast<Ref**>(*gGCRoots)[k];
    // A variable has no holder in the heap, hence the address 0.
    std::string problem = checkRef(*variable, 0);
    if (!problem.empty()) return "root variable: " + problem;
  }

  if (!options.afterCollection) return "";

  // Right after a collection every object is strongly reachable, and weak slots reach only such
  // objects.
  std::unordered_set<uintptr_t> reached;
  std::vector<uintptr_t> pending;
  auto reach = [&](Ref r) {
    if (!ISPTR(r)) return;
    uintptr_t target = static_cast<uintptr_t>(r) - 1;
    if (target < start || target >= end) return;
    // Only the first visit queues an object, so cycles end and shared objects are traced once.
    if (reached.insert(target).second) pending.push_back(target);
  };
  // Adding 1 makes the block's address a pointer reference. Tracing the block as a slotted object
  // then reaches whatever the handles hold.
  reach(static_cast<Ref>(heap->fHandleBlock + 1));
  for (long k = 0; k < roots; ++k)
    reach(*reinterpret_cast<Ref**>(*gGCRoots)[k]);
  // These have not been through checkRef, so the caller must pass references to whole objects.
  for (Ref r : options.extraRoots)
    reach(r);
  while (!pending.empty()) {
    auto* block = reinterpret_cast<ObjHeader*>(pending.back());
    pending.pop_back();
    // A weak array does not keep its elements alive, so it counts as reached but is not traced
    // further.
    if (IsWeak(block)) continue;
    Ref* words = block->Words() + 2;
    long count = TracedWords(block);
    for (long k = 0; k < count; ++k)
      reach(words[k]);
  }
  for (uintptr_t object : blocks) {
    if (reached.count(object) == 0) return Describe("garbage left after a collection", object);
    auto* block = reinterpret_cast<ObjHeader*>(object);
    if (!IsWeak(block)) continue;
    long count = UnsafeArrayLength(block);
    for (long k = 0; k < count; ++k) {
      Ref r = block->Slots()[k];
      // The first pass showed that this slot reaches some object; here that object must also be
      // strongly reachable. If it lies before the array, this loop has already reported it as
      // garbage.
      if (ISPTR(r) && heap->Contains(PointerRefAddress(r)) &&
          reached.count(static_cast<uintptr_t>(r) - 1) == 0) {
        return Describe("a weak slot reaching a dead object", object);
      }
    }
  }
  return "";
}
