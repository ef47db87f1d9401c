// Lookups and single steps over small trees built node by node: finds, first and last, walks both
// ways, the data items of a key inside its field and along a duplicate chain, empty trees and roots
// without keys, the node cache left unpinned, and damaged ids that would loop.
#include <gtest/gtest.h>

#include <vector>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "tests/stores/index/IndexTestSupport.h"

using namespace index_test;

namespace {

class IndexLookup : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    fIndex = MakeIndex(Description(kLongKey, kLongKey));
  }

  // This overload hides the inherited one of the same name, hence the qualified call. There is one
  // more child than keys: child i holds the keys below key i, and the last child those above the
  // last key.
  unsigned long MakeInner(const std::vector<long>& keys, const std::vector<unsigned long>& children) {
    return IndexTest::MakeInner(fIndex, keys, children);
  }

  // Leaves {1,2,3} {5,6} {8,9} under a root {4,7}.
  void MakeTwoLevels() {
    // Keys 4 and 7 live in the root with their own data and are not repeated in a leaf, so a full
    // walk has to alternate between levels. Each key's data item is the key plus 1000.
    unsigned long a = MakeLeaf(fIndex, {1, 2, 3});
    unsigned long b = MakeLeaf(fIndex, {5, 6});
    unsigned long c = MakeLeaf(fIndex, {8, 9});
    fIndex->SetRootNode(MakeInner({4, 7}, {a, b, c}));
  }

  // One leaf: key 1 (11), key 5 (7 and 3 in its field, 9 in a duplicate node), key 8 (88).
  void MakeDupLeaf() {
    uint8_t* leaf = fIndex->NewNode();
    uint8_t* dupNode = fIndex->NewDupNode();
    // The item goes into the duplicate node first; the key field is linked to that node further
    // down.
    ASSERT_TRUE(fIndex->AppendDupData(dupNode, LongKey(9)));
    uint8_t field[kIndexNodeSize];
    SKey first = LongKey(7);
    fIndex->kfAssembleKeyField(field, LongKey(5), &first);
    // The field is converted before it receives a second item and a chain id.
    fIndex->kfConvertKeyField(1, field);
    // The insert position is the end of the field less its trailer, which is just past item 7.
    // Item 3 therefore follows 7, giving insertion order and not sorted order.
    fIndex->kfInsertData(field, field + KeyFieldLength(field) - kKeyFieldTrailerSize, LongKey(3));
    fIndex->kfSetNextDupID(field, NodeId(dupNode));
    uint8_t one[kIndexNodeSize];
    SKey data = LongKey(11);
    // The buffer is used again for key 8 after key 1 has been put into the node.
    fIndex->kfAssembleKeyField(one, LongKey(1), &data);
    PutKeyIntoNode(one, 0, leaf, 0);
    PutKeyIntoNode(field, 0, leaf, 1);
    data = LongKey(88);
    fIndex->kfAssembleKeyField(one, LongKey(8), &data);
    PutKeyIntoNode(one, 0, leaf, 2);
    // The id is taken before the commit, and the node pointer is not used after it.
    unsigned long leafId = NodeId(leaf);
    Cache()->Commit(fIndex);
    fIndex->SetRootNode(leafId);
  }

  // No node of the index stays pinned (an aborted entry holds no node).
  void ExpectNothingPinned() {
    for (long i = 0; i < Cache()->EntryCount(); i++) {
      const SNodeCacheEntry* entry = Cache()->Entry(i);
      EXPECT_FALSE(entry->nodeId != 0 && entry->inUse) << i;
    }
  }

  // Every entry forward through `First` and `Next` (mode 0), and backward through `Last` and
  // `Prior`, as pairs (key, data).
  std::vector<std::pair<long, long>> Walk(bool forward) {
    std::vector<std::pair<long, long>> entries;
    SKey key;
    SKey data;
    long result = forward ? fIndex->First(&key, &data) : fIndex->Last(&key, &data);
    // The cap of 100 entries ends a walk that cycles; the result is then still 0 and the check
    // after the loop fails.
    while (result == 0 && entries.size() < 100) {
      entries.emplace_back(long(key), long(data));
      // The position is copied because key and data also receive the answer of the same call.
      SKey k = key;
      SKey d = data;
      result = forward ? fIndex->Next(k, d, 0, &key, &data) : fIndex->Prior(k, d, false, &key, &data);
    }
    // A walk that runs off the end answers 3. First and Last answer 2 on an empty tree, so this
    // helper needs at least one entry.
    EXPECT_EQ(result, 3);
    return entries;
  }

  TSoupIndex* fIndex = nullptr;
};

