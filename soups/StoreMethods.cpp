// The store methods for scripts.
#include "soups/StoreMethods.h"

#include <cstring>

#include "base/DES.h"
#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreWrapper.h"

namespace {

// The store of a live store frame (-48017 otherwise).
TStore* LiveStore(const RefVar& storeFrame) {
  return GetStoreWrapper(storeFrame)->Store();
}

// The store frame's `_proto`. The wrapper is fetched only for its check: a frame that names no
// live wrapper throws before the slot is read.
Ref Root(const RefVar& storeFrame) {
  GetStoreWrapper(storeFrame);
  return GetSlot(storeFrame, RSSYM_proto);
}

// A script integer that must not be negative.
long Count(const RefVar& value) {
  if (!ISINT(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, value);
  long count = static_cast<long>(RINT(value.Get()));
  // Zero passes, so an empty length and offset 0 are both allowed.
  if (count < 0) ThrowOutOfBounds(value, count);
  return count;
}

// The sign is checked before the cast: -1 throws instead of turning into a huge id.
unsigned long ObjectId(const RefVar& value) {
  return static_cast<unsigned long>(Count(value));
}

// Changes the root frame in memory, then writes it out. The write-protect check stands before
// `SetSlot`, so a read-only store's root frame is not left altered in memory. Answers the value it
// was given, which some callers drop for NIL.
Ref SetRootSlot(const RefVar& storeFrame, const char* name, const RefVar& value) {
  RefVar root(Root(storeFrame));
  CheckWriteProtect(storeFrame);
  SetSlot(root, name, value);
  WriteFaultBlock(root);
  return value.Get();
}

}  // namespace

Ref StoreGetName(const RefVar& storeFrame) {
  RefVar root(Root(storeFrame));
  return GetSlot(root, RSSYMname);
}

Ref StoreSetName(const RefVar& storeFrame, const RefVar& name) {
  return SetRootSlot(storeFrame, "name", name);
}

Ref StoreGetKind(const RefVar& storeFrame) {
  return MakeString(LiveStore(storeFrame)->StoreKind());
}

Ref StoreGetSignature(const RefVar& storeFrame) {
  RefVar root(Root(storeFrame));
  return GetSlot(root, RSSYMsignature);
}

Ref StoreSetSignature(const RefVar& storeFrame, const RefVar& signature) {
  return SetRootSlot(storeFrame, "signature", signature);
}

Ref StoreGetInfo(const RefVar& storeFrame, const RefVar& slot) {
  RefVar root(Root(storeFrame));
  RefVar info(GetSlot(root, RSSYMinfo));
  // A root without an info frame answers NIL instead of throwing.
  if (!IsFrame(info)) return NILREF;
  return GetFrameSlotRef(info.Get(), slot.Get());
}

Ref StoreSetInfo(const RefVar& storeFrame, const RefVar& slot, const RefVar& value) {
  RefVar root(Root(storeFrame));
  CheckWriteProtect(storeFrame);
  // The copy keeps later changes the script makes to its own value out of the root frame. Copy and
  // tag are both made before the root is touched, so a throw here leaves it as it was.
  RefVar copy(TotalClone(value));
  RefVar tag(EnsureInternal(slot));
  RefVar info(GetSlot(root, RSSYMinfo));
  // The first value set on a store creates the info frame. It is hung on the root before it is
  // filled, so the single `WriteFaultBlock` below covers both.
  if (!IsFrame(info)) {
    info = AllocateFrame();
    SetSlot(root, RSSYMinfo, info);
  }
  SetFrameSlot(info, tag, copy);
  WriteFaultBlock(root);
  return NILREF;
}

Ref StoreGetAllInfo(const RefVar& storeFrame) {
  RefVar root(Root(storeFrame));
  RefVar info(GetSlot(root, RSSYMinfo));
  if (ISNIL(info.Get())) return NILREF;
  // Only the top frame is copied: adding or replacing slots in the answer does not reach the root,
  // but nested values are still shared with it.
  return Clone(info);
}

// Replaces the whole info frame where `StoreSetInfo` changes one slot: slots missing from the new
// frame are gone afterwards.
Ref StoreSetAllInfo(const RefVar& storeFrame, const RefVar& info) {
  if (!IsFrame(info)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, info);
  RefVar copy(TotalClone(info));
  SetRootSlot(storeFrame, "info", copy);
  return NILREF;
}

Ref StoreTotalSize(const RefVar& storeFrame) {
  long total = 0;
  long used = 0;
  ThrowIfError(LiveStore(storeFrame)->GetStoreSizes(&total, &used));
  return MAKEINT(total);
}

Ref StoreUsedSize(const RefVar& storeFrame) {
  long total = 0;
  long used = 0;
  ThrowIfError(LiveStore(storeFrame)->GetStoreSizes(&total, &used));
  return MAKEINT(used);
}

Ref StoreIsReadOnly(const RefVar& storeFrame) {
  unsigned char readOnly = 0;
  ThrowIfError(LiveStore(storeFrame)->IsReadOnly(&readOnly));
  return readOnly != 0 ? TRUEREF : NILREF;
}

// Answers NIL rather than throwing for a value that is no store frame. A live wrapper alone is not
// enough: the store must have a frame in `gStores`, or this very frame must be listed in
// `gPackageStores`.
Ref StoreIsValid(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = StoreFrameWrapper(storeFrame.Get());
  if (wrapper == nullptr) return NILREF;
  if (IsValidStore(wrapper->Store())) return TRUEREF;
  RefVar packageStores(gPackageStores);
  if (IsArray(packageStores)) {
    for (long k = 0; k < Length(packageStores); ++k) {
      // Compares references, so an equal copy of a package store's frame does not count.
      if (GetArraySlotRef(packageStores.Get(), k) == storeFrame.Get()) return TRUEREF;
    }
  }
  return NILREF;
}

Ref StoreLock(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  ThrowIfError(wrapper->LockStore());
  // The answer is the store's state after the call, not whether the call worked; a failure throws.
  return wrapper->Store()->IsLocked() ? TRUEREF : NILREF;
}

Ref StoreUnlock(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  ThrowIfError(wrapper->UnlockStore());
  // TRUE here means the store is still locked after this unlock.
  return wrapper->Store()->IsLocked() ? TRUEREF : NILREF;
}

Ref StoreAbort(const RefVar& storeFrame) {
  ThrowIfError(LiveStore(storeFrame)->Abort());
  return NILREF;
}

Ref StoreCheckWriteProtect(const RefVar& storeFrame) {
  CheckWriteProtect(storeFrame);
  return NILREF;
}

// Formats the store and gives it a new frame in the old one's place in the list. The frame passed
// in is invalidated on the way, so callers must go on with the one returned.
Ref StoreErase(const RefVar& storeFrame) {
  TStore* store = LiveStore(storeFrame);
  CheckWriteProtect(storeFrame);
  RefVar stores(GetStores());
  // The place has to be noted now, since `RegisterTStore` appends at the end. It keeps the
  // internal store first when that is the one erased.
  long position = -1;
  for (long k = 0; k < Length(stores); ++k) {
    if (GetArraySlotRef(stores.Get(), k) == storeFrame.Get()) position = k;
  }
  // Destroys the wrapper, which is why the `TStore` was taken from it beforehand; from here on
  // `storeFrame` can't be used to reach the store.
  RemoveTStore(store);
  long error = store->Format();
  // The store stays mounted whatever the format did: it gets its frame back before an error leaves.
  RefVar fresh(RegisterTStore(store));
  stores = GetStores();
  long now = Length(stores) - 1;
  // Swaps the new frame with the one now at its old place. Erasing A in [A, B, C]: position 0, the
  // list becomes [B, C, A'], now is 2, and the swap gives [A', C, B]. Erasing C finds position
  // equal to now and moves nothing.
  if (position >= 0 && position != now && GetArraySlotRef(stores.Get(), now) == fresh.Get()) {
    SetArraySlotRef(stores.Get(), now, GetArraySlotRef(stores.Get(), position));
    SetArraySlotRef(stores.Get(), position, fresh.Get());
  }
  ThrowIfError(error);
  return fresh.Get();
}

Ref StoreReadObject(const RefVar& storeFrame, const RefVar& id, const RefVar& length, const RefVar& offset) {
  TStore* store = LiveStore(storeFrame);
  unsigned long object = ObjectId(id);
  // Scripts pass length before offset, while `Read` and `Write` take the offset first.
  long count = Count(length);
  long start = Count(offset);
  // Made at exactly the length asked for, so the read below can't run past its end.
  RefVar binary(AllocateBinary(RefVar(NILREF), count));
  ThrowIfError(store->Read(object, start, BinaryData(binary.Get()), count));
  return binary.Get();
}

Ref StoreWriteObject(const RefVar& storeFrame, const RefVar& id, const RefVar& binary, const RefVar& length,
                     const RefVar& offset) {
  TStore* store = LiveStore(storeFrame);
  CheckWriteProtect(storeFrame);
  // All arguments are converted and checked before the store is written, so a bad one changes
  // nothing in it.
  unsigned long object = ObjectId(id);
  long count = Count(length);
  long start = Count(offset);
  if (!IsBinary(binary)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, binary);
  // Only the binary's own bytes are written, never the heap after it.
  if (count > Length(binary)) ThrowOutOfBounds(binary, count);
  ThrowIfError(store->Write(object, start, BinaryData(binary.Get()), count));
  return NILREF;
}

Ref StoreWriteWholeObject(const RefVar& storeFrame, const RefVar& id, const RefVar& binary) {
  TStore* store = LiveStore(storeFrame);
  CheckWriteProtect(storeFrame);
  unsigned long object = ObjectId(id);
  if (!IsBinary(binary)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, binary);
  // The length is the binary's own, so no range check is needed as in `StoreWriteObject`.
  ThrowIfError(store->ReplaceObject(object, BinaryData(binary.Get()), Length(binary)));
  return NILREF;
}

Ref StoreNewObject(const RefVar& storeFrame, const RefVar& size) {
  TStore* store = LiveStore(storeFrame);
  CheckWriteProtect(storeFrame);
  long bytes = Count(size);
  unsigned long id = 0;
  ThrowIfError(store->NewObject(bytes, &id));
  return MAKEINT(static_cast<long>(id));
}

Ref StoreDeleteObject(const RefVar& storeFrame, const RefVar& id) {
  TStore* store = LiveStore(storeFrame);
  CheckWriteProtect(storeFrame);
  ThrowIfError(store->DeleteObject(ObjectId(id)));
  return NILREF;
}

Ref StoreSetObjectSize(const RefVar& storeFrame, const RefVar& id, const RefVar& size) {
  TStore* store = LiveStore(storeFrame);
  CheckWriteProtect(storeFrame);
  unsigned long object = ObjectId(id);
  ThrowIfError(store->SetObjectSize(object, Count(size)));
  return NILREF;
}

Ref StoreGetObjectSize(const RefVar& storeFrame, const RefVar& id) {
  TStore* store = LiveStore(storeFrame);
  long size = 0;
  ThrowIfError(store->GetObjectSize(ObjectId(id), &size));
  return MAKEINT(size);
}

// Writes the changed entries held in the soup's cache. The `dirty` slot is a quick way out: while
// it is NIL the cache is not looked at. Answers TRUE only when an entry was written, so a dirty
// soup whose cache has no dirty entry answers NIL.
Ref PlainSoupFlush(const RefVar& soup) {
  if (ISNIL(GetSlot(soup, RSSYMdirty))) return NILREF;
  bool wrote = false;
  RefVar cache(GetSlot(soup, RSSYMcache));
  // The cache slot may hold something other than an array, which counts as empty. The length is
  // read afresh on each pass.
  for (long k = 0; IsArray(cache) && k < Length(cache); ++k) {
    RefVar entry(GetArraySlotRef(cache.Get(), k));
    if (!IsSoupEntry(entry.Get()) || !EntryDirty(entry.Get())) continue;
    EntryChange(entry);
    wrote = true;
  }
  // Cleared only after the whole walk: if `EntryChange` throws, the soup stays marked and a later
  // flush tries again.
  SetSlot(soup, RSSYMdirty, NILREF);
  return wrote ? TRUEREF : NILREF;
}

// Flushes the soups from last to first, skipping NIL elements. One soup that wrote something makes
// the answer TRUE; a list that is no array answers NIL.
Ref FlushSoupList(const RefVar& list) {
  bool wrote = false;
  if (!IsArray(list)) return NILREF;
  for (long k = Length(list) - 1; k >= 0; --k) {
    RefVar soup(GetArraySlotRef(list.Get(), k));
    if (ISNIL(soup.Get())) continue;
    if (NOTNIL(PlainSoupFlush(soup))) wrote = true;
  }
  return wrote ? TRUEREF : NILREF;
}

Ref StoreFlush(const RefVar& storeFrame) {
  RefVar soups(GetSlot(storeFrame, RSSYMsoups));
  // A bare `Ref` will do across the next call, because the answer is only ever TRUE or NIL, not a
  // heap object.
  Ref wrote = FlushSoupList(soups);
  GetStoreWrapper(storeFrame)->SparklingClean();
  return wrote;
}

namespace {

// Two 32-bit key words. Key binaries and the store's key object both have this size.
constexpr long kPasswordKeySize = 8;

// High byte first whatever the processor's own order: 0x01020304 becomes the bytes 01 02 03 04.
void PutWord(char* bytes, uint32_t word) {
  bytes[0] = static_cast<char>(word >> 24);
  bytes[1] = static_cast<char>(word >> 16);
  bytes[2] = static_cast<char>(word >> 8);
  bytes[3] = static_cast<char>(word);
}

Ref NewKeyBinary() {
  RefVar keyClass(Intern("deskey"));
  return AllocateBinary(keyClass, kPasswordKeySize);
}

}  // namespace

// Turns a password into the 8 bytes that are stored and compared, the first key word in bytes 0 to
// 3 and the second in 4 to 7. The password must be a string; callers test that first.
Ref PasswordKey(const RefVar& password) {
  unsigned int key[2] = {0, 0};
  DESCharToKey(GetCString(password), key);
  RefVar binary(NewKeyBinary());
  PutWord(BinaryData(binary.Get()), key[0]);
  PutWord(BinaryData(binary.Get()) + 4, key[1]);
  return binary.Get();
}

Ref StoreGetPasswordKey(TStore* store) {
  StoreRootData root{};
  long size = 0;
  ThrowIfError(ReadStoreRootData(store, 0, &root, &size));
  // A record shorter than the long form has no password field to go by, and id 0 means no password
  // is set.
  if (size < kStoreRootLongSize || root.password == 0) return NILREF;
  long keySize = 0;
  ThrowIfError(store->GetObjectSize(root.password, &keySize));
  // A key object of another size is an error, not a missing password, which `CheckStorePassword`
  // would accept.
  if (keySize != kPasswordKeySize) ThrowOSErr(kStoreErrBadIndex);
  RefVar binary(NewKeyBinary());
  ThrowIfError(store->Read(root.password, 0, BinaryData(binary.Get()), kPasswordKeySize));
  return binary.Get();
}

// Without a stored key any password passes, even one that is no string. With one, NIL fails
// quietly and another non-string throws.
bool CheckStorePassword(TStore* store, const RefVar& password) {
  RefVar stored(StoreGetPasswordKey(store));
  if (ISNIL(stored.Get())) return true;
  if (ISNIL(password.Get())) return false;
  if (!IsString(password)) ThrowExFramesWithBadValue(kFramesErrNotAString, password);
  RefVar given(PasswordKey(password));
  // The length test comes first because `memcmp` reads all 8 bytes of both.
  return Length(given) == Length(stored) &&
         std::memcmp(BinaryData(given.Get()), BinaryData(stored.Get()), kPasswordKeySize) == 0;
}

Ref StoreHasPassword(const RefVar& storeFrame) {
  return NOTNIL(StoreGetPasswordKey(LiveStore(storeFrame))) ? TRUEREF : NILREF;
}

// Sets, changes or, with a NIL new password, removes the store's password. The internal store and
// a wrong old password answer NIL; other failures throw. The old password is tested before write
// protection, so a wrong one on a read-only store still answers NIL.
Ref StoreSetPassword(const RefVar& storeFrame, const RefVar& oldPassword, const RefVar& newPassword) {
  TStore* store = LiveStore(storeFrame);
  if (store == GetInternalStore()) return NILREF;
  if (!CheckStorePassword(store, oldPassword)) return NILREF;
  CheckWriteProtect(storeFrame);
  if (NOTNIL(newPassword.Get()) && !IsString(newPassword))
    ThrowExFramesWithBadValue(kFramesErrNotAString, newPassword);
  StoreRootData root{};
  long size = 0;
  ThrowIfError(ReadStoreRootData(store, 0, &root, &size));
  unsigned long rootId = 0;
  ThrowIfError(store->GetRootId(&rootId));
  // Zero stands for no key object, also when the record is too short to name one.
  uint32_t keyId = size >= kStoreRootLongSize ? root.password : 0;
  // The key object and the root record that names it are changed under one lock, so that a failure
  // between the two steps can be aborted as a whole.
  ThrowIfError(store->LockStore());
  TExceptionHandler handler;
  if (handler.Run([&] {
        uint32_t newKeyId = keyId;
        if (NOTNIL(newPassword.Get())) {
          RefVar key(PasswordKey(newPassword));
          if (keyId != 0) {
            // The key is replaced under its old id, so the root record needs no change.
            ThrowIfError(store->ReplaceObject(keyId, BinaryData(key.Get()), kPasswordKeySize));
          } else {
            unsigned long id = 0;
            ThrowIfError(store->NewObject(kPasswordKeySize, &id));
            ThrowIfError(store->Write(id, 0, BinaryData(key.Get()), kPasswordKeySize));
            newKeyId = static_cast<uint32_t>(id);
          }
        } else if (keyId != 0) {
          ThrowIfError(store->DeleteObject(keyId));
          newKeyId = 0;
        }
        // Only a first password or a removal gets here. Replacing a key keeps its id, and removing
        // a password that was never set leaves both at 0.
        if (newKeyId != keyId) {
          char record[kStoreRootLongSize];
          // The order is the record's layout: word k goes to byte 4 * k, which puts the key's id
          // at byte 20.
          uint32_t words[6] = {root.signature,   root.version,   root.mapTable,
                               root.symbolTable, root.rootFrame, newKeyId};
          for (int k = 0; k < 6; ++k)
            PutWord(record + 4 * k, words[k]);
          // A long record is overwritten in place, while a short one has to be replaced to gain
          // the password field.
          if (size >= kStoreRootLongSize) {
            ThrowIfError(store->Write(rootId, 0, record, kStoreRootLongSize));
          } else {
            ThrowIfError(store->ReplaceObject(rootId, record, kStoreRootLongSize));
          }
        }
      }) != nullptr) {
    // Drops the changes made since the lock before passing the exception on. If the abort itself
    // fails, its error is thrown instead.
    ThrowIfError(store->Abort());
    handler.PassOn();
  }
  ThrowIfError(store->UnlockStore());
  return TRUEREF;
}
