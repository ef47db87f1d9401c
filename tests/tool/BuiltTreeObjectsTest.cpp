// The tree's script objects made from the build's data against the same objects compiled at start-up:
// the object system started both ways without ROM objects, the union soups' methods asked for, and
// everything each start can reach walked object by object.
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/Exceptions.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/BuiltObjects.h"
#include "interpreter/Functions.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "objects/Symbols.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/BuiltTreeObjects.h"
#include "tool/CommandLine.h"
#include "tool/ObjectPrinter.h"
#include "tool/ReadEvalPrint.h"
#include "tool/Translators.h"

namespace built_tree_objects_test {

// One object as the walk saw it: its fields by name, in the order they are compared.
using SFields = std::vector<std::pair<std::string, std::string>>;

// Every object reached from the roots, numbered in the order first met (so that an object reached
// twice is one number, and two equal objects are two), each with its kind, flags, size, lock count,
// class and slots or bytes. Symbols are written by their spelling, which names them.
class TWalk {
 public:
  std::vector<SFields> objects;

  std::string Reach(Ref r) {
    if (!ISPTR(r)) return Hex(static_cast<uint64_t>(r));
    ObjHeader* object = ObjectPtr(r);
    if (object->Kind() == kBinaryObject && object->objClass == kSymbolClass)
      return std::string("'") + SymbolName(r);
    if (!gHeap->Contains(object)) return "outside " + Hex(reinterpret_cast<uintptr_t>(object));
    auto [at, added] = fNumbers.emplace(object, static_cast<long>(fPending.size()));
    if (added) fPending.push_back(object);
    return "@" + std::to_string(at->second);
  }

  void Run() {
    for (size_t k = objects.size(); k < fPending.size(); ++k) {
      ObjHeader* object = fPending[k];
      SFields fields = {{"kind", std::to_string(object->Kind())},
                        {"flags", Hex(object->Flags() & ~uint64_t{kObjMarked})},
                        {"length", std::to_string(object->Size())},
                        {"lock count", std::to_string(object->LockCount())},
                        {"class", Reach(object->objClass)}};
      long body = static_cast<long>(object->Size()) - kObjHeaderSize;
      if (object->IsSlotted()) {
        for (long s = 0; s < body / 8; ++s)
          fields.emplace_back("slot " + std::to_string(s), Reach(object->Slots()[s]));
      } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(object->Data());
        for (long b = 0; b < body; ++b)
          fields.emplace_back("byte " + std::to_string(b), std::to_string(bytes[b]));
      }
      objects.push_back(std::move(fields));
    }
  }

 private:
  static std::string Hex(uint64_t word) {
    char text[24];
    std::snprintf(text, sizeof text, "#%llx", static_cast<unsigned long long>(word));
    return text;
  }
  std::map<ObjHeader*, long> fNumbers;
  std::vector<ObjHeader*> fPending;
};

// The first difference between two walks, or empty when there is none.
std::string FirstDifference(const TWalk& expected, const TWalk& actual) {
  for (size_t k = 0; k < expected.objects.size() && k < actual.objects.size(); ++k) {
    const SFields& a = expected.objects[k];
    const SFields& b = actual.objects[k];
    for (size_t f = 0; f < a.size() && f < b.size(); ++f) {
      if (a[f] != b[f])
        return "object @" + std::to_string(k) + ": " + a[f].first + " " + a[f].second + " against " + b[f].first +
               " " + b[f].second;
    }
    if (a.size() != b.size()) return "object @" + std::to_string(k) + ": field count";
  }
  if (expected.objects.size() != actual.objects.size())
    return "object count " + std::to_string(expected.objects.size()) + " against " +
           std::to_string(actual.objects.size());
  return "";
}

// What one start leaves: the walk of its global functions, global variables and union soup methods,
// the heap symbol table's entries in their places, and the disassembly of one tree function.
struct SStart {
  TWalk walk;
  std::vector<std::string> symbolTable;
  std::string disassembly;
};

