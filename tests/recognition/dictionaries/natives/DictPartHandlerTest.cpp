// The 'dict' part handler's frame work: the part frame's dictionaries are copied, registered and
// printed, their ids kept for removal, and removal disposes them; a part without dictionaries, or
// with one that holds no dictionary data, installs nothing.
#include <gtest/gtest.h>

#include "recognition/dictionaries/natives/DictionaryNatives.h"
#include "recognition/dictionaries/natives/DictionaryNativesErrors.h"
#include "tests/recognition/dictionaries/natives/NativesTestSupport.h"

namespace dict_part_handler_test {
namespace {

using natives_test_support::DictionaryNativesTest;

class DictPartHandlerTest : public DictionaryNativesTest {
 protected:
  void SetUp() override {
    DictionaryNativesTest::SetUp();
    gNextCustomDictionaryID = kFirstCustomDictionaryID;
    BuildList({{40, 4, 0, {}}});
  }
  static Ref PartFrame(const RefVar& list) {
    RefVar dictionaries(AllocateFrame());
    Set(dictionaries, "dictionaryList", list.Get());
    RefVar part(AllocateFrame());
    Set(part, "dictionaries", dictionaries.Get());
    return part.Get();
  }
  static Ref ListFrame(Ref data, bool custom) {
    RefVar frame(AllocateFrame());
    Set(frame, "dict", data);
    Set(frame, "status", MAKEINT(1));
    if (custom) Set(frame, "custom", TRUEREF);
    return frame.Get();
  }
  // What the frames part handler keeps as the part's remove object.
  static Ref Installed(TDictPartHandler& handler, const RefVar& part, long* result) {
    RefVar ids(MakeArray(0));
    *result = handler.AddDictionaries(part, ids);
    return ids.Get();
  }
};

TEST_F(DictPartHandlerTest, APartsDictionariesAreRegisteredAndRemoved) {
  RefVar list(MakeArray(0));
  AddArraySlot(list, RefVar(ListFrame(TrieData({"alpha", "beta"}), false)));
  AddArraySlot(list, RefVar(ListFrame(TrieData({"gamma"}), true)));
  RefVar part(PartFrame(list));
  TDictPartHandler handler;
  long result = -1;
  RefVar ids(Installed(handler, part, &result));
  EXPECT_EQ(result, 0);
  ASSERT_EQ(Length(ids), 2);
  EXPECT_EQ(GetArraySlotRef(ids.Get(), 0), MAKEINT(200));
  EXPECT_EQ(GetArraySlotRef(ids.Get(), 1), MAKEINT(201));
  RefVar first(FindDictionaryFrame(200));
  ASSERT_TRUE(IsFrame(first));
  EXPECT_NE(first.Get(), GetArraySlotRef(list.Get(), 0));  // a copy
  EXPECT_EQ(RINT(FZerithLookupWord(first, RefVar(Str(u"beta")), RefVar(NILREF))), 3);
  EXPECT_EQ(Get(RefVar(FindDictionaryFrame(201)), "custom"), Intern("custom"));
  EXPECT_EQ(handler.RemoveFrame(ids, PartId{}, 0), 0);
  EXPECT_TRUE(ISNIL(FindDictionaryFrame(200)));
  EXPECT_TRUE(ISNIL(FindDictionaryFrame(201)));
  EXPECT_EQ(Length(Dictionaries()), 1);
  EXPECT_EQ(handler.RemoveFrame(RefVar(MakeArray(0)), PartId{}, 0), kDictPartInstallFailed);
}

TEST_F(DictPartHandlerTest, APartWithoutDictionariesInstallsNothing) {
  TDictPartHandler handler;
  RefVar empty(PartFrame(RefVar(MakeArray(0))));
  EXPECT_EQ(handler.InstallFrame(empty, PartId{}, SourceType{}, nullptr), kDictPartInstallFailed);
  RefVar noSlot(AllocateFrame());
  EXPECT_EQ(handler.InstallFrame(noSlot, PartId{}, SourceType{}, nullptr), kDictPartInstallFailed);
  // The second frame holds no dictionary data: the first, registered already, goes again.
  RefVar list(MakeArray(0));
  AddArraySlot(list, RefVar(ListFrame(TrieData({"alpha"}), false)));
  AddArraySlot(list, RefVar(ListFrame(MAKEINT(5), false)));
  RefVar part(PartFrame(list));
  EXPECT_EQ(handler.InstallFrame(part, PartId{}, SourceType{}, nullptr), kDictPartInstallFailed);
  EXPECT_TRUE(ISNIL(FindDictionaryFrame(200)));
  EXPECT_EQ(Length(Dictionaries()), 1);
}

}  // namespace
}  // namespace dict_part_handler_test
