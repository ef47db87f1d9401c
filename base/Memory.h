// The memory manager's interface: pointers (fixed blocks), handles (relocatable blocks reached through
// master pointers), fake handles, the per-task current heap and last error, block stamps and heap
// statistics. All host code gets its memory here. Failures answer null and set `MemError`; nothing here
// throws, and callers that must have the memory throw "evt.ex.outofmem" (see `OutOfMemory`).
#pragma once

#include <cstddef>
#include <cstdint>

class TULockingSemaphore;

using Ptr = char*;
using Handle = char**;  // the address of a master pointer {data address, heap}
using Heap = void*;     // a relocating heap ('dave') or a safe heap ('safe')
using Size = size_t;
using OSErr = long;

// Pointers. A pointer's block never moves while it lives; its lock count is at least 1.
Ptr NewPtr(Size size);
Ptr NewNamedPtr(Size size, uint32_t name);
Ptr NewPtrClear(Size size);
void DisposPtr(Ptr pointer);
Size GetPtrSize(Ptr pointer);
Ptr ReallocPtr(Ptr pointer, Size size);
long LockPtr(Ptr pointer);
long UnlockPtr(Ptr pointer);
Ptr NewWiredPtr(Size size);
void DisposeWiredPtr(Ptr pointer);
Heap PtrToHeap(Ptr pointer);
uintptr_t GetPtrOwner(Ptr pointer);
void SetPtrOwner(Ptr pointer, uintptr_t owner);
uint32_t GetPtrName(Ptr pointer);
void SetPtrName(Ptr pointer, uint32_t name);
uint8_t GetPtrType(Ptr pointer);
void SetPtrType(Ptr pointer, uint8_t type);

// Shown every pointer before `DisposPtr` releases it, when an embedding host installs one.
extern void (*gHostDisposeCheck)(Ptr pointer);

// Handles. A handle's data may move at any allocation or resize in its heap while its lock count is 0.
Handle NewHandle(Size size);
Handle NewNamedHandle(Size size, uint32_t name);
Handle NewHandleClear(Size size);
void DisposHandle(Handle handle);
Ptr HLock(Handle handle);
void HUnlock(Handle handle);
Size GetHandleSize(Handle handle);
OSErr SetHandleSize(Handle handle, Size size);
long HGetState(Handle handle);
void HSetState(Handle handle, long state);
Handle NewFakeHandle(void* data, Size size);
bool IsFakeHandle(Handle handle);
OSErr HandToHand(Handle* handle);
Handle CopyHandle(Handle handle);
void MoveHHi(Handle handle);
Heap HandleToHeap(Handle handle);
uintptr_t GetHandleOwner(Handle handle);
void SetHandleOwner(Handle handle, uintptr_t owner);
uint32_t GetHandleName(Handle handle);
void SetHandleName(Handle handle, uint32_t name);
uint8_t GetHandleType(Handle handle);
void SetHandleType(Handle handle, uint8_t type);

// The current task's last error and heap.
OSErr MemError();
// The error of a memory call that just failed: `MemError`, or -108 should that say 0, so that a
// failure is never taken for success.
OSErr FailedMemoryError();
Heap GetHeap();
void SetHeap(Heap heap);

// Heaps: the lock, statistics and the owner's word. A null heap means the current heap.
TULockingSemaphore* GetHeapSemaphore(Heap heap);
long AddSemaphoreToHeap(Heap heap);
long ClobberHeapSemaphore(Heap heap);
Size TotalFreeInHeap(Heap heap);
Size LargestFreeInHeap(Heap heap);
Size CountFreeBlocks(Heap heap);
Size TotalUsedInHeap(Heap heap);
Size MaxHeapSize(Heap heap);
Size GetHeapReleaseable(Heap heap);
uintptr_t GetHeapRefcon(Heap heap);
void SetHeapRefcon(uintptr_t refcon, Heap heap);
Size TotalSystemFree();
Size SystemRAMSize();
Size GetMinimumHeapSize();
uintptr_t HeapSeed(Heap heap);

// Byte operations. The moves allow overlap and take the source first.
void BlockMove(const void* source, void* destination, Size count);
void MoveBytes(const void* source, void* destination, Size count);
void CopyBytes(const void* source, void* destination, Size count);
void ZeroBytes(void* address, Size count);
void FillBytes(void* address, Size count, uint8_t byte);
void FillLongs(void* address, Size count, uint32_t value);
bool EqualBytes(const void* a, const void* b, Size count);
const void* XORBytes(const void* a, const void* b, void* destination, Size count);

// Statistics: bytes in live pointers and handles made through this interface.
extern Size gPtrsUsed;
extern Size gHandlesUsed;

// Allocators for code that takes its memory through an interface.
class TMemoryAllocator {
 public:
  virtual void* Allocate(Size size) = 0;
  virtual void Deallocate(void* pointer) = 0;

 protected:
  ~TMemoryAllocator() = default;
};

class THeapAllocator : public TMemoryAllocator {
 public:
  void* Allocate(Size size) override;
  void Deallocate(void* pointer) override;
  static THeapAllocator* GetGlobalAllocator();
};

// Hands out consecutive pieces of a region it was given and never takes anything back.
class TNoReuseAllocator : public TMemoryAllocator {
 public:
  TNoReuseAllocator(void* region, Size size) : fNext(static_cast<char*>(region)), fRemaining(size) {}
  void* Allocate(Size size) override;
  void Deallocate(void* pointer) override;

 private:
  char* fNext;
  Size fRemaining;
};

// Heap set-up (base/HeapSetup.h has the rest). For a program without tasks: makes the one heap of
// `size` bytes (0: the kernel heap's default size) and the standalone globals block.
void InitHostStandaloneHeap(Size size);