class BuiltTreeObjectsTest : public ObjectSystemTest {
 protected:
  void TearDown() override {
    Stop();
    gParseStringHook = nullptr;
    gBuiltROMTreeObjectHook = nullptr;
    ObjectSystemTest::TearDown();
  }

  // The object system started without ROM objects and the union soups' methods asked for, as the
  // program's start asks for them, the tree's objects made from the build's data or compiled.
  void Start(bool fromData) {
    gObjectHeapSize = static_cast<long>(kDefaultToolHeapSize);
    gInitPrinterHook = InitPrinter;
    gParseStringHook = ParseString;
    gBuiltROMTreeObjectHook = fromData ? BuiltROMTreeObject : nullptr;
    InitObjects();
    fMethods = ROMTreeObject(NILREF, "unionsoupmethods");
    AddGCRoot(fMethods);
    fStream = open_memstream(&fBuffer, &fSize);
    HostInitREP(fStream, nullptr);
  }
  void Stop() {
    if (fStream == nullptr) return;
    if (gREPout != nullptr) gREPout->Delete();
    if (gREPin != nullptr) gREPin->Delete();
    gREPout = nullptr;
    gREPin = nullptr;
    std::fclose(fStream);
    std::free(fBuffer);
    fStream = nullptr;
    fBuffer = nullptr;
    RemoveGCRoot(fMethods);
    fMethods = NILREF;
    ShutDownObjectSystem();
  }
  std::string Output() { return TakeWritten(fStream, fBuffer, fSize, &fTaken); }

  SStart Taken(bool fromData) {
    Start(fromData);
    SStart start;
    for (Ref root : {gFunctionFrame, gVarFrame, fMethods})
      start.walk.Reach(root);
    start.walk.Run();
    ObjHeader* table = ObjectPtr(gSymbolTable);
    for (long k = 0; k < UnsafeArrayLength(table); ++k) {
      Ref entry = table->Slots()[k];
      start.symbolTable.push_back(IsSymbol(entry) ? SymbolName(entry) : std::to_string(entry));
    }
    Output();
    {
      RefVar function(SlotNamed(gFunctionFrame, "IsSlotBusy"));
      Disassemble(function);
    }
    start.disassembly = Output();
    fTaken = 0;
    Stop();
    return start;
  }

  Ref fMethods = NILREF;
  std::FILE* fStream = nullptr;
  char* fBuffer = nullptr;
  size_t fSize = 0;
  size_t fTaken = 0;
};

TEST_F(BuiltTreeObjectsTest, TheDataMakesWhatTheCompileMakes) {
  SStart compiled = Taken(false);
  SStart built = Taken(true);
  EXPECT_GT(compiled.walk.objects.size(), 500u);
  EXPECT_EQ(FirstDifference(compiled.walk, built.walk), "");
  EXPECT_EQ(compiled.symbolTable, built.symbolTable);
  EXPECT_NE(compiled.disassembly.find("return"), std::string::npos) << compiled.disassembly;
  EXPECT_EQ(compiled.disassembly, built.disassembly);
}

TEST_F(BuiltTreeObjectsTest, TheStartMakesTheObjectsFromTheData) {
  // Nothing compiles while the data is there: a start whose compiler fails every compile still has
  // every function.
  gObjectHeapSize = static_cast<long>(kDefaultToolHeapSize);
  gParseStringHook = [](const RefVar&) -> Ref { ThrowMsg("no compile expected"); };
  gBuiltROMTreeObjectHook = BuiltROMTreeObject;
  InitObjects();
  for (const ScriptFunctionEntry* entry = gROMTreeSlotSources; entry->name != nullptr; ++entry)
    EXPECT_TRUE(IsFunction(RefVar(SlotNamed(gFunctionFrame, entry->name)))) << entry->name;
  EXPECT_TRUE(IsFrame(RefVar(ROMTreeObject(NILREF, "unionsoupmethods"))));
  // A name without data is compiled.
  EXPECT_EQ(BuiltROMTreeObject("gfunky"), NILREF);
  // So is everything while the compile would read a setting that the build's did not: a constant, a
  // constant function, a switch of the compiler.
  RefVar vars(gVarFrame);
  RefVar constants(gConstantsFrame);
  RefVar constantFunctions(GetFrameSlotRef(gVarFrame, RefVar(Intern("constantfunctions")).Get()));
  struct SSetting {
    RefVar frame;
    const char* name;
  };
  const SSetting settings[] = {{vars, "dbgNoVarNames"},           {vars, "dbgKeepVarNames"},
                               {vars, "compilerCompatibility"},  {constants, "kSomeConstant"},
                               {constantFunctions, "SomeFunction"}};
  for (const SSetting& setting : settings) {
    RefVar name(Intern(setting.name));
    EXPECT_TRUE(IsFrame(RefVar(BuiltROMTreeObject("unionsoupmethods")))) << setting.name;
    SetFrameSlot(setting.frame, name, RefVar(MAKEINT(1)));
    EXPECT_EQ(BuiltROMTreeObject("unionsoupmethods"), NILREF) << setting.name;
    RemoveSlot(setting.frame, name);
  }
}

