// A package of one data part stored on a store and installed from there, as a script's package
// download does: the store's package directory then names it.
#pragma once

#include <string>

#include "objects/RefHandles.h"
#include "packages/StorePackageNatives.h"
#include "tests/packages/PackageBuilder.h"

// Stores the package named `name` on `store`; answers the store's result, `id` the installed package's
// id (0 when none was installed).
inline long KeepDataPackageOn(const RefVar& store, const std::u16string& name, unsigned long* id) {
  TestPackage package;
  package.name = name;
  TestPart part;
  part.flags = 2;
  part.type = TestCode("data");
  part.data.assign(2500, 0x3C);
  package.parts = {part};
  TChunkPipe pipe(BuildPackage(package).bytes, {600});
  *id = 0;
  return NewPackage(&pipe, store, id);
}
