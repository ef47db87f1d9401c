// The node cache: growth while one operation pins a path or while it is below the size a commit
// keeps, the shrink at commit, least-recently-used eviction and the change counter (raised where a remembered
// buffer may have gone stale, and only there), aborts that touch one index only, and the store wrapper's
// abort.
#include <gtest/gtest.h>

#include <set>

#include "stores/StoreErrors.h"
#include "tests/stores/index/IndexTestSupport.h"

using namespace index_test;

namespace {

// Two indexes opened on one store wrapper, and so sharing its one node cache. Pins and dirty marks
// belong to the index that caused them, which lets a test commit or abort one index and look at
// what the other still holds.
class NodeCache : public IndexTest {
 protected:
  // The base set-up comes first because it makes the store wrapper that `MakeIndex` needs.
  // Creating and opening the two indexes leaves the cache untouched, as the first test relies on.
  void SetUp() override {
    IndexTest::SetUp();
    fIndex = MakeIndex(Description(kLongKey, kLongKey));
    fOther = MakeIndex(Description(kLongKey, kLongKey));
  }
  // count leaves on the store, committed one at a time, the cache then cleared.
  std::vector<unsigned long> Leaves(long count) {
    // The leaves name no children and no parents. A test builds a path over them just by the
    // parent id it passes to `ReadANode`, with 0 for a root.
    std::vector<unsigned long> ids;
    for (long i = 0; i < count; i++)
      ids.push_back(MakeLeaf(fIndex, {i}));
    // Without this the leaves would still be cached and the tests' first reads would not reach the
    // store. Clearing raises the change counter, so tests take their starting count after calling
    // this.
    Cache()->Clear();
    return ids;
  }
  // Looks a node up without reading it, so the check itself neither loads nor pins anything. The
  // result is null when the node is not cached; an id of 0 would match an empty entry.
  const SNodeCacheEntry* EntryOfNode(unsigned long id) {
    for (long i = 0; i < Cache()->EntryCount(); i++) {
      if (Cache()->Entry(i)->nodeId == id) return Cache()->Entry(i);
    }
    return nullptr;
  }

