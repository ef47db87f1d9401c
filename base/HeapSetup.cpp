// Heap set-up: the standalone and kernel heaps taken from host memory, and heaps over the kernel's
// paged memory, each with its own lock and the kernel's release handler registered. Persistent heaps,
// which the kernel's memory-object database names, are the kernel's (kernel/MemObjects.h).
#include "base/HeapSetup.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VELTOR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// A compiler without __has_feature can't parse a use of it, so the test for the macro and its use
// stand in separate conditions.
#define VELTOR_LEAK_CHECKED 1
#endif
#endif
#ifdef VELTOR_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "kernel/host/HostAreas.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/TaskGlobals.h"

// Read when a host heap is made, so a new value has no effect on a heap that already exists.
size_t gHostKernelHeapSize = kDefaultKernelHeapSize;
Heap gKernelHeap = nullptr;
bool gOSIsRunning = false;

namespace {

constexpr size_t kHostHeapUnit = 4096;
constexpr size_t kPlainHeapUnit = 1024;
// Must stay a power of two: NewVMHeap and ZapHeap align addresses with a mask of kPageSize - 1.
constexpr size_t kPageSize = 4096;

// Stands in for a task's globals block while the program has no tasks.
uintptr_t gStandaloneGlobals[kTaskGlobalsWords];

// Host memory for a heap that lives until the process ends; page-aligned so that unit boundaries
// counted from the heap's start are page boundaries too. Mapped on its own rather than taken from
// the allocator, which would write its header on the page before the heap's first one: a page that
// a start would touch for nothing else. The leak checker looks for pointers in the mapping as it does
// in the allocator's blocks.
void* HostHeapMemory(size_t size) {
  // Rounds up to whole pages: 5000 becomes (5000 + 4095) / 4096 * 4096 = 8192. A size within 4094
  // of the largest size_t wraps to a small number, and 0 stays 0; the next line turns both into
  // null.
  size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
  if (rounded < size || rounded == 0) return nullptr;
  void* memory = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
#ifdef VELTOR_LEAK_CHECKED
  __lsan_register_root_region(memory, rounded);
#endif
  return memory;
}

long HeapRemoveRoutine(void* heap, VAddr* start, VAddr* end, bool commit) {
  return HeapReleaseRequestHandler(heap, start, end, commit);
}

// Searches depth first, comparing addresses only, so `heap` need not be linked anywhere. Recursion
// goes down through children while siblings are looped over, so the stack grows with nesting and
// not with the number of heaps.
bool InTree(DaveHeap* level, DaveHeap* heap) {
  for (; level != nullptr; level = level->nextSibling)
    if (level == heap || InTree(level->firstChild, heap)) return true;
  return false;
}

}  // namespace

// gCurrentGlobals points just past a block of kTaskGlobalsWords words, so a word's index is its
// position minus the block's length, a negative number; hence the signed casts.
unsigned long DefaultHeapArea() {
  if (gCurrentGlobals == nullptr) return 0;
  return gCurrentGlobals[static_cast<ptrdiff_t>(kGlobalsDefaultAreaWord) -
                         static_cast<ptrdiff_t>(kTaskGlobalsWords)];
}

void HostSetKernelHeapSize(size_t size) {
  gHostKernelHeapSize = size;
}

size_t HostKernelHeapSize() {
  return gHostKernelHeapSize;
}

// Leaves gKernelHeap null when the memory or the heap can't be had. Unlike InitHostStandaloneHeap,
// it neither sets up globals nor makes the heap current.
Heap InitHostKernelHeap() {
  void* memory = HostHeapMemory(gHostKernelHeapSize);
  gKernelHeap = memory != nullptr ? NewHeap(memory, gHostKernelHeapSize, kHostHeapUnit) : nullptr;
  return gKernelHeap;
}

