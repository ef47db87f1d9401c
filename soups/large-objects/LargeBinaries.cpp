// Large binaries: the indirect-binary procedures, the store table and cache, allocation, loading,
// committing, copying, rolling back and the script functions.
#include "soups/large-objects/LargeBinaries.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/DynamicArray.h"
#include "base/Exceptions.h"
#include "base/Pipe.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/CObjectBinaries.h"
#include "objects/Cloning.h"
#include "objects/GarbageCollector.h"
#include "objects/ImportedAreas.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/Entries.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/EphemeralTracker.h"
#include "soups/large-objects/LargeObjectErrors.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/LargeObjects.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"

namespace {

constexpr long kLongestCompanderName = 256;
constexpr long kPackageHeaderProbe = 52;

// One mounted store and the number of large binaries that refer to it. Binaries hold an index into
// the table and not a wrapper pointer, so clearing one wrapper here makes the binaries of a
// removed store dead at once.
struct SLBStore {
  TStoreWrapper* wrapper;
  long users;
};

std::vector<SLBStore>* sLBStores = nullptr;
// Holds the binaries that are already loaded, so that loading the same object again finds the same
// binary. It is a collector root, set up in InitLargeObjects.
Ref gLBCache = NILREF;
IndirectBinaryProcs sLBProcs;

// For work that cannot go on without the store: the wrapper is null once the store has been
// removed or the binary has released it.
TStoreWrapper* StoreOrThrow(const LBData* data) {
  TStoreWrapper* wrapper = data->GetStore();
  if (wrapper == nullptr) ThrowOSErr(kSoupErrDeadStoreFrame);
  return wrapper;
}

TStoreEphemeralTracker* TrackerOrThrow(TStoreWrapper* wrapper) {
  TStoreEphemeralTracker* tracker = GetEphemeralTracker(wrapper);
  if (tracker == nullptr) ThrowOSErr(kSoupErrNoEphemeralTracker);
  return tracker;
}

// Removes the frames parts read from the binary's mapped bytes and registers the bytes for declawing,
// so that no object keeps pointing into memory that goes away. Nothing here allocates in the object
// heap, so a collection may call it: its own declawing step then runs after the sweep.
bool RegisterMappedRange(const LBData* data) {
  // A binary that is not mapped has no bytes that a reference could point into.
  if (data->address == 0) return false;
  const char* low = reinterpret_cast<const char*>(data->address);
  RemoveProvisionalFramesParts(low, low + data->length);
  return RegisterRangeForDeclawing(data->address, data->address + static_cast<unsigned long>(data->length));
}

// Forgets references into mapped memory that goes away, unless it stays valid.
void Declaw(const LBData* data) {
  // The record's address and length must still describe the old mapping here, so callers clear the
  // address afterwards.
  if (RegisterLargeBinaryForDeclawing(data)) DeclawRefsInRegisteredRanges();
}

// Maps the binary's object when it is not mapped yet; the byte order follows the record.
void MapData(LBData* data, TStoreWrapper* wrapper) {
  if (data->address != 0) return;
  unsigned long address = 0;
  ThrowIfError(MapLargeObject(&address, wrapper->Store(), data->id, 0));
  data->address = address;
  SetLargeObjectHostOrder(address, data->hostOrder);
}

// The procedures.

long LBLength(void* descriptor) {
  // Answers from the record, so asking for the length neither maps the object nor needs its store.
  return static_cast<LBData*>(descriptor)->length;
}

// Maps on demand. This is why the abort and rollback paths may simply set the address to 0: the
// next access maps the stored bytes again.
void* LBDataPtr(void* descriptor) {
  LBData* data = static_cast<LBData*>(descriptor);
  MapData(data, StoreOrThrow(data));
  return reinterpret_cast<void*>(data->address);
}

void LBSetLength(void* descriptor, long length) {
  LBData* data = static_cast<LBData*>(descriptor);
  TStoreWrapper* wrapper = StoreOrThrow(data);
  MapData(data, wrapper);
  unsigned long address = 0;
  // Resizing may move the mapping, so the returned address replaces the old one. The record
  // changes only after success; MungeLargeBinary passes an offset where this passes -1.
  ThrowIfError(ResizeLargeObject(&address, data->address, length, -1));
  data->address = address;
  data->length = length;
}

// Copies the object within its own store and wraps the copy in a new binary. The copy belongs to
// no entry, so it goes onto the ephemeral list.
Ref LBClone(void* descriptor, Ref objClass) {
  LBData* data = static_cast<LBData*>(descriptor);
  TStoreWrapper* wrapper = StoreOrThrow(data);
  CheckWriteProtect(wrapper->Store());
  TStoreEphemeralTracker* tracker = TrackerOrThrow(wrapper);
  // The record lives inside a heap object that a later allocation can move, so its values are
  // copied out first and `data` is not used after them.
  unsigned long id = data->id;
  long length = data->length;
  long classReference = data->classReference;
  EHostOrder hostOrder = data->hostOrder;
  // The duplicate is made from the store by id, so changes in the mapping are flushed before it.
  FlushLargeObject(wrapper->Store(), id);
  unsigned long copy = 0;
  ThrowIfError(DuplicateLargeObject(&copy, wrapper->Store(), id, wrapper->Store()));
  unsigned long address = 0;
  ThrowIfError(MapLargeObject(&address, wrapper->Store(), copy, 0));
  SetLargeObjectHostOrder(address, hostOrder);
  // The id reaches the stored list when the transaction ends; a transaction starting later would
  // forget it.
  ThrowIfError(wrapper->LockStore());
  tracker->AddEphemeral(copy);
  ThrowIfError(wrapper->UnlockStore());
  RefVar cls(objClass);
  RefVar binary(AllocateLargeBinary(cls, classReference, length, wrapper));
  LBData* made = LargeBinaryData(binary.Get());
  made->id = copy;
  made->address = address;
  made->hostOrder = hostOrder;
  return binary.Get();
}

// Runs in a collection: nothing here allocates in the object heap or reads objects, which are moving.
// The mapping goes with its uncommitted changes; while the store is mounted the references into the
// freed bytes are registered, and the collection declaws them once its sweep is done.
void LBDestroy(void* descriptor) {
  LBData* data = static_cast<LBData*>(descriptor);
  TStoreWrapper* wrapper = data->GetStore();
  // Gives up the binary's place in the store table; the wrapper was fetched just before because
  // GetStore answers null from here on.
  data->SetStore(nullptr);
  // An id of 0 means that the binary never received its object, as when DuplicateLargeBinary fails
  // after allocating the copy.
  if (wrapper == nullptr || data->id == 0) return;
  AbortObject(wrapper->Store(), data->id);
  if (IsLiveStoreWrapper(wrapper)) {
    RegisterMappedRange(data);
    TStoreEphemeralTracker* tracker = GetEphemeralTracker(wrapper);
    // No entry names an ephemeral object, so with its binary gone nothing can reach it. Inside a
    // transaction the tracker puts the deletion off.
    if (tracker != nullptr && tracker->IsEphemeral(data->id)) tracker->DeleteEphemeral1(data->id);
  }
  data->address = 0;
}

void LBSetClass(void* descriptor, const RefVar& objClass) {
  LBData* data = static_cast<LBData*>(descriptor);
  TStoreWrapper* wrapper = StoreOrThrow(data);
  // A mapping that fails is tolerated: the class still changes in the record, and MapData applies
  // the record's byte order when the object is mapped later.
  if (data->address == 0) {
    unsigned long address = 0;
    if (MapLargeObject(&address, wrapper->Store(), data->id, 0) == 0) data->address = address;
  }
  // Looking up the class can add a symbol to the store, so it runs in a transaction.
  ThrowIfError(wrapper->LockStore());
  unsigned long address = data->address;
  TExceptionHandler handler;
  long reference = 0;
  if (handler.Run([&] { reference = wrapper->SymbolToReference(objClass); }) != nullptr) {
    wrapper->Abort();
    handler.PassOn();
  }
  // The symbol table may have allocated: the descriptor is fetched again by the caller's object.
  EHostOrder kind = HostOrderOfClass(objClass.Get());
  if (address != 0) SetLargeObjectHostOrder(address, kind);
  ThrowIfError(wrapper->UnlockStore());
  data->classReference = reference;
  data->hostOrder = kind;
}

// The entry reference sits in the binary's raw record, where the collector does not look for
// references. Marking it here keeps the entry alive as long as the binary is; LBUpdate then
// follows it when it moves.
void LBMark(void* descriptor, Ref) {
  DIYGCMark(static_cast<LBData*>(descriptor)->entry);
}

void LBUpdate(void* descriptor) {
  LBData* data = static_cast<LBData*>(descriptor);
  data->entry = DIYGCUpdate(data->entry);
}

// The binary of the cache's slot k, or nil.
Ref CachedAt(long k) {
  return GetArraySlotRef(gLBCache, k);
}

// The binary must already have its id and store, since both decide whether the object is cached. A
// second binary for the same object is not added.
void PutIntoCache(const RefVar& binary) {
  LBData* data = LargeBinaryData(binary.Get());
  if (NOTNIL(FindLargeBinaryInCache(data->GetStore(), data->id))) return;
  RefVar cache(gLBCache);
  PutEntryIntoCache(cache, binary);
}

// Makes a large object with `create` inside the wrapper's transaction and maps it (deleting it again
// when it cannot be mapped) and puts it onto the ephemeral list, which the end of the transaction
// writes; any failure aborts the transaction and is thrown. Then its large binary is made.
template <typename Create>
Ref NewMappedLargeBinary(TStoreWrapper* wrapper, TStoreEphemeralTracker* tracker, const RefVar& objClass,
                         Create create) {
  TStore* store = wrapper->Store();
  unsigned long id = 0;
  unsigned long address = 0;
  ThrowIfError(wrapper->LockStore());
  TExceptionHandler handler;
  if (handler.Run([&] {
        // Everything that can fail between lock and unlock runs under the handler, so that an
        // exception cannot leave the store locked.
        ThrowIfError(create(&id));
        long mapped = MapLargeObject(&address, store, id, 0);
        if (mapped != 0) {
          DeleteLargeObject(store, id);
          ThrowOSErr(mapped);
        }
        tracker->AddEphemeral(id);
      }) != nullptr) {
    // The abort undoes the changes, and the unlock then balances the lock taken above.
    wrapper->Abort();
    wrapper->UnlockStore();
    handler.PassOn();
  }
  ThrowIfError(wrapper->UnlockStore());
  // By now the object is on the stored ephemeral list. If the symbol lookup or the allocation
  // throws, no binary owns the object, and the next SetupEphemeralTracker for the store deletes
  // it.
  long reference = wrapper->SymbolToReference(objClass);
  // The length comes from the mapped object and not from the size asked for.
  RefVar binary(AllocateLargeBinary(objClass, reference, ObjectSize(address), wrapper));
  LBData* data = LargeBinaryData(binary.Get());
  data->id = id;
  data->address = address;
  SetLargeObjectHostOrder(address, data->hostOrder);
  return binary.Get();
}

// What the object formats call.
class TLargeBinaries : public PLargeObjects {
 public:
  bool IsLargeBinary(Ref binary) override { return LargeBinaryData(binary) != nullptr; }
  unsigned long LargeObjectId(const RefVar& binary) override { return LargeBinaryData(binary.Get())->id; }
  TStoreWrapper* GetStore(const RefVar& binary) override { return LargeBinaryData(binary.Get())->GetStore(); }
  // A binary can belong to one entry at a time: it may be taken when it has no entry, or when it
  // already belongs to this one.
  bool IsFreeOrSameEntry(const RefVar& binary, const RefVar& entry) override {
    const LBData* data = LargeBinaryData(binary.Get());
    return ISNIL(data->entry) || data->IsSameEntry(entry.Get());
  }
  // Stores a bare reference; LBMark and LBUpdate keep it valid across collections.
  void SetEntry(const RefVar& binary, const RefVar& entry) override {
    LargeBinaryData(binary.Get())->entry = entry.Get();
  }
  Ref DuplicateLargeBinary(const RefVar& binary, TStoreWrapper* target) override {
    return ::DuplicateLargeBinary(binary, target);
  }
  void CommitLargeBinary(const RefVar& binary) override { ::CommitLargeBinary(binary); }
  Ref LoadLargeBinary(TStoreWrapper* wrapper, unsigned long id, long classReference) override {
    return ::LoadLargeBinary(wrapper, id, classReference);
  }
  void DeleteLargeBinary(TStoreWrapper* wrapper, unsigned long id) override {
    ::DeleteLargeBinary(wrapper, id);
  }
  // Deletes the objects an entry named before a write and no longer names after it. With old ids
  // 5, 7, 9 and new id 7, it deletes 9 and then 5.
  void FinalizeLargeObjectWrites(TStoreWrapper* wrapper, CDynamicArray* oldIds,
                                 CDynamicArray* newIds) override {
    if (oldIds == nullptr) return;
    for (long k = oldIds->Count() - 1; k >= 0; --k) {
      uint32_t id = 0;
      oldIds->GetElementsAt(k, &id, 1);
      bool kept = false;
      // Without a list of new ids the loop does not run, nothing is kept, and the old ids are all
      // deleted.
      for (long j = newIds != nullptr ? newIds->Count() - 1 : -1; j >= 0 && !kept; --j) {
        uint32_t other = 0;
        newIds->GetElementsAt(j, &other, 1);
        kept = other == id;
      }
      if (!kept) ::DeleteLargeBinary(wrapper, id);
    }
    // DeleteLargeBinary may just have added ids of cached binaries to the tracker, so the list is
    // written after the loop.
    if (TStoreEphemeralTracker* tracker = GetEphemeralTracker(wrapper)) tracker->FlushEphemerals();
  }
  void GetStreamInfo(const RefVar& binary, bool compressed, long* streamSize, std::string* companderName,
                     std::string* companderData) override {
    LBData* data = LargeBinaryData(binary.Get());
    TStoreWrapper* wrapper = StoreOrThrow(data);
    TStore* store = wrapper->Store();
    // The size and compander details below are read from the store by id, so changes in the
    // mapping go out first.
    ThrowIfError(FlushLargeObject(store, data->id));
    *streamSize = LOSizeOfStream(store, data->id, compressed ? 1 : 0);
    // A negative size is an error code.
    if (*streamSize < 0) ThrowOSErr(*streamSize);
    char* name = nullptr;
    ThrowIfError(LOCompanderName(&name, store, data->id));
    *companderName = name;
    // LOCompanderName allocates the name and leaves it to the caller, who frees it once it is
    // copied.
    std::free(name);
    long size = 0;
    ThrowIfError(LOCompanderParameterSize(store, data->id, &size));
    companderData->assign(static_cast<size_t>(size), '\0');
    if (size > 0) ThrowIfError(LOCompanderParameters(store, data->id, companderData->data()));
  }
  void WriteStream(const RefVar& binary, CPipe& pipe, bool compressed) override {
    LBData* data = LargeBinaryData(binary.Get());
    TStoreWrapper* wrapper = StoreOrThrow(data);
    ThrowIfError(LOWrite(&pipe, wrapper->Store(), data->id, compressed ? 1 : 0, nullptr));
  }
  Ref CreateFromStream(const RefVar& storeFrame, CPipe& pipe, const RefVar& binaryClass, long streamSize,
                       const std::string& companderName, const std::string& companderData,
                       bool compressed) override {
    // Write protection and the tracker are checked before anything is read from the pipe.
    TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
    CheckWriteProtect(wrapper->Store());
    TStoreEphemeralTracker* tracker = TrackerOrThrow(wrapper);
    TStore* store = wrapper->Store();
    return NewMappedLargeBinary(wrapper, tracker, binaryClass, [&](unsigned long* id) {
      return CreateLargeObject(id, store, &pipe, streamSize, 0, companderName.c_str(), companderData.data(),
                               static_cast<long>(companderData.size()), nullptr, compressed ? 1 : 0);
    });
  }
  // The nil arguments select the default compander without parameters. The call begins with a
  // collection, so callers must hold their references in RefVars.
  Ref AllocateLargeBinary(const RefVar& store, const RefVar& binaryClass, long size) override {
    RefVar sizeRef(MAKEINT(size));
    RefVar none;
    return FLBAllocCompressed(store, binaryClass, sizeRef, none, none);
  }
};

TLargeBinaries sLargeBinaries;

// A large binary argument of a script function, or null.
LBData* ScriptLargeBinary(const RefVar& value) {
  return LargeBinaryData(value.Get());
}

// Nil selects the default name. Characters are narrowed to one byte, and the first zero character
// ends the name: the six bytes of 'a', 'b', 0 give "ab".
std::string CompanderNameOf(const RefVar& value) {
  if (ISNIL(value.Get())) return kDefaultCompanderName;
  if (!IsString(value)) ThrowBadTypeWithFrameData(kFramesErrNotAString, value);
  std::string name;
  const UniChar* text = GetCString(value);
  for (long k = 0; k < Length(value) / 2 && text[k] != 0; ++k)
    name.push_back(static_cast<char>(text[k]));
  return name;
}

}  // namespace