  // Both pointers are owned by `fIndexes` in the base class and stay valid until its tear-down.
  TSoupIndex* fIndex = nullptr;
  TSoupIndex* fOther = nullptr;
};

TEST_F(NodeCache, ANewCacheHoldsThreeEmptyEntries) {
  EXPECT_EQ(Cache()->EntryCount(), 3);
  EXPECT_EQ(Cache()->ChangeCount(), 0);
  std::set<const uint8_t*> buffers;
  for (long i = 0; i < 3; i++) {
    EXPECT_EQ(Cache()->Entry(i)->nodeId, 0u);
    EXPECT_EQ(Cache()->Entry(i)->inUse, 0);
    buffers.insert(Cache()->Entry(i)->buffer);
  }
  EXPECT_EQ(buffers.size(), 3u);
  EXPECT_EQ(buffers.count(nullptr), 0u);
}

TEST_F(NodeCache, APathOfDepthFourGrowsTheCacheToFourWithoutAChange) {
  unsigned long child = MakeLeaf(fIndex, {1});
  for (long depth = 1; depth < 4; depth++) {
    uint8_t* node = fIndex->NewNode();
    uint8_t field[kIndexNodeSize];
    SKey data = LongKey(depth);
    // Each inner node gets one key (10, 20, then 30), no right child, and the node made before it
    // as its first child. Following first children from the last node made thus passes three inner
    // nodes and ends at the leaf.
    fIndex->kfAssembleKeyField(field, LongKey(10 * depth), &data);
    PutKeyIntoNode(field, 0, node, 0);
    SetNodeNo(node, 0, uint32_t(child));
    // The id is taken while the node is still pinned; the commit on the next line releases the
    // buffer.
    child = NodeId(node);
    Cache()->Commit(fIndex);
  }
  Cache()->Clear();
  long changes = Cache()->ChangeCount();
  unsigned long id = child;
  unsigned long parent = 0;
  // No commit falls between the reads, so all four nodes are pinned together and the three entries
  // of a new cache could not hold them. The parent is set before `id` moves on to the child.
  for (long depth = 0; depth < 4; depth++) {
    uint8_t* node = fIndex->ReadANode(id, parent);
    parent = id;
    id = FirstNodeNo(node);
  }
  // The leaf has no first child, so 0 shows that the fourth read reached the bottom of the path.
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(Cache()->EntryCount(), 4);
  EXPECT_EQ(Cache()->ChangeCount(), changes);
  Cache()->Commit(fIndex);
  EXPECT_EQ(Cache()->EntryCount(), 4);
}

TEST_F(NodeCache, ACommitThatUsedTwelveEntriesLeavesEight) {
  std::vector<unsigned long> ids = Leaves(12);
  long changes = Cache()->ChangeCount();
  // Every read stays pinned until the commit, so no entry can be given to another node and the
  // cache has to grow to 12.
  for (unsigned long id : ids)
    fIndex->ReadANode(id, 0);
  EXPECT_EQ(Cache()->EntryCount(), 12);
  EXPECT_EQ(Cache()->ChangeCount(), changes);
  Cache()->Commit(fIndex);
  EXPECT_EQ(Cache()->EntryCount(), 8);
  // Four entries go (12 - 8), yet the counter rises by one for the whole shrink, not once for each
  // entry.
  EXPECT_EQ(Cache()->ChangeCount(), changes + 1);
  for (long i = 0; i < 8; i++)
    EXPECT_EQ(Cache()->Entry(i)->inUse, 0);
}

TEST_F(NodeCache, TheShrinkAtCommitKeepsTheLastUsedNodeAndEveryNodeAboveIt) {
  // Node 0 is read first and so used least recently, but it is the parent of node 11, read last.
  std::vector<unsigned long> ids = Leaves(12);
  fIndex->ReadANode(ids[0], 0);
  for (long i = 1; i < 11; i++)
    fIndex->ReadANode(ids[size_t(i)], 0);
  // Passing node 0 as the parent is the only link between the two nodes. Of the eight entries
  // kept, two go to this path and six to the most recently used others, nodes 5 to 10.
  uint8_t* last = fIndex->ReadANode(ids[11], ids[0]);
  ASSERT_EQ(Cache()->EntryCount(), 12);
  Cache()->Commit(fIndex);
  EXPECT_EQ(Cache()->EntryCount(), TNodeCache::kCommittedEntries);
  EXPECT_NE(EntryOfNode(ids[0]), nullptr);
  EXPECT_NE(EntryOfNode(ids[11]), nullptr);
  EXPECT_TRUE(Cache()->HoldsPath(last, nullptr));
  // The others went least recently used first.
  for (long i = 1; i < 5; i++)
    EXPECT_EQ(EntryOfNode(ids[size_t(i)]), nullptr) << i;
  for (long i = 5; i < 11; i++)
    EXPECT_NE(EntryOfNode(ids[size_t(i)]), nullptr) << i;
}

TEST_F(NodeCache, APathIsHeldOnlyWhileItsNodeAndEveryParentUpToTheRootAreCached) {
  std::vector<unsigned long> ids = Leaves(4);
  // The path runs from node 0 through node 1 to node 2, while node 3 is a root of its own.
  fIndex->ReadANode(ids[0], 0);
  fIndex->ReadANode(ids[1], ids[0]);
  uint8_t* leaf = fIndex->ReadANode(ids[2], ids[1]);
  uint8_t* other = fIndex->ReadANode(ids[3], 0);
  EXPECT_TRUE(Cache()->HoldsPath(leaf, nullptr));
  // A duplicate node must be one the cache holds as a duplicate node.
  EXPECT_FALSE(Cache()->HoldsPath(leaf, other));
  // A buffer the cache does not own must give false in either argument, since a remembered pointer
  // may no longer belong to any entry.
  uint8_t notCached[kIndexNodeSize] = {};
  EXPECT_FALSE(Cache()->HoldsPath(leaf, notCached));
  EXPECT_FALSE(Cache()->HoldsPath(notCached, nullptr));
  // The root gone: a step could not climb.
  Cache()->ForgetNode(ids[0]);
  EXPECT_FALSE(Cache()->HoldsPath(leaf, nullptr));
  fIndex->ReadANode(ids[0], 0);
  // The leaf was not read again: the parent ids recorded with it and with node 1 lead to the root
  // once more.
  EXPECT_TRUE(Cache()->HoldsPath(leaf, nullptr));
  // The leaf's entry taking another node.
  Cache()->ForgetNode(ids[2]);
  EXPECT_FALSE(Cache()->HoldsPath(leaf, nullptr));
  Cache()->Commit(fIndex);
}

TEST_F(NodeCache, PinningAPathPinsItsNodeEveryParentAndItsDuplicateNodeOnly) {
  std::vector<unsigned long> ids = Leaves(5);
  fIndex->ReadANode(ids[0], 0);
  fIndex->ReadANode(ids[1], ids[0]);
  uint8_t* leaf = fIndex->ReadANode(ids[2], ids[1]);
  fIndex->ReadANode(ids[3], ids[0]);
  uint8_t* other = fIndex->ReadANode(ids[4], 0);
  // Releases the pins left by the reads, so that those seen below come from `PinPath` alone. Five
  // entries are under the committed size, so the commit drops none and both buffers stay valid.
  Cache()->Commit(fIndex);
  Cache()->PinPath(leaf, other);
  EXPECT_EQ(EntryOfNode(ids[0])->inUse, 1);
  EXPECT_EQ(EntryOfNode(ids[1])->inUse, 1);
  EXPECT_EQ(EntryOfNode(ids[2])->inUse, 1);
  // Node 3 is a child of the pinned root but not on the leaf's path, so it stays unpinned.
  EXPECT_EQ(EntryOfNode(ids[3])->inUse, 0);
  EXPECT_EQ(EntryOfNode(ids[4])->inUse, 1);
  Cache()->Commit(fIndex);
  Cache()->PinPath(leaf, nullptr);
  EXPECT_EQ(EntryOfNode(ids[4])->inUse, 0);
  EXPECT_EQ(EntryOfNode(ids[0])->inUse, 1);
  Cache()->Commit(fIndex);
}

TEST_F(NodeCache, NoShrinkWhileAnotherIndexHoldsAnEntry) {
  std::vector<unsigned long> ids = Leaves(13);
  // This one pinned entry of the other index is enough to hold back the shrink: the commit below
  // leaves all 13 entries, though 8 is the size it would keep.
  fOther->ReadANode(ids[12], 0);
  for (long i = 0; i < 12; i++)
    fIndex->ReadANode(ids[size_t(i)], 0);
  long changes = Cache()->ChangeCount();
  Cache()->Commit(fIndex);
  EXPECT_EQ(Cache()->EntryCount(), 13);
  EXPECT_EQ(Cache()->ChangeCount(), changes);
  // An entry emptied by an abort keeps its in-use flag, and so still counts as another's.
  Cache()->Abort(fOther);
  Cache()->Commit(fIndex);
  EXPECT_EQ(Cache()->EntryCount(), 13);
  Cache()->Commit(fOther);
}

TEST_F(NodeCache, ANodeReadTwiceTakesOneEntryAndChangesNothing) {
  std::vector<unsigned long> ids = Leaves(1);
  // Making the leaf called the store too, so the counts start again here.
  fStore->ResetCounts();
  uint8_t* first = fIndex->ReadANode(ids[0], 0);
  long changes = Cache()->ChangeCount();
  EXPECT_EQ(fStore->Calls("Read"), 1);
  uint8_t* second = fIndex->ReadANode(ids[0], 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(fStore->Calls("Read"), 1);
  EXPECT_EQ(Cache()->ChangeCount(), changes);
  EXPECT_EQ(Cache()->EntryCount(), 3);
}

TEST_F(NodeCache, BelowTheCommittedSizeTheCacheGrowsRatherThanEvictANode) {
  // Two indexes taking turns, each with its own path: every node stays cached.
  std::vector<unsigned long> ids = Leaves(8);
  long changes = Cache()->ChangeCount();
  for (long i = 0; i < 8; i++) {
    TSoupIndex* index = i % 2 == 0 ? fIndex : fOther;
    index->ReadANode(ids[size_t(i)], 0);
    // Committing after every read leaves earlier nodes unpinned, so they could be evicted; growth
    // is then a choice of the cache and not forced by pins.
    Cache()->Commit(index);
  }
  EXPECT_EQ(Cache()->EntryCount(), TNodeCache::kCommittedEntries);
  EXPECT_EQ(Cache()->ChangeCount(), changes);
  fStore->ResetCounts();
  for (long i = 0; i < 8; i++) {
    EXPECT_NE(EntryOfNode(ids[size_t(i)]), nullptr) << i;
    // One index reads all eight nodes, including those the other one loaded. Entries are found by
    // node id whichever index read them, so the store is not called.
    fIndex->ReadANode(ids[size_t(i)], 0);
  }
  EXPECT_EQ(fStore->Calls("Read"), 0);
  Cache()->Commit(fIndex);
  EXPECT_EQ(Cache()->EntryCount(), TNodeCache::kCommittedEntries);
}

TEST_F(NodeCache, EvictingACleanNodeRaisesTheCounterTakingAnEmptyEntryDoesNot) {
  std::vector<unsigned long> ids = Leaves(10);
  long changes = Cache()->ChangeCount();
  // Three empty entries taken, then five more made, none evicting.
  for (long i = 0; i < 8; i++) {
    fIndex->ReadANode(ids[size_t(i)], 0);
    Cache()->Commit(fIndex);
  }
  EXPECT_EQ(Cache()->ChangeCount(), changes);
  ASSERT_EQ(Cache()->EntryCount(), 8);
  // Node 1 used again: node 0 is now the least recently used, and goes first.
  fIndex->ReadANode(ids[1], 0);
  // From least to most recently used the order is now 0, 2, 3, 4, 5, 6, 7, 1. Reading node 8
  // therefore evicts node 0, and reading node 9 evicts node 2, with the cache staying at 8
  // entries.
  Cache()->Commit(fIndex);
  fIndex->ReadANode(ids[8], 0);
  EXPECT_EQ(Cache()->ChangeCount(), changes + 1);
  EXPECT_EQ(EntryOfNode(ids[0]), nullptr);
  EXPECT_NE(EntryOfNode(ids[1]), nullptr);
  EXPECT_NE(EntryOfNode(ids[2]), nullptr);
  fIndex->ReadANode(ids[9], 0);
  EXPECT_EQ(EntryOfNode(ids[2]), nullptr);
  EXPECT_EQ(Cache()->ChangeCount(), changes + 2);
  EXPECT_EQ(Cache()->EntryCount(), 8);
}

TEST_F(NodeCache, EvictingANodeWhileAbortedEntriesArePinnedRaisesTheCounter) {
  std::vector<unsigned long> ids = Leaves(9);
  // The cache at the size a commit keeps, then emptied.
  for (long i = 0; i < 8; i++)
    fIndex->ReadANode(ids[size_t(i)], 0);
  Cache()->Commit(fIndex);
  Cache()->Clear();
  ASSERT_EQ(Cache()->EntryCount(), 8);
  fIndex->ReadANode(ids[0], 0);
  Cache()->Commit(fIndex);
  // Node 0 sits unpinned in one entry and these seven reads fill the other seven, so no entry is
  // left over.
  for (long i = 1; i < 8; i++)
    fOther->ReadANode(ids[size_t(i)], 0);
  Cache()->Abort(fOther);  // seven empty entries, still in use
  long changes = Cache()->ChangeCount();
  fIndex->ReadANode(ids[8], 0);
  // The scan prefers the unpinned node's entry to the pinned empty ones: its node is evicted.
  EXPECT_EQ(EntryOfNode(ids[0]), nullptr);
  // Node 0's buffer now holds node 8, so a pointer remembered for node 0 is stale and the counter
  // has to show it, even though empty entries existed.
  EXPECT_EQ(Cache()->ChangeCount(), changes + 1);
  EXPECT_EQ(Cache()->EntryCount(), 8);
}

TEST_F(NodeCache, AbortOfOneIndexLeavesAnothersDirtyEntries) {
  std::vector<unsigned long> ids = Leaves(2);
  uint8_t* mine = fIndex->ReadANode(ids[0], 0);
  uint8_t* theirs = fOther->ReadANode(ids[1], 0);
  Cache()->DirtyNode(mine);
  Cache()->DirtyNode(theirs);
  // Taken after the two `DirtyNode` calls, which raise the counter themselves.
  long changes = Cache()->ChangeCount();
  Cache()->Abort(fIndex);
  EXPECT_EQ(Cache()->ChangeCount(), changes + 1);
  // `EntryOf` goes by the buffer, so it still finds the entry after the abort has set its node id
  // to 0.
  const SNodeCacheEntry* aborted = Cache()->EntryOf(mine);
  EXPECT_EQ(aborted->nodeId, 0u);
  EXPECT_EQ(aborted->isDirty, 0);
  EXPECT_EQ(aborted->inUse, 1);
  EXPECT_EQ(aborted->owner, nullptr);
  const SNodeCacheEntry* kept = Cache()->EntryOf(theirs);
  EXPECT_EQ(kept->nodeId, ids[1]);
  EXPECT_EQ(kept->isDirty, 1);
  EXPECT_EQ(kept->owner, fOther);
  fStore->ResetCounts();
  Cache()->Commit(fOther);
  // One write, for the other index's node: the aborted change is not written by a later commit.
  EXPECT_EQ(fStore->Calls("ReplaceObject"), 1);
  EXPECT_EQ(kept->isDirty, 0);
}

TEST_F(NodeCache, TheCounterRisesForForgettingDirtyingAndDeleting) {
  std::vector<unsigned long> ids = Leaves(2);
  uint8_t* node = fIndex->ReadANode(ids[0], 0);
  long changes = Cache()->ChangeCount();
  Cache()->DirtyNode(node);
  EXPECT_EQ(Cache()->ChangeCount(), changes + 1);
  // Forgetting a dirty node drops its dirty mark along with it, so the change is given up.
  Cache()->ForgetNode(ids[0]);
  EXPECT_EQ(Cache()->ChangeCount(), changes + 2);
  EXPECT_EQ(Cache()->EntryOf(node)->isDirty, 0);
  Cache()->ForgetNode(ids[0]);  // not cached: nothing
  EXPECT_EQ(Cache()->ChangeCount(), changes + 2);
  // A node that is not cached is not deleted.
  Cache()->DeleteNode(ids[1]);
  EXPECT_EQ(Cache()->ChangeCount(), changes + 2);
  EXPECT_NE(fStore->Contents(ids[1]), "<missing>");
  // The same node is read first this time, so deleting it removes both the cache entry and the
  // stored object.
  fIndex->ReadANode(ids[1], 0);
  fIndex->DeleteNode(ids[1]);
  EXPECT_EQ(Cache()->ChangeCount(), changes + 3);
  EXPECT_EQ(fStore->Contents(ids[1]), "<missing>");
  EXPECT_EQ(EntryOfNode(ids[1]), nullptr);
}

TEST_F(NodeCache, ReuseRepinsAndClearEmptiesEverything) {
  std::vector<unsigned long> ids = Leaves(2);
  uint8_t* node = fIndex->ReadANode(ids[0], 0);
  fOther->ReadANode(ids[1], 0);
  Cache()->Commit(fIndex);
  EXPECT_EQ(Cache()->EntryOf(node)->inUse, 0);
  // Pins again the entries of this index that the commit released, without another read.
  Cache()->Reuse(fIndex);
  EXPECT_EQ(Cache()->EntryOf(node)->inUse, 1);
  Cache()->DirtyNode(node);
  long changes = Cache()->ChangeCount();
  Cache()->Clear();
  // Clearing two nodes of two indexes, one of them dirty, counts as a single change.
  EXPECT_EQ(Cache()->ChangeCount(), changes + 1);
  for (long i = 0; i < Cache()->EntryCount(); i++) {
    const SNodeCacheEntry* entry = Cache()->Entry(i);
    EXPECT_EQ(entry->nodeId, 0u);
    EXPECT_EQ(entry->isDirty, 0);
    EXPECT_EQ(entry->stamp, 0);
    EXPECT_EQ(entry->owner, nullptr);
  }
  EXPECT_EQ(Cache()->EntryOf(node)->inUse, 1);  // left as it was
}

TEST_F(NodeCache, AFailedWriteBackLeavesTheEntryDirtyAndPinned) {
  std::vector<unsigned long> ids = Leaves(1);
  uint8_t* node = fIndex->ReadANode(ids[0], 0);
  Cache()->DirtyNode(node);
  // The object is removed from the store behind the cache's back, so writing the dirty node at
  // commit must fail.
  ASSERT_EQ(fStore->DeleteObject(ids[0]), 0);
  EXPECT_NE(StoreErrorThrownBy([&] { Cache()->Commit(fIndex); }), 0);
  EXPECT_EQ(Cache()->EntryOf(node)->isDirty, 1);
  EXPECT_EQ(Cache()->EntryOf(node)->inUse, 1);
  // Because the failed commit kept the entry dirty and pinned, the index still owns it and an
  // abort can discard the change.
  Cache()->Abort(fIndex);
}

TEST_F(NodeCache, TheStoreWrappersAbortEmptiesTheCache) {
  std::vector<unsigned long> ids = Leaves(1);
  ASSERT_EQ(fWrapper->LockStore(), 0);
  uint8_t* node = fIndex->ReadANode(ids[0], 0);
  Cache()->DirtyNode(node);
  long changes = Cache()->ChangeCount();
  fWrapper->Abort();
  // Any rise will do here, as it is enough to tell holders of remembered buffers that these may be
  // stale.
  EXPECT_GT(Cache()->ChangeCount(), changes);
  EXPECT_EQ(Cache()->EntryOf(node)->nodeId, 0u);
  EXPECT_EQ(Cache()->EntryOf(node)->isDirty, 0);
  fWrapper->UnlockStore();
}

}  // namespace