void InitHostStandaloneHeap(Size size) {
  if (size == 0) size = gHostKernelHeapSize;
  std::memset(gStandaloneGlobals, 0, sizeof gStandaloneGlobals);
  gCurrentGlobals = gStandaloneGlobals + kTaskGlobalsWords;
  InitializeExceptionGlobals(gCurrentGlobals - 1);
  gOSIsRunning = true;
  void* memory = HostHeapMemory(size);
  gKernelHeap = memory != nullptr ? NewHeap(memory, size, kHostHeapUnit) : nullptr;
  SetHeap(gKernelHeap);
}

long NewHeapAt(void* memory, size_t size, Heap* heap) {
  *heap = NewHeap(memory, size, kPlainHeapUnit);
  return *heap != nullptr ? noErr : kMemErrNoMemory;
}

long NewVMHeap(unsigned long areaId, size_t maximum, Heap* heap, unsigned long flags) {
  *heap = nullptr;
  if (areaId == 0) areaId = DefaultHeapArea();
  bool pageAligned = flags & kVMHeapPageAligned;
  // Aligning the start can cost up to a page, so one more page is asked for. The next line catches
  // a maximum so large that this addition wraps.
  size_t asked = maximum + (pageAligned ? kPageSize : 0);
  if (asked < maximum) return kMemErrNoMemory;
  VAddr start = 0;
  VAddr end = 0;
  if (long error =
          NewHeapArea(areaId, 0, asked, (flags & ~kVMHeapPageAligned) | kVMHeapAreaFlag, &start, &end);
      error != 0)
    return error;
  size_t unit = kPlainHeapUnit;
  if (pageAligned) {
    // Moves start up to a page boundary: 0x10400 becomes 0x11000 and gives up 0xC00 bytes, which
    // the extra page covers.
    start = (start + kPageSize - 1) & ~static_cast<VAddr>(kPageSize - 1);
    unit = kPageSize;
  }
  LockHeapRange(start, start + unit, 0);
  UnlockHeapRange(start, start + unit);
  // Saved and put back around NewHeap, so that the caller's current heap is the same afterwards,
  // whether or not the heap was made.
  Heap previous = GetHeap();
  DaveHeap* made = end > start ? NewHeap(reinterpret_cast<void*>(start), end - start, unit) : nullptr;
  SetHeap(previous);
  if (made == nullptr) {
    FreePagedMem(start);
    return kMemErrNoMemory;
  }
  if (long error = AddSemaphoreToHeap(made); error != 0) {
    // The heap's record lies in the paged memory, so it has to leave the tree before that memory
    // is freed.
    RemoveHeapFromTree(made);
    FreePagedMem(start);
    return error;
  }
  made->paged = 1;
  SetRemoveRoutine(made, HeapRemoveRoutine, made);
  *heap = made;
  return noErr;
}

// Anything that IsDaveHeap refuses is answered with noErr and left alone. For a segregated heap,
// pass the heap that NewSegregatedVMHeap answered: its part pointers lead to the others, which are
// freed before it.
long DestroyVMHeap(Heap heap) {
  if (!IsDaveHeap(heap)) return noErr;
  auto* dave = static_cast<DaveHeap*>(heap);
  // Done once for the whole group, since the parts of a segregated heap share this semaphore.
  ClobberHeapSemaphore(dave);
  dave->wiredHeap = nullptr;
  DaveHeap* parts[] = {dave->relocHeap, dave->mpHeap, dave->spHeap};
  for (size_t index = 0; index < 3; ++index) {
    DaveHeap* part = parts[index];
    // A part pointer may be null, name the heap itself or repeat an earlier part; skipping these
    // keeps any heap from being freed twice.
    bool again =
        part == nullptr || part == dave || (index > 0 && part == parts[0]) || (index > 1 && part == parts[1]);
    if (again) continue;
    // Read before the part is unlinked and freed, because the record that holds it goes away with
    // the memory.
    VAddr end = part->end;
    RemoveHeapFromTree(part);
    FreePagedMem(end);
  }
  VAddr end = dave->end;
  RemoveHeapFromTree(dave);
  FreePagedMem(end);
  return noErr;
}

