// The host store against a plain model of its journal rules, over a long seeded random run of every
// changing operation: creates (with and without the reserve flag), deletes, writes, resizes, replaces,
// locks, aborts, separate transactions begun, aborted and added, and read-only locks. After every step
// the store answers as the model does; after every commit a store loaded from the backing file holds
// exactly the model's committed objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "base/Memory.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/UnderSanitizer.h"

namespace {

constexpr unsigned long kLimit = 6000;  // small, so that full-store answers come often

// The store as its rules say it should be: every object's bytes and liveness, its journal, the lock
// and read-only counts, the changed flag, and what the last commit saved.
struct StoreModel {
  // An entry is never removed from the map, because a deleted object must still answer as deleted,
  // not as unknown. `journalLive` and `journal` hold the state an abort returns to and mean
  // something only while `journalled` is set. `separate` takes the object out of the common commit
  // and abort.
  struct Object {
    bool live = false;
    std::string bytes;
    bool separate = false;
    bool journalled = false;
    bool journalLive = false;
    std::string journal;
  };
  std::map<unsigned long, Object> objects;
  unsigned long nextId = kStoreFirstObjectId;
  long lockCount = 0;
  long readOnlyCount = 0;
  bool changed = false;
  std::map<unsigned long, std::string> saved;
  unsigned long savedNextId = 0;
  int commits = 0;

  // The root object exists from the start, empty and without a journal, so an abort cannot take it
  // away.
  StoreModel() { objects[kStoreRootObjectId].live = true; }

