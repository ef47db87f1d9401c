// Adding entries: the first root, splits by bytes into 15, 1 and 15, roots that grow, entries refused
// with 1 (present already, or a second item without duplicates) and -48022 (too large) leaving the
// index as it was, data lists kept in the order added inside the field and along duplicate chains,
// and `AddInTransaction` bounding the node cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "tests/stores/index/IndexChecker.h"
#include "tests/stores/index/IndexTestSupport.h"

using namespace index_test;

namespace {

class IndexInsertion : public IndexTest {
 protected:
  TreeContents Check(TSoupIndex* index) {
    TIndexChecker checker(index, fStore.get());
    TreeContents contents = checker.Check();
    EXPECT_TRUE(contents.sound);
    return contents;
  }
  // The keys of a node as longs.
  std::vector<long> NodeKeys(TSoupIndex* index, unsigned long id) {
    uint8_t* node = index->ReadANode(id, 0);
    std::vector<long> keys;
    for (long i = 0; i < NodeKeyCount(node); i++) {
      SKey key;
      index->KeyOfField(KeyFieldAdr(node, i), &key);
      keys.push_back(long(key));
    }
    Cache()->Commit(index);
    return keys;
  }
  std::vector<std::pair<long, long>> LongEntries(const TreeContents& contents) {
    std::vector<std::pair<long, long>> entries;
    for (const IndexEntry& entry : contents.entries)
      entries.emplace_back(long(entry.key), long(entry.data));
    return entries;
  }
};

TEST_F(IndexInsertion, ThirtyOneAscendingLongKeysSplitIntoFifteenOneFifteen) {
  TSoupIndex* index = MakeIndex(Description(kLongKey, kLongKey));
  EXPECT_EQ(index->Info().rootNodeId, 0u);
  for (long key = 1; key <= 31; key++) {
    EXPECT_EQ(index->Add(LongKey(key), LongKey(key * 10)), 0);
    if (key == 1) {
      EXPECT_NE(index->Info().rootNodeId, 0u);
    }
  }
  TreeContents contents = Check(index);
  EXPECT_EQ(contents.depth, 2);
  EXPECT_EQ(contents.entries.size(), 31u);
  uint8_t* root = index->ReadANode(index->Info().rootNodeId, 0);
  ASSERT_EQ(NodeKeyCount(root), 1);
  unsigned long left = FirstNodeNo(root);
  unsigned long right = LastNodeNo(root);
  Cache()->Commit(index);
  EXPECT_EQ(NodeKeys(index, index->Info().rootNodeId), std::vector<long>{16});
  std::vector<long> low(15), high(15);
  for (long i = 0; i < 15; i++) {
    low[size_t(i)] = i + 1;
    high[size_t(i)] = i + 17;
  }
  EXPECT_EQ(NodeKeys(index, left), low);
  EXPECT_EQ(NodeKeys(index, right), high);
  // The info object names the new root.
  TSoupIndex reopened;
  reopened.Init(fWrapper.get(), index->InfoId(), nullptr);
  EXPECT_EQ(reopened.Info().rootNodeId, index->Info().rootNodeId);
}

TEST_F(IndexInsertion, RefusedEntriesLeaveTheIndexAsItWas) {
  struct Case {
    int duplicates;
    long key;
    long data;
    long error;
  };
  // Keys 1 to 40 with data key * 10 are in each index first.
  const Case cases[] = {
      {2, 7, 70, kIndexErrDuplicateEntry},  // present already
      {0, 7, 71, kIndexErrDuplicateEntry},  // a second item without duplicates
      {1, 7, 71, kIndexErrDuplicateEntry},
      {0, 7, 70, kIndexErrDuplicateEntry},
  };
  for (const Case& c : cases) {
    IndexInfo info = Description(kLongKey, kLongKey);
    info.duplicates = c.duplicates;
    TSoupIndex* index = MakeIndex(info);
    for (long key = 1; key <= 40; key++)
      index->Add(LongKey(key), LongKey(key * 10));
    std::set<unsigned long> objects = StoreObjects(fStore.get());
    std::vector<std::string> before;
    for (unsigned long id : objects)
      before.push_back(fStore->Contents(id));
    EXPECT_EQ(StoreErrorThrownBy([&] { index->Add(LongKey(c.key), LongKey(c.data)); }), c.error);
    std::vector<std::string> after;
    for (unsigned long id : StoreObjects(fStore.get()))
      after.push_back(fStore->Contents(id));
    EXPECT_EQ(after, before) << c.duplicates;
    EXPECT_EQ(Check(index).entries.size(), 40u);
  }
  // A key field over 100 bytes: a 78-byte string key with a 20-byte string data item.
  TSoupIndex* strings = MakeIndex(Description(kStringKey, kStringKey));
  EXPECT_EQ(StoreErrorThrownBy(
                [&] { strings->Add(VariableKey(std::string(78, 'k')), VariableKey(std::string(20, 'd'))); }),
            kStoreErrBadIndex);
  EXPECT_EQ(strings->Info().rootNodeId, 0u);
}

TEST_F(IndexInsertion, DataItemsKeepTheOrderAddedInsideTheFieldAndAlongTheChain) {
  TSoupIndex* index = MakeIndex(Description(kStringKey, kLongKey));
  SKey key = StringKey(u"abcde");
  // Data items 1000 down to 856: 19 inside the field, 124 in the first duplicate node, 2 in a second.
  std::vector<long> added;
  for (long i = 0; i < 145; i++) {
    long data = 1000 - i;
    EXPECT_EQ(index->Add(key, LongKey(data)), 0);
    added.push_back(data);
    if (i == 18 || i == 19) {
      uint8_t* root = index->ReadANode(index->Info().rootNodeId, 0);
      uint8_t* field = FirstKeyField(root);
      EXPECT_EQ(KeyFieldKind(field), kKindDataList);
      EXPECT_EQ(KeyFieldLength(field), 96);
      EXPECT_EQ(index->kfDupCount(field), 19);
      EXPECT_EQ(index->kfNextDupID(field) != 0, i == 19);
      Cache()->Commit(index);
    }
  }
  TreeContents contents = Check(index);
  std::vector<long> items;
  for (const auto& [k, data] : LongEntries(contents))
    items.push_back(data);
  EXPECT_EQ(items, added);
  EXPECT_EQ(contents.nodeIds.size(), 3u);
  uint8_t* root = index->ReadANode(index->Info().rootNodeId, 0);
  uint8_t* first = index->ReadADupNode(index->kfNextDupID(FirstKeyField(root)));
  EXPECT_EQ(DupCount(first), 124);
  EXPECT_EQ(DupFree(first), 0);
  EXPECT_EQ(DupCount(index->ReadADupNode(DupNextId(first))), 2);
  Cache()->Commit(index);
  // The same item again is refused wherever it lies.
  for (long data : {1000L, 990L, 900L, 856L})
    EXPECT_EQ(StoreErrorThrownBy([&] { index->Add(key, LongKey(data)); }), kIndexErrDuplicateEntry) << data;
}

TEST_F(IndexInsertion, GrowingDataListsSplitTheirNode) {
  // Few keys with many items: fields grow inside a node until it splits around them.
  TSoupIndex* index = MakeIndex(Description(kLongKey, kLongKey));
  std::vector<std::pair<long, long>> expected;
  for (long data = 0; data < 30; data++) {
    for (long key = 0; key < 20; key++) {
      index->Add(LongKey(key), LongKey(data));
    }
  }
  for (long key = 0; key < 20; key++)
    for (long data = 0; data < 30; data++)
      expected.emplace_back(key, data);
  TreeContents contents = Check(index);
  EXPECT_GE(contents.depth, 2);
  EXPECT_EQ(LongEntries(contents), expected);
}

TEST_F(IndexInsertion, RandomInsertsKeepTheTreeSoundAndOrdered) {
  struct Kind {
    const char* name;
    IndexInfo info;
  };
  const Kind kinds[] = {
      {"long", Description(kLongKey, kLongKey)},
      {"descending strings", Description(kStringKey, kLongKey, 0xFFFFFFFF, 0xFF, 1)},
  };
  for (const Kind& kind : kinds) {
    TSoupIndex* index = MakeIndex(kind.info);
    std::mt19937 random(7);
    std::vector<SKey> keys;
    for (long i = 0; i < 3000; i++) {
      SKey key = kind.info.keyType == kLongKey
                     ? LongKey(long(random()))
                     : StringKey(std::u16string(size_t(1 + random() % 39), char16_t(u'a' + random() % 26)) +
                                 std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'0' + i % 10) +
                                 char16_t(u'A' + i / 26 % 26) + char16_t(u'A' + i / 676));
      if (StoreErrorThrownBy([&] { index->Add(key, LongKey(i)); }) == 0) keys.push_back(key);
    }
    TreeContents contents = Check(index);
    EXPECT_EQ(contents.entries.size(), keys.size()) << kind.name;
    EXPECT_GE(contents.depth, 3) << kind.name;
  }
}

