// Deep and total copies, internalising structures, and classes. The copies walk a structure with an
// explicit list of objects still to visit rather than by recursion, so a long chain of objects cannot
// exhaust the host stack; the lists are precedents lists in heap arrays, so they survive collections.
#include "objects/Cloning.h"

#include <cctype>
#include <cstring>
#include <string>

#include "objects/BuiltinSymbols.h"
#include "objects/CodeGeneration.h"
#include "objects/IndirectBinaries.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Paths.h"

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
