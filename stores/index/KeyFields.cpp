// Key fields and duplicate nodes as an index sees them: the sizes of its keys and data items, the
// data lists inside kind-01 fields and in chains of duplicate nodes, and the binary search of a node.
// Fields and nodes here were checked when they were read, or built by these operations; callers that
// grow a field give it a buffer with the room.
#include <algorithm>
#include <cstring>

#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/index/ShortSpans.h"
#include "stores/index/SoupIndex.h"

namespace {

// The first byte after a field's data items: its end, or its trailer for a data list.
uint8_t* ItemsEnd(uint8_t* field) {
  long length = KeyFieldLength(field);
  return field + length - (KeyFieldKind(field) == kKindDataList ? kKeyFieldTrailerSize : 0);
}

// Copies size bytes and a 0 pad byte when size is odd.
void PutPadded(uint8_t* at, const uint8_t* bytes, long size) {
  std::memcpy(at, bytes, size_t(size));
  if ((size & 1) != 0) at[size] = 0;
}

}  // namespace

// A fixed size wins when `fKeySize` is nonzero; otherwise the second byte of the key holds its
// length, so a key with 5 there takes 7 bytes. Pad bytes are not counted: callers round with
// `EvenSize` to step over the key.
long TSoupIndex::kfSizeOfKey(const uint8_t* key) const {
  return fKeySize != 0 ? fKeySize : key[1] + 2;
}

long TSoupIndex::kfSizeOfData(const uint8_t* data) const {
  return fDataSize != 0 ? fDataSize : data[1] + 2;
}

// The key starts behind the 2-byte header and is padded to an even size: a 7-byte key takes 8,
// which puts the first item at `field + 10`. The address is computed even when the field holds no
// item, so compare it with `ItemsEnd` before reading there.
uint8_t* TSoupIndex::kfFirstDataAdr(uint8_t* field) const {
  return field + 2 + EvenSize(kfSizeOfKey(field + 2));
}

// A null `item` starts the walk. `*next` is written only on success, and `item` is passed by
// value, so a loop may hand in the same variable for both.
bool TSoupIndex::kfNextDataAdr(uint8_t* field, uint8_t* item, uint8_t** next) const {
  uint8_t* candidate = item == nullptr ? kfFirstDataAdr(field) : item + EvenSize(kfSizeOfData(item));
  if (candidate >= ItemsEnd(field)) return false;
  *next = candidate;
  return true;
}

uint8_t* TSoupIndex::kfLastDataAdr(uint8_t* field) const {
  uint8_t* last = nullptr;
  uint8_t* item = nullptr;
  while (kfNextDataAdr(field, item, &item))
    last = item;
  return last;
}

// The count is read from the trailer, not found by walking, so whatever adds or removes items has
// to keep it in step. A field that is no data list answers 1.
long TSoupIndex::kfDupCount(const uint8_t* field) const {
  if (KeyFieldKind(field) != kKindDataList) return 1;
  return GetBigEndian16(field + KeyFieldLength(field) - kKeyFieldTrailerSize);
}

void TSoupIndex::kfSetDupCount(uint8_t* field, long count) const {
  if (KeyFieldKind(field) != kKindDataList) return;
  PutBigEndian16(field + KeyFieldLength(field) - kKeyFieldTrailerSize, uint16_t(count));
}

// The trailer is a 2-byte count followed by the 4-byte id of the first duplicate node. 0 means no
// chain, which is also the answer for a field without a trailer.
uint32_t TSoupIndex::kfNextDupID(const uint8_t* field) const {
  if (KeyFieldKind(field) != kKindDataList) return 0;
  return GetBigEndian32(field + KeyFieldLength(field) - 4);
}

void TSoupIndex::kfSetNextDupID(uint8_t* field, uint32_t id) const {
  if (KeyFieldKind(field) != kKindDataList) return;
  PutBigEndian32(field + KeyFieldLength(field) - 4, id);
}

// Opens a gap at `at`, which is an item's address or the end of the items, and moves everything
// behind it, trailer included. The field must have room for the padded item.
void TSoupIndex::kfInsertData(uint8_t* field, uint8_t* at, const SKey& data) const {
  if (KeyFieldKind(field) != kKindDataList) return;
  long size = kfSizeOfData(data.bytes);
  long room = EvenSize(size);
  long length = KeyFieldLength(field);
  std::memmove(at + room, at, size_t(field + length - at));
  PutPadded(at, data.bytes, size);
  // The new length has to be set before the count is touched, because the trailer is found from
  // the field's end. With length 20 and a 5-byte item the length becomes 26, and the moved count
  // is now at offset 20 instead of 14.
  SetKeyFieldHeader(field, kKindDataList, length + room);
  kfSetDupCount(field, kfDupCount(field) + 1);
}

