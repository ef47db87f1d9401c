// Power cuts under flash store transactions. A transaction creates an object, replaces another and
// deletes a third; for every word written (and every erase) k, the flash is cut at k, mounted again
// and recovered: the visible objects are exactly those before the transaction or exactly those after,
// nothing is left in a passing state, and the store needs no format. For a sample of cuts the
// recovery itself is cut at every word and recovered again.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_transaction_cut_test {
namespace {

constexpr unsigned long kBlock = 131072;
constexpr unsigned long kBlocks = 8;

using Model = std::map<uint32_t, std::string>;

struct Store {
  TMemoryFlash flash{kBlock, kBlocks};
  TFlashStore store;
  long Attach() {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    return store.Mount();
  }
};

uint32_t MakeCommitted(TFlashStore& store, const std::string& data) {
  TObjRef ref;
  EXPECT_EQ(store.AddObject(kFlashErasedWord, kStateCommitted, data.size(), ref, false, false), 0);
  EXPECT_EQ(store.WriteObject(ref, data.data(), 0, data.size()), 0);
  return ref.Id();
}

struct Start {
  std::vector<char> image;
  uint32_t a = 0, b = 0;
};

Start MakeStart() {
  Store s;
  EXPECT_EQ(s.store.AttachDriver(&s.flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  EXPECT_EQ(s.store.Format(), 0);
  Start start;
  start.a = MakeCommitted(s.store, "AAAAAAAA");
  start.b = MakeCommitted(s.store, "BBBB");
  start.image = s.flash.bytes;
  return start;
}

// The transaction: C created, A replaced, B deleted, committed by the unlock. Answers C's id.
uint32_t RunTransaction(TFlashStore& store, const Start& start) {
  store.LockStore();
  store.StartTransaction();
  TObjRef c;
  if (store.AddObject(kFlashErasedWord, kStateNew, 4, c, false, false) == 0) {
    store.Tracker().Add(c.Id());
    store.WriteObject(c, "CCCC", 0, 4);
  }
  TObjRef a;
  if (store.Lookup(start.a, kStateVisible, a) == 0) {
    store.Tracker().Add(a.Id());
    TObjRef copy;
    if (store.CloneEmpty(a, kStateCopyOfCommitted, 3, copy, false) == 0 &&
        store.WriteObject(copy, "ZZZ", 0, 3) == 0 && store.SetObjectState(a, kStateReplaced) == 0)
      store.SetObjectState(copy, kStateReplacement);
  }
  TObjRef b;
  if (store.Lookup(start.b, kStateVisible, b) == 0) {
    store.Tracker().Add(b.Id());
    store.SetObjectState(b, kStateDeletedInTransaction);
  }
  store.UnlockStore();
  return c.Id();
}

// The visible objects of the three ids; every object of them must be committed.
Model Visible(TFlashStore& store, const std::vector<uint32_t>& ids) {
  Model model;
  for (uint32_t id : ids) {
    TObjRef ref;
    if (store.Lookup(id, kStateVisible, ref) != 0) continue;
    EXPECT_EQ(ref.State(), kStateCommitted) << id;
    for (long state : {8L, 9L, 10L, 12L, 13L, 14L})
      EXPECT_NE(store.Lookup(id, state, ref), 0) << id << " in state " << state;
    std::string data(ref.Size(), '\0');
    EXPECT_EQ(store.ReadObject(ref, data.data(), 0, data.size()), 0);
    model[id] = data;
  }
  return model;
}

TEST(FlashTransactionCut, EveryCutLeavesTheTransactionWholeOrAbsent) {
  Start start = MakeStart();
  Store uncut;
  uncut.flash.bytes = start.image;
  ASSERT_EQ(uncut.Attach(), 0);
  uint32_t c = RunTransaction(uncut.store, start);
  long total = uncut.flash.events;
  std::vector<uint32_t> ids = {start.a, start.b, c};
  Model before = {{start.a, "AAAAAAAA"}, {start.b, "BBBB"}};
  Model after = {{start.a, "ZZZ"}, {c, "CCCC"}};
  EXPECT_EQ(Visible(uncut.store, ids), after);
  ASSERT_GT(total, 10);

  long wholes = 0;
  long absents = 0;
  long recoveryCuts = 0;
  for (long cut = 0; cut <= total; ++cut) {
    Store run;
    run.flash.bytes = start.image;
    ASSERT_EQ(run.Attach(), 0);
    run.flash.cutAt = cut;
    RunTransaction(run.store, start);
    std::vector<char> frozen = run.flash.bytes;

    Store again;
    again.flash.bytes = frozen;
    ASSERT_EQ(again.Attach(), 0) << "cut " << cut;
    ASSERT_EQ(again.store.RecoveryCheck(true), 0) << "cut " << cut;
    EXPECT_FALSE(again.store.RecoveryPending());
    unsigned char needsFormat = 1;
    again.store.NeedsFormat(&needsFormat);
    EXPECT_EQ(needsFormat, 0);
    Model seen = Visible(again.store, ids);
    EXPECT_TRUE(seen == before || seen == after) << "cut " << cut;
    (seen == after ? wholes : absents) += 1;

    if (cut % 7 != 3) continue;
    // Cut the recovery itself at every word, then recover again.
    long recoveryEvents = again.flash.events;
    for (long second = 0; second < recoveryEvents; ++second, ++recoveryCuts) {
      Store twice;
      twice.flash.bytes = frozen;
      ASSERT_EQ(twice.Attach(), 0);
      twice.flash.cutAt = second;
      twice.store.RecoveryCheck(true);
      Store last;
      last.flash.bytes = twice.flash.bytes;
      ASSERT_EQ(last.Attach(), 0);
      ASSERT_EQ(last.store.RecoveryCheck(true), 0) << "cut " << cut << ", then " << second;
      EXPECT_EQ(Visible(last.store, ids), seen) << "cut " << cut << ", then " << second;
    }
  }
  // Both outcomes occur: cuts before the commit word and cuts after it; recoveries were cut too.
  EXPECT_GT(wholes, 2);
  EXPECT_GT(absents, 10);
  EXPECT_GT(recoveryCuts, 10);
  std::printf("%ld cuts: %ld whole, %ld absent; %ld cuts of recoveries\n", total + 1, wholes, absents,
              recoveryCuts);
}

TEST(FlashTransactionCut, AbortRestoresTheReplacedAndTheDeleted) {
  Start start = MakeStart();
  Store s;
  s.flash.bytes = start.image;
  ASSERT_EQ(s.Attach(), 0);
  s.store.LockStore();
  ASSERT_EQ(s.store.StartTransaction(), 0);
  TObjRef a;
  ASSERT_EQ(s.store.Lookup(start.a, kStateVisible, a), 0);
  TObjRef copy;
  ASSERT_EQ(s.store.Clone(a, kStateCopyOfCommitted, copy, false), 0);
  ASSERT_EQ(s.store.SetObjectState(a, kStateReplaced), 0);
  ASSERT_EQ(s.store.SetObjectState(copy, kStateReplacement), 0);
  TObjRef b;
  ASSERT_EQ(s.store.Lookup(start.b, kStateVisible, b), 0);
  ASSERT_EQ(s.store.SetObjectState(b, kStateDeletedInTransaction), 0);
  ASSERT_EQ(s.store.Abort(), 0);
  EXPECT_FALSE(s.store.InTransaction());
  Model before = {{start.a, "AAAAAAAA"}, {start.b, "BBBB"}};
  EXPECT_EQ(Visible(s.store, {start.a, start.b}), before);
  TObjRef restored;
  ASSERT_EQ(s.store.Lookup(start.a, kStateVisible, restored), 0);
  EXPECT_NE(restored.offset, a.offset);  // a new header
}

TEST(FlashTransactionCut, AnAbortWithoutRoomLeavesRecoveryPending) {
  Start start = MakeStart();
  Store s;
  s.flash.bytes = start.image;
  ASSERT_EQ(s.Attach(), 0);
  s.store.LockStore();
  ASSERT_EQ(s.store.StartTransaction(), 0);
  TObjRef b;
  ASSERT_EQ(s.store.Lookup(start.b, kStateVisible, b), 0);
  ASSERT_EQ(s.store.SetObjectState(b, kStateDeletedInTransaction), 0);
  // Every further write fails to verify: the restore cannot be written.
  s.flash.cutAt = s.flash.events;
  EXPECT_NE(s.store.Abort(), 0);
  EXPECT_TRUE(s.store.RecoveryPending());
  EXPECT_FALSE(s.store.IsLocked());
  // Power back: the next recovery check restores B.
  s.flash.cutAt = -1;
  ASSERT_EQ(s.store.RecoveryCheck(true), 0);
  Model before = {{start.a, "AAAAAAAA"}, {start.b, "BBBB"}};
  EXPECT_EQ(Visible(s.store, {start.a, start.b}), before);
}

TEST(FlashTransactionCut, ACommitWordThatFailsIsAnsweredAndNothingCommits) {
  Start start = MakeStart();
  Store s;
  s.flash.bytes = start.image;
  ASSERT_EQ(s.Attach(), 0);
  s.store.LockStore();
  ASSERT_EQ(s.store.StartTransaction(), 0);
  TObjRef b;
  ASSERT_EQ(s.store.Lookup(start.b, kStateVisible, b), 0);
  s.store.Tracker().Add(b.Id());
  ASSERT_EQ(s.store.SetObjectState(b, kStateDeletedInTransaction), 0);
  s.flash.cutAt = s.flash.events;
  EXPECT_EQ(s.store.UnlockStore(), kStoreErrVerifyFailed);
  EXPECT_TRUE(s.store.RecoveryPending());
  s.flash.cutAt = -1;
  ASSERT_EQ(s.store.RecoveryCheck(true), 0);  // the open transaction is undone
  Model before = {{start.a, "AAAAAAAA"}, {start.b, "BBBB"}};
  EXPECT_EQ(Visible(s.store, {start.a, start.b}), before);
}

}  // namespace

}  // namespace flash_transaction_cut_test
