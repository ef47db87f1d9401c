// Deep and total copies, internalising structures, and classes. The copies walk a structure with an
// explicit list of objects still to visit rather than by recursion, so a long chain of objects cannot
// exhaust the host stack; the lists are precedents lists in heap arrays, so they survive collections.
#include "objects/Cloning.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "objects/BuiltinSymbols.h"
#include "objects/CodeGeneration.h"
#include "objects/FrameMaps.h"
#include "objects/IndirectBinaries.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/Symbols.h"

Ref gInheritanceFrame = NILREF;

namespace {

constexpr Ref kBooleanTag = 0xA;  // the low four bits of an immediate of subtag 2

// Internal objects live in the heap or in the ROM's symbol space (a magic pointer by the object it
// names); all others are external.
bool IsInternal(Ref r) {
  Ref direct = ISMAGICPTR(r) ? AddressPointerRef(ObjectPtr(r)) : r;
  return gHeap->InHeap(direct) || InROMSymbolSpace(direct);
}

enum class CopyKind { kDeep, kTotal, kEnsureInternal };

// One walk over a structure: each object met is copied (or kept) once, and the objects whose words
// still lead to originals are visited in turn.
class TStructureCopier {
 public:
  explicit TStructureCopier(CopyKind kind) : fKind(kind) {}

  Ref Run(const RefVar& root) {
    RefVar result(CopyOf(root));
    RefVar object;
    for (long k = 0; k < fPending.Count(); ++k) {
      object = fPending.Get(k);
      Visit(object);
    }
    return result;
  }

 private:
  // The copy that stands for a value from now on, made the first time the value is met.
  Ref CopyOf(const RefVar& value) {
    long found = fMet.Find(value);
    if (found >= 0) return fCopies.Get(found);
    fMet.Append(value);
    RefVar copy;
    bool visit = true;
    if (fKind != CopyKind::kDeep && IsSymbol(value) && !IsInternal(value)) {
      std::string name = SymbolName(value);
      copy = Intern(name.c_str());
      visit = false;
    } else if (fKind == CopyKind::kEnsureInternal && IsInternal(value)) {
      copy = value;
      visit = (ObjectFlags(value) & kObjReadOnly) == 0;
    } else {
      copy = Clone(value);
    }
    fCopies.Append(copy);
    if (visit) fPending.Append(copy);
    return copy;
  }

  // Replaces each word that leads to an object by that object's copy: the slots of a slotted object,
  // and for total copies also the class or map word (the only word visited of a binary).
  void Visit(const RefVar& object) {
    bool slotted = (ObjectFlags(object) & kObjSlotted) != 0;
    if (fKind == CopyKind::kDeep && !slotted) return;
    RefVar word;
    if (fKind != CopyKind::kDeep) {
      word = ObjectPtr(object)->objClass;
      if (ISREALPTR(word.Get())) {
        Ref copy = CopyOf(word);
        if (copy != word.Get()) ObjectPtr(object)->objClass = copy;
      }
    }
    if (!slotted) return;
    for (long k = 0; k < Length(object); ++k) {
      word = Slots(object)[k];
      if (!ISREALPTR(word.Get())) continue;
      Ref copy = CopyOf(word);
      if (copy != word.Get()) Slots(object)[k] = copy;
    }
  }

