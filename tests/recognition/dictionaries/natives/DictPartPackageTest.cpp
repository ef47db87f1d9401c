// A package carrying a 'dict' part, installed and removed through the package manager in a booted
// world: the part's dictionaries are registered with ids from 200 and answer their words while the
// package is installed, and go when it is removed; a part whose dictionary holds no data installs
// nothing and leaves the list as it was.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "packages/PackageClient.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/natives/DictionaryNatives.h"
#include "recognition/dictionaries/natives/ScriptDictionaries.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/packages/PackageHookScope.h"
#include "tests/packages/PartHandlerWorld.h"
#include "tests/recognition/dictionaries/natives/NativesTestSupport.h"
#include "tests/stores/StreamedBytes.h"
#include "tests/support/TaskBodies.h"

namespace dict_part_package_test {
namespace {

using natives_test_support::DictionaryNativesTest;

constexpr unsigned long kDictPart = TestCode("dict");

class DictPartPackageTest : public DictionaryNativesTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    fHooks = std::make_unique<PackageHookScope>();
    InitObjects();
    gNextCustomDictionaryID = kFirstCustomDictionaryID;
    BuildList({{40, 4, 0, {}}});
  }
  void TearDown() override {
    fHooks.reset();
    DictionaryNativesTest::TearDown();
  }

  std::unique_ptr<PackageHookScope> fHooks;

  // The streamed bytes of a part frame {dictionaries: {dictionaryList: [{dict, status: 1}, ...]}}.
  static std::vector<uint8_t> StreamedPart(const std::vector<RefVar>& data) {
    RefVar list(MakeArray(0));
    for (const RefVar& d : data) {
      RefVar entry(AllocateFrame());
      Set(entry, "dict", d.Get());
      Set(entry, "status", MAKEINT(1));
      AddArraySlot(list, entry);
    }
    RefVar dictionaries(AllocateFrame());
    Set(dictionaries, "dictionaryList", list.Get());
    RefVar part(AllocateFrame());
    Set(part, "dictionaries", dictionaries.Get());
    return StreamedBytes(part);
  }

  // What the registered dictionary of the id answers for the word; -1 when the id has none.
  static long Lookup(long id, const char16_t* word) {
    RefVar frame(FindDictionaryFrame(id));
    if (!IsFrame(frame.Get())) return -1;
    return RINT(FZerithLookupWord(frame, RefVar(Str(word)), RefVar(NILREF)));
  }
};

std::vector<uint8_t> DictPackage(const std::vector<uint8_t>& streamed) {
  TestPackage package;
  package.name = u"words:TEST";
  TestPart part;
  part.type = kDictPart;
  part.flags = 0x80 | 0x40 | 1;
  part.compressor = "streamed";
  part.data = streamed;
  package.parts = {part};
  return BuildPackage(package).bytes;
}

TEST_F(DictPartPackageTest, APackagesDictionariesLiveWhileItIsInstalled) {
  KernelWorldResult result = RunBootedTest([] {
    part_handler_world::StartHandlerWorld<TDictPartHandler>("hdct", kDictPart);
    std::vector<uint8_t> image =
        DictPackage(StreamedPart({RefVar(TrieData({"alpha", "beta"})), RefVar(TrieData({"gamma"}))}));
    unsigned long id = 0;
    ASSERT_EQ(InstallPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id, nullptr, nullptr), 0);
    EXPECT_EQ(Length(Dictionaries()), 3);
    EXPECT_EQ(Lookup(200, u"beta"), 3);
    EXPECT_EQ(Lookup(201, u"gamma"), 3);
    EXPECT_EQ(DeinstallPackage(id), 0);
    EXPECT_EQ(Length(Dictionaries()), 1);
    EXPECT_TRUE(ISNIL(FindDictionaryFrame(200)));
    EXPECT_TRUE(ISNIL(FindDictionaryFrame(201)));

    // The second dictionary holds no data: the part installs nothing and the list stays as it was.
    std::vector<uint8_t> broken = DictPackage(StreamedPart({RefVar(TrieData({"alpha"})), RefVar(MAKEINT(5))}));
    EXPECT_NE(InstallPackage(reinterpret_cast<char*>(broken.data()), SourceType{1, 0}, &id, nullptr, nullptr),
              0);
    EXPECT_EQ(Length(Dictionaries()), 1);
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
}  // namespace dict_part_package_test