  // Deleted objects stop counting at once, before the commit, and journals are not counted. Live
  // objects in separate transactions do count.
  long Used() const {
    long used = 0;
    for (const auto& [id, object] : objects)
      if (object.live) used += static_cast<long>(object.bytes.size());
    return used;
  }
  bool Live(unsigned long id) const {
    auto found = objects.find(id);
    return found != objects.end() && found->second.live;
  }
  // An id counts as deleted when it lies below `nextId`, whether or not it was ever handed out. So
  // id 1 answers deleted, while 0 and `nextId` itself answer no such object.
  long Missing(unsigned long id) const {
    return id != 0 && id < nextId ? kStoreErrObjectDeleted : kStoreErrNoSuchObject;
  }
  // Read-only is tested before existence, so a missing object in a read-only store answers
  // read-only. `changed` is set here, before the caller's own size and range checks: a write with
  // a bad offset and no lock held still makes `Unlock` commit, although it answers an error.
  long CheckChange(unsigned long id) {
    if (readOnlyCount > 0) return kStoreErrReadOnly;
    if (!Live(id)) return Missing(id);
    changed = true;
    return 0;
  }
  // Only the first change since the last commit or abort saves a state. Saving again would
  // overwrite the bytes an abort has to bring back.
  static void Journal(Object& object) {
    if (object.journalled) return;
    object.journalled = true;
    object.journalLive = object.live;
    object.journal = object.live ? object.bytes : std::string();
  }
  // An object created since its journal began has `journalLive` false, so it ends up dead and
  // empty. `nextId` is not turned back, so its id is not handed out again.
  static void Restore(Object& object) {
    object.live = object.journalLive;
    object.bytes = object.journalLive ? object.journal : std::string();
    object.journalled = false;
    object.separate = false;
  }
  void Commit() {
    for (auto& [id, object] : objects) {
      // A separate object keeps its journal through the commit and can still be aborted later,
      // even though its present bytes go into `saved` below like those of other live objects.
      if (object.journalled && !object.separate) object.journalled = false;
      // A deleted object keeps its bytes until here. If it is separate, the journal still holds
      // the old ones, and `SeparatelyAbort` can revive it.
      if (!object.live) object.bytes.clear();
    }
    saved.clear();
    for (const auto& [id, object] : objects)
      if (object.live) saved[id] = object.bytes;
    savedNextId = nextId;
    ++commits;
  }
  long Unlock() {
    // The commit comes with the last lock, while the count is still 1. A change made with no lock
    // held, as by `StartTransactionAgainst`, waits for the next lock and unlock pair. Unlocking at
    // 0 changes nothing and answers 0.
    if (lockCount == 1 && changed) {
      Commit();
      changed = false;
    }
    if (lockCount > 0) --lockCount;
    return 0;
  }
  // With no lock held, the count goes from 0 to 1 and `Unlock` commits at once, even when the body
  // failed after setting `changed`. Inside an outer lock the commit is left to the outermost
  // unlock.
  template <class Body>
  long Locked(Body body) {
    ++lockCount;
    long result = body();
    Unlock();
    return result;
  }
  long Create(long size, bool reserve, bool separate, unsigned long* id) {
    *id = 0;
    if (readOnlyCount > 0) return kStoreErrReadOnly;
    changed = true;
    if (static_cast<unsigned long>(size) > kLimit) return kStoreErrObjectTooLarge;
    // The reserve flag lifts this check but not the one above. With 5900 bytes used, a create of
    // 300 answers full; with the flag it succeeds and leaves 6200 used, after which even a create
    // of size 0 without the flag is refused.
    if (!reserve && static_cast<unsigned long>(Used() + size) > kLimit) return kStoreErrFull;
    Object& object = objects[nextId];
    object.live = true;
    object.bytes.assign(static_cast<size_t>(size), '\0');
    object.separate = separate;
    // A new object counts as journalled from a dead state, so an abort removes it and later writes
    // do not save its bytes as something to return to.
    object.journalled = true;
    object.journalLive = false;
    *id = nextId++;
    return 0;
  }
  long Delete(unsigned long id) {
    return Locked([&] {
      if (long error = CheckChange(id)) return error;
      Journal(objects[id]);
      objects[id].live = false;
      return 0L;
    });
  }
  long Resize(unsigned long id, long size, bool reserve) {
    if (long error = CheckChange(id)) return error;
    Object& object = objects[id];
    long growth = size - static_cast<long>(object.bytes.size());
    // An unchanged size returns before the limit checks and without a journal, yet `CheckChange`
    // has already marked the store changed. Below, only growth can answer full; shrinking passes
    // even when the store is over its limit.
    if (growth == 0) return 0;
    if (size < 0 || static_cast<unsigned long>(size) > kLimit) return kStoreErrObjectTooLarge;
    if (growth > 0 && !reserve && static_cast<unsigned long>(Used() + growth) > kLimit) return kStoreErrFull;
    Journal(object);
    object.bytes.resize(static_cast<size_t>(size), '\0');
    return 0;
  }
  long WriteBytes(unsigned long id, long offset, const std::string& bytes) {
    if (long error = CheckChange(id)) return error;
    Object& object = objects[id];
    long length = static_cast<long>(bytes.size());
    // A write never grows the object. Zero bytes at an offset equal to the size are accepted,
    // since `offset + 0` does not pass the end.
    if (offset < 0 || offset + length > static_cast<long>(object.bytes.size())) return kStoreErrOutOfObject;
    Journal(object);
    object.bytes.replace(static_cast<size_t>(offset), bytes.size(), bytes);
    return 0;
  }
  // Drops the locks at any depth, even when nothing changed, but leaves the read-only count alone.
  // Separate objects keep both their present state and their journal.
  long Abort() {
    if (changed) {
      for (auto& [id, object] : objects)
        if (object.journalled && !object.separate) Restore(object);
    }
    lockCount = 0;
    changed = false;
    return 0;
  }
  long StartTransactionAgainst(unsigned long id) {
    if (long error = CheckChange(id)) return error;
    Object& object = objects[id];
    if (object.separate) return 0;
    // Clearing the flag makes `Journal` save the present state over any earlier one. If committed
    // "A" was changed to "B" under a lock, a later `SeparatelyAbort` goes back to "B", not "A". An
    // object that is already separate returned above and keeps its first journal.
    object.journalled = false;
    Journal(object);
    object.separate = true;
    return 0;
  }
  // Does not pass through `CheckChange`: it works in a read-only store, answers 0 for unknown ids,
  // revives deleted objects and leaves `changed` as it was, so the file follows only at the next
  // commit.
  long SeparatelyAbort(unsigned long id) {
    auto found = objects.find(id);
    if (found == objects.end() || !found->second.separate) return 0;
    Restore(found->second);
    return 0;
  }
  long AddToCurrentTransaction(unsigned long id) {
    return Locked([&] {
      if (long error = CheckChange(id)) return error;
      // The journal is kept, so under an outer lock a common abort takes the object back to where
      // its separate transaction began. With no outer lock, `Locked` commits right away and the
      // journal is dropped.
      objects[id].separate = false;
      return 0L;
    });
  }
};

class HostStoreModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the store is made, so that the store's own block is part of the balance checked
    // in `TearDown`.
    fPtrsBefore = gPtrsUsed;
    fPath = fDirectory.File("store");
    fStore = MakeHostStore(kLimit);
    ASSERT_EQ(fStore->SetBackingFile(fPath.c_str()), 0);
    ASSERT_EQ(fStore->Format(), 0);
  }

  // Every block the store took is back: its objects, journals, table and path.
  void TearDown() override {
    fStore.reset();
    EXPECT_EQ(gPtrsUsed, fPtrsBefore);
  }

  // The store answers every query as the model says; `contents` adds a read of every live object.
  void ExpectSameAsModel(int step, bool contents) {
    SCOPED_TRACE("step " + std::to_string(step));
    long total = 0, used = 0;
    fStore->GetStoreSizes(&total, &used);
    EXPECT_EQ(used, fModel.Used());
    EXPECT_EQ(fStore->InTransaction(), fModel.changed);
    EXPECT_EQ(fStore->IsLocked(), fModel.lockCount != 0);
    // Neither 0 nor 1, so an answer left unwritten reads as true and fails whenever the model is
    // not read-only.
    unsigned char readOnly = 2;
    fStore->IsReadOnly(&readOnly);
    EXPECT_EQ(readOnly != 0, fModel.readOnlyCount > 0);
    if (contents) {
      std::map<unsigned long, std::string> live;
      for (const auto& [id, object] : fModel.objects)
        if (object.live) live[id] = object.bytes;
      EXPECT_EQ(StoreContents(fStore.get()), live);
    }
    // Runs from 1, below the root, to `nextId + 1`, so it also asks for two ids that were never
    // handed out.
    for (unsigned long id = 1; id < fModel.nextId + 2; ++id) {
      long size = -1;
      long result = fStore->GetObjectSize(id, &size);
      EXPECT_EQ(result, fModel.Live(id) ? 0 : fModel.Missing(id)) << "object " << id;
      // `Live` must come first: indexing the map with an unknown id would add an entry to the
      // model.
      bool separate = fModel.Live(id) && fModel.objects[id].separate;
      EXPECT_EQ(fStore->InSeparateTransaction(id), separate) << "object " << id;
    }
  }

  // A store loaded from the backing file holds what the last commit saved.
  void ExpectFileHoldsLastCommit() {
    HostStorePtr loaded = MakeHostStore(kLimit);
    ASSERT_EQ(loaded->SetBackingFile(fPath.c_str()), 1);
    EXPECT_EQ(StoreContents(loaded.get()), fModel.saved);
    EXPECT_EQ(FileNextId(fPath), fModel.savedNextId);
  }

  ScratchDirectory fDirectory;
  std::string fPath;
  HostStorePtr fStore;
  StoreModel fModel;
  Size fPtrsBefore = 0;
};

