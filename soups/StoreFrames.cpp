// Store frames and the start-up of the soup layer.
//
// Start-up (`InitQueries`), once, in this order: the store list; the union-soup cache; the package
// stores; the follow-fault hook; the word-hints handlers; the large-binary class; the script functions
// of soups, cursors and union soups; the host natives (without ROM objects); the five prototypes with
// both method frames (taken from the ROM's objects when they hold them); the cursor and union-soup
// prototypes.
#include "soups/StoreFrames.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RefHandles.h"
#include "objects/SortTables.h"
#include "soups/CollectCursors.h"
#include "soups/CopyEntries.h"
#include "soups/CursorNatives.h"
#include "soups/Entries.h"
#include "soups/IndexDescriptions.h"
#include "soups/PendingSoupParts.h"
#include "soups/PlainSoups.h"
#include "soups/RepairPasses.h"
#include "soups/SlotPlaces.h"
#include "soups/SoupErrors.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupNatives.h"
#include "soups/SoupSlots.h"
#include "soups/StoreMethods.h"
#include "soups/StoreSortTables.h"
#include "soups/StoreSoups.h"
#include "soups/Tags.h"
#include "soups/UnionSoups.h"
#include "soups/large-objects/EphemeralTracker.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreHashTable.h"
#include "stores/StoreManager.h"
#include "stores/StoreWrapper.h"
#include "stores/WordHints.h"
#include "stores/flash/FlashCompaction.h"
#include "stores/index/SoupIndex.h"

Ref Rstoreprototype = NILREF;
Ref Rstorepersistent = NILREF;
Ref Rplainsoupprototype = NILREF;
Ref Rplainsouppersistent = NILREF;
Ref Rindexdescprototype = NILREF;

const PrototypeMethod gStoreMethods[] = {
    {"GetName", reinterpret_cast<void*>(StoreGetName), 0},
    {"SetName", reinterpret_cast<void*>(StoreSetName), 1},
    {"GetKind", reinterpret_cast<void*>(StoreGetKind), 0},
    {"GetSignature", reinterpret_cast<void*>(StoreGetSignature), 0},
    {"SetSignature", reinterpret_cast<void*>(StoreSetSignature), 1},
    {"GetInfo", reinterpret_cast<void*>(StoreGetInfo), 1},
    {"SetInfo", reinterpret_cast<void*>(StoreSetInfo), 2},
    {"GetAllInfo", reinterpret_cast<void*>(StoreGetAllInfo), 0},
    {"SetAllInfo", reinterpret_cast<void*>(StoreSetAllInfo), 1},
    {"GetSoup", reinterpret_cast<void*>(StoreGetSoup), 1},
    {"HasSoup", reinterpret_cast<void*>(StoreHasSoup), 1},
    {"CreateSoup", reinterpret_cast<void*>(StoreCreateSoup), 2},
    {"GetSoupNames", reinterpret_cast<void*>(StoreGetSoupNames), 0},
    {"TotalSize", reinterpret_cast<void*>(StoreTotalSize), 0},
    {"UsedSize", reinterpret_cast<void*>(StoreUsedSize), 0},
    {"IsReadOnly", reinterpret_cast<void*>(StoreIsReadOnly), 0},
    {"IsValid", reinterpret_cast<void*>(StoreIsValid), 0},
    {"Lock", reinterpret_cast<void*>(StoreLock), 0},
    {"Unlock", reinterpret_cast<void*>(StoreUnlock), 0},
    {"Abort", reinterpret_cast<void*>(StoreAbort), 0},
    {"Erase", reinterpret_cast<void*>(StoreErase), 0},
    {"CheckWriteProtect", reinterpret_cast<void*>(StoreCheckWriteProtect), 0},
    {"ReadObject", reinterpret_cast<void*>(StoreReadObject), 3},
    {"WriteObject", reinterpret_cast<void*>(StoreWriteObject), 4},
    {"WriteWholeObject", reinterpret_cast<void*>(StoreWriteWholeObject), 2},
    {"NewObject", reinterpret_cast<void*>(StoreNewObject), 1},
    {"DeleteObject", reinterpret_cast<void*>(StoreDeleteObject), 1},
    {"SetObjectSize", reinterpret_cast<void*>(StoreSetObjectSize), 2},
    {"GetObjectSize", reinterpret_cast<void*>(StoreGetObjectSize), 1},
    {"HasPassword", reinterpret_cast<void*>(StoreHasPassword), 0},
    {"SetPassword", reinterpret_cast<void*>(StoreSetPassword), 2},
    {"NewVBO", reinterpret_cast<void*>(FLBAlloc), 2},
    {"NewCompressedVBO", reinterpret_cast<void*>(FLBAllocCompressed), 4},
    {nullptr, nullptr, 0},
};

