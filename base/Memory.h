// The memory manager's interface: pointers (fixed blocks), handles (relocatable blocks reached through
// master pointers), fake handles, the per-task current heap and last error, block stamps and heap
// statistics. All host code gets its memory here. Failures answer null and set `MemError`; callers
// that must have the memory throw "evt.ex.outofmem" (see `OutOfMemory`).
#pragma once

#include <cstddef>
#include <cstdint>

using Ptr = char*;
using Handle = char**;  // the address of a master pointer {data address, heap}
using Heap = void*;     // a relocating heap ('dave') or a safe heap ('safe')
using Size = size_t;
using OSErr = long;

// Pointers.
Ptr NewPtr(Size size);
Ptr NewNamedPtr(Size size, uint32_t name);
Ptr NewPtrClear(Size size);
void DisposPtr(Ptr pointer);
Size GetPtrSize(Ptr pointer);
Ptr ReallocPtr(Ptr pointer, Size size);

// Handles.
Handle NewHandle(Size size);
Handle NewNamedHandle(Size size, uint32_t name);
Handle NewHandleClear(Size size);
void DisposHandle(Handle handle);
Ptr HLock(Handle handle);
void HUnlock(Handle handle);
Size GetHandleSize(Handle handle);
OSErr SetHandleSize(Handle handle, Size size);

// The current task's last error and heap.
OSErr MemError();
Heap GetHeap();
void SetHeap(Heap heap);

// Overlapping copy, source first.
void BlockMove(const void* source, void* destination, Size count);

// Statistics: bytes in live pointers and handles made through this interface.
extern Size gPtrsUsed;
extern Size gHandlesUsed;

// Host set-up for a program without tasks: makes the one heap of `size` bytes (0: the kernel heap's
// default size) and the standalone globals block.
void InitHostStandaloneHeap(Size size);
