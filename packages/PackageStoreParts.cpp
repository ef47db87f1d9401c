// The handler of 'soup' parts (see PackageStoreParts.h).
#include "packages/PackageStoreParts.h"

#include "base/Exceptions.h"
#include "base/Protocols.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "packages/PackageErrors.h"
#include "soups/StoreFrames.h"
#include "stores/PackageStore.h"
#include "stores/Store.h"
#include "stores/StoreWrapper.h"

namespace package_store_parts {

constexpr unsigned long kSoupPartType = 0x736F7570;  // 'soup'

// Owned here: InitPackageSoupParts sets it once Init has answered 0, and DisposePackageSoupParts
// deletes it, which also unregisters the type.
TPackageStorePartHandler* gSoupHandler = nullptr;

// The position in `gPackageStores` of the frame that wraps the store, or -1.
long PackageStorePosition(TStore* store) {
  RefVar stores(gPackageStores);
  if (!IsArray(stores)) return -1;
  for (long k = 0; k < Length(stores); ++k) {
    TStoreWrapper* wrapper = StoreFrameWrapper(GetArraySlotRef(stores.Get(), k));
    // A frame without a wrapper is passed over, so one such entry does not end the search.
    if (wrapper != nullptr && wrapper->Store() == store) return k;
  }
  return -1;
}

}  // namespace package_store_parts

long TPackageStorePartHandler::Install(const PartId&, SourceType, PartInfo* info) {
  TStore* store = TStore::New("TPackageStore");
  if (store == nullptr) return kPackageErrNoMemory;
  // The address is 0 for a part that arrives through a pipe, so such a part is refused below
  // rather than mounted.
  auto* address = reinterpret_cast<void*>(GetSourcePtr());
  // The image is read over the part's second size, which must not reach past the part's bytes.
  if (address == nullptr || info == nullptr || info->size2 > info->size) {
    store->Delete();
    return kPackageErrBadPackage;
  }
  long result = store->Init(address, info->size2, 0, 0, 0, nullptr);
  if (result != 0) {
    store->Delete();
    return result;
  }
  // Declared outside the lambda so that the cleanup below can still reach a wrapper made before
  // the exception.
  TStoreWrapper* made = nullptr;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        RefVar frame(MakeStoreObject(store));
        made = StoreFrameWrapper(frame.Get());
        RefVar stores(gPackageStores);
        // The frame joins the array last, so an exception in an earlier step leaves gPackageStores
        // as it was.
        AddArraySlot(stores, frame);
      })) {
    if (!Subexception(caught->name, exRootException)) handler.PassOn();
    DestroyStoreWrapper(made);
    store->Delete();
    return kPackageErrBadPackage;
  }
  // This must happen before the return: the base class copies the value into its reply afterwards,
  // and Remove gets it back as removeObject.
  SetRemoveObjPtr(reinterpret_cast<long>(store));
  return 0;
}

long TPackageStorePartHandler::Remove(const PartId&, unsigned long, long removeObject) {
  auto* store = reinterpret_cast<TStore*>(removeObject);
  long position = package_store_parts::PackageStorePosition(store);
  // Up to here the pointer has only been compared with the mounted stores; it is not followed
  // unless one of them matches.
  if (store == nullptr || position < 0) return kPackageErrStoreNotFound;
  RefVar stores(gPackageStores);
  RefVar frame(GetArraySlotRef(stores.Get(), position));
  // The wrapper is fetched while the frame is still valid, because KillStoreObject comes before
  // the wrapper is destroyed.
  TStoreWrapper* wrapper = StoreFrameWrapper(frame.Get());
  ShrinkArray(stores, position);
  KillStoreObject(frame);
  DestroyStoreWrapper(wrapper);
  store->Delete();
  return 0;
}

void InitPackageSoupParts() {
  if (gProtocolRegistry == nullptr) return;
  TPackageStore::kClassInfo.Register();
  // A second call replaces the handler: the old one unregisters the type before the new one
  // registers it.
  DisposePackageSoupParts();
  auto* handler = new TPackageStorePartHandler;
  if (handler->Init(package_store_parts::kSoupPartType) != 0) {
    delete handler;
    return;
  }
  package_store_parts::gSoupHandler = handler;
}

void DisposePackageSoupParts() {
  delete package_store_parts::gSoupHandler;
  package_store_parts::gSoupHandler = nullptr;
}

TPackageStorePartHandler* PackageSoupPartHandler() {
  return package_store_parts::gSoupHandler;
}
