// Removing entries from an index: a data item out of a key's data list, a key out of a leaf, or an
// internal key replaced by its successor from the leftmost leaf of its right subtree; children that
// fall under half full are merged with a sibling or take keys from it, on the way back up. A leaf left
// under half full by the successor's removal is reached again by a second descent from the root (the
// `savedKey` re-descent), which balances every node on its path.
#include <cstring>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

bool IsEmptyField(const uint8_t* field) {
  return KeyFieldLength(field) == 0;
}

bool IsLeaf(const uint8_t* node) {
  return FirstNodeNo(node) == 0;
}

// Moves field i of from, with the child after it, to slot to of node.
void MoveKeyWithRightChild(uint8_t* from, long i, uint8_t* node, long to) {
  uint8_t field[kIndexNodeSize];
  uint32_t childAfter = RightNodeNo(from, i);
  CopyKeyFmNode(field, from, i);
  PutKeyIntoNode(field, childAfter, node, to);
  DeleteKeyFromNode(from, i);
}

}  // namespace

long TSoupIndex::Delete(const SKey& key, const SKey& data) {
  kfAssembleKeyField(theKeyField, key, &data);
  EmptyField(savedKey);
  long result = 2;
  TExceptionHandler handler;
  if (handler.Run([&] {
        // A key that is not there changes nothing, so the cache is committed then too: dropping the
        // index's entries would also drop nodes that an earlier `AddInTransaction` left dirty, whose
        // store objects and root are already in place.
        result = _BTRemoveKey(theKeyField);
        fNodeCache->Commit(this);
      }) != nullptr) {
    fNodeCache->Abort(this);
    handler.PassOn();
  }
  return result;
}

long TSoupIndex::_BTRemoveKey(uint8_t* field) {
  if (fInfo.rootNodeId == 0) {
    fLastStatus = 2;
    return 2;
  }
  uint8_t* root = ReadANode(fInfo.rootNodeId, 0);
  bool under = false;
  if (!DeleteKey(field, root, &under)) {
    fLastStatus = 2;
    return 2;
  }
  if (under) {
    // The root may hold a single key; only an emptied root gives way to its only child.
    if (NodeKeyCount(root) == 0) {
      uint32_t oldRoot = NodeId(root);
      SetRootNode(FirstNodeNo(root));
      DeleteNode(oldRoot);
    } else {
      fNodeCache->DirtyNode(root);
    }
  }
  fLastStatus = 0;
  return 0;
}

bool TSoupIndex::DeleteKey(uint8_t* field, uint8_t* node, bool* under, int depth) {
  if (depth > kMaxIndexDepth) ThrowOSErr(kStoreErrBadIndex);
  *under = false;
  uint32_t child = 0;
  long slot = 0;
  bool found = KeyInNode(field, node, &child, &slot);
  bool redescent = !IsEmptyField(savedKey);
  if (!found || (redescent && !IsLeaf(node))) {
    if (found) {
      // A re-descent toward a leaf emptied by the removal of its only key follows the successor
      // (now in this node) into the leftmost leaf of the subtree after it.
      slot++;
      child = LeftNodeNo(node, slot);
    }
    if (child != 0) {
      uint8_t* childNode = ReadANode(child, NodeId(node));
      bool childUnder = false;
      bool answer = DeleteKey(field, childNode, &childUnder, depth + 1);
      if (childUnder) *under = BalanceTwoNodes(node, childNode, slot);
      return answer;
    }
    if (!redescent) return false;
  } else if (!IsLeaf(node)) {
    uint8_t* stored = KeyFieldAdr(node, slot);
    if (KeyFieldKind(stored) == kKindDataList && (kfDupCount(stored) > 1 || kfNextDupID(stored) != 0)) {
      DeleteTheKey(node, slot, field);
      return true;
    }
    // The key goes away; its only item must be the one named, before anything changes.
    SKey data;
    SKey item;
    kfDisassembleKeyField(field, nullptr, &data);
    kfDisassembleKeyField(stored, nullptr, &item);
    if (CompareData(data, item) != 0) ThrowOSErr(kIndexErrNoSuchData);
    uint32_t rightId = RightNodeNo(node, slot);
    bool leafUnder = GetLeafKey(leafKey, ReadANode(rightId, NodeId(node)));
    uint8_t successor[kIndexNodeSize];
    MoveKey(leafKey, successor);
    DeleteTheKey(node, slot, field);
    InsertAfterDelete(leafKey, rightId, node);
    if (!leafUnder) return true;
    // Descend again to the leaf, by its new first key or, when it has none left, by the successor,
    // and balance each node on the path on the way back up.
    if (IsEmptyField(savedKey)) MoveKey(successor, savedKey);
    MoveKey(savedKey, leafKey);
    _BTRemoveKey(leafKey);
    EmptyField(savedKey);
    return true;
  } else if (!redescent) {
    DeleteTheKey(node, slot, field);
  }
  // A leaf reached: the entry removed, or the end of a re-descent.
  EmptyField(savedKey);
  *under = NodeUnderflow(node);
  if (!*under) fNodeCache->DirtyNode(node);
  return true;
}

