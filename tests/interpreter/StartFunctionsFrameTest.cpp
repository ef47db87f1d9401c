// The functions frame of a start from the build's ROM objects: begun as a clone of the ROM's frame of
// bound natives and global functions, and kept by the installs that follow as they would make it from
// every bound row, whatever changed the bindings or the frame in between.
#include <strings.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ObjectIterator.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

std::vector<uint8_t> ReadBuiltObjects() {
  std::ifstream in(VELTOR_ROMSRC_OBJECTS_FILE, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Ref StartFrameTestNative(const RefVar&, const RefVar&) {
  return NILREF;
}

// The global row of that script name, or null.
const ROMNativeEntry* GlobalRowNamed(const char* name) {
  for (long k = 0; k < gROMNativeCount; ++k)
    if (strcasecmp(gROMNativeEntries[k].name, name) == 0) return &gROMNativeEntries[k];
  return nullptr;
}

}  // namespace

class StartFunctionsFrameTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    static std::vector<uint8_t> file;  // the ROM state points into it while imported
    ASSERT_NO_FATAL_FAILURE(ImportObjectsFile(file, [](std::vector<uint8_t>&) {}));
  }
  // Reads the built objects into `file`, lets `edit` change its bytes, imports them and starts the
  // object system over them.
  template <typename Edit>
  static void ImportObjectsFile(std::vector<uint8_t>& file, Edit edit) {
    file = ReadBuiltObjects();
    ASSERT_FALSE(file.empty()) << VELTOR_ROMSRC_OBJECTS_FILE;
    ASSERT_NO_FATAL_FAILURE(edit(file));
    ASSERT_EQ(ImportBuiltObjects(file.data(), file.size()), 0);
    InitObjects();
  }
  void TearDown() override {
    // The bindings made here go, as every test's own do; the next start-up binds the built-ins again.
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    ObjectSystemTest::TearDown();
  }

  // Every bound global row's name in the functions frame holds a native of the row's function and
  // bound count (the ROM's, carrying the row's identifier, or one made here), as an install from every
  // row leaves it. Answers how many rows were looked at.
  static long ExpectEveryBoundRowHeld() {
    long rows = 0;
    long length = gUseCFunctionDocStrings ? kCFunctionDocSlot + 1 : kCFunctionNumArgsSlot + 1;
    for (long k = 0; k < gROMNativeCount; ++k) {
      const ROMNativeEntry& row = gROMNativeEntries[k];
      long count = 0;
      void* function = ResolveNativeFunction(row.identifier, &count);
      if (function == nullptr) continue;
      ++rows;
      RefVar functions(gFunctionFrame);
      Ref value = SlotNamed(functions, row.name);
      EXPECT_TRUE(IsArray(value) && Length(value) == length) << row.name;
      if (!IsArray(value) || Length(value) != length) continue;
      const Ref* slots = ObjectPtr(value)->Slots();
      EXPECT_EQ(slots[0], kPlainCFunctionClass) << row.name;
      EXPECT_EQ(slots[kCFunctionNumArgsSlot], MAKEINT(static_cast<int32_t>(count))) << row.name;
      Ref word = slots[kCFunctionPtrSlot];
      if (IsROMNativeReference(word)) {
        // The row's own identifier, or another row's bound to the same function for the same count.
        long wordCount = -1;
        EXPECT_EQ(ResolveNativeFunction(static_cast<uint32_t>(word), &wordCount), function) << row.name;
        EXPECT_EQ(wordCount, count) << row.name;
      } else {
        EXPECT_EQ(HostFunctionAddress(word), function) << row.name;
      }
    }
    return rows;
  }
};

TEST_F(StartFunctionsFrameTest, TheFrameBeginsWithTheROMsNativesAndGlobalFunctionsThemselves) {
  ASSERT_TRUE(IsFrame(RefVar(Rhostfunctions)));
  EXPECT_EQ(Length(Rhostfunctions), Length(Rhostnatives) + Length(Rgfunky));
  // Each slot of both frames is in the functions frame, the very object.
  RefVar functions(gFunctionFrame);
  long seen = 0;
  for (Ref part : {Rhostnatives, Rgfunky}) {
    RefVar frame(part);
    for (TObjectIterator it(frame); !it.Done(); it.Next()) {
      RefVar tag(it.Tag());
      EXPECT_TRUE(FrameHasSlotRef(functions, tag) != 0) << SymbolName(tag.Get());
      EXPECT_EQ(GetFrameSlotRef(functions, tag), it.Value()) << SymbolName(tag.Get());
      ++seen;
    }
  }
  EXPECT_EQ(seen, Length(Rhostfunctions));
  EXPECT_GT(ExpectEveryBoundRowHeld(), 100);
}

