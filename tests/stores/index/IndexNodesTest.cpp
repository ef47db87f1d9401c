// Index nodes: putting and deleting a field at every slot of a small node, the stored form and its
// expansion, the parent id set by reads, the size limits, key fields with data lists, duplicate
// nodes, a seeded run of puts and deletes, the sizes of a whole index, and a table of damaged node,
// duplicate-node and tree objects that each give a clean -48022, and the copy and compare of short
// spans (keys and their fields) against memmove and memcmp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "stores/StoreErrors.h"
#include "stores/index/ShortSpans.h"
#include "tests/stores/index/IndexTestSupport.h"

using namespace index_test;

namespace {

class IndexNodes : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    fIndex = MakeIndex(Description(kLongKey, kLongKey));
  }
  // A node of the keys 10, 20, ... with data key + 1000 and, for an inner node, child ids 100 + slot.
  uint8_t* MakeNode(long keys, bool inner) {
    uint8_t* node = fIndex->NewNode();
    for (long i = 0; i < keys; i++)
      Put(node, 10 * (i + 1), i, inner ? uint32_t(101 + i) : 0);
    if (inner) SetNodeNo(node, 0, 100);
    return node;
  }
  void Put(uint8_t* node, long key, long slot, uint32_t right) {
    uint8_t field[kIndexNodeSize];
    SKey data = LongKey(key + 1000);
    fIndex->kfAssembleKeyField(field, LongKey(key), &data);
    PutKeyIntoNode(field, right, node, slot);
  }
  long KeyAt(uint8_t* node, long slot) {
    SKey key;
    fIndex->KeyOfField(KeyFieldAdr(node, slot), &key);
    return long(key);
  }

  TSoupIndex* fIndex = nullptr;
};

TEST_F(IndexNodes, AFreshNodeHas492FreeBytesAndItsEndFieldAt510) {
  uint8_t* node = fIndex->NewNode();
  EXPECT_EQ(NodeKeyCount(node), 0);
  EXPECT_EQ(NodeFree(node), 492);
  EXPECT_EQ(NodeSlot(node, 0), 510u);
  EXPECT_EQ(LastNodeNo(node), 0u);
  EXPECT_EQ(BytesInNode(node), 20);
  ExpectSoundNode(node);
  unsigned long id = NodeId(node);
  Cache()->Commit(fIndex);
  EXPECT_EQ(fStore->Contents(id).size(), 20u);
}

TEST_F(IndexNodes, PutAtEverySlotKeepsOrderChildrenAndFreeBytes) {
  for (long slot = 0; slot <= 4; slot++) {
    uint8_t* node = MakeNode(4, true);
    long freeBefore = NodeFree(node);
    Put(node, 10 * slot + 5, slot, 999);
    ExpectSoundNode(node);
    EXPECT_EQ(NodeFree(node), freeBefore - 16) << slot;
    ASSERT_EQ(NodeKeyCount(node), 5);
    for (long i = 0; i < 5; i++) {
      long expected = i < slot ? 10 * (i + 1) : (i == slot ? 10 * slot + 5 : 10 * i);
      EXPECT_EQ(KeyAt(node, i), expected) << "put at " << slot << ", slot " << i;
    }
    // The new key's left child is the one that lay at its place; 999 lies after it.
    for (long i = 0; i <= 5; i++) {
      uint32_t expected = i <= slot ? uint32_t(100 + i) : uint32_t(100 + i - 1);
      if (i == slot + 1) expected = 999;
      EXPECT_EQ(LeftNodeNo(node, i), expected) << "put at " << slot << ", child " << i;
    }
    Cache()->Abort(fIndex);
  }
}

TEST_F(IndexNodes, DeleteAtEverySlotDropsTheRightSubtree) {
  for (long slot = 0; slot < 5; slot++) {
    uint8_t* node = MakeNode(5, true);
    long freeBefore = NodeFree(node);
    DeleteKeyFromNode(node, slot);
    ExpectSoundNode(node);
    EXPECT_EQ(NodeFree(node), freeBefore + 16);
    ASSERT_EQ(NodeKeyCount(node), 4);
    for (long i = 0; i < 4; i++)
      EXPECT_EQ(KeyAt(node, i), 10 * (i < slot ? i + 1 : i + 2)) << "deleted " << slot << ", slot " << i;
    for (long i = 0; i <= 4; i++)
      EXPECT_EQ(LeftNodeNo(node, i), uint32_t(i <= slot ? 100 + i : 101 + i)) << "deleted " << slot;
    Cache()->Abort(fIndex);
  }
}