// Closes the gap over one of the field's own items; the trailer moves down with the rest, so here
// too the header is set before the count. Addresses of later items are stale afterwards.
void TSoupIndex::kfDeleteData(uint8_t* field, uint8_t* item) const {
  if (KeyFieldKind(field) != kKindDataList) return;
  long room = EvenSize(kfSizeOfData(item));
  long length = KeyFieldLength(field);
  std::memmove(item, item + room, size_t(field + length - (item + room)));
  SetKeyFieldHeader(field, kKindDataList, length - room);
  kfSetDupCount(field, kfDupCount(field) - 1);
}

// Works for both kinds of field and leaves the count as it is. A field with no item has an old
// room of 0, so the data is simply inserted. Replacing a 4-byte item by a 7-byte one moves the
// rest up by 4 and lengthens the field by 4.
void TSoupIndex::kfReplaceFirstData(uint8_t* field, const SKey& data) const {
  uint8_t* first = kfFirstDataAdr(field);
  uint8_t* fieldEnd = field + KeyFieldLength(field);
  long oldRoom = first < ItemsEnd(field) ? EvenSize(kfSizeOfData(first)) : 0;
  long size = kfSizeOfData(data.bytes);
  long room = EvenSize(size);
  std::memmove(first + room, first + oldRoom, size_t(fieldEnd - (first + oldRoom)));
  PutPadded(first, data.bytes, size);
  SetKeyFieldHeader(field, KeyFieldKind(field), KeyFieldLength(field) + room - oldRoom);
}

namespace {

// The whole `SKey` is cleared first, so no bytes of an earlier, longer value remain behind the
// copy; the size is capped at what an `SKey` holds.
void CopyItem(const uint8_t* item, long size, SKey* key) {
  *key = SKey{};
  MoveShortSpan(key->bytes, item, size_t(std::min<long>(size, SKey::kSize)));
}

}  // namespace

// The item that next (item, &following) reaches and that equals data by the data compare, or null.
template <typename Step>
uint8_t* TSoupIndex::FindDataItem(Step next, const SKey& data, uint8_t** previous) const {
  uint8_t* before = nullptr;
  uint8_t* item = nullptr;
  while (next(item, &item)) {
    SKey stored;
    CopyItem(item, kfSizeOfData(item), &stored);
    if (CompareData(stored, data) == 0) {
      // Null here means the match is the first item. Without a match `*previous` is not written,
      // so callers that test it must set it beforehand.
      if (previous != nullptr) *previous = before;
      return item;
    }
    before = item;
  }
  return nullptr;
}

uint8_t* TSoupIndex::kfFindDataAdr(uint8_t* field, const SKey& data, uint8_t** previous) const {
  auto next = [&](uint8_t* item, uint8_t** following) { return kfNextDataAdr(field, item, following); };
  return FindDataItem(next, data, previous);
}

// Builds a one-data field; with null `data` it holds the key alone, as a search needs. All limits
// are tested before the first write, so `field` is untouched when this throws.
void TSoupIndex::kfAssembleKeyField(uint8_t* field, const SKey& key, const SKey* data) const {
  bool keyTooLong = fKeySize == 0 && key.Length() > SKey::kMaxLength;
  bool dataTooLong = data != nullptr && fDataSize == 0 && data->Length() > SKey::kMaxLength;
  long keySize = kfSizeOfKey(key.bytes);
  long dataSize = data != nullptr ? kfSizeOfData(data->bytes) : 0;
  // The sum is larger than the length set below: a 7-byte key and 4-byte data give 15 against a
  // length of 14. An accepted field is therefore shorter than `kMaxKeyFieldSize`.
  if (keyTooLong || dataTooLong || keySize + EvenSize(dataSize) + 4 > kMaxKeyFieldSize)
    ThrowOSErr(kStoreErrBadIndex);
  SetKeyFieldHeader(field, kKindOneData, 2 + EvenSize(keySize) + EvenSize(dataSize));
  PutPadded(field + 2, key.bytes, keySize);
  if (data != nullptr) PutPadded(field + 2 + EvenSize(keySize), data->bytes, dataSize);
}

