// Reading an index: the root, exact and nearest finds, the first and last entries, and single steps
// to the next or previous entry or key. Every walk works on the node cache's buffers: a descent pins
// the nodes of one root-to-leaf path, and climbing back goes through the parent ids the descent wrote
// into their headers. Ids come from the store, so every descent, climb and duplicate chain is bounded:
// a damaged index whose ids loop ends with -48022 instead of walking forever.
#include <cstring>

#include "base/Exceptions.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

// Reads up to 80 bytes from the item and leaves the rest of the key zero. Stored items and an SKey
// share one layout, so the bytes need no conversion.
SKey ItemKey(const uint8_t* item, long size) {
  SKey key;
  std::memcpy(key.bytes, item, size_t(std::min<long>(size, long(SKey::kSize))));
  return key;
}

// A primitive's 1, -1 and 0 as an operation's result.
long MapResult(long primitive) {
  // Inside the tree walks 1 means an entry was reached, -1 that the given key or data was not
  // there, and 0 that nothing lies further in that direction. Callers of the index see these as 0,
  // 2 and 3.
  return primitive == 1 ? 0 : primitive == -1 ? 2 : 3;
}

// The text of a string key field in host order; answers its number of characters.
long FieldText(const uint8_t* field, UniChar* text) {
  // The field starts with its 2-byte header and the flag byte, so the length in bytes sits at 3
  // and the text at 4. A length byte of 6 gives 3 characters.
  long count = field[3] / 2;
  for (long i = 0; i < count; i++)
    text[i] = UniChar((field[4 + 2 * i] << 8) | field[5 + 2 * i]);
  return count;
}

}  // namespace

// Opening and the root.

long TSoupIndex::StoreAborted() {
  // The description is read again after the cache is aborted, because fInfo, with its root id, may
  // hold changes that the store has just taken back.
  fNodeCache->Abort(this);
  return ReadInfo();
}

// Answers null only for an empty tree with create false. With create true an empty tree gets a
// fresh node, which is recorded as the root before it is returned.
uint8_t* TSoupIndex::ReadRootNode(bool create) {
  if (fInfo.rootNodeId != 0) return ReadANode(fInfo.rootNodeId, 0);
  if (!create) return nullptr;
  uint8_t* root = NewNode();
  SetRootNode(NodeId(root));
  return root;
}

// Changes the description in memory and writes it to the info object in the same step, so the two
// name the same root. An id of 0 marks the tree as empty.
void TSoupIndex::SetRootNode(unsigned long nodeId) {
  fInfo.rootNodeId = uint32_t(nodeId);
  WriteInfo(fStoreWrapper, fInfoId, fInfo);
}

// Does not look at the current root id, so it is meant for an index whose tree is empty: a root
// already recorded would be replaced in the description and its nodes no longer reached.
void TSoupIndex::CreateFirstRoot() {
  SetRootNode(NodeId(NewNode()));
}

// Search primitives.

uint8_t* TSoupIndex::Descend(const uint8_t* field, long* slot, bool* found) {
  // The tree must have a root. Without a match the walk ends in a leaf, and *slot is then the gap
  // where the key would go, 0 to N, which is also the slot of the next larger key if the leaf has
  // one.
  uint8_t* node = ReadANode(fInfo.rootNodeId, 0);
  for (int depth = 0;; depth++) {
    uint32_t child = 0;
    *found = KeyInNode(field, node, &child, slot);
    if (*found || child == 0) return node;
    if (depth >= kMaxIndexDepth) ThrowOSErr(kStoreErrBadIndex);
    // Passing the current node's id as the parent is what later lets Climb find its way back up.
    node = ReadANode(child, NodeId(node));
  }
}

