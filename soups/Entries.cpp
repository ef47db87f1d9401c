// Entries: fault blocks, proxy entries and validity (the entry caches are in EntryCaches.cpp). A fault
// block's slots are read and written through `NoFaultObjectPtr`, never through the array operations,
// which would follow the block to the object it stands for.
#include "soups/Entries.h"

#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/large-objects/LargeBinaries.h"
#include "stores/LargeObjects.h"
#include "stores/PermObjects.h"
#include "stores/Store.h"

namespace {

// The reference points straight into the heap block, and a collection may move that block, so use
// it at once or copy the value into a handle before anything allocates.
Ref& RawSlot(Ref faultBlock, long slot) {
  return NoFaultObjectPtr(faultBlock)->Slots()[slot];
}

[[noreturn]] void ThrowSoupError(long code) {
  ThrowOSErr(code);
}

// The first and last values arrive as handles because the allocation may move what they refer to.
// The middle two are plain words, a wrapper word, an integer or NIL, which no collection can make
// stale.
Ref MakeBlock(const RefVar& first, Ref second, Ref third, const RefVar& object) {
  // Allocated with the class nil, which needs no handle of its own, and given the fault block's
  // class word at once. Nothing allocates after it, so the block needs no handle either.
  Ref block = AllocateArray(gNoRef, kFaultBlockSlotCount);
  ObjHeader* header = NoFaultObjectPtr(block);
  header->objClass = kFaultBlockClass;
  Ref* slots = header->Slots();
  slots[kFaultBlockSoupSlot] = first.Get();
  slots[kFaultBlockStoreSlot] = second;
  slots[kFaultBlockIdSlot] = third;
  slots[kFaultBlockObjectSlot] = object.Get();
  // The class word of a new object was written: the object layer's one-entry cache may name it.
  gCacheObjPtrRef = 0;
  return block;
}

Ref ArgumentArray(const RefVar& first, const RefVar* second) {
  RefVar arguments(MakeArrayOfClassArray(second != nullptr ? 2 : 1));
  SetArraySlotRef(arguments.Get(), 0, first.Get());
  if (second != nullptr) SetArraySlotRef(arguments.Get(), 1, second->Get());
  return arguments.Get();
}

// Slot 0 is copied into a handle before the argument array is allocated. The entry itself is
// always the first argument, so one handler can serve many entries, and the handler's result goes
// back unchanged.
Ref Forward(const RefVar& entry, const char* message, const RefVar* argument) {
  RefVar handler(RawSlot(entry.Get(), kFaultBlockSoupSlot));
  RefVar arguments(ArgumentArray(entry, argument));
  RefVar selector(Intern(message));
  return DoMessage(handler, selector, arguments);
}

bool IsInPackageStores(const TStoreWrapper* wrapper) {
  RefVar stores(gPackageStores);
  if (!IsArray(stores)) return false;
  for (long k = Length(stores) - 1; k >= 0; --k) {
    // Stores are compared rather than wrappers, so a second wrapper on the same store also
    // matches.
    TStoreWrapper* candidate = StoreFrameWrapper(GetArraySlotRef(stores.Get(), k));
    if (candidate != nullptr && candidate->Store() == wrapper->Store()) return true;
  }
  return false;
}

}  // namespace

void InitEntries() {
  gFollowFaultBlockProc = StoreFollowFaultBlock;
}

// Slot 3 starts as NIL, so nothing is read from the store until the entry is first touched.
Ref MakeFaultBlock(const RefVar& soup, TStoreWrapper* wrapper, unsigned long id) {
  return MakeBlock(soup, WrapperWord(wrapper), MAKEINT(static_cast<long>(id)), gNoRef);
}

Ref MakeFaultBlock(const RefVar& soup, TStoreWrapper* wrapper, unsigned long id, const RefVar& object) {
  return MakeBlock(soup, WrapperWord(wrapper), MAKEINT(static_cast<long>(id)), object);
}

// The store slot must be NIL and not integer 0: NIL marks a proxy, while 0 marks a dead entry.
Ref NewProxyEntry(const RefVar& handler, const RefVar& object) {
  return MakeBlock(handler, NILREF, MAKEINT(0), object);
}

bool IsSoupEntry(Ref object) {
  return IsFaultBlock(object);
}

