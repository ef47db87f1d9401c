// Separate transactions of the flash store: objects whose changes stay out of the current
// transaction until added to it or aborted by themselves, and power cuts under every step of them.
// Separate transactions do not outlive a restart: the recovery at mount aborts them, so after a cut
// the store shows what it would show had every open separate transaction been aborted.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashIterator.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace {

// The states of the live headers of `id`, in store order.
std::vector<long> States(TFlashStore& store, unsigned long id) {
  std::vector<long> states;
  TFlashIterator all(&store, kIterStoreUserObjects);
  while (!all.Done()) {
    TObjRef& ref = all.Next();
    if (ref.Id() == id) states.push_back(ref.State());
  }
  return states;
}

}  // namespace

TEST(FlashSeparateTransaction, ASeparateChangeSurvivesAbortAndCommitUntilAdded) {
  FormattedFlashStore f;
  TFlashStore& s = f.store;
  unsigned long a = 0, b = 0;
  ASSERT_EQ(s.NewObject("alpha", 5, &a), 0);
  ASSERT_EQ(s.NewObject("bravo", 5, &b), 0);
  ASSERT_EQ(s.StartTransactionAgainst(a), 0);
  EXPECT_TRUE(s.InSeparateTransaction(a));
  EXPECT_FALSE(s.InSeparateTransaction(b));
  EXPECT_EQ(States(s, a), (std::vector<long>{kStateReplaced, kStateReplacement}));
  ASSERT_EQ(s.Write(a, 0, "A", 1), 0);  // committed by its own unlock, but not this object
  s.LockStore();
  ASSERT_EQ(s.Write(b, 0, "B", 1), 0);
  ASSERT_EQ(s.Write(a, 1, "L", 1), 0);
  ASSERT_EQ(s.Abort(), 0);
  EXPECT_EQ(ReadAll(s, a), "ALpha");  // the abort left the separate object alone
  EXPECT_EQ(ReadAll(s, b), "bravo");
  EXPECT_TRUE(s.InSeparateTransaction(a));
  ASSERT_EQ(s.AddToCurrentTransaction(a), 0);
  EXPECT_FALSE(s.InSeparateTransaction(a));
  EXPECT_EQ(States(s, a), (std::vector<long>{kStateCommitted}));
  ASSERT_EQ(f.Remount(), 0);
  ASSERT_EQ(s.RecoveryCheck(true), 0);
  EXPECT_EQ(ReadAll(s, a), "ALpha");
}

TEST(FlashSeparateTransaction, SeparatelyAbortRestoresOrRemoves) {
  FormattedFlashStore f;
  TFlashStore& s = f.store;
  unsigned long a = 0, fresh = 0;
  ASSERT_EQ(s.NewObject("alpha", 5, &a), 0);
  // A replaced object comes back as a new committed header.
  ASSERT_EQ(s.StartTransactionAgainst(a), 0);
  ASSERT_EQ(s.Write(a, 0, "X", 1), 0);
  ASSERT_EQ(s.SeparatelyAbort(a), 0);
  EXPECT_EQ(ReadAll(s, a), "alpha");
  EXPECT_EQ(States(s, a), (std::vector<long>{kStateCommitted}));
  // So does a separately deleted one; the object was taken out before, so it is copied to join.
  ASSERT_EQ(s.StartTransactionAgainst(a), 0);
  ASSERT_EQ(s.DeleteObject(a), 0);
  EXPECT_EQ(ReadAll(s, a), "<none>");
  EXPECT_EQ(States(s, a), (std::vector<long>{kStateDeletedInTransaction}));
  ASSERT_EQ(s.SeparatelyAbort(a), 0);
  EXPECT_EQ(ReadAll(s, a), "alpha");
  EXPECT_EQ(States(s, a), (std::vector<long>{kStateCommitted}));
  // A new object of a separate transaction goes; created and deleted, it does not come back.
  ASSERT_EQ(s.NewWithinTransaction(4, false, &fresh), 0);
  ASSERT_NE(fresh, 0u);
  EXPECT_TRUE(s.InSeparateTransaction(fresh));
  ASSERT_EQ(s.SeparatelyAbort(fresh), 0);
  EXPECT_EQ(ReadAll(s, fresh), "<none>");
  ASSERT_EQ(s.NewWithinTransaction(4, false, &fresh), 0);
  ASSERT_EQ(s.DeleteObject(fresh), 0);
  ASSERT_EQ(s.SeparatelyAbort(fresh), kStoreErrObjectDeleted);
  EXPECT_EQ(ReadAll(s, fresh), "<none>");
  EXPECT_TRUE(States(s, fresh).empty());
  // Added to the current transaction, a new separate object is committed.
  ASSERT_EQ(s.NewWithinTransaction(4, false, &fresh), 0);
  ASSERT_EQ(s.Write(fresh, 0, "four", 4), 0);
  ASSERT_EQ(s.AddToCurrentTransaction(fresh), 0);
  EXPECT_EQ(States(s, fresh), (std::vector<long>{kStateCommitted}));
  EXPECT_EQ(ReadAll(s, fresh), "four");
}