// From node, up to the first ancestor with a key after (before) the subtree it came from; null at the
// end of the tree.
uint8_t* TSoupIndex::Climb(uint8_t* node, bool forward, long* slot) {
  for (int depth = 0;; depth++) {
    uint32_t parentId = NodeParentId(node);
    if (parentId == 0) return nullptr;
    if (depth >= kMaxIndexDepth) ThrowOSErr(kStoreErrBadIndex);
    // The parent is looked up in the cache and not read, so Climb works only on nodes that a
    // descent of the same operation has brought in. A parent that is absent, or is a duplicate
    // node, counts as damage.
    uint8_t* parent = fNodeCache->FindNode(this, parentId);
    if (parent == nullptr || fNodeCache->EntryOf(parent)->isDuplicateNode) ThrowOSErr(kStoreErrBadIndex);
    long i = 0;
    if (KeyAfterNodeNo(parent, NodeId(node), &i) == nullptr) ThrowOSErr(kStoreErrBadIndex);
    // Child i lies between keys i-1 and i. In a parent with 3 keys, coming up from child 3 finds
    // no later key there, so a forward climb goes on to the next ancestor, while a backward climb
    // stops at slot 2.
    if (forward && i < NodeKeyCount(parent)) {
      *slot = i;
      return parent;
    }
    if (!forward && i > 0) {
      *slot = i - 1;
      return parent;
    }
    node = parent;
  }
}

// A backward step enters a key from its end, so the entry reached is the key with its last data
// item. The copied field starts out with the first item, which is replaced here; a field with one
// item is already right.
void TSoupIndex::TakeLastData(uint8_t* field, uint8_t* nodeField) {
  if (KeyFieldKind(nodeField) != kKindDataList) return;
  uint8_t* last = LastDupDataAdr(nodeField);
  kfReplaceFirstData(field, ItemKey(last, kfSizeOfData(last)));
}

// The key before the gap in front of field *slot of *node (a leaf, or a node whose child there was
// walked), with the key's last data item.
bool TSoupIndex::PriorFromGap(uint8_t* field, uint8_t** node, long* slot) {
  // Gap 2 leads to key 1 of the same node. Gap 0 has no key before it there, so the climb looks
  // for an ancestor key in front of this subtree.
  uint8_t* n = *node;
  long s = *slot - 1;
  if (s < 0) n = Climb(n, false, &s);
  if (!Reach(field, n, s, node, slot)) return false;
  TakeLastData(field, KeyFieldAdr(n, s));
  return true;
}

// Field s of n into field as the position reached; an empty field and false when n is null.
bool TSoupIndex::Reach(uint8_t* field, uint8_t* n, long s, uint8_t** node, long* slot) {
  // The empty field is the signal for "no such entry": SearchNext and Find test its length
  // afterwards. *node and *slot keep their old values in this case.
  if (n == nullptr) {
    EmptyField(field);
    return false;
  }
  *node = n;
  *slot = s;
  MoveKey(KeyFieldAdr(n, s), field);
  return true;
}

// The leftmost (rightmost) leaf below node.
uint8_t* TSoupIndex::EdgeLeaf(uint8_t* node, bool last) {
  for (int depth = 0;; depth++) {
    uint32_t child = last ? LastNodeNo(node) : FirstNodeNo(node);
    if (child == 0) return node;
    if (depth >= kMaxIndexDepth) ThrowOSErr(kStoreErrBadIndex);
    node = ReadANode(child, NodeId(node));
  }
}

// True only for an exact match. Otherwise the field is overwritten with the next larger key, or
// emptied when there is none, so the caller's search key is gone after a miss.
bool TSoupIndex::Search(uint8_t* field, uint8_t** node, long* slot) {
  bool found = false;
  uint8_t* n = Descend(field, slot, &found);
  long s = *slot;
  // The gap behind a leaf's last key has no field of its own; the next larger key is then in an
  // ancestor.
  if (!found && s >= NodeKeyCount(n)) n = Climb(n, true, &s);
  return Reach(field, n, s, node, slot) && found;
}

bool TSoupIndex::FindNextKey(uint8_t* field, uint8_t** node, long* slot) {
  uint8_t* n = *node;
  long s = *slot + 1;
  // The successor of a key with a right subtree is the first key of that subtree's leftmost leaf.
  // Without one it is the next slot, and past the last slot an ancestor's key.
  uint32_t child = RightNodeNo(n, *slot);
  if (child != 0) {
    n = EdgeLeaf(ReadANode(child, NodeId(n)), false);
    s = 0;
  }
  if (s >= NodeKeyCount(n)) n = Climb(n, true, &s);
  return Reach(field, n, s, node, slot);
}

