// The store set-up at start-up. Without the protocol class registry (the command-line program) the
// internal store is a 4 MB host store, backed by the store file when one is named, else kept in
// memory. With the registry (a booted system world) the store file is a host flash file carrying the
// flash store, mounted through the store manager; when it cannot be mounted the internal store is a
// host store kept in memory.
#include "stores/setup/StoreSetup.h"

#include <cstdint>
#include <cstdio>

#include "base/Exceptions.h"
#include "base/Protocols.h"
#include "objects/ArraySlots.h"
#include "objects/HostByteOrder.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RefHandles.h"
#include "soups/RepairPasses.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "soups/compression/Compression.h"
#include "soups/compression/StoreCompander.h"
#include "stores/HostStore.h"
#include "stores/StoreManager.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/HostFlash.h"

const char* gStoreFile = nullptr;
unsigned long gNewFlashSize = 4194304;
unsigned char gNewFlashFlat = false;
unsigned char gRestored = false;
unsigned char gMounted = false;

const SFactorySoup gFactorySoups[] = {
    {"Names", kROMIndex_namessoupindexes},
};
const long gFactorySoupCount = sizeof gFactorySoups / sizeof gFactorySoups[0];

namespace {

// The host store as the booted world keeps it in memory: its class offers large objects, so that
// packages and large binaries can be stored on the internal store as on the handheld's own. (The
// command-line program's host store offers none: without the class registry it stores no package.)
constinit const TClassInfo kInternalHostStoreClassInfo =
    MakeClassInfo<THostStore>("THostStore", "TStore", "LOBJ\0\0", kClassVersion1);

// The first store frame of the store list, when the list is a non-empty array.
void PrepareFirstStore() {
  RefVar stores(GetStores());
  if (!IsArray(stores) || Length(stores) < 1) return;
  RefVar first(GetArraySlotRef(stores, 0));
  HostPrepareStore(first);
}

// The store implementations, the store decompressors and companders, and the card services.
void StartStoreServices() {
  RegisterStoreImplementations();
  InitializeStoreDecompressors();
  // Outside the kernel's tasks (the command-line program) there is no card server to start: -10039.
  long result = InitCardServices();
  if (result != 0 && result != -10039)
    std::fprintf(stderr, "[host] the card server would not start (%ld)\n", result);
}

// The flash store over the store file, mounted through the store manager. False when the file or the
// internal flash would not mount: the caller then keeps a store in memory.
bool MountInternalFlashStore() {
  HostFlashFormat format = gNewFlashFlat ? kHostFlashFlat : kHostFlashSparse;
  if (HostFlashOpen(gStoreFile, gNewFlashSize, format) != 0) {
    std::fprintf(stderr,
                 "[host] %s is not a flash file (a sparse image, or a flat one of 4 MB times a power of two "
                 "up to 128 MB): the store is kept in memory\n",
                 gStoreFile);
    return false;
  }
  if (!HostFlashExisted())
    std::fprintf(stderr, "[host] %s: a new %lu MB %s flash\n", gStoreFile, HostFlashSize() / 1048576,
                 HostFlashFileFormat() == kHostFlashSparse ? "sparse" : "flat");
  long result = MapInternalFlashWindows();
  if (result == 0) result = InitPSSManager(0, 0);
  if (result != 0) {
    std::fprintf(stderr, "[host] the internal flash would not mount (%ld)\n", result);
    // Nothing more is written to the file: it stays as it was for a later run to recover. (A flash
    // store that mounted before the manager failed to start keeps its flash.)
    if (gInRAMStore == nullptr) HostFlashClose();
    return false;
  }
  gRestored = HostFlashExisted();
  SetInternalStore(gMuxInRAMStore);
  RefVar storeFrame(RegisterTStore(GetInternalStore()));
  if (!HostFlashBinariesBigEndian() && !HostWriteOldByteOrder()) {
    RepairHostByteOrder(storeFrame);
    HostFlashSetBinariesBigEndian();
  }
  PrepareFirstStore();
  return true;
}

void MountInternalHostStore() {
  bool withRegistry = gProtocolRegistry != nullptr;
  THostStore* store =
      NewProtocolFrom<THostStore>(withRegistry ? kInternalHostStoreClassInfo : THostStore::kClassInfo);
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

void (*gStorePackageDecompressorsHook)() = nullptr;

void InitializeStoreDecompressors() {
  InitLZDecompression();
  InitUnicodeCompression();
  if (gStorePackageDecompressorsHook != nullptr) gStorePackageDecompressorsHook();
  InitializeStoreCompanders();
}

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
    bool withRegistry = gProtocolRegistry != nullptr;
    // Without the registry the decompressors' and companders' records are refused, and only the
    // shared LZ objects of the store companders are made.
    if (withRegistry)
      StartStoreServices();
    else
      InitializeStoreDecompressors();
    InitQueries();
    if (withRegistry && gStoreFile != nullptr && MountInternalFlashStore()) return;
    if (withRegistry) StartPSSManager();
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
    RefVar indexes(MAKEMAGICPTR(0, row.indexesMagicPointer));
    if (IsArray(indexes)) {
      StoreCreateUnopenedSoupUnlessNamed(store, name, indexes);
    } else if (ISNIL(StoreHasSoup(store, name)) && gMagicPointerTables[0] != nullptr) {
      // ROM objects without the soup's indexes; without any ROM objects the soup is simply not made.
      std::fprintf(stderr, "[host] no indexes for the %s soup: the ROM's objects are not in\n", row.name);
    }
  }
}
