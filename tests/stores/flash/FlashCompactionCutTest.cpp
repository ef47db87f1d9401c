// Power cuts under compactions. A nearly full 4 MB store is made once: every logical block in use,
// two blocks (3 and 4) holding little live data and much deleted space, block 3 a committed object
// and a migration record, block 4 the store's working block. A transaction then rewrites, creates and
// deletes objects in block 4 and makes two large objects, which compacts both blocks (block 4 while
// it holds the transaction's own objects and record). For every word written and every erase k, a
// copy of the image is cut at k and mounted again: the transaction is whole or absent, every
// committed object reads back, no physical block is lost, and the store goes on to compact again. The
// store runs over a flash in memory, and over the internal flash on a host flash in memory, whose
// erases rotate blocks with its spare (a cut falls inside those rotations too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"
#include "tests/stores/flash/FlashTestSupport.h"

namespace {

constexpr unsigned long kBlock = 131072;
constexpr unsigned long kBlocks = 32;
constexpr long kFirstLarge = 62000;
constexpr long kSecondLarge = 65000;

using Model = std::map<unsigned long, std::string>;

// A flash in memory under the store: its bytes, its count of words written and erases, and a cut.
class MemoryRig {
 public:
  explicit MemoryRig(std::vector<char> bytes = {})
      : fFlash(kBlock, bytes.empty() ? std::vector<char>(kBlock * kBlocks, static_cast<char>(0xFF))
                                     : std::move(bytes)) {}
  TFlash* Flash() { return &fFlash; }
  long Events() const { return fFlash.events; }
  void CutAt(long events) { fFlash.cutAt = events; }
  std::vector<char> Take() { return std::move(fFlash.bytes); }