TEST_F(IndexNodes, DeletingTheOnlyKeyLeavesAFreshNode) {
  uint8_t* node = MakeNode(1, false);
  DeleteKeyFromNode(node, 0);
  EXPECT_EQ(NodeKeyCount(node), 0);
  EXPECT_EQ(NodeSlot(node, 0), 510u);
  EXPECT_EQ(NodeFree(node), 492);
  ExpectSoundNode(node);
}

TEST_F(IndexNodes, SlotsOutsideTheNodeAndAFullNodeAreRefused) {
  uint8_t* node = MakeNode(2, false);
  EXPECT_EQ(StoreErrorThrownBy([&] { DeleteKeyFromNode(node, 2); }), kStoreErrBadIndex);
  EXPECT_EQ(StoreErrorThrownBy([&] { DeleteKeyFromNode(node, -1); }), kStoreErrBadIndex);
  EXPECT_EQ(StoreErrorThrownBy([&] { Put(node, 99, 3, 0); }), kStoreErrBadIndex);
  // 10-byte fields take 16 bytes each: 30 fit into 492 free bytes, and the last refused leaves 12.
  long count = 2;
  while (StoreErrorThrownBy([&] { Put(node, 100 + count, count, 0); }) == 0)
    count++;
  EXPECT_EQ(count, 30);
  EXPECT_EQ(NodeFree(node), 492 - 30 * 16);
  ExpectSoundNode(node);
}

TEST_F(IndexNodes, StoredFormRoundTripGivesTheSameSlotsAndTheReadersParent) {
  uint8_t* node = MakeNode(6, true);
  DeleteKeyFromNode(node, 2);
  Put(node, 31, 2, 555);
  PutBigEndian32(node + kNodeParentOffset, 77);
  std::string working(reinterpret_cast<char*>(node), kIndexNodeSize);
  unsigned long id = NodeId(node);
  Cache()->DirtyNode(node);
  Cache()->Commit(fIndex);
  EXPECT_EQ(long(fStore->Contents(id).size()), long(kIndexNodeSize) - NodeFree(node));
  EXPECT_EQ(GetBigEndian32(fStore->Contents(id).data() + 4), 77u);  // written unchanged
  Cache()->Clear();
  uint8_t* read = fIndex->ReadANode(id, 5);
  EXPECT_EQ(NodeParentId(read), 5u);
  working.replace(4, 4, Words({5}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), kIndexNodeSize), working);
  // A read from the cache sets the parent too.
  EXPECT_EQ(NodeParentId(fIndex->ReadANode(id, 9)), 9u);
  // Writing at once gives the same stored form.
  std::string stored = fStore->Contents(id);
  fIndex->UpdateNode(read);
  stored.replace(4, 4, Words({9}));
  EXPECT_EQ(fStore->Contents(id), stored);
}

TEST_F(IndexNodes, KeyInNodeFindsEveryKeyAndEveryInsertionSlot) {
  for (uint8_t descending : {0, 1}) {
    TSoupIndex* index = MakeIndex(Description(kLongKey, kLongKey, 0xFFFFFFFF, 0xFF, descending));
    uint8_t* node = index->NewNode();
    for (long i = 0; i < 7; i++) {
      uint8_t field[kIndexNodeSize];
      long key = descending ? 70 - 10 * i : 10 * (i + 1);
      index->kfAssembleKeyField(field, LongKey(key), nullptr);
      PutKeyIntoNode(field, uint32_t(201 + i), node, i);
    }
    SetNodeNo(node, 0, 200);
    for (long probe = 5; probe <= 75; probe += 5) {
      uint8_t field[kIndexNodeSize];
      index->kfAssembleKeyField(field, LongKey(probe), nullptr);
      uint32_t child = 0;
      long slot = -1;
      bool found = index->KeyInNode(field, node, &child, &slot);
      long rank = descending ? (75 - probe) / 10 : (probe - 5) / 10;  // keys that sort before
      EXPECT_EQ(found, probe % 10 == 0) << probe;
      long expected = found ? (descending ? (70 - probe) / 10 : probe / 10 - 1) : rank;
      EXPECT_EQ(slot, expected) << probe << (descending ? " descending" : "");
      EXPECT_EQ(child, uint32_t(200 + expected));
    }
    uint8_t field[kIndexNodeSize];
    index->kfAssembleKeyField(field, LongKey(1), nullptr);
    long slot = -1;
    EXPECT_FALSE(index->KeyInNode(field, index->NewNode(), nullptr, &slot));
    EXPECT_EQ(slot, 0);
    Cache()->Abort(index);
  }
}