TEST_F(IndexInsertion, AddInTransactionCommitsOnlyAtThirtyThreeEntries) {
  TSoupIndex* index = MakeIndex(Description(kLongKey, kLongKey));
  for (long key = 0; key < 4000; key += 2)
    index->Add(LongKey(key), LongKey(key));
  fStore->ResetCounts();
  std::vector<long> keys;
  for (long key = 1; key < 4000; key += 2)
    keys.push_back(key);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  bool committed = false;
  for (long i = 0; i < 400 && !committed; i++) {
    long key = keys[size_t(i)];
    EXPECT_EQ(StoreErrorThrownBy([&] { index->AddInTransaction(LongKey(key), LongKey(key)); }), 0) << i;
    committed = fStore->Calls("ReplaceObject") > 0;
    if (committed) {
      // The commit came with the 33rd entry and shrank the cache.
      EXPECT_EQ(Cache()->EntryCount(), TNodeCache::kCommittedEntries);
    } else {
      // Nothing written yet: every changed node stays pinned, fewer than 33 entries in all.
      EXPECT_LT(Cache()->EntryCount(), 33);
      for (long e = 0; e < Cache()->EntryCount(); e++)
        EXPECT_TRUE(!Cache()->Entry(e)->isDirty || Cache()->Entry(e)->inUse);
    }
  }
  EXPECT_TRUE(committed);
  Cache()->Commit(index);
  Check(index);
}

}  // namespace