// Answers whether the field has the very bytes `kfAssembleKeyField` would build, without building
// them. This is a byte comparison, not the key or data compare, and a data list never matches,
// even with a single equal item.
bool TSoupIndex::kfHoldsAssembled(const uint8_t* field, const SKey& key, const SKey& data) const {
  long keySize = kfSizeOfKey(key.bytes);
  long dataSize = kfSizeOfData(data.bytes);
  long keyRoom = EvenSize(keySize);
  if (KeyFieldKind(field) != kKindOneData || KeyFieldLength(field) != 2 + keyRoom + EvenSize(dataSize))
    return false;
  const uint8_t* keyAt = field + 2;
  const uint8_t* dataAt = keyAt + keyRoom;
  if (!SameShortSpan(keyAt, key.bytes, size_t(keySize)) ||
      !SameShortSpan(dataAt, data.bytes, size_t(dataSize)))
    return false;
  // The assembled form has 0 in its pad bytes, so a field with another value there is not the
  // same.
  if ((keySize & 1) != 0 && keyAt[keySize] != 0) return false;
  return (dataSize & 1) == 0 || dataAt[dataSize] == 0;
}

void TSoupIndex::KeyOfField(const uint8_t* field, SKey* key) const {
  CopyItem(field + 2, kfSizeOfKey(field + 2), key);
}

// Either output may be null. For a data list only the first item is delivered, and `*data` keeps
// its old value when the field has no item.
void TSoupIndex::kfDisassembleKeyField(const uint8_t* field, SKey* key, SKey* data) const {
  if (key != nullptr) KeyOfField(field, key);
  if (data == nullptr) return;
  uint8_t* writable = const_cast<uint8_t*>(field);
  uint8_t* first = nullptr;
  if (kfNextDataAdr(writable, nullptr, &first)) CopyItem(first, kfSizeOfData(first), data);
}

// Turns a one-data field into a data list by writing a trailer with count 1 and no chain behind
// its item; other requests do nothing. The buffer needs `kKeyFieldTrailerSize` bytes beyond the
// present length.
void TSoupIndex::kfConvertKeyField(int kind, uint8_t* field) const {
  if (kind != 1 || KeyFieldKind(field) != kKindOneData) return;
  long length = KeyFieldLength(field);
  PutBigEndian16(field + length, 1);
  PutBigEndian32(field + length + 2, 0);
  SetKeyFieldHeader(field, kKindDataList, length + kKeyFieldTrailerSize);
}