// Null releases the binary's place in the table; a wrapper takes one. A binary that already has a
// store must release it first, since taking a new place does not lower the count of the old one.
void LBData::SetStore(TStoreWrapper* wrapper) {
  if (wrapper == nullptr) {
    if (storeIndex >= 0 && storeIndex < static_cast<long>(sLBStores->size())) {
      SLBStore& element = (*sLBStores)[static_cast<size_t>(storeIndex)];
      // The last user frees the element for reuse. The wrapper may have been cleared earlier by
      // LargeBinariesStoreRemoved.
      if (--element.users <= 0) {
        element.users = 0;
        element.wrapper = nullptr;
      }
    }
    storeIndex = -1;
    return;
  }
  long reuse = -1;
  // The whole table is searched before a free element is used, so that a store does not get two.
  // With {A,2}, {null,0}, {B,1}, asking for B raises element 2 to two users, while asking for C
  // takes element 1.
  for (long k = 0; k < static_cast<long>(sLBStores->size()); ++k) {
    SLBStore& element = (*sLBStores)[static_cast<size_t>(k)];
    if (element.wrapper == wrapper) {
      ++element.users;
      storeIndex = k;
      return;
    }
    // The user count decides, not the null wrapper: an element of a removed store can still have
    // users, and reusing it would hand their binaries to another store.
    if (element.users == 0) reuse = k;
  }
  if (reuse >= 0) {
    (*sLBStores)[static_cast<size_t>(reuse)] = {wrapper, 1};
    storeIndex = reuse;
    return;
  }
  sLBStores->push_back({wrapper, 1});
  storeIndex = static_cast<long>(sLBStores->size()) - 1;
}

