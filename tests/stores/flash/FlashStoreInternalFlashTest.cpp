// The flash store on the internal flash over the host flash, as the system runs it: started by `Init`
// on a `TNewInternalFlash`, and power cuts at every word and erase of a group of changes,
// counted by the host flash's backing. After each cut the internal flash and the store start again:
// the group is whole or absent, and the store needs no format.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"
#include "tests/stores/flash/FlashTestSupport.h"

namespace {

struct StoreDeleter {
  void operator()(TFlashStore* store) const { static_cast<TStore*>(store)->Delete(); }
};
using StorePtr = std::unique_ptr<TFlashStore, StoreDeleter>;

StorePtr StartStore(TFlash* flash) {
  StorePtr store(NewProtocolFrom<TFlashStore>(TFlashStore::kClassInfo));
  EXPECT_EQ(store->Init(nullptr, 0, 0, -1, kStoreInitInternalFlash, flash), 0);
  return store;
}

class FlashStoreOnInternalFlash : public ::testing::Test {
 protected:
  void SetUp() override { fFresh = InternalFlashRig::MapWindows(); }
  void TearDown() override { InternalFlashRig::UnmapWindows(); }
  std::vector<char> fFresh;  // an erased flash that was never started
};


TEST_F(FlashStoreOnInternalFlash, AGroupOfChangesIsWholeOrAbsentAfterACut) {
  std::vector<char> start, formatted, frozen, scratch;
  RunWithCut(fFresh, -1, start, [](TFlash*, long result) { EXPECT_EQ(result, kFlashErrMapInvalid); });
  unsigned long a = 0, b = 0, c = 0, made = 0;
  RunWithCut(start, -1, formatted, [&](TFlash* flash, long result) {
    ASSERT_EQ(result, 0);
    StorePtr store = StartStore(flash);
    unsigned char needsFormat = 0;
    store->NeedsFormat(&needsFormat);
    EXPECT_EQ(needsFormat, 1);
    ASSERT_EQ(store->Format(), 0);
    ASSERT_EQ(store->NewObject("alpha", 5, &a), 0);
    ASSERT_EQ(store->NewObject("bravo", 5, &b), 0);
  });
  auto group = [&](TFlash* flash, long result) {
    ASSERT_EQ(result, 0);
    StorePtr store = StartStore(flash);
    store->LockStore();
    store->Write(a, 0, "A", 1);
    store->DeleteObject(b);
    store->NewObject("charly", 6, &made);
    store->UnlockStore();
  };
  long total = RunWithCut(formatted, -1, frozen, group);
  c = made;  // a run cut short hands out the same id, or none
  auto seen = [&](const std::vector<char>& image) {
    std::string text;
    RunWithCut(image, -1, scratch, [&](TFlash* flash, long result) {
      ASSERT_EQ(result, 0);
      StorePtr store = StartStore(flash);
      unsigned char needsFormat = 1;
      store->NeedsFormat(&needsFormat);
      EXPECT_EQ(needsFormat, 0);
      text = ReadAll(*store, a) + "/" + ReadAll(*store, b) + "/" + ReadAll(*store, c);
    });
    return text;
  };
  ASSERT_EQ(seen(frozen), "Alpha/<none>/charly");
  ASSERT_GT(total, 20);
  int wholes = 0, absents = 0;
  for (long cut = 0; cut <= total; ++cut) {
    RunWithCut(formatted, cut, frozen, group);
    std::string text = seen(frozen);
    EXPECT_TRUE(text == "alpha/bravo/<none>" || text == "Alpha/<none>/charly")
        << "cut " << cut << ": " << text;
    (text == "alpha/bravo/<none>" ? absents : wholes) += 1;
  }
  EXPECT_GT(wholes, 0);
  EXPECT_GT(absents, 0);
}

}  // namespace
