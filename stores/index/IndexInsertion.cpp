// Adding entries to an index: the descent to a leaf, node splits that fill the new right node from
// the end until it is half full by bytes, promoted keys climbing back up, new roots, and the data
// lists of keys with several data items, inside the key field and in chains of duplicate nodes.
// Nothing is checked after a node has changed: the size limit and the duplicate test come first, so
// that a refused entry leaves the tree as it was.
#include <cstring>

#include "base/Exceptions.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

// A field without a duplicate chain takes one more item inside while its length stays at most this.
constexpr long kMaxInlineDataList = 99;
// `AddInTransaction` commits once the node cache has grown to this many entries.
constexpr long kTransactionCacheLimit = 33;

}  // namespace

long TSoupIndex::Add(const SKey& key, const SKey& data) {
  kfAssembleKeyField(theKeyField, key, &data);
  TExceptionHandler handler;
  if (handler.Run([&] {
        _BTEnterKey(theKeyField);
        fNodeCache->Commit(this);
      }) != nullptr) {
    fNodeCache->Abort(this);
    handler.PassOn();
  }
  return 0;
}

long TSoupIndex::AddInTransaction(const SKey& key, const SKey& data) {
  kfAssembleKeyField(theKeyField, key, &data);
  _BTEnterKey(theKeyField);
  if (fNodeCache->EntryCount() >= kTransactionCacheLimit) fNodeCache->Commit(this);
  return 0;
}

long TSoupIndex::_BTEnterKey(uint8_t* field) {
  fLastStatus = 0;
  uint8_t* root = ReadRootNode(true);
  uint32_t right = 0;
  bool promote = false;
  InsertKey(field, root, &right, &promote);
  if (promote) CreateNewRoot(field, right);
  return 0;
}

void TSoupIndex::CreateNewRoot(uint8_t* field, uint32_t right) {
  uint32_t oldRoot = fInfo.rootNodeId;
  uint8_t* root = NewNode();
  SetNodeNo(root, 0, oldRoot);
  PutKeyIntoNode(field, right, root, 0);
  // The old root is a child now: later climbs in this operation go through the new root.
  if (uint8_t* old = fNodeCache->FindNode(this, oldRoot))
    PutBigEndian32(old + kNodeParentOffset, NodeId(root));
  if (uint8_t* sibling = fNodeCache->FindNode(this, right))
    PutBigEndian32(sibling + kNodeParentOffset, NodeId(root));
  SetRootNode(NodeId(root));
}

void TSoupIndex::InsertKey(uint8_t* field, uint8_t* node, uint32_t* right, bool* promote, int depth) {
  uint32_t child = 0;
  long slot = 0;
  if (KeyInNode(field, node, &child, &slot)) {
    InsertDupData(field, node, slot, right, promote);
    return;
  }
  if (child != 0) {
    if (depth >= kMaxIndexDepth) ThrowOSErr(kStoreErrBadIndex);
    InsertKey(field, ReadANode(child, NodeId(node)), right, promote, depth + 1);
    if (!*promote) return;
    // The field now holds the key the child's split sends up: its place here is found again.
    KeyInNode(field, node, nullptr, &slot);
  } else {
    // A leaf: the field and the node are as the search left them, and so is the slot it found.
    *promote = true;
    *right = 0;
  }
  if (RoomInNode(node, field)) {
    PutKeyIntoNode(field, *right, node, slot);
    fNodeCache->DirtyNode(node);
    *promote = false;
  } else {
    *promote = true;
    SplitANode(field, right, node, slot);
  }
}