bool TSoupIndex::FindPriorKey(uint8_t* field, uint8_t** node, long* slot) {
  // The subtree left of the key holds its predecessor, at the end of the rightmost leaf, so the
  // position moves to the gap behind that leaf's last key. Without a subtree, *slot already serves
  // as the gap in front of the key.
  uint32_t child = LeftNodeNo(*node, *slot);
  if (child != 0) {
    *node = EdgeLeaf(ReadANode(child, NodeId(*node)), true);
    *slot = NodeKeyCount(*node);
  }
  return PriorFromGap(field, node, slot);
}

bool TSoupIndex::FindFirstKey(uint8_t* field, uint8_t** node, long* slot) {
  if (fInfo.rootNodeId == 0) return Reach(field, nullptr, 0, node, slot);
  uint8_t* n = EdgeLeaf(ReadANode(fInfo.rootNodeId, 0), false);
  long s = 0;
  // A leftmost leaf without keys has nothing at slot 0, so the first key is sought in its
  // ancestors.
  if (NodeKeyCount(n) == 0) n = Climb(n, true, &s);
  return Reach(field, n, s, node, slot);
}

bool TSoupIndex::FindLastKey(uint8_t* field, uint8_t** node, long* slot) {
  if (fInfo.rootNodeId == 0) return Reach(field, nullptr, 0, node, slot);
  *node = EdgeLeaf(ReadANode(fInfo.rootNodeId, 0), true);
  *slot = NodeKeyCount(*node);
  // A root without keys (or an emptied rightmost leaf) leads back up, or to an empty tree.
  return PriorFromGap(field, node, slot);
}

long TSoupIndex::SearchNext(uint8_t* field, uint8_t** node, long* slot) {
  // After a miss, Search has already put the following key into the field, so no further step is
  // taken: -1 reports that key, 0 an empty field.
  if (Search(field, node, slot)) return FindNextKey(field, node, slot) ? 1 : 0;
  return KeyFieldLength(field) != 0 ? -1 : 0;
}

long TSoupIndex::SearchPrior(uint8_t* field, uint8_t** node, long* slot) {
  bool found = false;
  *node = Descend(field, slot, &found);
  // On a match the left subtree must be looked at first. On a miss the descent ended in a leaf, so
  // the gap has no subtree and can be used directly.
  if (found) return FindPriorKey(field, node, slot) ? 1 : 0;
  return PriorFromGap(field, node, slot) ? -1 : 0;
}

// A non-null answer is the stored field with its data list, to be searched by the caller. On null,
// *result is already the final answer: -1 for a missing key, and for a key with one item whatever
// the comparison with that item decides.
uint8_t* TSoupIndex::DataListOf(uint8_t* field, uint8_t** node, long* slot, SKey* data, long* result) {
  bool found = false;
  *node = Descend(field, slot, &found);
  *result = -1;
  if (!found) return nullptr;
  uint8_t* stored = KeyFieldAdr(*node, *slot);
  kfDisassembleKeyField(field, nullptr, data);
  if (KeyFieldKind(stored) == kKindDataList) return stored;
  SKey item;
  kfDisassembleKeyField(stored, nullptr, &item);
  *result = CompareData(*data, item) > 0 ? -1 : 0;
  return nullptr;
}

// The item becomes the field's data item; the position's duplicate node is the one holding it.
long TSoupIndex::TakeItem(uint8_t* field, uint8_t* item, uint8_t* inDupNode, uint8_t** dupNode) {
  // Only the data in the work field changes; the key stays. *dupNode becomes null when the item
  // lies inside the key field itself.
  kfReplaceFirstData(field, ItemKey(item, kfSizeOfData(item)));
  *dupNode = inDupNode;
  return 1;
}

