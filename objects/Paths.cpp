// Following, setting and testing paths through nested frames and arrays, and the plain `_proto` lookup
// that symbol steps use until the interpreter installs its cached one. Every value that must outlive an
// allocation is held in a `RefVar`: making a missing frame may collect.
#include "objects/Paths.h"

#include "objects/ArraySlots.h"
#include "objects/BuiltinSymbols.h"
#include "objects/InterpreterHooks.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"

namespace {

bool IsGlobalFunctionFrame(Ref r) {
  return NOTNIL(r) && r == gFunctionFrame;
}

// A path expression with at least one step, or the errors for anything else.
void CheckPathExpression(const RefVar& path) {
  if (!IsArray(path) || !EQRef(ObjectPtr(path)->objClass, RSSYMpathexpr))
    ThrowBadTypeWithFrameData(kFramesErrNotAPathExpression, path);
  if (Length(path) == 0) ThrowFramesError(kFramesErrEmptyPath);
}

bool ValidIndex(Ref array, long index) {
  return index >= 0 && index < Length(array);
}

// An array's element, or NIL for an index outside it.
Ref ElementOrNil(Ref array, long index) {
  return ValidIndex(array, index) ? GetArraySlotRef(array, index) : NILREF;
}

// A symbol step of a read: the global functions through `gFunctionFrame`, any other frame's slot
// along its `_proto` chain. found (may be null) tells whether the slot exists.
Ref ReadSymbolStep(const RefVar& object, const RefVar& symbol, long* found) {
  if (IsGlobalFunctionFrame(object)) {
    Ref function = GlobalFunctionLookup(symbol);
    if (found != nullptr) *found = NOTNIL(function) ? 1 : 0;
    return function;
  }
  if (!IsFrame(object)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, object);
  return ProtoVariable(object, symbol, found);
}

void SetPath(const RefVar& object, const RefVar& path, const RefVar& value, bool ownSlotsOnly) {
  if (IsSymbol(path)) {
    SetFrameSlot(object, path, value);
    return;
  }
  if (ISINT(path.Get())) {
    if (!IsArray(object)) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
    SetArraySlotRef(object, static_cast<long>(RINT(path.Get())), value);
    return;
  }
  CheckPathExpression(path);
  long last = Length(path) - 1;
  RefVar current(object);
  RefVar step;
  for (long k = 0; k < last; ++k) {
    if (ISNIL(current.Get())) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
    step = GetArraySlotRef(path, k);
    if (ISINT(step.Get())) {
      if (!IsArray(current)) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
      current = GetArraySlotRef(current, static_cast<long>(RINT(step.Get())));
      continue;
    }
    if (!IsSymbol(step)) ThrowExFramesWithBadValue(kFramesErrBadPathElement, step);
    long found = 0;
    Ref slot = NILREF;
    if (ownSlotsOnly) {
      found = FrameHasSlotRef(current, step);
      if (found) slot = GetFrameSlotRef(current, step);
    } else {
      if (!IsFrame(current)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, current);
      slot = ProtoVariable(current, step, &found);
    }
    if (found) {
      current = slot;
      continue;
    }
    // A missing slot: a frame can be made up for it, an array cannot.
    if (ISINT(GetArraySlotRef(path, k + 1))) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
    RefVar made(AllocateFrame());
    SetFrameSlot(current, step, made);
    current = made;
  }
  if (ISNIL(current.Get())) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
  step = GetArraySlotRef(path, last);
  if (ISINT(step.Get())) {
    if (!IsArray(current)) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
    SetArraySlotRef(current, static_cast<long>(RINT(step.Get())), value);
  } else {
    SetFrameSlot(current, step, value);
  }
}

}  // namespace

bool IsPathExpr(const RefVar& path) {
  Ref r = path.Get();
  if (ISINT(r) || IsSymbol(r)) return true;
  return IsArray(r) && EQRef(NoFaultObjectPtr(r)->objClass, RSSYMpathexpr);
}

