// Soup index keys: `SKey`, the info object's conversions and the compare functions of the seven key
// and data types. A comparison never reads beyond either key's 80 bytes nor past its length byte, and
// allocates nothing.
#include "stores/index/IndexKeys.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "stores/BigEndian.h"
#include "stores/index/SoupIndex.h"

void SKey::Set(long length, const void* value) {
  long count = std::clamp(length, 0L, kMaxLength);
  bytes[1] = uint8_t(count);
  if (count > 0) std::memcpy(bytes + 2, value, size_t(count));
}

void SKey::SetSize(short size) {
  bytes[1] = uint8_t(size & 0xFF);
  bytes[0] |= uint8_t((uint16_t(size) >> 8) & 0xFF);
}

bool SKey::Equals(const SKey& other) const {
  if (bytes[0] != other.bytes[0] || bytes[1] != other.bytes[1]) return false;
  size_t length = std::min<size_t>(bytes[1], kMaxLength);
  return std::memcmp(bytes + 2, other.bytes + 2, length) == 0;
}

SKey& SKey::operator=(long value) {
  PutBigEndian32(bytes, uint32_t(value));
  return *this;
}

SKey& SKey::operator=(unsigned short value) {
  PutBigEndian16(bytes, value);
  return *this;
}

SKey& SKey::operator=(double value) {
  uint64_t raw = std::bit_cast<uint64_t>(value);
  PutBigEndian32(bytes, uint32_t(raw >> 32));
  PutBigEndian32(bytes + 4, uint32_t(raw));
  return *this;
}

SKey::operator long() const {
  return long(int32_t(GetBigEndian32(bytes)));
}

SKey::operator unsigned short() const {
  return GetBigEndian16(bytes);
}

SKey::operator double() const {
  uint64_t raw = uint64_t(GetBigEndian32(bytes)) << 32 | GetBigEndian32(bytes + 4);
  return std::bit_cast<double>(raw);
}

void IndexInfoToStore(const IndexInfo& info, uint8_t* bytes) {
  PutBigEndian32(bytes + 0, info.rootNodeId);
  PutBigEndian32(bytes + 4, info.nodeSize);
  PutBigEndian32(bytes + 8, uint32_t(info.keyType));
  PutBigEndian32(bytes + 12, uint32_t(info.dataType));
  PutBigEndian32(bytes + 16, uint32_t(info.duplicates));
  PutBigEndian32(bytes + 20, info.subKeyTypes);
  bytes[24] = info.subKeyOrder;
  bytes[25] = info.descending;
  bytes[26] = info.reserved[0];
  bytes[27] = info.reserved[1];
}

void IndexInfoFromStore(const uint8_t* bytes, long length, IndexInfo* info) {
  uint8_t stored[kIndexInfoSize];
  IndexInfoToStore(*info, stored);
  if (length > 0) std::memcpy(stored, bytes, size_t(std::min(length, kIndexInfoSize)));
  info->rootNodeId = GetBigEndian32(stored + 0);
  info->nodeSize = GetBigEndian32(stored + 4);
  info->keyType = int32_t(GetBigEndian32(stored + 8));
  info->dataType = int32_t(GetBigEndian32(stored + 12));
  info->duplicates = int32_t(GetBigEndian32(stored + 16));
  info->subKeyTypes = GetBigEndian32(stored + 20);
  info->subKeyOrder = stored[24];
  info->descending = stored[25];
  info->reserved[0] = stored[26];
  info->reserved[1] = stored[27];
}

bool IndexInfoIsUsable(const IndexInfo& info) {
  auto inRange = [](int32_t type) { return type >= 0 && type < kKeyTypeCount; };
  if (info.nodeSize != kIndexNodeSize || !inRange(info.keyType) || !inRange(info.dataType)) return false;
  if (info.keyType != kMultiKey) return true;
  bool ended = false;
  for (int n = 0; n < 8; n++) {
    unsigned long type = (info.subKeyTypes >> (4 * n)) & 0xF;
    if (type == kNoSubKeyType) {
      ended = true;
    } else if (ended || n >= kMaxSubKeys || type >= kMultiKey) {
      return false;
    }
  }
  return true;
}

// Compare functions. Each sees a key as its value bytes and their length: for a fixed type the value
// at byte 0, for a variable type the bytes after the length byte, the length clamped to 78 so that a
// length byte set by hand never leads past the key.