// The items of a key run from the field's own list through the chain of duplicate nodes. With A
// and B in the field and C and D in one duplicate node, B leads to C, D gives 0 as the last item,
// and data that is in neither place gives -1.
long TSoupIndex::SearchNextDup(uint8_t* field, uint8_t** node, long* slot, uint8_t** dupNode) {
  SKey data;
  long result = 0;
  uint8_t* stored = DataListOf(field, node, slot, &data, &result);
  if (stored == nullptr) return result;
  auto take = [&](uint8_t* item, uint8_t* inDupNode) { return TakeItem(field, item, inDupNode, dupNode); };
  // The first item of the duplicate node with this id, or 0 at the chain's end.
  auto firstOf = [&](uint32_t id) -> long {
    if (id == 0) return 0;
    uint8_t* dn = ReadADupNode(id);
    uint8_t* first = FirstDupDataAdr(dn);
    // A duplicate node without items has no place in a chain, so it is treated as damage.
    if (first == nullptr) ThrowOSErr(kStoreErrBadIndex);
    return take(first, dn);
  };
  uint8_t* next = nullptr;
  uint8_t* item = kfFindDataAdr(stored, data, nullptr);
  if (item != nullptr) {
    if (kfNextDataAdr(stored, item, &next)) return take(next, nullptr);
    CheckDupChain(stored);
    return firstOf(kfNextDupID(stored));
  }
  uint32_t id = kfNextDupID(stored);
  TIdChainGuard guard(id);
  while (id != 0) {
    uint8_t* dn = ReadADupNode(id);
    uint32_t following = DupNextId(dn);
    // The guard sees the next id before this node is searched, so a chain that loops back ends in
    // an exception and not in an endless walk.
    if (following != 0 && !guard.Step(following)) ThrowOSErr(kStoreErrBadIndex);
    item = FindDupDataAdr(dn, data, nullptr);
    if (item != nullptr) {
      if (NextDupDataAdr(dn, item, &next)) return take(next, dn);
      return firstOf(following);
    }
    id = following;
  }
  return -1;
}

// Each duplicate node links only to the next one, so the walk remembers the node it came from in
// order to step back across a node boundary.
long TSoupIndex::SearchPriorDup(uint8_t* field, uint8_t** node, long* slot, uint8_t** dupNode) {
  SKey data;
  long result = 0;
  uint8_t* stored = DataListOf(field, node, slot, &data, &result);
  if (stored == nullptr) return result;
  auto take = [&](uint8_t* item, uint8_t* inDupNode) { return TakeItem(field, item, inDupNode, dupNode); };
  uint8_t* previous = nullptr;
  if (kfFindDataAdr(stored, data, &previous) != nullptr)
    return previous != nullptr ? take(previous, nullptr) : 0;
  uint32_t id = kfNextDupID(stored);
  TIdChainGuard guard(id);
  uint8_t* before = nullptr;  // the duplicate node before the current one
  while (id != 0) {
    uint8_t* dn = ReadADupNode(id);
    if (FindDupDataAdr(dn, data, &previous) != nullptr) {
      if (previous != nullptr) return take(previous, dn);
      // The item is the first of the first duplicate node, so its predecessor is the last item
      // kept inside the key field.
      if (before == nullptr) return take(kfLastDataAdr(stored), nullptr);
      uint8_t* last = nullptr;
      // The item is the first of a later node. Its predecessor is the last item of the node
      // before, found by stepping through that node from its start.
      for (uint8_t* at = nullptr; NextDupDataAdr(before, at, &at);)
        last = at;
      if (last == nullptr) ThrowOSErr(kStoreErrBadIndex);
      return take(last, before);
    }
    before = dn;
    id = DupNextId(dn);
    if (id != 0 && !guard.Step(id)) ThrowOSErr(kStoreErrBadIndex);
  }
  return -1;
}

// Lookups.

void TSoupIndex::AssembleArgument(const SKey& key, const SKey* data) {
  // theKeyField is the one work field shared by the lookups: it holds the argument going in and
  // the entry reached coming out, so each call overwrites what the previous one left.
  kfAssembleKeyField(theKeyField, key, data);
}

void TSoupIndex::CopyOut(SKey* key, SKey* data) const {
  kfDisassembleKeyField(theKeyField, key, data);
}

