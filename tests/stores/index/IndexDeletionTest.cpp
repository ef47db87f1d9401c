// Removing entries: whole trees emptied down to no node object, successors taken from leaves that fall
// under half full or empty (the leaf rebalanced along its path, nothing lost or repeated), merges and
// moves between siblings, data items out of fields and duplicate chains, refused removals, and damaged
// ids that would loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "tests/stores/index/IndexChecker.h"
#include "tests/stores/index/IndexTestSupport.h"

using namespace index_test;

namespace {

class IndexDeletion : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    fIndex = MakeIndex(Description(kLongKey, kLongKey));
    fBaseline = StoreObjects(fStore.get());
  }

  TreeContents Check() {
    TIndexChecker checker(fIndex, fStore.get());
    TreeContents contents = checker.Check();
    EXPECT_TRUE(contents.sound);
    // Every object beyond those before the tree is one of its nodes.
    std::set<unsigned long> objects = StoreObjects(fStore.get());
    std::set<unsigned long> expected = fBaseline;
    expected.insert(contents.nodeIds.begin(), contents.nodeIds.end());
    EXPECT_EQ(objects, expected);
    return contents;
  }
  std::vector<long> Keys() {
    std::vector<long> keys;
    for (const IndexEntry& entry : Check().entries)
      keys.push_back(long(entry.key));
    return keys;
  }

  TSoupIndex* fIndex = nullptr;
  std::set<unsigned long> fBaseline;
};

TEST_F(IndexDeletion, ThirtyOneKeysAddedAndDeletedLeaveNoNode) {
  for (long key = 1; key <= 31; key++)
    fIndex->Add(LongKey(key), LongKey(key));
  for (long key = 1; key <= 31; key++) {
    EXPECT_EQ(fIndex->Delete(LongKey(key), LongKey(key)), 0) << key;
    EXPECT_EQ(fIndex->LastStatus(), 0);
    Check();
  }
  EXPECT_EQ(fIndex->Info().rootNodeId, 0u);
  EXPECT_EQ(StoreObjects(fStore.get()), fBaseline);
  TSoupIndex reopened;
  reopened.Init(fWrapper.get(), fIndex->InfoId(), nullptr);
  EXPECT_EQ(reopened.Info().rootNodeId, 0u);
}