TEST_F(IndexNodes, KeyInNodeOrdersEachFixedSizeKindAsItsKeysCompare) {
  // Keys whose order a compare of another kind would get wrong: signed longs, characters past 0x7FFF
  // (negative as the high half of a long), doubles of either sign and NaN (after +infinity).
  auto longs = [](long v) { return LongKey(v); };
  auto characters = [](long v) {
    SKey key;
    key = static_cast<unsigned short>(v);
    return key;
  };
  auto doubles = [](long v) {
    SKey key;
    key = v == 99 ? std::numeric_limits<double>::quiet_NaN() : v == 98 ? HUGE_VAL : double(v) / 4;
    return key;
  };
  struct Case {
    int type;
    std::function<SKey(long)> make;
    std::vector<long> values;  // in ascending order
  };
  const Case cases[] = {
      {kLongKey, longs, {-70000, -5, 0, 3, 0x7FFF, 0x8000, 70000}},
      {kCharKey, characters, {0x41, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF}},
      {kDoubleKey, doubles, {-9, -1, 0, 1, 6, 98, 99}},
  };
  for (const Case& c : cases) {
    for (uint8_t descending : {0, 1}) {
      SCOPED_TRACE("type " + std::to_string(c.type) + (descending ? " descending" : ""));
      TSoupIndex* index = MakeIndex(Description(c.type, kLongKey, 0xFFFFFFFF, 0xFF, descending));
      std::vector<long> stored = c.values;
      if (descending) std::reverse(stored.begin(), stored.end());
      uint8_t* node = index->NewNode();
      for (size_t i = 0; i < stored.size(); i++) {
        uint8_t field[kIndexNodeSize];
        index->kfAssembleKeyField(field, c.make(stored[i]), nullptr);
        PutKeyIntoNode(field, uint32_t(301 + i), node, long(i));
      }
      SetNodeNo(node, 0, 300);
      // Every stored key is found in its place; each key between two is placed after those that sort
      // before it, as the keys' own compare says.
      for (size_t i = 0; i < stored.size(); i++) {
        uint8_t field[kIndexNodeSize];
        index->kfAssembleKeyField(field, c.make(stored[i]), nullptr);
        uint32_t child = 0;
        long slot = -1;
        EXPECT_TRUE(index->KeyInNode(field, node, &child, &slot)) << stored[i];
        EXPECT_EQ(slot, long(i)) << stored[i];
      }
      for (long probe : {-100000L, -7L, 1L, 2L, 0x7FFEL, 0x8002L, 0xFFFDL, 97L, 100000L}) {
        SKey key = c.make(probe);
        long before = 0;
        bool equal = false;
        for (long value : stored) {
          long order = index->CompareKeys(key, c.make(value));
          before += order > 0;
          equal = equal || order == 0;
        }
        uint8_t field[kIndexNodeSize];
        index->kfAssembleKeyField(field, key, nullptr);
        long slot = -1;
        EXPECT_EQ(index->KeyInNode(field, node, nullptr, &slot), equal) << probe;
        if (!equal) {
          EXPECT_EQ(slot, before) << probe;
        }
      }
      Cache()->Abort(index);
    }
  }
}