// Answers 0 for a match, 2 when the output is the next larger key, and 3 when no key is at or
// after the given one, in which case the outputs are not written. An exception's number is
// returned as the result, whereas Next, Prior, First and Last pass the exception on.
long TSoupIndex::Find(const SKey& key, SKey* foundKey, SKey* foundData, bool exactKey) {
  if (fInfo.rootNodeId == 0) return 3;
  AssembleArgument(key, nullptr);
  UniChar given[SKey::kMaxLength / 2];
  long givenCount = 0;
  bool lowered = !exactKey && fSortTable != nullptr && fInfo.keyType == kStringKey;
  if (lowered) {
    // Search from the lowest-sorting form of the text, so that the first of the keys that sort alike
    // is reached.
    givenCount = FieldText(theKeyField, given);
    UniChar lowest[SKey::kMaxLength / 2];
    // The lowering is done on a copy, because the text as given is needed again for the comparison
    // after the search.
    std::memcpy(lowest, given, sizeof(UniChar) * size_t(givenCount));
    fSortTable->ConvertTextToLowestSort(lowest, givenCount);
    for (long i = 0; i < givenCount; i++)
      PutBigEndian16(theKeyField + 4 + 2 * i, lowest[i]);
  }
  long result = 3;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        uint8_t* node = nullptr;
        long slot = 0;
        bool exact = Search(theKeyField, &node, &slot);
        result = exact ? 0 : KeyFieldLength(theKeyField) != 0 ? 2 : 3;
      })) {
    fNodeCache->Abort(this);
    return long(reinterpret_cast<intptr_t>(caught->data));
  }
  // theKeyField holds a copy of the entry, so the result can still be read after the cache has
  // finished with the nodes.
  fNodeCache->Commit(this);
  if (lowered && result == 2) {
    UniChar found[SKey::kMaxLength / 2];
    long foundCount = FieldText(theKeyField, found);
    // A search from the lowered form usually lands on a key spelled differently, which Search
    // reports as a miss. If that key sorts equal to the text as given, it is the match that was
    // asked for.
    if (CompareUnicodeText(given, givenCount, found, foundCount, fSortTable, 1, nullptr, nullptr) == 0)
      result = 0;
  }
  if (result == 0 || result == 2) CopyOut(foundKey, foundData);
  return result;
}

// Answers 2 for an index without entries. The last entry comes with the last data item of its key,
// the first entry with the first one.
long TSoupIndex::EndEntry(bool last, SKey* foundKey, SKey* foundData) {
  if (fInfo.rootNodeId == 0) return 2;
  long result = 2;
  TExceptionHandler handler;
  if (handler.Run([&] {
        uint8_t* node = nullptr;
        long slot = 0;
        bool reached =
            last ? FindLastKey(theKeyField, &node, &slot) : FindFirstKey(theKeyField, &node, &slot);
        result = reached ? 0 : 2;
      }) != nullptr) {
    fNodeCache->Abort(this);
    handler.PassOn();
  }
  fNodeCache->Commit(this);
  if (result == 0) CopyOut(foundKey, foundData);
  return result;
}

long TSoupIndex::First(SKey* foundKey, SKey* foundData) {
  return EndEntry(false, foundKey, foundData);
}

long TSoupIndex::Last(SKey* foundKey, SKey* foundData) {
  return EndEntry(true, foundKey, foundData);
}

// Mode 1 goes straight to the next key, mode 2 stays among the data items of the given key, and
// other modes try the items first and then the next key.
long TSoupIndex::Next(const SKey& key, const SKey& data, long mode, SKey* nextKey, SKey* nextData) {
  AssembleArgument(key, &data);
  long result = 2;
  TExceptionHandler handler;
  if (handler.Run([&] {
        if (fInfo.rootNodeId == 0) return;
        uint8_t* node = nullptr;
        long slot = 0;
        if (mode != 1) {
          uint8_t* dupNode = nullptr;
          result = MapResult(SearchNextDup(theKeyField, &node, &slot, &dupNode));
          // Only 3, the end of this key's items, lets the search go on to the next key. A 2 means
          // the given entry was not found, and it ends the call without writing the outputs.
          if (result != 3 || mode == 2) return;
        }
        result = MapResult(SearchNext(theKeyField, &node, &slot));
      }) != nullptr) {
    fNodeCache->Abort(this);
    handler.PassOn();
  }
  fNodeCache->Commit(this);
  if (result == 0) CopyOut(nextKey, nextData);
  return result;
}

