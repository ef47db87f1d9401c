// The plain object functions over `gHeap`: allocation wrappers, lengths with their one-entry cache,
// raw access and type tests.
#include "objects/Objects.h"

#include "objects/IndirectBinaries.h"

Ref AllocateFrame() {
  return gHeap->AllocateFrame();
}

Ref AllocateFrameWithMap(const RefVar& map) {
  return gHeap->AllocateFrameWithMap(map);
}

Ref AllocateArray(const RefVar& objClass, long count) {
  return gHeap->AllocateArray(objClass, count);
}

Ref AllocateBinary(const RefVar& objClass, long length) {
  return gHeap->AllocateBinary(objClass, length);
}

void SetLength(const RefVar& object, long length) {
  gHeap->SetLength(object, length);
}

void ReplaceObjectRef(Ref a, Ref b) {
  gHeap->ReplaceObject(a, b);
}

Ref* Slots(Ref object) {
  ObjHeader* block = ObjectPtr(object);
  if (!block->IsSlotted()) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, object);
  return block->Slots();
}

char* BinaryData(Ref object) {
  ObjHeader* block = ObjectPtr(object);
  if (block->IsIndirectBinary())
    return static_cast<char*>(IndirectProcs(block)->DataPtr(IndirectDescriptor(block)));
  return block->Data();
}

unsigned ObjectFlags(Ref object) {
  return static_cast<unsigned>(ObjectPtr(object)->Flags());
}

long Length(Ref object) {
  if (object == gCacheLengthObj) return gCacheLengthLen;
  if (!ISREALPTR(object)) ThrowBadTypeWithFrameData(kFramesErrNotAnObjectForLength, object);
  // A mark that is no object: a collection or a fault read while fetching empties it.
  gCacheLengthObj = 1;
  ObjHeader* block = ObjectPtr(object);
  bool cache = gCacheLengthObj == 1;
  long length;
  if (block->IsSlotted()) {
    length = UnsafeArrayLength(block);
  } else if (block->IsIndirectBinary()) {
    cache = false;
    length = IndirectProcs(block)->Length(IndirectDescriptor(block));
  } else {
    length = UnsafeBinaryLength(block);
  }
  gCacheLengthObj = cache ? object : 0;
  gCacheLengthLen = length;
  return length;
}

bool IsFrame(Ref r) {
  if (!ISREALPTR(r)) return false;
  if (IsFaultBlock(r)) return true;
  return NoFaultObjectPtr(r)->IsFrame();
}

bool IsArray(Ref r) {
  if (!ISREALPTR(r) || IsFaultBlock(r)) return false;
  return NoFaultObjectPtr(r)->IsArray();
}

bool IsBinary(Ref r) {
  if (!ISREALPTR(r) || IsFaultBlock(r)) return false;
  return !NoFaultObjectPtr(r)->IsSlotted();
}
