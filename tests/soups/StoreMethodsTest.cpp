// Store passwords: set, checked, changed and removed; only the store's own key opens the store.
#include "soups/StoreMethods.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

TEST_F(SoupLayerTest, APasswordIsSetCheckedAndRemoved) {
  RefVar frame(Frame());
  RefVar none(NILREF);
  RefVar secret(String("secret"));
  RefVar other(String("other"));
  EXPECT_EQ(StoreHasPassword(frame), NILREF);
  EXPECT_TRUE(CheckStorePassword(fStore.get(), none));
  EXPECT_EQ(StoreSetPassword(frame, none, secret), TRUEREF);
  EXPECT_EQ(StoreHasPassword(frame), TRUEREF);
  EXPECT_TRUE(CheckStorePassword(fStore.get(), secret));
  EXPECT_FALSE(CheckStorePassword(fStore.get(), other));
  EXPECT_FALSE(CheckStorePassword(fStore.get(), none));
  // A wrong old password changes nothing.
  auto before = StoreContents(fStore.get());
  EXPECT_EQ(StoreSetPassword(frame, other, none), NILREF);
  EXPECT_EQ(StoreContents(fStore.get()), before);
  EXPECT_EQ(StoreSetPassword(frame, secret, other), TRUEREF);
  EXPECT_TRUE(CheckStorePassword(fStore.get(), other));
  EXPECT_FALSE(CheckStorePassword(fStore.get(), secret));
  RefVar number(MAKEINT(5));
  EXPECT_EQ(CatchError([&] { CheckStorePassword(fStore.get(), number); }).error, kFramesErrNotAString);
  EXPECT_EQ(StoreSetPassword(frame, other, none), TRUEREF);
  EXPECT_EQ(StoreHasPassword(frame), NILREF);
  // The internal store never takes a password.
  SetInternalStore(fStore.get());
  EXPECT_EQ(StoreSetPassword(frame, none, secret), NILREF);
  EXPECT_EQ(StoreHasPassword(frame), NILREF);
}

}  // namespace
