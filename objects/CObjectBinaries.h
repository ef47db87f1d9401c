// C-object binaries: indirect binaries of class `CObject` that hang a host data structure on a script
// object, with the host's own destroy, mark and update procedures. The collector calls mark when it
// first reaches the object (the procedure calls `DIYGCMark` for each `Ref` the data holds), update
// after planning (it replaces each `Ref` by `DIYGCUpdate` of it) and destroy once, in the collection
// that finds the object dead. Those procedures run inside a collection: they must not allocate.
#pragma once

#include "objects/IndirectBinaries.h"
#include "objects/Ref.h"

class RefVar;

using CObjectProc = void (*)(void* data);

// The descriptor of a C object, from word 4 of the object on.
struct CObjectDescriptor {
  void* data;
  CObjectProc destroy;
  CObjectProc mark;
  CObjectProc update;
};
constexpr long kCObjectDescriptorSize = sizeof(CObjectDescriptor);  // 32
static_assert(kCObjectDescriptorSize == 32);

// The operations of C-object binaries: length 32, data the descriptor's data address, no resizing,
// no cloning (a clone is NIL), no class change; destroy, mark and update call the descriptor's
// procedures with the data address when they are set.
extern IndirectBinaryProcs gCObjectBinaryProcs;
long CObjectBinaryLength(void* descriptor);
void* CObjectBinaryDataPtr(void* descriptor);
void CObjectBinarySetLength(void* descriptor, long length);
Ref CObjectBinaryClone(void* descriptor, Ref objClass);
void CObjectBinaryDestroy(void* descriptor);
void CObjectBinarySetClass(void* descriptor, const RefVar& objClass);
void CObjectBinaryMark(void* descriptor, Ref objClass);
void CObjectBinaryUpdate(void* descriptor);

// A C object whose data stays where the caller put it (object size 64).
Ref AllocateCObjectBinary(void* data, CObjectProc destroy, CObjectProc mark, CObjectProc update);
// A C object whose data is `size` zeroed bytes inside the object itself, from word 8 on. The object is
// locked at once and never unlocked, so the data's address holds for its whole life; it is still
// freed (after its destroy procedure) when nothing reaches it.
Ref AllocateFramesCObject(long size, CObjectProc destroy, CObjectProc mark, CObjectProc update);

// The operations of large binaries, whose data lives in a store: set by the large-binaries code when
// it starts, null until then.
extern const IndirectBinaryProcs* gLBProcs;
// True for a pointer to an indirect binary whose operations are the large binaries'. Never throws.
bool IsLargeBinary(const RefVar& object);
