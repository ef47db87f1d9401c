// The flash store's iterator over objects, bucket chains and trackers, and the migration records that
// send a lookup from an object's home block to the block its committed copy moved to.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/flash/FlashIterator.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace {

// Ids of one bucket of a block (the hash's low bits equal), from block 0's object numbers.
std::vector<uint32_t> BucketIds(unsigned long count) {
  std::vector<uint32_t> ids;
  for (uint32_t id = 0x1000; ids.size() < count; ++id)
    if (IsValidPSSID(id) && (HashPSSID(id) & 63) == 5) ids.push_back(id);
  return ids;
}

std::vector<uint32_t> Walk(TFlashIterator& iterator) {
  std::vector<uint32_t> ids;
  while (!iterator.Done())
    ids.push_back(iterator.Next().Id());
  return ids;
}

}  // namespace

TEST(FlashIterator, FiltersOfTheStoreAndOfOneBlock) {
  FormattedFlashStore f;
  TFlashStore& store = f.store;
  std::vector<uint32_t> made;
  // Three blocks' worth: objects of 30,000 bytes, four to a block.
  for (int i = 0; i < 10; ++i) {
    TObjRef ref;
    ASSERT_EQ(store.AddObject(kFlashErasedWord, kStateCommitted, 30000, ref, false, false), 0);
    made.push_back(ref.Id());
  }
  TObjRef gone;
  ASSERT_EQ(store.Lookup(made[4], kStateAny, gone), 0);
  ASSERT_EQ(store.DeleteObjectAt(gone), 0);
  made.erase(made.begin() + 4);

  TFlashIterator users(&store, kIterStoreUserObjects);
  std::vector<uint32_t> expected{kRootObjectId};
  expected.insert(expected.end(), made.begin(), made.end());
  EXPECT_EQ(Walk(users), expected);

  TFlashIterator all(&store, kIterStoreObjects);
  std::vector<uint32_t> everything = Walk(all);
  // Each block in use starts with its root directory (id 3).
  EXPECT_EQ(std::count(everything.begin(), everything.end(), kDirectoryObjectId), 3);
  EXPECT_EQ(everything.size(), expected.size() + 3);

  TFlashIterator one(&store, &store.BlockAt(1), kIterBlockUserObjects);
  std::vector<uint32_t> ofBlock = Walk(one);
  for (uint32_t id : ofBlock)
    EXPECT_EQ(id >> store.ObjectIdShift(), 1u);
  EXPECT_FALSE(ofBlock.empty());
  TFlashIterator oneAll(&store, &store.BlockAt(1), kIterBlockObjects);
  EXPECT_EQ(Walk(oneAll).size(), ofBlock.size() + 1);

  // A fresh start walks again; a virgin block yields nothing.
  users.Reset();
  EXPECT_EQ(Walk(users), expected);
  TFlashIterator virgin(&store, &store.BlockAt(5), kIterBlockObjects);
  EXPECT_TRUE(virgin.Done());
}

TEST(FlashIterator, ACompactionRestartsTheBlockReachedWithoutRepeatingEarlierBlocks) {
  FormattedFlashStore f;
  TFlashStore& store = f.store;
  for (int i = 0; i < 10; ++i) {
    TObjRef ref;
    ASSERT_EQ(store.AddObject(kFlashErasedWord, kStateCommitted, 30000, ref, false, false), 0);
  }
  TFlashIterator users(&store, kIterStoreUserObjects);
  std::vector<unsigned long> blocks;
  std::vector<uint32_t> ids;
  int inBlock1 = 0;
  while (!users.Done()) {
    TObjRef& ref = users.Next();
    blocks.push_back(ref.offset >> store.BlockShift());
    ids.push_back(ref.Id());
    // After the second object of block 1, a compaction.
    if (blocks.back() == 1 && ++inBlock1 == 2) store.NoteCompaction();
  }
  TFlashIterator plain(&store, kIterStoreUserObjects);
  std::vector<uint32_t> once = Walk(plain);
  ASSERT_EQ(ids.size(), once.size() + 2);
  // The walk went back to block 1's first object; block 0's objects came once.
  unsigned long firstOfBlock1 =
      static_cast<unsigned long>(std::find(blocks.begin(), blocks.end(), 1u) - blocks.begin());
  EXPECT_EQ(ids[firstOfBlock1 + 2], ids[firstOfBlock1]);
  EXPECT_EQ(ids[firstOfBlock1 + 3], ids[firstOfBlock1 + 1]);
  std::vector<uint32_t> withoutRepeat(ids.begin(), ids.begin() + static_cast<long>(firstOfBlock1) + 2);
  withoutRepeat.insert(withoutRepeat.end(), ids.begin() + static_cast<long>(firstOfBlock1) + 4, ids.end());
  EXPECT_EQ(withoutRepeat, once);
}

