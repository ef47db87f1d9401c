// Store images carried in packages: the handler of 'soup' parts mounts each as a read-only package store
// (`TPackageStore`) whose store frame joins `gPackageStores` while the part is installed.
#pragma once

#include "packages/PartHandler.h"

class TPackageStorePartHandler : public TPartHandler {
 public:
  // Mounts the part in memory over its second size: -10007 without a "TPackageStore" implementation,
  // -10401 for a part not in memory, a second size beyond the part or an exception while making the
  // store frame, else the store's own error. The store is the remove object.
  long Install(const PartId& part, SourceType type, PartInfo* info) override;
  // Takes the store's frame out of `gPackageStores`, invalidates it and frees the wrapper and the
  // store: -10400 when no frame there wraps the store.
  long Remove(const PartId& part, unsigned long type, long removeObject) override;
};

// The packages' share of `InitPackageSoups` (its hook): with a protocol registry, registers the package
// store class and makes and registers the handler of 'soup' parts in the calling task's world, which
// keeps it until `DisposePackageSoupParts` (a handler that cannot register is deleted again).
void InitPackageSoupParts();
void DisposePackageSoupParts();
// The registered 'soup' handler, or null.
TPackageStorePartHandler* PackageSoupPartHandler();
