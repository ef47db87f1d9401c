// Opening an index, its info object, and reading and writing its nodes through the node cache. A node
// or duplicate node read from the store lands first in a work buffer and is checked there against its
// own header and the index's types; only a sound one reaches a cache buffer, so that every later walk
// of its slots, fields and items stays inside the node.
#include "stores/index/SoupIndex.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"

uint8_t TSoupIndex::theKeyField[kIndexNodeSize];
uint8_t TSoupIndex::savedKey[kIndexNodeSize];
uint8_t TSoupIndex::leafKey[kIndexNodeSize];

namespace {

// Where a node's stored form is read and checked before it goes into the cache.
uint8_t sReadBuffer[kIndexNodeSize];

// The smallest stored node: header, one slot, the end field's child id and header.
constexpr long kMinStoredNode = long(kNodeSlotsOffset) + 2 + long(kChildIdSize) + 2;

}  // namespace

TStore* TSoupIndex::Store() const {
  return fStoreWrapper->Store();
}

long TSoupIndex::ObjectSize(unsigned long id) const {
  long size = 0;
  long error = Store()->GetObjectSize(id, &size);
  if (error != 0) ThrowOSErr(error);
  return size;
}

void TSoupIndex::Init(TStoreWrapper* storeWrapper, unsigned long infoId, const TSortingTable* sortTable) {
  fSortTable = sortTable;
  fStoreWrapper = storeWrapper;
  fNodeCache = storeWrapper->NodeCache();
  fInfoId = infoId;
  long error = ReadInfo();
  if (error != 0) ThrowOSErr(error);
  fLastStatus = 0;
}

unsigned long TSoupIndex::Create(TStoreWrapper* storeWrapper, IndexInfo* info) {
  info->rootNodeId = 0;
  info->nodeSize = kIndexNodeSize;
  info->reserved[0] = 0;
  info->reserved[1] = 0;
  uint8_t bytes[kIndexInfoSize];
  IndexInfoToStore(*info, bytes);
  unsigned long id = 0;
  long error = storeWrapper->Store()->NewObject(reinterpret_cast<char*>(bytes), kIndexInfoSize, &id);
  if (error != 0) ThrowOSErr(error);
  return id;
}

void TSoupIndex::WriteInfo(TStoreWrapper* storeWrapper, unsigned long infoId, const IndexInfo& info) {
  TStore* store = storeWrapper->Store();
  long size = 0;
  long error = store->GetObjectSize(infoId, &size);
  if (error != 0) ThrowOSErr(error);
  uint8_t bytes[kIndexInfoSize];
  IndexInfoToStore(info, bytes);
  long count = std::clamp(size, 0L, kIndexInfoSize);
  if (count == 0) return;
  error = store->Write(infoId, 0, reinterpret_cast<char*>(bytes), count);
  if (error != 0) ThrowOSErr(error);
}

long TSoupIndex::ReadInfo() {
  long size = 0;
  long error = Store()->GetObjectSize(fInfoId, &size);
  if (error != 0) return error;
  uint8_t bytes[kIndexInfoSize];
  long count = std::clamp(size, 0L, kIndexInfoSize);
  if (count > 0) {
    error = Store()->Read(fInfoId, 0, reinterpret_cast<char*>(bytes), count);
    if (error != 0) return error;
  }
  IndexInfo info = fInfo;
  if (size <= kIndexInfoSize) info.descending = 0;
  IndexInfoFromStore(bytes, count, &info);
  // The type tables have seven entries and the cache's buffers 512 bytes.
  if (!IndexInfoIsUsable(info)) return kStoreErrBadIndex;
  fInfo = info;
  fKeyCompare = fKeyCompareFns[fInfo.keyType];
  fKeySize = fKeySizes[fInfo.keyType];
  fDataCompare = fKeyCompareFns[fInfo.dataType];
  fDataSize = fKeySizes[fInfo.dataType];
  return 0;
}

// Checking stored nodes. Offsets below are of the working form; a stored node's key-field area lies
// `free` bytes lower.

long TSoupIndex::DataSizeWithin(const uint8_t* data, const uint8_t* end) const {
  long left = long(end - data);
  if (fDataSize > 0) return fDataSize <= left ? fDataSize : -1;
  if (left < 2 || data[1] > SKey::kMaxLength || data[1] + 2 > left) return -1;
  return data[1] + 2;
}