long TSoupIndex::Prior(const SKey& key, const SKey& data, bool skipDuplicates, SKey* priorKey,
                       SKey* priorData) {
  AssembleArgument(key, &data);
  long result = 2;
  TExceptionHandler handler;
  if (handler.Run([&] {
        if (fInfo.rootNodeId == 0) return;
        uint8_t* node = nullptr;
        long slot = 0;
        if (!skipDuplicates) {
          uint8_t* dupNode = nullptr;
          // Unlike in Next, an item that is not found does not end the call: both 0 and -1 fall
          // through to the step to the prior key.
          if (SearchPriorDup(theKeyField, &node, &slot, &dupNode) == 1) {
            result = 0;
            return;
          }
        }
        result = MapResult(SearchPrior(theKeyField, &node, &slot));
      }) != nullptr) {
    fNodeCache->Abort(this);
    handler.PassOn();
  }
  fNodeCache->Commit(this);
  if (result == 0) CopyOut(priorKey, priorData);
  return result;
}

long TAbstractSoupIndex::FindPrior(const SKey& key, SKey* foundKey, SKey* foundData, bool exactKey,
                                   bool strict) {
  SKey foundKeyBuffer;
  SKey foundDataBuffer;
  // The steps below start from the entry that Find delivers, so it is needed even when the caller
  // does not want it.
  if (foundKey == nullptr) foundKey = &foundKeyBuffer;
  if (foundData == nullptr) foundData = &foundDataBuffer;
  long result = Find(key, foundKey, foundData, exactKey);
  // No key is at or after the given one, so the nearest entry before it is the last of the index.
  // It is reported as 2, not an exact match.
  if (result == 3) {
    result = Last(foundKey, foundData);
    return result == 0 ? 2 : result == 2 ? 3 : result;
  }
  if (result == 2) {
    // Find stopped at a larger key, so the entry before that one is the answer. The arguments are
    // copies because the same objects also receive the result.
    result = Prior(SKey(*foundKey), SKey(*foundData), false, foundKey, foundData);
    return result == 0 ? 2 : result;
  }
  if (result != 0) return result;
  if (strict) return Prior(SKey(*foundKey), SKey(*foundData), false, foundKey, foundData);
  // The found key's last entry: the one before the next key's first, or the index's last.
  SKey key2 = *foundKey;
  SKey data2 = *foundData;
  SKey nextKey;
  SKey nextData;
  // With items 1, 2, 3 under key A and 7 under key B, a search for A finds A with 1. Mode 1 then
  // skips to B with 7, and the entry before that is A with 3.
  result = Next(key2, data2, 1, &nextKey, &nextData);
  // No key follows, so the found key is the last one and the index's last entry is also the key's
  // last entry.
  if (result == 3) {
    result = Last(foundKey, foundData);
  } else if (result == 0) {
    result = Prior(nextKey, nextData, false, foundKey, foundData);
  }
  return result;
}

void TSoupIndex::FreeDupNodes(uint8_t* field) {
  uint32_t id = kfNextDupID(field);
  TIdChainGuard guard(id);
  while (id != 0) {
    // The link to the next node is taken out before the node that holds it is deleted.
    uint32_t next = DupNextId(ReadADupNode(id));
    DeleteNode(id);
    if (next != 0 && !guard.Step(next)) ThrowOSErr(kStoreErrBadIndex);
    id = next;
  }
}

void TSoupIndex::FreeNodes(unsigned long nodeId, unsigned long parentId, int depth) {
  if (depth > kMaxIndexDepth) ThrowOSErr(kStoreErrBadIndex);
  uint8_t* node = ReadANode(nodeId, parentId);
  long count = NodeKeyCount(node);
  // A node with N keys has N+1 children, so the loop runs one past the last key; at i = N only the
  // child in front of the end field is left.
  for (long i = 0; i <= count; i++) {
    if (i < count) FreeDupNodes(KeyFieldAdr(node, i));
    uint32_t child = LeftNodeNo(node, i);
    if (child != 0) FreeNodes(child, nodeId, depth + 1);
  }
  // Deleted last, because the loop reads the child ids and duplicate chains from this node.
  DeleteNode(nodeId);
}

void TSoupIndex::Destroy() {
  TExceptionHandler handler;
  if (handler.Run([&] {
        if (fInfo.rootNodeId == 0) return;
        FreeNodes(fInfo.rootNodeId, 0, 0);
        // The root id is cleared only after every node has been freed. The rest of the description
        // stays, so the index continues as an empty one.
        SetRootNode(0);
      }) != nullptr) {
    fNodeCache->Abort(this);
    fNodeCache->Commit(this);
    handler.PassOn();
  }
  fNodeCache->Commit(this);
}