namespace {

struct KeyValue {
  const uint8_t* bytes;
  long length;
};

KeyValue VariableValue(const SKey& key) {
  return {key.Value(), std::min<long>(key.Length(), SKey::kMaxLength)};
}

template <typename T>
long Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

long CompareLongs(const uint8_t* a, const uint8_t* b) {
  return Sign(int32_t(GetBigEndian32(a)), int32_t(GetBigEndian32(b)));
}

long CompareCharacters(const uint8_t* a, const uint8_t* b) {
  return Sign(GetBigEndian16(a), GetBigEndian16(b));
}

double DoubleAt(const uint8_t* bytes) {
  uint64_t raw = uint64_t(GetBigEndian32(bytes)) << 32 | GetBigEndian32(bytes + 4);
  return std::bit_cast<double>(raw);
}

// A total order, so that the tree keeps its order: NaN equals NaN and sorts after +infinity.
long CompareDoubles(const uint8_t* a, const uint8_t* b) {
  double x = DoubleAt(a);
  double y = DoubleAt(b);
  bool xNaN = std::isnan(x);
  bool yNaN = std::isnan(y);
  if (xNaN || yNaN) return xNaN == yNaN ? 0 : (xNaN ? 1 : -1);
  return Sign(x, y);
}

uint8_t FoldAscii(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c;
}

long CompareAscii(KeyValue a, KeyValue b) {
  if (a.length == 0 || b.length == 0) return Sign(b.length == 0, a.length == 0);
  long common = std::min(a.length, b.length);
  for (long i = 0; i < common; i++) {
    uint8_t x = FoldAscii(a.bytes[i]);
    uint8_t y = FoldAscii(b.bytes[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return Sign(a.length, b.length);
}

long CompareRaw(KeyValue a, KeyValue b) {
  long common = std::min(a.length, b.length);
  int result = common > 0 ? std::memcmp(a.bytes, b.bytes, size_t(common)) : 0;
  if (result != 0) return result < 0 ? -1 : 1;
  return Sign(a.length, b.length);
}

}  // namespace

const int16_t TSoupIndex::fKeySizes[kKeyTypeCount] = {0, 4, 2, 8, 0, 0, 0};

const TSoupIndex::KeyCompareFn TSoupIndex::fKeyCompareFns[kKeyTypeCount] = {
    &TSoupIndex::StringKeyCompare, &TSoupIndex::LongKeyCompare,  &TSoupIndex::CharacterKeyCompare,
    &TSoupIndex::DoubleKeyCompare, &TSoupIndex::ASCIIKeyCompare, &TSoupIndex::RawKeyCompare,
    &TSoupIndex::MultiKeyCompare};

long TSoupIndex::CompareKeys(const SKey& a, const SKey& b) const {
  long result = (this->*fKeyCompare)(a, b);
  return fInfo.descending != 0 ? -result : result;
}

long TSoupIndex::CompareFixedKeys(const uint8_t* a, const uint8_t* b) const {
  long result = fInfo.keyType == kLongKey   ? CompareLongs(a, b)
                : fInfo.keyType == kCharKey ? CompareCharacters(a, b)
                                            : CompareDoubles(a, b);
  return fInfo.descending != 0 ? -result : result;
}

long TSoupIndex::CompareTyped(long type, const uint8_t* a, long aLength, const uint8_t* b,
                              long bLength) const {
  switch (type) {
    case kStringKey: {
      // Code units swapped to host order in work copies; an odd last byte is ignored.
      UniChar x[SKey::kMaxLength / 2];
      UniChar y[SKey::kMaxLength / 2];
      long xCount = aLength / 2;
      long yCount = bLength / 2;
      for (long i = 0; i < xCount; i++)
        x[i] = GetBigEndian16(a + 2 * i);
      for (long i = 0; i < yCount; i++)
        y[i] = GetBigEndian16(b + 2 * i);
      return CompareUnicodeText(x, xCount, y, yCount, fSortTable, fSortTable != nullptr, nullptr, nullptr);
    }
    case kLongKey:
      return CompareLongs(a, b);
    case kCharKey:
      return CompareCharacters(a, b);
    case kDoubleKey:
      return CompareDoubles(a, b);
    case kAsciiKey:
      return CompareAscii({a, aLength}, {b, bLength});
    default:
      return CompareRaw({a, aLength}, {b, bLength});
  }
}

long TSoupIndex::StringKeyCompare(const SKey& a, const SKey& b) const {
  KeyValue x = VariableValue(a);
  KeyValue y = VariableValue(b);
  return CompareTyped(kStringKey, x.bytes, x.length, y.bytes, y.length);
}

long TSoupIndex::LongKeyCompare(const SKey& a, const SKey& b) const {
  return CompareLongs(a.bytes, b.bytes);
}

long TSoupIndex::CharacterKeyCompare(const SKey& a, const SKey& b) const {
  return CompareCharacters(a.bytes, b.bytes);
}

long TSoupIndex::DoubleKeyCompare(const SKey& a, const SKey& b) const {
  return CompareDoubles(a.bytes, b.bytes);
}

long TSoupIndex::ASCIIKeyCompare(const SKey& a, const SKey& b) const {
  return CompareAscii(VariableValue(a), VariableValue(b));
}

long TSoupIndex::RawKeyCompare(const SKey& a, const SKey& b) const {
  return CompareRaw(VariableValue(a), VariableValue(b));
}

namespace {

// One key's walk over its sub-keys: where the next one starts and where the value ends. A sub-key
// whose bytes would run past the value, or whose type has no compare function, ends the key.
struct SubKeyCursor {
  const uint8_t* at;
  const uint8_t* end;
  uint8_t flags;

  bool Missing(int n) const { return (flags >> n & 1) != 0; }
  bool UpperBound() const { return (flags & SKey::kUpperBoundFlag) != 0; }
  // The value bytes and length of the sub-key at `at` and the bytes it takes; false when none fits.
  bool Next(long type, const uint8_t** value, long* length, long* taken) const {
    long left = long(end - at);
    if (type < 0 || type >= kMultiKey) return false;
    long fixed = TSoupIndex::fKeySizes[type];
    if (fixed > 0) {
      if (fixed > left) return false;
      *value = at;
      *length = fixed;
      *taken = fixed;
      return true;
    }
    if (left < 2 || at[1] + 2 > left) return false;
    *value = at + 2;
    *length = at[1];
    *taken = std::min(EvenSize(at[1]) + 2, left);
    return true;
  }
};

}  // namespace

long TSoupIndex::MultiKeyCompare(const SKey& a, const SKey& b) const {
  KeyValue aValue = VariableValue(a);
  KeyValue bValue = VariableValue(b);
  SubKeyCursor x{aValue.bytes, aValue.bytes + aValue.length, a.Flags()};
  SubKeyCursor y{bValue.bytes, bValue.bytes + bValue.length, b.Flags()};
  for (int n = 0;; n++) {
    long type = n < kMaxSubKeys ? long(fInfo.subKeyTypes >> (4 * n) & 0xF) : long(kNoSubKeyType);
    const uint8_t* xBytes = nullptr;
    const uint8_t* yBytes = nullptr;
    long xLength = 0, yLength = 0, xTaken = 0, yTaken = 0;
    bool xMissing = n < kMaxSubKeys && x.Missing(n);
    bool yMissing = n < kMaxSubKeys && y.Missing(n);
    // A key is used up when its bytes are, after six sub-keys, or when its next sub-key does not fit.
    bool xDone =
        x.at >= x.end || n >= kMaxSubKeys || (!xMissing && !x.Next(type, &xBytes, &xLength, &xTaken));
    bool yDone =
        y.at >= y.end || n >= kMaxSubKeys || (!yMissing && !y.Next(type, &yBytes, &yLength, &yTaken));
    if (xDone) return yDone ? 0 : (x.UpperBound() ? 1 : -1);
    if (yDone) return y.UpperBound() ? -1 : 1;
    if (xMissing && yMissing) continue;
    bool ascending = (fInfo.subKeyOrder >> n & 1) != 0;
    long result = 0;
    if (xMissing || yMissing) {
      result = xMissing ? -1 : 1;
    } else {
      result = CompareTyped(type, xBytes, xLength, yBytes, yLength);
    }
    if (result != 0) return ascending ? result : -result;
    x.at += xTaken;
    y.at += yTaken;
  }
}
