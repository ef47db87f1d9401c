// The store set-up at start-up. Without the protocol class registry (the command-line program) the
// internal store is a 4 MB host store, backed by the store file when one is named, else kept in
// memory. With the registry (a booted system world) the host store is kept in memory: the flash store
// over a host flash file, the store manager, card services and the store decompressors are not part of
// this build.
#include "stores/setup/StoreSetup.h"

#include <cstdint>
#include <cstdio>

#include "base/Exceptions.h"
#include "base/Protocols.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "soups/compression/StoreCompander.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "stores/HostStore.h"

const char* gStoreFile = nullptr;
unsigned long gNewFlashSize = 4194304;
unsigned char gNewFlashFlat = false;
unsigned char gRestored = false;
unsigned char gMounted = false;

const SFactorySoup gFactorySoups[] = {
    {"Names", 44},
};
const long gFactorySoupCount = sizeof gFactorySoups / sizeof gFactorySoups[0];

namespace {

// The first store frame of the store list, when the list is a non-empty array.
void PrepareFirstStore() {
  RefVar stores(GetStores());
  if (!IsArray(stores) || Length(stores) < 1) return;
  RefVar first(GetArraySlotRef(stores, 0));
  HostPrepareStore(first);
}

void MountInternalHostStore() {
  bool withRegistry = gProtocolRegistry != nullptr;
  THostStore* store = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  if (store == nullptr) {
    std::fputs("[host] no memory for the internal store\n", stderr);
    return;
  }
  long error = store->Init(nullptr, kInternalStoreSize, 0, 0, kStoreInitStoreDriver, nullptr);
  SetInternalStore(store);
  gRestored = store->SetBackingFile(withRegistry ? nullptr : gStoreFile) != 0;
  if (error == 0 && !gRestored) error = store->Format();
  if (error != 0) {
    std::fprintf(stderr, "[host] the internal store would not format (%ld)\n", error);
    return;
  }
  RegisterTStore(store);
  PrepareFirstStore();
}

}  // namespace

void HostSetNewFlash(unsigned long size, unsigned char flat) {
  gNewFlashSize = size;
  gNewFlashFlat = flat;
}

void HostSetStoreFile(const char* path) {
  gStoreFile = path;
}

const char* HostGetStoreFile() {
  return gStoreFile;
}

bool HostStoreWasRestored() {
  return gRestored;
}

void HostMountStores() {
  if (gMounted) return;
  gMounted = true;
  TExceptionHandler handler;
  Exception* failed = handler.Run([] {
    InitializeStoreCompanders();
    InitQueries();
    MountInternalHostStore();
  });
  if (failed != nullptr) {
    std::fprintf(stderr, "[host] the internal store threw %s (%ld) while mounting\n", failed->name,
                 static_cast<long>(reinterpret_cast<intptr_t>(failed->data)));
  }
}

void HostPrepareStore(const RefVar& store) {
  for (long k = 0; k < gFactorySoupCount; ++k) {
    const SFactorySoup& row = gFactorySoups[k];
    RefVar name(MakeString(row.name));
    if (!ISNIL(StoreHasSoup(store, name))) continue;
    RefVar indexes(MAKEMAGICPTR(0, row.indexesMagicPointer));
    if (IsArray(indexes)) {
      StoreCreateSoup(store, name, indexes);
    } else {
      std::fprintf(stderr, "[host] no indexes for the %s soup: the ROM's objects are not in\n", row.name);
    }
  }
}
