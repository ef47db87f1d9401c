// Soups on a store: the name index, opening, listing and creating soups.
#include "soups/StoreSoups.h"

#include <new>

#include "base/Exceptions.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "soups/CollectCursors.h"
#include "soups/Entries.h"
#include "soups/EntryKeys.h"
#include "soups/IndexDescriptions.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/UnionSoups.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSortTables.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

// The index objects of a soup frame, in the data of a C object: this header (the count), then the
// objects one after the other.
struct SIndexObjects {
  long count;
  long reserved;
  TSoupIndex* At(long k) { return reinterpret_cast<TSoupIndex*>(reinterpret_cast<char*>(this + 1)) + k; }
};
constexpr size_t kIndexObjectsHeader = sizeof(SIndexObjects);
static_assert(kIndexObjectsHeader % alignof(TSoupIndex) == 0);

// The index objects own nothing the collector must release: their nodes live in the store's cache.
void GCDeleteIndexObjects(void*) {}

SIndexObjects* IndexObjectsOf(const RefVar& soupFrame) {
  Ref objects = GetSlot(soupFrame, RSSYMindexobjects);
  if (!IsBinary(objects)) return nullptr;
  return reinterpret_cast<SIndexObjects*>(BinaryData(objects));
}

// The name's first 39 characters, big-endian.
void NameKey(const RefVar& name, SKey* key) {
  const UniChar* text = GetCString(name);
  long available = Length(name) / static_cast<long>(sizeof(UniChar));
  long count = 0;
  while (count < available && count < kMaxSoupNameLength && text[count] != 0)
    ++count;
  for (long k = 0; k < count; ++k) {
    key->bytes[2 + 2 * k] = static_cast<uint8_t>(text[k] >> 8);
    key->bytes[3 + 2 * k] = static_cast<uint8_t>(text[k]);
  }
  key->bytes[1] = static_cast<uint8_t>(2 * count);
}

// Finds the name in a name index already set up: 0 and the stored key and id when found.
long FindSoupNameIn(TSoupIndex& nameIndex, const RefVar& name, SKey* foundKey, unsigned long* id) {
  SKey key;
  NameKey(name, &key);
  SKey data;
  long result = nameIndex.Find(key, foundKey, &data, false);
  if (result == 0) *id = static_cast<unsigned long>(static_cast<long>(data)) & 0xFFFFFFFFUL;
  return result;
}

// Finds the name in the store's name index: 0 and the stored key and id when found.
long FindSoupName(const RefVar& storeFrame, const RefVar& name, SKey* foundKey, unsigned long* id) {
  TSoupIndex nameIndex;
  InitNameIndex(&nameIndex, storeFrame);
  return FindSoupNameIn(nameIndex, name, foundKey, id);
}

long CharactersBeforeZero(const RefVar& string) {
  const UniChar* text = GetCString(string);
  long available = Length(string) / static_cast<long>(sizeof(UniChar));
  long count = 0;
  while (count < available && text[count] != 0)
    ++count;
  return count;
}

}  // namespace

void InitNameIndex(TSoupIndex* index, const RefVar& storeFrame) {
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  RefVar root(GetSlot(storeFrame, RSSYM_proto));
  Ref id = GetSlot(root, RSSYMnameindex);
  if (!ISINT(id)) ThrowOSErr(kSoupErrBadIndexDesc);
  index->Init(wrapper, static_cast<unsigned long>(RINT(id)), StoreGetDirSortTable(storeFrame));
}

unsigned long StoreGetSoupId(const RefVar& storeFrame, const RefVar& name) {
  SKey found;
  unsigned long id = 0;
  return FindSoupName(storeFrame, name, &found, &id) == 0 ? id : 0;
}

void CheckSoupName(const RefVar& name) {
  if (!IsString(name)) ThrowBadTypeWithFrameData(kFramesErrNotAString, name);
  TRichString text(name);
  if (text.Format() != kPlainStringFormat) ThrowBadTypeWithFrameData(kSoupErrRichStringName, name);
  if (CharactersBeforeZero(name) > kMaxSoupNameLength)
    ThrowExFramesWithBadValue(kSoupErrSoupNameTooLong, name);
}

