// The formats of index B-tree nodes and duplicate nodes, in their working form (a 512-byte buffer of
// the node cache) and their stored form (a store object), and the node operations that need no
// knowledge of an index's key and data types. Every integer is big-endian, in memory as in the store,
// so the stored form is a plain copy of parts of the working form. Nothing here allocates; the
// operations that can fail throw "evt.ex.fr.store" -48022 before they change a byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stores/BigEndian.h"
#include "stores/index/IndexKeys.h"

// A node, working form (`NodeHeader`), 512 bytes:
//
//   +0        node id: the node's own store object id
//   +4        parent id: the node through which it was last reached (0 for the root); set by every
//             read, never trusted
//   +8        free bytes (2)
//   +10       key count N (2)
//   +12       slot table, N+1 offsets (2 each) from the node's start: slot i names key field i, slot
//             N the end field at 510
//   14+2N     free space, `free` bytes
//   ...       the key-field area up to the node's end: each field preceded by its 4-byte child id
//             (the subtree of keys below it); the end field is a 0 header at 510, its child id at 506
//
// free = 512 - 12 - 2(N+1) - sum over the N+1 fields of (length + 4), the end field counting 2. The
// fields lie one below the other in the order they were put in; only the slot table gives key order.
// Stored form: bytes 0 to 13+2N, then at once the key-field area (512 - free bytes in all).
//
// A key field:
//
//   +0   bits 15-14 kind (00 one data item, 01 a data list), bits 13-0 the field's length (these 2
//        included); a length of 0 is the end field
//   +2   the key: its fixed size, or flag byte, length byte and value; a 0 pad byte when odd
//   ...  the first data item the same way, padded to even
//   kind 01 only: further items, each padded to even, then a 6-byte trailer: the number of items
//   inside the field (2) and the id of the first duplicate node (4, 0 = none)
//
// A duplicate node (`DupNodeHeader`), working form, 512 bytes; stored form its first 512 - free
// bytes:
//
//   +0   node id          +4   next duplicate node of the same key (0 = last)
//   +8   free bytes (2)   +10  number of data items (2)
//   +12  end offset: first byte after the last item (16 when empty) (2)
//   +14  0 (2)            +16  the data items, packed, each padded to even

constexpr size_t kNodeIdOffset = 0;
constexpr size_t kNodeParentOffset = 4;
constexpr size_t kNodeFreeOffset = 8;
constexpr size_t kNodeCountOffset = 10;
constexpr size_t kNodeSlotsOffset = 12;
constexpr size_t kNodeHeaderSize = 12;
constexpr size_t kChildIdSize = 4;
constexpr size_t kEndFieldOffset = kIndexNodeSize - 2;
constexpr long kFreshNodeFree = long(kIndexNodeSize) - 20;  // 492

constexpr size_t kDupNextOffset = 4;
constexpr size_t kDupFreeOffset = 8;
constexpr size_t kDupCountOffset = 10;
constexpr size_t kDupEndOffset = 12;
constexpr size_t kDupItemsOffset = 16;
constexpr long kFreshDupNodeFree = long(kIndexNodeSize) - 16;  // 496

constexpr uint16_t kKeyFieldKindMask = 0xC000;
constexpr uint16_t kKeyFieldLengthMask = 0x3FFF;
constexpr uint16_t kKindOneData = 0x0000;
constexpr uint16_t kKindDataList = 0x4000;
constexpr long kKeyFieldTrailerSize = 6;
// A key field is assembled only when key size + padded data size + 4 is at most this.
constexpr long kMaxKeyFieldSize = 100;

inline long EvenSize(long size) {
  return (size + 1) & ~1L;
}

// Node header fields.
inline uint32_t NodeId(const uint8_t* node) {
  return GetBigEndian32(node + kNodeIdOffset);
}
inline uint32_t NodeParentId(const uint8_t* node) {
  return GetBigEndian32(node + kNodeParentOffset);
}
inline long NodeFree(const uint8_t* node) {
  return GetBigEndian16(node + kNodeFreeOffset);
}
inline long NodeKeyCount(const uint8_t* node) {
  return GetBigEndian16(node + kNodeCountOffset);
}
inline size_t NodeSlot(const uint8_t* node, long i) {
  return GetBigEndian16(node + kNodeSlotsOffset + 2 * size_t(i));
}

// Key field headers.
inline uint16_t KeyFieldKind(const uint8_t* field) {
  return GetBigEndian16(field) & kKeyFieldKindMask;
}
inline long KeyFieldLength(const uint8_t* field) {
  return GetBigEndian16(field) & kKeyFieldLengthMask;
}
inline void SetKeyFieldHeader(uint8_t* field, uint16_t kind, long length) {
  PutBigEndian16(field, uint16_t(kind | (uint16_t(length) & kKeyFieldLengthMask)));
}

// Makes a work buffer an empty field (length 0).
inline void EmptyField(uint8_t* field) {
  PutBigEndian16(field, 0);
}

