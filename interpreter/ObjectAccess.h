// Inline access to the objects that the interpreter's hot paths touch (function objects, instructions,
// literals, contexts). A plain heap object is reached straight from its reference; forwarding objects,
// magic pointers and fault blocks take the object interface's full path. Nothing here allocates unless
// that path reads a fault block in.
#pragma once

#include "objects/Objects.h"

inline ObjHeader* FastObjectPtr(Ref r) {
  if (ISPTR(r)) {
    ObjHeader* object = PointerRefAddress(r);
    if (!object->Is(kObjForward) && !(object->IsArray() && object->objClass == kFaultBlockClass))
      return object;
  }
  return ObjectPtr(r);
}

// Slot 0 of a slotted object with at least one slot, or 0 for anything else; never throws.
inline Ref FastFirstSlot(Ref r) {
  if (!ISPTR(r)) return 0;
  ObjHeader* object = PointerRefAddress(r);
  if (object->Is(kObjForward) || !object->IsSlotted() || UnsafeArrayLength(object) <= 0 ||
      (object->IsArray() && object->objClass == kFaultBlockClass)) {
    return 0;
  }
  return object->Slots()[0];
}