// Null when the binary has no place in the table, when the index lies beyond it, or when the store
// has been removed.
TStoreWrapper* LBData::GetStore() const {
  if (storeIndex < 0 || sLBStores == nullptr || storeIndex >= static_cast<long>(sLBStores->size()))
    return nullptr;
  return (*sLBStores)[static_cast<size_t>(storeIndex)].wrapper;
}

bool LBData::IsSameEntry(Ref other) const {
  if (ISNIL(entry) || ISNIL(other)) return false;
  // One entry can be referred to through different fault blocks, so the loaded objects behind them
  // are compared. The object slot is read without loading anything.
  auto loaded = [](Ref value) -> Ref {
    if (IsSoupEntry(value)) return NoFaultObjectPtr(value)->Slots()[kFaultBlockObjectSlot];
    return value;
  };
  Ref mine = loaded(entry);
  // Two entries that are not loaded could both give nil, which must not count as a match.
  return NOTNIL(mine) && mine == loaded(other);
}

// Null for anything that is not a large binary, and before InitLargeObjects has run. The pointer
// leads into the heap object, so it must be fetched again after anything that may allocate.
LBData* LargeBinaryData(Ref binary) {
  if (gLBProcs == nullptr || !ISREALPTR(binary)) return nullptr;
  RefVar held(binary);
  if (!::IsLargeBinary(held)) return nullptr;
  return static_cast<LBData*>(IndirectDescriptor(PointerRefAddress(binary)));
}

