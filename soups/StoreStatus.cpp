// A store's version, dirty mark and directory overhead.
#include "soups/StoreStatus.h"

#include "base/Exceptions.h"
#include "objects/Objects.h"
#include "soups/SoupErrors.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "stores/BigEndian.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreHashTable.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

// The version a store has before its root record is written.
constexpr long kEmptyStoreVersion = 4;

// The wrapper of a live store frame, or null.
TStoreWrapper* LiveWrapper(const RefVar& storeFrame) {
  return StoreFrameWrapper(storeFrame.Get());
}

}  // namespace

// The size is asked before the record is read, so an empty root object is told apart from a cut
// one: size 0 answers version 4, while a record of 1 byte up to just under kStoreRootShortSize
// answers kStoreErrObjectDeleted. The caller's version is written only on the paths that answer
// kStoreErrNone.
long GetStoreVersion(TStore* store, long* version) {
  unsigned long rootId = 0;
  long result = store->GetRootId(&rootId);
  if (result != kStoreErrNone) return result;
  long size = 0;
  result = store->GetObjectSize(rootId, &size);
  if (result != kStoreErrNone) return result;
  if (size == 0) {
    *version = kEmptyStoreVersion;
    return kStoreErrNone;
  }
  StoreRootData data{};
  long recordSize = 0;
  result = ReadStoreRootData(store, rootId, &data, &recordSize);
  if (result != kStoreErrNone) return result;
  if (recordSize < kStoreRootShortSize) return kStoreErrObjectDeleted;
  *version = static_cast<long>(data.version);
  return kStoreErrNone;
}

// The root record is rewritten word for word: five words, or six when the object holds the password
// word too, so that a write never changes the object's size.
long SetStoreVersion(const RefVar& storeFrame, long version) {
  TStoreWrapper* wrapper = LiveWrapper(storeFrame);
  if (wrapper == nullptr || ISNIL(GetSlot(storeFrame, RSSYM_proto))) return kSoupErrDeadStoreFrame;
  TStore* store = wrapper->Store();
  unsigned long rootId = 0;
  long result = store->GetRootId(&rootId);
  if (result != kStoreErrNone) return result;
  StoreRootData data{};
  long size = 0;
  if (ReadStoreRootData(store, rootId, &data, &size) != kStoreErrNone || size < kStoreRootShortSize)
    return kStoreErrObjectDeleted;
  // An equal version skips the lock and the write, but the frame's slot is still set below.
  if (static_cast<long>(data.version) != version) {
    uint8_t record[kStoreRootLongSize];
    // All six words are packed whatever the record's length. The write below passes the size that
    // was read, so a five-word record leaves the password word out.
    const uint32_t words[6] = {data.signature, static_cast<uint32_t>(version),
                               data.mapTable,  data.symbolTable,
                               data.rootFrame, data.password};
    for (int k = 0; k < 6; ++k)
      PutBigEndian32(record + 4 * k, words[k]);
    result = wrapper->LockStore();
    if (result != kStoreErrNone) return result;
    result = store->Write(rootId, 0, reinterpret_cast<char*>(record), size);
    if (result != kStoreErrNone) {
      // The abort comes before the unlock, so the lock taken above is given back without keeping a
      // partial write. The write's own error is the one answered.
      wrapper->Abort();
      wrapper->UnlockStore();
      return result;
    }
    // Ending the transaction can fail too. The slot is set only after it succeeds, so the frame
    // never shows a version that the root record did not take.
    result = wrapper->UnlockStore();
    if (result != kStoreErrNone) return result;
  }
  SetSlot(storeFrame, "version", MAKEINT(version));
  return kStoreErrNone;
}

long StoreDirty(const RefVar& storeFrame) {
  return GetStoreWrapper(storeFrame)->Dirty();
}

long StoreOverhead(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = GetStoreWrapper(storeFrame);
  TSoupIndex nameIndex;
  InitNameIndex(&nameIndex, storeFrame);
  long total = nameIndex.TotalSize();
  // Either hash table may be null, and then adds nothing to the total.
  if (wrapper->MapTable() != nullptr) total += wrapper->MapTable()->TotalSize();
  if (wrapper->SymbolTable() != nullptr) total += wrapper->SymbolTable()->TotalSize();
  return total;
}
