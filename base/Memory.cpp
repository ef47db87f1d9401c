// The memory interface over the relocating and safe heaps: every block operation makes the block's heap
// current, holds that heap's lock while it works, records the last error and restores the current heap.
// Failures are reported through null results and `MemError`, never by throwing.
#include "base/Memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/BaseErrors.h"
#include "base/DaveHeap.h"
#include "base/HeapSetup.h"
#include "base/HeapWalk.h"
#include "base/KernelHandles.h"
#include "base/SafeHeap.h"
#include "kernel/host/HostAreas.h"
#include "kernel/host/TaskGlobals.h"

// Serves pointer and handle requests from one of two heap kinds: new blocks come from the current
// heap, while existing relocating blocks are traced to their heap through the block header or the
// master pointer. A handle is the address of a master pointer, which holds the data's address and
// either the heap or, for a fake handle, a tagged size. The current heap and the last error live
// in the task globals; without a task, the kernel heap stands in. The two totals here add up the
// logical sizes of pointer and handle blocks across heaps.
Size gPtrsUsed = 0;
Size gHandlesUsed = 0;
void (*gHostDisposeCheck)(Ptr pointer) = nullptr;

namespace {

// The memory manager's words of the task globals block, counted back from `gCurrentGlobals` (the word
// just before it heads the exception chain).
constexpr ptrdiff_t kGlobalsLastErrorWord = -3;
constexpr ptrdiff_t kGlobalsCurrentHeapWord = -4;

// Below this many free bytes, disposing a handle leaves the heap's size alone.
constexpr size_t kShrinkAfterHandleFree = 512;
constexpr Size kMinimumHeapSize = 572;

// The error is widened to a whole word with its sign, and `MemError` narrows it back: -1 is stored
// as a word of all ones and read as -1. Without task globals the error is dropped.
void SetMemError(OSErr error) {
  if (gCurrentGlobals != nullptr) gCurrentGlobals[kGlobalsLastErrorWord] = static_cast<uintptr_t>(error);
}

// Both conditions must hold: once the system runs, or a task is current, the task globals decide
// the heap.
bool NoTaskContext() {
  return !gOSIsRunning && gCurrentTaskId == 0;
}

// Makes `heap` current for the duration of a call and holds its lock, if it has one.
class THeapCall {
 public:
  // The lock is not recursive, so a function that opens one of these must not be called while
  // another is open on the same heap in the same task; it would wait for good. That is why the
  // functions below call each other before their own scope opens or after it closes.
  explicit THeapCall(Heap heap) : fPrevious(GetHeap()), fSemaphore(nullptr) {
    if (heap != fPrevious) SetHeap(heap);
    if (heap != nullptr) fSemaphore = GetHeapSemaphore(heap);
    // Flag 0 waits until the lock is free instead of answering at once.
    if (fSemaphore != nullptr) fSemaphore->Acquire(0);
  }
  // Releases the very lock that was taken, since the pointer was kept at the start, and then
  // compares with the heap current now, so that a switch made during the call is undone too.
  ~THeapCall() {
    if (fSemaphore != nullptr) fSemaphore->Release();
    if (GetHeap() != fPrevious) SetHeap(fPrevious);
  }
  THeapCall(const THeapCall&) = delete;
  THeapCall& operator=(const THeapCall&) = delete;