bool TSoupIndex::KeyFieldIsSound(const uint8_t* field, long length) const {
  uint16_t kind = KeyFieldKind(field);
  if ((kind != kKindOneData && kind != kKindDataList) || KeyFieldLength(field) != length) return false;
  long keySize = fKeySize;
  if (keySize == 0) {
    if (length < 4 || field[3] > SKey::kMaxLength) return false;
    keySize = field[3] + 2;
  }
  long at = 2 + EvenSize(keySize);
  long end = kind == kKindDataList ? length - kKeyFieldTrailerSize : length;
  if (at > end) return false;
  if (fDataSize > 0) {
    // Data items of one size tile the rest of the field: their count needs no walk.
    long step = EvenSize(fDataSize);
    if ((end - at) % step != 0 || end == at) return false;
    long count = (end - at) / step;
    if (kind == kKindOneData) return count == 1;
    return GetBigEndian16(field + end) == count;
  }
  long items = 0;
  while (at < end) {
    long size = DataSizeWithin(field + at, field + end);
    if (size < 0 || at + EvenSize(size) > end) return false;
    at += EvenSize(size);
    items++;
  }
  if (items == 0) return false;
  if (kind == kKindOneData) return items == 1;
  return GetBigEndian16(field + end) == items;
}

bool TSoupIndex::NodeIsSound(const uint8_t* stored, long size) const {
  if (size < kMinStoredNode || size > long(kIndexNodeSize)) return false;
  long count = NodeKeyCount(stored);
  long free = NodeFree(stored);
  long head = long(kNodeSlotsOffset) + 2 * (count + 1);
  if (free != long(kIndexNodeSize) - size || head + long(kChildIdSize) + 2 > size) return false;
  if (NodeSlot(stored, count) != kEndFieldOffset) return false;
  // The fields with their child ids must tile the key-field area exactly: in order of offset, each
  // begins where the one before ends, and the end field at 510 closes it. The offsets are marked, all
  // different, and then walked from the start of the area: count + 1 steps that each land on a marked
  // offset visit every one of them in order.
  bool marked[kIndexNodeSize] = {};
  for (long j = 0; j <= count; j++) {
    long offset = NodeSlot(stored, j);
    if (offset >= long(kIndexNodeSize) || marked[offset]) return false;
    marked[offset] = true;
  }
  long expected = head + free;
  for (long j = 0; j <= count; j++) {
    long offset = expected + long(kChildIdSize);
    if (offset >= long(kIndexNodeSize) || !marked[offset]) return false;
    const uint8_t* field = stored + (offset - free);
    if (offset == long(kEndFieldOffset)) {
      if (GetBigEndian16(field) != 0) return false;
      expected = offset + 2;
      continue;
    }
    long length = KeyFieldLength(field);
    if (length < 2 || offset + length > long(kEndFieldOffset) - long(kChildIdSize)) return false;
    if (!KeyFieldIsSound(field, length)) return false;
    expected = offset + length;
  }
  return expected == long(kIndexNodeSize);
}

bool TSoupIndex::DupNodeIsSound(const uint8_t* stored, long size) const {
  if (size < long(kDupItemsOffset) || size > long(kIndexNodeSize)) return false;
  if (DupFree(stored) != long(kIndexNodeSize) - size || DupEnd(stored) != size) return false;
  long at = long(kDupItemsOffset);
  long items = 0;
  while (at < size) {
    long itemSize = DataSizeWithin(stored + at, stored + size);
    if (itemSize < 0 || at + EvenSize(itemSize) > size) return false;
    at += EvenSize(itemSize);
    items++;
  }
  return items == DupCount(stored);
}

long TSoupIndex::ReadStoredNode(unsigned long nodeId, bool isDuplicateNode) {
  long size = ObjectSize(nodeId);
  long smallest = isDuplicateNode ? long(kDupItemsOffset) : kMinStoredNode;
  if (size < smallest || size > long(kIndexNodeSize)) ThrowOSErr(kStoreErrBadIndex);
  long error = Store()->Read(nodeId, 0, reinterpret_cast<char*>(sReadBuffer), size);
  if (error != 0) ThrowOSErr(error);
  // A node this index wrote, or read and checked, since the store was last aborted is not checked again.
  if (fNodeCache->IsKnownSound(nodeId, fInfoId, size, isDuplicateNode)) return size;
  bool sound = isDuplicateNode ? DupNodeIsSound(sReadBuffer, size) : NodeIsSound(sReadBuffer, size);
  if (!sound) ThrowOSErr(kStoreErrBadIndex);
  fNodeCache->NoteSound(nodeId, fInfoId, size, isDuplicateNode);
  return size;
}

uint8_t* TSoupIndex::ReadANode(unsigned long nodeId, unsigned long parentId) {
  uint8_t* node = fNodeCache->FindNode(this, nodeId);
  if (node != nullptr) {
    // A child id that names a duplicate node is damage: its bytes have no slot table.
    if (fNodeCache->EntryOf(node)->isDuplicateNode) ThrowOSErr(kStoreErrBadIndex);
  } else {
    long size = ReadStoredNode(nodeId, false);
    node = fNodeCache->RememberNode(this, nodeId, long(kIndexNodeSize), false, false);
    NodeFromStoredForm(sReadBuffer, size, node);
  }
  PutBigEndian32(node + kNodeIdOffset, uint32_t(nodeId));
  PutBigEndian32(node + kNodeParentOffset, uint32_t(parentId));
  return node;
}