// Runs with every start of the soup layer, which makes its lists anew (once in the program).
void InitLargeObjects() {
  sLBProcs = {LBLength, LBDataPtr, LBSetLength, LBClone, LBDestroy, LBSetClass, LBMark, LBUpdate};
  gLBProcs = &sLBProcs;
  // Removing the root first keeps it registered once when this runs again.
  RemoveGCRoot(gLBCache);
  AddGCRoot(gLBCache);
  gLBCache = MakeEntryCache();
  if (sLBStores == nullptr) sLBStores = new std::vector<SLBStore>;
  sLBStores->clear();
  SetLargeObjects(&sLargeBinaries);
}

// Makes the heap object: a pointer to the procedures followed by the record. The id and address
// start as 0, and the caller fills them in; until then the binary stands for no object.
Ref AllocateLargeBinary(const RefVar& objClass, long classReference, long length, TStoreWrapper* wrapper) {
  Ref object = gHeap->AllocateIndirectBinary(objClass, static_cast<long>(sizeof(LBData)));
  ObjHeader* header = PointerRefAddress(object);
  *reinterpret_cast<const IndirectBinaryProcs**>(header->Data()) = gLBProcs;
  LBData* data = static_cast<LBData*>(IndirectDescriptor(header));
  *data = LBData{length, 0, NILREF, classReference, 0, -1, HostOrderOfClass(objClass.Get())};
  // The record must hold index -1 before this, as SetStore does not release an earlier place.
  data->SetStore(wrapper);
  return object;
}