 private:
  Heap fPrevious;
  TULockingSemaphore* fSemaphore;
};

// A pointer belongs to a safe heap only while a safe heap is current and its page says so.
bool IsSafePointer(Ptr pointer) {
  // A safe block passed in while a relocating heap is current is treated as a relocating block
  // with a header, so its own heap must be made current first.
  return IsSafeHeap(GetHeap()) && IsSafeHeapBlock(pointer);
}

// Null stands for the current heap. A safe heap gives null, which the size queries below turn into
// 0.
DaveHeap* DaveHeapOf(Heap heap) {
  if (heap == nullptr) heap = GetHeap();
  return IsDaveHeap(heap) ? static_cast<DaveHeap*>(heap) : nullptr;
}

// The header of a pointer's block in a relocating heap; null for null and for safe blocks.
DaveBlock* PointerBlock(Ptr pointer) {
  if (pointer == nullptr || IsSafePointer(pointer)) return nullptr;
  return BlockOf(pointer);
}

DaveMasterPointer* MasterOf(Handle handle) {
  return reinterpret_cast<DaveMasterPointer*>(handle);
}

// The header of a real handle's block; null for null and fake handles and for empty ones.
DaveBlock* HandleBlock(Handle handle) {
  if (handle == nullptr) return nullptr;
  DaveMasterPointer* master = MasterOf(handle);
  // The fake test comes first because a fake handle's data is the caller's memory and has no block
  // header in front of it.
  if (IsFakeMaster(master) || master->data == nullptr) return nullptr;
  return BlockOf(master->data);
}

// A heap may keep its handle blocks in a separate heap, which is shrunk as well; the comparison
// avoids shrinking the same heap twice.
void ShrinkAfterFree(DaveHeap* heap) {
  ShrinkDaveHeapLeaving(heap, 0);
  if (heap->relocHeap != nullptr && heap->relocHeap != heap) ShrinkDaveHeapLeaving(heap->relocHeap, 0);
}

// One header word serves as owner or name, told apart by the `kOwnerIsName` flag. Setting one
// replaces the other, and an owner value that has the flag bit set reads back as a name.
uintptr_t OwnerOf(const DaveBlock* block) {
  return block != nullptr && !(block->owner & kOwnerIsName) ? block->owner : 0;
}

uint32_t NameOf(const DaveBlock* block) {
  return block != nullptr && (block->owner & kOwnerIsName)
             ? static_cast<uint32_t>(block->owner & ~kOwnerIsName)
             : 0;
}

uintptr_t NameWord(uint32_t name) {
  return static_cast<uintptr_t>(name) | kOwnerIsName;
}

}  // namespace

// ----- Current heap and last error -----

OSErr MemError() {
  if (gCurrentGlobals == nullptr) return noErr;
  return static_cast<OSErr>(static_cast<intptr_t>(gCurrentGlobals[kGlobalsLastErrorWord]));
}

// For callers that know a request failed: when the last recorded error is noErr, they still get
// `kMemErrNoMemory` to pass on.
OSErr FailedMemoryError() {
  OSErr error = MemError();
  return error != noErr ? error : kMemErrNoMemory;
}

Heap GetHeap() {
  if (NoTaskContext() || gCurrentGlobals == nullptr) return gKernelHeap;
  auto heap = reinterpret_cast<Heap>(gCurrentGlobals[kGlobalsCurrentHeapWord]);
  return heap != nullptr ? heap : gKernelHeap;
}

// Ignored without a task, where `GetHeap` goes on answering the kernel heap; a `THeapCall` on
// another heap then takes that heap's lock without making it current.
void SetHeap(Heap heap) {
  if (NoTaskContext() || gCurrentGlobals == nullptr) return;
  gCurrentGlobals[kGlobalsCurrentHeapWord] = reinterpret_cast<uintptr_t>(heap);
}

// ----- Pointers -----

Ptr NewPtr(Size size) {
  Heap heap = GetHeap();
  if (heap == nullptr) {
    SetMemError(kMemErrNoMemory);
    return nullptr;
  }
  if (IsSafeHeap(heap)) {
    THeapCall call(heap);
    Ptr pointer = static_cast<Ptr>(SafeHeapAlloc(size, heap));
    if (pointer != nullptr) gPtrsUsed += size;
    return pointer;
  }
  auto* dave = static_cast<DaveHeap*>(heap);
  THeapCall call(dave);
  DaveBlock* block = NewDirectBlockIn(dave, size, true);
  if (block == nullptr) {
    SetMemError(kMemErrNoMemory);
    return nullptr;
  }
  // The block starts with a busy count of 1, the same count that locks a handle's block, so that
  // it keeps its address. `ReallocPtr` and `DisposPtr` take this count off before they change the
  // block.
  block->busy = 1;
  gPtrsUsed += size;
  SetMemError(noErr);
  return block->Data();
}

// The name is kept only in a relocating block's header; for a safe block it is dropped.
Ptr NewNamedPtr(Size size, uint32_t name) {
  Ptr pointer = NewPtr(size);
  if (DaveBlock* block = PointerBlock(pointer)) block->owner = NameWord(name);
  return pointer;
}

Ptr NewPtrClear(Size size) {
  Ptr pointer = NewPtr(size);
  if (pointer != nullptr) std::memset(pointer, 0, size);
  return pointer;
}

