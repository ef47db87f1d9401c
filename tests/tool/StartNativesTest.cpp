// A start from the build's ROM objects with every subsystem's natives registered, as the program
// starts: each global row that a registration bound is a global function holding its bound host
// function and count, whether the ROM's frame brought the native or an install made it.
#include <cstring>

#include "compiler/CompilerEntry.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tool/Pending.h"

namespace start_natives_test {

class StartNativesTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    gParseStringHook = ParseString;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    RegisterAllNatives();
  }
  void TearDown() override {
    DoneDictionaries();
    RemoveDictionaryHooks();
    ObjectSystemTest::TearDown();
  }
};

TEST_F(StartNativesTest, EveryBoundRowIsAGlobalFunctionOfItsHostFunction) {
  long checked = 0;
  long fromROM = 0;
  RefVar functions(gFunctionFrame);
  for (long k = 0; k < gROMNativeCount; ++k) {
    const ROMNativeEntry& row = gROMNativeEntries[k];
    long count = 0;
    void* function = ResolveNativeFunction(row.identifier, &count);
    if (function == nullptr) continue;
    ++checked;
    Ref value = SlotNamed(functions, row.name);
    ASSERT_TRUE(IsArray(value) && Length(value) == kCFunctionNumArgsSlot + 1) << row.name;
    const Ref* slots = ObjectPtr(value)->Slots();
    EXPECT_EQ(slots[0], kPlainCFunctionClass) << row.name;
    EXPECT_EQ(slots[kCFunctionNumArgsSlot], MAKEINT(static_cast<int32_t>(count))) << row.name;
    Ref word = slots[kCFunctionPtrSlot];
    if (IsROMNativeReference(word)) {
      ++fromROM;
      // The row's own identifier, or another row's bound to the same function for the same count.
      long wordCount = -1;
      EXPECT_EQ(ResolveNativeFunction(static_cast<uint32_t>(word), &wordCount), function) << row.name;
      EXPECT_EQ(wordCount, count) << row.name;
    } else {
      EXPECT_EQ(HostFunctionAddress(word), function) << row.name;
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(fromROM, 1000);
}

}  // namespace start_natives_test
