// The searches along lexical, `_proto` and `_parent` chains, with the lookup caches in front of the
// interpreter's own forms.
//
// The walkers below hold bare Refs and must not allocate. The one thing on a chain that would
// allocate is an entry not read in from its store yet (a fault block): a walker stops there and
// answers it as pending; the public operation, whose arguments are rooted, reads it in and searches
// again from the start.
#include "interpreter/VariableLookup.h"

#include "base/Exceptions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/LookupCache.h"
#include "interpreter/Trace.h"
#include "objects/CodeGeneration.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"

namespace {

// Where a walk ended: holder 0 when the name was not found; pending names an unread fault block.
struct SFound {
  Ref holder;
  long index;
  Ref pending;
};

constexpr SFound kNotFound = {0, 0, 0};

SFound Pending(Ref faultBlock) {
  return {0, 0, faultBlock};
}

// A fault block on a chain stands for the entry it has read in; false for one not read in yet.
bool ResolveLink(Ref* frame) {
  if (!IsFaultBlock(*frame)) return true;
  Ref target = NoFaultObjectPtr(*frame)->Slots()[kFaultBlockObjectSlot];
  if (ISNIL(target)) return false;
  *frame = target;
  return true;
}

ObjHeader* FrameOf(Ref frame) {
  if (!ISREALPTR(frame)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, frame);
  ObjHeader* object = ObjectPtr(frame);
  if (!object->IsFrame()) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, frame);
  return object;
}

// The value of a slot, when the frame has it.
bool SlotValue(ObjHeader* frame, Ref tag, Ref* value) {
  long offset = FindOffset(frame->objClass, tag);
  if (offset < 0) return false;
  *value = frame->Slots()[offset];
  return true;
}

Ref SlotAt(Ref holder, long index) {
  return ObjectPtr(holder)->Slots()[index];
}

// One `_proto` chain from start (start included). The first ROM frame met is asked in the read-only
// cache and recorded there; with recordProto the answer is recorded under start in `gProtoCache`.
SFound SearchProtoChain(Ref start, Ref name, uint32_t hash, bool recordProto) {
  Ref romStart = 0;
  SFound result = kNotFound;
  TChainLoopCheck<Ref> check;
  for (Ref frame = start; NOTNIL(frame);) {
    if (!ResolveLink(&frame)) return Pending(frame);
    if (check.Looped(frame)) ThrowInheritanceLoop(name);
    ObjHeader* object = FrameOf(frame);
    bool spared = false;
    if (romStart == 0 && InROMObjectArea(frame)) {
      romStart = frame;
      Ref holder;
      Ref value;
      long found;
      long index;
      if (gROProtoCache->Lookup(romStart, name, hash, &holder, &value, &found, &index)) {
        if (found) {
          result = {holder, index, 0};
          break;
        }
        spared = true;
      }
    }
    if (!spared) {
      long offset = FindOffset(object->objClass, name);
      if (offset >= 0) {
        result = {frame, offset, 0};
        break;
      }
    }
    Ref next;
    if (!SlotValue(object, gSymProto, &next)) break;
    frame = next;
  }
  if (romStart != 0) gROProtoCache->Insert(romStart, name, hash, result.holder, result.index);
  if (recordProto) gProtoCache->Insert(start, name, hash, result.holder, result.index);
  return result;
}

// The receiver chain from first: each level's `_proto` chain, then its `_parent`. The first level is
// answered from `gProtoCache` when it can be, and recorded there.
SFound SearchReceiverChain(Ref first, Ref name, uint32_t hash) {
  bool firstLevel = true;
  TChainLoopCheck<Ref> check;
  for (Ref level = first; NOTNIL(level);) {
    if (!ResolveLink(&level)) return Pending(level);
    if (check.Looped(level)) ThrowInheritanceLoop(name);
    bool searched = false;
    if (firstLevel) {
      Ref holder;
      Ref value;
      long found;
      long index;
      if (gProtoCache->Lookup(level, name, hash, &holder, &value, &found, &index)) {
        if (found) return {holder, index, 0};
        searched = true;
      }
    }
    if (!searched) {
      SFound result = SearchProtoChain(level, name, hash, firstLevel);
      if (result.pending != 0 || result.holder != 0) return result;
    }
    firstLevel = false;
    Ref parent;
    if (!SlotValue(FrameOf(level), gSymParent, &parent)) break;
    level = parent;
  }
  return kNotFound;
}