TEST_F(IndexNodes, KeyFieldsAreLimitedTo100Bytes) {
  TSoupIndex* strings = MakeIndex(Description(kStringKey, kLongKey));
  TSoupIndex* raws = MakeIndex(Description(kStringKey, kRawKey));
  struct Case {
    TSoupIndex* index;
    long keyLength, dataLength;
    long expected;
  };
  const Case cases[] = {
      {strings, 78, 4, 0},                // 80 + 4 + 4 = 88
      {raws, 14, 78, 0},                  // 16 + 80 + 4 = 100
      {raws, 15, 78, kStoreErrBadIndex},  // 17 + 80 + 4 = 101
      {raws, 78, 78, kStoreErrBadIndex},  // 80 + 80 + 4
      {raws, 13, 77, 0},                  // 15 + 80 (padded) + 4 = 99
  };
  for (const Case& c : cases) {
    SKey key = VariableKey(std::string(size_t(c.keyLength), 'k'));
    SKey data = c.index == strings ? LongKey(7) : VariableKey(std::string(size_t(c.dataLength), 'd'));
    uint8_t field[kIndexNodeSize] = {};
    EXPECT_EQ(StoreErrorThrownBy([&] { c.index->kfAssembleKeyField(field, key, &data); }), c.expected)
        << c.keyLength << "+" << c.dataLength;
    if (c.expected == 0) {
      EXPECT_EQ(KeyFieldLength(field),
                2 + EvenSize(c.keyLength + 2) + EvenSize(c.index->kfSizeOfData(data.bytes)));
    }
  }
  // A length byte set past 78 is refused whatever the sum.
  SKey key = VariableKey("ab");
  key.SetSize(90);
  uint8_t field[kIndexNodeSize];
  EXPECT_EQ(StoreErrorThrownBy([&] { strings->kfAssembleKeyField(field, key, nullptr); }), kStoreErrBadIndex);
}

TEST_F(IndexNodes, DataListsInsideAKeyField) {
  TSoupIndex* index = MakeIndex(Description(kAsciiKey, kRawKey));
  uint8_t field[kIndexNodeSize] = {};
  SKey first = VariableKey("abc");  // odd: padded
  index->kfAssembleKeyField(field, VariableKey("key"), &first);
  EXPECT_EQ(KeyFieldLength(field), 2 + 6 + 6);
  EXPECT_EQ(index->kfDupCount(field), 1);
  EXPECT_EQ(index->kfNextDupID(field), 0u);
  index->kfSetDupCount(field, 9);  // no effect on kind 00
  EXPECT_EQ(index->kfDupCount(field), 1);
  index->kfConvertKeyField(1, field);
  EXPECT_EQ(KeyFieldKind(field), kKindDataList);
  EXPECT_EQ(KeyFieldLength(field), 20);
  EXPECT_EQ(index->kfDupCount(field), 1);
  uint8_t* item = nullptr;
  ASSERT_TRUE(index->kfNextDataAdr(field, nullptr, &item));
  EXPECT_FALSE(index->kfNextDataAdr(field, item, &item));
  index->kfInsertData(field, field + KeyFieldLength(field) - kKeyFieldTrailerSize, VariableKey("zz"));
  index->kfInsertData(field, index->kfFirstDataAdr(field), VariableKey("a"));
  index->kfSetNextDupID(field, 4242);
  EXPECT_EQ(index->kfDupCount(field), 3);
  EXPECT_EQ(index->kfNextDupID(field), 4242u);
  std::vector<std::string> items;
  item = nullptr;
  while (index->kfNextDataAdr(field, item, &item))
    items.emplace_back(reinterpret_cast<char*>(item) + 2, item[1]);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "abc", "zz"}));
  uint8_t* previous = nullptr;
  uint8_t* found = index->kfFindDataAdr(field, VariableKey("zz"), &previous);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, index->kfLastDataAdr(field));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(previous) + 2, previous[1]), "abc");
  EXPECT_EQ(index->kfFindDataAdr(field, VariableKey("q"), nullptr), nullptr);
  index->kfDeleteData(field, index->kfFindDataAdr(field, VariableKey("abc"), nullptr));
  EXPECT_EQ(index->kfDupCount(field), 2);
  EXPECT_EQ(index->kfNextDupID(field), 4242u);
  index->kfReplaceFirstData(field, VariableKey("longer"));
  SKey key, data;
  index->kfDisassembleKeyField(field, &key, &data);
  EXPECT_TRUE(key.Equals(VariableKey("key")));
  EXPECT_TRUE(data.Equals(VariableKey("longer")));
  EXPECT_EQ(KeyFieldLength(field), 2 + 6 + 8 + 4 + 6);
  EXPECT_EQ(index->kfDupCount(field), 2);
  // Kind 00: the first item replaced and the length recomputed.
  index->kfAssembleKeyField(field, VariableKey("key"), nullptr);
  EXPECT_EQ(KeyFieldLength(field), 8);
  EXPECT_EQ(index->kfLastDataAdr(field), nullptr);
  index->kfReplaceFirstData(field, VariableKey("abc"));
  EXPECT_EQ(KeyFieldLength(field), 2 + 6 + 6);
}