Ref GetFramePath(const RefVar& object, const RefVar& path) {
  if (ISNIL(object.Get())) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
  if (IsSymbol(path)) return ReadSymbolStep(object, path, nullptr);
  if (ISINT(path.Get())) {
    if (!IsArray(object)) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
    return ElementOrNil(object, static_cast<long>(RINT(path.Get())));
  }
  CheckPathExpression(path);
  long count = Length(path);
  RefVar current(object);
  RefVar step;
  for (long k = 0; k < count; ++k) {
    if (ISNIL(current.Get())) return NILREF;
    step = GetArraySlotRef(path, k);
    if (ISINT(step.Get())) {
      if (!IsArray(current)) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
      current = ElementOrNil(current, static_cast<long>(RINT(step.Get())));
    } else if (IsSymbol(step)) {
      current = ReadSymbolStep(current, step, nullptr);
    } else {
      ThrowExFramesWithBadValue(kFramesErrBadPathElement, step);
    }
  }
  return current;
}

void SetFramePath(const RefVar& object, const RefVar& path, const RefVar& value) {
  SetPath(object, path, value, false);
}

void SetFramePathFor1XFunctions(const RefVar& object, const RefVar& path, const RefVar& value) {
  SetPath(object, path, value, true);
}

bool FramePathIfPresent(const RefVar& object, const RefVar& path, Ref* value) {
  *value = NILREF;
  if (IsSymbol(path)) {
    if (ISNIL(object.Get())) return false;
    if (!IsGlobalFunctionFrame(object) && !IsFrame(object)) return false;
    long found = 0;
    Ref slot = ReadSymbolStep(object, path, &found);
    if (found == 0) return false;
    *value = slot;
    return true;
  }
  if (!FrameHasPath(object, path)) return false;
  *value = GetFramePath(object, path);
  return true;
}

bool FrameHasPath(const RefVar& object, const RefVar& path) {
  if (ISNIL(object.Get())) return false;
  if (IsSymbol(path)) {
    if (!IsGlobalFunctionFrame(object) && !IsFrame(object)) return false;
    long found = 0;
    ReadSymbolStep(object, path, &found);
    return found != 0;
  }
  if (ISINT(path.Get())) return IsArray(object) && ValidIndex(object, static_cast<long>(RINT(path.Get())));
  CheckPathExpression(path);
  long count = Length(path);
  RefVar current(object);
  RefVar step;
  for (long k = 0; k < count; ++k) {
    step = GetArraySlotRef(path, k);
    if (ISINT(step.Get())) {
      long index = static_cast<long>(RINT(step.Get()));
      if (!IsArray(current) || !ValidIndex(current, index)) return false;
      current = GetArraySlotRef(current, index);
    } else if (IsSymbol(step)) {
      if (!IsGlobalFunctionFrame(current) && !IsFrame(current)) return false;
      long found = 0;
      current = ReadSymbolStep(current, step, &found);
      if (!found) return false;
    } else {
      ThrowExFramesWithBadValue(kFramesErrBadPathElement, step);
    }
  }
  return true;
}

Ref ProtoVariable(const RefVar& frame, const RefVar& name, long* found) {
  if (gGetProtoVariableHook != nullptr) return gGetProtoVariableHook(frame, name, found);
  return ProtoChainVariable(frame, name, found);
}

Ref ProtoChainVariable(const RefVar& frame, const RefVar& name, long* found) {
  RefVar proto(RSSYM_proto);
  RefVar current(frame);
  // Scripts can make a `_proto` chain loop. A second walker that moves at half speed meets the first
  // inside any loop, and the walk then ends as if the chain had.
  RefVar behind(frame);
  for (long step = 1;; ++step) {
    if (!IsFrame(current)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, current);
    // Reading a fault block in may allocate; the addresses below are taken after it.
    ObjHeader* block = ObjectPtr(current);
    long offset = FindOffset(block->objClass, name);
    if (offset >= 0) {
      if (found != nullptr) *found = 1;
      return block->Slots()[offset];
    }
    offset = FindOffset(block->objClass, proto);
    if (offset < 0) break;
    Ref next = block->Slots()[offset];
    if (ISNIL(next)) break;
    current = next;
    if (step % 2 == 0) behind = GetFrameSlotRef(behind, proto);
    if (current.Get() == behind.Get()) break;
  }
  if (found != nullptr) *found = 0;
  return NILREF;
}