// The node cannot take field at slot. A new right sibling R is filled from the node's end, one key at
// a time with the child after it, until R is half full by bytes; keys 0 and 1 always stay. The key
// before the last one moved goes up: field receives it and *right names R.
void TSoupIndex::SplitANode(uint8_t* field, uint32_t* right, uint8_t* node, long slot) {
  uint8_t* sibling = NewNode();
  PutBigEndian32(sibling + kNodeParentOffset, NodeParentId(node));
  long count = NodeKeyCount(node);
  bool placed = false;
  if (slot == count) {
    PutKeyIntoNode(field, *right, sibling, 0);
    placed = true;
  }
  long lastMoved = count;
  uint8_t moving[kIndexNodeSize];
  if (count >= 3 && NodeUnderflow(sibling)) {
    for (long i = count - 1;; i--) {
      uint32_t childAfter = RightNodeNo(node, i);
      CopyKeyFmNode(moving, node, i);
      PutKeyIntoNode(moving, childAfter, sibling, 0);
      DeleteKeyFromNode(node, i);
      lastMoved = i;
      if (i == slot && !placed) {
        // The new field sorts just before the key moved; its right child lies between them.
        PutKeyIntoNode(field, *right, sibling, 0);
        placed = true;
      }
      if (!NodeUnderflow(sibling) || i < 3) break;
    }
  }
  // A node too small to split (a damaged one) has no key to promote.
  if (lastMoved == 0 || (lastMoved == count && !placed)) ThrowOSErr(kStoreErrBadIndex);
  long promoted = lastMoved - 1;
  if (!placed) {
    PutKeyIntoNode(field, *right, node, slot);
    promoted++;
  }
  SetNodeNo(sibling, 0, RightNodeNo(node, promoted));
  CopyKeyFmNode(field, node, promoted);
  DeleteKeyFromNode(node, promoted);
  *right = NodeId(sibling);
  fNodeCache->DirtyNode(node);
}

void TSoupIndex::CheckForDupData(uint8_t* nodeField, const SKey& item) {
  if (fInfo.duplicates != 2) ThrowOSErr(kIndexErrDuplicateEntry);
  if (kfFindDataAdr(nodeField, item, nullptr) != nullptr) ThrowOSErr(kIndexErrDuplicateEntry);
  uint32_t id = kfNextDupID(nodeField);
  TIdChainGuard guard(id);
  while (id != 0) {
    uint8_t* dupNode = ReadADupNode(id);
    if (FindDupDataAdr(dupNode, item, nullptr) != nullptr) ThrowOSErr(kIndexErrDuplicateEntry);
    id = DupNextId(dupNode);
    if (id != 0 && !guard.Step(id)) ThrowOSErr(kStoreErrBadIndex);
  }
}

void TSoupIndex::InsertDupData(uint8_t* field, uint8_t* node, long slot, uint32_t* right, bool* promote) {
  *promote = false;
  SKey item;
  kfDisassembleKeyField(field, nullptr, &item);
  uint8_t* stored = KeyFieldAdr(node, slot);
  CheckForDupData(stored, item);
  // The grown field is built beside the node first: a failure to make a duplicate node leaves the
  // node untouched.
  MoveKey(stored, field);
  kfConvertKeyField(1, field);
  StoreDupData(field, item);
  *right = RightNodeNo(node, slot);
  DeleteKeyFromNode(node, slot);
  if (!RoomInNode(node, field)) {
    *promote = true;
    SplitANode(field, right, node, slot);
  } else {
    PutKeyIntoNode(field, *right, node, slot);
    fNodeCache->DirtyNode(node);
  }
}

void TSoupIndex::StoreDupData(uint8_t* field, const SKey& item) {
  long size = kfSizeOfData(item.bytes);
  if (uint8_t* last = LastDupNode(field)) {
    if (!AppendDupData(last, item)) {
      uint8_t* fresh = NewDupNode();
      AppendDupData(fresh, item);
      PutBigEndian32(last + kDupNextOffset, NodeId(fresh));
    }
    fNodeCache->DirtyNode(last);
    return;
  }
  long length = KeyFieldLength(field);
  if (size + length > kMaxInlineDataList) {
    uint8_t* fresh = NewDupNode();
    AppendDupData(fresh, item);
    kfSetNextDupID(field, NodeId(fresh));
    return;
  }
  kfInsertData(field, field + length - kKeyFieldTrailerSize, item);
}