// The same walk without caches for assignment: the level whose chain holds the name, and the holder.
struct SAssignTarget {
  Ref level;
  SFound found;
};

SAssignTarget FindAssignTarget(Ref first, Ref name) {
  TChainLoopCheck<Ref> levels;
  for (Ref level = first; NOTNIL(level);) {
    if (!ResolveLink(&level)) return {0, Pending(level)};
    if (levels.Looped(level)) ThrowInheritanceLoop(name);
    TChainLoopCheck<Ref> protos;
    for (Ref frame = level; NOTNIL(frame);) {
      if (!ResolveLink(&frame)) return {0, Pending(frame)};
      if (protos.Looped(frame)) ThrowInheritanceLoop(name);
      ObjHeader* object = FrameOf(frame);
      long offset = FindOffset(object->objClass, name);
      if (offset >= 0) return {level, {frame, offset, 0}};
      Ref next;
      if (!SlotValue(object, gSymProto, &next)) break;
      frame = next;
    }
    Ref parent;
    if (!SlotValue(FrameOf(level), gSymParent, &parent)) break;
    level = parent;
  }
  return {0, kNotFound};
}

// The context and its `_nextArgFrame` chain to NIL: where the name is.
SFound FindLexical(Ref context, Ref name) {
  TChainLoopCheck<Ref> check;
  for (Ref frame = context; NOTNIL(frame);) {
    if (!ResolveLink(&frame)) return Pending(frame);
    if (check.Looped(frame)) ThrowInheritanceLoop(name);
    ObjHeader* object = FrameOf(frame);
    long offset = FindOffset(object->objClass, name);
    if (offset >= 0) return {frame, offset, 0};
    Ref next;
    if (!SlotValue(object, gSymNextArgFrame, &next)) break;
    frame = next;
  }
  return kNotFound;
}

// Reads an entry in so that the walk can go on through it. A proxy entry whose object slot stays
// empty after the read would stop every later walk at the same place: the lookup ends with the
// unread-entry error instead of trying again.
void ReadIn(Ref faultBlock) {
  RefVar block(faultBlock);
  FollowFaultBlock(block);
  if (ISNIL(NoFaultObjectPtr(block.Get())->Slots()[kFaultBlockObjectSlot])) {
    Throw(exStoreError, reinterpret_cast<void*>(kStoreErrUnreadFaultBlock), nullptr);
  }
}

// The parent slot of a frame, NIL when it has none. The frame must be read in.
Ref ParentOf(Ref frame) {
  Ref parent = NILREF;
  SlotValue(FrameOf(frame), gSymParent, &parent);
  return parent;
}

// An in-place store into a slot that the holder has itself. A read-only holder (a ROM or imported
// frame) is refused as `SetFrameSlot` refuses it; a store into `_proto` or `_parent` changes
// inheritance, so the lookup caches are emptied.
void StoreInPlace(Ref holder, long index, const RefVar& name, const RefVar& value) {
  ObjHeader* object = ObjectPtr(holder);
  if (object->Is(kObjReadOnly)) ThrowExFramesWithBadValue(kFramesErrReadOnly, holder);
  object->Slots()[index] = value.Get();
  NoteObjectWritten(object);
  if (IsSameSymbol(name, gSymProto) || IsSameSymbol(name, gSymParent)) ICacheClear();
}

void TraceStore(const RefVar& frame, Ref holder, const RefVar& name, const RefVar& value) {
  if (!TracingSlots()) return;
  RefVar holderVar(holder);
  TraceSet(frame, holderVar, name, value);
}

void TraceRead(const RefVar& frame, Ref holder, const RefVar& name) {
  if (!TracingSlots()) return;
  RefVar holderVar(holder);
  TraceGet(frame, holderVar, name);
}

// Stores along the receiver chain from first; false when the name is nowhere on it.
bool AssignAlongReceiverChain(Ref first, const RefVar& frame, const RefVar& name, const RefVar& value) {
  for (;;) {
    SAssignTarget target = FindAssignTarget(first, name);
    if (target.found.pending != 0) {
      RefVar start(first);
      ReadIn(target.found.pending);
      first = start;
      continue;
    }
    if (target.found.holder == 0) return false;
    Ref holder = target.found.holder;
    if (holder == target.level) {
      StoreInPlace(holder, target.found.index, name, value);
    } else {
      RefVar level(target.level);
      SetFrameSlot(level, name, value);
      holder = level;
    }
    TraceStore(frame, holder, name, value);
    return true;
  }
}

}  // namespace