TEST(FlashIterator, ABucketChainAndItsUnusedEntries) {
  FormattedFlashStore f;
  TFlashBlock& block = f.store.BlockAt(0);
  std::vector<uint32_t> ids = BucketIds(20);
  for (uint32_t id : ids) {
    TObjRef ref;
    ASSERT_EQ(block.AddObject(id, kStateCommitted, 4, ref, false, false), 0);
  }
  uint32_t word = 0;
  TFlashIterator chain(&f.store, &word, block.RootDirEnt(ids[0]));
  std::set<unsigned long> targets;
  while (!chain.Done()) {
    chain.Next();
    SDirEnt entry{word};
    EXPECT_TRUE(entry.IsObject());
    targets.insert(entry.Target(chain.DirEntOffset()));
  }
  EXPECT_EQ(targets.size(), 20u);
  // 13 entries in the root bucket, 7 in one extension bucket of 16 words.
  TFlashIterator count(&f.store, nullptr, block.RootDirEnt(ids[0]));
  EXPECT_EQ(count.CountUnusedDirEnt(), 16u + 16u - 20u);
  // Compaction wins back the extension's unused entries: 9 words and no whole bucket.
  long avail = block.Avail();
  EXPECT_EQ(block.CalcRecoverableBytes(), avail + static_cast<long>(block.RecoverableBytes()) + 4 * 9);
}

TEST(FlashIterator, TheTrackerFilterSkipsRemovedAndMissingIds) {
  FormattedFlashStore f;
  std::vector<uint32_t> made;
  for (int i = 0; i < 4; ++i) {
    TObjRef ref;
    ASSERT_EQ(f.store.AddObject(kFlashErasedWord, kStateNew, 8, ref, false, false), 0);
    made.push_back(ref.Id());
  }
  TFlashTracker tracker;
  ASSERT_EQ(tracker.Init(8), 0);
  for (uint32_t id : made)
    tracker.Add(id);
  tracker.Add(0x7777);  // no such object
  tracker.Remove(made[1]);
  TFlashIterator tracked(&f.store, kIterTracker);
  tracked.Start(&tracker);
  EXPECT_EQ(Walk(tracked), (std::vector<uint32_t>{made[0], made[2], made[3]}));
}

// Fills the working block with objects of 20,000 bytes until the next one lands in another block.
static void FillWorkingBlock(TFlashStore& store) {
  TObjRef first;
  ASSERT_EQ(store.AddObject(kFlashErasedWord, kStateCommitted, 20000, first, false, false), 0);
  long start = store.WorkingBlock();
  while (store.WorkingBlock() == start) {
    TObjRef ref;
    ASSERT_EQ(store.AddObject(kFlashErasedWord, kStateCommitted, 20000, ref, false, false), 0);
  }
}