TEST_F(IndexNodes, CopyingAndMovingFields) {
  uint8_t* node = MakeNode(3, true);
  uint8_t field[kIndexNodeSize];
  EXPECT_EQ(CopyKeyFmNode(field, node, 1), 101u);
  EXPECT_EQ(std::memcmp(field, KeyFieldAdr(node, 1), 10), 0);
  EXPECT_EQ(CopyKeyFmNode(field, node, 3), 103u);
  EXPECT_EQ(KeyFieldLength(field), 0);
  uint8_t target[16];
  SetKeyFieldHeader(target, kKindDataList, 12);
  EXPECT_FALSE(MoveKey(field, target));
  EXPECT_EQ(KeyFieldKind(target), kKindDataList);
  EXPECT_EQ(KeyFieldLength(target), 0);
  EXPECT_TRUE(MoveKey(KeyFieldAdr(node, 0), target));
  EXPECT_EQ(std::memcmp(target, KeyFieldAdr(node, 0), 10), 0);
  long slot = -1;
  EXPECT_EQ(KeyAfterNodeNo(node, 102, &slot), KeyFieldAdr(node, 2));
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(KeyBeforeNodeNo(node, 102, &slot), KeyFieldAdr(node, 1));
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(KeyBeforeNodeNo(node, 100, &slot), nullptr);
  EXPECT_EQ(KeyAfterNodeNo(node, 7, &slot), nullptr);
  EXPECT_EQ(RightNodeNo(node, 0), 101u);
  EXPECT_EQ(FirstNodeNo(node), 100u);
  EXPECT_EQ(LastSlotInNode(node), 2);
  EXPECT_EQ(LastKeyField(node), KeyFieldAdr(node, 2));
  EXPECT_EQ(NodeUnderflow(node), NodeFree(node) > 256);
}

TEST_F(IndexNodes, DuplicateNodes) {
  uint8_t* dup = fIndex->NewDupNode();
  EXPECT_EQ(DupFree(dup), 496);
  EXPECT_EQ(DupEnd(dup), 16);
  EXPECT_EQ(fIndex->FirstDupDataAdr(dup), nullptr);
  for (long i = 0; i < 124; i++)
    ASSERT_TRUE(fIndex->AppendDupData(dup, LongKey(i)));
  EXPECT_EQ(DupFree(dup), 0);
  EXPECT_FALSE(fIndex->AppendDupData(dup, LongKey(999)));
  uint8_t* previous = nullptr;
  uint8_t* item = fIndex->FindDupDataAdr(dup, LongKey(50), &previous);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(GetBigEndian32(previous), 49u);
  EXPECT_FALSE(fIndex->DeleteDupData(dup, item));
  EXPECT_EQ(DupCount(dup), 123);
  EXPECT_EQ(fIndex->FindDupDataAdr(dup, LongKey(50), nullptr), nullptr);
  // Prepending needs more than the item's room: 4 free bytes are not enough for 4.
  EXPECT_FALSE(fIndex->PrependDupData(dup, LongKey(-1)));
  fIndex->DeleteDupData(dup, fIndex->FirstDupDataAdr(dup));
  EXPECT_TRUE(fIndex->PrependDupData(dup, LongKey(-1)));
  EXPECT_EQ(GetBigEndian32(fIndex->FirstDupDataAdr(dup)), uint32_t(-1));
  uint8_t* next = nullptr;
  ASSERT_TRUE(fIndex->NextDupDataAdr(dup, fIndex->FirstDupDataAdr(dup), &next));
  EXPECT_EQ(GetBigEndian32(next), 1u);
  unsigned long id = NodeId(dup);
  Cache()->Commit(fIndex);
  EXPECT_EQ(long(fStore->Contents(id).size()), 16 + 123 * 4);
  // Emptying one: the last delete says so.
  uint8_t* small = fIndex->NewDupNode();
  fIndex->AppendDupData(small, LongKey(1));
  EXPECT_TRUE(fIndex->DeleteDupData(small, fIndex->FirstDupDataAdr(small)));
  EXPECT_EQ(DupFree(small), 496);
  Cache()->Abort(fIndex);
}