TEST_F(HostStoreModelTest, RandomOperationsFollowTheJournalRules) {
  // The sequence of `mt19937` is fixed by the C++ standard and `pick` uses a plain remainder, so a
  // failing step can be run again with the same numbers. An added or removed `pick` changes all
  // that follows.
  std::mt19937 random(20261214);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Mostly ids that exist or did, sometimes 0 or one never handed out.
  auto anyId = [&]() -> unsigned long {
    int choice = pick(20);
    if (choice == 0) return 0;
    if (choice == 1) return fModel.nextId + static_cast<unsigned long>(pick(3));
    return kStoreRootObjectId +
           static_cast<unsigned long>(pick(static_cast<int>(fModel.nextId - kStoreRootObjectId)));
  };
  auto someBytes = [&](long length) {
    std::string bytes(static_cast<size_t>(length), '\0');
    for (char& c : bytes)
      c = static_cast<char>(pick(256));
    return bytes;
  };

  const int steps = 6000;
  for (int step = 0; step < steps; ++step) {
    int commitsBefore = fModel.commits;
    int operation = pick(17);
    long expected = 0;
    long actual = 0;
    switch (operation) {
      case 0:
      case 1: {
        long size = pick(5) == 0 ? pick(3000) : pick(300);
        bool reserve = pick(4) == 0;
        bool separate = pick(5) == 0;
        // The store's id starts at 1 and the model's at 0, so a failed create must really write 0
        // to pass.
        unsigned long modelId = 0, storeId = 1;
        long flagged = size | (reserve ? static_cast<long>(kStoreReserveFlag) : 0);
        if (separate) {
          // Not wrapped in `Locked`: with no lock held, the new object stays uncommitted until a
          // later unlock.
          expected = fModel.Create(size, reserve, true, &modelId);
          actual = fStore->NewWithinTransaction(flagged, &storeId);
        } else {
          expected = fModel.Locked([&] { return fModel.Create(size, reserve, false, &modelId); });
          actual = fStore->NewObject(flagged, &storeId);
        }
        EXPECT_EQ(storeId, modelId);
        break;
      }
      case 2: {
        unsigned long id = anyId();
        expected = fModel.Delete(id);
        actual = fStore->DeleteObject(id);
        break;
      }
      case 3:
      case 4: {
        unsigned long id = anyId();
        long size = fModel.Live(id) ? static_cast<long>(fModel.objects[id].bytes.size()) : 10;
        // Offsets run from -1 to one past the end, and lengths from 0 to `size + 1`, so both edges
        // of the range are tried. A missing object is given a size of 10 to keep the arguments
        // ordinary.
        long offset = pick(size + 3) - 1;
        std::string bytes = someBytes(pick(static_cast<int>(size) + 2));
        expected = fModel.Locked([&] { return fModel.WriteBytes(id, offset, bytes); });
        actual = fStore->Write(id, offset, bytes.data(), static_cast<long>(bytes.size()));
        break;
      }
      case 5: {
        unsigned long id = anyId();
        // Sizes up to 6999 go past `kLimit`, which brings out the too-large answer.
        long size = pick(8) == 0 ? pick(7000) : pick(400);
        bool reserve = pick(4) == 0;
        expected = fModel.Locked([&] { return fModel.Resize(id, size, reserve); });
        actual = fStore->SetObjectSize(id | (reserve ? kStoreReserveFlag : 0), size);
        break;
      }
      case 6: {
        unsigned long id = anyId();
        std::string bytes = someBytes(pick(300));
        // Resize and write share one lock, so they are committed together. An empty replacement
        // only shrinks the object to nothing.
        expected = fModel.Locked([&] {
          long error = fModel.Resize(id, static_cast<long>(bytes.size()), false);
          if (error == 0 && !bytes.empty()) error = fModel.WriteBytes(id, 0, bytes);
          return error;
        });
        actual = fStore->ReplaceObject(id, bytes.data(), static_cast<long>(bytes.size()));
        break;
      }
      case 7:
        ++fModel.lockCount;
        actual = fStore->LockStore();
        break;
      // Two unlocks are drawn for each lock, so the count keeps falling to 0 and commits keep
      // coming; unlocks at 0 are tried as well.
      case 8:
      case 9:
        expected = fModel.Unlock();
        actual = fStore->UnlockStore();
        break;
      case 10:
        if (pick(3) != 0) continue;
        expected = fModel.Abort();
        actual = fStore->Abort();
        break;
      case 11: {
        unsigned long id = anyId();
        expected = fModel.StartTransactionAgainst(id);
        actual = fStore->StartTransactionAgainst(id);
        break;
      }
      case 12: {
        unsigned long id = 1 + static_cast<unsigned long>(pick(static_cast<int>(fModel.nextId - 1)));
        expected = fModel.SeparatelyAbort(id);
        actual = fStore->SeparatelyAbort(id);
        break;
      }
      case 13: {
        unsigned long id = anyId();
        expected = fModel.AddToCurrentTransaction(id);
        actual = fStore->AddToCurrentTransaction(id);
        break;
      }
      case 14:
        if (pick(4) != 0) continue;
        ++fModel.readOnlyCount;
        actual = fStore->LockReadOnly();
        break;
      case 15: {
        bool all = pick(3) == 0;
        fModel.readOnlyCount = all ? 0 : std::max(0L, fModel.readOnlyCount - 1);
        actual = fStore->UnlockReadOnly(all);
        break;
      }
      case 16: {
        unsigned long id = anyId();
        long offset = pick(40) - 2;
        long length = pick(40) - 2;
        // The buffer is longer than the largest length asked for, 37, so the filler shows whether
        // the store wrote past what it should have copied.
        std::string bytes(64, '\x55');
        long result = fStore->Read(id, offset, bytes.data(), length);
        if (!fModel.Live(id)) {
          EXPECT_EQ(result, fModel.Missing(id));
          break;
        }
        const std::string& object = fModel.objects[id].bytes;
        long size = static_cast<long>(object.size());
        // A read across the end delivers what there is and still answers an error: with size 10,
        // offset 8 and length 5, two bytes are copied and 62 stay filler. At offset 10 only a
        // length of 0 succeeds.
        bool inside = offset >= 0 && length >= 0 && offset <= size && (offset < size || length == 0);
        long copied = inside ? std::min(length, size - offset) : 0;
        EXPECT_EQ(result, inside && copied == length ? 0 : kStoreErrOutOfObject);
        size_t count = static_cast<size_t>(copied);
        if (count > 0) {
          EXPECT_EQ(bytes.substr(0, count), object.substr(static_cast<size_t>(offset), count));
        }
        EXPECT_EQ(bytes.substr(count), std::string(64 - count, '\x55'));
        break;
      }
    }
    ASSERT_EQ(actual, expected) << "operation " << operation << " at step " << step;
    // Reading every object after every step makes the run grow with the square of its length; under a
    // sanitizer (where it took most of the run) the whole contents are read after every fourth step,
    // after each commit and after the last, the step's own reads being checked above every time.
    const bool committed = fModel.commits != commitsBefore;
    ExpectSameAsModel(step, !kUnderSanitizer || step % 4 == 3 || committed || step == steps - 1);
    if (committed) ExpectFileHoldsLastCommit();
    // Once store and model differ, later steps would fail as well. This also catches a failed
    // `ASSERT` in the helpers, which returns only from the helper.
    if (HasFailure()) return;
  }
  // The run reached every kind of answer often enough to mean something.
  EXPECT_GT(fModel.commits, 500);
}

}  // namespace