TEST_F(StartFunctionsFrameTest, ARowBoundForAnotherCountIsInstalledAndBoundBackIsInstalledAgain) {
  const ROMNativeEntry* row = GlobalRowNamed("Abs");
  ASSERT_NE(row, nullptr);
  long count = 0;
  void* function = ResolveNativeFunction(row->identifier, &count);
  ASSERT_NE(function, nullptr);
  RegisterNativeFunction(SHostName(row->hostName), StartFrameTestNative, count + 1);
  InstallHostNatives();
  ExpectEveryBoundRowHeld();
  RefVar functions(gFunctionFrame);
  EXPECT_EQ(HostFunctionAddress(ObjectPtr(SlotNamed(functions, "Abs"))->Slots()[kCFunctionPtrSlot]),
            reinterpret_cast<void*>(StartFrameTestNative));
  RegisterNativeFunction(SHostName(row->hostName), function, count);
  InstallHostNatives();
  ExpectEveryBoundRowHeld();
}

// The same through a batch, whose rows were found when it was compiled.
TEST_F(StartFunctionsFrameTest, ARowBatchedForAnotherCountIsInstalled) {
  const ROMNativeEntry* row = GlobalRowNamed("Abs");
  ASSERT_NE(row, nullptr);
  ASSERT_STREQ(row->hostName, "FAbs");
  ASSERT_EQ(row->argCount, 1);
  long count = 0;
  void* function = ResolveNativeFunction(row->identifier, &count);
  ASSERT_NE(function, nullptr);
  ASSERT_EQ(count, 1);
  static constexpr SNativeRegistration kBatch[] = {{"FAbs", StartFrameTestNative, 2}};
  RegisterNativeFunctions<kBatch>();
  InstallHostNatives();
  ExpectEveryBoundRowHeld();
  RefVar functions(gFunctionFrame);
  EXPECT_EQ(HostFunctionAddress(ObjectPtr(SlotNamed(functions, "Abs"))->Slots()[kCFunctionPtrSlot]),
            reinterpret_cast<void*>(StartFrameTestNative));
  RegisterNativeFunction(SHostName(row->hostName), function, count);
  InstallHostNatives();
  ExpectEveryBoundRowHeld();
}

TEST_F(StartFunctionsFrameTest, ARowTheROMsFrameDoesNotHoldIsInstalled) {
  // A row that start-up leaves unbound, and that the ROM's frame holds no native for once bound for
  // another count than its own.
  const ROMNativeEntry* row = nullptr;
  for (long k = 0; k < gROMNativeCount && row == nullptr; ++k) {
    long count = 0;
    if (ResolveNativeFunction(gROMNativeEntries[k].identifier, &count) == nullptr)
      row = &gROMNativeEntries[k];
  }
  ASSERT_NE(row, nullptr);
  RefVar functions(gFunctionFrame);
  RegisterNativeFunction(SHostName(row->hostName), StartFrameTestNative, row->argCount + 3);
  InstallHostNatives();
  ExpectEveryBoundRowHeld();
  EXPECT_EQ(HostFunctionAddress(ObjectPtr(SlotNamed(functions, row->name))->Slots()[kCFunctionPtrSlot]),
            reinterpret_cast<void*>(StartFrameTestNative));
}

TEST_F(StartFunctionsFrameTest, ASlotSetOverARowsNativeIsInstalledAgain) {
  RefVar functions(gFunctionFrame);
  RefVar tag(Intern("Abs"));
  RefVar other(MAKEINT(7));
  SetFrameSlot(functions, tag, other);
  InstallHostNatives();
  ExpectEveryBoundRowHeld();
  // And a slot added beside the ROM's leaves the others as they are.
  RefVar added(Intern("aFunctionOfThisTest"));
  SetFrameSlot(functions, added, other);
  InstallHostNatives();
  ExpectEveryBoundRowHeld();
  EXPECT_EQ(SlotNamed(functions, "aFunctionOfThisTest"), MAKEINT(7));
}

TEST_F(StartFunctionsFrameTest, TheROMsGlobalFunctionsAreSetAgainOverWhatReplacedThem) {
  RefVar functions(gFunctionFrame);
  RefVar tag(Intern("GlobalFnExists"));
  RefVar original(GetFrameSlotRef(functions, tag));
  ASSERT_TRUE(IsFunction(original));
  RefVar other(MAKEINT(7));
  SetFrameSlot(functions, tag, other);
  InstallHostScriptBuiltins();
  EXPECT_EQ(GetFrameSlotRef(functions, tag), original.Get());
}