void DisposPtr(Ptr pointer) {
  if (pointer == nullptr) {
    SetMemError(noErr);
    return;
  }
  // The hook runs while the block is still intact, and not for null.
  if (gHostDisposeCheck != nullptr) gHostDisposeCheck(pointer);
  if (IsSafePointer(pointer)) {
    THeapCall call(GetHeap());
    // The size has to be read before the block is freed.
    gPtrsUsed -= SafeHeapBlockSize(pointer);
    SafeHeapFree(pointer);
    SetMemError(noErr);
    return;
  }
  DaveBlock* block = BlockOf(pointer);
  // A pointer block in use carries its heap in the link word, so it can be disposed of while
  // another relocating heap is current.
  auto* heap = reinterpret_cast<DaveHeap*>(block->link);
  if (heap == nullptr) return;
  THeapCall call(heap);
  gPtrsUsed -= LogicalSize(block);
  if (block->busy > 0) --block->busy;
  KillBlock(heap, block);
  ShrinkAfterFree(heap);
  SetMemError(noErr);
}

Size GetPtrSize(Ptr pointer) {
  if (pointer == nullptr) return 0;
  if (IsSafePointer(pointer)) return SafeHeapBlockSize(pointer);
  return LogicalSize(BlockOf(pointer));
}

// Null acts as a plain `NewPtr`. In a relocating heap the caller's pointer stays good when the
// resize fails; after a success only the returned one may be used.
Ptr ReallocPtr(Ptr pointer, Size size) {
  if (pointer == nullptr) return NewPtr(size);
  if (IsSafePointer(pointer)) {
    THeapCall call(GetHeap());
    Size old = SafeHeapBlockSize(pointer);
    Ptr moved = static_cast<Ptr>(SafeHeapRealloc(pointer, size));
    if (moved == nullptr) {
      SetMemError(kMemErrNoMemory);
      return nullptr;
    }
    gPtrsUsed = gPtrsUsed - old + size;
    SetMemError(noErr);
    return moved;
  }
  DaveBlock* block = BlockOf(pointer);
  auto* heap = reinterpret_cast<DaveHeap*>(block->link);
  if (heap == nullptr) return nullptr;
  THeapCall call(heap);
  Size old = LogicalSize(block);
  // Takes off the count set by `NewPtr` so that the block may be moved while it is resized. It is
  // put back below on the old block after a failure, or on the block at its new address after a
  // success.
  if (block->busy > 0) --block->busy;
  char* resized = SetBlockSizeIn(heap, pointer, size);
  if (resized == nullptr) {
    ++BlockOf(pointer)->busy;
    SetMemError(kMemErrNoMemory);
    return nullptr;
  }
  ++BlockOf(resized)->busy;
  // With 300 bytes in use, shrinking a block from 100 to 40 gives 300 - 100 + 40 = 240.
  gPtrsUsed = gPtrsUsed - old + size;
  SetMemError(noErr);
  return resized;
}

// The range includes its last byte: 16 bytes at 0x1000 lock 0x1000 to 0x100F. `UnlockPtr` works
// the range out again from the current size, so resizing in between makes the two ranges differ.
long LockPtr(Ptr pointer) {
  VAddr start = reinterpret_cast<VAddr>(pointer);
  return LockHeapRange(start, start + GetPtrSize(pointer) - 1, 0);
}

long UnlockPtr(Ptr pointer) {
  VAddr start = reinterpret_cast<VAddr>(pointer);
  return UnlockHeapRange(start, start + GetPtrSize(pointer) - 1);
}

// Wired blocks are not provided: the answer is null for any size, the last error is left as it
// was, and the disposer has nothing to do.
Ptr NewWiredPtr(Size) {
  return nullptr;
}

void DisposeWiredPtr(Ptr) {}

// Null for a safe block, which has no header to read the heap from.
Heap PtrToHeap(Ptr pointer) {
  DaveBlock* block = PointerBlock(pointer);
  return block != nullptr ? reinterpret_cast<Heap>(block->link) : nullptr;
}

uintptr_t GetPtrOwner(Ptr pointer) {
  return OwnerOf(PointerBlock(pointer));
}

void SetPtrOwner(Ptr pointer, uintptr_t owner) {
  if (DaveBlock* block = PointerBlock(pointer)) block->owner = owner;
}

uint32_t GetPtrName(Ptr pointer) {
  return NameOf(PointerBlock(pointer));
}

void SetPtrName(Ptr pointer, uint32_t name) {
  if (DaveBlock* block = PointerBlock(pointer)) block->owner = NameWord(name);
}