// An index on the store: a root over two leaves, one of whose fields holds a data list whose chain
// has two duplicate nodes.
class IndexTree : public IndexNodes {
 protected:
  void SetUp() override {
    IndexNodes::SetUp();
    fLeft = MakeLeaf(fIndex, {1, 2, 3});
    uint8_t* right = fIndex->ReadANode(MakeLeaf(fIndex, {7, 8}), 0);
    fRight = NodeId(right);
    uint8_t* dup1 = fIndex->NewDupNode();
    uint8_t* dup2 = fIndex->NewDupNode();
    fDup1 = NodeId(dup1);
    fDup2 = NodeId(dup2);
    fIndex->AppendDupData(dup1, LongKey(5001));
    fIndex->AppendDupData(dup2, LongKey(5002));
    fIndex->AppendDupData(dup2, LongKey(5003));
    PutBigEndian32(dup1 + kDupNextOffset, fDup2);
    // Key 8 becomes a data list of two items inside the field and the chain.
    uint8_t field[kIndexNodeSize];
    CopyKeyFmNode(field, right, 1);
    fIndex->kfConvertKeyField(1, field);
    fIndex->kfInsertData(field, field + KeyFieldLength(field) - kKeyFieldTrailerSize, LongKey(5000));
    fIndex->kfSetNextDupID(field, fDup1);
    DeleteKeyFromNode(right, 1);
    PutKeyIntoNode(field, 0, right, 1);
    Cache()->DirtyNode(right);
    uint8_t* root = fIndex->NewNode();
    fRoot = NodeId(root);
    Put(root, 5, 0, fRight);
    SetNodeNo(root, 0, fLeft);
    Cache()->Commit(fIndex);
    IndexInfo info = fIndex->Info();
    info.rootNodeId = fRoot;
    TSoupIndex::WriteInfo(fWrapper.get(), fIndex->InfoId(), info);
    ASSERT_EQ(fIndex->ReadInfo(), 0);
  }
  long ExpectedTotal() {
    long total = 0;
    for (unsigned long id : {fIndex->InfoId(), fRoot, fLeft, fRight, fDup1, fDup2})
      total += long(fStore->Contents(id).size());
    return total;
  }

  unsigned long fRoot = 0, fLeft = 0, fRight = 0, fDup1 = 0, fDup2 = 0;
};

TEST_F(IndexTree, TotalSizeCountsEveryObjectAndLeavesNothingCached) {
  // Info, root (1 field), left leaf (3), right leaf (2, one a 20-byte data list), duplicate nodes.
  EXPECT_EQ(ExpectedTotal(), 28 + 36 + 68 + 62 + 20 + 24);
  long changes = Cache()->ChangeCount();
  EXPECT_EQ(fIndex->TotalSize(), ExpectedTotal());
  EXPECT_GT(Cache()->ChangeCount(), changes);
  for (long i = 0; i < Cache()->EntryCount(); i++) {
    EXPECT_EQ(Cache()->Entry(i)->nodeId, 0u);
    EXPECT_EQ(Cache()->Entry(i)->inUse, 0);
  }
  uint8_t* right = fIndex->ReadANode(fRight, fRoot);
  EXPECT_EQ(GetBigEndian32(fIndex->LastDupDataAdr(KeyFieldAdr(right, 1))), 5003u);
  EXPECT_EQ(GetBigEndian32(fIndex->LastDupDataAdr(KeyFieldAdr(right, 0))), 1007u);
  Cache()->Commit(fIndex);
}

// The bytes of a stored node with one field changed at an offset of its stored form.
std::string Patched(std::string bytes, size_t offset, const std::string& with) {
  bytes.replace(offset, with.size(), with);
  return bytes;
}

