// What the soup index tests share: a store wrapper over a counting host store, indexes opened on it,
// keys of every type built from plain values, and a checker of a node's working form that recomputes
// its free bytes and the tiling of its key-field area independently of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/stores/CountingStore.h"

namespace index_test {

inline SKey LongKey(long value) {
  SKey key;
  key = value;
  return key;
}

inline SKey VariableKey(const std::string& bytes, uint8_t flags = 0) {
  SKey key;
  key.SetFlags(flags);
  key.Set(long(bytes.size()), bytes.data());
  return key;
}

// UTF-16 big-endian text.
inline std::string Utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(char(c >> 8));
    bytes.push_back(char(c & 0xFF));
  }
  return bytes;
}

inline SKey StringKey(const std::u16string& text) {
  return VariableKey(Utf16(text));
}

// One sub-key of a multi-slot key: a fixed value's bytes, or a variable value (flag, length, value,
// padded to even), or missing.
struct SubKey {
  enum Kind { kFixed, kVariable, kMissing } kind;
  std::string bytes;
};
inline SubKey FixedSub(long value) {
  SKey key = LongKey(value);
  return {SubKey::kFixed, std::string(reinterpret_cast<const char*>(key.bytes), 4)};
}
inline SubKey VariableSub(const std::string& bytes) {
  return {SubKey::kVariable, bytes};
}
inline SubKey MissingSub() {
  return {SubKey::kMissing, ""};
}

inline SKey MultiKey(std::initializer_list<SubKey> subKeys, uint8_t flags = 0) {
  std::string value;
  int n = 0;
  for (const SubKey& sub : subKeys) {
    if (sub.kind == SubKey::kMissing) flags |= uint8_t(1 << n);
    if (sub.kind == SubKey::kFixed) value += sub.bytes;
    if (sub.kind == SubKey::kVariable) {
      value += std::string(1, '\0') + char(sub.bytes.size()) + sub.bytes;
      if (sub.bytes.size() % 2 != 0) value.push_back('\0');
    }
    n++;
  }
  return VariableKey(value, flags);
}

// Sub-key types, sub-key 0 first, the rest 15.
inline uint32_t SubKeyTypes(std::initializer_list<int> types) {
  uint32_t result = 0xFFFFFFFF;
  int n = 0;
  for (int type : types) {
    result &= ~(0xFu << (4 * n));
    result |= uint32_t(type) << (4 * n);
    n++;
  }
  return result;
}

inline IndexInfo Description(int keyType, int dataType, uint32_t subKeyTypes = 0xFFFFFFFF,
                             uint8_t subKeyOrder = 0xFF, uint8_t descending = 0) {
  IndexInfo info;
  info.keyType = keyType;
  info.dataType = dataType;
  info.duplicates = 2;
  info.subKeyTypes = subKeyTypes;
  info.subKeyOrder = subKeyOrder;
  info.descending = descending;
  return info;
}

// The checks of a node's working form: the free bytes by their formula, slot N at 510 with a 0
// header, and the fields with their child ids tiling the area from the key-field base to the end.
inline void ExpectSoundNode(const uint8_t* node) {
  long count = NodeKeyCount(node);
  long free = NodeFree(node);
  long sum = 0;
  std::vector<std::pair<long, long>> spans;  // [start of child id, end of field)
  for (long i = 0; i <= count; i++) {
    long offset = long(NodeSlot(node, i));
    long length = i == count ? 2 : KeyFieldLength(node + offset);
    sum += length + 4;
    spans.emplace_back(offset - 4, offset + length);
  }
  EXPECT_EQ(free, long(kIndexNodeSize) - 12 - 2 * (count + 1) - sum);
  EXPECT_EQ(NodeSlot(node, count), kEndFieldOffset);
  EXPECT_EQ(GetBigEndian16(node + kEndFieldOffset), 0);
  std::sort(spans.begin(), spans.end());
  long expected = 14 + 2 * count + free;
  for (const auto& [start, end] : spans) {
    EXPECT_EQ(start, expected);
    expected = end;
  }
  EXPECT_EQ(expected, long(kIndexNodeSize));
}

class IndexTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    fStore = MakeCountingStore();
    fWrapper = std::make_unique<TStoreWrapper>(fStore.get());
  }
  void TearDown() override {
    fIndexes.clear();
    fWrapper.reset();
    fStore.reset();
    ObjectHeapTest::TearDown();
  }

  // A new index of the description on the store, opened.
  TSoupIndex* MakeIndex(IndexInfo info, const TSortingTable* table = nullptr) {
    unsigned long id = TSoupIndex::Create(fWrapper.get(), &info);
    fIndexes.push_back(std::make_unique<TSoupIndex>());
    fIndexes.back()->Init(fWrapper.get(), id, table);
    return fIndexes.back().get();
  }
  TNodeCache* Cache() { return fWrapper->NodeCache(); }

  // A leaf of the index holding the keys with data key + 1000, committed to the store.
  unsigned long MakeLeaf(TSoupIndex* index, const std::vector<long>& keys) {
    uint8_t* node = index->NewNode();
    long slot = 0;
    for (long key : keys) {
      uint8_t field[kIndexNodeSize];
      SKey data = LongKey(key + 1000);
      index->kfAssembleKeyField(field, LongKey(key), &data);
      PutKeyIntoNode(field, 0, node, slot++);
    }
    unsigned long id = NodeId(node);
    Cache()->Commit(index);
    return id;
  }

  // An internal node over the children, separated by the keys (data key + 1000), committed.
  unsigned long MakeInner(TSoupIndex* index, const std::vector<long>& keys,
                          const std::vector<unsigned long>& children) {
    uint8_t* node = index->NewNode();
    SetNodeNo(node, 0, uint32_t(children[0]));
    for (size_t i = 0; i < keys.size(); i++) {
      uint8_t field[kIndexNodeSize];
      SKey data = LongKey(keys[i] + 1000);
      index->kfAssembleKeyField(field, LongKey(keys[i]), &data);
      PutKeyIntoNode(field, uint32_t(children[i + 1]), node, long(i));
    }
    unsigned long id = NodeId(node);
    Cache()->Commit(index);
    return id;
  }

  CountingStorePtr fStore;
  std::unique_ptr<TStoreWrapper> fWrapper;
  std::vector<std::unique_ptr<TSoupIndex>> fIndexes;
};

}  // namespace index_test
