// Index descriptions and the index info records made from them.
#include "soups/IndexDescriptions.h"

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "soups/EntryKeys.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSortTables.h"
#include "stores/Store.h"
#include "stores/index/SoupIndex.h"

namespace {

// Finds, compares and creates the descriptions that tell a soup what its indexes key on. Lookups
// walk the persistent frame's `indexes` array from its end and compare paths by content, not just
// by identity. A new description is matched against the existing ones, checked and copied;
// IndexDescToIndexInfo turns the copy into the record from which the index object is made. Writes
// to the store come last, and the new object's id is kept in the copy, which links the description
// to its index.
constexpr long kMaxMultiSlotPaths = 6;
constexpr int32_t kEntryIdData = kLongKey;  // the data of an entry index: the entry's object id
constexpr int32_t kUniqueKeys = 0;
constexpr int32_t kDuplicateKeys = 2;
constexpr uint32_t kNoSubKeys = 0xFFFFFFFFu;
constexpr uint8_t kNoOrder = 0xFF;

// The class must be the symbol `Array` itself. An array of another class is treated as one single
// path, not as a list of paths.
bool IsArrayOfClassArray(Ref value) {
  if (!IsArray(value)) return false;
  RefVar held(value);
  RefVar cls(ClassOf(held));
  return EQRef(cls.Get(), RSSYMarray);
}

// Objects without slots fail here, so PathsEqual can find two of them equal only through its EQRef
// test.
bool SameKind(ObjHeader* a, ObjHeader* b) {
  return a->IsSlotted() && b->IsSlotted() && a->IsArray() == b->IsArray();
}

// Whether the description keys on strings: a `string` type, or `string` among a multi-slot type's.
bool HasStringKey(const RefVar& type) {
  if (!IsArray(type)) return EQRef(type.Get(), RSSYMstring);
  for (long k = 0; k < Length(type); ++k) {
    if (EQRef(GetArraySlotRef(type.Get(), k), RSSYMstring)) return true;
  }
  return false;
}

}  // namespace

Ref GetTagsIndexDesc(const RefVar& persistentFrame) {
  RefVar indexes(GetSlot(persistentFrame, RSSYMindexes));
  if (!IsArray(indexes)) return NILREF;
  for (long k = Length(indexes) - 1; k >= 0; --k) {
    RefVar description(GetArraySlotRef(indexes.Get(), k));
    if (IsFrame(description) && IsSymbolNamed(GetSlot(description, RSSYMtype), "tags")) return description.Get();
  }
  return NILREF;
}

// Compares one level deep: elements must match by EQRef, and nested objects are not searched. Two
// separate arrays of the same class holding the same two symbols in the same order are equal.
bool PathsEqual(Ref a, Ref b) {
  if (EQRef(a, b)) return true;
  if (!ISPTR(a) || !ISPTR(b)) return false;
  ObjHeader* x = ObjectPtr(a);
  ObjHeader* y = ObjectPtr(b);
  if (!SameKind(x, y)) return false;
  long count = Length(a);
  if (Length(b) != count || !EQRef(x->objClass, y->objClass)) return false;
  for (long k = 0; k < count; ++k) {
    if (!EQRef(GetArraySlotRef(a, k), GetArraySlotRef(b, k))) return false;
  }
  return true;
}

// The order of the paths counts: a multi-slot path over name and date does not equal one over date
// and name.
bool IndexPathsEqual(Ref a, Ref b) {
  bool multiA = IsArrayOfClassArray(a);
  bool multiB = IsArrayOfClassArray(b);
  if (multiA && multiB) {
    long count = Length(a);
    if (Length(b) != count) return false;
    for (long k = 0; k < count; ++k) {
      if (!PathsEqual(GetArraySlotRef(a, k), GetArraySlotRef(b, k))) return false;
    }
    return true;
  }
  if (!multiA && !multiB) return PathsEqual(a, b);
  return false;
}

Ref IndexPathToIndexDesc(const RefVar& persistentFrame, const RefVar& path, long* position) {
  RefVar indexes(GetSlot(persistentFrame, RSSYMindexes));
  if (!IsArray(indexes)) return NILREF;
  for (long k = Length(indexes) - 1; k >= 0; --k) {
    RefVar description(GetArraySlotRef(indexes.Get(), k));
    if (!IsFrame(description)) continue;
    RefVar other(GetSlot(description, RSSYMpath));
    if (IndexPathsEqual(path.Get(), other.Get())) {
      // Written on a match alone; when no description fits, the caller's variable keeps its old
      // value.
      if (position != nullptr) *position = k;
      return description.Get();
    }
  }
  return NILREF;
}

const TSortingTable* GetIndexSortTable(const RefVar& description) {
  Ref id = GetSlot(description, RSSYMsortid);
  if (!ISINT(id)) return nullptr;
  return gSortTables.GetSortTable(static_cast<long>(RINT(id)), nullptr);
}