void ThrowInheritanceLoop(Ref name) {
  RefVar symbol(name);
  ThrowExInterpreterWithSymbol(kInterpErrInheritanceLoop, symbol);
}

namespace {

// `XGetVariable` after its cache missed: the search, recorded in the cache. An unread fault block met
// on the way is read in and the whole read is tried again, the cache first. Never inlined, so that the
// hit path's caller keeps a small frame.
[[gnu::noinline]] Ref GetVariableMissed(const RefVar& context, const RefVar& name, uint32_t hash, long* found,
                                        bool lexical) {
  for (bool first = true;; first = false) {
    Ref key = context;
    Ref value;
    if (!first && gGetVarCache->Lookup(key, name, hash, nullptr, &value, found, nullptr)) return value;
    Ref start = key;
    if (lexical) {
      // The context, then enclosing argument frames while they are frames with slots.
      Ref frame = key;
      SFound hit = kNotFound;
      TChainLoopCheck<Ref> check;
      for (;;) {
        if (!ResolveLink(&frame)) {
          hit = Pending(frame);
          break;
        }
        if (check.Looped(frame)) ThrowInheritanceLoop(name);
        ObjHeader* object = FrameOf(frame);
        long offset = FindOffset(object->objClass, name);
        if (offset >= 0) {
          hit = {frame, offset, 0};
          break;
        }
        Ref next = NILREF;
        SlotValue(object, gSymNextArgFrame, &next);
        if (ISNIL(next)) break;
        if (!ResolveLink(&next)) {
          hit = Pending(next);
          break;
        }
        if (UnsafeArrayLength(FrameOf(next)) <= 0) break;
        frame = next;
      }
      if (hit.pending != 0) {
        ReadIn(hit.pending);
        continue;
      }
      if (hit.holder != 0) {
        gGetVarCache->Insert(key, name, hash, hit.holder, hit.index);
        *found = 1;
        return SlotAt(hit.holder, hit.index);
      }
      Ref resolved = key;
      ResolveLink(&resolved);
      start = ParentOf(resolved);
    }
    SFound hit = SearchReceiverChain(start, name, hash);
    if (hit.pending != 0) {
      ReadIn(hit.pending);
      continue;
    }
    gGetVarCache->Insert(key, name, hash, hit.holder, hit.index);
    if (hit.holder == 0) {
      *found = 0;
      return NILREF;
    }
    *found = 1;
    return SlotAt(hit.holder, hit.index);
  }
}

// What `XFindImplementor` answers for a lookup's outcome: the implementor and the method, or NIL.
inline bool AnswerImplementor(long found, Ref holder, Ref slot, RefVar* impl, RefVar* value) {
  if (!found) {
    if (value != nullptr) *value = NILREF;
    return false;
  }
  if (impl != nullptr) *impl = holder;
  if (value != nullptr) *value = slot;
  return true;
}

// `XFindImplementor` after its cache missed, as `GetVariableMissed`.
[[gnu::noinline]] bool FindImplementorMissed(const RefVar& receiver, const RefVar& name, uint32_t hash,
                                             RefVar* impl, RefVar* value) {
  for (bool first = true;; first = false) {
    Ref key = receiver;
    Ref holder = 0;
    Ref slot = NILREF;
    long found = 0;
    if (first || !gFindImpCache->Lookup(key, name, hash, &holder, &slot, &found, nullptr)) {
      SFound hit = SearchReceiverChain(key, name, hash);
      if (hit.pending != 0) {
        ReadIn(hit.pending);
        continue;
      }
      gFindImpCache->Insert(key, name, hash, hit.holder, hit.index);
      found = hit.holder != 0;
      holder = hit.holder;
      if (found) slot = SlotAt(hit.holder, hit.index);
    }
    return AnswerImplementor(found, holder, slot, impl, value);
  }
}

// `XGetVariable` when its plain hit path does not answer: the cache in full, then the search.
[[gnu::noinline]] Ref GetVariableCached(const RefVar& context, const RefVar& name, long* found,
                                        bool lexical) {
  uint32_t hash = SymbolHash(name);
  Ref value;
  if (gGetVarCache->Lookup(context, name, hash, nullptr, &value, found, nullptr)) return value;
  return GetVariableMissed(context, name, hash, found, lexical);
}

}  // namespace