long NewSegregatedVMHeap(unsigned long areaId, size_t size, size_t handlePartSize, Heap* heap,
                         unsigned long flags) {
  *heap = nullptr;
  Heap pointers = nullptr;
  if (long error = NewVMHeap(areaId, size, &pointers, flags); error != 0) return error;
  auto* p = static_cast<DaveHeap*>(pointers);
  // Without a handle part the result is a plain paged heap.
  if (handlePartSize < 1) {
    *heap = p;
    return noErr;
  }
  Heap masters = nullptr;
  // The master pointers get a quarter of `size`: 1 MB gives them 256 KB. Until p->mpHeap is set
  // below, a failure has only p to destroy.
  if (long error = NewVMHeap(areaId, size / 4, &masters, flags); error != 0) {
    DestroyVMHeap(p);
    return error;
  }
  auto* m = static_cast<DaveHeap*>(masters);
  ClobberHeapSemaphore(m);
  // m gives up its own lock for p's, so one lock guards the whole group. Setting p->mpHeap here
  // also lets DestroyVMHeap(p) take m along if the next heap can't be made.
  m->semaphore = p->semaphore;
  m->fixedHeap = p;
  p->mpHeap = m;
  m->mpHeap = m;
  Heap handles = nullptr;
  if (long error = NewVMHeap(areaId, handlePartSize, &handles, flags); error != 0) {
    DestroyVMHeap(p);
    return error;
  }
  auto* r = static_cast<DaveHeap*>(handles);
  ClobberHeapSemaphore(r);
  r->semaphore = p->semaphore;
  r->fixedHeap = p;
  r->mpHeap = m;
  // From here each of the three heaps names r as its relocHeap and m as its mpHeap, while m and r
  // name p as their fixedHeap. The caller gets only p.
  p->relocHeap = m->relocHeap = r->relocHeap = r;
  *heap = p;
  return noErr;
}

long ZapHeap(void* area, uint32_t confirmation, bool pageAligned) {
  if (area == nullptr || confirmation != kZapHeapConfirmation) return kOSErrBadParameter;
  VAddr start = 0;
  VAddr end = 0;
  if (long error = GetHeapAreaInfo(reinterpret_cast<VAddr>(area), &start, &end); error != 0) return error;
  size_t unit = kPlainHeapUnit;
  if (pageAligned) {
    start = (start + kPageSize - 1) & ~static_cast<VAddr>(kPageSize - 1);
    unit = kPageSize;
  }
  // An error here doesn't stop the rebuilding. It is answered at the end, so a nonzero result can
  // come with a heap that was made afresh.
  long limits = SetHeapLimits(start, start + unit);
  LockHeapRange(start, start + unit, 0);
  UnlockHeapRange(start, start + unit);
  Heap previous = GetHeap();
  DaveHeap* made = end > start ? NewHeap(reinterpret_cast<void*>(start), end - start, unit) : nullptr;
  SetHeap(previous);
  // The area isn't freed on this path, unlike in NewVMHeap, which had allocated it itself.
  if (made == nullptr) return kMemErrNoMemory;
  made->paged = 1;
  SetRemoveRoutine(made, HeapRemoveRoutine, made);
  return limits;
}

long ResurrectVMHeap(Heap heap) {
  if (!IsDaveHeap(heap)) return kOSErrBadParameter;
  auto* dave = static_cast<DaveHeap*>(heap);
  ResurrectDaveHeap(dave);
  // The stored semaphore pointer is dropped, not clobbered, and AddSemaphoreToHeap then gives the
  // heap a new one.
  dave->semaphore = nullptr;
  if (long error = AddSemaphoreToHeap(dave); error != 0) return error;
  if (long error = SetHeapLimits(dave->start, dave->start + dave->extent); error != 0) return error;
  // A heap still linked in the tree keeps its place; only one that is missing is added.
  if (!InTree(gFirstHeap, dave)) AddHeapToTree(dave);
  SetRemoveRoutine(dave, HeapRemoveRoutine, dave);
  return noErr;
}