  CopyKind fKind;
  TPrecedentsVar fMet;
  TPrecedentsVar fCopies;
  TPrecedentsVar fPending;
};

// Whether every word of the slots that leads to an object leads to a symbol of this heap or the ROM,
// which a total copy keeps as it is.
bool LeadsOnlyToInternalSymbols(ObjHeader* object) {
  const Ref* words = object->Slots();
  long count = UnsafeArrayLength(object);
  for (long k = 0; k < count; ++k) {
    if (ISREALPTR(words[k]) && !(IsSymbol(words[k]) && IsInternal(words[k]))) return false;
  }
  return true;
}

// A frame whose map has no map before it and whose tags and values are internal symbols or no objects
// at all: the copier would copy the frame and its map and keep every other word, which is what this
// answers without the walk. NIL for any other object. Kept out of line: inlined into `TotalClone`, it
// made the compiler stop inlining the handle allocation into the frames' slot adding in the same unit
// (each soup add 8 instructions more).
[[gnu::noinline]] Ref TotalCloneOfFlatFrame(const RefVar& object) {
  if (!ISREALPTR(object.Get())) return NILREF;
  SettleFrameMapTailOf(object.Get());
  ObjHeader* frame = ObjectPtr(object.Get());
  if (!frame->IsFrame() || !ISREALPTR(frame->objClass)) return NILREF;
  ObjHeader* map = ObjectPtr(frame->objClass);
  if (!map->IsSlotted() || map->IsFrame() || ISREALPTR(map->objClass)) return NILREF;
  if (!LeadsOnlyToInternalSymbols(map) || !LeadsOnlyToInternalSymbols(frame)) return NILREF;
  RefVar copy(Clone(object));
  RefVar mapCopy(Clone(RefVar(ObjectPtr(copy.Get())->objClass)));
  ObjectPtr(copy.Get())->objClass = mapCopy.Get();
  return copy.Get();
}

// The symbol's own `Ref` for a magic pointer that names one (frame lookups need pointer tags).
Ref DirectRef(Ref r) {
  return ISMAGICPTR(r) ? AddressPointerRef(ObjectPtr(r)) : r;
}

// Follows the inheritance frame from a class without a dot. The frame is script-writable: a chain
// longer than the frame has slots must loop, and a superclass that is not a symbol ends it, so the walk
// always ends and never throws.
int InheritsFrom(Ref sub, Ref super) {
  if (!IsFrame(gInheritanceFrame) || IsFaultBlock(gInheritanceFrame)) return 0;
  long limit = Length(gInheritanceFrame) + 1;
  Ref current = DirectRef(sub);
  for (long step = 0; step < limit; ++step) {
    Ref next = GetFrameSlotRef(gInheritanceFrame, current);
    if (!IsSymbol(next)) return 0;
    if (EQRef(next, super)) return 1;
    current = DirectRef(next);
  }
  return 0;
}

// super's name is a prefix of sub's, ignoring case, ending at the end of sub's name or at a dot.
int HasDottedPrefix(const char* sub, const char* super) {
  size_t length = std::strlen(super);
  for (size_t k = 0; k < length; ++k) {
    if (std::toupper(static_cast<unsigned char>(sub[k])) !=
        std::toupper(static_cast<unsigned char>(super[k])))
      return 0;
  }
  return sub[length] == '\0' || sub[length] == '.' ? 1 : 0;
}

}  // namespace

Ref Clone(const RefVar& object) {
  return gHeap->Clone(object);
}

bool OnePieceFrameSlots(Ref frame, SFrameSlots* slots) {
  if (!ISREALPTR(frame)) return false;
  ObjHeader* object = ObjectPtr(frame);
  if (!object->IsFrame() || !ISREALPTR(object->objClass)) return false;
  ObjHeader* map = ObjectPtr(object->objClass);
  slots->count = UnsafeArrayLength(object);
  if (NOTNIL(map->Slots()[0]) || UnsafeArrayLength(map) != slots->count + 1) return false;
  slots->tags = map->Slots() + 1;
  slots->values = object->Slots();
  return true;
}

bool HoldsSlotsInOrder(Ref frame, Ref original) {
  if (!ISREALPTR(frame) || !ISREALPTR(original)) return false;
  // The common cases: the clone's map, or a map that adds tags over it (whose slots follow the
  // original's).
  ObjHeader* object = ObjectPtr(frame);
  ObjHeader* source = ObjectPtr(original);
  if (object->IsFrame() && source->IsFrame() && ISREALPTR(object->objClass)) {
    Ref map = object->objClass;
    bool over = map != source->objClass && NOTNIL(ObjectPtr(map)->Slots()[0]) &&
                ObjectPtr(map)->Slots()[0] == source->objClass;
    long count = UnsafeArrayLength(source);
    if ((map == source->objClass && UnsafeArrayLength(object) == count) ||
        (over && UnsafeArrayLength(object) >= count)) {
      return std::memcmp(object->Slots(), source->Slots(), static_cast<size_t>(count) * sizeof(Ref)) == 0;
    }
  }
  SFrameSlots slots;
  SFrameSlots originals;
  if (!OnePieceFrameSlots(frame, &slots) || !OnePieceFrameSlots(original, &originals) ||
      slots.count < originals.count) {
    return false;
  }
  // The original's tags come in runs among the frame's others: each run's values compared at once.
  long at = 0;
  long k = 0;
  while (k < slots.count && at < originals.count) {
    if (slots.tags[k] != originals.tags[at]) {
      ++k;
      continue;
    }
    long most = std::min(slots.count - k, originals.count - at);
    long run = 1;
    // The run's tags a block at a time while whole blocks agree, then one at a time.
    constexpr long kBlock = 16;
    while (most - run >= kBlock &&
           std::memcmp(slots.tags + k + run, originals.tags + at + run, kBlock * sizeof(Ref)) == 0)
      run += kBlock;
    while (run < most && slots.tags[k + run] == originals.tags[at + run])
      ++run;
    if (std::memcmp(slots.values + k, originals.values + at, static_cast<size_t>(run) * sizeof(Ref)) != 0)
      return false;
    k += run;
    at += run;
  }
  return at == originals.count;
}

long FirstTagNotBelow(const Ref* tags, long count, uint32_t hash) {
  return std::partition_point(tags, tags + count, [hash](Ref tag) { return SymbolHash(tag) < hash; }) - tags;
}