namespace {

void ChangeSoupNameIn(TSoupIndex& nameIndex, const RefVar& name, unsigned long id, bool add) {
  SKey key;
  NameKey(name, &key);
  SKey data;
  data = static_cast<long>(id);
  long result = add ? nameIndex.Add(key, data) : nameIndex.Delete(key, data);
  if (result >= 1) ThrowOSErr(kStoreErrBadIndex);
  if (result < 0) ThrowOSErr(result);
}

void ChangeSoupName(const RefVar& storeFrame, const RefVar& name, unsigned long id, bool add) {
  TSoupIndex nameIndex;
  InitNameIndex(&nameIndex, storeFrame);
  ChangeSoupNameIn(nameIndex, name, id, add);
}

}  // namespace

void AddSoupName(const RefVar& storeFrame, const RefVar& name, unsigned long id) {
  ChangeSoupName(storeFrame, name, id, true);
}

void DeleteSoupName(const RefVar& storeFrame, const RefVar& name, unsigned long id) {
  ChangeSoupName(storeFrame, name, id, false);
}

namespace {

// The soup frame for the persistent frame of that id, which the name index found under the key: made,
// put into the store's cache of open soups, and returned.
Ref OpenFoundSoup(const RefVar& storeFrame, TStoreWrapper* wrapper, RefVar soups, unsigned long id,
                  const SKey& foundKey) {
  RefVar persistent(LoadPermObject(wrapper, id, nullptr));
  RefVar noSoup;
  RefVar faultBlock(MakeFaultBlock(noSoup, wrapper, id, persistent));
  RefVar soup(Clone(Rplainsoupprototype));
  SetSlot(soup, RSSYM_proto, faultBlock);
  SetSlot(soup, RSSYMtstore, WrapperWord(wrapper));
  SetSlot(soup, RSSYMstoreobj, storeFrame);
  RefVar stringType(RSSYMstring);
  RefVar storedName(SKeyToKey(foundKey, stringType, nullptr));
  RefVar nohint(RSSYMstring_2Enohint);
  SetClass(storedName, nohint);
  SetSlot(soup, RSSYMthename, storedName);
  RefVar cache(MakeEntryCache());
  SetSlot(soup, RSSYMcache, cache);
  RefVar cursors(MakeEntryCache());
  SetSlot(soup, RSSYMcursors, cursors);
  CreateSoupIndexObjects(soup);

  Ref lastUID = GetSlot(persistent, RSSYMlastuid);
  if (ISNIL(lastUID)) {
    TSoupIndex* uniqueIds = GetSoupIndexObject(soup, 0);
    SKey last;
    long next = 0;
    if (uniqueIds != nullptr && uniqueIds->Last(&last, nullptr) == 0) next = static_cast<long>(last) + 1;
    lastUID = MAKEINT(next);
  }
  SetSlot(soup, RSSYMindexnextuid, lastUID);
  if (!IsArray(soups)) {
    soups = MakeEntryCache();
    SetSlot(storeFrame, RSSYMsoups, soups);
  }
  PutEntryIntoCache(soups, soup);
  return soup.Get();
}

// The soup of that name from the store's cache, or else opened through the name index: the one given,
// or without one the store's, set up here.
Ref GetSoupThrough(TSoupIndex* nameIndex, const RefVar& storeFrame, TStoreWrapper* wrapper,
                   const RefVar& name) {
  RefVar soups(GetSlot(storeFrame, RSSYMsoups));
  if (IsArray(soups)) {
    RefVar cached(FindSoupInCache(soups, name));
    if (NOTNIL(cached.Get())) return cached.Get();
  }
  if (!IsString(name)) ThrowBadTypeWithFrameData(kFramesErrNotAString, name);
  SKey foundKey;
  unsigned long id = 0;
  long result = nameIndex != nullptr ? FindSoupNameIn(*nameIndex, name, &foundKey, &id)
                                     : FindSoupName(storeFrame, name, &foundKey, &id);
  if (result != 0) return NILREF;
  return OpenFoundSoup(storeFrame, wrapper, soups, id, foundKey);
}

}  // namespace

Ref StoreGetSoup(const RefVar& storeFrame, const RefVar& name) {
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  return GetSoupThrough(nullptr, storeFrame, wrapper, name);
}

Ref StoreHasSoup(const RefVar& storeFrame, const RefVar& name) {
  return StoreGetSoupId(storeFrame, name) != 0 ? TRUEREF : NILREF;
}

