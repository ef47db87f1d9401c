// Remembered places of frame slots that the soup layer reads on every entry and step (a soup frame's
// store and entry cache, a cursor frame's cursor). Only where a slot lies is remembered, never its
// value; nothing here allocates or throws.
#pragma once

#include <cstdint>

#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/Ref.h"
#include "objects/RefHandles.h"

class RefVar;

// Where the frame last asked for keeps one slot: the frame's block, its map and the slot's offset. The
// place holds while the frame's reference still leads to that block with that map, no collection has
// moved anything (`gHeapGeneration`) and no offset has changed in place (`gFindOffsetCacheGeneration`,
// which the map offset cache relies on too), so a value put in or taken out of the slot is read the
// next time.
class TSlotPlace {
 public:
  // The frame's slot through the place, or false when the place does not hold. Inline: the readers
  // call it on every entry.
  bool Read(Ref frame, Ref* value) const {
    if (frame != fFrame || !ISPTR(frame) || fHeapGeneration != gHeapGeneration ||
        fOffsetGeneration != gFindOffsetCacheGeneration)
      return false;
    ObjHeader* object = NoFaultObjectPtr(frame);
    if (object != fObject || !object->IsFrame() || object->objClass != fMap) return false;
    *value = object->Slots()[fOffset];
    return true;
  }
  // Remembers where the frame keeps the tag's slot, when its map's offset finds the value just read.
  void Note(Ref frame, Ref tag, Ref value);

 private:
  Ref fFrame = NILREF;
  const ObjHeader* fObject = nullptr;
  Ref fMap = NILREF;
  long fOffset = -1;
  unsigned long fHeapGeneration = 0;
  uint32_t fOffsetGeneration = 0;
};

// The frame's slot of the tag (`GetSlot`), read through the place when it holds and noted after.
Ref GetSlotThroughPlace(TSlotPlace& place, const RefVar& frame, Ref tag);
