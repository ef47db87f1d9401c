// Remembered places of frame slots: checked against the frame's block, map and the generations on
// every read, so that a stale place only ever costs the full lookup.
#include "soups/SlotPlaces.h"

#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "soups/SoupSlots.h"

void TSlotPlace::Note(Ref frame, Ref tag, Ref value) {
  *this = TSlotPlace{};
  if (!ISPTR(frame)) return;
  ObjHeader* object = NoFaultObjectPtr(frame);
  if (!object->IsFrame()) return;
  const long offset = FindOffset(object->objClass, tag);
  if (offset < 0 || object->Slots()[offset] != value) return;
  fFrame = frame;
  fObject = object;
  fMap = object->objClass;
  fOffset = offset;
  fHeapGeneration = gHeapGeneration;
  fOffsetGeneration = gFindOffsetCacheGeneration;
}

Ref GetSlotThroughPlace(TSlotPlace& place, const RefVar& frame, Ref tag) {
  Ref value;
  if (place.Read(frame.Get(), &value)) return value;
  value = GetSlot(frame, tag);
  place.Note(frame.Get(), tag, value);
  return value;
}
