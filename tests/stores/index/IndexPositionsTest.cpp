// Remembered positions and walks: states made by finds and steps, steps from them through a key's
// items inside its field and along its duplicate chain, empty trees and roots without keys, the nodes
// they leave pinned, `Search` with its stop tests and its bound of 33 cached entries, and `Find` on a
// string index with a sort table.
#include <gtest/gtest.h>

#include <vector>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "tests/objects/SortTableFixture.h"
#include "tests/stores/index/IndexTestSupport.h"

using namespace index_test;

namespace {

struct StopAt {
  long least;
  std::vector<long> offered;
  TNodeCache* cache;
  long largestCache = 0;
};

long StopAtLeast(const SKey& key, const SKey&, void* refCon) {
  auto* stop = static_cast<StopAt*>(refCon);
  stop->offered.push_back(long(key));
  stop->largestCache = std::max(stop->largestCache, stop->cache->EntryCount());
  return long(key) >= stop->least ? 1 : 0;
}

class IndexPositions : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    fIndex = MakeIndex(Description(kLongKey, kLongKey));
  }
  // The key and data in the work field.
  std::pair<long, long> At(const uint8_t* field) {
    SKey key;
    SKey data;
    fIndex->kfDisassembleKeyField(field, &key, &data);
    return {long(key), long(data)};
  }
  void SetField(long key, long data) {
    SKey d = LongKey(data);
    fIndex->kfAssembleKeyField(fField, LongKey(key), &d);
  }
  long PinnedEntries() {
    long pinned = 0;
    for (long i = 0; i < Cache()->EntryCount(); i++)
      pinned += Cache()->Entry(i)->nodeId != 0 && Cache()->Entry(i)->inUse ? 1 : 0;
    return pinned;
  }

  TSoupIndex* fIndex = nullptr;
  uint8_t fField[kIndexNodeSize];
};

TEST_F(IndexPositions, EmptyTreesAndRootsWithoutKeysGiveNoState) {
  IndexState state;
  SetField(1, 1);
  EXPECT_EQ(fIndex->FindAndGetState(fField, &state), 3);
  EXPECT_EQ(fIndex->FindLastAndGetState(fField, &state), 3);
  EXPECT_EQ(fIndex->FindPriorAndGetState(fField, false, &state), 3);
  EXPECT_EQ(fIndex->MoveAndGetState(true, 0, fField, &state), 3);
  EXPECT_EQ(state.node, nullptr);
  fIndex->CreateFirstRoot();
  Cache()->Commit(fIndex);
  EXPECT_EQ(fIndex->FindLastAndGetState(fField, &state), 3);
  EXPECT_EQ(state.node, nullptr);
  EXPECT_EQ(fIndex->FindAndGetState(fField, &state), 3);
  Cache()->Commit(fIndex);
}