void TSoupIndex::DeleteTheKey(uint8_t* node, long slot, uint8_t* field) {
  SKey data;
  kfDisassembleKeyField(field, nullptr, &data);
  uint8_t* stored = KeyFieldAdr(node, slot);
  uint8_t* item = kfFindDataAdr(stored, data, nullptr);
  if (item != nullptr) {
    uint32_t dupId = kfNextDupID(stored);
    if (KeyFieldKind(stored) == kKindOneData || (kfDupCount(stored) == 1 && dupId == 0)) {
      DeleteKeyFromNode(node, slot);
      fNodeCache->DirtyNode(node);
      return;
    }
    uint8_t changed[kIndexNodeSize];
    MoveKey(stored, changed);
    uint32_t right = RightNodeNo(node, slot);
    uint8_t* dupNode = nullptr;
    if (kfDupCount(changed) > 1) {
      kfDeleteData(changed, kfFindDataAdr(changed, data, nullptr));
    } else {
      // The field's only item gives way to the first item of its duplicate chain.
      dupNode = ReadADupNode(dupId);
      uint8_t* first = FirstDupDataAdr(dupNode);
      if (first == nullptr) ThrowOSErr(kStoreErrBadIndex);
      SKey moved;
      std::memcpy(moved.bytes, first, size_t(kfSizeOfData(first)));
      kfReplaceFirstData(changed, moved);
      if (DupCount(dupNode) == 1) kfSetNextDupID(changed, DupNextId(dupNode));
    }
    DeleteKeyFromNode(node, slot);
    // A grown field (a larger first item of a variable-size type) may not fit again.
    if (!RoomInNode(node, changed)) ThrowOSErr(kStoreErrBadIndex);
    PutKeyIntoNode(changed, right, node, slot);
    fNodeCache->DirtyNode(node);
    if (dupNode != nullptr) {
      if (DeleteDupData(dupNode, FirstDupDataAdr(dupNode))) {
        DeleteNode(NodeId(dupNode));
      } else {
        fNodeCache->DirtyNode(dupNode);
      }
    }
    return;
  }
  uint32_t id = kfNextDupID(stored);
  TIdChainGuard guard(id);
  uint8_t* previous = nullptr;
  while (id != 0) {
    uint8_t* dupNode = ReadADupNode(id);
    uint32_t next = DupNextId(dupNode);
    item = FindDupDataAdr(dupNode, data, nullptr);
    if (item != nullptr) {
      if (!DeleteDupData(dupNode, item)) {
        fNodeCache->DirtyNode(dupNode);
        return;
      }
      // Emptied: unlinked from whichever names it, then deleted.
      if (previous != nullptr) {
        PutBigEndian32(previous + kDupNextOffset, next);
        fNodeCache->DirtyNode(previous);
      } else {
        kfSetNextDupID(stored, next);
        fNodeCache->DirtyNode(node);
      }
      DeleteNode(id);
      return;
    }
    if (next != 0 && !guard.Step(next)) ThrowOSErr(kStoreErrBadIndex);
    previous = dupNode;
    id = next;
  }
  ThrowOSErr(kIndexErrNoSuchData);
}

bool TSoupIndex::GetLeafKey(uint8_t* field, uint8_t* node) {
  uint8_t* leaf = EdgeLeaf(node, false);
  if (NodeKeyCount(leaf) == 0) ThrowOSErr(kStoreErrBadIndex);
  CopyKeyFmNode(field, leaf, 0);
  DeleteKeyFromNode(leaf, 0);
  fNodeCache->DirtyNode(leaf);
  EmptyField(savedKey);
  bool under = NodeUnderflow(leaf);
  if (under && NodeKeyCount(leaf) > 0) MoveKey(FirstKeyField(leaf), savedKey);
  return under;
}