// Formats a buffer as a fresh node with that id: N = 0, slot 0 = 510, free 492, parent 0.
void InitNode(uint8_t* node, uint32_t id);
// Formats a buffer as a fresh duplicate node: no items, end offset 16, free 496.
void InitDupNode(uint8_t* node, uint32_t id);

// Field i (0 to N, N being the end field), the first and the last key field.
inline uint8_t* KeyFieldAdr(uint8_t* node, long i) {
  return node + NodeSlot(node, i);
}
inline uint8_t* FirstKeyField(uint8_t* node) {
  return KeyFieldAdr(node, 0);
}
inline uint8_t* LastKeyField(uint8_t* node) {
  return KeyFieldAdr(node, NodeKeyCount(node) - 1);
}
// The start of the key-field area: node + 14 + 2N + free.
inline uint8_t* KeyFieldBase(uint8_t* node) {
  return node + kNodeSlotsOffset + 2 * size_t(NodeKeyCount(node) + 1) + size_t(NodeFree(node));
}
// The child id in front of field i, and in front of field i+1.
inline uint32_t LeftNodeNo(const uint8_t* node, long i) {
  return GetBigEndian32(node + NodeSlot(node, i) - kChildIdSize);
}
inline uint32_t RightNodeNo(const uint8_t* node, long i) {
  return LeftNodeNo(node, i + 1);
}
inline uint32_t FirstNodeNo(const uint8_t* node) {
  return LeftNodeNo(node, 0);
}
inline uint32_t LastNodeNo(const uint8_t* node) {
  return LeftNodeNo(node, NodeKeyCount(node));
}
inline void SetNodeNo(uint8_t* node, long i, uint32_t id) {
  PutBigEndian32(node + NodeSlot(node, i) - kChildIdSize, id);
}
inline long BytesInNode(const uint8_t* node) {
  return long(kIndexNodeSize) - NodeFree(node);
}
// Whether the node can take the field: its length + 6 is less than the free bytes.
inline bool RoomInNode(const uint8_t* node, const uint8_t* field) {
  return KeyFieldLength(field) + 6 < NodeFree(node);
}
inline bool NodeUnderflow(const uint8_t* node) {
  return NodeFree(node) > long(kIndexNodeSize) / 2;
}
inline long LastSlotInNode(const uint8_t* node) {
  return NodeKeyCount(node) - 1;
}

// Inserts a field at slot i: it takes the child id that lay in front of the field at slot i, which
// gets rightId. -48022 when the node has no room or i is not 0 to N.
void PutKeyIntoNode(const uint8_t* field, uint32_t rightId, uint8_t* node, long i);
// Removes field i (0 to N-1; else -48022): the field after it takes its child id.
void DeleteKeyFromNode(uint8_t* node, long i);
// Copies field i (an end field as a 0 header) into field and answers its child id.
uint32_t CopyKeyFmNode(uint8_t* field, uint8_t* node, long i);
// Copies a field; an empty source leaves the destination's kind bits with length 0. Answers whether
// the source was not empty.
bool MoveKey(const uint8_t* from, uint8_t* to);
// The field whose child id is childId (slot in *i), or the field before that one; null when there is
// none (for `KeyBeforeNodeNo` also when it is field 0).
uint8_t* KeyAfterNodeNo(uint8_t* node, uint32_t childId, long* i);
uint8_t* KeyBeforeNodeNo(uint8_t* node, uint32_t childId, long* i);

// The stored form of a node into out (at least 512 bytes); answers its size, 512 - free.
long NodeToStoredForm(const uint8_t* node, uint8_t* out);
// Expands a checked stored form of size bytes into a working buffer: the key-field area moves up by
// the free bytes and the gap is zeroed.
void NodeFromStoredForm(const uint8_t* stored, long size, uint8_t* node);

// Duplicate node header fields.
inline uint32_t DupNextId(const uint8_t* node) {
  return GetBigEndian32(node + kDupNextOffset);
}
inline long DupFree(const uint8_t* node) {
  return GetBigEndian16(node + kDupFreeOffset);
}
inline long DupCount(const uint8_t* node) {
  return GetBigEndian16(node + kDupCountOffset);
}
inline long DupEnd(const uint8_t* node) {
  return GetBigEndian16(node + kDupEndOffset);
}

// Finds a loop in a chain of ids without remembering them (Brent's method): the ids seen are compared
// with one saved id that moves on at every power of two.
class TIdChainGuard {
 public:
  explicit TIdChainGuard(uint32_t first) : fSaved(first) {}
  // False when id closes a loop.
  bool Step(uint32_t id) {
    if (id == fSaved) return false;
    if (++fSteps == fPower) {
      fSaved = id;
      fPower *= 2;
      fSteps = 0;
    }
    return true;
  }

 private:
  uint32_t fSaved;
  long fPower = 1;
  long fSteps = 0;
};
