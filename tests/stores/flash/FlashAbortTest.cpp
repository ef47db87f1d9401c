// "evt.ex.abt" under the flash store's operations, and the list of live object references: a write
// the exception cuts short is repeated; one cut short every time passes the exception on, with the
// power off, the references forgotten and the change settled by the next operation as after a cut.
#include <gtest/gtest.h>

#include <string>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace {

// A memory flash whose writes throw "evt.ex.abt" while `aborts` is above 0, or from its `abortFrom`-th
// write on, and which counts the store's live references that each write sees.
class TAbortingFlash : public TMemoryFlash {
 public:
  TAbortingFlash() : TMemoryFlash(131072, 16) {}
  long aborts = 0;
  long abortFrom = -1;
  long calls = 0;
  TFlashStore* watched = nullptr;
  long mostReferences = 0;

  long Write(unsigned long address, unsigned long length, char* buffer) override {
    if (watched != nullptr) {
      long count = 0;
      for (TObjRef* ref = watched->ObjectReferences(); ref != nullptr; ref = ref->next)
        ++count;
      mostReferences = std::max(mostReferences, count);
    }
    bool cut = abortFrom >= 0 && calls++ >= abortFrom;
    if (aborts > 0 || cut) {
      if (aborts > 0) --aborts;
      Throw(exAbort, nullptr, nullptr);
    }
    return TMemoryFlash::Write(address, length, buffer);
  }
};

struct Fixture {
  TAbortingFlash flash;
  TFlashStore store;
  Fixture() {
    EXPECT_EQ(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    EXPECT_EQ(store.Format(), 0);
  }
  std::string ReadAll(unsigned long id) { return ::ReadAll(store, id); }
};

}  // namespace

TEST(FlashAbort, AWriteCutShortIsRepeated) {
  Fixture f;
  unsigned long id = 0;
  f.flash.aborts = TFlashStore::kWriteRepeats - 1;
  ASSERT_EQ(f.store.NewObject("kept", 4, &id), 0);
  EXPECT_EQ(f.ReadAll(id), "kept");
  EXPECT_FALSE(f.store.RecoveryPending());
}

TEST(FlashAbort, AnOperationCutShortIsRolledBackByTheNext) {
  Fixture f;
  unsigned long a = 0, b = 0;
  ASSERT_EQ(f.store.NewObject("alpha", 5, &a), 0);
  ASSERT_EQ(f.store.NewObject("bravo", 5, &b), 0);
  // Cut at every write of a group of changes under one lock: the group is whole or absent.
  for (long skip = 0;; ++skip) {
    Fixture g;
    g.flash.bytes = f.flash.bytes;
    ASSERT_EQ(g.store.AttachDriver(&g.flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
    ASSERT_EQ(g.store.Mount(), 0);
    g.flash.calls = 0;
    g.flash.abortFrom = skip;
    bool thrown = false;
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] {
      g.store.LockStore();
      g.store.Write(a, 0, "A", 1);
      g.store.Write(b, 0, "B", 1);
      g.store.DeleteObject(a);
      g.store.UnlockStore();
    });
    if (caught != nullptr) {
      thrown = true;
      EXPECT_STREQ(caught->name, exAbort);
    }
    g.flash.abortFrom = -1;
    if (!thrown) {
      EXPECT_EQ(g.ReadAll(a), "<none>");
      EXPECT_EQ(g.ReadAll(b), "Bravo");
      break;
    }
    EXPECT_EQ(g.store.ObjectReferences(), nullptr);
    EXPECT_TRUE(g.store.RecoveryPending());
    EXPECT_FALSE(g.store.IsLocked());
    // The next operation rolls the group back, or on after its commit word.
    std::string seen = g.ReadAll(a) + "/" + g.ReadAll(b);
    EXPECT_TRUE(seen == "alpha/bravo" || seen == "<none>/Bravo") << "skip " << skip << ": " << seen;
    EXPECT_FALSE(g.store.RecoveryPending());
    unsigned long c = 0;
    ASSERT_EQ(g.store.NewObject("charly", 6, &c), 0);
    EXPECT_EQ(g.ReadAll(c), "charly");
    ASSERT_LT(skip, 200);
  }
}

TEST(FlashAbort, OperationsKeepTheirReferencesOnTheListWhileTheyRun) {
  Fixture f;
  unsigned long id = 0;
  ASSERT_EQ(f.store.NewObject("alpha", 5, &id), 0);
  f.flash.watched = &f.store;
  ASSERT_EQ(f.store.Write(id, 0, "A", 1), 0);
  EXPECT_GE(f.flash.mostReferences, 2);  // the object and its copy
  EXPECT_EQ(f.store.ObjectReferences(), nullptr);
  // A reference is unlinked when it goes, and a copy is not linked.
  {
    TObjRef first(&f.store);
    TObjRef second(&f.store);
    TObjRef copy = second;
    EXPECT_EQ(f.store.ObjectReferences(), &second);
    EXPECT_EQ(second.next, &first);
    EXPECT_EQ(copy.store, nullptr);
    first.Unlink();
    EXPECT_EQ(second.next, nullptr);
  }
  EXPECT_EQ(f.store.ObjectReferences(), nullptr);
}