bool IsFixedSortedMap(const ObjHeader* map) {
  return map->Is(kObjReadOnly) && ISINT(map->objClass) && (RINT(map->objClass) & kMapSorted) != 0;
}

bool HoldsSlotsOf(Ref frame, Ref part) {
  SFrameSlots slots;
  SFrameSlots parts;
  if (!OnePieceFrameSlots(frame, &slots) || !OnePieceFrameSlots(part, &parts)) return false;
  // A sorted map that cannot change is searched by halves; any other is read through.
  bool sorted = IsFixedSortedMap(ObjectPtr(ObjectPtr(frame)->objClass));
  for (long n = 0; n < parts.count; ++n) {
    Ref tag = parts.tags[n];
    uint32_t hash = sorted ? SymbolHash(tag) : 0;
    long k = sorted ? FirstTagNotBelow(slots.tags, slots.count, hash) : 0;
    while (k < slots.count && slots.tags[k] != tag && (!sorted || SymbolHash(slots.tags[k]) == hash))
      ++k;
    if (k >= slots.count || slots.tags[k] != tag || slots.values[k] != parts.values[n]) return false;
  }
  return true;
}

Ref DeepClone(const RefVar& object) {
  if (!ISREALPTR(object.Get())) return object;
  return TStructureCopier(CopyKind::kDeep).Run(object);
}

Ref TotalClone(const RefVar& object) {
  if (!ISPTR(object.Get())) return object;
  if (IsSymbol(object)) {
    if (IsInternal(object)) return object;
    std::string name = SymbolName(object);
    return Intern(name.c_str());
  }
  Ref flat = TotalCloneOfFlatFrame(object);
  if (NOTNIL(flat)) return flat;
  return TStructureCopier(CopyKind::kTotal).Run(object);
}

Ref EnsureInternal(const RefVar& object) {
  if (!ISPTR(object.Get())) return object;
  if (IsSymbol(object)) {
    if (IsInternal(object)) return object;
    std::string name = SymbolName(object);
    return Intern(name.c_str());
  }
  return TStructureCopier(CopyKind::kEnsureInternal).Run(object);
}

Ref ClassOf(const RefVar& object) {
  Ref r = object.Get();
  if (ISINT(r)) return RSSYMint;
  if (ISIMMED(r)) {
    if (ISCHAR(r)) return RSSYMchar;
    if ((r & kImmediateSubtagMask) == kBooleanTag) return RSSYMboolean;
    return RSSYMweird_immediate;
  }
  ObjHeader* block = ObjectPtr(r);
  if (!block->IsSlotted()) return block->objClass == kSymbolClass ? RSSYMsymbol : block->objClass;
  if (!block->IsFrame()) return block->objClass == kWeakArrayClass ? RSSYM_weakarray : block->objClass;
  Ref cls = ProtoVariable(object, RSSYMclass, nullptr);
  if (ISNIL(cls)) return RSSYMframe;
  if (cls == kPlainCodeBlockClass) return RSSYM_function;
  if (cls == kPlainCFunctionClass || cls == kBinCFunctionClass) return RSSYM_function_2Enative;
  return cls;
}

int IsSubclassRef(Ref sub, Ref super) {
  if (!IsSymbol(sub) || !IsSymbol(super)) return EQRef(sub, super) ? 1 : 0;
  if (EQRef(sub, super)) return 1;
  const char* superName = SymbolName(super);
  if (superName[0] == '\0') return 1;
  const char* subName = SymbolName(sub);
  if (std::strchr(subName, '.') == nullptr) return InheritsFrom(sub, super);
  return HasDottedPrefix(subName, superName);
}

bool IsInstance(const RefVar& object, const RefVar& cls) {
  RefVar objectClass(ClassOf(object));
  if (ISNIL(objectClass.Get())) return false;
  return IsSubclassRef(objectClass, cls) != 0;
}

void SetClass(const RefVar& object, const RefVar& cls) {
  ObjHeader* block = ObjectPtr(object);
  if (block->Is(kObjReadOnly)) ThrowExFramesWithBadValue(kFramesErrReadOnly, object);
  // Code of a class the interpreter records stops being recorded code (`DirtyObject` below notes
  // the new class).
  NoteObjectWritten(block);
  if (block->IsFrame()) {
    SetFrameSlot(object, RSSYMclass, cls);
  } else {
    block->objClass = cls.Get();
    if (block->IsIndirectBinary()) IndirectProcs(block)->SetClass(IndirectDescriptor(block), cls);
  }
  DirtyObject(object);
}

void InitClasses() {
  RemoveGCRoot(gInheritanceFrame);
  gInheritanceFrame = NILREF;
  RefVar frame(AllocateFrame());
  gInheritanceFrame = frame;
  AddGCRoot(gInheritanceFrame);
}