TEST_F(StartFunctionsFrameTest, NativesWithDocumentationStringsReplaceTheROMsWithout) {
  gUseCFunctionDocStrings = true;
  InstallHostNatives();
  EXPECT_GT(ExpectEveryBoundRowHeld(), 100);
  gUseCFunctionDocStrings = false;
  InstallHostNatives();
  EXPECT_GT(ExpectEveryBoundRowHeld(), 100);
}

TEST_F(StartFunctionsFrameTest, BindingsForgottenAndMadeAgainAreInstalled) {
  // A table of other rows and back: every binding is forgotten, and those made again are installed.
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
  const ROMNativeEntry* row = GlobalRowNamed("Abs");
  ASSERT_NE(row, nullptr);
  RegisterNativeFunction(SHostName(row->hostName), StartFrameTestNative, row->argCount + 1);
  InstallHostNatives();
  EXPECT_EQ(ExpectEveryBoundRowHeld(), 1);
}

// A ROM whose frame names a row's native otherwise than the row (letters of one stored hash, the same
// first letter): the frame does not hold that row's native for the installs, which set the row's own
// name.
class StartFunctionsFrameOfAnotherNameTest : public StartFunctionsFrameTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    static std::vector<uint8_t> file;  // the ROM state points into it while imported
    ASSERT_NO_FATAL_FAILURE(ImportObjectsFile(file, [](std::vector<uint8_t>& bytes) {
      const char kName[] = "StrLen";
      auto at = std::search(bytes.begin(), bytes.end(), kName, kName + sizeof kName);
      ASSERT_NE(at, bytes.end());
      ASSERT_EQ(std::search(at + 1, bytes.end(), kName, kName + sizeof kName), bytes.end());
      std::swap(at[1], at[2]);  // "SrtLen"
    }));
  }
};

TEST_F(StartFunctionsFrameOfAnotherNameTest, TheRowIsInstalledUnderItsOwnName) {
  const ROMNativeEntry* row = GlobalRowNamed("StrLen");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(ResolveNativeFunction(row->identifier, nullptr), nullptr);
  RefVar functions(gFunctionFrame);
  RefVar renamed(Intern("SrtLen"));
  ASSERT_TRUE(FrameHasSlotRef(functions, renamed) != 0);
  EXPECT_GT(ExpectEveryBoundRowHeld(), 100);
  RefVar own(Intern("StrLen"));
  EXPECT_TRUE(FrameHasSlotRef(functions, own) != 0);
}

TEST_F(StartFunctionsFrameTest, TheFrameAndItsMapTakeTheFunctionsDefinedAfterThemWhereTheyLie) {
  InitFunctionsWithSymbols();
  RefVar functions(gFunctionFrame);
  ObjHeader* before = ObjectPtr(functions.Get());
  // The ROM's script functions are already in it: the install only gives it a private sorted map.
  InstallHostScriptBuiltins();
  ASSERT_EQ(ObjectPtr(functions.Get()), before);
  ObjHeader* map = ObjectPtr(before->objClass);
  ASSERT_TRUE(gHeap->Contains(map));
  long count = Length(functions);
  // Functions defined after the start's own, each a slot the ROM's frame lacks.
  std::vector<RefVar> values;
  for (int k = 0; k < 40; ++k) {
    std::string name = "laterFunction" + std::to_string(k);
    RefVar tag(Intern(name.c_str()));
    values.emplace_back(MakeArray(k));
    SetFrameSlot(functions, tag, values.back());
    EXPECT_EQ(ObjectPtr(functions.Get()), before) << name;
    EXPECT_EQ(ObjectPtr(ObjectPtr(functions.Get())->objClass), map) << name;
  }
  EXPECT_EQ(Length(functions), count + 40);
  for (int k = 0; k < 40; ++k) {
    std::string name = "laterFunction" + std::to_string(k);
    EXPECT_EQ(SlotNamed(functions, name.c_str()), values[static_cast<size_t>(k)].Get()) << name;
  }
  // The ROM's own slots are still there, with their values.
  RefVar rom(Rhostfunctions);
  for (TObjectIterator it(rom); !it.Done(); it.Next()) {
    RefVar tag(it.Tag());
    EXPECT_EQ(GetFrameSlotRef(functions, tag), it.Value()) << SymbolName(tag.Get());
  }
  EXPECT_EQ(VerifyHeap(gHeap, false), "");
}
