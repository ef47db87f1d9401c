// Making heaps: the host set-up that gives the system its first heap, heaps in plain memory, and heaps
// in the kernel's paged memory (plain, segregated, re-made empty, revived). Persistent heaps are the
// kernel's (kernel/MemObjects.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/DaveHeap.h"
#include "base/Memory.h"

extern size_t gHostKernelHeapSize;  // 32 MB unless the host sets it
extern Heap gKernelHeap;            // current whenever no task's heap applies
extern bool gOSIsRunning;

constexpr size_t kDefaultKernelHeapSize = 33554432;
// Flags of the paged-memory heap calls.
constexpr unsigned long kVMHeapPageAligned = 0x40000000;
constexpr unsigned long kVMHeapAreaFlag = 0x04;
// The word that every caller of `ZapHeap` passes to show that it means to wipe the heap.
constexpr uint32_t kZapHeapConfirmation = FourCharCode("zap!");

void HostSetKernelHeapSize(size_t size);
size_t HostKernelHeapSize();
Heap InitHostKernelHeap();
// InitHostStandaloneHeap is declared in base/Memory.h.

long NewHeapAt(void* memory, size_t size, Heap* heap);
// The current task's default area (its globals' word), or 0 without a task.
unsigned long DefaultHeapArea();
long NewVMHeap(unsigned long areaId, size_t maximum, Heap* heap, unsigned long flags);
long DestroyVMHeap(Heap heap);
long NewSegregatedVMHeap(unsigned long areaId, size_t size, size_t handlePartSize, Heap* heap,
                         unsigned long flags);
long ZapHeap(void* area, uint32_t confirmation, bool pageAligned);
long ResurrectVMHeap(Heap heap);
