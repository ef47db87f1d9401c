// Small builders for object tests: frames and arrays from names and numbers, path expressions, error
// frames' slots, and objects laid out in host memory the way imported areas and packages hold them
// (outside the heap: never moved, never collected).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/support/ObjectFileWriter.h"

// Sets a frame's slot by name; the tag is rooted before anything reads the frame.
inline void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// An array of class `array` holding the integers.
inline Ref MakeIntArray(std::initializer_list<long> values) {
  RefVar cls(Intern("array"));
  RefVar array(AllocateArray(cls, static_cast<long>(values.size())));
  long k = 0;
  for (long v : values)
    SetArraySlotRef(array, k++, MAKEINT(v));
  return array;
}

// A path expression; a step that starts with a digit or '-' is an integer, any other a symbol.
inline Ref MakePath(std::initializer_list<const char*> steps) {
  RefVar cls(Intern("pathExpr"));
  RefVar path(AllocateArray(cls, static_cast<long>(steps.size())));
  long k = 0;
  for (const char* step : steps) {
    bool number = (step[0] >= '0' && step[0] <= '9') || step[0] == '-';
    RefVar value(number ? MAKEINT(std::stol(step)) : Intern(step));
    SetArraySlotRef(path, k++, value);
  }
  return path;
}

inline void MakeReadOnly(Ref object) {
  ObjectPtr(object)->sizeAndFlags |= kObjReadOnly;
}

inline bool IsNamedSymbol(Ref r, const char* name) {
  return IsSymbol(r) && symcmp(SymbolName(r), name) == 0;
}

// A slot of a caught error frame, read before anything else allocates.
template <typename Body>
Ref CaughtSlot(const char* slot, Body&& body) {
  RefVar value;
  TExceptionHandler handler;
  if (Exception* e = handler.Run(std::forward<Body>(body))) {
    if (Subexception(e->name, "type.ref")) value = SlotNamed(*static_cast<RefStruct*>(e->data), slot);
  }
  return value;
}

// Objects built in host memory, outside the object heap, as an imported area or a package holds them.
// The buffer never grows, so the `Ref`s stay valid for the builder's life.
class THostObjects {
 public:
  static constexpr size_t kWords = 4096;
  THostObjects() : fWords(kWords, 0) {}

  Ref Symbol(const char* name, bool readOnly = false) {
    size_t length = std::strlen(name);
    ObjHeader* block = Place(kObjHeaderSize + 4 + static_cast<long>(length) + 1, kBinaryObject, readOnly);
    block->objClass = kSymbolClass;
    uint32_t hash = SymbolHashFunction(name);
    std::memcpy(block->Data(), &hash, 4);
    std::memcpy(block->Data() + 4, name, length + 1);
    return AddressPointerRef(block);
  }
  Ref Binary(Ref cls, const void* bytes, long length, bool readOnly = false) {
    ObjHeader* block = Place(kObjHeaderSize + length, kBinaryObject, readOnly);
    block->objClass = cls;
    std::memcpy(block->Data(), bytes, static_cast<size_t>(length));
    return AddressPointerRef(block);
  }
  Ref Array(Ref cls, const std::vector<Ref>& slots, bool readOnly = false) {
    ObjHeader* block = Place(kObjHeaderSize + 8 * static_cast<long>(slots.size()), kArrayObject, readOnly);
    block->objClass = cls;
    for (size_t k = 0; k < slots.size(); ++k)
      block->Slots()[k] = slots[k];
    return AddressPointerRef(block);
  }
  // A map with the tags as its own tags, no supermap.
  Ref Map(const std::vector<Ref>& tags, long flags = 0) {
    std::vector<Ref> slots{NILREF};
    slots.insert(slots.end(), tags.begin(), tags.end());
    return Array(MAKEINT(flags), slots, false);
  }
  Ref Frame(Ref map, const std::vector<Ref>& values, bool readOnly = false) {
    ObjHeader* block = Place(kObjHeaderSize + 8 * static_cast<long>(values.size()), kFrameObject, readOnly);
    block->objClass = map;
    for (size_t k = 0; k < values.size(); ++k)
      block->Slots()[k] = values[k];
    return AddressPointerRef(block);
  }
  bool Holds(Ref r) const {
    auto address = reinterpret_cast<uintptr_t>(PointerRefAddress(r));
    auto start = reinterpret_cast<uintptr_t>(fWords.data());
    return ISPTR(r) && address >= start && address < start + fUsed * 8;
  }

 private:
  ObjHeader* Place(long size, uint64_t kind, bool readOnly) {
    size_t words = static_cast<size_t>(RoundToObjectAlignment(size) / 8);
    EXPECT_LE(fUsed + words, kWords);
    auto* block = reinterpret_cast<ObjHeader*>(&fWords[fUsed]);
    fUsed += words;
    block->sizeAndFlags = (static_cast<uint64_t>(size) << 8) | kind | (readOnly ? kObjReadOnly : 0);
    block->gc = 0;
    return block;
  }
  std::vector<uint64_t> fWords;
  size_t fUsed = 0;
};

// A small ROM imported from a built-objects file: read-only objects outside the heap, in the ROM's
// object area. The file's bytes stay with the object, as the importer requires.
class TSmallROM {
 public:
  static constexpr uint32_t kBase = 0x100000;
  TSmallROM() {
    TObjectRunWriter run(kBase);
    uint32_t stringClass = run.AddSymbol("string.note");
    uint32_t x = run.AddSymbol("x");
    fText = run.AddString(stringClass, u"ROM text");
    fArray = run.AddArray(kRunNil, {RunInt(1), RunInt(2)});
    uint32_t map = run.AddMap({x});
    fFrame = run.AddFrame(map, {fArray});
    fSymbol = x;
    BuiltObjectsContents contents;
    contents.base = kBase;
    contents.run = run.Run();
    fFile = WriteBuiltObjects(contents);
    EXPECT_EQ(ImportBuiltObjects(fFile.data(), fFile.size()), 0);
  }
  ~TSmallROM() { DisposeROMObjects(); }
  TSmallROM(const TSmallROM&) = delete;
  TSmallROM& operator=(const TSmallROM&) = delete;

  // The host objects: a string (of class `string.note`), an array of two integers, a frame {x: the array},
  // the symbol x.
  Ref Text() const { return TranslateROMRef(fText); }
  Ref Array() const { return TranslateROMRef(fArray); }
  Ref Frame() const { return TranslateROMRef(fFrame); }
  Ref Symbol() const { return TranslateROMRef(fSymbol); }

 private:
  uint32_t fText = 0;
  uint32_t fArray = 0;
  uint32_t fFrame = 0;
  uint32_t fSymbol = 0;
  Bytes fFile;
};

// A heap whose every allocation collects first, so that a value held outside a handle fails at once;
// the object system's globals that these tests set are put back afterwards.
class CollectingHeapTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    gHeap->SetCollectOnEveryAllocation(true);
  }
  void TearDown() override {
    gFunctionFrame = NILREF;
    gROMBuiltinFunctions = NILREF;
    gInheritanceFrame = NILREF;
    gMagicPointerTables[0] = nullptr;
    gMagicPointerTableCounts[0] = 0;
    ObjectHeapTest::TearDown();
  }
};