Ref FindLargeBinaryInCache(TStoreWrapper* wrapper, unsigned long id) {
  if (ISNIL(gLBCache)) return NILREF;
  long count = Length(gLBCache);
  for (long k = 0; k < count; ++k) {
    Ref binary = CachedAt(k);
    LBData* data = LargeBinaryData(binary);
    // Ids are unique only within a store, so the store is compared too. Empty cache slots give a
    // null record and are passed over.
    if (data != nullptr && data->id == id && data->GetStore() == wrapper) return binary;
  }
  return NILREF;
}

Ref LoadLargeBinary(TStoreWrapper* wrapper, unsigned long id, long classReference) {
  // Sharing the cached binary keeps a single record of the mapping; a second one would not learn
  // of a resize or rollback made through the first.
  Ref cached = FindLargeBinaryInCache(wrapper, id);
  if (NOTNIL(cached)) return cached;
  unsigned long address = 0;
  ThrowIfError(MapLargeObject(&address, wrapper->Store(), id, 0));
  RefVar cls(wrapper->ReferenceToSymbol(classReference));
  RefVar binary(AllocateLargeBinary(cls, classReference, ObjectSize(address), wrapper));
  LBData* data = LargeBinaryData(binary.Get());
  data->id = id;
  data->address = address;
  SetLargeObjectHostOrder(address, data->hostOrder);
  // The cache looks binaries up by id and store, so this comes after the record is filled in.
  PutIntoCache(binary);
  return binary.Get();
}