TEST_F(IndexTree, DamagedNodesAndIdLoopsGiveACleanError) {
  const std::string leaf = fStore->Contents(fLeft);    // 3 fields of 10 bytes, N = 3
  const std::string right = fStore->Contents(fRight);  // 2 fields, the second a data list
  const std::string dup = fStore->Contents(fDup2);     // 2 items
  // Stored leaf: header 12, slots at 12..19, then fields; its fields were put in order, so field 0
  // is the last 10 bytes before the end field's child id.
  const size_t leafHead = 12 + 2 * 4;
  const size_t leafField0 = leaf.size() - 6 - 10;
  // The right leaf's data list was put last: it lies first, after the slots and its child id.
  const size_t rightField1 = 12 + 2 * 3 + 4;
  struct Case {
    const char* name;
    unsigned long id;
    std::string bytes;
  };
  const std::string zeros(4, '\0');
  const Case cases[] = {
      {"node larger than 512", fLeft, leaf + std::string(512, '\0')},
      {"node of 512 bytes", fLeft, leaf + std::string(512 - leaf.size(), '\0')},
      {"node too short", fLeft, leaf.substr(0, 12)},
      {"free bytes against stored size", fLeft, Patched(leaf, 8, std::string("\x01\xBE", 2))},
      {"key count that cannot fit", fLeft, Patched(leaf, 10, std::string("\x00\xF0", 2))},
      {"key count one too many", fLeft, Patched(leaf, 10, std::string("\x00\x04", 2))},
      {"slot below the key-field area", fLeft, Patched(leaf, 12, std::string("\x00\x10", 2))},
      {"slot past the node", fLeft, Patched(leaf, 12, std::string("\x02\x10", 2))},
      {"two slots alike", fLeft, Patched(leaf, 14, leaf.substr(12, 2))},
      {"end slot moved", fLeft, Patched(leaf, 18, std::string("\x01\xF0", 2))},
      {"end field not empty", fLeft, Patched(leaf, leaf.size() - 2, std::string("\x00\x0A", 2))},
      {"field length past its room", fLeft, Patched(leaf, leafField0, std::string("\x00\x0C", 2))},
      {"field length 0", fLeft, Patched(leaf, leafField0, std::string("\x00\x00", 2))},
      {"field length huge", fLeft, Patched(leaf, leafField0, std::string("\x3F\xFF", 2))},
      {"kind bits 10", fLeft, Patched(leaf, leafField0, std::string("\x80\x0A", 2))},
      {"data list whose count disagrees", fRight,
       Patched(right, rightField1 + 14, std::string("\x00\x05", 2))},
      {"data list without room for its trailer", fRight,
       Patched(right, rightField1, std::string("\x40\x0A", 2))},
      {"duplicate node larger than 512", fDup2, dup + std::string(600, '\0')},
      {"duplicate node end offset", fDup2, Patched(dup, 12, std::string("\x00\x14", 2))},
      {"duplicate node count", fDup2, Patched(dup, 10, std::string("\x00\x03", 2))},
      {"duplicate node free bytes", fDup2, Patched(dup, 8, std::string("\x01\x00", 2))},
      {"duplicate node too short", fDup2, dup.substr(0, 10)},
      {"child id that loops to the root", fLeft, Patched(leaf, leafHead, Words({uint32_t(fRoot)}))},
      {"child id naming a duplicate node", fLeft, Patched(leaf, leafHead, Words({uint32_t(fDup1)}))},
      {"duplicate chain that loops", fDup2, Patched(dup, 4, Words({uint32_t(fDup1)}))},
      {"duplicate chain into itself", fDup2, Patched(dup, 4, Words({uint32_t(fDup2)}))},
  };
  for (const Case& c : cases) {
    std::string before = fStore->Contents(c.id);
    fStore->SetContents(c.id, c.bytes);
    Cache()->Clear();
    long changes = Cache()->ChangeCount();
    EXPECT_EQ(StoreErrorThrownBy([&] { fIndex->TotalSize(); }), kStoreErrBadIndex) << c.name;
    // Nothing of the damaged object reached the cache, and the index's entries were dropped.
    for (long i = 0; i < Cache()->EntryCount(); i++)
      EXPECT_EQ(Cache()->Entry(i)->nodeId, 0u) << c.name;
    EXPECT_GT(Cache()->ChangeCount(), changes);
    fStore->SetContents(c.id, before);
  }
  Cache()->Clear();
  EXPECT_EQ(fIndex->TotalSize(), ExpectedTotal());
}

TEST_F(IndexTree, AChainLoopEndsTheSearchForTheLastItem) {
  fStore->SetContents(fDup2, Patched(fStore->Contents(fDup2), 4, Words({uint32_t(fDup1)})));
  Cache()->Clear();
  uint8_t* right = fIndex->ReadANode(fRight, fRoot);
  EXPECT_EQ(StoreErrorThrownBy([&] { fIndex->LastDupDataAdr(KeyFieldAdr(right, 1)); }), kStoreErrBadIndex);
  Cache()->Abort(fIndex);
}