uint8_t GetPtrType(Ptr pointer) {
  DaveBlock* block = PointerBlock(pointer);
  return block != nullptr ? block->type : 0;
}

void SetPtrType(Ptr pointer, uint8_t type) {
  if (DaveBlock* block = PointerBlock(pointer)) block->type = type;
}

// ----- Handles -----

Handle NewHandle(Size size) {
  // Handles need a relocating heap with a handle heap attached; with a safe heap current the
  // request fails as out of memory.
  DaveHeap* heap = DaveHeapOf(nullptr);
  if (heap == nullptr || heap->relocHeap == nullptr) {
    SetMemError(kMemErrNoMemory);
    return nullptr;
  }
  DaveHeap* reloc = heap->relocHeap;
  // The handle heap is the one made current and locked, not the heap it is attached to.
  THeapCall call(reloc);
  DaveMasterPointer* master = NewIndirectBlockIn(reloc, size);
  if (master == nullptr) {
    SetMemError(kMemErrNoMemory);
    return nullptr;
  }
  gHandlesUsed += size;
  SetMemError(noErr);
  return reinterpret_cast<Handle>(master);
}

Handle NewNamedHandle(Size size, uint32_t name) {
  Handle handle = NewHandle(size);
  if (DaveBlock* block = HandleBlock(handle)) block->owner = NameWord(name);
  return handle;
}

Handle NewHandleClear(Size size) {
  Handle handle = NewHandle(size);
  if (handle != nullptr) {
    // Locking gives the data's address and holds it in place while it is cleared; the unlock
    // brings the busy count back to where it was.
    Ptr data = HLock(handle);
    std::memset(data, 0, size);
    HUnlock(handle);
  }
  return handle;
}

void DisposHandle(Handle handle) {
  if (handle == nullptr) {
    SetMemError(noErr);
    return;
  }
  DaveMasterPointer* master = MasterOf(handle);
  // Must be tested before the heap word is used: in a fake handle that word holds a tagged size,
  // not an address. Only the master pointer is given back; the data stays with its owner.
  if (IsFakeMaster(master)) {
    // The master pointer goes back to the heap it was taken from: the one whose block holds it.
    DaveHeap* home = FindHeap(handle);
    if (home == nullptr) home = DaveHeapOf(nullptr);
    if (home != nullptr) {
      DaveHeap* reloc = home->relocHeap != nullptr ? home->relocHeap : home;
      THeapCall call(reloc);
      ReleaseMasterPointer(reloc, master);
    }
    SetMemError(noErr);
    return;
  }
  auto* heap = reinterpret_cast<DaveHeap*>(master->heap);
  if (heap == nullptr) return;
  THeapCall call(heap);
  // An empty handle has no block, so only its master pointer is released.
  if (master->data != nullptr) {
    DaveBlock* block = BlockOf(master->data);
    // Locks still held on the handle do not stop its disposal.
    block->busy = 0;
    gHandlesUsed -= LogicalSize(block);
    KillBlock(heap, block);
  }
  ReleaseMasterPointer(heap->relocHeap != nullptr ? heap->relocHeap : heap, master);
  if (heap->freeBytes >= kShrinkAfterHandleFree) ShrinkAfterFree(heap);
  SetMemError(noErr);
}

// Locks nest by counting, so each successful lock of a real handle needs its own `HUnlock`. An
// empty handle answers null with noErr, so a null result alone does not mean an error.
Ptr HLock(Handle handle) {
  if (handle == nullptr) {
    SetMemError(kMemErrBadHandle);
    return nullptr;
  }
  DaveMasterPointer* master = MasterOf(handle);
  if (IsFakeMaster(master)) {
    SetMemError(noErr);
    return master->data;
  }
  THeapCall call(GetHeap());
  if (master->data != nullptr) IncrementBlockBusy(master->data);
  SetMemError(noErr);
  return master->data;
}

// Null, fake and empty handles are passed over and still record noErr.
void HUnlock(Handle handle) {
  if (DaveBlock* block = HandleBlock(handle)) {
    THeapCall call(reinterpret_cast<Heap>(MasterOf(handle)->heap));
    DecrementBlockBusy(block->Data());
  }
  SetMemError(noErr);
}