// Hand-built trees, each losing one key; long keys with data key + 1000.
TEST_F(IndexDeletion, SuccessorsFromLeavesThatFallUnderHalfFull) {
  struct Case {
    const char* name;
    std::function<unsigned long()> build;  // the root
    long removed;
    long depthAfter;
  };
  auto leaf = [&](const std::vector<long>& keys) { return MakeLeaf(fIndex, keys); };
  auto inner = [&](std::vector<long> keys, std::vector<unsigned long> children) {
    return MakeInner(fIndex, keys, children);
  };
  std::vector<long> full;
  for (long key = 7; key <= 36; key++)
    full.push_back(key);
  const Case cases[] = {
      // The right child is the successor's leaf and is emptied: merged with its left sibling.
      {"right child emptied",
       [&] {
         return inner({4}, {leaf({1, 2, 3}), leaf({5})});
       },
       4, 1},
      // The successor's leaf, below the right child, is emptied while the right child keeps keys.
      {"deeper leaf emptied",
       [&] {
         return inner({4}, {inner({2}, {leaf({1}), leaf({3})}),
                            inner({6, 10}, {leaf({5}), leaf({7, 8, 9}), leaf({11, 12, 13})})});
       },
       4, 2},
      {"deeper leaf emptied beside a full sibling",
       [&] {
         return inner({4}, {inner({2}, {leaf({1}), leaf({3})}),
                            inner({6, 37}, {leaf({5}), MakeLeaf(fIndex, full), leaf({38, 39, 40})})});
       },
       4, 3},
      // The successor's leaf keeps keys under half full: the re-descent balances the path.
      {"deeper leaf under half full",
       [&] {
         return inner({4}, {inner({2}, {leaf({1}), leaf({3})}),
                            inner({7, 10}, {leaf({5, 6}), leaf({8, 9}), leaf({11, 12})})});
       },
       4, 2},
      {"internal key of a root over leaves",
       [&] {
         return inner({4, 8}, {leaf({1, 2}), leaf({5, 6}), leaf({9})});
       },
       8, 2},
      {"leaf key of a three-level tree",
       [&] {
         return inner({4}, {inner({2}, {leaf({1}), leaf({3})}), inner({6}, {leaf({5}), leaf({7})})});
       },
       7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fIndex->Destroy();
    fBaseline = StoreObjects(fStore.get());
    unsigned long root = c.build();
    fIndex->SetRootNode(root);
    std::vector<long> before = Keys();
    EXPECT_EQ(fIndex->Delete(LongKey(c.removed), LongKey(c.removed + 1000)), 0);
    before.erase(std::find(before.begin(), before.end(), c.removed));
    EXPECT_EQ(Keys(), before);
    EXPECT_EQ(Check().depth, c.depthAfter);
    for (long key : before) {
      SKey found;
      EXPECT_EQ(fIndex->Find(LongKey(key), &found, nullptr, true), 0) << key;
    }
  }
}

TEST_F(IndexDeletion, DataItemsLeaveFieldsAndChains) {
  TSoupIndex* index = MakeIndex(Description(kStringKey, kLongKey));
  fIndex = index;
  fBaseline = StoreObjects(fStore.get());
  SKey key = StringKey(u"abcde");
  for (long i = 1; i <= 20; i++)
    index->Add(key, LongKey(i));
  EXPECT_EQ(Check().nodeIds.size(), 2u);
  for (long i = 1; i <= 19; i++)
    EXPECT_EQ(index->Delete(key, LongKey(i)), 0) << i;
  TreeContents contents = Check();
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(long(contents.entries[0].data), 20);
  EXPECT_EQ(contents.nodeIds.size(), 1u);
  uint8_t* root = index->ReadANode(index->Info().rootNodeId, 0);
  EXPECT_EQ(index->kfNextDupID(FirstKeyField(root)), 0u);
  EXPECT_EQ(index->kfDupCount(FirstKeyField(root)), 1);
  Cache()->Commit(index);
  // Items along a chain of three nodes, removed from its middle node until it is unlinked.
  for (long i = 21; i <= 300; i++)
    index->Add(key, LongKey(i));
  EXPECT_EQ(Check().nodeIds.size(), 4u);
  for (long i = 150; i <= 270; i++)
    EXPECT_EQ(index->Delete(key, LongKey(i)), 0) << i;
  contents = Check();
  std::vector<long> items;
  for (const IndexEntry& entry : contents.entries)
    items.push_back(long(entry.data));
  std::vector<long> expected;
  for (long i = 20; i <= 300; i++)
    if (i < 150 || i > 270) expected.push_back(i);
  EXPECT_EQ(items, expected);
}

TEST_F(IndexDeletion, RefusedRemovalsChangeNothing) {
  for (long key = 1; key <= 100; key++)
    fIndex->Add(LongKey(key), LongKey(key));
  fIndex->Add(LongKey(50), LongKey(7));
  std::set<unsigned long> objects = StoreObjects(fStore.get());
  std::vector<std::string> before;
  for (unsigned long id : objects)
    before.push_back(fStore->Contents(id));
  auto unchanged = [&] {
    std::vector<std::string> after;
    for (unsigned long id : StoreObjects(fStore.get()))
      after.push_back(fStore->Contents(id));
    EXPECT_EQ(after, before);
  };
  EXPECT_EQ(fIndex->Delete(LongKey(0), LongKey(0)), 2);
  EXPECT_EQ(fIndex->LastStatus(), 2);
  EXPECT_EQ(fIndex->Delete(LongKey(101), LongKey(101)), 2);
  unchanged();
  // The key is there but not the item: a leaf key, an internal one, and one with a data list.
  for (long key : {1L, 16L, 50L})
    EXPECT_EQ(StoreErrorThrownBy([&] { fIndex->Delete(LongKey(key), LongKey(999)); }), kIndexErrNoSuchData)
        << key;
  unchanged();
  for (long e = 0; e < Cache()->EntryCount(); e++)
    EXPECT_FALSE(Cache()->Entry(e)->inUse && Cache()->Entry(e)->nodeId);
  EXPECT_EQ(Check().entries.size(), 101u);
}

// Entries added in a transaction and not yet committed survive a removal of a key that is not there.
TEST_F(IndexDeletion, AbsentKeysKeepEntriesAddedInTheTransaction) {
  for (long key = 1; key <= 100; key++) fIndex->AddInTransaction(LongKey(key), LongKey(key));
  ASSERT_LT(Cache()->EntryCount(), 33);
  EXPECT_EQ(fIndex->Delete(LongKey(500), LongKey(500)), 2);
  Cache()->Commit(fIndex);
  EXPECT_EQ(Check().entries.size(), 100u);
}

TEST_F(IndexDeletion, EmptyTreeAndKeysTooLarge) {
  EXPECT_EQ(fIndex->Delete(LongKey(1), LongKey(1)), 2);
  EXPECT_EQ(fIndex->LastStatus(), 2);
  TSoupIndex* strings = MakeIndex(Description(kStringKey, kStringKey));
  EXPECT_EQ(StoreErrorThrownBy([&] {
              strings->Delete(VariableKey(std::string(78, 'k')), VariableKey(std::string(20, 'd')));
            }),
            kStoreErrBadIndex);
}

// Child ids naming an ancestor: updates end with -48022 instead of walking forever.
TEST_F(IndexDeletion, LoopingIdsEndUpdatesWithAnError) {
  unsigned long leaf = MakeLeaf(fIndex, {1});
  unsigned long root = MakeInner(fIndex, {4}, {leaf, leaf});
  uint8_t* node = fIndex->ReadANode(root, 0);
  SetNodeNo(node, 0, uint32_t(root));
  SetNodeNo(node, 1, uint32_t(root));
  Cache()->DirtyNode(node);
  Cache()->Commit(fIndex);
  fIndex->SetRootNode(root);
  EXPECT_EQ(StoreErrorThrownBy([&] { fIndex->Add(LongKey(2), LongKey(2)); }), kStoreErrBadIndex);
  EXPECT_EQ(StoreErrorThrownBy([&] { fIndex->Delete(LongKey(2), LongKey(2)); }), kStoreErrBadIndex);
  EXPECT_EQ(StoreErrorThrownBy([&] { fIndex->Delete(LongKey(4), LongKey(1004)); }), kStoreErrBadIndex);
  // A duplicate chain that comes back to its first node.
  TSoupIndex* index = MakeIndex(Description(kLongKey, kLongKey));
  for (long i = 0; i < 150; i++)
    index->Add(LongKey(1), LongKey(i));
  uint8_t* field = FirstKeyField(index->ReadANode(index->Info().rootNodeId, 0));
  uint32_t first = index->kfNextDupID(field);
  uint8_t* dupNode = index->ReadADupNode(first);
  PutBigEndian32(dupNode + kDupNextOffset, first);
  Cache()->DirtyNode(dupNode);
  Cache()->Commit(index);
  EXPECT_EQ(StoreErrorThrownBy([&] { index->Add(LongKey(1), LongKey(1000)); }), kStoreErrBadIndex);
  EXPECT_EQ(StoreErrorThrownBy([&] { index->Delete(LongKey(1), LongKey(1000)); }), kStoreErrBadIndex);
}

}  // namespace
