// Soup index keys: the 80-byte `SKey` that carries one key or one data item, the seven key and data
// types, and `IndexInfo`, the description of one index with its 28-byte stored form. An `SKey`'s bytes
// are also the bytes of keys and data inside stored index nodes, so their layout is a persistent
// format. Nothing here touches a store or allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// An `SKey`, 80 bytes in one of two forms chosen by the type of the key or data:
//
//   fixed form (types 1, 2, 3):     +0  the value, big-endian: int32 (4), char code (2), double (8)
//   variable form (types 0, 4-6):   +0  flag byte: bit n (0-5) = sub-key n missing; bit 7 = sorts
//                                       after every longer multi-slot key with the same first sub-keys
//                                   +1  length of the value in bytes, 0 to 78
//                                   +2  the value (UTF-16 big-endian text, 8-bit text, raw bytes, or
//                                       the sub-keys of a multi-slot key)
struct SKey {
  static constexpr size_t kSize = 80;
  static constexpr long kMaxLength = 78;
  static constexpr uint8_t kMissingSubKeyMask = 0x3F;
  static constexpr uint8_t kUpperBoundFlag = 0x80;

  uint8_t bytes[kSize] = {};

  uint8_t Flags() const { return bytes[0]; }
  uint8_t Length() const { return bytes[1]; }
  const uint8_t* Value() const { return bytes + 2; }

  // Length byte := min(length, 78) (0 for a negative length); the bytes go to byte 2 onward. The flag
  // byte is left as it was.
  void Set(long length, const void* value);
  // Length byte := the low 8 bits; the high 8 bits are ORed into the flag byte.
  void SetSize(short size);
  void SetFlags(uint8_t flags) { bytes[0] = flags; }
  void SetMissingKey(int subKey) { bytes[0] |= uint8_t(1u << subKey); }
  // Equal length bytes, equal flag bytes and equal value bytes (as many as the length byte gives).
  bool Equals(const SKey& other) const;

  // The fixed form: the value big-endian at byte 0, and read back.
  SKey& operator=(long value);
  SKey& operator=(unsigned short value);
  SKey& operator=(double value);
  explicit operator long() const;
  explicit operator unsigned short() const;
  explicit operator double() const;
};
static_assert(sizeof(SKey) == SKey::kSize);

// The key and data types; the number is what the index description stores.
enum EKeyType : long {
  kStringKey = 0,  // text, UTF-16 big-endian
  kLongKey = 1,    // signed 32-bit integer (also entry ids)
  kCharKey = 2,    // one 16-bit character code
  kDoubleKey = 3,  // IEEE 754 double
  kAsciiKey = 4,   // 8-bit text compared without case (symbols)
  kRawKey = 5,     // bytes (tag bit sets)
  kMultiKey = 6,   // up to six sub-keys of types 0 to 5
};
constexpr long kKeyTypeCount = 7;
constexpr int kMaxSubKeys = 6;
// The type nibble of a multi-slot key position beyond its last sub-key.
constexpr unsigned long kNoSubKeyType = 15;

// The size of an index node and of a duplicate node; the only size an index may have.
constexpr unsigned long kIndexNodeSize = 512;

// The description of one index, in host order.
struct IndexInfo {
  uint32_t rootNodeId = 0;   // store object id of the root node; 0 while the tree is empty
  uint32_t nodeSize = 0;     // bytes of a node: 512
  int32_t keyType = 0;       // 0 to 6
  int32_t dataType = 0;      // 0 to 6
  int32_t duplicates = 0;    // 0 or 1: one data item per key; 2: several
  uint32_t subKeyTypes = 0;  // type of sub-key n in bits 4n to 4n+3; 15 beyond the last
  uint8_t subKeyOrder = 0;   // bit n set: sub-key n ascending; 0xFF when no order is given
  uint8_t descending = 0;    // non-zero: the whole index sorts in descending order
  uint8_t reserved[2] = {};
};

// The info object, 28 bytes, big-endian:
//
//   +0   rootNodeId      +4   nodeSize       +8   keyType        +12  dataType
//   +16  duplicates      +20  subKeyTypes    +24  subKeyOrder (1 byte)
//   +25  descending (1)  +26  reserved (2), 0
constexpr long kIndexInfoSize = 28;

void IndexInfoToStore(const IndexInfo& info, uint8_t* bytes);
// Overlays the first min(length, 28) bytes on the description's stored form and converts back, so
// that the fields a short object lacks keep their values.
void IndexInfoFromStore(const uint8_t* bytes, long length, IndexInfo* info);
// Whether the tables of key sizes and compare functions and the node buffers can serve the
// description: node size 512, key and data types 0 to 6 and, for a multi-slot key, sub-key types 0 to
// 5 followed only by 15s.
bool IndexInfoIsUsable(const IndexInfo& info);