Size GetHandleSize(Handle handle) {
  if (handle == nullptr) return 0;
  DaveMasterPointer* master = MasterOf(handle);
  if (IsFakeMaster(master)) return GetFakeIndirectBlockSize(master);
  THeapCall call(GetHeap());
  SetMemError(noErr);
  return GetIndirectBlockSize(master);
}

// Null, fake and empty handles are refused as bad, so an empty handle cannot be given data this
// way. The handle itself stays the same after a resize, but a data address taken earlier may no
// longer hold.
OSErr SetHandleSize(Handle handle, Size size) {
  DaveBlock* block = HandleBlock(handle);
  auto* heap = block != nullptr ? reinterpret_cast<DaveHeap*>(MasterOf(handle)->heap) : nullptr;
  if (heap == nullptr) {
    SetMemError(kMemErrBadHandle);
    return kMemErrBadHandle;
  }
  THeapCall call(heap);
  // Read first, because the old header may be gone once the block has been resized.
  Size old = LogicalSize(block);
  if (SetIndirectBlockSize(MasterOf(handle), size) == nullptr) {
    SetMemError(kMemErrNoMemory);
    return kMemErrNoMemory;
  }
  gHandlesUsed = gHandlesUsed - old + size;
  SetMemError(noErr);
  return noErr;
}

// The busy count is read as a signed byte and `HSetState` stores the low eight bits, so a state
// survives the round trip: 255 is answered as -1 and stored again as 255.
long HGetState(Handle handle) {
  DaveBlock* block = HandleBlock(handle);
  if (block == nullptr) return 0;
  THeapCall call(GetHeap());
  SetMemError(noErr);
  return static_cast<int8_t>(block->busy);
}

// Overwrites the lock count instead of adding to it, which undoes any locks and unlocks made since
// the state was read.
void HSetState(Handle handle, long state) {
  if (DaveBlock* block = HandleBlock(handle)) {
    THeapCall call(reinterpret_cast<Heap>(MasterOf(handle)->heap));
    block->busy = static_cast<uint8_t>(state & 0xFF);
  }
  SetMemError(noErr);
}

Handle NewFakeHandle(void* data, Size size) {
  DaveHeap* heap = DaveHeapOf(nullptr);
  if (heap == nullptr) return nullptr;
  DaveHeap* reloc = heap->relocHeap != nullptr ? heap->relocHeap : heap;
  THeapCall call(reloc);
  DaveMasterPointer* master = TakeMasterPointer(reloc);
  if (master == nullptr) return nullptr;
  master->data = static_cast<char*>(data);
  // The shift frees the two low bits for the fake mark, so a size of 100 is kept as 400 plus the
  // mark. The size's top two bits are lost, so it must be below a quarter of the word's range.
  master->heap = (static_cast<uintptr_t>(size) << 2) | kFakeHandleBits;
  return reinterpret_cast<Handle>(master);
}

bool IsFakeHandle(Handle handle) {
  return handle != nullptr && IsFakeMaster(MasterOf(handle));
}

namespace {

// A new handle holding a copy of the data of `source`; both are locked during the copy.
Handle Duplicate(Handle source) {
  Size size = GetHandleSize(source);
  Handle copy = NewHandle(size);
  if (copy == nullptr) return nullptr;
  // Saved before the lock below so that the source gets its exact count back: a count of 2 goes to
  // 3 for the copy and is then set to 2 again.
  long sourceState = HGetState(source);
  // The addresses are taken after the new handle is made, since that allocation may move an
  // unlocked source.
  Ptr from = HLock(source);
  Ptr to = HLock(copy);
  if (size > 0) std::memcpy(to, from, size);
  HUnlock(copy);
  if (!IsFakeHandle(source)) HSetState(source, sourceState);
  SetMemError(noErr);
  return copy;
}

}  // namespace

// Replaces the caller's handle with a copy and does not dispose of the original, which the caller
// must still hold elsewhere to free it. On failure the caller's handle is unchanged.
OSErr HandToHand(Handle* handle) {
  if (handle == nullptr || *handle == nullptr) {
    SetMemError(kMemErrBadHandle);
    return kMemErrBadHandle;
  }
  Handle copy = Duplicate(*handle);
  if (copy == nullptr) return kHandToHandNoMemory;
  *handle = copy;
  return noErr;
}

Handle CopyHandle(Handle handle) {
  // An empty handle gives null, the same answer as a failed copy.
  if (handle == nullptr || *handle == nullptr) return nullptr;
  return Duplicate(handle);
}

