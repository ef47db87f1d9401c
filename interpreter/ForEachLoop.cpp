// The foreach iterator's steps. A state remembers the length it last saw, so that removing the current
// element during the walk does not skip the element that moves into its place.
#include "interpreter/ForEachLoop.h"

#include "interpreter/InterpreterSymbols.h"
#include "objects/Objects.h"

namespace {

long IntegerSlot(const RefVar& state, long slot) {
  Ref value = Slots(state)[slot];
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

Ref ProtoOf(Ref object) {
  return IsFrame(object) ? GetFrameSlotRef(object, gSymProto) : NILREF;
}

bool IsDeepFrameWalk(const RefVar& state) {
  const Ref* slots = Slots(state);
  return NOTNIL(slots[kForEachDeepSlot]) && NOTNIL(slots[kForEachMapSlot]);
}

}  // namespace

bool ForEachLoopNext(const RefVar& state) {
  long seen = IntegerSlot(state, kForEachLengthSlot);
  long index = IntegerSlot(state, kForEachIndexSlot);
  RefVar object(Slots(state)[kForEachObjectSlot]);
  long length = Length(object);
  if (seen <= length) {
    ++index;
    Slots(state)[kForEachIndexSlot] = MAKEINT(index);
  }
  if (length != seen) Slots(state)[kForEachLengthSlot] = MAKEINT(length);
  if (index >= length) {
    RefVar proto(ProtoOf(object));
    if (IsDeepFrameWalk(state) && NOTNIL(proto.Get())) {
      ForEachLoopReset(state, proto);
      return !ForEachLoopDone(state);
    }
    Slots(state)[kForEachTagSlot] = NILREF;
    Slots(state)[kForEachValueSlot] = NILREF;
    return false;
  }
  Ref tag;
  if (IsFrame(object)) {
    RefVar map(Slots(state)[kForEachMapSlot]);
    tag = GetTag(map, index);
  } else {
    tag = MAKEINT(index);
  }
  Slots(state)[kForEachTagSlot] = tag;
  if (NOTNIL(Slots(state)[kForEachDeepSlot]) && IsSymbol(tag) && IsSameSymbol(tag, gSymProto))
    return ForEachLoopNext(state);
  Slots(state)[kForEachValueSlot] = Slots(object)[index];
  return true;
}

bool ForEachLoopDone(const RefVar& state) {
  long index = IntegerSlot(state, kForEachIndexSlot);
  long seen = IntegerSlot(state, kForEachLengthSlot);
  if (!IsDeepFrameWalk(state)) return seen <= index;
  if (seen > index) return false;
  return ISNIL(ProtoOf(Slots(state)[kForEachObjectSlot]));
}

bool ForEachLoopReset(const RefVar& state, const RefVar& object) {
  Ref* slots = Slots(state);
  slots[kForEachObjectSlot] = object.Get();
  slots[kForEachMapSlot] = IsFrame(object) ? ObjectPtr(object)->objClass : NILREF;
  slots[kForEachLengthSlot] = MAKEINT(Length(object));
  slots[kForEachIndexSlot] = MAKEINT(-1);
  return ForEachLoopNext(state);
}