bool IsProxyEntry(const RefVar& entry) {
  return ISNIL(RawSlot(entry.Get(), kFaultBlockStoreSlot));
}

void CheckSoupEntry(const RefVar& entry) {
  if (!IsFaultBlock(entry.Get())) ThrowSoupError(kSoupErrNotAnEntry);
}

// The kind is checked first because the proxy test reads a slot without asking what the object is.
void CheckProxyEntry(const RefVar& entry) {
  CheckSoupEntry(entry);
  if (!IsProxyEntry(entry)) ThrowSoupError(kSoupErrNotProxyEntry);
}

// Reads the slot raw, so the handler gets no `EntryAccess` message, and NIL comes back when
// nothing is cached.
Ref EntryCachedObject(const RefVar& entry) {
  CheckProxyEntry(entry);
  return RawSlot(entry.Get(), kFaultBlockObjectSlot);
}

void EntrySetCachedObject(const RefVar& entry, const RefVar& object) {
  CheckProxyEntry(entry);
  RawSlot(entry.Get(), kFaultBlockObjectSlot) = object.Get();
}

Ref EntryHandler(const RefVar& entry) {
  CheckProxyEntry(entry);
  return RawSlot(entry.Get(), kFaultBlockSoupSlot);
}

void EntrySetHandler(const RefVar& entry, const RefVar& handler) {
  CheckProxyEntry(entry);
  RawSlot(entry.Get(), kFaultBlockSoupSlot) = handler.Get();
}

TStoreWrapper* EntryStoreWrapper(const RefVar& entry) {
  TStoreWrapper* wrapper = LiveStoreWrapper(RawSlot(entry.Get(), kFaultBlockStoreSlot));
  if (wrapper == nullptr) ThrowSoupError(kSoupErrDeadEntry);
  return wrapper;
}

unsigned long EntryObjectId(const RefVar& entry) {
  Ref id = RawSlot(entry.Get(), kFaultBlockIdSlot);
  if (!ISINT(id)) ThrowSoupError(kSoupErrDeadEntry);
  // The mask keeps the low 32 bits, undoing sign extension where long is wider: a slot holding -1
  // gives 0xFFFFFFFF, that is 4294967295.
  return static_cast<unsigned long>(RINT(id)) & 0xFFFFFFFFUL;
}

Ref StoreFollowFaultBlock(const RefVar& faultBlock) {
  // The block's store and id are taken in one look, then checked as `EntryStoreWrapper` and
  // `EntryObjectId` check them, in that order.
  const Ref* slots = NoFaultObjectPtr(faultBlock.Get())->Slots();
  const Ref store = slots[kFaultBlockStoreSlot];
  const Ref id = slots[kFaultBlockIdSlot];
  // A proxy is recognized before the slot is treated as a wrapper. The handler's answer is
  // returned without being stored in slot 3; a handler that wants it kept must set the cached
  // object itself.
  if (ISNIL(store)) return Forward(faultBlock, "EntryAccess", nullptr);
  TStoreWrapper* wrapper = LiveStoreWrapper(store);
  if (wrapper == nullptr) ThrowSoupError(kSoupErrDeadEntry);
  if (!ISINT(id)) ThrowSoupError(kSoupErrDeadEntry);
  // Loading may allocate and move the block, so `slots` must not be used after this call; the
  // store below finds the block again.
  const Ref object = LoadPermObject(wrapper, static_cast<unsigned long>(RINT(id)) & 0xFFFFFFFFUL, nullptr);
  // Nothing allocates between the read's end and this store.
  RawSlot(faultBlock.Get(), kFaultBlockObjectSlot) = object;
  return object;
}

Ref ForwardEntryMessage(const RefVar& entry, const char* message) {
  return Forward(entry, message, nullptr);
}

Ref ForwardEntryMessage(const RefVar& entry, const char* message, const RefVar& argument) {
  return Forward(entry, message, &argument);
}