const PrototypeMethod gPlainSoupMethods[] = {
    {"GetName", reinterpret_cast<void*>(CommonSoupGetName), 0},
    {"SetName", reinterpret_cast<void*>(PlainSoupSetName), 1},
    {"GetStore", reinterpret_cast<void*>(PlainSoupGetStore), 0},
    {"Add", reinterpret_cast<void*>(PlainSoupAdd), 1},
    {"AddFlushed", reinterpret_cast<void*>(SoupAddFlushed), 1},
    {"AddWithUniqueID", reinterpret_cast<void*>(PlainSoupAddWithUniqueID), 1},
    {"AddIndex", reinterpret_cast<void*>(PlainSoupAddIndex), 1},
    {"RemoveIndex", reinterpret_cast<void*>(PlainSoupRemoveIndex), 1},
    {"GetIndexes", reinterpret_cast<void*>(PlainSoupGetIndexes), 0},
    {"IndexSizes", reinterpret_cast<void*>(PlainSoupIndexSizes), 0},
    {"GetSignature", reinterpret_cast<void*>(PlainSoupGetSignature), 0},
    {"SetSignature", reinterpret_cast<void*>(PlainSoupSetSignature), 1},
    {"GetNextUID", reinterpret_cast<void*>(PlainSoupGetNextUID), 0},
    {"GetInfo", reinterpret_cast<void*>(PlainSoupGetInfo), 1},
    {"SetInfo", reinterpret_cast<void*>(PlainSoupSetInfo), 2},
    {"GetAllInfo", reinterpret_cast<void*>(PlainSoupGetAllInfo), 0},
    {"SetAllInfo", reinterpret_cast<void*>(PlainSoupSetAllInfo), 1},
    {"GetFlags", reinterpret_cast<void*>(SoupGetFlags), 0},
    {"SetFlags", reinterpret_cast<void*>(SoupSetFlags), 1},
    {"RemoveAllEntries", reinterpret_cast<void*>(PlainSoupRemoveAllEntries), 0},
    {"RemoveFromStore", reinterpret_cast<void*>(PlainSoupRemoveFromStore), 0},
    {"GetSize", reinterpret_cast<void*>(PlainSoupGetSize), 0},
    {"MakeKey", reinterpret_cast<void*>(PlainSoupMakeKey), 2},
    {"IsValid", reinterpret_cast<void*>(SoupIsValid), 0},
    {"GetIndexesModTime", reinterpret_cast<void*>(SoupGetIndexesModTime), 0},
    {"GetInfoModTime", reinterpret_cast<void*>(SoupGetInfoModTime), 0},
    {"flush", reinterpret_cast<void*>(PlainSoupFlush), 0},
    {"AddTags", reinterpret_cast<void*>(PlainSoupAddTags), 1},
    {"RemoveTags", reinterpret_cast<void*>(PlainSoupRemoveTags), 1},
    {"ModifyTag", reinterpret_cast<void*>(PlainSoupModifyTag), 2},
    {"HasTags", reinterpret_cast<void*>(PlainSoupHasTags), 0},
    {"GetTags", reinterpret_cast<void*>(PlainSoupGetTags), 0},
    {"CopyEntries", reinterpret_cast<void*>(PlainSoupCopyEntries), 1},
    {"CopyEntriesWithCallback", reinterpret_cast<void*>(PlainSoupCopyEntriesWithCallBack), 3},
    {"Query", reinterpret_cast<void*>(CommonSoupQuery), 1},
    {"collect", reinterpret_cast<void*>(SoupCollect), 1},
    {nullptr, nullptr, 0},
};