 private:
  TMemoryFlash fFlash;
};

template <class Rig>
long Attach(Rig& rig, TFlashStore& store) {
  EXPECT_EQ(store.AttachDriver(rig.Flash(), -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  return store.Mount();
}

// Every logical block in use has a physical block of its own; every other one is spare.
bool BlocksAccounted(TFlashStore& store) {
  std::vector<int> carriers(store.BlockCount(), 0);
  for (unsigned long i = 0; i + 1 < store.BlockCount(); ++i) {
    if (store.BlockAt(i).IsVirgin()) return false;  // the image has every block in use
    unsigned long physical = store.BlockAt(i).PhysicalOffset() / store.BlockSize();
    if (physical >= store.BlockCount() || store.PhysAt(physical).LogicalOffset() != i * store.BlockSize())
      return false;
    ++carriers[physical];
  }
  for (unsigned long p = 0; p < store.BlockCount(); ++p)
    if (carriers[p] > 1 || (carriers[p] == 0 && !store.PhysAt(p).IsSpare())) return false;
  return true;
}

Model Visible(TFlashStore& store, const std::vector<unsigned long>& ids) {
  Model model;
  for (unsigned long id : ids) {
    long size = 0;
    if (store.GetObjectSize(id, &size) != 0) continue;
    std::string data(static_cast<size_t>(size), '\0');
    EXPECT_EQ(store.Read(id, 0, data.data(), size), 0);
    model[id] = data;
  }
  return model;
}

struct Image {
  std::vector<char> bytes;
  Model committed;                 // before the transaction
  std::vector<unsigned long> ids;  // the objects the transaction touches: C1, C2, Q, the two large
};

// Fills every block with objects of decreasing sizes (committed, data left erased); answers them.
std::vector<TObjRef> Ballast(TFlashStore& store) {
  std::vector<TObjRef> made;
  for (unsigned long size : {60000UL, 1000UL, 100UL, 8UL}) {
    for (;;) {
      TObjRef ref;
      if (store.AddObject(kFlashErasedWord, kStateCommitted, size, ref, false, false) != 0) break;
      made.push_back(ref);
    }
  }
  return made;
}

template <class Rig>
Image MakeImage() {
  Image image;
  Rig rig;
  TFlashStore store;
  EXPECT_EQ(store.AttachDriver(rig.Flash(), -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  EXPECT_EQ(store.Format(), 0);
  std::vector<TObjRef> ballast = Ballast(store);
  // Blocks 3 and 4 lose their ballast but for two 100-byte objects of block 3, K and M.
  std::vector<TObjRef> kept;
  for (TObjRef& ref : ballast) {
    unsigned long block = ref.offset / store.BlockSize();
    if (block == 3 && ref.Size() == 100 && kept.size() < 2) {
      kept.push_back(ref);
    } else if (block == 3 || block == 4) {
      EXPECT_EQ(store.DeleteObjectAt(ref), 0);
    } else {
      image.committed[ref.Id()] = std::string(ref.Size(), '\xFF');
    }
  }
  for (TObjRef& ref : kept) {
    std::string data(100, static_cast<char>('K' + (&ref - kept.data())));
    EXPECT_EQ(store.WriteObject(ref, data.data(), 0, 100), 0);
    image.committed[ref.Id()] = data;
  }
  // Four small objects: the store compacts block 4 for them and works in it from then on.
  std::vector<unsigned long> small(4, 0);
  for (size_t i = 0; i < small.size(); ++i) {
    std::string data(50, static_cast<char>('0' + i));
    EXPECT_EQ(store.NewObject(data.data(), 50, &small[i]), 0);
    image.committed[small[i]] = data;
  }
  EXPECT_EQ(store.WorkingBlock(), 4);
  // M is rewritten: its committed copy lies in block 4, a migration record in block 3 says so.
  unsigned long m = kept[1].Id();
  std::string data(100, 'm');
  EXPECT_EQ(store.Write(m, 0, data.data(), 100), 0);
  image.committed[m] = data;
  TObjRef ref;
  long migrated = -1;
  EXPECT_EQ(store.BlockAt(3).Lookup(m, kStateCommitted, ref, &migrated), kStoreErrObjectDeleted);
  EXPECT_EQ(migrated, 4);
  // Block 4 fills up with ballast that is deleted again: little room, much to win.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(store.AddObject(kFlashErasedWord, kStateCommitted, 60000, ref, false, false), 0);
    EXPECT_EQ(ref.offset / store.BlockSize(), 4u);
    EXPECT_EQ(store.DeleteObjectAt(ref), 0);
  }
  EXPECT_LT(store.BlockAt(4).Avail(), kFirstLarge);
  EXPECT_TRUE(BlocksAccounted(store));
  image.ids = {small[0], small[1], 0, 0, 0};
  image.bytes = rig.Take();
  return image;
}

// The transaction: C1 rewritten, C2 deleted, Q new, then two large objects that need compactions.
void Transaction(TFlashStore& store, std::vector<unsigned long>& ids) {
  store.LockStore();
  store.Write(ids[0], 0, "rewritten", 9);
  store.DeleteObject(ids[1]);
  store.NewObject("a new object in the transaction", 31, &ids[2]);
  store.NewObject(kFirstLarge, &ids[3]);
  store.NewObject(kSecondLarge, &ids[4]);
  store.UnlockStore();
}

// Works on until the store has compacted: the transaction's large objects (when it committed) are
// deleted, then large objects made and deleted again.
bool CompactsAgain(TFlashStore& store, Model& seen, const std::vector<unsigned long>& ids) {
  for (unsigned long id : {ids[3], ids[4]}) {
    if (seen.erase(id) == 0) continue;
    long result = store.DeleteObject(id);
    if (result != 0) {
      ADD_FAILURE() << "deleting " << id << ": " << result;
      return false;
    }
  }
  for (int round = 0; round < 6 && store.CompactionCount() == 0; ++round) {
    unsigned long id = 0;
    long result = store.NewObject(kSecondLarge, &id);
    if (result == 0) result = store.DeleteObject(id);
    if (result != 0) {
      ADD_FAILURE() << "round " << round << ": " << result;
      return false;
    }
  }
  return store.CompactionCount() > 0;
}

// Cuts at every event from 0 to the transaction's end, or at every `stride`-th.
template <class Rig>
void CutEverywhere(long stride = 1) {
  Image image = MakeImage<Rig>();
  ASSERT_FALSE(::testing::Test::HasFailure());

  std::vector<unsigned long> ids = image.ids;
  Model after = image.committed;
  std::vector<unsigned long> all;
  long total = 0;
  {
    Rig uncut(image.bytes);
    TFlashStore store;
    ASSERT_EQ(Attach(uncut, store), 0);
    unsigned long three = store.BlockAt(3).PhysicalOffset();
    unsigned long four = store.BlockAt(4).PhysicalOffset();
    long start = uncut.Events();
    Transaction(store, ids);
    total = uncut.Events() - start;
    std::printf("%ld events (word writes and erases) in the transaction\n", total);
    // Both blocks moved, block 4 with the transaction's objects in it.
    ASSERT_EQ(store.CompactionCount(), 2u);
    EXPECT_NE(store.BlockAt(3).PhysicalOffset(), three);
    EXPECT_NE(store.BlockAt(4).PhysicalOffset(), four);
    after[ids[0]] = after[ids[0]].replace(0, 9, "rewritten");
    after.erase(ids[1]);
    after[ids[2]] = "a new object in the transaction";
    after[ids[3]] = std::string(kFirstLarge, '\xFF');
    after[ids[4]] = std::string(kSecondLarge, '\xFF');
    for (const auto& [id, data] : image.committed)
      all.push_back(id);
    for (unsigned long id : ids)
      all.push_back(id);
    ASSERT_EQ(Visible(store, all), after);
  }

  // One image buffer goes round from cut to cut: a fresh 4 MB a cut, filled and faulted in, cost
  // more than the store's own work (most of all under the sanitizers).
  std::vector<char> buffer;
  for (long cut = 0; cut <= total; cut += stride) {
    std::vector<char> frozen;
    {
      buffer.assign(image.bytes.begin(), image.bytes.end());
      Rig run(std::move(buffer));
      TFlashStore store;
      ASSERT_EQ(Attach(run, store), 0);
      run.CutAt(run.Events() + cut);
      std::vector<unsigned long> again = image.ids;
      Transaction(store, again);
      frozen = run.Take();
    }
    Rig next(std::move(frozen));
    {
      TFlashStore store;
      ASSERT_EQ(Attach(next, store), 0) << "cut " << cut;
      ASSERT_EQ(store.RecoveryCheck(true), 0) << "cut " << cut;
      ASSERT_TRUE(BlocksAccounted(store)) << "cut " << cut;
      Model seen = Visible(store, all);
      ASSERT_TRUE(seen == image.committed || seen == after) << "cut " << cut;
      ASSERT_TRUE(CompactsAgain(store, seen, ids)) << "cut " << cut;
      ASSERT_TRUE(BlocksAccounted(store)) << "cut " << cut;
      ASSERT_EQ(Visible(store, all), seen) << "cut " << cut;
    }
    buffer = next.Take();
  }
}

TEST(FlashCompactionCut, EveryCutOfACompactingTransactionLeavesAWholeStore) {
  // Under a sanitizer every third cut is taken: about a hundred cuts spread over every phase of the
  // transaction (its writes, both compactions, the commit) still run the recovery paths that the
  // sanitizers watch, at a third of the cost (the normal build takes every cut).
  CutEverywhere<MemoryRig>(kUnderSanitizer ? 3 : 1);
}

class FlashCompactionCutInternal : public ::testing::Test {
 protected:
  void SetUp() override { InternalFlashRig::MapWindows(); }
  void TearDown() override { InternalFlashRig::UnmapWindows(); }
};

TEST_F(FlashCompactionCutInternal, EveryCutOfACompactingTransactionOnTheInternalFlash) {
  // Each start of the internal flash reads its whole map: under a sanitizer every fifth cut is taken.
  CutEverywhere<InternalFlashRig>(kUnderSanitizer ? 5 : 1);
}

}  // namespace