// The walk tells the objects apart by each of the ways two graphs can differ.
TEST_F(BuiltTreeObjectsTest, TheWalkNamesTheFirstDifference) {
  gObjectHeapSize = static_cast<long>(kDefaultToolHeapSize);
  gParseStringHook = ParseString;
  InitObjects();
  RefVar function(SlotNamed(gFunctionFrame, "IsSlotBusy"));
  RefVar instructions(Slots(function.Get())[kCodeBlockInstructionsSlot]);
  RefVar literals(Slots(function.Get())[kCodeBlockLiteralsSlot]);
  RefVar text(MakeString("shared"));
  RefVar pair(MakeArray(2));
  Slots(pair.Get())[0] = text.Get();
  Slots(pair.Get())[1] = text.Get();
  auto walked = [&] {
    TWalk walk;
    walk.Reach(function.Get());
    walk.Reach(pair.Get());
    walk.Run();
    return walk;
  };
  TWalk original = walked();
  EXPECT_EQ(FirstDifference(original, walked()), "");
  struct SChange {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
    const char* field;
  };
  char* bytes = BinaryData(instructions.Get());
  ObjHeader* literalsObject = ObjectPtr(literals.Get());
  const SChange changes[] = {
      {"one byte", [&] { bytes[1] ^= 1; }, [&] { bytes[1] ^= 1; }, ": byte 1 "},
      {"one flag", [&] { literalsObject->SetFlags(literalsObject->Flags() ^ kObjReadOnly); },
       [&] { literalsObject->SetFlags(literalsObject->Flags() ^ kObjReadOnly); }, ": flags "},
      {"sharing", [&] { Slots(pair.Get())[1] = MakeString("shared"); },
       [&] { Slots(pair.Get())[1] = text.Get(); }, ": slot 1 "},
  };
  for (const SChange& change : changes) {
    change.make();
    std::string difference = FirstDifference(original, walked());
    change.undo();
    EXPECT_NE(difference.find(change.field), std::string::npos) << change.what << ": " << difference;
  }
  EXPECT_EQ(FirstDifference(original, walked()), "");
}

