// Paged memory on the host: areas for heaps and task stacks taken from the host allocator, newest
// first. The runtime base asks for heap areas from any thread; each call answers 0 or a kernel error.
#pragma once

#include <cstddef>
#include <cstdint>

using VAddr = uintptr_t;

long NewHeapArea(unsigned long areaId, unsigned long unused, size_t size, unsigned long flags, VAddr* start,
                 VAddr* end);
long SetHeapLimits(VAddr start, VAddr end);
long LockHeapRange(VAddr start, VAddr end, unsigned long flag);
long UnlockHeapRange(VAddr start, VAddr end);
void FreePagedMem(VAddr address);
long GetHeapAreaInfo(VAddr address, VAddr* start, VAddr* end);
long SetRemoveRoutine(void* heap, long (*procedure)(void* heap, VAddr* start, VAddr* end, bool commit),
                      void* refcon);
long NewStack(unsigned long domain, unsigned long size, unsigned long owner, unsigned long* top,
              unsigned long* base);
long LockStack(VAddr start, VAddr end);
long UnlockStack(VAddr start, VAddr end);