Ref StoreGetSoupNames(const RefVar& storeFrame) {
  TSoupIndex nameIndex;
  InitNameIndex(&nameIndex, storeFrame);
  RefVar names(MakeArrayOfClassArray(0));
  RefVar stringType(RSSYMstring);
  SKey key;
  SKey data;
  long result = nameIndex.First(&key, &data);
  while (result == 0) {
    RefVar name(SKeyToKey(key, stringType, nullptr));
    AddArraySlot(names, name);
    SKey nextKey;
    SKey nextData;
    result = nameIndex.Next(key, data, 0, &nextKey, &nextData);
    key = nextKey;
    data = nextData;
  }
  return names.Get();
}

Ref AddNewSoupIndexes(const RefVar& persistentFrame, const RefVar& storeFrame, const RefVar& indexes,
                      SSortTableSaves* saves) {
  if (NOTNIL(indexes.Get()) && !IsArray(indexes)) ThrowOSErr(kSoupErrBadIndexDesc);
  RefVar descriptions(MakeArrayOfClassArray(0));
  SetSlot(persistentFrame, RSSYMindexes, descriptions);
  RefVar uniqueIds(Rindexdescprototype);
  RefVar first(NewIndexDesc(persistentFrame, storeFrame, uniqueIds, saves));
  AddArraySlot(descriptions, first);
  long count = IsArray(indexes) ? Length(indexes) : 0;
  for (long k = 0; k < count; ++k) {
    RefVar indexSpec(GetArraySlotRef(indexes.Get(), k));
    RefVar description(NewIndexDesc(persistentFrame, storeFrame, indexSpec, saves));
    AddArraySlot(descriptions, description);
  }
  return descriptions.Get();
}

Ref AddNewSoupIndexes(const RefVar& persistentFrame, const RefVar& storeFrame, const RefVar& indexes) {
  return AddNewSoupIndexes(persistentFrame, storeFrame, indexes, nullptr);
}

void CreateSoupIndexObjects(const RefVar& soupFrame) {
  TStoreWrapper* wrapper = GetSoupStoreWrapper(soupFrame);
  RefVar persistent(GetSlot(soupFrame, RSSYM_proto));
  RefVar indexes(GetSlot(persistent, RSSYMindexes));
  if (!IsArray(indexes)) ThrowOSErr(kSoupErrBadIndexDesc);
  long count = Length(indexes);
  size_t size = kIndexObjectsHeader + sizeof(TSoupIndex) * static_cast<size_t>(count > 0 ? count : 1);
  RefVar objects(AllocateFramesCObject(static_cast<long>(size), GCDeleteIndexObjects, nullptr, nullptr));
  auto* block = reinterpret_cast<SIndexObjects*>(BinaryData(objects.Get()));
  block->count = 0;
  for (long k = 0; k < count; ++k) {
    RefVar description(GetArraySlotRef(indexes.Get(), k));
    if (!IsFrame(description)) ThrowOSErr(kSoupErrBadIndexDesc);
    Ref id = GetSlot(description, RSSYMindex);
    if (!ISINT(id)) ThrowOSErr(kSoupErrBadIndexDesc);
    const TSortingTable* table = GetIndexSortTable(description);
    TSoupIndex* index = new (block->At(k)) TSoupIndex();
    block->count = k + 1;
    index->Init(wrapper, static_cast<unsigned long>(RINT(id)), table);
  }
  SetSlot(soupFrame, RSSYMindexobjects, objects);
  EachSoupCursorDo(soupFrame, 5);
}

TSoupIndex* GetSoupIndexObject(const RefVar& soupFrame, unsigned long indexId) {
  SIndexObjects* block = IndexObjectsOf(soupFrame);
  if (block == nullptr || block->count < 1) return nullptr;
  if (indexId == 0) return block->At(0);
  for (long k = 0; k < block->count; ++k) {
    if (block->At(k)->InfoId() == indexId) return block->At(k);
  }
  return nullptr;
}