// Moves nothing; callers see only a cleared error.
void MoveHHi(Handle) {
  SetMemError(noErr);
}

Heap HandleToHeap(Handle handle) {
  return handle != nullptr ? reinterpret_cast<Heap>(MasterOf(handle)->heap) : nullptr;
}

uintptr_t GetHandleOwner(Handle handle) {
  return OwnerOf(HandleBlock(handle));
}

void SetHandleOwner(Handle handle, uintptr_t owner) {
  if (DaveBlock* block = HandleBlock(handle)) block->owner = owner;
}

uint32_t GetHandleName(Handle handle) {
  return NameOf(HandleBlock(handle));
}

void SetHandleName(Handle handle, uint32_t name) {
  if (DaveBlock* block = HandleBlock(handle)) block->owner = NameWord(name);
}

uint8_t GetHandleType(Handle handle) {
  DaveBlock* block = HandleBlock(handle);
  return block != nullptr ? block->type : 0;
}

void SetHandleType(Handle handle, uint8_t type) {
  if (DaveBlock* block = HandleBlock(handle)) block->type = type;
}

// ----- Heaps -----

TULockingSemaphore* GetHeapSemaphore(Heap heap) {
  if (heap == nullptr) heap = GetHeap();
  if (IsDaveHeap(heap)) return static_cast<DaveHeap*>(heap)->semaphore;
  if (IsSafeHeap(heap)) return GetSafeHeapSemaphore(heap);
  return nullptr;
}

long AddSemaphoreToHeap(Heap heap) {
  auto* semaphore = new (std::nothrow) TULockingSemaphore;
  if (semaphore == nullptr) return kOSErrOutOfMemory;
  // The lock is set up before the heap gets it, since acquiring one without its owner word is
  // refused.
  if (long error = semaphore->Init(); error != 0) {
    delete semaphore;
    return error;
  }
  if (heap == nullptr) heap = GetHeap();
  if (IsDaveHeap(heap)) {
    static_cast<DaveHeap*>(heap)->semaphore = semaphore;
  } else if (IsSafeHeap(heap)) {
    SetSafeHeapSemaphore(heap, semaphore);
  } else {
    delete semaphore;
  }
  return noErr;
}

// The heap lets go of the lock before it is deleted, so later calls find none. No task may hold or
// wait for it at this point.
long ClobberHeapSemaphore(Heap heap) {
  if (heap == nullptr) heap = GetHeap();
  TULockingSemaphore* semaphore = GetHeapSemaphore(heap);
  if (IsDaveHeap(heap)) {
    static_cast<DaveHeap*>(heap)->semaphore = nullptr;
  } else if (IsSafeHeap(heap)) {
    SetSafeHeapSemaphore(heap, nullptr);
  }
  delete semaphore;
  return noErr;
}

Size TotalFreeInHeap(Heap heap) {
  DaveHeap* dave = DaveHeapOf(heap);
  return dave != nullptr ? dave->freeBytes : 0;
}

Size LargestFreeInHeap(Heap heap) {
  DaveHeap* dave = DaveHeapOf(heap);
  if (dave == nullptr) return 0;
  // The lock keeps the free list from changing during the walk.
  THeapCall call(dave);
  Size largest = 0;
  for (DaveBlock* free = dave->firstFree; free != nullptr; free = free->NextFree())
    largest = std::max(largest, free->size - kBlockHeaderSize);
  return largest;
}

Size CountFreeBlocks(Heap heap) {
  DaveHeap* dave = DaveHeapOf(heap);
  if (dave == nullptr) return 0;
  THeapCall call(dave);
  Size count = 0;
  for (DaveBlock* free = dave->firstFree; free != nullptr; free = free->NextFree())
    ++count;
  return count;
}

Size TotalUsedInHeap(Heap heap) {
  DaveHeap* dave = DaveHeapOf(heap);
  // Everything not counted as free is used, headers of live blocks included.
  return dave != nullptr ? dave->extent - dave->freeBytes : 0;
}

Size MaxHeapSize(Heap heap) {
  DaveHeap* dave = DaveHeapOf(heap);
  return dave != nullptr ? dave->maximumSize : 0;
}

Size GetHeapReleaseable(Heap heap) {
  DaveHeap* dave = DaveHeapOf(heap);
  // Sizes are unsigned, so a committed extent below the heap's extent would wrap to a huge number.
  // With 8192 committed and an extent of 5000, 3192 can be released.
  if (dave == nullptr || dave->committedExtent < dave->extent) return 0;
  return dave->committedExtent - dave->extent;
}

