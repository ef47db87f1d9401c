// The flash store's transaction record and tracker: opening, the commit word, its reading after a
// remount, deleting the record, and a tracker that overflows.
#include <gtest/gtest.h>

#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace {

using Formatted = FormattedFlashStore;

// Each state is checked again after a Remount, so it has to come from the flash and not from the
// store's memory: 0 is no record, 1 an open transaction, 2 a committed one. MarkCommitPoint alone
// already makes recovery pending, and only deleting the record ends that.
TEST(FlashTransactionRecord, OpenCommittedAndDeleted) {
  Formatted f;
  long state = -1;
  ASSERT_EQ(f.store.TransactionState(state), 0);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(f.store.StartTransaction(), 0);
  EXPECT_TRUE(f.store.InTransaction());
  ASSERT_EQ(f.Remount(), 0);
  ASSERT_EQ(f.store.TransactionState(state), 0);
  EXPECT_EQ(state, 1);
  ASSERT_EQ(f.store.MarkCommitPoint(), 0);
  EXPECT_TRUE(f.store.RecoveryPending());
  ASSERT_EQ(f.Remount(), 0);
  ASSERT_EQ(f.store.TransactionState(state), 0);
  EXPECT_EQ(state, 2);
  ASSERT_EQ(f.store.DeleteTransactionRecord(), 0);
  EXPECT_FALSE(f.store.InTransaction());
  EXPECT_FALSE(f.store.RecoveryPending());
  ASSERT_EQ(f.Remount(), 0);
  ASSERT_EQ(f.store.TransactionState(state), 0);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(f.store.DeleteTransactionRecord(), 0);  // no record: nothing to do
}

TEST(FlashTransactionRecord, ACommitWordWithOneBitLeftIsCommitted) {
  // The reading goes by how many bits are still set: two or more mean open (0x00000003 has two),
  // one or none mean committed (0x00000001 and 0x80000000 have one each, whichever end it is at).
  const std::vector<std::pair<uint32_t, long>> words = {
      {0xFFFFFFFF, 1}, {0x00000003, 1}, {0x00000001, 2}, {0x80000000, 2}, {0, 2}};
  for (auto [word, expected] : words) {
    Formatted f;
    ASSERT_EQ(f.store.StartTransaction(), 0);
    TObjRef ref;
    ASSERT_EQ(f.store.Lookup(kTransactionRecordId, kStateAny, ref), 0);
    // The commit word lies 8 bytes into the record. It is written here directly, because
    // MarkCommitPoint gives no way to leave single bits set.
    ASSERT_EQ(f.store.WriteWords(f.store.Translate(ref.offset + 8), &word, 1), 0);
    long state = -1;
    ASSERT_EQ(f.store.TransactionState(state), 0);
    EXPECT_EQ(state, expected) << word;
  }
}

TEST(FlashTransactionRecord, ACommitWordThatDoesNotVerifyLeavesTheTransactionOpen) {
  Formatted f;
  ASSERT_EQ(f.store.StartTransaction(), 0);
  // The count of writes so far is the number of the next write, so the commit word is the one that
  // fails.
  f.flash.failWrite = f.flash.writes;
  EXPECT_EQ(f.store.MarkCommitPoint(), kStoreErrVerifyFailed);
  EXPECT_FALSE(f.store.RecoveryPending());
  long state = -1;
  ASSERT_EQ(f.store.TransactionState(state), 0);
  EXPECT_EQ(state, 1);
}

TEST(FlashTracker, OverflowsAtItsCapacity) {
  TFlashTracker tracker;
  ASSERT_EQ(tracker.Init(128), 0);
  // Ids 100 to 226 are 127 entries, one short of the capacity.
  for (uint32_t id = 100; id < 227; ++id)
    tracker.Add(id);
  EXPECT_TRUE(tracker.Trusted());
  // Removing marks the entry in place (id 150 is at index 150 - 100 = 50) and does not give it
  // back, so adding 300 still overflows.
  tracker.Remove(150);
  EXPECT_EQ(tracker.At(50), TFlashTracker::kRemoved);
  tracker.Add(300);
  EXPECT_TRUE(tracker.Overflowed());
  EXPECT_FALSE(tracker.Trusted());
  tracker.Add(301);
  EXPECT_EQ(tracker.Count(), 128u);
  // Emptying also clears the overflow. A change in progress is a separate reason for distrust,
  // which ends with EndChange.
  tracker.Empty();
  tracker.BeginChange();
  EXPECT_FALSE(tracker.Trusted());
  tracker.EndChange();
  tracker.EndChange();  // never below 0
  EXPECT_EQ(tracker.InProgress(), 0u);
  EXPECT_TRUE(tracker.Trusted());
}

}  // namespace
