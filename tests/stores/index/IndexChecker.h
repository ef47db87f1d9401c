// A checker of a whole index B-tree as its store holds it: every node and duplicate node is read
// straight from the store (not through the node cache) and checked against the invariants of the
// format: leaves at one depth, keys strictly ordered and inside the range their parent gives, free
// bytes adding up, no node without keys below the root, duplicate chains without empty nodes, loops or
// shared nodes. It answers the entries in order and the ids of every node, so that a test can compare
// them with a model and with the store's objects.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "stores/Store.h"
#include "stores/index/SoupIndex.h"
#include "tests/stores/index/IndexTestSupport.h"

namespace index_test {

struct IndexEntry {
  SKey key;
  SKey data;
};

struct TreeContents {
  std::vector<IndexEntry> entries;
  std::set<unsigned long> nodeIds;  // nodes and duplicate nodes
  std::vector<SKey> internalKeys;   // the keys of nodes that are not leaves
  std::vector<SKey> rootKeys;       // of an internal root
  long depth = 0;                   // levels of nodes; 0 for an empty tree
  bool sound = true;
};

class TIndexChecker {
 public:
  TIndexChecker(TSoupIndex* index, TStore* store) : fIndex(index), fStore(store) {}

  // The index must be committed: the store is read, not the cache.
  TreeContents Check() {
    fContents = TreeContents{};
    fLeafDepth = -1;
    uint32_t root = fIndex->Info().rootNodeId;
    if (root != 0) Node(root, 1, nullptr, nullptr, true);
    fContents.depth = fLeafDepth < 0 ? 0 : fLeafDepth;
    return fContents;
  }

 private:
  void Fail(const std::string& what) {
    fContents.sound = false;
    ADD_FAILURE() << what;
  }

  bool ReadObject(unsigned long id, uint8_t* bytes, long* size) {
    if (!fContents.nodeIds.insert(id).second) {
      Fail("node " + std::to_string(id) + " reached twice");
      return false;
    }
    if (fStore->GetObjectSize(id, size) != 0 || *size < 16 || *size > long(kIndexNodeSize)) {
      Fail("node " + std::to_string(id) + " missing or of a bad size");
      return false;
    }
    return fStore->Read(id, 0, reinterpret_cast<char*>(bytes), *size) == 0;
  }

  void Node(uint32_t id, long depth, const SKey* low, const SKey* high, bool isRoot) {
    if (depth > kMaxIndexDepth) return Fail("tree too deep");
    uint8_t stored[kIndexNodeSize];
    long size = 0;
    if (!ReadObject(id, stored, &size)) return;
    uint8_t node[kIndexNodeSize];
    NodeFromStoredForm(stored, size, node);
    ExpectSoundNode(node);
    long count = NodeKeyCount(node);
    if (size != BytesInNode(node)) Fail("stored size differs from 512 - free");
    if (!isRoot && count == 0) Fail("a node without keys below the root");
    bool leaf = FirstNodeNo(node) == 0;
    for (long i = 0; i <= count; i++) {
      if ((LeftNodeNo(node, i) == 0) != leaf) Fail("a node with some children missing");
    }
    if (leaf) {
      if (fLeafDepth < 0) fLeafDepth = depth;
      if (fLeafDepth != depth) Fail("leaves at different depths");
    }
    const SKey* before = low;
    SKey keys[kIndexNodeSize / 8];
    for (long i = 0; i < count; i++)
      fIndex->KeyOfField(KeyFieldAdr(node, i), &keys[i]);
    for (long i = 0; i <= count; i++) {
      const SKey* after = i < count ? &keys[i] : high;
      if (i < count) {
        if (before != nullptr && fIndex->CompareKeys(*before, keys[i]) >= 0) Fail("keys out of order");
      }
      if (!leaf) Node(LeftNodeNo(node, i), depth + 1, before, after, false);
      if (i < count) Items(KeyFieldAdr(node, i), keys[i]);
      if (i < count && !leaf) (isRoot ? fContents.rootKeys : fContents.internalKeys).push_back(keys[i]);
      before = after;
    }
    if (count > 0 && high != nullptr && fIndex->CompareKeys(keys[count - 1], *high) >= 0)
      Fail("a key beyond its parent's range");
  }

  void Items(uint8_t* field, const SKey& key) {
    long inside = 0;
    for (uint8_t* item = nullptr; fIndex->kfNextDataAdr(field, item, &item);) {
      Add(key, item);
      inside++;
    }
    if (inside != fIndex->kfDupCount(field)) Fail("field count differs from its items");
    uint32_t id = fIndex->kfNextDupID(field);
    while (id != 0) {
      uint8_t dupNode[kIndexNodeSize];
      long size = 0;
      if (!ReadObject(id, dupNode, &size)) return;
      if (DupFree(dupNode) != long(kIndexNodeSize) - size || DupEnd(dupNode) != size)
        Fail("duplicate node sizes differ");
      long count = 0;
      for (uint8_t* item = nullptr; fIndex->NextDupDataAdr(dupNode, item, &item);) {
        Add(key, item);
        count++;
      }
      if (count == 0 || count != DupCount(dupNode)) Fail("duplicate node empty or miscounted");
      id = DupNextId(dupNode);
    }
  }

  void Add(const SKey& key, const uint8_t* item) {
    IndexEntry entry{key, SKey{}};
    std::memcpy(entry.data.bytes, item, size_t(fIndex->kfSizeOfData(item)));
    fContents.entries.push_back(entry);
  }

  TSoupIndex* fIndex;
  TStore* fStore;
  TreeContents fContents;
  long fLeafDepth = -1;
};

// Every live object of the store.
inline std::set<unsigned long> StoreObjects(TStore* store) {
  std::set<unsigned long> ids;
  unsigned long id = 0;
  while (store->NextObject(id, &id) == 0 && id != 0)
    ids.insert(id);
  return ids;
}

}  // namespace index_test
