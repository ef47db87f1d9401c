// A start from the build's ROM objects with every subsystem's natives registered, as the program
// starts: each global row that a registration bound is a global function holding its bound host
// function and count, whether the ROM's frame brought the native or an install made it.
#include <cstring>

#include "compiler/CompilerEntry.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/tool/BoundNativesTestSupport.h"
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
  EXPECT_GT(ExpectEveryBoundRowHeld(), 1000);
}

}  // namespace start_natives_test
