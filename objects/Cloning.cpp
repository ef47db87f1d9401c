// Deep and total copies, internalising structures, and classes. The copies walk a structure with an
// explicit list of objects still to visit rather than by recursion, so a long chain of objects cannot
// exhaust the host stack; the lists live in heap arrays held by handles, so they survive collections.
#include "objects/Cloning.h"

#include <cctype>
#include <cstring>
#include <string>

#include "objects/IndirectBinaries.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Paths.h"

Ref gInheritanceFrame = NILREF;

namespace {

constexpr Ref kBooleanTag = 0xA;  // the low four bits of an immediate of subtag 2

// The address a value stands for, without reading a fault block in.
ObjHeader* ObjectAddress(Ref r) {
  return ISMAGICPTR(r) ? ObjectPtr(r) : NoFaultObjectPtr(r);
}

// A private stand-in for the symbols' `EQRef`: the same value, the same object, or two symbols of the
// same name.
bool SameValue(Ref a, Ref b) {
  if (a == b) return true;
  if (!ISREALPTR(a) || !ISREALPTR(b)) return false;
  if (ObjectAddress(a) == ObjectAddress(b)) return true;
  return IsSymbol(a) && IsSymbol(b) && SymbolHash(a) == SymbolHash(b) &&
         symcmp(SymbolName(a), SymbolName(b)) == 0;
}

// A private stand-in for the ROM's symbol space (the built-in symbols and the ROM's object area), which
// no ROM objects fill yet.
bool InROMSpace(Ref) {
  return false;
}

// Internal objects live in the heap or in the ROM's symbol space; all others are external.
bool IsInternal(Ref r) {
  return gHeap->InHeap(r) || InROMSpace(r);
}

// A growing list of values in a heap array (a private stand-in for the symbols' `TPrecedentsVar`).
class TValueList {
 public:
  TValueList() : fArray(AllocateArray(NILREF, kGrowth)) {}
  long Count() const { return fCount; }
  Ref Get(long index) const { return Slots(fArray)[index]; }
  void Append(const RefVar& value) {
    if (fCount == Length(fArray)) SetLength(fArray, fCount + kGrowth);
    Slots(fArray)[fCount++] = value.Get();
  }
  // The first index holding the value, the same object, or an equal symbol; -1 when none.
  long Find(Ref value) const {
    for (long k = 0; k < fCount; ++k) {
      if (SameValue(Slots(fArray)[k], value)) return k;
    }
    return -1;
  }

 private:
  static constexpr long kGrowth = 16;
  RefVar fArray;
  long fCount = 0;
};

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
  TValueList fMet;
  TValueList fCopies;
  TValueList fPending;
};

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
    if (SameValue(next, super)) return 1;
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
  if (ISINT(r)) return Intern("int");
  if (ISIMMED(r)) {
    if (ISCHAR(r)) return Intern("char");
    if ((r & kImmediateSubtagMask) == kBooleanTag) return Intern("boolean");
    return Intern("weird_immediate");
  }
  ObjHeader* block = ObjectPtr(r);
  if (!block->IsSlotted()) return block->objClass == kSymbolClass ? Intern("symbol") : block->objClass;
  if (!block->IsFrame()) return block->objClass == kWeakArrayClass ? Intern("_weakarray") : block->objClass;
  RefVar classTag(Intern("class"));
  Ref cls = ProtoVariable(object, classTag, nullptr);
  if (ISNIL(cls)) return Intern("frame");
  if (cls == kPlainCodeBlockClass) return Intern("_function");
  if (cls == kPlainCFunctionClass || cls == kBinCFunctionClass) return Intern("_function.native");
  return cls;
}

int IsSubclassRef(Ref sub, Ref super) {
  if (!IsSymbol(sub) || !IsSymbol(super)) return SameValue(sub, super) ? 1 : 0;
  if (SameValue(sub, super)) return 1;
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
  if (block->IsFrame()) {
    RefVar classTag(Intern("class"));
    SetFrameSlot(object, classTag, cls);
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