// Each made object has the header words, class, slots and bytes its words give, with zeros after a
// binary's bytes to its last word, references to objects before and after it and to the system's own
// resolved, and it keeps them through a collection that moves it; the same when every allocation
// collects.
TEST_F(BuiltTreeObjectsTest, MadeObjectsHoldTheirWordsThroughCollections) {
  gObjectHeapSize = static_cast<long>(kDefaultToolHeapSize);
  InitObjects();
  const char* const symbols[] = {"someName", "otherName"};
  struct SObjectCase {
    uint64_t flags;
    uint64_t lockCount;
    uint64_t objClass;
    long byteCount;  // -1 for the slotted objects, whose words are written in full below
  };
  constexpr long kBinaries = 17;  // lengths 0 to 16: every padding before a whole word
  std::vector<SObjectCase> cases = {
      {kArrayObject, 0, NILREF, -1},
      {kArrayObject | kObjReadOnly | kObjDirty, 0, BuiltPointerRef(0, kBuiltSymbolRef), -1},
  };
  for (long length = 0; length < kBinaries; ++length) {
    uint64_t flags = length % 3 == 0 ? kBinaryObject | kObjReadOnly : kBinaryObject;
    uint64_t lockCount = length % 4 == 1 ? static_cast<uint64_t>(length) : 0;
    if (lockCount != 0) flags |= kObjLocked;
    cases.push_back({flags, lockCount, length % 2 == 0 ? BuiltPointerRef(1, kBuiltSymbolRef) : MAKEINT(length), length});
  }
  const long objectCount = static_cast<long>(cases.size());
  // The root names every object, the last one first, then a symbol, the global variables frame and an
  // integer; the second array names the root.
  std::vector<uint64_t> rootSlots;
  for (long k = objectCount - 1; k >= 0; --k)
    rootSlots.push_back(BuiltPointerRef(static_cast<uint64_t>(k), kBuiltObjectRef));
  rootSlots.push_back(BuiltPointerRef(1, kBuiltSymbolRef));
  rootSlots.push_back(BuiltPointerRef(0, kBuiltSharedRef));
  rootSlots.push_back(MAKEINT(-5));
  const std::vector<uint64_t> secondSlots = {BuiltPointerRef(0, kBuiltObjectRef)};
  std::vector<uint64_t> words;
  for (long k = 0; k < objectCount; ++k) {
    const SObjectCase& object = cases[k];
    const std::vector<uint64_t>* slots = k == 0 ? &rootSlots : &secondSlots;
    long body = object.byteCount >= 0 ? object.byteCount : 8 * static_cast<long>(slots->size());
    words.push_back(static_cast<uint64_t>(kObjHeaderSize + body) << 8 | object.flags);
    words.push_back(object.lockCount);
    words.push_back(object.objClass);
    if (object.byteCount < 0) {
      words.insert(words.end(), slots->begin(), slots->end());
    } else {
      std::vector<uint64_t> bytes((static_cast<size_t>(body) + 7) / 8, 0);
      for (long b = 0; b < body; ++b)
        reinterpret_cast<unsigned char*>(bytes.data())[b] = static_cast<unsigned char>(0x41 + b + k);
      words.insert(words.end(), bytes.begin(), bytes.end());
    }
  }
  auto expectAsWritten = [&](Ref root, const char* when) {
    ASSERT_TRUE(IsArray(root)) << when;
    Ref* rootSlotRefs = ObjectPtr(root)->Slots();
    for (long k = 0; k < objectCount; ++k) {
      SCOPED_TRACE(std::string(when) + ", object " + std::to_string(k));
      const SObjectCase& object = cases[k];
      Ref made = k == 0 ? root : rootSlotRefs[objectCount - 1 - k];
      ObjHeader* header = ObjectPtr(made);
      EXPECT_EQ(header->Flags() & ~kObjMarked, object.flags);
      EXPECT_EQ(header->LockCount(), object.lockCount);
      Ref objClass = object.objClass == NILREF || ISINT(object.objClass)
                         ? static_cast<Ref>(object.objClass)
                         : Intern(symbols[object.objClass >> 4]);
      EXPECT_EQ(header->objClass, objClass);
      if (object.byteCount >= 0) {
        ASSERT_EQ(UnsafeBinaryLength(header), object.byteCount);
        const auto* bytes = reinterpret_cast<const unsigned char*>(header->Data());
        for (long b = 0; b < object.byteCount; ++b)
          EXPECT_EQ(bytes[b], 0x41 + b + k) << b;
        for (long b = object.byteCount; b < RoundToObjectAlignment(object.byteCount); ++b)
          EXPECT_EQ(bytes[b], 0) << b;
      } else if (k == 1) {
        ASSERT_EQ(UnsafeArrayLength(header), 1);
        EXPECT_EQ(header->Slots()[0], root);
      }
    }
    ASSERT_EQ(UnsafeArrayLength(ObjectPtr(root)), objectCount + 3);
    EXPECT_EQ(rootSlotRefs[objectCount], Intern("OTHERNAME"));
    EXPECT_EQ(rootSlotRefs[objectCount + 1], gVarFrame);
    EXPECT_EQ(rootSlotRefs[objectCount + 2], MAKEINT(-5));
  };
  const SBuiltObjects table = {symbols, 2, words.data(), static_cast<long>(words.size()), objectCount};
  for (bool collectEveryTime : {false, true}) {
    const char* when = collectEveryTime ? "every allocation collecting" : "made";
    // Garbage of nonzero bytes where the objects are likely to be placed.
    {
      RefVar garbage(AllocateBinary(RefVar(NILREF), 4096));
      std::memset(BinaryData(garbage.Get()), 0xA5, 4096);
    }
    GC();
    gHeap->SetCollectOnEveryAllocation(collectEveryTime);
    RefVar root(MakeBuiltObjects(table));
    gHeap->SetCollectOnEveryAllocation(false);
    expectAsWritten(root.Get(), when);
    // A collection that moves them: garbage before them goes.
    GC();
    expectAsWritten(root.Get(), collectEveryTime ? "collected after every allocation collecting" : "collected");
  }
}