// The cache's plain hit path is all that runs here, and it calls nothing; everything else is in the
// functions above, so that this one stays small.
Ref XGetVariable(const RefVar& context, const RefVar& name, long* found, bool lexical) {
  Ref key = context;
  if (ISNIL(key)) {
    *found = 0;
    return NILREF;
  }
  Ref symbol = name;
  uint32_t hash;
  Ref value;
  if (PlainSymbolHash(symbol, &hash) && gGetVarCache->LookupPlain(key, symbol, hash, nullptr, &value, found))
    return value;
  return GetVariableCached(context, name, found, lexical);
}

Ref GetVariable(const RefVar& frame, const RefVar& name, long* found, bool lexical) {
  if (ISNIL(frame)) ThrowExInterpreterWithSymbol(kInterpErrNilContext, name);
  if (found != nullptr) *found = 1;
  RefVar protoTag(gSymProto);
  RefVar parentTag(gSymParent);
  RefVar current(frame);
  RefVar holder;
  // The frame's own chain: lexical scopes or prototypes.
  RefVar link(lexical ? gSymNextArgFrame : gSymProto);
  TChainLoopCheck<RefVar> own;
  for (; NOTNIL(current); current = GetFrameSlotRef(current, link)) {
    if (own.Looped(current)) ThrowInheritanceLoop(name);
    if (FrameHasSlotRef(current, name)) {
      holder = current;
      break;
    }
  }
  if (ISNIL(holder)) {
    RefVar level(GetFrameSlotRef(frame, parentTag));
    TChainLoopCheck<RefVar> levels;
    for (; ISNIL(holder) && NOTNIL(level); level = GetFrameSlotRef(level, parentTag)) {
      if (levels.Looped(level)) ThrowInheritanceLoop(name);
      TChainLoopCheck<RefVar> protos;
      for (current = level; NOTNIL(current); current = GetFrameSlotRef(current, protoTag)) {
        if (protos.Looped(current)) ThrowInheritanceLoop(name);
        if (FrameHasSlotRef(current, name)) {
          holder = current;
          break;
        }
      }
    }
  }
  if (ISNIL(holder)) {
    if (found != nullptr) *found = 0;
    TraceRead(frame, frame, name);
    return NILREF;
  }
  RefVar value(GetFrameSlotRef(holder, name));
  TraceRead(frame, holder, name);
  return value;
}

namespace {

// `GetProtoVariable` after its cache missed, as `GetVariableMissed`.
[[gnu::noinline]] Ref ProtoVariableMissed(const RefVar& frame, const RefVar& name, uint32_t hash,
                                          long* found) {
  for (bool first = true;; first = false) {
    long foundHere = 0;
    Ref value;
    if (!first && gProtoCache->Lookup(frame, name, hash, nullptr, &value, &foundHere, nullptr)) {
      if (found != nullptr) *found = foundHere;
      return value;
    }
    SFound hit = SearchProtoChain(frame, name, hash, true);
    if (hit.pending != 0) {
      ReadIn(hit.pending);
      continue;
    }
    if (found != nullptr) *found = hit.holder != 0 ? 1 : 0;
    RefVar result(hit.holder != 0 ? SlotAt(hit.holder, hit.index) : NILREF);
    TraceRead(frame, hit.holder != 0 ? hit.holder : frame.Get(), name);
    return result;
  }
}

}  // namespace

Ref GetProtoVariable(const RefVar& frame, const RefVar& name, long* found) {
  if (ISNIL(frame)) ThrowExInterpreterWithSymbol(kInterpErrNilContext, name);
  uint32_t hash = SymbolHash(name);
  long foundHere = 0;
  Ref value;
  if (gProtoCache->Lookup(frame, name, hash, nullptr, &value, &foundHere, nullptr)) {
    if (found != nullptr) *found = foundHere;
    return value;
  }
  return ProtoVariableMissed(frame, name, hash, found);
}

namespace {

// `XFindImplementor` when its plain hit path does not answer: the cache in full, then the search.
[[gnu::noinline]] bool FindImplementorCached(const RefVar& receiver, const RefVar& name, RefVar* impl,
                                             RefVar* value) {
  uint32_t hash = SymbolHash(name);
  Ref holder = 0;
  Ref slot = NILREF;
  long found = 0;
  if (!gFindImpCache->Lookup(receiver, name, hash, &holder, &slot, &found, nullptr))
    return FindImplementorMissed(receiver, name, hash, impl, value);
  return AnswerImplementor(found, holder, slot, impl, value);
}

}  // namespace