namespace {

bool HasUnionSoupNamed(const RefVar& name) {
  RefVar unionSoups(gUnionSoups);
  return IsArray(unionSoups) && NOTNIL(FindSoupInCache(unionSoups, name));
}

// How a new soup is left once it is stored: opened at once (its stored frame read back, the soup frame
// put into the store's cache of open soups and into a union soup of its name), or left for the first
// look-up to open through the name index, as a soup an earlier run stored.
enum class SoupOpening { kOpen, kWhenAsked };

// The soup made under a name the store does not have yet; NIL when it has it and `refuseNamed` is
// false, kSoupErrSoupNameInUse thrown when it has it and `refuseNamed` is true. Left to be opened when
// asked, the soup is opened here all the same where a union soup of its name, or an open soup or a key
// of its name, would need it now, and NIL is answered for it otherwise.
Ref CreateSoupUnlessNamed(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes,
                          bool refuseNamed, SoupOpening opening) {
  CheckSoupName(name);
  // One name index serves the check, the new name and the soup's opening.
  TSoupIndex nameIndex;
  InitNameIndex(&nameIndex, storeFrame);
  SKey existingKey;
  unsigned long existing = 0;
  const bool nameFound = FindSoupNameIn(nameIndex, name, &existingKey, &existing) == 0;
  if (nameFound && existing != 0) {
    if (!refuseNamed) return NILREF;
    ThrowOSErr(kSoupErrSoupNameInUse);
  }
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  CheckWriteProtect(storeFrame);

  RefVar persistent(Clone(Rplainsouppersistent));
  SetSlot(persistent, RSSYMclass, Intern("DiskSoup"));
  SetSlot(persistent, RSSYMlastuid, MAKEINT(0));
  SetSlot(persistent, RSSYMsignature, MAKEINT(static_cast<long>(GetRandomSignature())));
  Ref now = MAKEINT(static_cast<long>(RealClock() & kModTimeMask));
  SetSlot(persistent, RSSYMindexesmodtime, now);
  SetSlot(persistent, RSSYMinfomodtime, now);

  long error = wrapper->LockStore();
  if (error != 0) ThrowOSErr(error);
  SSortTableSaves saves;
  RefVar soup;
  TExceptionHandler handler;
  Exception* failed = handler.Run([&] {
    AddNewSoupIndexes(persistent, storeFrame, indexes, &saves);
    unsigned long id = static_cast<unsigned long>(-1);
    StorePermObject(persistent, wrapper, id, nullptr, nullptr);
    ChangeSoupNameIn(nameIndex, name, id, true);
    RefVar soups(GetSlot(storeFrame, RSSYMsoups));
    RefVar cached;
    if (IsArray(soups)) cached = FindSoupInCache(soups, name);
    if (!nameFound && ISNIL(cached.Get())) {
      // Nothing holds the soup yet: its first look-up reads the frame just written, as this would.
      if (opening == SoupOpening::kWhenAsked && !HasUnionSoupNamed(name)) return;
      // The index held no key equal to the name's, so a look-up now finds the key just added.
      SKey key;
      NameKey(name, &key);
      soup = OpenFoundSoup(storeFrame, wrapper, soups, id, key);
    } else {
      soup = GetSoupThrough(&nameIndex, storeFrame, wrapper, name);
    }
    RefVar unionSoups(gUnionSoups);
    if (IsArray(unionSoups)) {
      RefVar unionSoup(FindSoupInCache(unionSoups, name));
      if (NOTNIL(unionSoup.Get())) AddToUnionSoup(unionSoup, soup);
    }
  });
  if (failed != nullptr) {
    wrapper->Abort();
    RefVar soups(GetSlot(storeFrame, RSSYMsoups));
    if (NOTNIL(soup.Get()) && IsArray(soups)) DeleteEntryFromCache(soups, soup);
    StoreSortTableSavesAborted(storeFrame, saves.ids, saves.count);
    handler.PassOn();
  }
  error = wrapper->UnlockStore();
  if (error != 0) ThrowOSErr(error);
  return soup.Get();
}

}  // namespace

Ref StoreCreateSoup(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes) {
  return CreateSoupUnlessNamed(storeFrame, name, indexes, true, SoupOpening::kOpen);
}

Ref StoreCreateSoupUnlessNamed(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes) {
  return CreateSoupUnlessNamed(storeFrame, name, indexes, false, SoupOpening::kOpen);
}

void StoreCreateUnopenedSoupUnlessNamed(const RefVar& storeFrame, const RefVar& name, const RefVar& indexes) {
  CreateSoupUnlessNamed(storeFrame, name, indexes, false, SoupOpening::kWhenAsked);
}