// Copies the object into the target store, which may be the source's own. The new object is
// ephemeral until an entry is committed with it.
Ref DuplicateLargeBinary(const RefVar& binary, TStoreWrapper* target) {
  LBData* data = LargeBinaryData(binary.Get());
  TStoreWrapper* source = StoreOrThrow(data);
  CheckWriteProtect(target->Store());
  TStoreEphemeralTracker* tracker = TrackerOrThrow(target);
  // These values are taken before the symbol lookup and the allocation, which can move the binary
  // and leave `data` stale.
  unsigned long id = data->id;
  long length = data->length;
  EHostOrder hostOrder = data->hostOrder;
  RefVar cls(ClassOf(binary));
  // Class references belong to one store, so the source's cannot be reused and the class is looked
  // up again in the target.
  long reference = target->SymbolToReference(cls);
  // Allocated before the store work, with id 0. If that work fails, the copy is collected without
  // touching the store.
  RefVar copy(AllocateLargeBinary(cls, reference, length, target));
  unsigned long newId = 0;
  unsigned long address = 0;
  ThrowIfError(target->LockStore());
  TExceptionHandler handler;
  if (handler.Run([&] {
        ThrowIfError(DuplicateLargeObject(&newId, source->Store(), id, target->Store()));
        ThrowIfError(MapLargeObject(&address, target->Store(), newId, 0));
        SetLargeObjectHostOrder(address, hostOrder);
        tracker->AddEphemeral(newId);
      }) != nullptr) {
    target->Abort();
    target->UnlockStore();
    handler.PassOn();
  }
  ThrowIfError(target->UnlockStore());
  LBData* made = LargeBinaryData(copy.Get());
  made->id = newId;
  made->address = address;
  return copy.Get();
}

void DeleteLargeBinary(TStoreWrapper* wrapper, unsigned long id) {
  Ref cached = FindLargeBinaryInCache(wrapper, id);
  // Someone may still hold a cached binary, so its object stays readable: it becomes ephemeral and
  // loses its entry, and LBDestroy has it deleted when the binary is collected.
  if (NOTNIL(cached)) {
    if (TStoreEphemeralTracker* tracker = GetEphemeralTracker(wrapper)) tracker->AddEphemeral(id);
    LargeBinaryData(cached)->entry = NILREF;
    return;
  }
  DeleteLargeObject(wrapper->Store(), id);
}

// Makes the binary's changes permanent as part of writing the entry that names it.
void CommitLargeBinary(const RefVar& binary) {
  LBData* data = LargeBinaryData(binary.Get());
  TStoreWrapper* wrapper = StoreOrThrow(data);
  // An object that is not mapped has no changes to commit.
  if (data->address != 0) {
    long result = CommitObject(data->address);
    if (result != 0) {
      // A commit that fails drops the mapping: the binary maps its stored bytes when next read.
      Declaw(data);
      data->address = 0;
      ThrowOSErr(result);
    }
  }
  // The id is read before the cache is touched, because adding to the cache may move the binary.
  unsigned long id = data->id;
  PutIntoCache(binary);
  TStoreEphemeralTracker* tracker = GetEphemeralTracker(wrapper);
  // An entry names the object now. The tracker remembers the removal, so that an abort can undo
  // it.
  if (tracker != nullptr && tracker->IsEphemeral(id)) tracker->RemoveEphemeral(id);
}

// Drops the uncommitted changes of the large binaries that belong to one entry. Their next access
// maps the stored bytes again.
void AbortLargeBinaries(const RefVar& entry) {
  if (ISNIL(gLBCache)) return;
  for (long k = Length(gLBCache) - 1; k >= 0; --k) {
    LBData* data = LargeBinaryData(CachedAt(k));
    if (data == nullptr || data->address == 0 || !data->IsSameEntry(entry.Get())) continue;
    TStoreWrapper* wrapper = data->GetStore();
    if (wrapper == nullptr) continue;
    ThrowIfError(AbortObject(wrapper->Store(), data->id));
    // The record is fetched again after the abort and again after declawing, so that no stale
    // pointer is used. The address is cleared last because Declaw needs it.
    data = LargeBinaryData(CachedAt(k));
    Declaw(data);
    data = LargeBinaryData(CachedAt(k));
    data->address = 0;
  }
}

// Order matters. The mapped ranges are registered while they are still readable, then one
// declawing pass serves them all, and only then are the store's mappings dropped and its wrapper
// cleared from the table.
void LargeBinariesStoreRemoved(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = LiveStoreWrapper(GetSlot(storeFrame, "store"));
  if (wrapper == nullptr || sLBStores == nullptr) return;
  bool registered = false;
  for (long k = Length(gLBCache) - 1; k >= 0; --k) {
    LBData* data = LargeBinaryData(CachedAt(k));
    if (data == nullptr || data->GetStore() != wrapper) continue;
    // The call stands on the left of the || so that it runs for every binary of the store, even
    // after one has been registered.
    registered = RegisterLargeBinaryForDeclawing(data) || registered;
    data->address = 0;
  }
  if (registered) DeclawRefsInRegisteredRanges();
  for (SLBStore& element : *sLBStores) {
    if (element.wrapper != wrapper) continue;
    AbortObjects(wrapper->Store());
    // The user count stays, so the element is not reused while binaries of the removed store
    // exist; GetStore answers null for them.
    element.wrapper = nullptr;
  }
}