// Key 5 holds 7 and 3 in its field and 9 and 10 in two duplicate nodes; keys 1 and 8 one item each;
// keys 20 to 100 fill further leaves.
TEST_F(IndexPositions, StepsFromStatesFollowEveryItemBothWays) {
  for (auto [key, data] : std::vector<std::pair<long, long>>{{1, 11}, {5, 7}, {5, 3}, {8, 88}})
    fIndex->Add(LongKey(key), LongKey(data));
  for (long key = 20; key <= 100; key++)
    fIndex->Add(LongKey(key), LongKey(key));
  // 17 fillers complete the field's 19 items, 123 more and 9 fill a duplicate node, 10 starts a second;
  // then the fillers go.
  for (long data = 100; data < 100 + 17 + 123; data++)
    fIndex->Add(LongKey(5), LongKey(data));
  fIndex->Add(LongKey(5), LongKey(9));
  fIndex->Add(LongKey(5), LongKey(10));
  for (long data = 100; data < 100 + 17 + 123; data++)
    fIndex->Delete(LongKey(5), LongKey(data));
  const std::vector<std::pair<long, long>> order = {{1, 11}, {5, 7}, {5, 3}, {5, 9}, {5, 10}, {8, 88}};
  // From every entry, a step forward and back in each mode, first from the root and then from a state
  // reached by a step.
  struct Case {
    size_t from;
    bool forward;
    long mode;
    long result;
    size_t to;
  };
  const Case cases[] = {
      {0, true, 0, 0, 1},  {1, true, 0, 0, 2},  {2, true, 0, 0, 3},  {3, true, 0, 0, 4},  {4, true, 0, 0, 5},
      {1, true, 1, 0, 5},  {3, true, 1, 0, 5},  {4, true, 2, 3, 0},  {2, true, 2, 0, 3},  {5, false, 0, 0, 4},
      {4, false, 0, 0, 3}, {3, false, 0, 0, 2}, {2, false, 0, 0, 1}, {1, false, 0, 0, 0}, {1, false, 2, 3, 0},
      {4, false, 2, 0, 3}, {5, false, 1, 0, 4}, {3, false, 1, 0, 0}, {0, false, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.forward ? " forward" : " backward") << " mode "
                                    << c.mode);
    IndexState state;
    SetField(order[c.from].first, order[c.from].second);
    EXPECT_EQ(fIndex->MoveAndGetState(c.forward, c.mode, fField, &state), c.result);
    if (c.result == 0) {
      EXPECT_EQ(At(fField), order[c.to]);
    }
    Cache()->Commit(fIndex);
    // The same step from a state at the entry, reached from its neighbour.
    bool fromBefore = c.from > 0;
    SetField(order[fromBefore ? c.from - 1 : c.from + 1].first,
             order[fromBefore ? c.from - 1 : c.from + 1].second);
    ASSERT_EQ(fIndex->MoveAndGetState(fromBefore, 0, fField, &state), 0);
    ASSERT_EQ(At(fField), order[c.from]);
    EXPECT_EQ(fIndex->MoveUsingState(c.forward, c.mode, fField, &state), c.result);
    if (c.result == 0) {
      EXPECT_EQ(At(fField), order[c.to]);
    }
    EXPECT_GT(PinnedEntries(), 0);
    Cache()->Commit(fIndex);
  }
  // A whole walk each way from the first and the last state.
  IndexState state;
  SetField(0, 0);
  ASSERT_EQ(fIndex->FindAndGetState(fField, &state), 2);
  std::vector<std::pair<long, long>> walked;
  for (long result = 0; result == 0; result = fIndex->MoveUsingState(true, 0, fField, &state))
    walked.push_back(At(fField));
  EXPECT_EQ(walked.size(), order.size() + 81);
  EXPECT_TRUE(std::equal(order.begin(), order.end(), walked.begin()));
  ASSERT_EQ(fIndex->FindLastAndGetState(fField, &state), 0);
  EXPECT_EQ(At(fField), std::make_pair(100L, 100L));
  walked.clear();
  for (long result = 0; result == 0; result = fIndex->MoveUsingState(false, 0, fField, &state))
    walked.push_back(At(fField));
  ASSERT_EQ(walked.size(), order.size() + 81);
  EXPECT_TRUE(std::equal(order.rbegin(), order.rend(), walked.end() - long(order.size())));
  Cache()->Commit(fIndex);
}

// A duplicate chain whose last node names its first: walks forward through the key's items end with
// -48022 instead of going round for ever.
TEST_F(IndexPositions, WalksIntoAChainThatComesBackEndWithAnError) {
  for (long data = 0; data < 150; data++)
    fIndex->Add(LongKey(1), LongKey(data));
  fIndex->Add(LongKey(2), LongKey(2));
  uint8_t* field = FirstKeyField(fIndex->ReadANode(fIndex->Info().rootNodeId, 0));
  uint32_t first = fIndex->kfNextDupID(field);
  uint8_t* last = fIndex->LastDupNode(field);
  ASSERT_NE(NodeId(last), first);
  PutBigEndian32(last + kDupNextOffset, first);
  Cache()->DirtyNode(last);
  Cache()->Commit(fIndex);
  StopAt stop{1 << 30, {}, Cache()};
  EXPECT_EQ(StoreErrorThrownBy(
                [&] { fIndex->Search(true, nullptr, nullptr, StopAtLeast, &stop, nullptr, nullptr); }),
            kStoreErrBadIndex);
  EXPECT_EQ(PinnedEntries(), 0);
  SetField(1, 20);  // the last of the 21 items inside the field
  IndexState state;
  EXPECT_EQ(StoreErrorThrownBy([&] { fIndex->MoveAndGetState(true, 0, fField, &state); }), kStoreErrBadIndex);
  Cache()->Abort(fIndex);
  EXPECT_EQ(StoreErrorThrownBy([&] { fIndex->Next(LongKey(1), LongKey(20), 0, nullptr, nullptr); }),
            kStoreErrBadIndex);
}

