// Packages kept in stores, as the soup layer starts them: `InitPackageSoups` makes `gPackageStores`
// empty and then lets the packages subsystem, which comes later than the soup layer, do its share
// through a hook it installs (the package store class and the handler of 'soup' parts).
#pragma once

// Null until the packages subsystem installs it.
extern void (*gInitPackageSoupsHook)();

// `gPackageStores`, an empty array, then the hook when installed.
void InitPackageSoups();