// Lets the tracker's abort turn a binary back into one without an entry. An object that is not
// cached has no link to cut.
void BreakLargeObjectToEntryLink(unsigned long id, TStoreWrapper* wrapper) {
  Ref cached = FindLargeBinaryInCache(wrapper, id);
  if (NOTNIL(cached)) LargeBinaryData(cached)->entry = NILREF;
}

// Makes a binary for an object that already exists. It is listed as ephemeral first, so that it
// does not outlive its use when no entry takes it.
Ref WrapLargeObject(TStore* store, const RefVar& objClass, unsigned long id, unsigned long address) {
  RefVar storeFrame(ToObject(store));
  if (ISNIL(storeFrame.Get())) ThrowOSErr(kSoupErrDeadStoreFrame);
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  TStoreEphemeralTracker* tracker = TrackerOrThrow(wrapper);
  CheckWriteProtect(store);
  ThrowIfError(wrapper->LockStore());
  tracker->AddEphemeral(id);
  ThrowIfError(wrapper->UnlockStore());
  long reference = wrapper->SymbolToReference(objClass);
  // An address of 0 means that the object is not mapped: the length is then recorded as 0, and the
  // mapping waits for the first access.
  RefVar binary(AllocateLargeBinary(objClass, reference, address != 0 ? ObjectSize(address) : 0, wrapper));
  LBData* data = LargeBinaryData(binary.Get());
  data->id = id;
  data->address = address;
  if (address != 0) SetLargeObjectHostOrder(address, data->hostOrder);
  PutIntoCache(binary);
  return binary.Get();
}

// Answers the cached binary itself, not the entry it belongs to, and matches only the start of a
// mapping. Address 0 is refused because binaries that are not mapped carry it.
Ref GetEntryFromLargeObjectVAddr(unsigned long address) {
  if (ISNIL(gLBCache) || address == 0) return NILREF;
  for (long k = 0; k < Length(gLBCache); ++k) {
    Ref binary = CachedAt(k);
    const LBData* data = LargeBinaryData(binary);
    if (data != nullptr && data->address == address) return binary;
  }
  return NILREF;
}

// Inserts or removes bytes at an offset. With length 100, a delta of -20 at offset 40 resizes to
// 80; a delta of -120 is refused before anything is mapped.
void MungeLargeBinary(const RefVar& binary, long offset, long delta) {
  LBData* data = LargeBinaryData(binary.Get());
  TStoreWrapper* wrapper = StoreOrThrow(data);
  if (data->length + delta < 0) ThrowOSErr(kLOErrBadArgument);
  MapData(data, wrapper);
  unsigned long address = 0;
  ThrowIfError(ResizeLargeObject(&address, data->address, data->length + delta, offset));
  data->address = address;
  data->length += delta;
}

bool RegisterLargeBinaryForDeclawing(const LBData* data) {
  if (data->address == 0) return false;
  const void* bytes = reinterpret_cast<const void*>(data->address);
  // While the address is valid, bytes that are not a package are left alone. The validity test
  // comes first so that the header is not read from memory that has gone.
  if (LargeObjectAddressIsValid(data->address) && !IsPackageHeader(bytes, kPackageHeaderProbe)) return false;
  return RegisterMappedRange(data);
}

bool LargeBinaryIsValid(const RefVar& binary) {
  const LBData* data = LargeBinaryData(binary.Get());
  if (data == nullptr) return false;
  TStoreWrapper* wrapper = data->GetStore();
  // The store is checked first, since the tests below depend on it.
  if (wrapper == nullptr || !IsLiveStoreWrapper(wrapper) || !IsValidStore(wrapper->Store())) return false;
  if (data->address != 0) return LargeObjectAddressIsValid(data->address);
  // For a binary that is not mapped, the stored object is examined without mapping it.
  return PackageAllocationOk(wrapper->Store(), data->id);
}