TEST(FlashSeparateTransaction, ChecksAndUnknownIds) {
  FormattedFlashStore f;
  TFlashStore& s = f.store;
  EXPECT_EQ(s.StartTransactionAgainst(0x7777), kStoreErrObjectDeleted);
  EXPECT_EQ(s.SeparatelyAbort(0), kStoreErrNoSuchObject);
  EXPECT_EQ(s.StartTransactionAgainst(kFlashErasedWord), 0);
  EXPECT_FALSE(s.InSeparateTransaction(0x7777));
  unsigned long id = 1;
  EXPECT_EQ(s.NewWithinTransaction(-1, false, &id), kStoreErrObjectTooLarge);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(s.NewWithinTransaction(70000, false, &id), kStoreErrObjectTooLarge);
  EXPECT_EQ(s.NewWithinTransaction(4, false, nullptr), 0);
  s.SetROM(true);
  EXPECT_EQ(s.StartTransactionAgainst(kFlashErasedWord), kStoreErrReadOnly);
  EXPECT_EQ(s.NewWithinTransaction(4, false, &id), kStoreErrReadOnly);
  s.SetROM(false);
  s.LockReadOnly();
  EXPECT_EQ(s.SeparatelyAbort(kFlashErasedWord), kStoreErrReadOnly);
  EXPECT_EQ(s.AddToCurrentTransaction(kFlashErasedWord), kStoreErrReadOnly);
}

TEST(FlashSeparateTransaction, AMountAbortsSeparateTransactionsAlsoAfterAFinishedCommit) {
  FormattedFlashStore f;
  TFlashStore& s = f.store;
  unsigned long a = 0, b = 0, fresh = 0;
  ASSERT_EQ(s.NewObject("alpha", 5, &a), 0);
  ASSERT_EQ(s.NewObject("bravo", 5, &b), 0);
  ASSERT_EQ(s.StartTransactionAgainst(a), 0);
  ASSERT_EQ(s.Write(a, 0, "X", 1), 0);
  ASSERT_EQ(s.NewWithinTransaction(4, false, &fresh), 0);
  // A transaction cut after its commit word: the recovery commits it and aborts the separate ones.
  s.LockStore();
  ASSERT_EQ(s.Write(b, 0, "B", 1), 0);
  ASSERT_EQ(s.MarkCommitPoint(), 0);
  ASSERT_EQ(f.Remount(), 0);
  ASSERT_EQ(s.RecoveryCheck(true), 0);
  EXPECT_FALSE(s.RecoveryPending());
  EXPECT_EQ(ReadAll(s, b), "Bravo");
  EXPECT_EQ(ReadAll(s, a), "alpha");
  EXPECT_EQ(ReadAll(s, fresh), "<none>");
  ASSERT_EQ(f.Remount(), 0);
  EXPECT_FALSE(s.SeparatePresent());
}