bool TSoupIndex::KeyInNode(const uint8_t* field, uint8_t* node, uint32_t* childId, long* slot) const {
  // A fixed-size key is compared where the field and the node hold it (the same bytes a copy would
  // take); a variable one is copied out, once for the sought key and once for each probe.
  const bool fixed = fKeySize != 0;
  SKey sought;
  if (!fixed) KeyOfField(field, &sought);
  long low = 0;
  long high = NodeKeyCount(node) - 1;
  long middle = 0;
  // Starting below zero makes an empty node give slot 0. Otherwise the slot is the match or the
  // first greater key: in 10, 20, 30 a search for 25 probes 20, then 30, and ends at slot 2, while
  // 35 ends at slot 3, one past the last key.
  long result = -1;
  bool found = false;
  while (low <= high) {
    middle = low + (high - low) / 2;
    const uint8_t* probeField = KeyFieldAdr(node, middle);
    if (fixed) {
      result = CompareFixedKeys(field + 2, probeField + 2);
    } else {
      SKey probe;
      KeyOfField(probeField, &probe);
      result = CompareKeys(sought, probe);
    }
    if (result == 0) {
      found = true;
      break;
    }
    if (result > 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  *slot = found || result < 0 ? middle : middle + 1;
  // The child left of the slot is where an absent key would lie; for slot 3 of three keys that is
  // the child after the last key. It is delivered on a match too, so callers must look at the
  // result first.
  if (childId != nullptr) *childId = LeftNodeNo(node, *slot);
  return found;
}

uint8_t* TSoupIndex::FirstDupDataAdr(uint8_t* node) const {
  return DupEnd(node) > long(kDupItemsOffset) ? node + kDupItemsOffset : nullptr;
}

bool TSoupIndex::NextDupDataAdr(uint8_t* node, uint8_t* item, uint8_t** next) const {
  uint8_t* candidate = item == nullptr ? node + kDupItemsOffset : item + EvenSize(kfSizeOfData(item));
  if (candidate >= node + DupEnd(node)) return false;
  *next = candidate;
  return true;
}

namespace {

// The three values change together: free space and end move by the same amount in opposite
// directions. `TNodeCache::Commit` leaves the last `DupFree` bytes out of the stored node, so a
// wrong free count would cut off items or store too much.
void SetDupCounts(uint8_t* node, long free, long count, long end) {
  PutBigEndian16(node + kDupFreeOffset, uint16_t(free));
  PutBigEndian16(node + kDupCountOffset, uint16_t(count));
  PutBigEndian16(node + kDupEndOffset, uint16_t(end));
}

}  // namespace

// Returns false with the node unchanged when the padded item does not fit. Like the other edits
// here it does not mark the node dirty, and a commit writes only nodes so marked.
bool TSoupIndex::AppendDupData(uint8_t* node, const SKey& data) const {
  long size = kfSizeOfData(data.bytes);
  long room = EvenSize(size);
  if (room > DupFree(node)) return false;
  long end = DupEnd(node);
  PutPadded(node + end, data.bytes, size);
  SetDupCounts(node, DupFree(node) - room, DupCount(node) + 1, end + room);
  return true;
}

bool TSoupIndex::PrependDupData(uint8_t* node, const SKey& data) const {
  long size = kfSizeOfData(data.bytes);
  long room = EvenSize(size);
  // Unlike an append, this needs room to spare: with 8 bytes free, a 7-byte item, padded to 8, can
  // be appended but not prepended.
  if (room >= DupFree(node)) return false;
  long end = DupEnd(node);
  uint8_t* first = node + kDupItemsOffset;
  std::memmove(first + room, first, size_t(end) - kDupItemsOffset);
  PutPadded(first, data.bytes, size);
  SetDupCounts(node, DupFree(node) - room, DupCount(node) + 1, end + room);
  return true;
}

// Returns true when the deleted item was the last one left. The empty node stays linked in its
// chain; that is for the caller to handle.
bool TSoupIndex::DeleteDupData(uint8_t* node, uint8_t* item) const {
  long room = EvenSize(kfSizeOfData(item));
  long end = DupEnd(node);
  long count = DupCount(node);
  std::memmove(item, item + room, size_t(node + end - (item + room)));
  std::memset(node + end - room, 0, size_t(room));
  SetDupCounts(node, DupFree(node) + room, count - 1, end - room);
  return count == 1;
}

// Searches this one node and does not follow the chain.
uint8_t* TSoupIndex::FindDupDataAdr(uint8_t* node, const SKey& data, uint8_t** previous) const {
  auto next = [&](uint8_t* item, uint8_t** following) { return NextDupDataAdr(node, item, following); };
  return FindDataItem(next, data, previous);
}

uint8_t* TSoupIndex::LastDupNode(uint8_t* field) {
  uint32_t id = kfNextDupID(field);
  if (id == 0) return nullptr;
  // Follow the chain to its last node; a chain whose ids loop is damage.
  TIdChainGuard guard(id);
  uint8_t* node = ReadADupNode(id);
  while (DupNextId(node) != 0) {
    id = DupNextId(node);
    // The id is checked before its node is read, so a looping chain ends in an error instead of an
    // endless walk.
    if (!guard.Step(id)) ThrowOSErr(kStoreErrBadIndex);
    node = ReadADupNode(id);
  }
  return node;
}

// Walks the chain by its ids alone. `DataStep` calls this before entering a chain because its
// later forward steps follow the next ids without a guard of their own.
void TSoupIndex::CheckDupChain(uint8_t* field) {
  uint32_t id = kfNextDupID(field);
  TIdChainGuard guard(id);
  while (id != 0) {
    uint32_t next = 0;
    if (const uint8_t* cached = fNodeCache->FindNode(this, id)) {
      next = DupNextId(cached);
    } else {
      uint8_t bytes[4];
      // A node that is not cached has just its 4-byte next id read from the store, so checking a
      // long chain neither evicts nodes nor makes the cache grow.
      long error = Store()->Read(id, long(kDupNextOffset), reinterpret_cast<char*>(bytes), 4);
      if (error != 0) ThrowOSErr(error);
      next = GetBigEndian32(bytes);
    }
    if (next != 0 && !guard.Step(next)) ThrowOSErr(kStoreErrBadIndex);
    id = next;
  }
}

// Items in the chain come after those in the field, so the last node is asked first. The field's
// own last item is the answer when there is no chain or that node is empty, and null when the
// field has none either.
uint8_t* TSoupIndex::LastDupDataAdr(uint8_t* field) {
  uint8_t* node = LastDupNode(field);
  if (node == nullptr) return kfLastDataAdr(field);
  uint8_t* last = nullptr;
  uint8_t* item = nullptr;
  while (NextDupDataAdr(node, item, &item))
    last = item;
  return last != nullptr ? last : kfLastDataAdr(field);
}