Ref FLBAllocCompressed(const RefVar& storeFrame, const RefVar& objClass, const RefVar& size,
                       const RefVar& companderName, const RefVar& companderData) {
  // Collecting first runs LBDestroy on unreachable large binaries, which can delete their
  // ephemeral objects and free room in the store.
  GC();
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  CheckWriteProtect(wrapper->Store());
  TStoreEphemeralTracker* tracker = TrackerOrThrow(wrapper);
  if (!ISINT(size.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, size);
  long length = static_cast<long>(RINT(size.Get()));
  if (length < 0) ThrowOSErr(kLOErrBadArgument);
  std::string name = CompanderNameOf(companderName);
  // The parameters are copied out of the heap, where a later allocation could move them.
  std::vector<char> parameters;
  if (NOTNIL(companderData.Get())) {
    long count = Length(companderData);
    parameters.assign(static_cast<size_t>(count), '\0');
    if (count > 0)
      std::memcpy(parameters.data(), BinaryData(companderData.Get()), static_cast<size_t>(count));
  }
  TStore* store = wrapper->Store();
  return NewMappedLargeBinary(wrapper, tracker, objClass, [&](unsigned long* id) {
    return CreateLargeObject(id, store, length, name.c_str(), parameters.data(),
                             static_cast<long>(parameters.size()));
  });
}

Ref FLBAlloc(const RefVar& storeFrame, const RefVar& objClass, const RefVar& size) {
  RefVar none;
  return FLBAllocCompressed(storeFrame, objClass, size, none, none);
}

Ref FIsLargeBinary(const RefVar& rcvr, const RefVar& value) {
  return ScriptLargeBinary(value) != nullptr ? TRUEREF : NILREF;
}

// A binary whose store is gone gives nil here, where the functions that must read from the store
// throw.
Ref FGetBinaryStore(const RefVar& rcvr, const RefVar& value) {
  LBData* data = ScriptLargeBinary(value);
  TStoreWrapper* wrapper = data != nullptr ? data->GetStore() : nullptr;
  return wrapper != nullptr ? ToObject(wrapper->Store()) : NILREF;
}

Ref FGetBinaryCompander(const RefVar& rcvr, const RefVar& value) {
  LBData* data = ScriptLargeBinary(value);
  if (data == nullptr) return NILREF;
  TStoreWrapper* wrapper = StoreOrThrow(data);
  long length = 0;
  ThrowIfError(LOCompanderNameStrLen(wrapper->Store(), data->id, &length));
  // Checked before the name is copied to the stack: 256 characters fit with their terminator, 257
  // throw.
  if (length > kLongestCompanderName) Throw(exOutOfMemory, reinterpret_cast<void*>(kLOErrNoMemory), nullptr);
  char name[kLongestCompanderName + 1];
  ThrowIfError(LOCompanderName(wrapper->Store(), data->id, name));
  return MakeString(name);
}

Ref FGetBinaryCompanderData(const RefVar& rcvr, const RefVar& value) {
  LBData* data = ScriptLargeBinary(value);
  if (data == nullptr) return NILREF;
  TStoreWrapper* wrapper = StoreOrThrow(data);
  // The id is kept apart from the record because allocating the result may move the binary.
  unsigned long id = data->id;
  long size = 0;
  ThrowIfError(LOCompanderParameterSize(wrapper->Store(), id, &size));
  if (size == 0) return NILREF;
  RefVar cls(Intern("none"));
  RefVar bytes(AllocateBinary(cls, size));
  ThrowIfError(LOCompanderParameters(wrapper->Store(), id, BinaryData(bytes.Get())));
  return bytes.Get();
}

Ref FGetBinaryStoredSize(const RefVar& rcvr, const RefVar& value) {
  LBData* data = ScriptLargeBinary(value);
  // Does not map the object to find out: a binary that is not mapped answers 0.
  if (data == nullptr || data->address == 0) return MAKEINT(0);
  return MAKEINT(StorageSizeOfLargeObject(data->address));
}

// Flushes the object to its store and leaves the mapping and the record as they are.
Ref FLBClearCache(const RefVar& rcvr, const RefVar& value) {
  LBData* data = ScriptLargeBinary(value);
  if (data == nullptr) return NILREF;
  TStoreWrapper* wrapper = StoreOrThrow(data);
  ThrowIfError(FlushLargeObject(wrapper->Store(), data->id));
  return NILREF;
}

// Does for one binary what AbortLargeBinaries does for an entry's: the changes go, references into
// the old bytes are forgotten, and the next access maps the object again. The record is fetched
// anew after the steps that may move it.
Ref FLBRollback(const RefVar& rcvr, const RefVar& value) {
  LBData* data = ScriptLargeBinary(value);
  if (data == nullptr) return NILREF;
  TStoreWrapper* wrapper = StoreOrThrow(data);
  ThrowIfError(AbortObject(wrapper->Store(), data->id));
  data = ScriptLargeBinary(value);
  Declaw(data);
  ScriptLargeBinary(value)->address = 0;
  return NILREF;
}

void RegisterLargeBinaryNatives() {
  // The number counts the arguments after the receiver: FLBAllocCompressed takes five references,
  // the first being the store frame it is sent to, and is registered with 4.
  static constexpr SNativeRegistration kNatives[] = {
      {"FLBAllocCompressed", FLBAllocCompressed, 4},
      {"FLBAlloc", FLBAlloc, 2},
      {"FIsLargeBinary", FIsLargeBinary, 1},
      {"FGetBinaryStore", FGetBinaryStore, 1},
      {"FGetBinaryCompander", FGetBinaryCompander, 1},
      {"FGetBinaryCompanderData", FGetBinaryCompanderData, 1},
      {"FGetBinaryStoredSize", FGetBinaryStoredSize, 1},
      {"FLBClearCache", FLBClearCache, 1},
      {"FLBRollback", FLBRollback, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
