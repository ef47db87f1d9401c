// Node operations that need no knowledge of an index's types: fresh nodes, putting a field into a
// node and taking one out, copying fields, and the stored form. The slot table always holds offsets
// of the working form; the end field at 510 never moves.
#include "stores/index/IndexNodes.h"

#include <cstring>

#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/index/ShortSpans.h"

namespace {

uint8_t* Slots(uint8_t* node) {
  return node + kNodeSlotsOffset;
}

void SetNodeCounts(uint8_t* node, long count, long free) {
  PutBigEndian16(node + kNodeCountOffset, uint16_t(count));
  PutBigEndian16(node + kNodeFreeOffset, uint16_t(free));
}

}  // namespace

void InitNode(uint8_t* node, uint32_t id) {
  std::memset(node, 0, kIndexNodeSize);
  PutBigEndian32(node + kNodeIdOffset, id);
  SetNodeCounts(node, 0, kFreshNodeFree);
  PutBigEndian16(Slots(node), uint16_t(kEndFieldOffset));
}

void InitDupNode(uint8_t* node, uint32_t id) {
  std::memset(node, 0, kIndexNodeSize);
  PutBigEndian32(node + kNodeIdOffset, id);
  PutBigEndian16(node + kDupFreeOffset, uint16_t(kFreshDupNodeFree));
  PutBigEndian16(node + kDupEndOffset, uint16_t(kDupItemsOffset));
}

void PutKeyIntoNode(const uint8_t* field, uint32_t rightId, uint8_t* node, long i) {
  long length = KeyFieldLength(field);
  long count = NodeKeyCount(node);
  long free = NodeFree(node);
  if (length < 2 || length + 6 >= free || i < 0 || i > count) ThrowOSErr(kStoreErrBadIndex);
  // The field goes on top of the key-field area, its child id in front of it.
  uint8_t* at = KeyFieldBase(node) - length;
  std::memcpy(at, field, size_t(length));
  uint8_t* slots = Slots(node);
  std::memmove(slots + 2 * (i + 1), slots + 2 * i, size_t(2 * (count - i + 1)));
  PutBigEndian16(slots + 2 * i, uint16_t(at - node));
  // The new key's left subtree is the one that lay at its place; rightId lies between it and its
  // successor.
  PutBigEndian32(at - kChildIdSize, LeftNodeNo(node, i + 1));
  SetNodeNo(node, i + 1, rightId);
  SetNodeCounts(node, count + 1, free - (length + 6));
}

void DeleteKeyFromNode(uint8_t* node, long i) {
  long count = NodeKeyCount(node);
  if (i < 0 || i >= count) ThrowOSErr(kStoreErrBadIndex);
  size_t offset = NodeSlot(node, i);
  long length = KeyFieldLength(node + offset);
  SetNodeNo(node, i + 1, LeftNodeNo(node, i));
  // Close the field's room and its child id: what lies below moves up, and so do its slots.
  uint8_t* base = KeyFieldBase(node);
  size_t shift = size_t(length) + kChildIdSize;
  std::memmove(base + shift, base, offset - kChildIdSize - size_t(base - node));
  std::memset(base, 0, shift);
  uint8_t* slots = Slots(node);
  for (long j = 0; j <= count; j++) {
    size_t slot = NodeSlot(node, j);
    if (slot < offset) PutBigEndian16(slots + 2 * j, uint16_t(slot + shift));
  }
  std::memmove(slots + 2 * i, slots + 2 * (i + 1), size_t(2 * (count - i)));
  PutBigEndian16(slots + 2 * count, 0);
  SetNodeCounts(node, count - 1, NodeFree(node) + length + 6);
}

uint32_t CopyKeyFmNode(uint8_t* field, uint8_t* node, long i) {
  MoveKey(KeyFieldAdr(node, i), field);
  if (KeyFieldLength(field) == 0) SetKeyFieldHeader(field, kKindOneData, 0);
  return LeftNodeNo(node, i);
}

bool MoveKey(const uint8_t* from, uint8_t* to) {
  long length = KeyFieldLength(from);
  if (length == 0) {
    SetKeyFieldHeader(to, KeyFieldKind(to), 0);
    return false;
  }
  MoveShortSpan(to, from, size_t(length));
  return true;
}

uint8_t* KeyAfterNodeNo(uint8_t* node, uint32_t childId, long* i) {
  long count = NodeKeyCount(node);
  for (long j = 0; j <= count; j++) {
    if (LeftNodeNo(node, j) == childId) {
      *i = j;
      return KeyFieldAdr(node, j);
    }
  }
  return nullptr;
}

uint8_t* KeyBeforeNodeNo(uint8_t* node, uint32_t childId, long* i) {
  long after = 0;
  if (KeyAfterNodeNo(node, childId, &after) == nullptr || after == 0) return nullptr;
  *i = after - 1;
  return KeyFieldAdr(node, after - 1);
}

long NodeToStoredForm(const uint8_t* node, uint8_t* out) {
  size_t head = kNodeSlotsOffset + 2 * size_t(NodeKeyCount(node) + 1);
  size_t free = size_t(NodeFree(node));
  std::memcpy(out, node, head);
  std::memcpy(out + head, node + head + free, kIndexNodeSize - head - free);
  return long(kIndexNodeSize - free);
}

void NodeFromStoredForm(const uint8_t* stored, long size, uint8_t* node) {
  size_t head = kNodeSlotsOffset + 2 * size_t(NodeKeyCount(stored) + 1);
  size_t free = kIndexNodeSize - size_t(size);
  std::memcpy(node, stored, head);
  std::memset(node + head, 0, free);
  std::memcpy(node + head + free, stored + head, size_t(size) - head);
}