namespace {

using Model = FlashObjects;

using Script = FlashScript;
using Store = CutFlashStore;

// Every separate-transaction operation, among them joining a separate transaction again after being
// taken out of one (the header is copied) and an abort of the current transaction around one.
Script MakeScript() {
  Script script(4);
  auto ids = script.ids;
  auto& steps = script.steps;
  steps.push_back([ids](TFlashStore& s) { s.NewObject("alpha", 5, &(*ids)[0]); });
  steps.push_back([ids](TFlashStore& s) { s.NewObject("bravo", 5, &(*ids)[1]); });
  steps.push_back([ids](TFlashStore& s) {
    s.StartTransactionAgainst((*ids)[0]);
    s.Write((*ids)[0], 0, "A", 1);
    s.AddToCurrentTransaction((*ids)[0]);
  });
  steps.push_back([ids](TFlashStore& s) {
    s.StartTransactionAgainst((*ids)[0]);  // taken out before: a new header
    s.Write((*ids)[0], 1, "L", 1);
    s.AddToCurrentTransaction((*ids)[0]);
  });
  steps.push_back([ids](TFlashStore& s) {
    s.StartTransactionAgainst((*ids)[0]);
    s.Write((*ids)[0], 2, "P", 1);
    s.SeparatelyAbort((*ids)[0]);
  });
  steps.push_back([ids](TFlashStore& s) {
    s.NewWithinTransaction(6, false, &(*ids)[2]);
    s.Write((*ids)[2], 0, "charly", 6);
    s.AddToCurrentTransaction((*ids)[2]);
  });
  steps.push_back([ids](TFlashStore& s) {
    s.StartTransactionAgainst((*ids)[1]);
    s.DeleteObject((*ids)[1]);
    s.SeparatelyAbort((*ids)[1]);
  });
  steps.push_back([ids](TFlashStore& s) {
    s.LockStore();
    s.StartTransactionAgainst((*ids)[2]);
    s.Write((*ids)[2], 0, "C", 1);
    s.Write((*ids)[1], 0, "B", 1);
    s.Abort();
    s.AddToCurrentTransaction((*ids)[2]);
  });
  steps.push_back([ids](TFlashStore& s) {
    s.StartTransactionAgainst((*ids)[1]);
    s.DeleteObject((*ids)[1]);
    s.AddToCurrentTransaction((*ids)[1]);
  });
  return script;
}

}  // namespace

TEST(FlashSeparateTransaction, EveryStepIsWholeOrAbsentAfterACut) {
  Store base;
  ASSERT_EQ(base.store.AttachDriver(&base.flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  ASSERT_EQ(base.store.Format(), 0);
  const std::vector<char> start = base.flash.bytes;

  Script script = MakeScript();
  Store uncut;
  uncut.flash.bytes = start;
  ASSERT_EQ(uncut.Attach(), 0);
  std::vector<long> eventsAfter;
  std::vector<std::vector<char>> images;
  for (auto& step : script.steps) {
    step(uncut.store);
    eventsAfter.push_back(uncut.flash.events);
    images.push_back(uncut.flash.bytes);
  }
  const std::vector<unsigned long> ids = *script.ids;
  std::vector<Model> models = {{}};
  for (const auto& image : images)
    models.push_back(RecoveredObjects(image, ids));
  ASSERT_EQ(models[4].at(ids[0]), "ALpha");
  ASSERT_EQ(models[5], models[4]);
  ASSERT_EQ(models[6].at(ids[2]), "charly");
  ASSERT_EQ(models[7], models[6]);
  ASSERT_EQ(models[8].at(ids[2]), "Charly");
  ASSERT_EQ(models[8].at(ids[1]), "bravo");
  ASSERT_EQ(models[9].count(ids[1]), 0u);

  long total = eventsAfter.back();
  for (long cut = 0; cut <= total; ++cut) {
    Store run(start);
    ASSERT_EQ(run.Attach(), 0);
    run.flash.cutAt = cut;
    Script again = MakeScript();
    for (auto& step : again.steps)
      step(run.store);
    size_t inFlight = 0;
    while (inFlight < eventsAfter.size() && eventsAfter[inFlight] <= cut)
      ++inFlight;
    Model seen = RecoveredObjects(run.flash.bytes, ids);
    bool matches = seen == models[inFlight] || (inFlight + 1 < models.size() && seen == models[inFlight + 1]);
    EXPECT_TRUE(matches) << "cut " << cut << " in step " << inFlight;
    // One cut in seven: the recovery is cut at every word and recovered again.
    if (cut % 7 != 3) continue;
    long recoveryEvents = RestartedFlashStore(run.flash.bytes).Recover();
    for (long recoveryCut = 0; recoveryCut < recoveryEvents; ++recoveryCut) {
      RestartedFlashStore cutShort(run.flash.bytes);
      cutShort.Recover(recoveryCut);
      EXPECT_EQ(RecoveredObjects(cutShort.flash.bytes, ids), seen)
          << "cut " << cut << ", recovery cut " << recoveryCut;
    }
  }
}