bool XFindImplementor(const RefVar& receiver, const RefVar& name, RefVar* impl, RefVar* value) {
  Ref key = receiver;
  if (ISNIL(key)) {
    if (value != nullptr) *value = NILREF;
    return false;
  }
  Ref symbol = name;
  uint32_t hash;
  Ref holder = 0;
  Ref slot = NILREF;
  long found = 0;
  if (PlainSymbolHash(symbol, &hash) && gFindImpCache->LookupPlain(key, symbol, hash, &holder, &slot, &found))
    return AnswerImplementor(found, holder, slot, impl, value);
  return FindImplementorCached(receiver, name, impl, value);
}

Ref FindImplementor(const RefVar& receiver, const RefVar& name) {
  RefVar impl;
  return XFindImplementor(receiver, name, &impl, nullptr) ? impl.Get() : NILREF;
}

// A `_proto` slot that holds NIL ends the chain here as it does everywhere else.
bool XFindProtoImplementor(const RefVar& frame, const RefVar& name, RefVar* impl, RefVar* value) {
  if (value != nullptr) *value = NILREF;
  if (ISNIL(frame)) return false;
  uint32_t hash = SymbolHash(name);
  for (;;) {
    Ref self = frame;
    if (!ResolveLink(&self)) {
      ReadIn(self);
      continue;
    }
    Ref proto;
    if (!SlotValue(FrameOf(self), gSymProto, &proto)) return false;
    SFound hit = SearchProtoChain(proto, name, hash, false);
    if (hit.pending != 0) {
      ReadIn(hit.pending);
      continue;
    }
    if (hit.holder == 0) return false;
    if (value != nullptr) *value = SlotAt(hit.holder, hit.index);
    if (impl != nullptr) *impl = hit.holder;
    return true;
  }
}

Ref FindProtoImplementor(const RefVar& frame, const RefVar& name) {
  if (ISNIL(frame)) return NILREF;
  uint32_t hash = SymbolHash(name);
  for (;;) {
    Ref holder = 0;
    Ref value;
    long found;
    if (gProtoCache->Lookup(frame, name, hash, &holder, &value, &found, nullptr))
      return found ? holder : NILREF;
    SFound hit = SearchProtoChain(frame, name, hash, true);
    if (hit.pending != 0) {
      ReadIn(hit.pending);
      continue;
    }
    return hit.holder != 0 ? hit.holder : NILREF;
  }
}

long SetVariable(const RefVar& frame, const RefVar& name, const RefVar& value) {
  if (!AssignAlongReceiverChain(frame, frame, name, value)) {
    SetFrameSlot(frame, name, value);
    TraceStore(frame, frame, name, value);
  }
  return 1;
}

long SetVariableOrGlobal(const RefVar& context, const RefVar& name, const RefVar& value, long flags) {
  RefVar start(context);
  if (flags & kSetVarLexical) {
    for (;;) {
      SFound hit = FindLexical(context, name);
      if (hit.pending != 0) {
        ReadIn(hit.pending);
        continue;
      }
      if (hit.holder != 0) {
        StoreInPlace(hit.holder, hit.index, name, value);
        TraceStore(context, hit.holder, name, value);
        return 1;
      }
      break;
    }
    Ref resolved = context;
    if (NOTNIL(resolved) && !ResolveLink(&resolved)) {
      ReadIn(context);
      resolved = context;
      ResolveLink(&resolved);
    }
    start = NOTNIL(resolved) ? ParentOf(resolved) : NILREF;
  }
  if (AssignAlongReceiverChain(start, context, name, value)) return 1;
  RefVar globals(gVarFrame);
  if ((flags & kSetVarExistingGlobal) && NOTNIL(globals) && FrameHasSlotRef(globals, name)) {
    SetFrameSlot(globals, name, value);
    TraceStore(globals, globals, name, value);
    return 1;
  }
  if (flags & kSetVarCreateLocal) {
    SetFrameSlot(context, name, value);
    TraceStore(context, context, name, value);
    return 1;
  }
  if (flags & kSetVarCreateGlobal) {
    SetFrameSlot(globals, name, value);
    TraceStore(globals, globals, name, value);
    return 1;
  }
  return 0;
}

long SetVariableOrGlobal(const RefVar& context, const RefVar& name, const RefVar& value, long, long) {
  return SetVariableOrGlobal(context, name, value,
                             kSetVarLexical | kSetVarExistingGlobal | kSetVarCreateLocal);
}
