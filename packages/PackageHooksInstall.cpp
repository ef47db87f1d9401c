// The hooks through which lower layers reach the packages subsystem: the kernel's boot starts the
// manager, the large objects install, remove and size the packages kept in stores, and the object
// loader sizes the ROM extensions' magic pointer tables; the soup layer's start-up registers the
// handler of 'soup' parts.
#include "kernel/Boot.h"
#include "objects/ObjectSystem.h"
#include "packages/CardPartHandler.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "packages/PackageManager.h"
#include "packages/PackageStoreParts.h"
#include "packages/StoreDecompressors.h"
#include "packages/Units.h"
#include "soups/PendingSoupParts.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/setup/StoreSetup.h"

namespace package_hooks {

long InstallFromLargeObject(char* package, long sourceType, unsigned long* packageId, unsigned char* noId,
                            unsigned char* restart, TStore* store, unsigned long rootId) {
  return InstallPackage(package, SourceType{static_cast<unsigned long>(sourceType), 0}, packageId, noId,
                        restart, store, rootId);
}

// The large objects want the manager's own answer. The call is made as any client's is, from a world
// that serves its ports while it waits: a script's `DeinstallPackage` runs in the world whose part
// handlers (a book's) must hear of the removal, and a world that only waited would leave the manager's
// message to them unanswered until it timed out, the package gone and its book still in the library.
long DeinstallFromLargeObject(unsigned long packageId) {
  long answer = 0;
  const long result = DeinstallPackageFromManager(packageId, &answer);
  return result != 0 ? result : answer;
}

long PackageSizeOf(const void* bytes, long length) {
  if (length <= 0) return kPackageErrBadPackage;
  TPackageIterator iterator(bytes, static_cast<unsigned long>(length));
  long result = iterator.Init();
  return result != 0 ? result : static_cast<long>(iterator.PackageSize());
}

}  // namespace package_hooks

void InstallPackageHooks() {
  gPackageManagerStart = InitializePackageManagerWorld;
  gInstallPackageProc = package_hooks::InstallFromLargeObject;
  gDeinstallPackageProc = package_hooks::DeinstallFromLargeObject;
  gPackageSizeProc = package_hooks::PackageSizeOf;
  gInitRExMagicPointerTables = InitRExMagicPointerTables;
  gInitPackageSoupsHook = InitPackageSoupParts;
  gStorePackageDecompressorsHook = InitializeStorePackageDecompressors;
  InstallCardPackageCalls();
}
