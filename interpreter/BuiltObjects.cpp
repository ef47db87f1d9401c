// Making the objects of a built object table in the heap.
#include "interpreter/BuiltObjects.h"

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/InterpreterSetup.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"

BuiltROMTreeObjectProc gBuiltROMTreeObjectHook = nullptr;

Ref BuiltSharedObject(long index) {
  auto mapOf = [](Ref frame) { return ISPTR(frame) ? ObjectPtr(frame)->objClass : NILREF; };
  switch (index) {
    case 0: return gVarFrame;
    case 1: return gFunctionFrame;
    case 2: return gCodeBlockPrototype;
    case 3: return mapOf(gCodeBlockPrototype);
    case 4: return gDebugCodeBlockPrototype;
    case 5: return mapOf(gDebugCodeBlockPrototype);
    default: return NILREF;
  }
}

namespace {

// The words an object takes in the table, or 0 when its header words are not a sound object's.
long ObjectWords(const SBuiltObjects& table, long at) {
  if (at + 3 > table.wordCount) return 0;
  uint64_t size = table.words[at] >> 8;
  uint64_t flags = table.words[at] & kObjFlagsMask;
  if ((flags & ~kBuiltObjectFlags) != 0 || (flags & kObjKindMask) == kIndirectBinaryObject) return 0;
  if (size < static_cast<uint64_t>(kObjHeaderSize) || size >= static_cast<uint64_t>(kMaxBinaryLength)) return 0;
  if (table.words[at + 1] > kMaxLockCount) return 0;
  long body = static_cast<long>(size) - kObjHeaderSize;
  if ((flags & kObjSlotted) != 0 && body % 8 != 0) return 0;
  long words = 3 + (body + 7) / 8;
  return at + words <= table.wordCount ? words : 0;
}

// Whether a written reference names something the table has.
bool SoundRef(const SBuiltObjects& table, uint64_t word) {
  if ((word & kTagMask) != kTagPointer) return true;
  uint64_t index = word >> 4;
  switch ((word >> 2) & 3) {
    case kBuiltObjectRef: return index < static_cast<uint64_t>(table.objectCount);
    case kBuiltSymbolRef: return index < static_cast<uint64_t>(table.symbolCount);
    case kBuiltSharedRef:
      return index < static_cast<uint64_t>(kBuiltSharedCount) && ISPTR(BuiltSharedObject(static_cast<long>(index)));
    default: return false;
  }
}

// Whether the table is a whole graph: every object sound, every reference within it, the words all
// used by exactly `objectCount` objects.
bool SoundTable(const SBuiltObjects& table) {
  if (table.objectCount < 1 || table.symbolCount < 0 || table.wordCount < 0) return false;
  if (table.objectCount >= kMaxSlotCount || table.symbolCount >= kMaxSlotCount) return false;
  for (long k = 0; k < table.symbolCount; ++k)
    if (table.symbols[k] == nullptr || table.symbols[k][0] == '\0') return false;
  long at = 0;
  long count = 0;
  while (at < table.wordCount) {
    long words = ObjectWords(table, at);
    if (words == 0 || !SoundRef(table, table.words[at + 2])) return false;
    if ((table.words[at] & kObjSlotted) != 0) {
      for (long k = 3; k < words; ++k)
        if (!SoundRef(table, table.words[at + k])) return false;
    }
    at += words;
    ++count;
  }
  return count == table.objectCount;
}

Ref ReadRef(uint64_t word, ObjHeader* objects, ObjHeader* symbols) {
  if ((word & kTagMask) != kTagPointer) return static_cast<Ref>(word);
  long index = static_cast<long>(word >> 4);
  switch ((word >> 2) & 3) {
    case kBuiltObjectRef: return objects->Slots()[index];
    case kBuiltSymbolRef: return symbols->Slots()[index];
    default: return BuiltSharedObject(index);
  }
}

Ref MakeSoundBuiltObjects(const SBuiltObjects& table) {
  RefVar symbols(gHeap->AllocateArray(NILREF, table.symbolCount));
  // The spellings are the program's own constants, outside the heap.
  const uint32_t* hashes = table.symbolHashes;
  for (long k = 0; k < table.symbolCount; ++k) {
    Ref symbol = hashes != nullptr ? InternHashed(table.symbols[k], hashes[2 * k], hashes[2 * k + 1])
                                   : Intern(table.symbols[k]);
    ObjectPtr(symbols.Get())->Slots()[k] = symbol;
  }
  // Each object is made empty, its bytes written; the references follow once every object is there.
  RefVar objects(gHeap->AllocateArray(NILREF, table.objectCount));
  long at = 0;
  for (long k = 0; k < table.objectCount; ++k) {
    long words = ObjectWords(table, at);
    long size = static_cast<long>(table.words[at] >> 8);
    uint64_t kind = table.words[at] & kObjKindMask;
    Ref object = gHeap->AllocateObject(size, kind);
    if ((kind & kObjSlotted) == 0)
      std::memcpy(PointerRefAddress(object)->Data(), &table.words[at + 3], static_cast<size_t>(size - kObjHeaderSize));
    ObjectPtr(objects.Get())->Slots()[k] = object;
    at += words;
  }
  // Nothing allocates from here on: the objects stay where they are.
  ObjHeader* objectsArray = ObjectPtr(objects.Get());
  ObjHeader* symbolsArray = ObjectPtr(symbols.Get());
  at = 0;
  for (long k = 0; k < table.objectCount; ++k) {
    long words = ObjectWords(table, at);
    ObjHeader* object = PointerRefAddress(objectsArray->Slots()[k]);
    object->objClass = ReadRef(table.words[at + 2], objectsArray, symbolsArray);
    if (object->IsSlotted()) {
      Ref* slots = object->Slots();
      for (long s = 3; s < words; ++s)
        slots[s - 3] = ReadRef(table.words[at + s], objectsArray, symbolsArray);
    }
    object->SetFlags(object->Flags() | (table.words[at] & kBuiltObjectFlags));
    object->gc = (object->gc & ~kLockCountMask) | (table.words[at + 1] << kLockCountShift);
    at += words;
  }
  return objectsArray->Slots()[0];
}

}  // namespace

