// The ephemeral tracker: a store that can hold large objects gets its list object at mount, and what
// the list still names is deleted then; ids added or removed inside a transaction reach the stored
// list when it ends and are dropped when it aborts; deletions wait while the store is in a transaction
// or read-only; an id that names no finished large object only leaves the list.
#include "soups/large-objects/EphemeralTracker.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "tests/soups/SoupLayerTestSupport.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"

namespace {

class EphemeralTrackerTest : public LargeObjectStoreFixture {
 protected:
  void Remount() {
    RemoveTStore(fLOStore.get());
    fLOFrame = RegisterTStore(fLOStore.get());
  }
  // A finished large object of 10 bytes, made without a compander lookup.
  unsigned long NewLargeObject() {
    unsigned long id = 0;
    EXPECT_EQ(LODefaultCreate(&id, fLOStore.get(), nullptr, 10, 0, nullptr, nullptr, 0, nullptr), 0);
    return id;
  }
  std::string ListBytes() {
    unsigned long listId = Tracker()->ListId();
    return StoreContents(fLOStore.get())[listId];
  }
};

std::string Words(std::initializer_list<unsigned long> ids) {
  std::string bytes;
  for (unsigned long id : ids) {
    char word[4] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                    static_cast<char>(id)};
    bytes.append(word, 4);
  }
  return bytes;
}

TEST_F(EphemeralTrackerTest, AStoreThatHoldsLargeObjectsGetsAnEmptyListAtMount) {
  ASSERT_NE(Tracker(), nullptr);
  RefVar root(GetSlot(RefVar(fLOFrame), "_proto"));
  EXPECT_EQ(GetSlot(root, "ephemerals"), MAKEINT(static_cast<long>(Tracker()->ListId())));
  EXPECT_EQ(ListBytes(), "");
  // The same list after a remount; a store without large objects has no tracker and still mounts.
  unsigned long listId = Tracker()->ListId();
  Remount();
  EXPECT_EQ(Tracker()->ListId(), listId);
  EXPECT_EQ(GetEphemeralTracker(Wrapper()), nullptr);
  EXPECT_EQ(SetupEphemeralTracker(Frame(), 0), -48029);
}

TEST_F(EphemeralTrackerTest, WhatTheListNamesAtMountIsDeletedButOnlyFinishedLargeObjects) {
  unsigned long kept = NewLargeObject();
  unsigned long left = NewLargeObject();
  unsigned long ordinary = 0;
  ASSERT_EQ(fLOStore->NewObject(const_cast<char*>("not a large object, twenty+"), 24, &ordinary), 0);
  std::string list = Words({left, ordinary, 9999});
  ASSERT_EQ(fLOStore->ReplaceObject(Tracker()->ListId(), list.data(), static_cast<long>(list.size())), 0);
  auto ordinaryBytes = StoreContents(fLOStore.get())[ordinary];
  Remount();
  EXPECT_FALSE(Exists(left));
  EXPECT_TRUE(Exists(kept));
  EXPECT_EQ(StoreContents(fLOStore.get())[ordinary], ordinaryBytes);
  EXPECT_EQ(ListBytes(), "");
  EXPECT_EQ(Tracker()->StoredCount(), 0);
}

TEST_F(EphemeralTrackerTest, ChangesReachTheStoredListWhenTheTransactionEndsAndGoWhenItAborts) {
  TStoreWrapper* wrapper = GetStoreWrapper(RefVar(fLOFrame));
  unsigned long a = NewLargeObject();
  unsigned long b = NewLargeObject();
  ASSERT_EQ(wrapper->LockStore(), 0);
  Tracker()->AddEphemeral(a);
  Tracker()->AddEphemeral(a);
  Tracker()->AddEphemeral(b);
  EXPECT_TRUE(Tracker()->IsEphemeral(a));
  EXPECT_EQ(ListBytes(), "");
  ASSERT_EQ(wrapper->UnlockStore(), 0);
  EXPECT_EQ(ListBytes(), Words({a, b}));

  ASSERT_EQ(wrapper->LockStore(), 0);
  Tracker()->RemoveEphemeral(a);
  unsigned long c = NewLargeObject();
  Tracker()->AddEphemeral(c);
  EXPECT_EQ(wrapper->Abort(), 0);
  ASSERT_EQ(wrapper->UnlockStore(), 0);
  EXPECT_EQ(ListBytes(), Words({a, b}));
  EXPECT_TRUE(Tracker()->IsEphemeral(a));
  EXPECT_FALSE(Tracker()->IsEphemeral(c));

  ASSERT_EQ(wrapper->LockStore(), 0);
  Tracker()->RemoveEphemeral(a);
  ASSERT_EQ(wrapper->UnlockStore(), 0);
  EXPECT_EQ(ListBytes(), Words({b}));
}

TEST_F(EphemeralTrackerTest, DeletionsWaitForTheEndOfATransaction) {
  TStoreWrapper* wrapper = GetStoreWrapper(RefVar(fLOFrame));
  unsigned long a = NewLargeObject();
  ASSERT_EQ(wrapper->LockStore(), 0);
  Tracker()->AddEphemeral(a);
  ASSERT_EQ(wrapper->UnlockStore(), 0);
  ASSERT_EQ(wrapper->LockStore(), 0);
  unsigned long scratch = 0;
  ASSERT_EQ(fLOStore->NewObject(4, &scratch), 0);  // the store is now in a transaction
  EXPECT_EQ(Tracker()->DeleteEphemeral1(a), 0);
  EXPECT_EQ(Tracker()->PendingCount(), 1);
  EXPECT_TRUE(Exists(a));
  EXPECT_TRUE(Tracker()->IsEphemeral(a));
  ASSERT_EQ(wrapper->UnlockStore(), 0);
  EXPECT_EQ(Tracker()->PendingCount(), 0);
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(ListBytes(), "");
  // An object that is gone already counts as deleted.
  Tracker()->AddEphemeral(a);
  EXPECT_EQ(Tracker()->DeleteEphemeral1(a), 0);
  EXPECT_FALSE(Tracker()->IsEphemeral(a));
}

}  // namespace
