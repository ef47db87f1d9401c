// Reading, writing, appending and removing slots by position. Objects outside the heap (imported areas)
// are never resized: the heap's blocks are the only ones that can grow or shrink.
#include "objects/ArraySlots.h"

#include <cstring>

#include "objects/CodeGeneration.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"

namespace {

// The object's header after the checks common to reading and writing: a slotted object and an index
// within it.
inline ObjHeader* CheckedSlotted(Ref object, long index) {
  ObjHeader* block = ObjectPtr(object);
  if (!block->IsSlotted()) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, object);
  if (index < 0 || index >= UnsafeArrayLength(block)) ThrowOutOfBounds(object, index);
  return block;
}

}  // namespace

Ref GetArraySlotRef(Ref object, long index) {
  return CheckedSlotted(object, index)->Slots()[index];
}

void SetArraySlotRef(Ref object, long index, Ref value) {
  ObjHeader* block = CheckedSlotted(object, index);
  if (block->Is(kObjReadOnly)) ThrowExFramesWithBadValue(kFramesErrReadOnly, object);
  block->Slots()[index] = value;
  block->sizeAndFlags |= kObjDirty;
  NoteObjectWritten(block);
}

void AddArraySlot(const RefVar& array, const RefVar& value) {
  if (!IsArray(array)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, array);
  ObjHeader* block = ObjectPtr(array);
  if (block->Is(kObjReadOnly) || !gHeap->Contains(block))
    ThrowExFramesWithBadValue(kFramesErrReadOnly, array);
  long length = UnsafeArrayLength(block);
  gHeap->UnsafeSetArrayLength(array, length + 1);
  gCacheLengthObj = 0;
  SetArraySlotRef(array, length, value);
}

void ShrinkArray(const RefVar& object, long index) {
  ObjHeader* block = CheckedSlotted(object, index);
  if (!gHeap->Contains(block)) ThrowExFramesWithBadValue(kFramesErrReadOnly, object);
  long length = UnsafeArrayLength(block);
  Ref* slots = block->Slots();
  std::memmove(slots + index, slots + index + 1, static_cast<size_t>(length - index - 1) * sizeof(Ref));
  // Shrinking splits the block in place: nothing moves and nothing is allocated.
  gHeap->UnsafeSetArrayLength(object, length - 1);
  gCacheLengthObj = 0;
}