void WriteFaultBlock(const RefVar& faultBlock) {
  if (!IsFaultBlock(faultBlock.Get())) ThrowSoupError(kSoupErrNotFaultBlock);
  RefVar object(RawSlot(faultBlock.Get(), kFaultBlockObjectSlot));
  // Leaving here, before the wrapper is looked up, makes writing an invalidated block a no-op
  // instead of a -48007 error, since invalidation also empties slot 3.
  if (ISNIL(object.Get())) return;
  // The wrapper and id are resolved before the store is locked, so a dead entry throws with no
  // lock held.
  TStoreWrapper* wrapper = EntryStoreWrapper(faultBlock);
  unsigned long id = EntryObjectId(faultBlock);
  long error = wrapper->LockStore();
  if (error != 0) ThrowOSErr(error);
  TExceptionHandler handler;
  // A failure while storing aborts the transaction before the exception travels on, so the lock
  // taken above is not left behind.
  if (handler.Run([&] { StorePermObject(object, wrapper, id, nullptr, nullptr); }) != nullptr) {
    wrapper->Abort();
    handler.PassOn();
  }
  error = wrapper->UnlockStore();
  if (error != 0) ThrowOSErr(error);
}

void InvalFaultBlock(const RefVar& faultBlock) {
  if (!IsFaultBlock(faultBlock.Get())) ThrowSoupError(kSoupErrNotFaultBlock);
  // Integer 0 keeps the block from passing for a proxy. With slot 3 emptied as well, the next
  // touch has to go through the wrapper check, which throws -48007. The soup and id slots stay, so
  // `EntrySoup` still answers for a dead entry.
  RawSlot(faultBlock.Get(), kFaultBlockStoreSlot) = MAKEINT(0);
  RawSlot(faultBlock.Get(), kFaultBlockObjectSlot) = NILREF;
}

// Changes made to the loaded object are not saved here; call `WriteFaultBlock` first if they must
// survive.
void UncacheIfFaultBlock(const RefVar& object) {
  if (IsFaultBlock(object.Get())) RawSlot(object.Get(), kFaultBlockObjectSlot) = NILREF;
}

bool EntryValid(const RefVar& entry) {
  if (!IsFaultBlock(entry.Get())) return false;
  Ref store = RawSlot(entry.Get(), kFaultBlockStoreSlot);
  // Death is tested before the proxy case, so a dead entry sends no message.
  if (store == MAKEINT(0)) return false;
  if (ISNIL(store)) return NOTNIL(Forward(entry, "EntryValid", nullptr));
  TStoreWrapper* wrapper = LiveStoreWrapper(store);
  if (wrapper == nullptr) return false;
  // A live wrapper is not enough: its store must also be a valid store or belong to one of the
  // package stores.
  return IsValidStore(wrapper->Store()) || IsInPackageStores(wrapper);
}

Ref FIsValid(const RefVar& rcvr, const RefVar& object) {
  Ref value = object.Get();
  // Values that are not real pointers, such as integers and NIL, count as valid, with the weak
  // array class as the one exception.
  if (!ISREALPTR(value)) return value == kWeakArrayClass ? NILREF : TRUEREF;
  // Stays true for ordinary objects; only fault blocks and large binaries are examined further.
  bool valid = true;
  TExceptionHandler handler;
  Exception* failed = handler.Run([&] {
    if (IsFaultBlock(object.Get())) {
      valid = EntryValid(object);
    } else if (IsLargeBinary(object)) {
      valid = LargeBinaryIsValid(object);
    }
  });
  if (failed != nullptr) {
    // Only a bad magic pointer error means "not valid". Other exceptions, for instance one thrown
    // by a proxy's handler, pass on to the caller.
    bool badMagicPointer = Subexception(failed->name, exFrames) && Subexception(failed->name, exTypeRef) &&
                           FramesException(failed) == kFramesErrBadMagicPointer;
    if (!badMagicPointer) handler.PassOn();
    valid = false;
  }
  return valid ? TRUEREF : NILREF;
}

Ref EntrySoup(const RefVar& entry) {
  CheckSoupEntry(entry);
  // A proxy keeps its handler in slot 0, so returning that slot would hand out the handler as if
  // it were the soup.
  if (IsProxyEntry(entry)) return Forward(entry, "EntrySoup", nullptr);
  return RawSlot(entry.Get(), kFaultBlockSoupSlot);
}

Ref EntryStore(const RefVar& entry) {
  CheckSoupEntry(entry);
  if (IsProxyEntry(entry)) return Forward(entry, "EntryStore", nullptr);
  RefVar soup(RawSlot(entry.Get(), kFaultBlockSoupSlot));
  // Slot 0 need not hold a frame; the answer is then NIL rather than an error.
  if (!IsFrame(soup)) return NILREF;
  return GetSlot(soup, RSSYMstoreobj);
}