// A seeded run of puts and deletes at random slots of one node, with raw keys of random lengths: after
// every step the node is checked against a model of its keys and children, and every few steps its
// stored form is written and read back unchanged.
TEST_F(IndexNodes, RandomPutsAndDeletesKeepTheNodeSound) {
  TSoupIndex* index = MakeIndex(Description(kRawKey, kLongKey));
  std::mt19937 random(36);
  uint8_t* node = index->NewNode();
  unsigned long id = NodeId(node);
  struct Entry {
    std::string key;
    uint32_t child;
  };
  std::vector<Entry> model;
  uint32_t lastChild = 0;
  uint32_t nextChild = 1;
  for (int step = 0; step < 2000; step++) {
    long count = long(model.size());
    if (count > 0 && (random() % 3 == 0 || NodeFree(node) < 60)) {
      long slot = long(random() % uint32_t(count));
      DeleteKeyFromNode(node, slot);
      uint32_t child = model[size_t(slot)].child;
      model.erase(model.begin() + slot);
      if (size_t(slot) < model.size()) {
        model[size_t(slot)].child = child;
      } else {
        lastChild = child;
      }
    } else {
      long slot = long(random() % uint32_t(count + 1));
      std::string key(size_t(random() % 40), char('a' + step % 26));
      SKey data = LongKey(step);
      uint8_t field[kIndexNodeSize];
      index->kfAssembleKeyField(field, VariableKey(key), &data);
      uint32_t right = nextChild++;
      PutKeyIntoNode(field, right, node, slot);
      uint32_t left = size_t(slot) < model.size() ? model[size_t(slot)].child : lastChild;
      if (size_t(slot) < model.size()) {
        model[size_t(slot)].child = right;
      } else {
        lastChild = right;
      }
      model.insert(model.begin() + slot, Entry{key, left});
    }
    ExpectSoundNode(node);
    ASSERT_EQ(NodeKeyCount(node), long(model.size())) << step;
    for (size_t i = 0; i < model.size(); i++) {
      SKey key;
      index->KeyOfField(KeyFieldAdr(node, long(i)), &key);
      ASSERT_TRUE(key.Equals(VariableKey(model[i].key))) << step << " slot " << i;
      ASSERT_EQ(LeftNodeNo(node, long(i)), model[i].child) << step << " slot " << i;
    }
    ASSERT_EQ(LastNodeNo(node), lastChild) << step;
    if (step % 50 == 49) {
      std::string before(reinterpret_cast<char*>(node), kIndexNodeSize);
      Cache()->DirtyNode(node);
      Cache()->Commit(index);
      Cache()->Clear();
      node = index->ReadANode(id, 0);
      ASSERT_EQ(std::string(reinterpret_cast<char*>(node), kIndexNodeSize), before) << step;
    }
  }
}

// The short-span copy and compare answer as memmove and memcmp do for every size around their word
// paths, for a difference at each byte and for copies that overlap either way.
TEST(ShortSpans, EachSizeComparesEveryByteAndCopiesAsMemmoveDoes) {
  for (size_t size = 0; size <= 24; ++size) {
    SCOPED_TRACE(size);
    uint8_t a[32];
    uint8_t b[32];
    for (size_t k = 0; k < sizeof a; ++k)
      a[k] = b[k] = uint8_t(k * 37 + 5);
    EXPECT_TRUE(SameShortSpan(a, b, size));
    for (size_t at = 0; at < size; ++at) {
      b[at] ^= 0x40;
      EXPECT_FALSE(SameShortSpan(a, b, size)) << "byte " << at;
      b[at] ^= 0x40;
    }
    // Bytes past the span are not compared.
    b[size] ^= 0x40;
    EXPECT_TRUE(SameShortSpan(a, b, size));
    for (long shift : {-3L, -1L, 0L, 1L, 3L}) {
      uint8_t mine[48];
      uint8_t theirs[48];
      for (size_t k = 0; k < sizeof mine; ++k)
        mine[k] = theirs[k] = uint8_t(k * 11 + 1);
      MoveShortSpan(mine + 8 + shift, mine + 8, size);
      std::memmove(theirs + 8 + shift, theirs + 8, size);
      EXPECT_EQ(std::memcmp(mine, theirs, sizeof mine), 0) << "shift " << shift;
    }
  }
}

}  // namespace