TEST_F(IndexPositions, FindPriorAndGetStateTakesTheLastEntryAtOrBelow) {
  for (long key : {10, 20, 30})
    fIndex->Add(LongKey(key), LongKey(key));
  for (long data : {21, 22})
    fIndex->Add(LongKey(20), LongKey(data));
  struct Case {
    long sought;
    bool strict;
    long result;
    std::pair<long, long> entry;
  } cases[] = {
      {5, false, 3, {}},       {10, true, 3, {}},        {10, false, 0, {10, 10}}, {20, false, 0, {20, 22}},
      {20, true, 0, {10, 10}}, {25, false, 2, {20, 22}}, {30, true, 0, {20, 22}},  {35, false, 2, {30, 30}},
  };
  for (const Case& c : cases) {
    IndexState state;
    SetField(c.sought, 0);
    EXPECT_EQ(fIndex->FindPriorAndGetState(fField, c.strict, &state), c.result) << c.sought << c.strict;
    if (c.result != 3) {
      EXPECT_EQ(At(fField), c.entry) << c.sought << c.strict;
    }
    Cache()->Commit(fIndex);
    SKey key;
    SKey data;
    EXPECT_EQ(fIndex->FindPrior(LongKey(c.sought), &key, &data, true, c.strict), c.result) << c.sought;
  }
}

TEST_F(IndexPositions, SearchStopsWhereTheTestSaysAndBoundsTheCache) {
  for (long key = 1; key <= 20; key++)
    fIndex->Add(LongKey(key), LongKey(key));
  struct Case {
    bool forward;
    long start;  // 0: from the first entry
    long least;
    long result;
    long found;
  } cases[] = {{true, 5, 10, 0, 10},  {true, 20, 10, 3, 0}, {true, 0, 10, 0, 10}, {true, 0, 1, 0, 1},
               {false, 15, 0, 0, 14}, {false, 1, 0, 3, 0},  {true, 7, 100, 3, 0}};
  for (const Case& c : cases) {
    StopAt stop{c.least, {}, Cache()};
    SKey found = LongKey(-1);
    SKey start = LongKey(c.start);
    long result = fIndex->Search(c.forward, c.start != 0 ? &start : nullptr, c.start != 0 ? &start : nullptr,
                                 StopAtLeast, &stop, &found, nullptr);
    EXPECT_EQ(result, c.result) << c.start;
    if (c.result == 0) {
      EXPECT_EQ(long(found), c.found) << c.start;
    }
    // The start entry is never offered.
    if (c.start != 0) {
      EXPECT_EQ(std::count(stop.offered.begin(), stop.offered.end(), c.start), 0);
    }
    EXPECT_EQ(PinnedEntries(), 0);
  }
  // A walk over many leaves offers every entry once, in order, with the cache held near 33 entries.
  fIndex->Destroy();
  for (long key = 1; key <= 3000; key++)
    fIndex->Add(LongKey(key), LongKey(key));
  StopAt stop{1 << 30, {}, Cache()};
  SKey start = LongKey(1);
  EXPECT_EQ(fIndex->Search(true, &start, &start, StopAtLeast, &stop, nullptr, nullptr), 3);
  ASSERT_EQ(stop.offered.size(), 2999u);
  for (size_t i = 0; i < stop.offered.size(); i++)
    ASSERT_EQ(stop.offered[i], long(i) + 2);
  EXPECT_GE(stop.largestCache, 33);
  EXPECT_LE(stop.largestCache, 33 + 4);
  EXPECT_EQ(PinnedEntries(), 0);
}

class IndexFindSortTable : public IndexTest {};

TEST_F(IndexFindSortTable, FindsTheFirstOfTheKeysThatSortAlike) {
  std::vector<uint8_t> table = sort_test::LatinTable();
  TSoupIndex* index = MakeIndex(Description(kStringKey, kLongKey), sort_test::AsTable(table));
  long data = 0;
  for (const char16_t* text : {u"abc", u"abd", u"\u00e9te", u"XYZ", u"zz"})
    index->Add(StringKey(text), LongKey(data++));
  struct Case {
    const char16_t* sought;
    bool exactKey;
    long result;
    const char16_t* found;
  } cases[] = {
      {u"ABC", false, 0, u"abc"},  // its lowest-sorting form is stored
      {u"ABC", true, 2, u"abd"},   // from the text itself: a greater key
      {u"XYZ", false, 0, u"XYZ"},  // the next key's text compares equal under the table
      {u"XyZ", false, 2, u"XYZ"}, {u"ETE", false, 2, u"\u00e9te"}, {u"zzz", false, 3, nullptr},
  };
  for (const Case& c : cases) {
    SKey key;
    EXPECT_EQ(index->Find(StringKey(c.sought), &key, nullptr, c.exactKey), c.result);
    if (c.found != nullptr) {
      EXPECT_TRUE(key.Equals(StringKey(c.found)));
    }
  }
}

}  // namespace
