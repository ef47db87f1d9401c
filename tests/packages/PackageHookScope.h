// The package hooks for one booted world: installed for the world, and put back as the parent had them
// once it is over.
#pragma once

#include "kernel/Boot.h"
#include "packages/PackageClient.h"
#include "soups/large-objects/PackageHooks.h"

class PackageHookScope {
 public:
  PackageHookScope()
      : fStart(gPackageManagerStart),
        fInstall(gInstallPackageProc),
        fDeinstall(gDeinstallPackageProc),
        fSize(gPackageSizeProc) {
    InstallPackageHooks();
  }
  ~PackageHookScope() {
    gPackageManagerStart = fStart;
    gInstallPackageProc = fInstall;
    gDeinstallPackageProc = fDeinstall;
    gPackageSizeProc = fSize;
  }
  PackageHookScope(const PackageHookScope&) = delete;
  PackageHookScope& operator=(const PackageHookScope&) = delete;

 private:
  long (*fStart)(unsigned long);
  InstallPackageProc fInstall;
  DeinstallPackageProc fDeinstall;
  PackageSizeProc fSize;
};