// Reads the description without changing it, so NewIndexDesc can use it as a check that throws
// before anything is stored.
void IndexDescToIndexInfo(const RefVar& description, IndexInfo* info) {
  RefVar path(GetSlot(description, RSSYMpath));
  RefVar type(GetSlot(description, RSSYMtype));
  RefVar order(GetSlot(description, RSSYMorder));
  info->dataType = kEntryIdData;
  // Entry ids do not repeat within a soup, so the `_uniqueID` index refuses duplicate keys; other
  // paths may share a key among entries.
  info->duplicates = EQRef(path.Get(), RSSYM_uniqueid) ? kUniqueKeys : kDuplicateKeys;
  info->subKeyTypes = kNoSubKeys;
  info->subKeyOrder = kNoOrder;
  info->descending = 0;
  info->reserved[0] = info->reserved[1] = 0;
  if (IsArray(type)) {
    info->keyType = kMultiKey;
    // Runs from the last type to the first so that the first ends up in the lowest four bits.
    // Kinds 2 then 1 give 0xFFFFFFF1 and then 0xFFFFFF12; the unused high digits stay F.
    for (long k = Length(type) - 1; k >= 0; --k) {
      long kind = KeyKindOfType(GetArraySlotRef(type.Get(), k));
      if (kind < 0) ThrowOSErr(kSoupErrUnknownKeyType);
      info->subKeyTypes = info->subKeyTypes * 16 + static_cast<uint32_t>(kind);
      if (NOTNIL(order.Get())) {
        bool ascending = IsSymbolNamed(GetArraySlotRef(order.Get(), k), "ascending");
        // Bit k is 1 when path k ascends, and unused bits stay 1. For an ascending first and a
        // descending second path, 0xFF becomes 0xFE and then 0xFD. Without an `order` slot the
        // value stays 0xFF.
        info->subKeyOrder = static_cast<uint8_t>((info->subKeyOrder << 1) | (ascending ? 1 : 0));
      }
    }
    return;
  }
  long kind = KeyKindOfType(type.Get());
  if (kind >= 0) {
    info->keyType = static_cast<int32_t>(kind);
  } else if (IsSymbolNamed(type.Get(), RSSYMtags)) {
    info->keyType = kLongKey;
    info->dataType = kRawKey;
    info->duplicates = kUniqueKeys;
  } else {
    ThrowOSErr(kSoupErrUnknownKeyType);
  }
  // An absent order means ascending; a value other than `ascending` counts as descending.
  if (NOTNIL(order.Get()) && !IsSymbolNamed(order.Get(), "ascending")) info->descending = 1;
}

Ref NewIndexDesc(const RefVar& persistentFrame, const RefVar& storeFrame, const RefVar& description,
                 SSortTableSaves* saves) {
  RefVar path(GetSlot(description, RSSYMpath));
  if (NOTNIL(IndexPathToIndexDesc(persistentFrame, path, nullptr))) ThrowOSErr(kSoupErrIndexExists);
  RefVar structure(GetSlot(description, RSSYMstructure));
  RefVar type(GetSlot(description, RSSYMtype));
  if (IsSymbolNamed(structure.Get(), RSSYMmultislot)) {
    if (!IsArrayOfClassArray(path.Get()) || !IsArray(type)) ThrowOSErr(kSoupErrBadMultiSlot);
    long count = Length(path);
    // There must be one type for each path, and from 1 to 6 paths.
    if (count < 1 || count > kMaxMultiSlotPaths || Length(type) != count) ThrowOSErr(kSoupErrBadMultiSlot);
  } else if (!IsSymbolNamed(structure.Get(), RSSYMslot)) {
    ThrowOSErr(kSoupErrBadIndexDesc);
  }

  // The slots set or removed below belong to the copy, so the caller's description stays as it was
  // given.
  RefVar copy(TotalClone(description));
  bool isTags = IsSymbolNamed(type.Get(), RSSYMtags);
  if (isTags) {
    // A soup has at most one tags index, whatever its path, so the path test above is not enough.
    if (NOTNIL(GetTagsIndexDesc(persistentFrame))) ThrowOSErr(kSoupErrIndexExists);
    RefVar tags(GetSlot(copy, RSSYMtags));
    if (ISNIL(tags.Get())) {
      tags = MakeArrayOfClassArray(0);
      SetSlot(copy, RSSYMtags, tags);
    }
  }

  // Everything that can refuse the description is checked before the store is written: the key and
  // order fields, and the sort table an index with a string key will keep.
  IndexInfo info;
  IndexDescToIndexInfo(copy, &info);
  long sortId = 0;
  bool removeSortId = false;
  if (HasStringKey(type)) {
    Ref given = GetSlot(copy, RSSYMsortid);
    // An absent sort id takes the default table, 0 asks for no table and loses its slot, and
    // another integer must name a registered table. A resulting sortId of 0 stores no table.
    if (ISNIL(given)) {
      sortId = gSortTables.DefaultTableId();
    } else if (!ISINT(given)) {
      _RINTError(given);
    } else if (RINT(given) == 0) {
      removeSortId = true;
    } else {
      sortId = static_cast<long>(RINT(given));
      if (gSortTables.GetSortTable(sortId, nullptr) == nullptr) ThrowOSErr(kSoupErrUnknownSortTable);
    }
  }
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);

  if (removeSortId) RemoveSlotNamed(copy, RSSYMsortid);
  if (sortId != 0) {
    SetSlot(copy, RSSYMsortid, MAKEINT(sortId));
    bool isNew = StoreSaveSortTable(storeFrame, sortId);
    if (isNew && saves != nullptr && saves->count < SSortTableSaves::kMaxSaves)
      saves->ids[saves->count++] = sortId;
  }
  unsigned long indexId = TSoupIndex::Create(wrapper, &info);
  // IndexObjectOf in the plain soups later uses this id to get from the description to the index
  // object.
  SetSlot(copy, RSSYMindex, MAKEINT(static_cast<long>(indexId)));
  return copy.Get();
}