TEST_F(IndexLookup, EmptyTreeAnswersWithoutWriting) {
  // The values 77 and 78 are markers: they must survive the calls, since an empty tree has no
  // entry to write.
  SKey key = LongKey(77);
  SKey data = LongKey(78);
  EXPECT_EQ(fIndex->Find(LongKey(1), &key, &data, true), 3);
  EXPECT_EQ(fIndex->First(&key, &data), 2);
  EXPECT_EQ(fIndex->Last(&key, &data), 2);
  EXPECT_EQ(fIndex->Next(LongKey(1), LongKey(2), 0, &key, &data), 2);
  EXPECT_EQ(fIndex->Prior(LongKey(1), LongKey(2), false, &key, &data), 2);
  EXPECT_EQ(long(key), 77);
  EXPECT_EQ(long(data), 78);
  EXPECT_EQ(fIndex->ReadRootNode(false), nullptr);
}

TEST_F(IndexLookup, RootWithoutKeysIsAnEmptyTree) {
  fIndex->CreateFirstRoot();
  Cache()->Commit(fIndex);
  // Unlike the tree with root id 0, this one has a root node, but the node holds no keys. The
  // lookups must give the same answers for both.
  EXPECT_NE(fIndex->Info().rootNodeId, 0u);
  SKey key;
  EXPECT_EQ(fIndex->Find(LongKey(1), &key, nullptr, true), 3);
  EXPECT_EQ(fIndex->First(&key, nullptr), 2);
  EXPECT_EQ(fIndex->Last(&key, nullptr), 2);
  EXPECT_EQ(fIndex->Next(LongKey(1), LongKey(2), 0, &key, nullptr), 2);
  // Mode 1 answers 3 on this tree where mode 0 answers 2.
  EXPECT_EQ(fIndex->Next(LongKey(1), LongKey(2), 1, &key, nullptr), 3);
  ExpectNothingPinned();
}

TEST_F(IndexLookup, FindsExactAndNextGreater) {
  MakeTwoLevels();
  struct Case {
    // Result 0 is an exact match, 2 means the next greater key was returned, and 3 means there is
    // none, so the key column is unused for 10. Sought key 4 is found in the root, the others in
    // or below the leaves.
    long sought, result, key;
  } cases[] = {{4, 0, 4}, {1, 0, 1}, {9, 0, 9}, {6, 0, 6}, {0, 2, 1}, {-5, 2, 1}, {10, 3, 0}};
  for (const Case& c : cases) {
    SKey key;
    SKey data;
    EXPECT_EQ(fIndex->Find(LongKey(c.sought), &key, &data, true), c.result) << c.sought;
    if (c.result != 3) {
      EXPECT_EQ(long(key), c.key) << c.sought;
      EXPECT_EQ(long(data), c.key + 1000) << c.sought;
    }
    ExpectNothingPinned();
  }
}

TEST_F(IndexLookup, WalksBothWaysAndStepsFromAbsentKeys) {
  MakeTwoLevels();
  std::vector<std::pair<long, long>> expected;
  for (long k = 1; k <= 9; k++)
    expected.emplace_back(k, k + 1000);
  EXPECT_EQ(Walk(true), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Walk(false), expected);
  SKey key;
  // Key 10 is not in the tree, so there is no position to step from and the answer is 2, not the 3
  // of a walk's end.
  EXPECT_EQ(fIndex->Next(LongKey(10), LongKey(1010), 0, &key, nullptr), 2);
  // Mode 1 moves to the next key and ignores the data item: key 3 holds 1003, yet 0 is accepted.
  // The step climbs from the end of a leaf to key 4 in the root.
  EXPECT_EQ(fIndex->Next(LongKey(3), LongKey(0), 1, &key, nullptr), 0);
  EXPECT_EQ(long(key), 4);
  EXPECT_EQ(fIndex->Next(LongKey(9), LongKey(1009), 1, &key, nullptr), 3);
  // Mode 2 stays within the key, and key 4 has a single item.
  EXPECT_EQ(fIndex->Next(LongKey(4), LongKey(1004), 2, &key, nullptr), 3);
  EXPECT_EQ(fIndex->Prior(LongKey(1), LongKey(1001), true, &key, nullptr), 3);
  EXPECT_EQ(fIndex->Prior(LongKey(5), LongKey(1005), true, &key, nullptr), 0);
  EXPECT_EQ(long(key), 4);
  ExpectNothingPinned();
}

// Key 5 holds 7 and 3 in its field and 9 in a duplicate node; keys 1 and 8 hold one item each.
TEST_F(IndexLookup, StepsThroughAKeysItemsInTheOrderAdded) {
  MakeDupLeaf();
  std::vector<std::pair<long, long>> expected = {{1, 11}, {5, 7}, {5, 3}, {5, 9}, {8, 88}};
  EXPECT_EQ(Walk(true), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Walk(false), expected);

  SKey key;
  SKey item;
  EXPECT_EQ(fIndex->Find(LongKey(5), &key, &item, true), 0);
  EXPECT_EQ(long(item), 7);
  // Item 9 is the last of key 5, so mode 2 has nowhere to go.
  EXPECT_EQ(fIndex->Next(LongKey(5), LongKey(9), 2, &key, &item), 3);
  // Mode 1 skips the remaining items 3 and 9.
  EXPECT_EQ(fIndex->Next(LongKey(5), LongKey(7), 1, &key, &item), 0);
  EXPECT_EQ(long(key), 8);
  // Key 5 exists but has no item 4, and mode 0 needs the exact pair.
  EXPECT_EQ(fIndex->Next(LongKey(5), LongKey(4), 0, &key, &item), 2);
  // Stepping back into key 5 lands on its last item, which is in the duplicate node and not in the
  // key field.
  EXPECT_EQ(fIndex->Prior(LongKey(8), LongKey(88), false, &key, &item), 0);
  EXPECT_EQ(long(item), 9);
  EXPECT_EQ(fIndex->Prior(LongKey(5), LongKey(9), true, &key, &item), 0);
  EXPECT_EQ(long(key), 1);
  ExpectNothingPinned();
}

