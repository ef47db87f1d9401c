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

// The words of an object whose header words `ObjectWords` found sound.
inline long SoundObjectWords(uint64_t header) {
  return 3 + static_cast<long>(((header >> 8) - kObjHeaderSize + 7) / 8);
}

// The bounds of a written reference's number by its low four bits (its tag and, for a pointer, its
// kind): no bound for a word that is no pointer, the count of its kind for one that is. A shared
// object's number is checked against `sharedMade` too, the system's own objects that are there (bit
// n for number n).
struct SRefBounds {
  uint64_t bound[16];
  uint64_t sharedMade;
};

constexpr uint64_t kSharedRefLowBits = kBuiltSharedRef << 2 | kTagPointer;

SRefBounds RefBoundsOf(const SBuiltObjects& table) {
  SRefBounds bounds{};
  const uint64_t counts[4] = {static_cast<uint64_t>(table.objectCount), static_cast<uint64_t>(table.symbolCount),
                              static_cast<uint64_t>(kBuiltSharedCount), 0};
  for (uint64_t low = 0; low < 16; ++low)
    bounds.bound[low] = (low & kTagMask) == kTagPointer ? counts[low >> 2] : UINT64_MAX;
  for (long k = 0; k < kBuiltSharedCount; ++k)
    if (ISPTR(BuiltSharedObject(k))) bounds.sharedMade |= uint64_t{1} << k;
  return bounds;
}

// Whether a written reference names something the table has: one compare for most words.
inline bool SoundRef(const SRefBounds& bounds, uint64_t word) {
  if ((word >> 4) >= bounds.bound[word & 15]) return false;
  return (word & 15) != kSharedRefLowBits || (bounds.sharedMade >> (word >> 4) & 1) != 0;
}

// Whether the table is a whole graph: every object sound, every reference within it, the words all
// used by exactly `objectCount` objects. Gives the bytes the objects take in the heap, each rounded
// to whole words.
bool SoundTable(const SBuiltObjects& table, long* heapBytes) {
  if (table.objectCount < 1 || table.symbolCount < 0 || table.wordCount < 0) return false;
  if (table.objectCount >= kMaxSlotCount || table.symbolCount >= kMaxSlotCount) return false;
  for (long k = 0; k < table.symbolCount; ++k)
    if (table.symbols[k] == nullptr || table.symbols[k][0] == '\0') return false;
  const SRefBounds bounds = RefBoundsOf(table);
  long at = 0;
  long count = 0;
  long bytes = 0;
  while (at < table.wordCount) {
    long words = ObjectWords(table, at);
    if (words == 0 || !SoundRef(bounds, table.words[at + 2])) return false;
    if ((table.words[at] & kObjSlotted) != 0) {
      for (long k = 3; k < words; ++k)
        if (!SoundRef(bounds, table.words[at + k])) return false;
    }
    bytes += 8 * words;
    at += words;
    ++count;
  }
  *heapBytes = bytes;
  return count == table.objectCount;
}

inline Ref ReadRef(uint64_t word, const Ref* objects, const Ref* symbols) {
  if ((word & kTagMask) != kTagPointer) return static_cast<Ref>(word);
  long index = static_cast<long>(word >> 4);
  switch ((word >> 2) & 3) {
    case kBuiltObjectRef: return objects[index];
    case kBuiltSymbolRef: return symbols[index];
    default: return BuiltSharedObject(index);
  }
}

// Makes the objects of a sound table that take `heapBytes` in the heap.
Ref MakeSoundBuiltObjects(const SBuiltObjects& table, long heapBytes) {
  RefVar symbols(gHeap->AllocateArray(NILREF, table.symbolCount));
  // The spellings are the program's own constants, outside the heap.
  const uint32_t* hashes = table.symbolHashes;
  for (long k = 0; k < table.symbolCount; ++k) {
    Ref symbol = hashes != nullptr ? InternHashed(table.symbols[k], hashes[2 * k], hashes[2 * k + 1])
                                   : Intern(table.symbols[k]);
    ObjectPtr(symbols.Get())->Slots()[k] = symbol;
  }
  // The objects are laid out one after the other in one block taken from the heap, as many
  // allocations one after the other would place them, each with its header words as written: its
  // size, its flags and its lock count. The block is taken after every other allocation, and nothing
  // allocates from then on: the objects, and the arrays that name them, stay where they are.
  RefVar objects(gHeap->AllocateArray(NILREF, table.objectCount));
  ObjHeader* block = gHeap->AllocateBlock(heapBytes, kBinaryObject);
  Ref* objectRefs = ObjectPtr(objects.Get())->Slots();
  const Ref* symbolRefs = ObjectPtr(symbols.Get())->Slots();
  const uint64_t* words = table.words;
  uintptr_t place = HeapAddressOf(block);
  for (long k = 0, at = 0; k < table.objectCount; ++k) {
    ObjHeader* object = HeapBlockAt(place);
    object->sizeAndFlags = words[at];
    object->gc = words[at + 1] << kLockCountShift;
    objectRefs[k] = AddressPointerRef(object);
    long objectWords = SoundObjectWords(words[at]);
    place += static_cast<uintptr_t>(8 * objectWords);
    at += objectWords;
  }
  for (long k = 0, at = 0; k < table.objectCount; ++k) {
    ObjHeader* object = PointerRefAddress(objectRefs[k]);
    long objectWords = SoundObjectWords(words[at]);
    object->objClass = ReadRef(words[at + 2], objectRefs, symbolRefs);
    if (object->IsSlotted()) {
      Ref* slots = object->Slots();
      for (long s = 3; s < objectWords; ++s)
        slots[s - 3] = ReadRef(words[at + s], objectRefs, symbolRefs);
    } else {
      // The bytes as written, and zeros after them to the object's last word.
      long length = static_cast<long>(object->Size()) - kObjHeaderSize;
      if (objectWords > 3) object->Words()[objectWords - 1] = 0;
      std::memcpy(object->Data(), &words[at + 3], static_cast<size_t>(length));
    }
    at += objectWords;
  }
  return objectRefs[0];
}

}  // namespace

namespace {

// The objects of a sound table made, or NIL where making them throws (the heap is full).
Ref MakeSoundBuiltObjectsOrNil(const SBuiltObjects& table, long heapBytes) {
  Ref root = NILREF;
  TExceptionHandler handler;
  if (handler.Run([&] { root = MakeSoundBuiltObjects(table, heapBytes); })) return NILREF;
  return root;
}

}  // namespace

Ref MakeBuiltObjects(const SBuiltObjects& table) {
  long heapBytes = 0;
  if (gHeap == nullptr || !SoundTable(table, &heapBytes)) return NILREF;
  return MakeSoundBuiltObjectsOrNil(table, heapBytes);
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
  long heapBytes = 0;
  if (gHeap == nullptr || !SoundTable(table, &heapBytes) || (table.words[0] & kObjKindMask) != kArrayObject)
    return NILREF;
  long slots = static_cast<long>((table.words[0] >> 8) - kObjHeaderSize) / 8;
  if (slots % 2 != 1 || !GlobalsAsAtStart(&table)) return NILREF;
  RefVar root(MakeSoundBuiltObjectsOrNil(table, heapBytes));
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
