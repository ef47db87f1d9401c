// C-object binaries and their operations table. A C object's descriptor lives in the object from word
// 4 on; the collector reaches the host data only through the descriptor's procedures.
#include "objects/CObjectBinaries.h"

#include <cstring>

#include "objects/Objects.h"

IndirectBinaryProcs gCObjectBinaryProcs = {
    CObjectBinaryLength,  CObjectBinaryDataPtr,  CObjectBinarySetLength, CObjectBinaryClone,
    CObjectBinaryDestroy, CObjectBinarySetClass, CObjectBinaryMark,      CObjectBinaryUpdate,
};

const IndirectBinaryProcs* gLBProcs = nullptr;

namespace {

inline CObjectDescriptor* Descriptor(void* descriptor) {
  return static_cast<CObjectDescriptor*>(descriptor);
}

// Makes an indirect binary of class `CObject` with `extra` bytes after its descriptor and fills in
// its operations and descriptor (the data address still null).
Ref MakeCObject(long extra, CObjectProc destroy, CObjectProc mark, CObjectProc update) {
  Ref object = gHeap->AllocateIndirectBinary(RSSYMcobject, kCObjectDescriptorSize + extra);
  ObjHeader* header = PointerRefAddress(object);
  *reinterpret_cast<IndirectBinaryProcs**>(header->Data()) = &gCObjectBinaryProcs;
  *Descriptor(IndirectDescriptor(header)) = {nullptr, destroy, mark, update};
  return object;
}

}  // namespace

long CObjectBinaryLength(void*) {
  return kCObjectDescriptorSize;
}

void* CObjectBinaryDataPtr(void* descriptor) {
  return Descriptor(descriptor)->data;
}

void CObjectBinarySetLength(void*, long) {}

Ref CObjectBinaryClone(void*, Ref) {
  return NILREF;
}

void CObjectBinaryDestroy(void* descriptor) {
  CObjectDescriptor* d = Descriptor(descriptor);
  if (d->destroy != nullptr) d->destroy(d->data);
}

void CObjectBinarySetClass(void*, const RefVar&) {}

void CObjectBinaryMark(void* descriptor, Ref) {
  CObjectDescriptor* d = Descriptor(descriptor);
  if (d->mark != nullptr) d->mark(d->data);
}

void CObjectBinaryUpdate(void* descriptor) {
  CObjectDescriptor* d = Descriptor(descriptor);
  if (d->update != nullptr) d->update(d->data);
}

Ref AllocateCObjectBinary(void* data, CObjectProc destroy, CObjectProc mark, CObjectProc update) {
  Ref object = MakeCObject(0, destroy, mark, update);
  Descriptor(IndirectDescriptor(PointerRefAddress(object)))->data = data;
  return object;
}

Ref AllocateFramesCObject(long size, CObjectProc destroy, CObjectProc mark, CObjectProc update) {
  if (size < 0) ThrowExFramesWithBadValue(kFramesErrNegativeSize, MAKEINT(size));
  Ref object = MakeCObject(size, destroy, mark, update);
  ObjHeader* header = LockRef(object);
  char* data = reinterpret_cast<char*>(header) + kIndirectBinaryOverhead + kCObjectDescriptorSize;
  std::memset(data, 0, static_cast<size_t>(size));
  Descriptor(IndirectDescriptor(header))->data = data;
  return object;
}

bool IsLargeBinary(const RefVar& object) {
  if (gLBProcs == nullptr) return false;
  ObjHeader* header = ISREALPTR(object.Get()) ? QuietObjectPtr(object.Get()) : nullptr;
  return header != nullptr && header->IsIndirectBinary() && IndirectProcs(header) == gLBProcs;
}
