// The foreach iterator's steps. A state remembers the length it last saw, so that removing the current
// element during the walk does not skip the element that moves into its place.
#include "interpreter/ForEachLoop.h"

#include "interpreter/InterpreterSymbols.h"
#include "objects/Objects.h"

namespace {

long StateInteger(const RefVar& state, long slot) {
  Ref value = Slots(state)[slot];
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

bool IsDeepFrameWalk(const RefVar& state) {
  const Ref* slots = Slots(state);
  return NOTNIL(slots[kForEachDeepSlot]) && NOTNIL(slots[kForEachMapSlot]);
}

// Points the state at the start of another object.
void ResetSlots(const RefVar& state, const RefVar& object) {
  Ref* slots = Slots(state);
  slots[kForEachObjectSlot] = object.Get();
  slots[kForEachMapSlot] = IsFrame(object) ? ObjectPtr(object)->objClass : NILREF;
  slots[kForEachLengthSlot] = MAKEINT(Length(object));
  slots[kForEachIndexSlot] = MAKEINT(-1);
}

}  // namespace

Ref ProtoOf(Ref object) {
  return IsFrame(object) ? GetFrameSlotRef(object, gSymProto) : NILREF;
}

bool ForEachLoopNext(const RefVar& state) {
  // A deep walk moves on to the next frame of the `_proto` chain, and skips `_proto` slots, in this loop
  // rather than by calling itself. A chain that loops back on itself is found (by keeping a marker
  // frame at doubling distances) and ends the walk, where it would otherwise never end or, with frames
  // holding nothing but `_proto`, grow the host stack without end.
  RefVar marker;
  long distance = 0;
  long markerLimit = 1;
  for (;;) {
    long seen = StateInteger(state, kForEachLengthSlot);
    long index = StateInteger(state, kForEachIndexSlot);
    RefVar object(Slots(state)[kForEachObjectSlot]);
    long length = Length(object);
    if (seen <= length) {
      ++index;
      Slots(state)[kForEachIndexSlot] = MAKEINT(index);
    }
    if (length != seen) Slots(state)[kForEachLengthSlot] = MAKEINT(length);
    if (index >= length) {
      RefVar proto(ProtoOf(object));
      if (IsDeepFrameWalk(state) && NOTNIL(proto.Get()) && proto.Get() != marker.Get()) {
        if (++distance == markerLimit) {
          marker = proto.Get();
          markerLimit *= 2;
          distance = 0;
        }
        ResetSlots(state, proto);
        continue;
      }
      // A walk that a loop of the chain ended stops being a deep walk, so that it is done as well.
      if (NOTNIL(proto.Get())) Slots(state)[kForEachMapSlot] = NILREF;
      Slots(state)[kForEachTagSlot] = NILREF;
      Slots(state)[kForEachValueSlot] = NILREF;
      return false;
    }
    Ref tag;
    if (IsFrame(object)) {
      // The frame's map as it is now: removing a slot from a frame whose map is shared gives the frame
      // a new map, and the tags of the one remembered would no longer match the values.
      RefVar map(ObjectPtr(object)->objClass);
      Slots(state)[kForEachMapSlot] = map.Get();
      tag = GetTag(map, index);
    } else {
      tag = MAKEINT(index);
    }
    Slots(state)[kForEachTagSlot] = tag;
    if (NOTNIL(Slots(state)[kForEachDeepSlot]) && IsSymbol(tag) && IsSameSymbol(tag, gSymProto)) continue;
    Slots(state)[kForEachValueSlot] = Slots(object)[index];
    return true;
  }
}

bool ForEachLoopDone(const RefVar& state) {
  long index = StateInteger(state, kForEachIndexSlot);
  long seen = StateInteger(state, kForEachLengthSlot);
  if (!IsDeepFrameWalk(state)) return seen <= index;
  if (seen > index) return false;
  return ISNIL(ProtoOf(Slots(state)[kForEachObjectSlot]));
}

bool ForEachLoopReset(const RefVar& state, const RefVar& object) {
  ResetSlots(state, object);
  return ForEachLoopNext(state);
}