namespace {

constexpr uint32_t kFormattedStoreVersion = 4;
constexpr uint32_t kFirstUnknownVersion = 5;
constexpr uint64_t kSignatureMultiplier = 1103515245;
constexpr uint64_t kSignatureIncrement = 12345;
constexpr uint64_t kSignatureMask = 0x0FFFFFFF;
constexpr int kSignatureShift = 4;

uint64_t gSignatureSeed = 0;
bool gSignatureSeeded = false;

// The wrappers made by `MakeStoreObject` and not yet destroyed: the only addresses a frame's raw
// wrapper word is ever turned back into.
std::vector<TStoreWrapper*>& LiveWrappers() {
  static std::vector<TStoreWrapper*> wrappers;
  return wrappers;
}

// The wrapper last found live, answered without a search (soups ask for theirs at every add and step);
// destroying it forgets it.
const TStoreWrapper* gLastLiveWrapper = nullptr;

void DestroyWrapper(TStoreWrapper* wrapper) {
  if (wrapper == gLastLiveWrapper) gLastLiveWrapper = nullptr;
  auto& wrappers = LiveWrappers();
  wrappers.erase(std::remove(wrappers.begin(), wrappers.end(), wrapper), wrappers.end());
  delete wrapper;
}

// The internal store's signature: the low 32 bits of the second half of the serial number.
long InternalStoreSignature() {
  uint64_t serial[2] = {};
  if (GetSystemSerialNumber(serial) != 0) return 0;
  return static_cast<long>(static_cast<uint32_t>(serial[1]));
}

// Lays out an empty store: the name index, the root frame, both hash tables and the root record.
// Answers the root frame and its id. Runs inside the wrapper's transaction.
Ref FormatStoreRoot(TStore* store, TStoreWrapper* wrapper, unsigned long* rootId) {
  RefVar root(Clone(Rstorepersistent));
  RefVar nameDescription(Clone(Rindexdescprototype));
  SetSlot(nameDescription, RSSYMtype, RSSYMstring);
  IndexInfo info;
  IndexDescToIndexInfo(nameDescription, &info);
  unsigned long nameIndex = TSoupIndex::Create(wrapper, &info);
  SetSlot(root, RSSYMnameindex, MAKEINT(static_cast<long>(nameIndex)));
  long defaultTable = gSortTables.DefaultTableId();
  if (defaultTable != 0) SetSlot(root, RSSYMdirsortid, MAKEINT(defaultTable));
  RefVar name(MakeString("Untitled"));
  SetSlot(root, RSSYMname, name);
  long signature =
      store == gMuxInRAMStore ? InternalStoreSignature() : static_cast<long>(GetRandomSignature());
  SetSlot(root, RSSYMsignature, MAKEINT(signature));

  unsigned long mapTable = TStoreHashTable::Create(store);
  unsigned long symbolTable = TStoreHashTable::Create(store);
  wrapper->SetMapTable(new TStoreHashTable(store, mapTable));
  wrapper->SetSymbolTable(new TStoreHashTable(store, symbolTable));
  unsigned long id = static_cast<unsigned long>(-1);
  StorePermObject(root, wrapper, id, nullptr, nullptr);
  StoreRootData data = {kStoreRootSignature,
                        kFormattedStoreVersion,
                        static_cast<uint32_t>(mapTable),
                        static_cast<uint32_t>(symbolTable),
                        static_cast<uint32_t>(id),
                        0};
  WriteStoreRootData(store, 0, &data);
  *rootId = id;
  return root.Get();
}

// The store frame of a store whose wrapper was just made; `*formatted` tells whether the store was
// empty and has just been given its root.
Ref BuildStoreFrame(TStore* store, TStoreWrapper* wrapper, bool* formatted) {
  unsigned long rootObject = 0;
  long error = store->GetRootId(&rootObject);
  if (error != 0) ThrowOSErr(error);
  long size = 0;
  error = store->GetObjectSize(rootObject, &size);
  if (error != 0) ThrowOSErr(error);

  RefVar root;
  unsigned long rootId = 0;
  long version = kFormattedStoreVersion;
  *formatted = size == 0;
  if (*formatted) {
    CheckWriteProtect(store);
    error = wrapper->LockStore();
    if (error != 0) ThrowOSErr(error);
    TExceptionHandler handler;
    if (handler.Run([&] { root = FormatStoreRoot(store, wrapper, &rootId); }) != nullptr) {
      wrapper->Abort();
      handler.PassOn();
    }
    error = wrapper->UnlockStore();
    if (error != 0) ThrowOSErr(error);
  } else {
    StoreRootData data = {};
    long length = 0;
    error = ReadStoreRootData(store, 0, &data, &length);
    if (error != 0) ThrowOSErr(error);
    if (length < kStoreRootShortSize || data.signature != kStoreRootSignature)
      ThrowOSErr(kSoupErrBadRootSignature);
    if (data.version >= kFirstUnknownVersion) ThrowOSErr(kSoupErrBadRootVersion);
    wrapper->SetMapTable(new TStoreHashTable(store, data.mapTable));
    wrapper->SetSymbolTable(new TStoreHashTable(store, data.symbolTable));
    rootId = data.rootFrame;
    root = LoadPermObject(wrapper, rootId, nullptr);
    version = static_cast<long>(data.version);
  }

  RefVar noSoup;
  RefVar faultBlock(MakeFaultBlock(noSoup, wrapper, rootId, root));
  RefVar frame(Clone(Rstoreprototype));
  SetSlot(frame, RSSYM_proto, faultBlock);
  SetSlot(frame, RSSYMstore, WrapperWord(wrapper));
  RefVar soups(MakeEntryCache());
  SetSlot(frame, RSSYMsoups, soups);
  SetSlot(frame, "version", MAKEINT(version));
  if (*formatted) {
    StoreSaveSortTable(frame, gSortTables.DefaultTableId());
  } else {
    StoreLoadSortTables(frame);
  }
  SetupEphemeralTracker(frame, rootId);
  return frame.Get();
}

// The position of the store's frame in `gStores`, or -1.
long StoreFramePosition(TStore* store) {
  RefVar stores(gStores);
  if (!IsArray(stores)) return -1;
  long count = Length(stores);
  for (long k = 0; k < count; ++k) {
    TStoreWrapper* wrapper = StoreFrameWrapper(GetArraySlotRef(stores.Get(), k));
    if (wrapper != nullptr && wrapper->Store() == store) return k;
  }
  return -1;
}

// The frame at that index of the ROM's magic pointer table 0, or NIL without ROM objects or where the
// entry is no frame.
Ref ROMFrameAt(long index) {
  if (gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  Ref frame = gMagicPointerTables[0][index];
  return IsFrame(frame) ? frame : NILREF;
}

// A copy of the ROM's prototype with its own copy of the methods frame, which stays writable.
Ref PrototypeFromROM(Ref romPrototype, Ref* romMethods, const PrototypeMethod* table) {
  RefVar prototype(Clone(RefVar(romPrototype)));
  RefVar methods(PrototypeMethodsFrame(romMethods, table));
  SetFrameSlot(prototype, RefVar(RSSYM_parent), methods);
  return prototype.Get();
}

// The five frames taken from the ROM's objects when they hold them all: the root frame, the soup's
// stored frame and the index description as they lie (they are only ever copied), the store and soup
// prototypes as copies. False, with nothing set, when any is missing.
bool TakeROMSoupPrototypes() {
  Ref storePersistent = ROMFrameAt(kROMIndex_storepersistent);
  Ref storePrototype = ROMFrameAt(kROMIndex_storeprototype);
  Ref soupPersistent = ROMFrameAt(kROMIndex_plainsouppersistent);
  Ref soupPrototype = ROMFrameAt(kROMIndex_plainsoupprototype);
  Ref indexDescription = ROMFrameAt(kROMIndex_indexdescprototype);
  if (ISNIL(storePersistent) || ISNIL(storePrototype) || ISNIL(soupPersistent) || ISNIL(soupPrototype) ||
      ISNIL(indexDescription))
    return false;
  Rstorepersistent = storePersistent;
  Rplainsouppersistent = soupPersistent;
  Rindexdescprototype = indexDescription;
  Rstoreprototype = PrototypeFromROM(storePrototype, &Rstoremethods, gStoreMethods);
  Rplainsoupprototype = PrototypeFromROM(soupPrototype, &Rplainsoupmethods, gPlainSoupMethods);
  return true;
}

}  // namespace

void InitQueries() {
  gStores = MakeArrayOfClassArray(0);
  gUnionSoups = MakeEntryCache();
  InitPackageSoups();
  InitEntries();
  InitHintsHandlers();
  InitLargeObjects();
  // Flash compaction tells the large-object mapping when an object used in place moves.
  gXIPObjectHasMovedHook = XIPObjectHasMoved;
  RegisterSoupNatives();
  RegisterCursorNatives();
  RegisterUnionSoupNatives();
  InstallHostNatives();
  InitSoupPrototypes();
  InitCursorPrototype();
  InitUnionSoupPrototype();
}

void InitSoupPrototypes() {
  if (NOTNIL(Rstoreprototype)) return;
  // The five roots are registered together, in this order: the root list grows once.
  Ref* const roots[] = {&Rstoreprototype, &Rstorepersistent, &Rplainsoupprototype, &Rplainsouppersistent,
                        &Rindexdescprototype};
  AddGCRoots(roots, static_cast<long>(std::size(roots)));
  if (TakeROMSoupPrototypes()) return;

  // Each frame is made in one go over its own map; a name that is no built-in symbol is interned where
  // setting the slots one by one interned it.
  const RefVar storePersistentTags[] = {RefVar(RSSYMnameindex), RefVar(RSSYMname), RefVar(RSSYMsignature),
                                        RefVar(InternName("ephemerals"))};
  const RefVar storePersistentValues[std::size(storePersistentTags)];
  Rstorepersistent = FrameWithSlots(storePersistentTags, storePersistentValues);

  RefVar storeMethods(PrototypeMethodsFrame(&Rstoremethods, gStoreMethods));
  const RefVar storePrototypeTags[] = {RefVar(RSSYM_parent), RefVar(RSSYM_proto), RefVar(RSSYMstore),
                                       RefVar(RSSYMsoups), RefVar(InternName("version"))};
  const RefVar storePrototypeValues[std::size(storePrototypeTags)] = {storeMethods};
  Rstoreprototype = FrameWithSlots(storePrototypeTags, storePrototypeValues);

  RefVar diskSoup(InternName("DiskSoup"));
  const RefVar soupPersistentTags[] = {
      RefVar(RSSYMclass), RefVar(RSSYMlastuid),        RefVar(RSSYMsignature),  RefVar(RSSYMindexes),
      RefVar(RSSYMflags), RefVar(RSSYMindexesmodtime), RefVar(RSSYMinfomodtime)};
  const RefVar soupPersistentValues[std::size(soupPersistentTags)] = {diskSoup};
  Rplainsouppersistent = FrameWithSlots(soupPersistentTags, soupPersistentValues);

  RefVar soupMethods(PrototypeMethodsFrame(&Rplainsoupmethods, gPlainSoupMethods));
  RefVar plainSoup(InternName("PlainSoup"));
  const RefVar soupPrototypeTags[] = {
      RefVar(RSSYM_parent),      RefVar(RSSYM_proto),  RefVar(RSSYMclass), RefVar(RSSYMtstore),
      RefVar(RSSYMstoreobj),     RefVar(RSSYMthename), RefVar(RSSYMcache), RefVar(RSSYMindexobjects),
      RefVar(RSSYMindexnextuid), RefVar(RSSYMcursors)};
  const RefVar soupPrototypeValues[std::size(soupPrototypeTags)] = {soupMethods, RefVar(), plainSoup};
  Rplainsoupprototype = FrameWithSlots(soupPrototypeTags, soupPrototypeValues);

  const RefVar indexDescriptionTags[] = {RefVar(RSSYMstructure), RefVar(RSSYMpath), RefVar(RSSYMtype),
                                         RefVar(RSSYMindex)};
  const RefVar indexDescriptionValues[] = {RefVar(RSSYMslot), RefVar(RSSYM_uniqueid), RefVar(RSSYMint),
                                           RefVar()};
  Rindexdescprototype = FrameWithSlots(indexDescriptionTags, indexDescriptionValues);
}

Ref InternName(const SSlotName& name) {
  return InternHashed(name.text, name.hash, name.tableHash);
}

namespace {

// `FrameWithSlots` of the tags and values that tagAt(k) and valueAt(k) read (afresh each time: the
// objects made here may move what they read).
template <typename TagAt, typename ValueAt>
Ref FrameWithSlotsOf(long count, TagAt tagAt, ValueAt valueAt) {
  RefVar map(gHeap->AllocateMap(RefVar(NILREF), count));
  ObjHeader* mapObject = ObjectPtr(map.Get());
  long flags = 0;
  for (long k = 0; k < count; ++k) {
    Ref tag = tagAt(k);
    mapObject->Slots()[1 + k] = tag;
    // Lookups of `_proto` read the flag to know that the chain holds it.
    if (tag == RSSYM_proto) flags |= kMapProto;
  }
  mapObject->objClass = MAKEINT(flags);
  DirtyObject(map.Get());
  RefVar frame(AllocateFrameWithMap(map));
  for (long k = 0; k < count; ++k) {
    Ref value = valueAt(k);
    ObjectPtr(frame.Get())->Slots()[k] = value;
  }
  DirtyObject(frame.Get());
  return frame.Get();
}

}  // namespace

Ref FrameWithSlots(const RefVar* tags, const RefVar* values, long count) {
  return FrameWithSlotsOf(
      count, [&](long k) { return tags[k].Get(); }, [&](long k) { return values[k].Get(); });
}

Ref FrameWithSlots(const RefVar& tags, const RefVar& values) {
  return FrameWithSlotsOf(
      Length(tags), [&](long k) { return ObjectPtr(tags.Get())->Slots()[k]; },
      [&](long k) { return ObjectPtr(values.Get())->Slots()[k]; });
}

Ref MakeMethodsFrame(const PrototypeMethod* table) {
  long count = 0;
  while (table[count].name != nullptr)
    ++count;
  // The names are interned in the table's order, as setting the rows one after another interns them;
  // the array keeps them while the objects below are made.
  RefVar tags(AllocateArray(NILREF, count));
  for (long k = 0; k < count; ++k) {
    Ref tag = InternHashed(table[k].name.text, table[k].name.hash, table[k].name.tableHash);
    ObjectPtr(tags.Get())->Slots()[k] = tag;
  }
  DirtyObject(tags.Get());
  // The slots' order: the table's while the map stays unsorted, else the map's (by stored hash, then
  // by name, as `SymbolCompare` orders symbols). The rows name distinct methods.
  const bool sorted = count >= kMapSortThreshold;
  std::vector<long> order(static_cast<size_t>(count));
  for (long k = 0; k < count; ++k)
    order[static_cast<size_t>(k)] = k;
  if (sorted) {
    const Ref* names = ObjectPtr(tags.Get())->Slots();
    std::sort(order.begin(), order.end(), [&](long a, long b) {
      if (table[a].name.hash != table[b].name.hash) return table[a].name.hash < table[b].name.hash;
      return SymbolCompare(names[a], names[b]) < 0;
    });
  }
  RefVar map(gHeap->AllocateMap(RefVar(NILREF), count));
  {
    ObjHeader* mapObject = ObjectPtr(map.Get());
    const Ref* names = ObjectPtr(tags.Get())->Slots();
    for (long k = 0; k < count; ++k)
      mapObject->Slots()[1 + k] = names[order[static_cast<size_t>(k)]];
    mapObject->objClass = MAKEINT(sorted ? kMapSorted : 0);
    DirtyObject(map.Get());
  }
  RefVar frame(AllocateFrameWithMap(map));
  // Each function goes straight into its slot.
  std::vector<void*> functions(static_cast<size_t>(count));
  std::vector<long> argCounts(static_cast<size_t>(count));
  for (long k = 0; k < count; ++k) {
    long row = order[static_cast<size_t>(k)];
    functions[static_cast<size_t>(k)] = table[row].function;
    argCounts[static_cast<size_t>(k)] = table[row].numArgs;
  }
  MakeCFunctions(functions.data(), argCounts.data(), count, frame, nullptr);
  DirtyObject(frame.Get());
  return frame.Get();
}

Ref PrototypeMethodsFrame(Ref* romFrame, const PrototypeMethod* table) {
  // The ROM's frame was made from the same table when the ROM was built. The prototype always takes a
  // copy: it stays writable, and what is added to it (the union soups' script methods) stays out of
  // the frame the ROM builder reads.
  if (ISNIL(*romFrame)) {
    AddGCRoot(*romFrame);
    *romFrame = MakeMethodsFrame(table);
  }
  return Clone(RefVar(*romFrame));
}

Ref GetStores() {
  return gStores;
}

TStore* GetInternalStore() {
  return gMuxInRAMStore;
}

void SetInternalStore(TStore* store) {
  gMuxInRAMStore = store;
}

const TClassInfo* GetStoreClassInfo(const TStore* store) {
  // No store multiplexer forwards to another store here, so a store's class is its own.
  return store != nullptr ? const_cast<TStore*>(store)->ClassInfo() : nullptr;
}

bool IsValidStore(const TStore* store) {
  return StoreFramePosition(const_cast<TStore*>(store)) >= 0;
}

void CheckWriteProtect(TStore* store) {
  if (store->IsROM()) ThrowOSErr(kSoupErrROMStore);
  unsigned char readOnly = false;
  long error = store->IsReadOnly(&readOnly);
  if (error != 0) ThrowOSErr(error);
  if (readOnly) ThrowOSErr(kStoreErrReadOnly);
}

void CheckWriteProtect(const RefVar& storeFrame) {
  CheckWriteProtect(StoreFromWrapper(storeFrame));
}

bool IsLiveStoreWrapper(const TStoreWrapper* wrapper) {
  if (wrapper == nullptr) return false;
  if (wrapper == gLastLiveWrapper) return true;
  const auto& wrappers = LiveWrappers();
  if (std::find(wrappers.begin(), wrappers.end(), wrapper) == wrappers.end()) return false;
  gLastLiveWrapper = wrapper;
  return true;
}

TStoreWrapper* LiveStoreWrapper(Ref word) {
  if (!ISINT(word) || word == 0) return nullptr;
  auto* wrapper = reinterpret_cast<TStoreWrapper*>(word);
  return IsLiveStoreWrapper(wrapper) ? wrapper : nullptr;
}

Ref WrapperWord(const TStoreWrapper* wrapper) {
  return reinterpret_cast<Ref>(wrapper);
}

TStoreWrapper* StoreFrameWrapper(Ref value) {
  if (!IsFrame(value) || IsFaultBlock(value)) return nullptr;
  RefVar frame(value);
  if (ISNIL(GetSlot(frame, RSSYM_proto))) return nullptr;
  return LiveStoreWrapper(GetSlot(frame, RSSYMstore));
}

TStoreWrapper* GetStoreWrapper(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = StoreFrameWrapper(storeFrame.Get());
  if (wrapper == nullptr) ThrowOSErr(kSoupErrDeadStoreFrame);
  return wrapper;
}

TStore* StoreFromWrapper(const RefVar& storeFrame) {
  return GetStoreWrapper(storeFrame)->Store();
}

namespace {

// Where the last soup frame asked for its store keeps its `tstore` slot, and where the last one asked
// for its entry cache keeps its `cache` slot.
TSlotPlace gStoreSlotPlace;
TSlotPlace gCacheSlotPlace;

}  // namespace

TStoreWrapper* GetSoupStoreWrapper(const RefVar& soupFrame) {
  Ref word;
  if (!gStoreSlotPlace.Read(soupFrame.Get(), &word)) {
    if (!IsFrame(soupFrame) || IsFaultBlock(soupFrame.Get())) ThrowOSErr(kSoupErrInvalidSoup);
    word = GetSlot(soupFrame, RSSYMtstore);
    gStoreSlotPlace.Note(soupFrame.Get(), RSSYMtstore, word);
  }
  TStoreWrapper* wrapper = LiveStoreWrapper(word);
  if (wrapper == nullptr) ThrowOSErr(kSoupErrInvalidSoup);
  return wrapper;
}

Ref GetSoupEntryCache(const RefVar& soupFrame) {
  return GetSlotThroughPlace(gCacheSlotPlace, soupFrame, RSSYMcache);
}

void SetRandomSignatureSeed(uint64_t seed) {
  gSignatureSeed = seed;
  gSignatureSeeded = true;
}

unsigned long GetRandomSignature() {
  if (!gSignatureSeeded) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    SetRandomSignatureSeed(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  }
  unsigned long signature = 0;
  while (signature == 0) {
    gSignatureSeed = gSignatureSeed * kSignatureMultiplier + kSignatureIncrement;
    signature = static_cast<unsigned long>((gSignatureSeed >> kSignatureShift) & kSignatureMask);
  }
  return signature;
}

namespace {

Ref MakeStoreObject(TStore* store, bool* formatted) {
  auto* wrapper = new TStoreWrapper(store);
  LiveWrappers().push_back(wrapper);
  RefVar frame;
  TExceptionHandler handler;
  if (handler.Run([&] { frame = BuildStoreFrame(store, wrapper, formatted); }) != nullptr) {
    DestroyWrapper(wrapper);
    handler.PassOn();
  }
  return frame.Get();
}

}  // namespace

Ref MakeStoreObject(TStore* store) {
  bool formatted = false;
  return MakeStoreObject(store, &formatted);
}

Ref RegisterTStore(TStore* store) {
  bool formatted = false;
  RefVar frame(MakeStoreObject(store, &formatted));
  RefVar stores(gStores);
  AddArraySlot(stores, frame);
  TExceptionHandler handler;
  Exception* failed = handler.Run([&] {
    RefVar unionSoups(gUnionSoups);
    for (long k = IsArray(unionSoups) ? Length(unionSoups) - 1 : -1; k >= 0; --k) {
      RefVar unionSoup(GetArraySlotRef(unionSoups.Get(), k));
      if (!IsFrame(unionSoup)) continue;
      RefVar name(GetSlot(unionSoup, RSSYMthename));
      if (ISNIL(name.Get())) continue;
      RefVar soup(StoreGetSoup(frame, name));
      if (NOTNIL(soup.Get())) AddToUnionSoup(unionSoup, soup);
    }
  });
  if (failed != nullptr) {
    RemoveTStore(store);
    handler.PassOn();
  }
  // A store formatted just now holds no entry whose word hints could want rewriting.
  if (!formatted) RepairWordHints(frame);
  return frame.Get();
}

void RemoveTStore(TStore* store) {
  long position = StoreFramePosition(store);
  if (position < 0) ThrowOSErr(kSoupErrStoreNotRegistered);
  RefVar stores(gStores);
  RefVar frame(GetArraySlotRef(stores.Get(), position));
  TStoreWrapper* wrapper = StoreFrameWrapper(frame.Get());
  ShrinkArray(stores, position);
  StoreForgetSortTables(frame);
  KillStoreObject(frame);
  DestroyWrapper(wrapper);
}

void KillStoreObject(const RefVar& storeFrame) {
  SetSlot(storeFrame, RSSYM_proto, NILREF);
  RefVar soups(GetSlot(storeFrame, RSSYMsoups));
  long count = IsArray(soups) ? Length(soups) : 0;
  for (long k = 0; k < count; ++k) {
    RefVar soup(GetArraySlotRef(soups.Get(), k));
    if (!IsFrame(soup)) continue;
    RemoveFromUnionSoup(soup);
    SetSlot(soup, RSSYM_proto, NILREF);
    RefVar cache(GetSlot(soup, RSSYMcache));
    if (IsArray(cache)) InvalidateCacheEntries(cache);
    EachSoupCursorDo(soup, 1, soup);
    ClearEntryCacheSlot(soups, k);
  }
  LargeBinariesStoreRemoved(storeFrame);
}

void DestroyStoreWrapper(TStoreWrapper* wrapper) {
  if (IsLiveStoreWrapper(wrapper)) DestroyWrapper(wrapper);
}

Ref ToObject(TStore* store) {
  long position = StoreFramePosition(store);
  return position < 0 ? NILREF : GetArraySlotRef(gStores, position);
}