bool TSoupIndex::BalanceTwoNodes(uint8_t* parent, uint8_t* child, long slot) {
  long count = NodeKeyCount(parent);
  // A parent without keys (a root about to give way) has no sibling to offer.
  if (count == 0) return true;
  long dividerSlot = slot;
  uint8_t* left = child;
  uint8_t* right = nullptr;
  if (slot < count) {
    right = ReadANode(RightNodeNo(parent, slot), NodeId(parent));
  } else {
    dividerSlot = count - 1;
    left = ReadANode(LeftNodeNo(parent, dividerSlot), NodeId(parent));
    right = child;
  }
  uint8_t divider[kIndexNodeSize];
  CopyKeyFmNode(divider, parent, dividerSlot);
  DeleteKeyFromNode(parent, dividerSlot);
  fNodeCache->DirtyNode(parent);
  return MergeTwoNodes(divider, parent, left, right);
}

bool TSoupIndex::MergeTwoNodes(uint8_t* divider, uint8_t* parent, uint8_t* left, uint8_t* right) {
  bool leftUnder = NodeUnderflow(left);
  if (leftUnder) {
    PutKeyIntoNode(divider, FirstNodeNo(right), left, NodeKeyCount(left));
  } else {
    uint32_t leftLast = LastNodeNo(left);
    PutKeyIntoNode(divider, FirstNodeNo(right), right, 0);
    SetNodeNo(right, 0, leftLast);
  }
  constexpr long kNodeSize = long(kIndexNodeSize);
  if (2 * kNodeSize - NodeFree(left) - NodeFree(right) - 28 <= kNodeSize - 14) {
    // Both fit one node: right's keys go to the end of left, and right goes away.
    while (NodeKeyCount(right) > 0)
      MoveKeyWithRightChild(right, 0, left, NodeKeyCount(left));
    fNodeCache->DirtyNode(left);
    DeleteNode(NodeId(right));
    bool parentUnder = NodeUnderflow(parent);
    if (!parentUnder) fNodeCache->DirtyNode(parent);
    return parentUnder;
  }
  // Redistribution, one key at a time, each node keeping a key besides the new divider.
  uint8_t newDivider[kIndexNodeSize];
  if (leftUnder) {
    while (NodeUnderflow(left) && NodeKeyCount(right) > 1)
      MoveKeyWithRightChild(right, 0, left, NodeKeyCount(left));
  } else {
    while (NodeUnderflow(right) && NodeKeyCount(left) > 2)
      MoveKeyWithRightChild(left, NodeKeyCount(left) - 1, right, 0);
  }
  // The new divider is left's last key: its left child stays as left's last, its right child becomes
  // right's first.
  long last = NodeKeyCount(left) - 1;
  uint32_t rightChild = RightNodeNo(left, last);
  CopyKeyFmNode(newDivider, left, last);
  DeleteKeyFromNode(left, last);
  SetNodeNo(right, 0, rightChild);
  fNodeCache->DirtyNode(left);
  fNodeCache->DirtyNode(right);
  InsertAfterDelete(newDivider, NodeId(right), parent);
  return false;
}

void TSoupIndex::InsertAfterDelete(uint8_t* field, uint32_t right, uint8_t* node) {
  for (int depth = 0;; depth++) {
    if (depth > kMaxIndexDepth) ThrowOSErr(kStoreErrBadIndex);
    long slot = 0;
    KeyInNode(field, node, nullptr, &slot);
    if (RoomInNode(node, field)) {
      PutKeyIntoNode(field, right, node, slot);
      fNodeCache->DirtyNode(node);
      return;
    }
    uint32_t parentId = NodeParentId(node);
    SplitANode(field, &right, node, slot);
    if (parentId == 0) {
      CreateNewRoot(field, right);
      return;
    }
    node = fNodeCache->FindNode(this, parentId);
    if (node == nullptr || fNodeCache->EntryOf(node)->isDuplicateNode) ThrowOSErr(kStoreErrBadIndex);
  }
}