uint8_t* TSoupIndex::ReadADupNode(unsigned long nodeId) {
  uint8_t* node = fNodeCache->FindNode(this, nodeId);
  if (node != nullptr) {
    if (!fNodeCache->EntryOf(node)->isDuplicateNode) ThrowOSErr(kStoreErrBadIndex);
  } else {
    long size = ReadStoredNode(nodeId, true);
    node = fNodeCache->RememberNode(this, nodeId, long(kIndexNodeSize), true, false);
    std::memcpy(node, sReadBuffer, size_t(size));
    std::memset(node + size, 0, kIndexNodeSize - size_t(size));
  }
  PutBigEndian32(node + kNodeIdOffset, uint32_t(nodeId));
  return node;
}

uint8_t* TSoupIndex::NewNode() {
  unsigned long id = 0;
  long error = Store()->NewObject(0, &id);
  if (error != 0) ThrowOSErr(error);
  uint8_t* node = fNodeCache->RememberNode(this, id, long(kIndexNodeSize), false, true);
  InitNode(node, uint32_t(id));
  return node;
}

uint8_t* TSoupIndex::NewDupNode() {
  unsigned long id = 0;
  long error = Store()->NewObject(0, &id);
  if (error != 0) ThrowOSErr(error);
  uint8_t* node = fNodeCache->RememberNode(this, id, long(kIndexNodeSize), true, true);
  InitDupNode(node, uint32_t(id));
  return node;
}

void TSoupIndex::UpdateNode(const uint8_t* node) {
  uint8_t stored[kIndexNodeSize];
  long size = NodeToStoredForm(node, stored);
  long error = Store()->ReplaceObject(NodeId(node), reinterpret_cast<char*>(stored), size);
  if (error != 0) ThrowOSErr(error);
  fNodeCache->NoteSound(NodeId(node), fInfoId, size, false);
}

void TSoupIndex::UpdateDupNode(const uint8_t* node) {
  long size = long(kIndexNodeSize) - DupFree(node);
  long error =
      Store()->ReplaceObject(NodeId(node), reinterpret_cast<char*>(const_cast<uint8_t*>(node)), size);
  if (error != 0) ThrowOSErr(error);
  fNodeCache->NoteSound(NodeId(node), fInfoId, size, true);
}

void TSoupIndex::DeleteNode(unsigned long nodeId) {
  fNodeCache->DeleteNode(nodeId);
}

// The bytes of a subtree and of the duplicate chains of its fields. budget is what the store can hold
// at most: a walk that counts more has met an id twice (a damaged index whose ids loop or share
// subtrees), as has one deeper than any tree of 512-byte nodes.
long TSoupIndex::SubtreeSize(unsigned long nodeId, unsigned long parentId, int depth, long budget) {
  if (depth > kMaxIndexDepth) ThrowOSErr(kStoreErrBadIndex);
  uint8_t* node = ReadANode(nodeId, parentId);
  long total = ObjectSize(nodeId);
  long count = NodeKeyCount(node);
  for (long i = 0; i <= count; i++) {
    uint8_t* field = KeyFieldAdr(node, i);
    if (i < count && KeyFieldKind(field) == kKindDataList) {
      uint32_t dupId = kfNextDupID(field);
      TIdChainGuard guard(dupId);
      while (dupId != 0) {
        uint32_t next = DupNextId(ReadADupNode(dupId));
        total += ObjectSize(dupId);
        fNodeCache->ForgetNode(dupId);
        if (total > budget || (next != 0 && !guard.Step(next))) ThrowOSErr(kStoreErrBadIndex);
        dupId = next;
      }
    }
    uint32_t child = LeftNodeNo(node, i);
    if (child != 0) total += SubtreeSize(child, nodeId, depth + 1, budget - total);
    if (total > budget) ThrowOSErr(kStoreErrBadIndex);
  }
  fNodeCache->ForgetNode(nodeId);
  return total;
}

long TSoupIndex::TotalSize() {
  long total = ObjectSize(fInfoId);
  long storeTotal = 0;
  long storeUsed = 0;
  long error = Store()->GetStoreSizes(&storeTotal, &storeUsed);
  if (error != 0) ThrowOSErr(error);
  TExceptionHandler handler;
  if (handler.Run([&] {
        if (fInfo.rootNodeId != 0)
          total += SubtreeSize(fInfo.rootNodeId, 0, 0, std::max(storeTotal, storeUsed));
      }) != nullptr) {
    fNodeCache->Abort(this);
    handler.PassOn();
  }
  fNodeCache->Commit(this);
  return total;
}