namespace {

// The objects of a sound table made, or NIL where making them throws (the heap is full).
Ref MakeSoundBuiltObjectsOrNil(const SBuiltObjects& table) {
  Ref root = NILREF;
  TExceptionHandler handler;
  if (handler.Run([&] { root = MakeSoundBuiltObjects(table); })) return NILREF;
  return root;
}

}  // namespace

Ref MakeBuiltObjects(const SBuiltObjects& table) {
  if (gHeap == nullptr || !SoundTable(table)) return NILREF;
  return MakeSoundBuiltObjectsOrNil(table);
}

namespace {

bool EmptyFrameOrNil(Ref r) {
  return ISNIL(r) || (IsFrame(r) && Length(r) == 0);
}

// The global variables that a compile reads: NIL is their value as a start leaves them, but for
// `constantfunctions`, which may also be an empty frame.
constexpr const char* kCompileSwitches[] = {"compilercompatibility", "dbgnovarnames", "dbgkeepvarnames",
                                            "constantfunctions"};

// In one pass over the global variables, read without interning or making anything: whether the
// compile's inputs are as at start and, with a table, none of the variables it defines is there.
bool GlobalsAsAtStart(const SBuiltObjects* table) {
  if (!IsFrame(gVarFrame) || !EmptyFrameOrNil(gConstantsFrame)) return false;
  long slots = table == nullptr ? 0 : static_cast<long>((table->words[0] >> 8) - kObjHeaderSize) / 8;
  for (long k = 1; k < slots; k += 2) {
    uint64_t word = table->words[3 + k];
    if ((word & kTagMask) != kTagPointer || ((word >> 2) & 3) != kBuiltSymbolRef) return false;
  }
  for (TObjectIterator it(gVarFrame); !it.Done(); it.Next()) {
    if (!IsSymbol(it.Tag())) continue;
    const char* name = SymbolName(it.Tag());
    for (const char* switchName : kCompileSwitches) {
      if (symcmp(name, switchName) != 0) continue;
      Ref value = it.Value();
      if (switchName == kCompileSwitches[3] ? !EmptyFrameOrNil(value) : NOTNIL(value)) return false;
    }
    for (long k = 1; k < slots; k += 2)
      if (symcmp(name, table->symbols[table->words[3 + k] >> 4]) == 0) return false;
  }
  return true;
}

}  // namespace

bool CompileInputsAsAtStart() {
  return GlobalsAsAtStart(nullptr);
}

Ref MakeBuiltTreeObject(const SBuiltObjects& table) {
  // The root is an array of the result and pairs of a tag and a value.
  if (gHeap == nullptr || !SoundTable(table) || (table.words[0] & kObjKindMask) != kArrayObject) return NILREF;
  long slots = static_cast<long>((table.words[0] >> 8) - kObjHeaderSize) / 8;
  if (slots % 2 != 1 || !GlobalsAsAtStart(&table)) return NILREF;
  RefVar root(MakeSoundBuiltObjectsOrNil(table));
  if (!IsArray(root) || Length(root) != slots) return NILREF;
  RefVar vars(gVarFrame);
  RefVar tag, value;
  for (long k = 1; k < slots; k += 2) {
    tag = Slots(root.Get())[k];
    value = Slots(root.Get())[k + 1];
    SetFrameSlot(vars, tag, value);
  }
  return Slots(root.Get())[0];
}