// Data that does not hold a whole graph is refused, and the caller compiles.
TEST_F(BuiltTreeObjectsTest, UnsoundDataMakesNothing) {
  gObjectHeapSize = static_cast<long>(kDefaultToolHeapSize);
  InitObjects();
  const char* const symbols[] = {"someName"};
  // An array of one slot holding the symbol, then the same with each fault.
  const uint64_t array[] = {(kObjHeaderSize + 8) << 8 | kArrayObject, 0, NILREF, BuiltPointerRef(0, kBuiltSymbolRef)};
  RefVar made(MakeBuiltObjects({symbols, 1, array, 4, 1}));
  ASSERT_TRUE(IsArray(made));
  EXPECT_EQ(Slots(made.Get())[0], Intern("SOMENAME"));
  const uint64_t pastSymbols[] = {(kObjHeaderSize + 8) << 8 | kArrayObject, 0, NILREF, BuiltPointerRef(1, kBuiltSymbolRef)};
  const uint64_t pastObjects[] = {(kObjHeaderSize + 8) << 8 | kArrayObject, 0, NILREF, BuiltPointerRef(1, kBuiltObjectRef)};
  const uint64_t pastShared[] = {(kObjHeaderSize + 8) << 8 | kArrayObject, 0, NILREF, BuiltPointerRef(kBuiltSharedCount, kBuiltSharedRef)};
  const uint64_t shortWords[] = {(kObjHeaderSize + 16) << 8 | kArrayObject, 0, NILREF, NILREF};
  const uint64_t collectorFlags[] = {(kObjHeaderSize + 8) << 8 | kArrayObject | kObjMarked, 0, NILREF, NILREF};
  const uint64_t indirect[] = {(kObjHeaderSize + 8) << 8 | kIndirectBinaryObject, 0, NILREF, 0};
  const uint64_t* faults[] = {pastSymbols, pastObjects, pastShared, shortWords, collectorFlags, indirect};
  for (const uint64_t* words : faults)
    EXPECT_EQ(MakeBuiltObjects({symbols, 1, words, 4, 1}), NILREF) << words[0];
  // An object count that the words do not hold.
  EXPECT_EQ(MakeBuiltObjects({symbols, 1, array, 4, 2}), NILREF);
  // A global variable that is there already is not made again: the caller compiles instead.
  const char* const named[] = {"functions"};
  const uint64_t defining[] = {(kObjHeaderSize + 24) << 8 | kArrayObject, 0, NILREF, NILREF,
                               BuiltPointerRef(0, kBuiltSymbolRef), MAKEINT(1)};
  RefVar vars(gVarFrame);
  RefVar name(Intern("functions"));
  Ref before = GetFrameSlotRef(gVarFrame, name.Get());
  EXPECT_EQ(MakeBuiltTreeObject({named, 1, defining, 6, 1}), NILREF);
  EXPECT_EQ(GetFrameSlotRef(gVarFrame, name.Get()), before);
}

}  // namespace built_tree_objects_test