TEST(FlashMigration, ACommittedCopyInAnotherBlockIsRecordedInItsHomeBlock) {
  FormattedFlashStore f;
  TFlashStore& store = f.store;
  unsigned long id = 0;
  ASSERT_EQ(store.NewObject("abcd", 4, &id), 0);
  unsigned long home = id >> store.ObjectIdShift();
  FillWorkingBlock(store);
  ASSERT_EQ(store.Write(id, 0, "wxyz", 4), 0);
  TObjRef ref;
  ASSERT_EQ(store.Lookup(static_cast<uint32_t>(id), kStateVisible, ref), 0);
  unsigned long moved = ref.offset >> store.BlockShift();
  ASSERT_NE(moved, home);
  // The home block names the block the object moved to.
  TObjRef none;
  long migrated = -1;
  EXPECT_EQ(store.BlockAt(home).Lookup(static_cast<uint32_t>(id), kStateVisible, none, &migrated),
            kStoreErrObjectDeleted);
  EXPECT_EQ(migrated, static_cast<long>(moved));
  ASSERT_EQ(f.Remount(), 0);
  char data[4] = {};
  ASSERT_EQ(store.Read(id, 0, data, 4), 0);
  EXPECT_EQ(std::string(data, 4), "wxyz");
  // Moved again, the record names the new block; deleted, the record goes.
  FillWorkingBlock(store);
  ASSERT_EQ(store.Write(id, 0, "1234", 4), 0);
  ASSERT_EQ(store.Lookup(static_cast<uint32_t>(id), kStateVisible, ref), 0);
  unsigned long again = ref.offset >> store.BlockShift();
  ASSERT_NE(again, moved);
  EXPECT_EQ(store.BlockAt(home).Lookup(static_cast<uint32_t>(id), kStateVisible, none, &migrated),
            kStoreErrObjectDeleted);
  EXPECT_EQ(migrated, static_cast<long>(again));
  ASSERT_EQ(store.DeleteObject(id), 0);
  EXPECT_EQ(store.BlockAt(home).Lookup(static_cast<uint32_t>(id), kStateAny, none, &migrated),
            kStoreErrObjectDeleted);
  EXPECT_EQ(migrated, -1);
  EXPECT_EQ(store.Read(id, 0, data, 4), kStoreErrObjectDeleted);
}

TEST(FlashMigration, RecordsAreMadeOnlyWhereTheyFit) {
  FormattedFlashStore f;
  TFlashBlock& block = f.store.BlockAt(0);
  uint32_t id = f.store.PSSIDFor(0, 0x1234);
  EXPECT_EQ(block.ObjectMigrated(id, 1), 0);
  TObjRef ref;
  long migrated = -1;
  EXPECT_EQ(block.Lookup(id, kStateAny, ref, &migrated), kStoreErrObjectDeleted);
  EXPECT_EQ(migrated, 1);
  // Back home: the record goes and none is added.
  EXPECT_EQ(block.ObjectMigrated(id, 0), 0);
  EXPECT_EQ(block.Lookup(id, kStateAny, ref, &migrated), kStoreErrObjectDeleted);
  EXPECT_EQ(migrated, -1);
  // An object number of 16,384 or more, or a block of 1,024 or more, has no record.
  EXPECT_EQ(block.ObjectMigrated(f.store.PSSIDFor(0, 16384), 1), 0);
  EXPECT_EQ(block.ObjectMigrated(id, 1024), 0);
  EXPECT_EQ(block.Lookup(id, kStateAny, ref, &migrated), kStoreErrObjectDeleted);
  EXPECT_EQ(migrated, -1);
  // A virgin home block answers 1.
  EXPECT_EQ(f.store.BlockAt(7).ObjectMigrated(f.store.PSSIDFor(7, 100), 1), 1);
  SDirEnt record;
  EXPECT_FALSE(SDirEnt::IsValidMigratedObjectInfo(1023, 16383));
  record.SetMigratedObjectInfo(1023, 16382);
  EXPECT_TRUE(record.IsValid());
  EXPECT_TRUE(record.IsMigration());
  EXPECT_FALSE(record.IsObject());
  EXPECT_FALSE(record.IsLink());
  unsigned long recordBlock = 0;
  uint32_t recordNumber = 0;
  record.GetMigratedObjectInfo(recordBlock, recordNumber);
  EXPECT_EQ(recordBlock, 1023u);
  EXPECT_EQ(recordNumber, 16382u);
}
