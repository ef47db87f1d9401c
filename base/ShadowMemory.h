// Another task's shared memory reached only by copying through its shared-memory object: the steps
// that shadow buffer segments and shadow rings share. Nothing here owns the memory.
#pragma once

#include "base/KernelHandles.h"

// Refers `memory` to the object `sharedMemId` without owning it and sets `size` to the memory's size
// (at most LONG_MAX; 0 when the size query fails). Answers the size query's result.
long AttachSharedMemory(TUSharedMem& memory, unsigned long sharedMemId, long& size);

// Single bytes at an offset of the memory: the byte, or -1 for a negative offset or a failed copy.
int SharedByteAt(TUSharedMem& memory, long offset);
int PutSharedByteAt(TUSharedMem& memory, int byte, long offset);