uintptr_t GetHeapRefcon(Heap heap) {
  DaveHeap* dave = DaveHeapOf(heap);
  return dave != nullptr ? dave->refcon : 0;
}

void SetHeapRefcon(uintptr_t refcon, Heap heap) {
  if (DaveHeap* dave = DaveHeapOf(heap)) dave->refcon = refcon;
}

Size TotalSystemFree() {
  DaveHeap* dave = DaveHeapOf(nullptr);
  // Room left to grow plus free space inside: a maximum of 10000, an extent of 6000 and 1500 free
  // give 5500.
  return dave != nullptr ? dave->maximumSize + dave->freeBytes - dave->extent : 0;
}

// The current heap's maximum size, not the machine's memory; 0 while a safe heap is current.
Size SystemRAMSize() {
  DaveHeap* dave = DaveHeapOf(nullptr);
  return dave != nullptr ? dave->maximumSize : 0;
}

Size GetMinimumHeapSize() {
  return kMinimumHeapSize;
}

uintptr_t HeapSeed(Heap heap) {
  DaveHeap* dave = DaveHeapOf(heap);
  return dave != nullptr ? dave->seed : 0;
}

// ----- Bytes -----

void BlockMove(const void* source, void* destination, Size count) {
  if (count > 0) std::memmove(destination, source, count);
}

void MoveBytes(const void* source, void* destination, Size count) {
  BlockMove(source, destination, count);
}

void CopyBytes(const void* source, void* destination, Size count) {
  BlockMove(source, destination, count);
}

void ZeroBytes(void* address, Size count) {
  if (count > 0) std::memset(address, 0, count);
}

void FillBytes(void* address, Size count, uint8_t byte) {
  if (count > 0) std::memset(address, byte, count);
}

// The count is in bytes. A count of 10 writes two whole values and then the first two bytes of a
// third, in memory order. Copying byte by byte lets the address be unaligned.
void FillLongs(void* address, Size count, uint32_t value) {
  auto* bytes = static_cast<unsigned char*>(address);
  Size whole = count / sizeof value;
  for (Size index = 0; index < whole; ++index)
    std::memcpy(bytes + index * sizeof value, &value, sizeof value);
  std::memcpy(bytes + whole * sizeof value, &value, count % sizeof value);
}

bool EqualBytes(const void* a, const void* b, Size count) {
  return count == 0 || std::memcmp(a, b, count) == 0;
}

// Answers the first source, not the destination. The destination may be one of the sources, since
// each byte is read before it is written.
const void* XORBytes(const void* a, const void* b, void* destination, Size count) {
  auto* left = static_cast<const unsigned char*>(a);
  auto* right = static_cast<const unsigned char*>(b);
  auto* out = static_cast<unsigned char*>(destination);
  for (Size index = 0; index < count; ++index)
    out[index] = left[index] ^ right[index];
  return a;
}

// ----- Allocators -----

void* THeapAllocator::Allocate(Size size) {
  // A request for 0 bytes becomes 1, so that a null answer means failure.
  Ptr pointer = NewPtr(size != 0 ? size : 1);
  if (pointer == nullptr) {
    // The new-handler runs once and the allocation is not tried again, so the answer is null even
    // if the handler freed memory.
    if (std::new_handler handler = std::get_new_handler()) handler();
  }
  return pointer;
}

void THeapAllocator::Deallocate(void* pointer) {
  // Null is stopped here because `DisposPtr` would clear the last error for it.
  if (pointer != nullptr) DisposPtr(static_cast<Ptr>(pointer));
}

THeapAllocator* THeapAllocator::GetGlobalAllocator() {
  static THeapAllocator allocator;
  return &allocator;
}

// Cuts pieces off the front of one buffer. With 100 bytes left, 60 leaves 40; another 60 is
// refused and changes nothing, so 40 still fits. Sizes are not rounded, so a piece of 3 bytes puts
// the next one at offset 3, and callers must ask for sizes that keep their alignment.
void* TNoReuseAllocator::Allocate(Size size) {
  if (fRemaining < size) return nullptr;
  void* piece = fNext;
  fNext += size;
  fRemaining -= size;
  return piece;
}

// Space handed out is not taken back.
void TNoReuseAllocator::Deallocate(void*) {}