// A child id naming its own node: `Find` answers the error, the others pass it on; both drop their
// cache entries.
TEST_F(IndexLookup, LoopingIdsEndWithAnError) {
  unsigned long leaf = MakeLeaf(fIndex, {1});
  // The root's id is unknown until the node exists, so it is built with real children first and
  // then pointed at itself.
  unsigned long root = MakeInner({4}, {leaf, leaf});
  uint8_t* node = fIndex->ReadANode(root, 0);
  SetNodeNo(node, 0, uint32_t(root));
  SetNodeNo(node, 1, uint32_t(root));
  // The node is marked as changed before the commit so that the looping ids are written out.
  Cache()->DirtyNode(node);
  Cache()->Commit(fIndex);
  fIndex->SetRootNode(root);
  EXPECT_EQ(fIndex->Find(LongKey(1), nullptr, nullptr, true), kStoreErrBadIndex);
  ExpectNothingPinned();
  for (int op = 0; op < 3; op++) {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] {
      if (op == 0) fIndex->First(nullptr, nullptr);
      if (op == 1) fIndex->Last(nullptr, nullptr);
      // Key 4 is found in the root at once; the loop is met when the step goes down to the child
      // on its right.
      if (op == 2) fIndex->Next(LongKey(4), LongKey(1004), 1, nullptr, nullptr);
    });
    ASSERT_NE(caught, nullptr) << op;
    // The exception carries the error code in its data pointer.
    EXPECT_EQ(long(reinterpret_cast<intptr_t>(caught->data)), kStoreErrBadIndex) << op;
    ExpectNothingPinned();
  }
}

TEST_F(IndexLookup, StoreAbortedRereadsTheRoot) {
  MakeTwoLevels();
  unsigned long root = fIndex->Info().rootNodeId;
  EXPECT_EQ(fIndex->StoreAborted(), 0);
  // The id is unchanged after the reread, so SetRootNode had already written it to the info
  // object.
  EXPECT_EQ(fIndex->Info().rootNodeId, root);
  SKey key;
  EXPECT_EQ(fIndex->Last(&key, nullptr), 0);
  EXPECT_EQ(long(key), 9);
}

TEST_F(IndexLookup, FindPriorAnswersTheLastEntryAtOrBelowAKey) {
  MakeDupLeaf();
  struct Case {
    long sought;
    bool strict;
    // Strict excludes the sought key itself, and the result still tells whether that key exists.
    // Seeking 5 strictly answers 0 with key 1, because 5 is present; seeking 6 answers 2 with key
    // 5 and its last item 9. Result 3 means nothing lies below.
    long result, key, data;
  } cases[] = {
      {0, false, 3, 0, 0}, {1, true, 3, 0, 0},  {9, false, 2, 8, 88}, {5, false, 0, 5, 9},
      {5, true, 0, 1, 11}, {6, false, 2, 5, 9}, {8, false, 0, 8, 88}, {1, false, 0, 1, 11},
  };
  for (const Case& c : cases) {
    SKey key;
    SKey data;
    EXPECT_EQ(fIndex->FindPrior(LongKey(c.sought), &key, &data, true, c.strict), c.result) << c.sought;
    if (c.result != 3) {
      EXPECT_EQ(long(key), c.key) << c.sought;
      EXPECT_EQ(long(data), c.data) << c.sought;
    }
  }
  ExpectNothingPinned();
}

TEST_F(IndexLookup, DestroyDeletesEveryNode) {
  MakeDupLeaf();
  unsigned long root = fIndex->Info().rootNodeId;
  EXPECT_GT(fIndex->TotalSize(), kIndexInfoSize);
  fIndex->Destroy();
  EXPECT_EQ(fIndex->Info().rootNodeId, 0u);
  EXPECT_EQ(fIndex->TotalSize(), kIndexInfoSize);
  long size = 0;
  EXPECT_NE(fStore->GetObjectSize(root, &size), 0);
  // Rereading the info object still gives root 0, so Destroy stored the cleared id and did not
  // just reset it in memory.
  EXPECT_EQ(fIndex->StoreAborted(), 0);
  EXPECT_EQ(fIndex->Info().rootNodeId, 0u);
  EXPECT_EQ(fIndex->First(nullptr, nullptr), 2);
  // A second call meets a tree without a root and has nothing to delete.
  fIndex->Destroy();
  ExpectNothingPinned();
}

}  // namespace
